// The file prompts driven offscreen: extension sync and the extension rule
// on OK, the metrics, EPS and BDF extras, refusals, filters and the option
// records.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "kip/app/alerts.h"
#include "kip/app/core_services.h"
#include "kip/app/file_prompts.h"
#include "kip/app/preferences.h"
#include "kip/runtime/services.h"

namespace kip {
namespace {

// Runs the file prompts without a user: a driver set before the call receives the open dialog,
// types and presses in it, and must close it so that the prompt can return. Alerts are recorded
// and answered with 1.
class FilePromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      // Static because QApplication refers to argc and argv for as long as it lives.
      static int argc = 1;
      static char name[] = "file_prompts_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    InstallAppServices();
    SetAlertAnswerHook([this](const AlertContent& c) {
      alerts.push_back(c.message);
      return 1;
    });
  }
  // Driver and hook capture objects of the test, so neither may outlast it.
  void TearDown() override {
    SetFilePromptDriver(nullptr);
    SetAlertAnswerHook(nullptr);
  }
  // Types a name into the prompt (in the temporary folder) and presses OK.
  void TypeAndAccept(const std::string& name) {
    // The name is captured by value, since the driver runs later, inside the prompt. If OK is
    // refused the dialog is still visible, and reject ends it so that the test fails on the result
    // instead of hanging.
    SetFilePromptDriver([this, name](FilePromptDialog* d) {
      d->setDirectory(dir.path());
      d->SetTypedName(name);
      d->accept();
      if (d->isVisible()) d->reject();
    });
  }
  std::string In(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

  std::unique_ptr<QApplication> app_;
  // A new folder for each test, deleted with its files when the fixture goes.
  QTemporaryDir dir;
  std::vector<std::string> alerts;
};

TEST_F(FilePromptsTest, SavedEquivalencesTakeTheTypesExtensionUnlessTheyHaveOne) {
  const struct {
    const char* typed;
    const char* saved;
  } cases[] = {{"Times", "Times.keq"}, {"Times.txt", "Times.keq"}, {"Times.KEQ", "Times.KEQ"}, {"a.b", "a.keq"}};
  // A missing extension is added and a foreign one replaced: "Times.txt" becomes "Times.keq", and
  // in "a.b" the b counts as an extension. "Times.KEQ" already has the right one in another case
  // and is left as typed.
  for (const auto& c : cases) {
    TypeAndAccept(c.typed);
    EXPECT_EQ(PromptSaveEquivalences("Times.kip", true), In(c.saved)) << c.typed;
  }
  // The suggested name is the font's name without its extension.
  std::string suggested;
  SetFilePromptDriver([&](FilePromptDialog* d) {
    suggested = d->TypedName();
    d->reject();
  });
  // A cancelled prompt returns an empty path. The second argument picks the type: true gives .keq,
  // false .meq.
  EXPECT_EQ(PromptSaveEquivalences("Times.kip", false), "");
  EXPECT_EQ(suggested, "Times.meq");
}

TEST_F(FilePromptsTest, ChangingTheMetricsTypeRenamesTheTypedName) {
  MetricsExportOptions options;
  std::string before, after;
  SetFilePromptDriver([&](FilePromptDialog* d) {
    d->setDirectory(dir.path());
    before = d->TypedName();
    auto* types = d->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    // The option records count from 1 and the combo boxes from 0, so index 2 comes back as type 3
    // and include index 0 as 1.
    types->setCurrentIndex(2);  // Printer Font Metrics
    after = d->TypedName();
    d->findChild<QComboBox*>("include")->setCurrentIndex(0);
    d->accept();
  });
  EXPECT_EQ(PromptExportMetrics("Times", &options, false), In("Times.pfm"));
  EXPECT_EQ(before, "Times.afm");
  EXPECT_EQ(after, "Times.pfm");
  EXPECT_EQ(options.type, 3);
  EXPECT_EQ(options.include, 1);
}

TEST_F(FilePromptsTest, APfmFileDisablesAscentDescent) {
  MetricsImportOptions options;
  // Choice 4 is index 3 in the popup, the very entry a PFM file disables, so the prompt also has
  // to move the selection.
  options.include = 4;
  bool disabled = false, enabledAgain = false;
  int selected = -1;
  SetFilePromptDriver([&](FilePromptDialog* d) {
    auto* popup = d->findChild<QComboBox*>("include");
    auto* model = qobject_cast<QStandardItemModel*>(popup->model());
    // The signal is emitted by hand in place of a click in the file list, so the files need not
    // exist. The upper-case extension must count as well.
    emit d->currentChanged(QString::fromStdString(In("Times.PFM")));
    disabled = !model->item(3)->isEnabled();
    selected = popup->currentIndex();
    emit d->currentChanged(QString::fromStdString(In("Times.afm")));
    enabledAgain = model->item(3)->isEnabled();
    d->reject();
  });
  int16_t include = 0;
  EXPECT_EQ(PromptImportMetrics(&include, &options, true), "");
  EXPECT_TRUE(disabled);
  // The selection falls back to the entry above the disabled one, since a disabled choice must not
  // be what OK returns.
  EXPECT_EQ(selected, 2);  // "Kerning and spacing"
  EXPECT_TRUE(enabledAgain);
}

TEST_F(FilePromptsTest, EpsOkFollowsThePointSize) {
  EPSOptions options;
  std::vector<std::pair<std::string, bool>> seen;
  SetFilePromptDriver([&](FilePromptDialog* d) {
    auto* size = d->findChild<QLineEdit*>("pointSize");
    // Sizes from 1 to 800 enable OK, so 0.5 and 801 do not. In "1,257" the comma turns into a
    // point and the third decimal is dropped, which leaves 1.25.
    for (const char* typed : {"0.5", "801", "12", "1,257"}) {
      size->clear();
      // Sent as single keys, so the field corrects the text while it grows, as it would for a
      // user.
      QTest::keyClicks(size, typed);
      seen.emplace_back(size->text().toStdString(), d->OkButton()->isEnabled());
    }
    d->reject();
  });
  PromptExportEPS("Sample", &options, false);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"0.5", false}, {"801", false}, {"12", true}, {"1.25", true}};
  EXPECT_EQ(seen, expected);
}

TEST_F(FilePromptsTest, BdfSizeRewritesTheName) {
  // In "Font12.bdf" the old size 12 is replaced by 24. "Font.bdf" holds no size, so 24 is added
  // before the extension.
  for (const char* start : {"Font12.bdf", "Font.bdf"}) {
    int size = 0;
    SetFilePromptDriver([&](FilePromptDialog* d) {
      d->setDirectory(dir.path());
      d->findChild<QComboBox*>("sizes")->setCurrentIndex(1);
      d->accept();
    });
    EXPECT_EQ(PromptExportBDF(start, {12, 24}, &size), In("Font24.bdf")) << start;
    EXPECT_EQ(size, 24);
  }
  EXPECT_EQ(ReplaceSizeInName("Font12", "12", "24"), "Font24");
  // The last argument limits the length of the whole name: "Font240.bdf" has 11 characters against
  // 9, so the result is empty.
  EXPECT_EQ(ReplaceSizeInName("Font12.bdf", "12", "240", 9), "");
}

// Rights as the path service answers them: files named "Locked..." may be
// neither read nor written.
class LockedPaths : public DefaultPathService {
 public:
  bool PathAccessCheck(const std::string& path, PathAccess access) override {
    // The slash ties the match to the start of a file or folder name. Existence is still answered
    // truthfully, so the prompts see a file that is there but may not be used.
    if (path.find("/Locked") != std::string::npos && access != kPathExists) return false;
    return DefaultPathService::PathAccessCheck(path, access);
  }
};

TEST_F(FilePromptsTest, RefusalsKeepTheDialogOpenWithTheirAlert) {
  LockedPaths locked;
  SetPathService(&locked);
  // The files are really created, so that each refusal comes from the rights and not from a
  // missing file.
  std::ofstream(In("Locked.keq")) << "x";
  std::ofstream(In("Locked.ttf")) << "x";
  std::ofstream(In("Open.ttf")) << "x";
  bool stayed = false;
  SetFilePromptDriver([&](FilePromptDialog* d) {
    d->setDirectory(dir.path());
    d->SetTypedName("Locked.keq");
    // The refused accept leaves the dialog open, and the driver goes on with the same dialog. The
    // path returned is that of the second try.
    d->accept();
    stayed = d->isVisible();
    d->SetTypedName("Fresh");
    d->accept();
  });
  EXPECT_EQ(PromptSaveEquivalences("Locked", true), In("Fresh.keq"));
  EXPECT_TRUE(stayed);
  SetFilePromptDriver([&](FilePromptDialog* d) {
    d->setDirectory(dir.path());
    d->SetTypedName("Locked.ttf");
    d->accept();
    stayed = d->isVisible();
    d->SetTypedName("Open.ttf");
    d->accept();
  });
  EXPECT_EQ(ShowOpenFontDialog(nullptr, false), In("Open.ttf"));
  EXPECT_TRUE(stayed);
  // The service is a local of this test, so it is taken out before the test returns.
  SetPathService(nullptr);
  // One alert for each refusal, in order: saving asks for write access, opening a font for read
  // access.
  EXPECT_EQ(alerts, (std::vector<std::string>{"You don't have write permissions to specified file.",
                                              "You don't have enough privileges (read permissions) to open this font."}));
}

TEST_F(FilePromptsTest, ReadOnlyTargetsAreRefusedAndTheDialogStays) {
  // Mode bits do not stop root, so the refusal tested below could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  const std::string locked = In("Locked.keq");
  std::ofstream(locked) << "x";
  ::chmod(locked.c_str(), 0444);
  bool stayed = false;
  SetFilePromptDriver([&](FilePromptDialog* d) {
    d->setDirectory(dir.path());
    d->SetTypedName("Locked.keq");
    d->accept();
    stayed = d->isVisible();
    d->SetTypedName("Fresh");
    d->accept();
  });
  EXPECT_EQ(PromptSaveEquivalences("Locked", true), In("Fresh.keq"));
  EXPECT_TRUE(stayed);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "You don't have write permissions to specified file.");
}

TEST_F(FilePromptsTest, OpenFontPromptListsTheFontFiltersAndChoosesAnExistingFile) {
  const std::string file = In("Some.ttf");
  std::ofstream(file) << "x";
  QStringList filters;
  SetFilePromptDriver([&](FilePromptDialog* d) {
    filters = d->nameFilters();
    d->setDirectory(dir.path());
    d->SetTypedName("Missing.ttf");
    d->accept();  // must exist: stays
    d->SetTypedName("Some.ttf");
    d->accept();
  });
  BitmapImportOptions options;
  // A value other than the default, so the check after the call can show that the prompt resets
  // the record.
  options.target = 3;
  EXPECT_EQ(ShowOpenFontDialog(&options, false), file);
  EXPECT_EQ(options.target, 1);  // reset to the defaults
  ASSERT_EQ(filters.size(), 7);
  EXPECT_EQ(filters[0], "All Font Files (*.kip *.bvt *.pfb *.pfa *.ttf *.ttc *.otf)");
  EXPECT_EQ(filters[4], "Windows TrueType (*.ttf *.ttc)");
  EXPECT_EQ(filters[6], "OpenType PS, built-in reader (*.otf)");
  EXPECT_FALSE(OpenChoseBuiltInReader());
  // A file chosen under the built-in reader's type says so.
  const std::string otf = In("Some.otf");
  std::ofstream(otf) << "x";
  SetFilePromptDriver([&](FilePromptDialog* d) {
    d->setDirectory(dir.path());
    // The choice of reader follows the selected type and not the extension, since .otf also
    // belongs to the list of all font files.
    d->selectNameFilter("OpenType PS, built-in reader (*.otf)");
    d->SetTypedName("Some.otf");
    d->accept();
  });
  EXPECT_EQ(ShowOpenFontDialog(&options, false), otf);
  EXPECT_TRUE(OpenChoseBuiltInReader());
}

TEST_F(FilePromptsTest, FiltersAndExtensionRules) {
  EXPECT_TRUE(ParseFileFilter("").empty());
  // ParseFileFilter splits at backslashes, while LoadFileFilter below is given bars. The separator
  // at the end adds no empty filter.
  const std::vector<FileFilter> f = ParseFileFilter("Kipwriter Font Files (*.kip)\\*.kip\\");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].patterns, std::vector<std::string>{"*.kip"});
  EXPECT_EQ(FilterExtension(f, 0), "kip");
  // An index past the last filter gives an empty extension.
  EXPECT_EQ(FilterExtension(f, 1), "");
  const std::vector<FileFilter> m = LoadFileFilter(
      "Kipwriter Font Metrics (*.met)|*.met|Adobe Font Metrics (*.afm)|*.afm|Printer Font Metrics (*.pfm)|*.pfm|");
  int selected = 0;
  // The extension matches the second filter whatever its case, so the name stays and the selection
  // moves from 0 to 1.
  EXPECT_EQ(ApplyFilterExtension("/a.b/Times.AFM", m, &selected), "/a.b/Times.AFM");
  EXPECT_EQ(selected, 1);
  selected = 2;
  // The dot in the folder "/a.b" is no extension of the file, so .pfm is added to the name.
  EXPECT_EQ(ApplyFilterExtension("/a.b/Times", m, &selected), "/a.b/Times.pfm");
  EXPECT_EQ(SyncExtension("Times.afm", ".afm", ".pfm"), "Times.pfm");
  EXPECT_EQ(SyncExtension("Times", "", ".afm"), "Times.afm");
  // With no old extension to replace, a name that already ends in the new one is not given it
  // twice.
  EXPECT_EQ(SyncExtension("Times.afm", "", ".afm"), "Times.afm");
  // The minus and the x are dropped, and the decimals are cut to two, not rounded: 12.345 gives
  // 12.34.
  EXPECT_EQ(NormalizeSizeField("-12.345x"), "12.34");
  EXPECT_FALSE(ValidPointSize(0.99));
  EXPECT_TRUE(ValidPointSize(800));
}

TEST_F(FilePromptsTest, OptionRecordsRoundTripThroughThePreferences) {
  InstallFilePrompts();
  SetDefaultPreferences();
  EXPECT_EQ(LoadEPSOptions().sample, "The quick brown fox jumps over the lazy dog.");
  // Point sizes are stored with 16 bits of fraction, so 96 << 16 is 96 points.
  EXPECT_EQ(LoadEPSOptions().pointSize, 96 << 16);
  EXPECT_EQ(LoadMetricsExportOptions().type, 2);
  EXPECT_EQ(LoadBitmapImportOptions().overwrite, 1);
  EPSOptions e;
  e.sample = "Hamburgefonstiv";
  e.output = 3;
  e.pointSize = 12 << 16;
  // The checks below load the record anew each time, so they see what the preferences hold and not
  // the local copy.
  StoreEPSOptions(e);
  EXPECT_EQ(LoadEPSOptions().sample, "Hamburgefonstiv");
  EXPECT_EQ(LoadEPSOptions().output, 3);
  EXPECT_EQ(LoadEPSOptions().pointSize, 12 << 16);
}

}  // namespace
}  // namespace kip
