#include "kip/app/core_services.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include "kip/platform/number_date_text.h"
#include "kip/runtime/error_report.h"

namespace kip {
namespace {

class InstalledServices : public ::testing::Test {
 protected:
  void SetUp() override { InstallAppServices(); }
  void TearDown() override {
    SetCoreServices(nullptr);
    SetIndStringReader(nullptr);
    QLocale::setDefault(QLocale::c());
  }
};

TEST_F(InstalledServices, LocalizedStringsComeFromTheTables) {
  EXPECT_EQ(&Services(), &AppServices());
  EXPECT_EQ(Services().LocString("Alerts", "AppName"), "Kipwriter");
  EXPECT_EQ(Services().LocString("Alerts", "No such key"), "No such key");
  EXPECT_EQ(Services().LocString("No such table", "AppName"), "AppName");
  EXPECT_EQ(Services().LocString("Help", "Reverses the direction of the selected paths."),
            "Reverses the direction of the selected paths.");
  // The failure report's message is a key of "Alerts".
  const ErrorMessage m = ErrorMessageFor(-108, 0x10002);
  EXPECT_EQ(Services().LocString("Alerts", m.messageKey), kMessageWithAction);
}

TEST_F(InstalledServices, DecimalSeparatorFollowsTheUsersLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(Services().UserDecimalSeparator(), ',');
  std::string text = "1.5";
  TextToUserDecimal(text);
  EXPECT_EQ(text, "1,5");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(Services().UserDecimalSeparator(), '.');
}

TEST_F(InstalledServices, PathAccessAndFaceNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.path().toStdString();
  EXPECT_TRUE(Services().PathAccessCheck(path, 0));
  EXPECT_TRUE(Services().PathAccessCheck(path, 1 | 2 | 4));
  EXPECT_FALSE(Services().PathAccessCheck(path + "/missing", 0));
  EXPECT_FALSE(Services().PathAccessCheck(path + "/missing", 1));

  // The platform layer reads the compiled-in "STR" 105 through the shell.
  LoadStartupFaceNames();
  EXPECT_EQ(FaceNames().defaultFace, "Arial");
  EXPECT_EQ(FaceNames().icon, "IconFont");
  EXPECT_EQ(FaceNames().metrics, "Arial");
  EXPECT_EQ(FaceNames().metricsText, "MetricFont");
}

}  // namespace
}  // namespace kip
