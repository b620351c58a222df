/*
 * Checks that the application object answers both the text and the path lookups, and that the app
 * model answers the model lookup. The fixture installs the services before each test and
 * unregisters them afterwards, so no pointer carries over into the next one. The tests go through
 * the global accessors, which means they cover the registration as well as the answers.
 */
#include "kip/app/core_services.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/platform/number_date_text.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/error_report.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

class InstalledServices : public ::testing::Test {
 protected:
  void SetUp() override { InstallAppServices(); }
  void TearDown() override {
    SetTextService(nullptr);
    SetPathService(nullptr);
    SetIndStringReader(nullptr);
    SetModelServices(nullptr);
    // Qt's default locale is process-wide, and the decimal separator test leaves it at US English,
    // so it goes back to C here.
    QLocale::setDefault(QLocale::c());
  }
};

TEST_F(InstalledServices, LocalizedStringsComeFromTheTables) {
  EXPECT_EQ(&TextConventions(), static_cast<TextService*>(&AppServices()));
  EXPECT_EQ(&Paths(), static_cast<PathService*>(&AppServices()));
  EXPECT_EQ(TextConventions().LocString("Alerts", "AppName"), "Kipwriter");
  // A failed lookup returns the key itself, whether the key or the whole table is missing:
  // "AppName" in an unknown table stays "AppName" and does not become "Kipwriter".
  EXPECT_EQ(TextConventions().LocString("Alerts", "No such key"), "No such key");
  EXPECT_EQ(TextConventions().LocString("No such table", "AppName"), "AppName");
  EXPECT_EQ(TextConventions().LocString("Help", "Reverses the direction of the selected paths."),
            "Reverses the direction of the selected paths.");
  // The failure report's message is a key of "Alerts".
  const ErrorMessage m = ErrorMessageFor(-108, 0x10002);
  EXPECT_EQ(TextConventions().LocString("Alerts", m.messageKey), kMessageWithAction);
}

TEST_F(InstalledServices, DecimalSeparatorFollowsTheUsersLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(TextConventions().UserDecimalSeparator(), ',');
  std::string text = "1.5";
  TextToUserDecimal(text);
  EXPECT_EQ(text, "1,5");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(TextConventions().UserDecimalSeparator(), '.');
}

TEST_F(InstalledServices, PathAccessAndFaceNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.path().toStdString();
  EXPECT_TRUE(Paths().PathAccessCheck(path, kPathExists));
  // Access modes combine as bits, and a fresh temporary directory grants its owner all three.
  EXPECT_TRUE(Paths().PathAccessCheck(path, kPathRead | kPathWrite | kPathExecute));
  EXPECT_FALSE(Paths().PathAccessCheck(path + "/missing", kPathExists));
  EXPECT_FALSE(Paths().PathAccessCheck(path + "/missing", kPathRead));

  // The platform layer reads the compiled-in "STR" 105 through the shell.
  LoadStartupFaceNames();
  EXPECT_EQ(FaceNames().defaultFace, "Arial");
  EXPECT_EQ(FaceNames().icon, "IconFont");
  EXPECT_EQ(FaceNames().metrics, "Arial");
  EXPECT_EQ(FaceNames().metricsText, "MetricFont");
}

TEST_F(InstalledServices, DocumentsGetTheEditorsManagerAndFactsReachTheBlackboards) {
  FailFrame frame;
  InstallModelClasses();
  EXPECT_EQ(&GetModelServices(), static_cast<ModelServices*>(&AppModel()));
  // The test holds its own reference to the document until the release at the end.
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj manager = KipDocDM(doc);
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(ObjectIsKindOf(manager, kClass_KipDocMan));
  EXPECT_EQ(DocManDocument(manager), doc);
  // A fact the model posts is there for anyone who peeks.
  Obj name = ObjectRetain(InternMName("CharSelection"));
  GetModelServices().PostFact(name, doc);
  EXPECT_EQ(PeekFact(name), doc);
  // Posting null takes the document off the blackboard before the test gives up its reference to
  // it.
  PostFact(name, nullptr);
  ObjectRelease(name);
  // The manager holds its document: closing takes the manager away first.
  TagDictRemove(doc, tag::DocMan);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip
