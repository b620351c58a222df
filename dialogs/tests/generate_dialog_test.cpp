// "Generate Font Files" driven offscreen with QTest events: the record and
// its flag words as tables, the dialog's rules (platform changes, Easy
// mode's companions, the multiple-master check, the feature file beside the
// document), file names, and whole runs that generate DejaVu Sans as
// TrueType and Nimbus Sans as OpenType-CFF, read back by OTS and fontTools.
#include "dialogs_fixture.h"
#include "kip/dialogs/generate_dialog.h"
#include "kip/views/font_commands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <tuple>

#include "kip/app/preferences.h"
#include "kip/engine/font/transfer.h"
#include "kip/encodings/encodings.h"
#include "kip/engine/hinting/tth_build.h"
#include "kip/testing/freetype_area.h"
#include "support/tth_fixtures.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/otf/dsig_table.h"
#include "kip/otf/open_type_font.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "recording_services.h"

namespace kip {
namespace {

namespace fs = std::filesystem;

// Every test starts from the same state: a new temporary folder set as the output folder, the
// generation record put back by GenerationOptionsReset, and services whose alerts and preferences
// the test can read and set. Tests usually queue dialog steps with WhenShown, make the blocking
// generate call, drop the document with ReleaseDoc, and then look at what lies in dir_.
class GenerateDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::PrepareShippedEncodings();
    // A function-local static is initialised once in the process, so the font-file classes are
    // installed a single time even if the suite is set up again in the same run.
    static const bool files = [] {
      InstallFontFileClasses();
      return true;
    }();
    (void)files;
  }
  void SetUp() override {
    testing::EnsureApplication(&app_, "generate_dialog_test");
    // mkdtemp writes the unique ending over the X's in place, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/kipgendlgXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    InstallGenerateDialog();
    // The record is shared preference memory, and a generate run leaves its choices in it. Without
    // this reset, the mode or layout choice of one test would be the starting point of the next.
    GenerationOptionsReset(PrefGetPtr(kRecGenerationOptions));
    // The command takes its output folder from this 260-byte field, so pointing it at dir_ is what
    // makes the generated files appear where Generated looks.
    PrefsSetText(std::span<uint8_t>(PrefGetPtr(kRecGenerateFolder), 260), dir_);
  }
  // The hooks are emptied first because they are global and the signing test installs one. The
  // error_code form of remove_all keeps a failed cleanup from throwing out of TearDown.
  void TearDown() override {
    SetFontFileHooks({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
    app_.reset();
  }

  // Runs `steps` on the active modal dialog once its loop runs.
  template <typename W>
  static void WhenShown(std::function<void(W*)> steps) {
    // The zero timer fires only when an event loop runs, so WhenShown has to be called before the
    // call that opens the dialog. That call then blocks in the modal loop, which delivers the
    // timer. The steps must finish by closing the dialog, since the caller waits until they do.
    // The std::function is copied into the timer's lambda, so it outlives this call.
    QTimer::singleShot(0, [steps] {
      auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
      // The cast gives null both when no modal widget is up and when it is of another class, so a
      // different dialog in front fails here instead of being driven by mistake.
      ASSERT_NE(w, nullptr);
      steps(w);
    });
  }

  // A font opened from a file through the font-file classes; its document
  // is kept in doc_ and released with the test.
  Obj Open(const std::string& path) {
    // FontOpen needs a document to open into, so a new one is made and retained as the first
    // candidate for doc_.
    doc_ = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
    Obj font = nullptr;
    // An opening failure is caught and reported with its code, and font stays null. The
    // expectation below does not stop the test, so callers assert on the returned font before
    // using it.
    const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc_, file); });
    ObjectRelease(file);
    EXPECT_FALSE(f.failed) << f.code;
    if (font) {
      // The font may come back belonging to another document than the one passed in. The reference
      // is then moved to that document, so that ReleaseDoc gives up the one the font really lives
      // in.
      Obj opened = TagDictGet(font, tag::document);
      if (opened != doc_) {
        ObjectRelease(doc_);
        doc_ = ObjectRetain(opened);
      }
    }
    return font;
  }
  // Clearing the pointer makes a second call do nothing. The font from Open must not be used after
  // this, as it belongs to the released document; whatever a test needs from it is read before.
  void ReleaseDoc() {
    if (doc_) ObjectRelease(doc_);
    doc_ = nullptr;
  }

  // The only file of the output folder with that ending.
  std::string Generated(const std::string& ending) const {
    // Directory order is unspecified and the last match wins, so the answer is definite only while
    // one file has the ending. Tests that generate repeatedly therefore rename, remove or
    // overwrite the earlier file. The result is empty when nothing matches, which callers assert
    // against.
    std::string found;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ending) found = e.path().string();
    return found;
  }

  static std::unique_ptr<QApplication> app_;
  testing::RecordingServices services_;
  std::string dir_;
  Obj doc_ = nullptr;
};
std::unique_ptr<QApplication> GenerateDialogTest::app_;

TEST_F(GenerateDialogTest, RecordKindsAndFlagWords) {
  const GenerationOptions d = GenerationOptionsDefaults();
  // The defaults are compared byte for byte, so a field that moves or changes width shows up here
  // even if its accessors still agree with each other.
  const uint8_t expected[26] = {3, 0, 1, 0, 1, 0, 1, 0, 2, 0, 3, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1};
  EXPECT_TRUE(std::equal(d.begin(), d.end(), expected));
  EXPECT_EQ(GenTrueTypeFlags(d), 0x1 | 0x4);
  // The top bit is set, which makes the signed value negative; the cast lets it be compared with
  // the unsigned constant.
  EXPECT_EQ(static_cast<uint32_t>(GenType1Flags(d)), 0x80000000u);
  EXPECT_EQ(GenType3Flags(d), 0);

  struct Case {
    int platform, format, kind, system;
    size_t formats;
  };
  // Platform and format count from 1, so they are popup index plus one. The same format number
  // means different kinds on different platforms: format 2 is kind 1 on platform 2 but kind 0 on
  // platform 3. Platform 4 has no formats, and the functions answer with zeros and an empty list
  // instead of failing.
  for (const Case& c : std::vector<Case>{{1, 1, 0, 0, 2}, {1, 2, 1, 0, 2}, {2, 2, 1, 3, 6}, {2, 3, 2, 3, 6},
                                         {2, 4, 3, 3, 6}, {2, 5, 4, 3, 6}, {2, 6, kGenerateKindFon, 3, 6},
                                         {3, 2, 0, 2, 4}, {3, 3, 2, 2, 4}, {3, 4, kGenerateKindBdf, 2, 4},
                                         {4, 1, 0, 0, 0}}) {
    EXPECT_EQ(GenerateFormatKind(c.platform, c.format), c.kind) << c.platform << "/" << c.format;
    EXPECT_EQ(GenerateTargetSystem(c.platform), c.system) << c.platform;
    EXPECT_EQ(GenerateFormatList(c.platform).size(), c.formats) << c.platform;
  }
  // Working on a copy of the defaults shows what the changed fields do. The Type 1 word gains
  // 0x40000000 beside its top bit, the Type 3 word goes from 0 to 0x6000, and the TrueType word
  // keeps 0x1 but loses 0x4 in favour of 0x8, 0x80 and 0x400.
  GenerationOptions o = d;
  o[kGenType1Flex] = 1;
  o[kGenType3Absolute] = 1;
  o[kGenType3Compressed] = 0;
  o[kGenWindowsSymbol] = 1;
  GenOptPutU16(&o, kGenTTOptionA, 2);
  GenOptPutU16(&o, kGenTTOptionB, 3);
  EXPECT_EQ(static_cast<uint32_t>(GenType1Flags(o)), 0xC0000000u);
  EXPECT_EQ(GenType3Flags(o), 0x6000);
  EXPECT_EQ(GenTrueTypeFlags(o), 0x1 | 0x8 | 0x80 | 0x400);

  // The preset takes no record and writes into the shared preference one. Platform 2 with format 5
  // is the pair that the table above maps to kind 4, and the fifth Windows entry that the dialog
  // test selects for its Multiple Master check.
  GenerationOptionsPresetMM();
  EXPECT_EQ(PrefsField<uint16_t>(PrefGetPtr(kRecGenerationOptions), kGenPlatform), 2);
  EXPECT_EQ(PrefsField<uint16_t>(PrefGetPtr(kRecGenerationOptions), kGenFormat), 5);
}

TEST_F(GenerateDialogTest, SizeLists) {
  struct Case {
    const char* text;
    bool bytes, invalid;
    std::vector<int16_t> values;
  };
  // ParseSizeList returns true for a bad list. Good lists come back sorted, with blanks skipped. A
  // repeated size, a foreign separator, a five-digit number and an empty text are refused. Reading
  // stops quietly at a minus sign inside a number, so "4-2" gives 4. The byte form also refuses 0
  // and 300. A trailing comma counts as a size of 0, hence "10," is refused as bytes but gives 0
  // and 10 otherwise.
  for (const Case& c : std::vector<Case>{{"12, 9,10", false, false, {9, 10, 12}},
                                         {"10,10", false, true, {}},
                                         {"10;12", false, true, {}},
                                         {"12345", false, true, {}},
                                         {"0", true, true, {}},
                                         {"300", true, true, {}},
                                         {"-5", false, false, {-5}},
                                         {"4-2", false, false, {4}},
                                         {"10,", true, true, {}},
                                         {"10,", false, false, {0, 10}},
                                         {"", false, true, {}}}) {
    std::vector<int16_t> values;
    EXPECT_EQ(ParseSizeList(c.text, &values, 127, c.bytes), c.invalid) << c.text;
    // The values are compared for accepted lists only; nothing is expected of the vector's
    // contents after a refusal.
    if (!c.invalid) EXPECT_EQ(values, c.values) << c.text;
  }
  EXPECT_EQ(FormatSizeList({9, 10, 12}), "9,10,12");
  std::vector<int16_t> values;
  // Sizes beyond the room are dropped without making the list invalid: with room 3, the text
  // "1,2,3,4" is accepted and yields 1 and 2.
  EXPECT_FALSE(ParseSizeList("1,2,3,4", &values, 3, false));
  EXPECT_EQ(values, (std::vector<int16_t>{1, 2})) << "room for n - 1 sizes";
}

TEST_F(GenerateDialogTest, FileNamesAreUniqueUnlessOverwritingAndNeedAWritableFolder) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  // The leading dots are there on purpose: a file name beginning with a dot would be hidden on
  // Unix, so the name built from this must start with something else.
  TagDictPutPSString(font, tag::PostScriptFontName, 0, "..Sample-Bold");
  GenerateRun run;
  run.folder = dir_;
  GenOptPutU16(&run.record, kGenPlatform, 3);
  // The kind and the 0x40 argument stay the same in all the calls below, so differences in the
  // path come only from the files on disk, the overwrite byte and the folder.
  GenerationRequest first = BuildGenerationRequest(font, run, kGeneratedTrueType, 0x40);
  EXPECT_EQ(fs::path(first.targetPath).parent_path(), fs::path(dir_));
  const std::string name = fs::path(first.targetPath).filename().string();
  EXPECT_NE(name[0], '.') << name;
  EXPECT_EQ(fs::path(name).extension(), ".ttf");
  // The temporary stream is closed at the end of the statement, so the file exists with its
  // content on disk before the second request looks for a free name.
  std::ofstream(first.targetPath) << "earlier";
  // With the name taken and overwriting off, a number goes between name and ending, so a name such
  // as "X.ttf" becomes "X 2.ttf".
  GenerationRequest second = BuildGenerationRequest(font, run, kGeneratedTrueType, 0x40);
  EXPECT_NE(second.targetPath, first.targetPath);
  EXPECT_NE(second.targetPath.find(" 2."), std::string::npos) << second.targetPath;
  // With the overwrite byte set, the taken name is returned again. Reading the file back shows
  // that building a request alone leaves its content untouched.
  run.record[kGenOverwrite] = 1;
  GenerationRequest third = BuildGenerationRequest(font, run, kGeneratedTrueType, 0x40);
  EXPECT_EQ(third.targetPath, first.targetPath);
  std::ifstream in(first.targetPath);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "earlier") << "overwriting replaces the file only when the new one is written";

  run.folder = dir_ + "/missing";  // no such folder: nothing can be written there
  // Overwriting is still on here, so the failure comes from the folder and not from a name clash.
  // It is raised while the request is built, before any font is generated, and a missing folder is
  // reported as access denied.
  const CaughtFailure f = CatchFailure([&] { BuildGenerationRequest(font, run, kGeneratedTrueType, 0x40); });
  EXPECT_EQ(f.code, kFailAccessDenied);
  ObjectRelease(doc);
}

TEST_F(GenerateDialogTest, PlatformChangesEasyModeAndTheMultipleMasterCheck) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  // The dialog gets two structures: record keeps what the user chose, such as the Easy mode, while
  // run receives the options and folder the generation is to use. Both are checked after the
  // dialog closes.
  GenerationOptions record = GenerationOptionsDefaults();
  GenerateRun run;
  // Set just before the final click, this shows that the steps ran to their end and did not leave
  // early at the assertion in their middle.
  bool checked = false;
  WhenShown<GenerateFontsWindow>([&](GenerateFontsWindow* w) {
    EXPECT_TRUE(w->easyRadio()->isChecked());
    EXPECT_EQ(w->folderLabel()->text().toStdString(), dir_);
    EXPECT_TRUE(w->generateButton()->isEnabled());
    // Windows, then its Type 1 entry.
    w->platformPopup()->setFocus();
    // One Down key moves the popup by one entry, which drives the dialog's own change handling as
    // a user would, unlike setting the index from code.
    QTest::keyClick(w->platformPopup(), Qt::Key_Down);
    EXPECT_EQ(w->platformPopup()->currentIndex(), 1);
    EXPECT_EQ(w->formatPopup()->count(), 6) << "with the Windows bitmap font";
    EXPECT_EQ(w->formatPopup()->currentIndex(), 0);
    QTest::mouseClick(w->advancedRadio(), Qt::LeftButton);
    EXPECT_TRUE(w->advancedRadio()->isChecked());
    EXPECT_EQ(w->platformPopup()->currentIndex(), 1) << "Easy's choices carry over";
    // The PFM box follows the selected format. It is off for the first Windows entry and becomes
    // available at index 2, the Windows Type 1 entry.
    EXPECT_FALSE(w->pfmCheck()->isEnabled());
    w->formatPopup()->setFocus();
    QTest::keyClick(w->formatPopup(), Qt::Key_Down);
    QTest::keyClick(w->formatPopup(), Qt::Key_Down);
    EXPECT_EQ(w->formatPopup()->currentIndex(), 2);
    EXPECT_TRUE(w->pfmCheck()->isEnabled());
    EXPECT_TRUE(w->afmCheck()->isEnabled());
    // Multiple Master without a set-up: the alert, the dialog stays with
    // the default format.
    QTest::keyClick(w->formatPopup(), Qt::Key_Down);
    // Two more steps lead to index 4, which is format 5. This entry has no options of its own, so
    // the options button is off.
    QTest::keyClick(w->formatPopup(), Qt::Key_Down);
    EXPECT_FALSE(w->formatOptionsButton()->isEnabled());
    // The click is handled before mouseClick returns, so the effects of the refusal can be checked
    // at once: the dialog is still visible, the format is back at index 0 and one alert was
    // recorded.
    QTest::mouseClick(w->generateButton(), Qt::LeftButton);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->formatPopup()->currentIndex(), 0);
    ASSERT_FALSE(services_.alerts.empty());
    EXPECT_EQ(services_.alerts.back().messageKey, "Cannot generate Multiple Master font");
    // Back to Easy on Unix, ASCII Type 1: AFM and never PFM or INF.
    QTest::mouseClick(w->easyRadio(), Qt::LeftButton);
    // Easy mode still shows Windows, so one step reaches Unix at index 2, stored as platform 3.
    // The format popup starts from its first entry again, so two steps reach index 2, stored as
    // format 3. The expectations after the dialog rely on these counts.
    w->platformPopup()->setFocus();
    QTest::keyClick(w->platformPopup(), Qt::Key_Down);
    w->formatPopup()->setFocus();
    QTest::keyClick(w->formatPopup(), Qt::Key_Down);
    QTest::keyClick(w->formatPopup(), Qt::Key_Down);
    checked = true;
    QTest::mouseClick(w->generateButton(), Qt::LeftButton);
  });
  // The call blocks in the modal loop, runs the queued steps there, and returns true when the
  // dialog was closed by Generate. The lambda captures by reference, which works because it runs
  // entirely within this call.
  ASSERT_TRUE(GenerateDialogRun(font, &record, &run));
  EXPECT_TRUE(checked);
  EXPECT_EQ(GenOptU16(run.record, kGenPlatform), 3);
  EXPECT_EQ(GenOptU16(run.record, kGenFormat), 3);
  // Easy mode hides these choices from the user, so the dialog itself has to derive the companion
  // files from platform and format and write them into the run's record.
  EXPECT_EQ(run.record[kGenCreateAFM], 1);
  EXPECT_EQ(run.record[kGenCreatePFM], 0);
  EXPECT_EQ(run.record[kGenCreateINF], 0);
  EXPECT_EQ(GenOptU16(record, kGenMode), kGenModeEasy);
  EXPECT_EQ(run.folder, dir_);
  ObjectRelease(doc);
}

TEST_F(GenerateDialogTest, FormatOptionsFindTheFeatureFileBesideTheDocument) {
  // No file of this name is ever created: the window uses the path only to work out where a
  // feature file would lie.
  const std::string document = dir_ + "/Sample.kip";
  GenerateRun run;
  // Layout choice 151 stands for an external feature file. The automatic choice is 150 and no
  // layout code is 152, as the layout test further down uses them.
  run.layoutChoice = 151;
  {
    // None beside it: at set-up the choice falls back to no layout code.
    FormatOptionsWindow w(run, GenerationOptionsDefaults(), document);
    EXPECT_TRUE(w.noLayoutRadio()->isChecked());
    // Choosing the external file by hand after the fallback does not invent a path, so OK stays
    // off until there is one.
    QTest::mouseClick(w.externalRadio(), Qt::LeftButton);
    EXPECT_TRUE(w.pathField()->text().isEmpty());
    EXPECT_FALSE(w.okButton()->isEnabled()) << "no path, no OK";
  }
  std::ofstream(dir_ + "/Sample.fea") << "languagesystem DFLT dflt;\n";
  // The search happens while the window is built, so a second window is needed to notice the new
  // file. The document's ending is replaced, turning Sample.kip into Sample.fea, and the external
  // choice then survives with OK available.
  FormatOptionsWindow w(run, GenerationOptionsDefaults(), document);
  EXPECT_EQ(w.layoutChoice(), 151);
  EXPECT_EQ(w.featureFile(), dir_ + "/Sample.fea");
  EXPECT_TRUE(w.okButton()->isEnabled());
}

// The command's whole road: the dialog filled by QTest, the font written
// by the engine, read back by OTS and fontTools.
TEST_F(GenerateDialogTest, GeneratesDejaVuSansAsTrueTypeAndNimbusSansAsOpenTypeCFF) {
  std::string dejavu, nimbus, ots;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  struct Case {
    std::string source;
    int formatDowns;  // entries below OpenType PS
    std::string ending;
    // This table must be present in the output. OpenType tags have four characters, so the CFF tag
    // carries a trailing space.
    const char* outlines;
  };
  // The two cases write different endings, so both outputs can stay in the folder and Generated
  // still finds exactly one file for each.
  for (const Case& c : {Case{dejavu, 1, ".ttf", "glyf"}, Case{nimbus, 0, ".otf", "CFF "}}) {
    Obj font = Open(c.source);
    ASSERT_NE(font, nullptr);
    // The case is captured by value and the steps are queued before generateFonts, which does not
    // return until the dialog has closed and the font has been written.
    WhenShown<GenerateFontsWindow>([c](GenerateFontsWindow* w) {
      w->formatPopup()->setFocus();
      for (int i = 0; i < c.formatDowns; ++i) QTest::keyClick(w->formatPopup(), Qt::Key_Down);
      QTest::mouseClick(w->generateButton(), Qt::LeftButton);
    });
    ASSERT_NE(GetFontCommandDialogs().generateFonts, nullptr);
    const CaughtFailure f = CatchFailure([&] { GetFontCommandDialogs().generateFonts(font); });
    // The character count is read while the document is still held. The failure is asserted only
    // after ReleaseDoc, so that a failed run gives up its document too.
    const int32_t chars = font ? PsOpLength(TagDictGet(font, tag::chars)) : 0;
    ReleaseDoc();
    ASSERT_FALSE(f.failed) << c.source << ": " << f.code;
    const std::string out = Generated(c.ending);
    ASSERT_FALSE(out.empty()) << c.ending;
    bool ok = false;
    testing::RunCommand(ots + " '" + out + "'", &ok);
    EXPECT_TRUE(ok) << "ots-sanitize refuses " << out;
    // fontTools parses tables on first access, so touching each one makes a damaged table raise an
    // error. The date check expects the source's creation time cut down to midnight: 3600000100
    // seconds would become 41666 times 86400, or 3599942400.
    const std::string answer = testing::RunPythonScript(
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1])\n"
        "for t in f.keys():\n"
        "    f[t]\n"
        "cmap = f.getBestCmap()\n"
        "day = TTFont(sys.argv[3])['head'].created // 86400 * 86400\n"
        "print('facts', len(f.getGlyphOrder()), int(sys.argv[2] in f), int(0x61 in cmap), int(0xC5 in cmap),\n"
        "      int(f['head'].created == day))\n",
        {out, c.outlines, c.source}, &ok);
    ASSERT_TRUE(ok) << answer;
    int glyphs = 0, outlines = 0, a = 0, ring = 0, createdDay = 0;
    // Searching from the end passes over whatever the script printed before its result line; 6 is
    // the length of the word "facts" with its space. The numbers start at 0, so an incomplete line
    // fails the expectations below.
    const size_t facts = answer.rfind("facts ");
    ASSERT_NE(facts, std::string::npos) << answer;
    std::istringstream(answer.substr(facts + 6)) >> glyphs >> outlines >> a >> ring >> createdDay;
    // The generated file may hold more glyphs than the font has characters, but it must not lose
    // one.
    EXPECT_GE(glyphs, chars) << answer;
    EXPECT_EQ(outlines, 1) << c.outlines;
    // Both terms are 0 or 1, so a sum of 2 means that the character map has the plain letter 0x61
    // as well as the accented 0xC5.
    EXPECT_EQ(a + ring, 2) << answer;
    EXPECT_EQ(createdDay, 1) << "the creation date keeps its day: " << answer;
  }
}

// Windows Type 1 with Create AFM, PFM and INF file: NimbusSans-Regular.t1
// opened, the dialog filled by QTest (Advanced, Windows, "Windows Type 1",
// the three boxes checked); four files come out, t1disasm reads the font.
TEST_F(GenerateDialogTest, GeneratesNimbusSansAsWindowsType1WithItsMetricsFiles) {
  std::string nimbus, t1disasm;
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(t1disasm, "t1disasm");
  Obj font = Open(nimbus);
  ASSERT_NE(font, nullptr);
  WhenShown<GenerateFontsWindow>([](GenerateFontsWindow* w) {
    QTest::mouseClick(w->advancedRadio(), Qt::LeftButton);
    w->platformPopup()->setFocus();
    QTest::keyClick(w->platformPopup(), Qt::Key_Down);
    w->formatPopup()->setFocus();
    for (int i = 0; i < 2; ++i) QTest::keyClick(w->formatPopup(), Qt::Key_Down);
    // The entry's text is checked before going on, so a reordered format list fails here by name
    // and not later through missing files.
    EXPECT_EQ(w->formatPopup()->currentText().toStdString(), "Windows Type 1");
    for (QCheckBox* box : {w->afmCheck(), w->pfmCheck(), w->infCheck()}) {
      // Availability comes first because click does nothing on a disabled box. As a click toggles,
      // it is sent only to boxes that are not checked yet.
      EXPECT_TRUE(box->isEnabled());
      if (!box->isChecked()) box->click();
      EXPECT_TRUE(box->isChecked());
    }
    QTest::mouseClick(w->generateButton(), Qt::LeftButton);
  });
  const CaughtFailure f = CatchFailure([&] { GetFontCommandDialogs().generateFonts(font); });
  ReleaseDoc();
  ASSERT_FALSE(f.failed) << f.code;
  std::vector<std::string> endings;
  for (const auto& e : fs::directory_iterator(dir_)) endings.push_back(e.path().extension().string());
  // Directory order is unspecified, so the endings are sorted before comparison. Comparing the
  // complete list also proves that no additional file was written.
  std::sort(endings.begin(), endings.end());
  // No problem report: every glyph's hints are replaced.
  EXPECT_EQ(endings, (std::vector<std::string>{".afm", ".inf", ".pfb", ".pfm"}));
  bool ok = false;
  const std::string program = testing::RunCommand("'" + t1disasm + "' '" + Generated(".pfb") + "'", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NE(program.find("/FontName /NimbusSans-Regular def"), std::string::npos) << program.substr(0, 400);
  // getline removes only the line feed, so a carriage return before it would remain in the string
  // and make the comparison fail.
  std::ifstream afm(Generated(".afm"), std::ios::binary);
  std::string first;
  std::getline(afm, first);
  EXPECT_EQ(first, "StartFontMetrics 2.0") << "LF line ends";
}

// A stand-in signer in the signing hook: the table library reads the
// generated file raw, adds a 'DSIG' signature and writes the file again.
int32_t TestSigner(Obj, const std::string& path) {
  otf::IOFStream stream(path.c_str(), 2);  // "r+b"
  // Each step has its own nonzero status, so the code reported by the test tells which one failed:
  // 5000 opening, 5001 reading, 5002 finding the table, 5003 writing. Zero means the file was
  // signed.
  if (!stream.Open()) return 5000;
  otf::OpenTypeFont font;
  if (!font.ReadRaw(stream)) return 5001;
  // The cast gives null both when Find returns nothing and when the table is of another class, and
  // either case ends with 5002.
  auto* dsig = dynamic_cast<otf::DSIGTable*>(font.Find(otf::TagOf("DSIG"), true));
  if (dsig == nullptr) return 5002;
  std::vector<uint8_t> signature(600);
  // A fixed pattern stands in for real signature data. The cast wraps it modulo 256, so the bytes
  // run 7, 38, 69 and so on, and index 9 gives 286, stored as 30.
  for (size_t i = 0; i < signature.size(); ++i) signature[i] = static_cast<uint8_t>(i * 31 + 7);
  dsig->AddSignature(signature.data(), static_cast<uint32_t>(signature.size()));
  // Reading and writing go through the same stream, which is why it was opened for update: the
  // signed font replaces the generated one under the same path.
  return font.Write(stream) ? 0 : 5003;
}

// Generate with signing on: Nimbus Sans as OpenType PS, then TrueType, each
// generated once unsigned and once through the signer; the signed file
// passes OTS and fontTools' checksums, carries the signature, and its
// other tables are the unsigned run's ('head' apart from its adjustment
// and modified date).
TEST_F(GenerateDialogTest, GeneratesSignedFontsThroughTheSigningHook) {
  std::string nimbus, ots;
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  struct Case {
    int formatDowns;
    std::string ending;
  };
  for (const Case& c : {Case{0, ".otf"}, Case{1, ".ttf"}}) {
    // Filled in loop order, so index 0 is the unsigned file and index 1 the signed one; the
    // commands below depend on that.
    std::vector<std::string> runs;
    for (bool sign : {false, true}) {
      services_.preferences[kPrefSignGeneratedFonts] = sign ? 1 : 0;
      // A fresh hook set is installed for the unsigned run as well. Otherwise the signer from the
      // first case's signed run would still be in place when the second case starts.
      FontFileHooks hooks;
      if (sign) hooks.signFontFile = TestSigner;
      SetFontFileHooks(hooks);
      Obj font = Open(nimbus);
      ASSERT_NE(font, nullptr);
      WhenShown<GenerateFontsWindow>([c](GenerateFontsWindow* w) {
        w->formatPopup()->setFocus();
        for (int i = 0; i < c.formatDowns; ++i) QTest::keyClick(w->formatPopup(), Qt::Key_Down);
        QTest::mouseClick(w->generateButton(), Qt::LeftButton);
      });
      const CaughtFailure f = CatchFailure([&] { GetFontCommandDialogs().generateFonts(font); });
      ReleaseDoc();
      ASSERT_FALSE(f.failed) << c.ending << (sign ? " signed: " : ": ") << f.code;
      const std::string out = Generated(c.ending);
      ASSERT_FALSE(out.empty()) << c.ending;
      // Moving the output away frees its name for the next run and leaves Generated a single
      // match. The ending .font differs from both endings searched for.
      const std::string kept = dir_ + "/run" + std::to_string(runs.size()) + ".font";
      fs::rename(out, kept);
      runs.push_back(kept);
    }
    bool ok = false;
    testing::RunCommand(ots + " '" + runs[1] + "'", &ok);
    EXPECT_TRUE(ok) << "ots-sanitize refuses the signed " << c.ending;
    // checkChecksums=2 makes fontTools raise an error on a wrong checksum. The other tables are
    // compared as raw bytes, with a missing one counted as empty, so an added or lost table also
    // prints "differ". From 'head', bytes 8 to 11 are left out because the adjustment covers the
    // whole file including the signature, and bytes 28 to 35 because they hold the modified time.
    const std::string answer = testing::RunPythonScript(
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "plain, signed = TTFont(sys.argv[1], lazy=True), TTFont(sys.argv[2], checkChecksums=2, lazy=True)\n"
        "d = signed['DSIG']\n"
        "print('dsig', d.usNumSigs, d.signatureRecords[-1].ulLength)\n"
        "for tag in sorted(set(plain.reader.keys()) | set(signed.reader.keys())):\n"
        "    if tag == 'DSIG':\n"
        "        continue\n"
        "    a, b = plain.reader[tag] if tag in plain.reader else b'', signed.reader[tag] if tag in signed.reader else b''\n"
        "    if tag == 'head':\n"
        "        a, b = a[:8] + a[12:28] + a[36:], b[:8] + b[12:28] + b[36:]\n"
        "    if a != b:\n"
        "        print('differ', tag)\n"
        "print('checked')\n",
        {runs[0], runs[1]}, &ok);
    EXPECT_TRUE(ok) << answer;
    EXPECT_NE(answer.find("dsig "), std::string::npos) << answer;
    // The record's length covers the signature block with its 8-byte header: 600 bytes of data
    // plus 8 make 608.
    EXPECT_NE(answer.find(" 608\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("differ"), std::string::npos) << answer;
    EXPECT_NE(answer.find("checked"), std::string::npos) << answer;
    // The list starts empty for each case, so the same run names come up again; removing the files
    // keeps the cases apart.
    for (const std::string& r : runs) fs::remove(r);
  }
}

// TrueType hint text from the Format Options: NimbusSans generated to
// TrueType with "Write TrueType hint text" (a fixture command maker and
// compiler stand in for the autohinter and the bytecode generator); every
// file reads back; H's file edited and used changes H's instructions.
TEST_F(GenerateDialogTest, WritesAndUsesTrueTypeHintText) {
  std::string nimbus;
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // This object lives to the end of the test, so both generate runs work with the same fixture
  // command maker and compiler.
  const eng::testsupport::FixtureHintingScope hinting;
  // The two flags say what the hint text boxes should be for this run. An assertion that fails in
  // here leaves only the lambda, so the test checks the resulting files after calling it.
  auto generate = [&](bool write, bool use) {
    Obj font = Open(nimbus);
    ASSERT_NE(font, nullptr);
    WhenShown<GenerateFontsWindow>([write, use](GenerateFontsWindow* w) {
      QTest::mouseClick(w->advancedRadio(), Qt::LeftButton);
      w->formatPopup()->setFocus();
      QTest::keyClick(w->formatPopup(), Qt::Key_Down);
      // Overwriting makes the second run write to the same path as the first, and the folder of
      // hint texts is derived from that path.
      if (!w->overwriteCheck()->isChecked()) w->overwriteCheck()->click();
      // The inner steps are queued before the options button is clicked, because that click opens
      // a second modal dialog and returns only after its OK. By then it is the active modal
      // widget, so the inner cast finds it.
      WhenShown<FormatOptionsWindow>([write, use](FormatOptionsWindow* d) {
        EXPECT_FALSE(d->writeHintTextCheck()->isHidden());
        // The boxes start from what the previous run left in the record, so each is clicked only
        // if it differs. Going from write to use takes one click on both.
        if (d->writeHintTextCheck()->isChecked() != write) d->writeHintTextCheck()->click();
        if (d->useHintTextCheck()->isChecked() != use) d->useHintTextCheck()->click();
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
      });
      QTest::mouseClick(w->formatOptionsButton(), Qt::LeftButton);
      QTest::mouseClick(w->generateButton(), Qt::LeftButton);
    });
    const CaughtFailure f = CatchFailure([&] { GetFontCommandDialogs().generateFonts(font); });
    ReleaseDoc();
    ASSERT_FALSE(f.failed) << f.code;
  };
  // Gives the glyph's bytecode as hex digits followed by a newline, or just the newline for a
  // glyph without a program, such as an empty one.
  auto instructions = [](const std::string& path, const std::string& glyph) {
    return testing::RunPythonScript(
        "import sys\nfrom fontTools.ttLib import TTFont\ng = TTFont(sys.argv[1])['glyf'][sys.argv[2]]\n"
        "print(g.program.getBytecode().hex() if hasattr(g, 'program') else '')\n",
        {path, glyph});
  };
  generate(true, false);
  const std::string out = Generated(".ttf");
  ASSERT_FALSE(out.empty());
  const std::string texts = eng::HintTextFolder(out);
  int files = 0;
  for (const auto& e : fs::directory_iterator(texts)) {
    // A new interpreter for each file keeps the state of one text from hiding an error in the
    // next.
    eng::TTH_INTERPRETER in;
    std::string error;
    EXPECT_EQ(in.ReadHintText(e.path().string(), &error), eng::kTthTextOk) << e.path() << ": " << error;
    ++files;
  }
  // The loop would also pass over an empty folder, so the count makes sure that the run really
  // wrote its texts.
  EXPECT_GT(files, 100);
  EXPECT_EQ(instructions(out, "H"), "b00821b00821\n");
  // H edited: a y delta added, then used.
  std::ifstream in(texts + "/H.txt", std::ios::binary);
  // The whole text is taken into memory first, since opening the file for output further down
  // empties it.
  std::ostringstream text;
  text << in.rdbuf();
  std::string edited = text.str();
  const size_t at = edited.find("2 PROGRAM\n");
  ASSERT_NE(at, std::string::npos) << edited;
  // The text states how many commands its program has, so the count goes from 2 to 3 together with
  // the line appended at the end; the two changes belong together.
  edited.replace(at, 1, "3");
  edited += "MDV 1 8 9 20\n";
  std::ofstream(texts + "/H.txt", std::ios::binary) << edited;
  // Writing is switched off for this run, as it would replace the edited text with a newly made
  // one before it could be used.
  generate(false, true);
  EXPECT_EQ(Generated(".ttf"), out);
  EXPECT_EQ(instructions(out, "H"), "b00821b00821b01521\n");
  EXPECT_EQ(instructions(out, "I"), "b00821b00821\n");
}

// TrueType hinting through File > Generate: NimbusSans written once with
// "Write TrueType hint text" (a fixture command maker stands in for the
// autohinter), then generated again through "Use TrueType hint text"
// alone: the bytecode generator compiles every glyph's program, the font
// passes ots-sanitize, and FreeType's hinted "Hamburgefonstiv" at 12 px
// differs from the unhinted one while keeping its shapes.
TEST_F(GenerateDialogTest, HintsTrueTypeThroughHintText) {
  std::string nimbus, ots;
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.otf");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  auto generate = [&](bool write, bool use) {
    Obj font = Open(nimbus);
    ASSERT_NE(font, nullptr);
    WhenShown<GenerateFontsWindow>([write, use](GenerateFontsWindow* w) {
      QTest::mouseClick(w->advancedRadio(), Qt::LeftButton);
      w->formatPopup()->setFocus();
      QTest::keyClick(w->formatPopup(), Qt::Key_Down);
      if (!w->overwriteCheck()->isChecked()) w->overwriteCheck()->click();
      WhenShown<FormatOptionsWindow>([write, use](FormatOptionsWindow* d) {
        if (d->writeHintTextCheck()->isChecked() != write) d->writeHintTextCheck()->click();
        if (d->useHintTextCheck()->isChecked() != use) d->useHintTextCheck()->click();
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
      });
      QTest::mouseClick(w->formatOptionsButton(), Qt::LeftButton);
      QTest::mouseClick(w->generateButton(), Qt::LeftButton);
    });
    const CaughtFailure f = CatchFailure([&] { GetFontCommandDialogs().generateFonts(font); });
    ReleaseDoc();
    ASSERT_FALSE(f.failed) << f.code;
  };
  {
    eng::TthGenerationServices maker;
    maker.makeCommands = eng::testsupport::AlignExtremesMaker;
    // The maker is installed for the writing run only, and the previous services are put back
    // afterwards, so the commands of the second run have to come from the text files. A failed
    // assertion inside generate returns just from the lambda, so the restoring line is still
    // reached.
    const eng::TthGenerationServices previous = eng::InstallTthGenerationServices(maker);
    generate(true, false);
    eng::InstallTthGenerationServices(previous);
  }
  const std::string out = Generated(".ttf");
  ASSERT_FALSE(out.empty());
  // The first run's font is removed so that finding the file again proves the second run wrote it.
  // The hint texts stay where they are.
  fs::remove(out);
  generate(false, true);
  ASSERT_TRUE(fs::exists(out));
  bool ok = false;
  // Error output is joined to the normal output so that the reason for a refusal appears in the
  // failure message.
  const std::string otsText = testing::RunCommand(ots + " '" + out + "' 2>&1", &ok);
  EXPECT_TRUE(ok) << otsText;
  // Every glyph with an outline has instructions, and fpgm, prep and cvt exist.
  const std::string counts = testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\ng = f['glyf']\n"
      "outlined = [n for n in f.getGlyphOrder() if g[n].numberOfContours > 0]\n"
      "bare = [n for n in outlined if not (hasattr(g[n], 'program') and g[n].program.getBytecode())]\n"
      "print(len(outlined), len(bare), 'fpgm' in f, 'prep' in f, 'cvt ' in f)\n",
      {out});
  // The leading space matters: it makes the count exactly 0, where 10 bare glyphs would print "10
  // True" and not match. Composites and empty glyphs are left out, since their contour count is
  // not above 0.
  EXPECT_NE(counts.find(" 0 True True True"), std::string::npos) << counts;
  // FreeType's hinted line against its unhinted one.
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, out.c_str(), 0, &face), 0);
  // A width of 0 tells FreeType to use the height for both directions, so the size is 12 by 12
  // pixels.
  FT_Set_Pixel_Sizes(face, 0, 12);
  // Draws the word into a fixed grey canvas and returns it. Both calls use the same canvas size,
  // baseline and start, so their results can be compared pixel by pixel.
  auto line = [&](FT_Int32 flags) {
    constexpr int kWidth = 160, kHeight = 20, kBase = 15;
    std::vector<uint8_t> canvas(kWidth * kHeight, 0);
    // Starting two pixels in leaves room for a first glyph that reaches left of its origin.
    int pen = 2;
    for (char ch : std::string("Hamburgefonstiv")) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(ch), flags | FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = face->glyph;
      for (unsigned r = 0; r < slot->bitmap.rows; ++r)
        for (unsigned c = 0; c < slot->bitmap.width; ++c) {
          // bitmap_top counts upward from the baseline to the first bitmap row, while canvas rows
          // count downward. With the baseline at row 15 and a top of 9, the glyph's first row
          // lands on row 6.
          const int x = pen + slot->bitmap_left + static_cast<int>(c), y = kBase - slot->bitmap_top + static_cast<int>(r);
          // Pixels outside the canvas are dropped. Where neighbouring glyphs overlap, the stronger
          // value is kept, so an empty corner of one bitmap cannot erase the ink of another.
          if (x >= 0 && x < kWidth && y >= 0 && y < kHeight)
            canvas[static_cast<size_t>(y * kWidth + x)] = std::max(canvas[static_cast<size_t>(y * kWidth + x)],
                                                                   slot->bitmap.buffer[r * static_cast<unsigned>(slot->bitmap.pitch) + c]);
        }
      // The advance is in 64ths of a pixel; adding 32 before the shift rounds it to the nearest
      // pixel. An advance of 424, or 6.625 pixels, becomes 456 and then 7.
      pen += static_cast<int>((slot->advance.x + 32) >> 6);
    }
    return canvas;
  };
  // FT_LOAD_NO_AUTOHINT keeps FreeType's own hinter out, so any difference from the unhinted line
  // comes from the font's bytecode.
  const std::vector<uint8_t> hinted = line(FT_LOAD_NO_AUTOHINT), unhinted = line(FT_LOAD_NO_HINTING);
  // The face belongs to the library and is released first. The canvases are copies and remain
  // valid.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  EXPECT_NE(hinted, unhinted);
  // The two bounds work together: the images must differ, or the hints had no effect, yet share at
  // least 0.8 of their ink, or the hints distorted the shapes.
  EXPECT_GE(testing::InkIoU(hinted, unhinted), 0.8);
}

// Windows PostScript Type 3: NimbusSans-Regular.t1 opened, the dialog
// filled by QTest (Advanced, Windows, "Windows PostScript Type 3"); the
// editor's own writer makes the program, which Ghostscript runs and draws.
TEST_F(GenerateDialogTest, GeneratesNimbusSansAsWindowsPostScriptType3) {
  std::string nimbus, gs;
  KIP_REQUIRE_FONT(nimbus, "NimbusSans-Regular.t1");
  KIP_REQUIRE_TOOL(gs, "gs");
  Obj font = Open(nimbus);
  ASSERT_NE(font, nullptr);
  WhenShown<GenerateFontsWindow>([](GenerateFontsWindow* w) {
    QTest::mouseClick(w->advancedRadio(), Qt::LeftButton);
    w->platformPopup()->setFocus();
    QTest::keyClick(w->platformPopup(), Qt::Key_Down);
    w->formatPopup()->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(w->formatPopup(), Qt::Key_Down);
    EXPECT_EQ(w->formatPopup()->currentText().toStdString(), "Windows PostScript Type 3");
    QTest::mouseClick(w->generateButton(), Qt::LeftButton);
  });
  const CaughtFailure f = CatchFailure([&] { GetFontCommandDialogs().generateFonts(font); });
  ReleaseDoc();
  ASSERT_FALSE(f.failed) << f.code;
  // The program and its metrics companions.
  std::vector<std::string> files, companions;
  // The files are sorted into metrics companions and the rest, so the test needs no fixed ending
  // for the program itself; exactly one other file may remain.
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string ending = e.path().extension().string();
    (ending == ".afm" || ending == ".pfm" || ending == ".inf" ? companions : files).push_back(e.path().string());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(companions.empty()) << "a Type 3 run writes its metrics files";
  std::ifstream in(files[0], std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Searching backward from position 0 can match only at the very start, so this tests that the
  // program begins with the header.
  EXPECT_EQ(program.rfind("%!PS-Adobe-2.0", 0), 0u);
  EXPECT_NE(program.find("/FontType 3 def"), std::string::npos);
  const size_t at = program.find("%%FontName: ");
  ASSERT_NE(at, std::string::npos);
  // 12 is the length of the searched comment with its space. The name runs to the first carriage
  // return or line feed, so either style of line end works.
  const std::string name = program.substr(at + 12, program.find_first_of("\r\n", at) - at - 12);
  bool ok = false;
  // Ghostscript runs the generated file first, which defines the font, and then the short program
  // that finds it by name and draws with it. The bbox device reports on the error stream, hence
  // the redirection.
  const std::string out = testing::RunCommand(
      "'" + gs + "' -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox '" + files[0] + "' -c '/" + name +
          " findfont 100 scalefont setfont 10 10 moveto (AWgj) show showpage' 2>&1",
      &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("%%HiResBoundingBox"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

// "Generate OpenType Layout code automatically": EB Garamond to OpenType PS
// with the font's layout replaced by the one its glyph names call for; the
// font's GSUB holds the sups and liga lookups and hb-shape forms them; the
// feature work file is gone afterwards.  With "Do not generate OpenType
// Layout code" no feature file is written.  The choice stays in the record.
TEST_F(GenerateDialogTest, GeneratesLayoutFromGlyphNames) {
  std::string garamond, hb;
  KIP_REQUIRE_FONT(garamond, "EBGaramond12-Regular.otf");
  KIP_REQUIRE_TOOL(hb, "hb-shape");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  // The first save notes the feature file it was given, then saves as usual
  // (or, for the run without layout, stops there).
  static std::vector<std::string> featureFiles;
  // The save routines below capture nothing and can therefore reach only static variables. These
  // survive a repeated run of the test in one process, so the list is emptied first.
  featureFiles.clear();
  // An empty string stands for a save without a feature file, whether the pointer is null or the
  // request says there is none. Returning 0 reports success although no font is written.
  static const EngineSaveRoutine noteOnly = [](const EngineSaveRequest& request, eng::bv2kip_transfer* transfer) {
    const char* fea = transfer->FeatureFile();
    featureFiles.push_back(fea && request.hasFeatureFile ? fea : "");
    return int32_t{0};
  };
  // Handles the first save only. The test routine is set aside before EngineSave so that the real
  // save runs and does not come back here, and noteOnly is then installed for the saves that
  // follow.
  SetEngineSaveRoutineForTesting([](const EngineSaveRequest& request, eng::bv2kip_transfer* transfer) {
    noteOnly(request, transfer);
    SetEngineSaveRoutineForTesting(nullptr);
    const int32_t status = EngineSave(request, transfer);
    SetEngineSaveRoutineForTesting(noteOnly);
    return status;
  });
  auto generate = [&](int choice) {
    Obj font = Open(garamond);
    ASSERT_NE(font, nullptr);
    WhenShown<GenerateFontsWindow>([choice](GenerateFontsWindow* w) {
      QTest::mouseClick(w->advancedRadio(), Qt::LeftButton);
      if (!w->overwriteCheck()->isChecked()) w->overwriteCheck()->click();
      WhenShown<FormatOptionsWindow>([choice](FormatOptionsWindow* d) {
        // 150 selects the automatic radio button and any other value the one for no layout code;
        // the expectation below ties each button to its number. The format is left at its first
        // entry, so the output ends in .otf.
        QTest::mouseClick(choice == 150 ? d->automaticRadio() : d->noLayoutRadio(), Qt::LeftButton);
        EXPECT_EQ(d->layoutChoice(), choice);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
      });
      QTest::mouseClick(w->formatOptionsButton(), Qt::LeftButton);
      QTest::mouseClick(w->generateButton(), Qt::LeftButton);
    });
    const CaughtFailure f = CatchFailure([&] { GetFontCommandDialogs().generateFonts(font); });
    ReleaseDoc();
    ASSERT_FALSE(f.failed) << f.code;
  };
  generate(150);
  EXPECT_EQ(PrefGetPtr(kRecGenerationOptions)[kGenLayoutChoice], 150) << "kept with the record";
  ASSERT_EQ(featureFiles.size(), 1u);
  // The path was noted while the save was running. Checking for the file now, after the command
  // has returned, shows that it was only a temporary one.
  EXPECT_NE(featureFiles[0].find(".~fea"), std::string::npos) << featureFiles[0];
  EXPECT_FALSE(fs::exists(featureFiles[0])) << "the work file is removed";
  const std::string out = Generated(".otf");
  ASSERT_FALSE(out.empty());
  bool ok = false;
  const std::string lookups = testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\ng = TTFont(sys.argv[1])['GSUB'].table\n"
      "print(' '.join(sorted(set(r.FeatureTag for r in g.FeatureList.FeatureRecord))))\n",
      {out}, &ok);
  ASSERT_TRUE(ok) << lookups;
  // The tags are searched in a sorted list without repeats, so only their presence counts, not
  // their order or how often the font registers them.
  for (const char* tag : {"sups", "liga", "subs", "sinf", "ordn", "lnum", "locl"})
    EXPECT_NE(lookups.find(tag), std::string::npos) << tag << " in " << lookups;
  for (const auto& [features, text, glyphs] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"sups", "4", "[four.sups]"}, {"liga", "fi", "[f_i]"}, {"liga", "ffi", "[f_f_i]"}}) {
    // Without positions and clusters, hb-shape prints just the glyph names in brackets. Naming the
    // feature explicitly makes the result depend on the generated lookups.
    const std::string shaped = testing::RunCommand(
        "'" + hb + "' --no-positions --no-clusters --features=" + features + " '" + out + "' '" + text + "'", &ok);
    // Trailing newlines are cut off. For empty output the search returns npos, and adding 1 wraps
    // to 0, so the comparison sees an empty string and does not throw.
    EXPECT_EQ(shaped.substr(0, shaped.find_last_not_of("\n") + 1), glyphs) << features << " " << text;
  }
  // The generator's warnings reach the report beside the font.
  std::string report;
  // The full path is tested because extension() would return only ".txt" for this double ending.
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().string().ends_with(".problems.txt")) report = e.path().string();
  ASSERT_FALSE(report.empty());
  std::ifstream in(report, std::ios::binary);
  const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("Unrecognized feature tag"), std::string::npos) << lines.substr(0, 2000);

  // noteOnly is in place by now, so this run records its feature file and writes no font; the
  // earlier .otf is not replaced.
  generate(152);
  // The routine is global and would otherwise act on the saves of later tests.
  SetEngineSaveRoutineForTesting(nullptr);
  ASSERT_EQ(featureFiles.size(), 2u);
  EXPECT_EQ(featureFiles[1], "") << "no feature file with 152";
  EXPECT_NE(PrefGetPtr(kRecGenerationOptions)[kGenLayoutChoice], 150);
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_FALSE(e.path().string().ends_with(".~fea")) << e.path();
}

// Export OpenType Layout of a font without layout features of its own (EB
// Garamond with its GSUB and GPOS taken out): the glyph-name features, which
// feaLib compiles onto the font.
TEST_F(GenerateDialogTest, ExportsGlyphNameLayoutOfAFontWithoutItsOwn) {
  std::string garamond;
  KIP_REQUIRE_FONT(garamond, "EBGaramond12-Regular.otf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string bare = dir_ + "/Bare.otf";
  bool ok = false;
  // The copy is saved inside dir_, so TearDown removes it with everything else. Besides GSUB and
  // GPOS, the script takes out GDEF as well.
  const std::string made = testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
      "for t in ('GSUB', 'GPOS', 'GDEF'):\n    del f[t]\nf.save(sys.argv[2])\n",
      {garamond, bare}, &ok);
  ASSERT_TRUE(ok) << made;
  Obj font = Open(bare);
  ASSERT_NE(font, nullptr);
  std::string text;
  const CaughtFailure f = CatchFailure([&] { text = ExportFeatureText(font); });
  ReleaseDoc();
  ASSERT_FALSE(f.failed) << f.code;
  // One rule replaces a single glyph and the other joins three into a ligature, so both forms of
  // substitution are covered. The leading tab is part of the expected text.
  EXPECT_NE(text.find("\tsub four by four.sups;"), std::string::npos);
  EXPECT_NE(text.find("\tsub f f i by f_f_i;"), std::string::npos);
  const std::string fea = dir_ + "/Bare.fea";
  std::ofstream(fea, std::ios::binary) << text;
  // feaLib stops with an error on bad syntax or on a glyph the font lacks, so success means that
  // the text is valid for this very font. The result stays in memory and is not saved.
  const std::string compiled = testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.feaLib.builder import addOpenTypeFeatures\n"
      "f = TTFont(sys.argv[1])\naddOpenTypeFeatures(f, sys.argv[2])\n"
      "print('features', len(f['GSUB'].table.FeatureList.FeatureRecord))\n",
      {bare, fea}, &ok);
  EXPECT_TRUE(ok) << compiled;
  EXPECT_NE(compiled.find("features "), std::string::npos) << compiled;
}

}  // namespace
}  // namespace kip
