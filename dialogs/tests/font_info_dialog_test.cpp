// Font Information offscreen with QTest: the small operations as tables
// (name filters, styling link, embedding choices and fsType, first items,
// family proposals, the ascender warning), the window on DejaVu Sans
// (opening state, the OK check's substitutions, the Calc buttons, the mode
// switch with 108 indeterminate, encoding to repertoire, the vendor
// look-up, recommendation pages), and the apply step (UPM with "Retain",
// recommendations into the licence abstract, a failure that puts every
// written tag and the outlines back, hostile tags).
#include "dialogs_fixture.h"
#include "kip/dialogs/font_info_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <utility>

#include "kip/app/alerts.h"
#include "kip/app/preferences.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/views/font_commands.h"
#include "kip/encodings/encodings.h"
#include "kip/encodings/font_names.h"
#include "kip/epar/manager.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/runtime/stream.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

class FontInfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::PrepareShippedEncodings();
    static const bool files = [] {
      InstallFontFileClasses();
      return true;
    }();
    (void)files;
  }
  static void TearDownTestSuite() {
    if (sharedDoc_) ObjectRelease(sharedDoc_);
    sharedDoc_ = nullptr;
    sharedFont_ = nullptr;
  }
  void SetUp() override {
    testing::EnsureApplication(&app_, "font_info_dialog_test");
    InstallFontInfoDialog();
    SetAlertAnswerHook([this](const AlertContent& c) {
      alerts_.push_back(c.message);
      return 1;
    });
  }
  void TearDown() override {
    SetAlertAnswerHook(nullptr);
    SetFontInfoServices({});
    if (doc_) ObjectRelease(doc_);
    doc_ = nullptr;
    app_.reset();
  }
  Obj Open(const std::string& path) {
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
    Obj font = nullptr;
    const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc_, file); });
    ObjectRelease(file);
    EXPECT_FALSE(f.failed) << f.code;
    if (font && TagDictGet(font, tag::document) != doc_) {
      Obj opened = TagDictGet(font, tag::document);
      ObjectRelease(doc_);
      doc_ = ObjectRetain(opened);
    }
    return font;
  }
  Obj DejaVu() {
    const std::string path = testing::FindFont("DejaVuSans.ttf");
    if (path.empty()) return nullptr;
    Obj font = Open(path);
    if (font) FontInfoApplyAuto(font);
    return font;
  }
  // DejaVu Sans opened once for the tests that only read the font (the
  // window's values are the window's own until Apply): opening it is most
  // of such a test's time.
  Obj SharedDejaVu() {
    if (!sharedFont_) {
      sharedFont_ = DejaVu();
      if (sharedFont_) sharedDoc_ = std::exchange(doc_, nullptr);
    }
    return sharedFont_;
  }
  // The window over the font as the command opens it (keep off).
  std::unique_ptr<FontInfoWindow> Window(Obj font, FontInfoDialogState state = {}) {
    opened_ = FontInfoReadFont(font);
    return std::make_unique<FontInfoWindow>(font, opened_, state);
  }

  static std::unique_ptr<QApplication> app_;
  static Obj sharedDoc_;
  static Obj sharedFont_;
  Obj doc_ = nullptr;
  FontInfoValues opened_;
  std::vector<std::string> alerts_;
};
std::unique_ptr<QApplication> FontInfoTest::app_;
Obj FontInfoTest::sharedDoc_ = nullptr;
Obj FontInfoTest::sharedFont_ = nullptr;

#define REQUIRE_DEJAVU_FROM(font, open)                                            \
  Obj font = open();                                                               \
  if (!font) {                                                                     \
    if (testing::OraclesRequired()) FAIL() << "fonts-dejavu-core: DejaVuSans.ttf"; \
    GTEST_SKIP() << "DejaVuSans.ttf not installed";                                \
  }
// A font of the test's own, which it may change.
#define REQUIRE_DEJAVU(font) REQUIRE_DEJAVU_FROM(font, DejaVu)
// The suite's font, which the test only reads.
#define REQUIRE_SHARED_DEJAVU(font) REQUIRE_DEJAVU_FROM(font, SharedDejaVu)

TEST(FontInfoOperations, NameFilters) {
  struct Case {
    const char* text;
    int caret;
    const char* postscript;
    int caretAfter;
  };
  const Case cases[] = {
      {"Abc-D 4", 7, "Abc-D", 5},        // a blank and a digit dropped
      {"Ab-c-d", 6, "Ab-cd", 5},         // no hyphen from the caret on: the first kept
      {"Ab-c-d", 4, "Abc-d", 3},         // a hyphen after the caret: those before it dropped
      {"A-B", 1, "A-B", 1},              // the hyphen at the caret
      {"-x--y", 0, "-xy", 0},
      {"\xc3\xa9t\xc3\xa9", 5, "t", 1},  // bytes of other characters dropped
      {"", 0, "", 0},
  };
  for (const Case& c : cases) {
    int caret = c.caret;
    EXPECT_EQ(PostScriptNameFilter(c.text, &caret), c.postscript) << c.text;
    EXPECT_EQ(caret, c.caretAfter) << c.text;
  }
  EXPECT_EQ(FontNameFilter("My Font-2 \xc3\xa9!"), "My Font2 ");
  EXPECT_EQ(FontNameFilter(std::string(300, 'a')).size(), 300u) << "the item limits the length, not the filter";
}

TEST(FontInfoOperations, StylingLinkEmbeddingAndItems) {
  const int32_t flags[][2] = {{0, 1}, {1, 2}, {0x20, 3}, {0x21, 4}, {0x201, 2}, {0x200, 1}};
  for (const auto& f : flags) EXPECT_EQ(StylingLinkEntry(f[0]), f[1]) << f[0];
  for (int32_t e = 1; e <= 4; ++e) EXPECT_EQ(StylingLinkEntry(StylingLinkFlags(e)), e);
  EXPECT_EQ(StylingLinkFlags(9), 0);
  // fsType to entry: bit 2 entry 4, bit 4 entry 1, bit 8 entry 2, others 1, 0 entry 3.
  const int32_t reads[][2] = {{0, 3}, {2, 4}, {4, 1}, {8, 2}, {0x108, 2}, {0x20, 1}, {6, 4}};
  for (const auto& r : reads) EXPECT_EQ(EmbeddingEntryFromFsType(r[0]), r[1]) << r[0];
  struct Write {
    int32_t entry;
    bool subset, bitmap;
    int32_t fsType;
  };
  const Write writes[] = {{1, true, false, 4},      {2, false, false, 0x108}, {2, true, true, 0x208},
                          {3, false, true, 0},      {4, false, false, 0x102}, {0, true, false, 0}};
  for (const Write& w : writes) EXPECT_EQ(FsTypeFromEmbedding(w.entry, w.subset, w.bitmap), w.fsType) << w.entry;
  EXPECT_EQ(FontInfoRadioFromMode(2), 6006);
  EXPECT_EQ(FontInfoRadioFromMode(7), 6005);
  EXPECT_EQ(FontInfoModeFromRadio(6006), 2);
  EXPECT_EQ(FontInfoModeFromRadio(1), 1);
  const int32_t first[][3] = {{6005, 3, 100}, {6006, 1, 6200}, {6006, 2, 300}, {6006, 3, 400},
                              {6006, 4, 500}, {6006, 5, 600},  {6006, 6, 700}, {6006, 9, 6200}};
  for (const auto& f : first) EXPECT_EQ(FontInfoFirstItem(f[0], f[1]), f[2]);
  EXPECT_EQ(FontInfoProposeFamily("Untitled", {}), "Untitled");
  EXPECT_EQ(FontInfoProposeFamily("Untitled", {"Untitled"}), "Untitled 2");
  EXPECT_EQ(FontInfoProposeFamily("Untitled", {"Untitled", "Untitled 2", "Other"}), "Untitled 3");
  EXPECT_FALSE(FontInfoAscDescWarning(1000, 800, -200));
  EXPECT_TRUE(FontInfoAscDescWarning(1000, 800, -250));
}

TEST(FontInfoOperations, RecommendationsInTheLicenceAbstract) {
  auto doc = epar::Document::Create();
  EXPECT_EQ(RecommendationState(doc.Get(), 2), 1);
  EXPECT_FALSE(RecommendationSetState(doc.Get(), 2, 2));
  EXPECT_EQ(RecommendationState(doc.Get(), 2), 2);
  EXPECT_TRUE(RecommendationSetState(doc.Get(), 2, 3));
  RecommendationPutNumber(doc.Get(), 2, 3, 0x30000);
  EXPECT_EQ(RecommendationState(doc.Get(), 2), 3);
  int32_t number = 0, low = 0, high = 0;
  EXPECT_EQ(RecommendationNumber(doc.Get(), 2, 3, &number, &low, &high), 0);
  EXPECT_EQ(number, 0x30000);
  EXPECT_EQ(RecommendationNumber(doc.Get(), 1, 35, &number, &low, &high), -1);
  EXPECT_EQ(number, low);
  RecommendationSetState(doc.Get(), 3, 3);
  RecommendationPutText(doc.Get(), 3, 4, "curve");
  EXPECT_EQ(RecommendationText(doc.Get(), 3, 4), "curve");
  // "No recommendation" removes every section of the kind.
  RecommendationSetState(doc.Get(), 2, 1);
  EXPECT_EQ(doc->CountSections(epar::MakeKey(epar::kRecommendations, 2)), 0u);
  EXPECT_EQ(RecommendationPages().size(), 18u);
}

TEST_F(FontInfoTest, OpensOnTheFontsValues) {
  REQUIRE_SHARED_DEJAVU(font);
  auto w = Window(font);
  EXPECT_FALSE(w->easy());
  EXPECT_EQ(w->tabs()->currentIndex(), 0);
  EXPECT_EQ(w->itemAs<QLineEdit>(6200)->text(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(w->itemAs<QSpinBox>(300)->value(), 2048);
  EXPECT_EQ(w->itemAs<QSpinBox>(304)->value(), opened_.ascender);
  EXPECT_EQ(w->itemAs<QComboBox>(602)->currentIndex() + 1, EmbeddingEntryFromFsType(TagDictGetLong(font, tag::Embedding)));
  // Without a glyph-names choice: PDF-compatible names (the suite's font
  // gets its choice back).
  const bool hadMode = TagDictKnown(font, tag::GlyphNamesGenerationMode);
  const int32_t mode = TagDictGetLong(font, tag::GlyphNamesGenerationMode);
  TagDictRemove(font, tag::GlyphNamesGenerationMode);
  auto again = Window(font);
  EXPECT_EQ(again->itemAs<QComboBox>(403)->currentIndex(), 0);
  if (hadMode) TagDictPutLong(font, tag::GlyphNamesGenerationMode, 0, mode);
}

TEST_F(FontInfoTest, OkSubstitutesOutOfRangeValues) {
  REQUIRE_SHARED_DEJAVU(font);
  auto w = Window(font);
  w->itemAs<QCheckBox>(302)->setChecked(false);
  w->itemAs<QSpinBox>(304)->setValue(9000);
  EXPECT_FALSE(w->CheckOK());
  EXPECT_EQ(w->itemAs<QSpinBox>(304)->value(), 8000);
  EXPECT_EQ(w->tabs()->currentIndex(), 1);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "Value has been substituted.");
  EXPECT_TRUE(w->CheckOK()) << "OK again closes";
  // Two failures: the plural, the highest-priority item shown (508 over 304).
  w->itemAs<QSpinBox>(304)->setValue(50);
  w->itemAs<QSpinBox>(508)->setValue(5000);
  EXPECT_FALSE(w->CheckOK());
  EXPECT_EQ(alerts_.back(), "Values have been substituted.");
  EXPECT_EQ(w->tabs()->currentIndex(), 3);
  EXPECT_EQ(w->itemAs<QSpinBox>(508)->value(), 999);
  // An empty family name: the proposal, the Names tab.
  w->itemAs<QLineEdit>(6200)->clear();
  EXPECT_FALSE(w->CheckOK());
  EXPECT_EQ(alerts_.back(), "Typographic family name is missing");
  EXPECT_EQ(w->itemAs<QLineEdit>(6200)->text(), QStringLiteral("Untitled"));
  EXPECT_EQ(w->tabs()->currentIndex(), 0);
}

TEST_F(FontInfoTest, CalcButtonsAndTheWarning) {
  REQUIRE_SHARED_DEJAVU(font);
  auto w = Window(font);
  w->itemAs<QCheckBox>(302)->setChecked(false);
  auto* upm = w->itemAs<QSpinBox>(300);
  upm->setValue(1000);
  w->itemAs<QSpinBox>(304)->setValue(800);
  w->itemAs<QSpinBox>(306)->setValue(-200);
  EXPECT_TRUE(w->item(325)->isHidden());
  w->itemAs<QSpinBox>(306)->setValue(-250);
  EXPECT_FALSE(w->item(325)->isHidden());
  // Calc ascender from the descender: 1000 - 250.
  QTest::mouseClick(w->itemAs<QPushButton>(305), Qt::LeftButton);
  EXPECT_EQ(w->itemAs<QSpinBox>(304)->value(), 750);
  EXPECT_TRUE(w->item(325)->isHidden());
  w->itemAs<QSpinBox>(304)->setValue(900);
  QTest::mouseClick(w->itemAs<QPushButton>(307), Qt::LeftButton);
  EXPECT_EQ(w->itemAs<QSpinBox>(306)->value(), -100);
  w->Calc(319);
  EXPECT_EQ(w->itemAs<QSpinBox>(318)->value(), 0);
  // Calc All: values that agree with the em.
  w->CalcAll();
  EXPECT_TRUE(w->item(325)->isHidden());
  EXPECT_GT(w->itemAs<QSpinBox>(314)->value(), 0);
  EXPECT_GT(w->itemAs<QSpinBox>(314)->value(), w->itemAs<QSpinBox>(316)->value()) << "caps above x height";
}

// Automatic credits follow the names only where a notice is empty or
// automatic; Build All makes every one.
TEST_F(FontInfoTest, AutomaticCreditsKeepTheFontsOwnNotices) {
  REQUIRE_SHARED_DEJAVU(font);
  auto w = Window(font);
  const QString copyright = w->itemAs<QLineEdit>(512)->text();
  ASSERT_FALSE(copyright.isEmpty());
  w->itemAs<QLineEdit>(513)->clear();
  w->itemAs<QCheckBox>(516)->setChecked(true);
  w->itemAs<QLineEdit>(6200)->setText(QStringLiteral("Kip Sans"));
  w->BuildCredits();
  EXPECT_EQ(w->itemAs<QLineEdit>(512)->text(), copyright);
  EXPECT_TRUE(w->itemAs<QLineEdit>(513)->text().startsWith(QStringLiteral("Kip Sans is a trademark")));
  // The automatic trademark follows the next rename; the copyright stays.
  w->itemAs<QLineEdit>(6200)->setText(QStringLiteral("Kip Serif"));
  w->BuildCredits();
  EXPECT_TRUE(w->itemAs<QLineEdit>(513)->text().startsWith(QStringLiteral("Kip Serif is a trademark")));
  EXPECT_EQ(w->itemAs<QLineEdit>(512)->text(), copyright);
  w->BuildCredits(true);
  EXPECT_TRUE(w->itemAs<QLineEdit>(512)->text().startsWith(QStringLiteral("Copyright (c) ")));
}

TEST_F(FontInfoTest, ModeSwitchNamesEncodingAndVendor) {
  REQUIRE_SHARED_DEJAVU(font);
  auto w = Window(font);
  // Some automatic checks on: 108 indeterminate; back to Advanced leaves them.
  w->itemAs<QCheckBox>(6202)->setChecked(false);
  w->itemAs<QCheckBox>(302)->setChecked(true);
  w->itemAs<QCheckBox>(6207)->setChecked(true);
  w->itemAs<QCheckBox>(516)->setChecked(false);
  w->itemAs<QRadioButton>(6005)->setChecked(true);
  EXPECT_TRUE(w->easy());
  EXPECT_EQ(w->itemAs<QCheckBox>(108)->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(w->itemAs<QLineEdit>(100)->text(), QStringLiteral("DejaVu Sans"));
  w->itemAs<QRadioButton>(6006)->setChecked(true);
  EXPECT_FALSE(w->itemAs<QCheckBox>(6202)->isChecked());
  EXPECT_TRUE(w->itemAs<QCheckBox>(302)->isChecked());
  EXPECT_FALSE(w->itemAs<QCheckBox>(516)->isChecked());
  // Weight "Bold" with 6207 on: full and PostScript names and the link.
  auto* weight = w->itemAs<QComboBox>(6204);
  const int bold = weight->findText(QStringLiteral("Bold"));
  ASSERT_GE(bold, 0);
  weight->setCurrentIndex(bold);
  emit weight->activated(bold);
  EXPECT_TRUE(w->itemAs<QLineEdit>(6211)->text().contains(QStringLiteral("Bold")));
  EXPECT_TRUE(w->itemAs<QLineEdit>(6212)->text().contains(QStringLiteral("Bold")));
  EXPECT_EQ(w->itemAs<QComboBox>(6210)->currentIndex() + 1, 3) << "Bold";
  // The PostScript name typed with a blank and a digit.
  auto* ps = w->itemAs<QLineEdit>(6212);
  w->itemAs<QCheckBox>(6207)->setChecked(false);
  ps->setEnabled(true);
  ps->clear();
  ps->setFocus();
  QTest::keyClicks(ps, "Ab-c 9");
  EXPECT_EQ(ps->text(), QStringLiteral("Ab-c"));
  // An encoding choice sets the repertoire to its slots.
  auto* encoding = w->itemAs<QComboBox>(402);
  ASSERT_GT(encoding->count(), 2);
  w->EncodingChosen(3);
  EXPECT_GE(w->itemAs<QSpinBox>(400)->value(), 1);
  // Vendor look-up: a known name gives its code; an unknown one clears it
  // unless it is the font's stored vendor.
  SetFontInfoServices({[] { return std::vector<std::string>{"Bitstream"}; },
                       [](const std::string& n) { return n == "Bitstream" ? std::string("BITS") : std::string(); },
                       nullptr});
  w->VendorChosen(QStringLiteral("Bitstream"));
  EXPECT_EQ(w->itemAs<QLineEdit>(501)->text(), QStringLiteral("BITS"));
  w->VendorChosen(QStringLiteral("Nobody"));
  EXPECT_EQ(w->itemAs<QLineEdit>(501)->text(), QString());
  w->VendorChosen(QString::fromStdString(opened_.vendorName));
  EXPECT_EQ(w->itemAs<QLineEdit>(501)->text().toStdString(), opened_.vendorName.empty() ? std::string() : opened_.vendorId);
  // Recommendation pages: the list chooses the page, the popup enables the values.
  w->itemAs<QListWidget>(700)->setCurrentRow(1);
  EXPECT_EQ(w->itemAs<QStackedWidget>(701)->currentIndex(), 1);
  w->itemAs<QComboBox>(720)->setCurrentIndex(2);
  EXPECT_TRUE(w->item(721)->isEnabled());
  w->itemAs<QComboBox>(720)->setCurrentIndex(0);
  EXPECT_FALSE(w->item(721)->isEnabled());
  // "Everything is allowed" disables the two checks.
  w->itemAs<QComboBox>(602)->setCurrentIndex(2);
  EXPECT_FALSE(w->item(603)->isEnabled());
}

TEST_F(FontInfoTest, ApplyRetainsCoordinatesAndWritesRecommendations) {
  REQUIRE_DEJAVU(font);
  const int32_t a = FontCharNumForUnicode(font, 'A');
  ASSERT_GE(a, 0);
  bool created = false;
  Obj glyph = FontGetChar(font, a, &created, 0);
  FixRect before = kFixRectEmpty, after = kFixRectEmpty;
  CharGetBBox(glyph, &before);
  FontInfoValues v = FontInfoReadFont(font);
  const FontInfoValues opened = v;
  v.upm = 1024;  // half of 2048: internal coordinates double to keep their font units
  v.retain = true;
  v.embedding = 2;
  v.allowSubsetting = false;
  v.recState[2] = 3;
  v.recNumber[721] = 3;
  FontInfoApply(font, v, opened);
  CharGetBBox(glyph, &after);
  EXPECT_NEAR(FixedToDouble(after.top), 2 * FixedToDouble(before.top), 0.01);
  EXPECT_EQ(FixedRound(TagDictGetMReal(font, tag::UserEm)), 1024);
  EXPECT_EQ(TagDictGetLong(font, tag::Embedding), 0x108);
  auto doc = LoadEPARDocumentRaw(font);
  EXPECT_EQ(RecommendationState(doc.Get(), 2), 3);
  int32_t number = 0, low = 0, high = 0;
  EXPECT_EQ(RecommendationNumber(doc.Get(), 2, 3, &number, &low, &high), 0);
  EXPECT_EQ(number, 0x30000);
  // Read back: the same record.
  const FontInfoValues back = FontInfoReadFont(font);
  EXPECT_EQ(back.upm, 1024);
  EXPECT_EQ(back.ascender, v.ascender);
  EXPECT_EQ(back.embedding, 2);
  EXPECT_EQ(back.recState.at(2), 3);
  EXPECT_EQ(back.recNumber.at(721), 3);
}

// UPM 2048 to 1000 applied, then File > Generate as TrueType, read by
// fontTools (data/generated_outlines.py, all 6,253 glyphs): unitsPerEm
// 1000; every advance the source's ("Retain") or round(v x 1000 / 2048)
// within a unit ("Scale"); with "Retain" every on-curve point the source's
// and no control point moved, with "Scale" every on-curve point of the
// source at its scaled place within a unit; "Editing"
// without subsetting gives fsType 0x0108; the "Bold" recommendation is in
// the output's 'EPAR' table as the licence library imports it.
TEST_F(FontInfoTest, AppliedUpmAndEmbeddingReachTheGeneratedFont) {
  std::string source;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  char pattern[] = "/tmp/kipfontinfoXXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  InstallGenerateDialog();
  struct HooksKept {
    FontFileHooks before = GetFontFileHooks();
    ~HooksKept() { SetFontFileHooks(before); }
  } kept;
  FontFileHooks hooks = kept.before;
  hooks.saveEPARFromFont = &SaveEPARFromFont;  // as the program installs it
  SetFontFileHooks(hooks);
  GenerationOptionsReset(PrefGetPtr(kRecGenerationOptions));
  PrefsSetText(std::span<uint8_t>(PrefGetPtr(kRecGenerateFolder), 260), dir);
  for (bool retain : {true, false}) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    Obj font = DejaVu();
    ASSERT_NE(font, nullptr);
    const FontInfoValues opened = FontInfoReadFont(font);
    FontInfoValues v = opened;
    v.upm = 1000;
    v.retain = retain;
    v.embedding = 2;
    v.allowSubsetting = false;
    v.recState[2] = 3;  // Bold: recommended, emboldening 5
    v.recNumber[721] = 5;
    FontInfoApply(font, v, opened);
    QTimer::singleShot(0, [] {
      auto* w = dynamic_cast<GenerateFontsWindow*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      w->formatPopup()->setFocus();
      QTest::keyClick(w->formatPopup(), Qt::Key_Down);
      QTest::mouseClick(w->generateButton(), Qt::LeftButton);
    });
    const CaughtFailure f = CatchFailure([&] { GetFontCommandDialogs().generateFonts(font); });
    ASSERT_FALSE(f.failed) << f.code;
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".ttf") out = e.path().string();
    ASSERT_FALSE(out.empty());
    bool ok = false;
    const std::string answer = testing::RunCommand(std::string(testing::Python()) + " '" KIP_SOURCE_DIR
                                                   "/dialogs/tests/data/generated_outlines.py' '" + source +
                                                       "' '" + out + "' " + (retain ? "retain" : "scale"),
                                                   &ok);
    ASSERT_TRUE(ok) << answer;
    const size_t at = answer.rfind("facts ");
    ASSERT_NE(at, std::string::npos) << answer;
    int upm = 0, fsType = 0, glyphs = 0, badAdvances = -1, badOutlines = -1;
    std::string firstBad;
    std::istringstream(answer.substr(at + 6)) >> upm >> fsType >> glyphs >> badAdvances >> badOutlines >> firstBad;
    EXPECT_EQ(upm, 1000);
    EXPECT_EQ(fsType, 0x0108);
    EXPECT_GT(glyphs, 6000);
    EXPECT_EQ(badAdvances, 0) << (retain ? "Retain" : "Scale");
    EXPECT_EQ(badOutlines, 0) << (retain ? "Retain" : "Scale") << ", first " << firstBad;
    epar::SmartPtr<epar::Document> imported;
    ASSERT_EQ(epar::EPARManager::Instance().ImportFile(out.c_str(), &imported), epar::kSuccess);
    EXPECT_EQ(RecommendationState(imported.Get(), 2), 3);
    int32_t number = 0, low = 0, high = 0;
    EXPECT_EQ(RecommendationNumber(imported.Get(), 2, 3, &number, &low, &high), 0);
    EXPECT_EQ(number, 5 << 16);
    ObjectRelease(doc_);
    doc_ = nullptr;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(FontInfoTest, AFailedApplyPutsTheFontBack) {
  REQUIRE_DEJAVU(font);
  const int32_t a = FontCharNumForUnicode(font, 'A');
  bool created = false;
  Obj glyph = FontGetChar(font, a, &created, 0);
  FixRect before = kFixRectEmpty, after = kFixRectEmpty;
  CharGetBBox(glyph, &before);
  const FontInfoValues opened = FontInfoReadFont(font);
  FontInfoValues v = opened;
  v.upm = 1000;
  v.retain = true;
  v.family = "Changed";
  // A text the licence abstract cannot hold (not UTF-8) fails the last step.
  v.recState[3] = 3;
  v.recText[871] = "a\xff\xfe";
  const CaughtFailure f = CatchFailure([&] { FontInfoApply(font, v, opened); });
  ASSERT_TRUE(f.failed) << "the failure is raised";
  CharGetBBox(glyph, &after);
  EXPECT_NEAR(FixedToDouble(after.top), FixedToDouble(before.top), 0.01) << "outlines scaled back";
  EXPECT_EQ(FixedRound(TagDictGetMReal(font, tag::UserEm)), 2048);
  EXPECT_STREQ(TagDictGetCStr(font, tag::FamilyName), "DejaVu Sans");
}

TEST_F(FontInfoTest, HostileTagsAreHeld) {
  REQUIRE_DEJAVU(font);
  TagDictPutMReal(font, tag::UserEm, 0, 0);
  TagDictPutMReal(font, tag::ascent, 0, FixedFromInt(30000));
  TagDictPutPSString(font, tag::FamilyName, 0, std::string(300, 'x').c_str());
  TagDictPutPSString(font, tag::name, 0, "\xff\xfe bad");
  TagDictPutPSString(font, tag::FontExtarnalAFDKOfeaFile, 0, "/nonexistent/missing.fea");
  TagDictPutLong(font, tag::GenerateLayoutFeature, 0, 1);
  TagDictPutPSString(font, tag::EPAR, 0, "ZZ12");
  const FontInfoValues v = FontInfoReadFont(font);
  EXPECT_EQ(v.upm, 1000);
  auto w = Window(font);
  EXPECT_LE(w->itemAs<QLineEdit>(6200)->text().size(), 31);
  EXPECT_FALSE(w->CheckOK()) << "the ascender is held to its range";
  EXPECT_EQ(w->itemAs<QSpinBox>(304)->value(), 8000);
  FontInfoApply(font, w->values(), v);
  EXPECT_EQ(FixedRound(TagDictGetMReal(font, tag::UserEm)), 1000);
}

}  // namespace
}  // namespace kip
