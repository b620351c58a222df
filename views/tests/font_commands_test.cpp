// The document views' font, element, metrics, import and export commands on
// DejaVu Sans (the model's test loader) with dialog doubles: widths, grids,
// sidebearings, base points, metrics windows, kerning, encoding export,
// metrics import and generation.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kip/app/alerts.h"
#include "kip/app/preferences.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/runtime/ps_array.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/em_scale.h"
#include "kip/views/font_commands.h"
#include "support/font_fixture.h"

namespace kip::testing {
namespace {

// Binary mode keeps the "\r" line ends of the encoding export as they are on disk. A file that
// can't be opened reads as an empty string, so a missing file shows up as a failed text
// comparison.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The dialog doubles' answers.
SetWidthAnswer gWidthAnswer;
// Set by the width double alone, which lets a test tell "dialog never shown" from "dialog shown,
// width unchanged".
bool gWidthAsked = false;
Fixed gWidthLimit = 0;
FixPoint gBasePoint{};
// -1 means the metrics window double has not run; 0 would be a window opened on an empty list.
int32_t gMetricsGlyphs = -1;
std::string gImportPath;
int16_t gImportInclude = 0;
std::string gSavePath;
std::string gProposed;

// Replaces the commands' dialogs with lambdas that answer from the globals above. The lambdas
// capture nothing, so a test sets the globals first, sends the command, then reads back what the
// doubles recorded.
class FontCommandsTest : public DocumentViewTest {
 protected:
  void SetUp() override {
    DocumentViewTest::SetUp();
    gWidthAsked = false;
    gMetricsGlyphs = -1;
    FontCommandDialogs dialogs;
    // Returning true stands for a confirmed dialog. The limit is recorded because the command
    // computes it from the font, and a test compares it with SetWidthLimit's value.
    dialogs.setWidth = [](Fixed, Fixed, Fixed, Fixed limit, SetWidthAnswer* answer) {
      gWidthAsked = true;
      gWidthLimit = limit;
      *answer = gWidthAnswer;
      return true;
    };
    dialogs.setBasepoint = [](FixPoint* p, Fixed) {
      *p = gBasePoint;
      return true;
    };
    // Only the number of glyphs handed over is kept; no window is made, so the command also has to
    // cope with a null result.
    dialogs.newMetricsWindow = [](Obj, Obj glyphs) -> Obj {
      gMetricsGlyphs = MListSize(glyphs);
      return nullptr;
    };
    dialogs.importMetrics = [](int16_t* include) {
      *include = gImportInclude;
      return gImportPath;
    };
    dialogs.savePath = [](const std::string& proposed, const std::string&) {
      gProposed = proposed;
      return gSavePath;
    };
    SetFontCommandDialogs(dialogs);
  }
  // The hooks are global and would outlive the test. The alert hook in the kerning test captures
  // locals by reference, so it has to be gone before another test can raise an alert.
  void TearDown() override {
    SetFontCommandDialogs({});
    SetAlertAnswerHook(nullptr);
    SetGeneratePromptForTesting(nullptr);
    DocumentViewTest::TearDown();
  }
  static Fixed Width(Obj ch) { return TagDictGetMReal(ch, tag::width); }
};

TEST_F(FontCommandsTest, SetWidthComputesWideAndClampsToEightEms) {
  // Eight ems less one unit: 8 x 125 - 1 = 999. For an em of 4096 that would be 32767, the very
  // top of 16.16, and the result is held at 32000 instead.
  const Fixed limit = SetWidthLimit(125);
  EXPECT_EQ(limit, FixedFromInt(999));
  EXPECT_EQ(SetWidthLimit(4096), FixedFromInt(32000));
  // Mode 0 sets the width, mode 1 adds to it and mode 2 changes it by a percentage: 500 + 10% =
  // 550, and 500 - 200% = -500, which is raised to 0. Not-a-number and the unknown mode 7 both
  // leave the old width of 500.
  struct Row {
    int16_t mode;
    double value;
    int old;
    Fixed expected;
  } rows[] = {
      {2, 10, 500, FixedFromInt(550)},    {2, -200, 500, 0},           {0, 5000, 500, FixedFromInt(999)},
      {1, -20, 500, FixedFromInt(480)},   {2, 1e9, 900, FixedFromInt(999)},  // old x value would overflow 16.16
      {0, std::nan(""), 500, FixedFromInt(500)}, {7, 1, 500, FixedFromInt(500)},
  };
  for (const Row& r : rows)
    EXPECT_EQ(SetWidthResult(FixedFromInt(r.old), SetWidthAnswer{r.mode, r.value}, limit), r.expected)
        << r.mode << " " << r.value;
}

TEST_F(FontCommandsTest, SetWidthMakesOneUndoStepPerChangedGlyph) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  Obj a = d->chars.at("A"), b = d->chars.at("B");
  // Different starting widths show that the percentage is taken from each glyph's own width: 500
  // becomes 550 and 550 becomes 605.
  TagDictPutMReal(a, tag::width, 0, FixedFromInt(500));
  TagDictPutMReal(b, tag::width, 0, FixedFromInt(550));
  Select(*d, {"A", "B"});
  gWidthAnswer = {2, 10};
  Send<sel::DoSetWidth_t>(view, 575, 0);
  EXPECT_TRUE(gWidthAsked);
  EXPECT_EQ(gWidthLimit, FixedFromInt(999));
  EXPECT_EQ(Width(a), FixedFromInt(550));
  EXPECT_EQ(Width(b), FixedFromInt(605));
  // Each changed glyph carries its own undo command, numbered with the 575 that was sent, so one
  // glyph can be undone without the other.
  for (Obj ch : {a, b}) {
    Obj undo = UndoCommandOf(*d, ch);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(Send<sel::CmdGetNumber_t>(undo), 575);
  }
  // Undoes A's step only. A is back at 500 with no undo command left, which the next part relies
  // on when it sets 500 again.
  OnHistoryOf(*d, a, true);
  EXPECT_EQ(Width(a), FixedFromInt(500));
  EXPECT_EQ(UndoCommandOf(*d, a), nullptr);
  // Setting the width a glyph has makes no step.
  gWidthAnswer = {0, 500};
  Select(*d, {"A"});
  Send<sel::DoSetWidth_t>(view, 575, 0);
  EXPECT_EQ(UndoCommandOf(*d, a), nullptr);
  // Without the dialog the command does nothing.
  SetFontCommandDialogs({});
  // The earlier runs left this true, so it is cleared to make the check below mean something.
  gWidthAsked = false;
  Send<sel::DoSetWidth_t>(view, 575, 0);
  EXPECT_FALSE(gWidthAsked);
}

TEST_F(FontCommandsTest, AlignWidthToGridRoundsHalvesUp) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  EmScaleSetPair(FixedFromInt(125), FixedFromInt(125));
  // Preference 3, the grid: 10 font units (16.16).
  uint8_t* grid = Prefs().data() + 3104;
  // The preferences are shared by the whole process. The old bytes go back right after the
  // command, ahead of the ASSERT below, which would leave the test early and skip a later restore.
  uint8_t oldGrid[4];
  std::memcpy(oldGrid, grid, 4);
  const Fixed ten = FixedFromInt(10);
  std::memcpy(grid, &ten, 4);
  Obj a = d->chars.at("A"), b = d->chars.at("B"), c = d->chars.at("C");
  // With a grid of 10, 505 lies halfway and goes up to 510, 504 goes down to 500, and 500 is
  // already on the grid.
  TagDictPutMReal(a, tag::width, 0, FixedFromInt(505));
  TagDictPutMReal(b, tag::width, 0, FixedFromInt(504));
  TagDictPutMReal(c, tag::width, 0, FixedFromInt(500));
  Select(*d, {"A", "B", "C"});
  Send<sel::DoAlignWidthToGrid_t>(view, 576, 0);
  std::memcpy(grid, oldGrid, 4);
  EXPECT_EQ(Width(a), FixedFromInt(510));
  EXPECT_EQ(Width(b), FixedFromInt(500));
  EXPECT_EQ(Width(c), FixedFromInt(500));
  ASSERT_NE(UndoCommandOf(*d, a), nullptr);
  // The undo command carries 465 here, not the 576 that was sent, unlike the width and centering
  // commands.
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(UndoCommandOf(*d, a)), 465);
  EXPECT_EQ(UndoCommandOf(*d, c), nullptr);
}

TEST_F(FontCommandsTest, EqualizingSidebearingsMovesTheGlyphOrTheWidth) {
  // Width 600 with a box from 100 to 400 has sidebearings of 100 and 200. Centering wants 150 on
  // both sides, a move of 50; keeping the outline and matching the left side takes 100 off the
  // width.
  EXPECT_EQ(CenterMove(FixedFromInt(600), FixRect{FixedFromInt(100), 0, FixedFromInt(400), 0}), FixedFromInt(50));
  EXPECT_EQ(CenterWidthChange(FixedFromInt(600), FixRect{FixedFromInt(100), 0, FixedFromInt(400), 0}),
            FixedFromInt(-100));
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  Obj o = d->chars.at("O"), l = d->chars.at("L");
  FixRect box;
  CharGetBBox(o, &box);
  // The extra 40 goes to the right sidebearing alone, adding 20 to the move that centering needs.
  const Fixed width = Width(o) + FixedFromInt(40);
  TagDictPutMReal(o, tag::width, 0, width);
  Select(*d, {"O", "space"});  // space has no contour: nothing for it
  Send<sel::DoCenterChar_t>(view, 580, 0);
  FixRect moved;
  CharGetBBox(o, &moved);
  // The tolerance is 2 raw 16.16 steps, not 2 font units: it allows for rounding when the
  // difference is halved.
  EXPECT_LE(std::abs((moved.left - 0) - (width - moved.right)), 2);
  // Box size and advance width stay as they were, so the outline was shifted and not scaled.
  EXPECT_EQ(moved.right - moved.left, box.right - box.left);
  EXPECT_EQ(Width(o), width);
  ASSERT_NE(UndoCommandOf(*d, o), nullptr);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(UndoCommandOf(*d, o)), 580);
  EXPECT_EQ(UndoCommandOf(*d, d->chars.at("space")), nullptr);
  OnHistoryOf(*d, o, true);
  CharGetBBox(o, &moved);
  EXPECT_EQ(moved.left, box.left);
  // Alt: the outline stays and the right sidebearing becomes the left one.
  CharGetBBox(l, &box);
  Select(*d, {"L"});
  Send<sel::DoCenterChar_t>(view, 580, kModAlt);
  FixRect after;
  CharGetBBox(l, &after);
  EXPECT_EQ(after.left, box.left);
  EXPECT_LE(std::abs((Width(l) - after.right) - after.left), 1);
}

TEST_F(FontCommandsTest, BasePointsSetWithinLimitsAndResetOnlyWhenNeeded) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  Obj a = d->chars.at("A"), b = d->chars.at("B");
  Select(*d, {"A", "B"});
  // The base points have not been set yet, so a reset has nothing to change and must leave no undo
  // step.
  Send<sel::DoResetBasepoint_t>(view, 522, 0);
  EXPECT_EQ(UndoCommandOf(*d, a), nullptr);
  EXPECT_EQ(UndoCommandOf(*d, b), nullptr);
  gBasePoint = {FixedFromInt(30), FixedFromInt(5000)};  // beyond the limit
  Send<sel::DoSetBasepoint_t>(view, 520, 0);
  FixPoint p{};
  ASSERT_TRUE(TagDictGetPoint(b, tag::basePoint, &p));
  // x = 30 is within the limit and kept; y = 5000 is pulled back to 1000. The point is read from B
  // and the undo step from A, which covers both selected glyphs.
  EXPECT_EQ(p.x, FixedFromInt(30));
  EXPECT_EQ(p.y, FixedFromInt(1000));
  ASSERT_NE(UndoCommandOf(*d, a), nullptr);
  EXPECT_EQ(Send<sel::CmdGetNumber_t>(UndoCommandOf(*d, a)), 520);
  Send<sel::DoResetBasepoint_t>(view, 522, 0);
  ASSERT_TRUE(TagDictGetPoint(a, tag::basePoint, &p));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

TEST_F(FontCommandsTest, MetricsWindowGetsTheFirstHundredGlyphs) {
  LoadedDoc* d = Load(160);
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  // 150 names out of a font loaded with 160 glyphs put the selection above the cap of 100. The cap
  // applies to the list given to the window; the selection itself keeps all 150.
  std::vector<std::string> names(d->order.begin(), d->order.begin() + 150);
  Select(*d, names);
  Send<sel::DoNewMetrics_t>(view, 610, 0);
  EXPECT_EQ(gMetricsGlyphs, 100);
  EXPECT_EQ(MListSize(CurrentCharSelection()), 150);
}

TEST_F(FontCommandsTest, ClearKerningAsksAndEmptiesBothDictionaries) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  Obj pairs = NewKerning();
  // The reference goes to the font's dictionary with kTagPutAdopt, so the test does not release
  // pairs.
  TagDictPutObj(d->font, tag::kernPairs, kTagPutAdopt, pairs);
  Send<sel::PutPair_t>(pairs, 65, 86, FixedFromInt(-10));
  int answer = kAlertIdCancel;
  std::string asked;
  // The hook reads answer by reference, so assigning to it below switches the reply from Cancel to
  // OK without a new hook.
  SetAlertAnswerHook([&](const AlertContent& c) {
    asked = c.message;
    return answer;
  });
  Send<sel::DoClearKerning_t>(view, 585, 0);
  EXPECT_EQ(KerningPairCount(TagDictGet(d->font, tag::kernPairs)), 1);
  EXPECT_FALSE(asked.empty());
  answer = kAlertIdOK;
  Send<sel::DoClearKerning_t>(view, 585, 0);
  // The dictionaries are fetched from the font again instead of through pairs, since the command
  // may have put new ones in place. The vertical one exists now although the test never added it.
  EXPECT_EQ(KerningPairCount(TagDictGet(d->font, tag::kernPairs)), 0);
  ASSERT_NE(TagDictGet(d->font, tag::vertKernPairs), nullptr);
  EXPECT_TRUE(DocIsDirty(d->doc));
}

TEST_F(FontCommandsTest, ProposedFileNamesCarryNoPathOrControlCharacters) {
  // Slashes, backslashes and colons become underscores, control characters are dropped and leading
  // dots go. In "../../etc/passwd" the second ".." shrinks to one dot. When nothing is left, the
  // name is "Untitled". "A\0B" needs its explicit length, as the string would otherwise end at the
  // NUL.
  const struct {
    std::string name, expected;
  } rows[] = {
      {"Nimbus Sans", "Nimbus Sans.bdf"},      {"../../etc/passwd", "_._etc_passwd.bdf"},
      {std::string("A\0B", 3), "AB.bdf"},      {"a\x01\x1f\tb", "ab.bdf"},
      {"..", "Untitled.bdf"},                  {"", "Untitled.bdf"},
      {"C:\\x/y", "C__x_y.bdf"},
  };
  for (const auto& r : rows) EXPECT_EQ(SafeProposedFileName(r.name, ".bdf"), r.expected) << r.name;
}

TEST_F(FontCommandsTest, EncodingExportWritesOneLinePerCodeAndReplacesTheFile) {
  // Both numbers are lower-case hex padded to at least four digits: 0x41 gives 0041, 0x1F600 keeps
  // its five digits, and -1 appears as its 32-bit pattern ffffffff.
  EXPECT_EQ(EncodingExportLine("A", 0x41, 0x41), "A\t 0041 0041\r");
  EXPECT_EQ(EncodingExportLine("x", -1, 0x1F600), "x\t ffffffff 1f600\r");
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  // A Unicode encoding knowing A and B, for the length of the test.
  Obj unicode = ObjectRetain(EncodingCopy(EncodingUnicodeId()));
  // Held by the test while its own encoding is registered, so that it is still alive when it is
  // registered again.
  Obj previous = ObjectRetain(EncodingGet(EncodingUnicodeId()));
  for (int32_t code : {0x41, 0x42}) {
    Obj name = InternMName(std::string(1, static_cast<char>(code)).c_str());
    Send<sel::PsOpPutMakeRoom_t>(unicode, code, name);
    ObjectRelease(name);
  }
  EncodingRegister(EncodingUnicodeId(), unicode);
  // A destructor does the restoring because a failed ASSERT returns from the middle of the test,
  // and the registered Unicode encoding would otherwise carry over into later tests. The
  // references are dropped only after the registration.
  struct Restore {
    Obj previous, unicode;
    ~Restore() {
      EncodingRegister(EncodingUnicodeId(), EncodingHasVector(EncodingUnicodeId()) ? previous : nullptr);
      ObjectRelease(previous);
      ObjectRelease(unicode);
    }
  } restore{previous, unicode};
  QTemporaryDir dir;
  gSavePath = dir.path().toStdString() + "/encoding.txt";
  // The old content is long so that appending, or overwriting without cutting the file, would
  // leave a visible run of x's. The unnamed stream closes at the end of the statement, so the text
  // is on disk before the command runs.
  std::ofstream(gSavePath) << std::string(100000, 'x');
  Send<sel::DoExportEncoding_t>(view, 0, 0);
  const std::string text = Slurp(gSavePath);
  EXPECT_EQ(text, EncodingExportText(d->font, nullptr));
  // Looks for eleven x's in a row, so that a glyph simply named "x" does not trip the check.
  EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos) << "the old file was appended to";
  EXPECT_NE(text.find("A\t 0041 0041\r"), std::string::npos);
  // Alt: the selected glyphs only.
  Select(*d, {"B"});
  Send<sel::DoExportEncoding_t>(view, 0, kModAlt);
  EXPECT_EQ(Slurp(gSavePath), "B\t 0042 0042\r");
  // Failures: the old file survives and nothing is left beside it.
  std::string error;
  EXPECT_FALSE(WriteFileReplacing(dir.path().toStdString(), "data", &error));  // onto a folder
  const std::string locked = dir.path().toStdString() + "/locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
  std::ofstream(locked + "/old.txt") << "old";
  ::chmod(locked.c_str(), 0500);
  // Mode 0500 forbids creating files in the folder, but root is not bound by permission bits, so
  // the check makes sense only for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(WriteFileReplacing(locked + "/old.txt", "new", &error));
    EXPECT_EQ(Slurp(locked + "/old.txt"), "old");
  }
  ::chmod(locked.c_str(), 0700);
  // Never over anything but a regular file (a pipe here).
  const std::string pipe = dir.path().toStdString() + "/pipe";
  // Opening a pipe for writing normally blocks until a reader appears, so the file type has to be
  // found out before any such open.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(WriteFileReplacing(pipe, "data", &error));
  struct stat st {};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::unlink(pipe.c_str());
  // Only encoding.txt should remain: "locked" is a folder and not counted, and the pipe is already
  // removed. QDir::Hidden makes temporary files with a leading dot count too.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "a temporary file was left";
}

TEST_F(FontCommandsTest, ImportMetricsReadsTheAfmAndRestoresFactRouting) {
  std::string afm;
  KIP_REQUIRE_FONT(afm, "NimbusSans-Regular.afm");
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  Obj a = d->chars.at("A");
  gImportPath = afm;
  gImportInclude = 2;  // spacing
  Send<sel::DoImportMetrics_t>(view, 670, 0);
  // AFM widths are in thousandths of an em, so 667 in an em of 125 becomes 83.375.
  EXPECT_EQ(Width(a), DoubleToFixed(667 * 125.0 / 1000));  // NimbusSans' A
  EXPECT_TRUE(FactRouting());
  QTemporaryDir dir;
  gImportPath = dir.path().toStdString() + "/binary.afm";
  // The explicit length carries the bytes after the embedded NUL into the file.
  std::ofstream(gImportPath) << std::string("\x01\x02\xff\x00 binary", 12);
  const CaughtFailure f = CatchFailure([&] { Send<sel::DoImportMetrics_t>(view, 670, 0); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailUnknownFormat);
  // Routing has to be on again after a failed import as well as after a good one.
  EXPECT_TRUE(FactRouting());
}

// Generation through the minimal prompt: DejaVu Sans as TrueType and as
// OpenType, read back by OTS, fontTools and FreeType.
int gFormat = 0;
TEST_F(FontCommandsTest, GenerateThroughThePromptWritesFontsOthersRead) {
  std::string source, ots;
  KIP_REQUIRE_FONT(source, "DejaVuSans.ttf");
  KIP_REQUIRE_TOOL(ots, "ots-sanitize");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  FailFrame frame;
  InstallFontFileClasses();
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
  Obj font = nullptr;
  const CaughtFailure opened = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
  ObjectRelease(file);
  ASSERT_FALSE(opened.failed) << opened.code;
  // Filled by hand because this document comes from a font file and not from Load(); MakeView
  // works on the same structure either way.
  LoadedDoc shell;
  shell.font = font;
  shell.doc = TagDictGet(font, tag::document);
  shell.manager = ObjectRetain(NewKipDocMan(shell.doc));
  Obj view = MakeView(shell, kViewWholeGlyphs);
  QTemporaryDir dir;
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    gFormat = format;
    gSavePath = dir.path().toStdString() + (format ? "/Generated.otf" : "/Generated.ttf");
    SetGeneratePromptForTesting([](Obj, int* f, std::string* path) {
      *f = gFormat;
      *path = gSavePath;
      return true;
    });
    const CaughtFailure f = CatchFailure([&] { Send<sel::DoGenerateFonts_t>(view, 80, 0); });
    // A failed OpenType run is accepted as long as no file was written; a failed TrueType run is
    // an error.
    if (format == 1 && f.failed) {
      // The OpenType path needs the font kit; without it nothing is written.
      EXPECT_FALSE(QFile::exists(QString::fromStdString(gSavePath))) << f.code;
      continue;
    }
    ASSERT_FALSE(f.failed) << f.code;
    bool ok = false;
    RunCommand(ots + " '" + gSavePath + "'", &ok);
    EXPECT_TRUE(ok) << "ots-sanitize refuses " << gSavePath;
    // fontTools reads tables only when they are asked for, so f[t] is what forces each one to be
    // parsed.
    const std::string script =
        "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
        "for t in f.keys():\n    f[t]\nprint(len(f.getGlyphOrder()))\n";
    const std::string printed = RunPythonScript(script, {gSavePath}, &ok);
    EXPECT_TRUE(ok) << printed;
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, gSavePath.c_str(), 0, &face), 0);
    int failed = 0;
    // FT_LOAD_NO_SCALE loads outlines in font units, so no character size has to be set first.
    // Failures are summed, so one bad glyph does not hide the rest.
    for (FT_Long g = 0; g < face->num_glyphs; ++g) failed += FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE) != 0;
    EXPECT_EQ(failed, 0);
    EXPECT_GT(face->num_glyphs, 1000);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  // The view leaves the manager before it is freed, and view_ is cleared so that the freed pointer
  // is not used again in teardown.
  Send<sel::DMDocViewRemove_t>(shell.manager, view_);
  ObjectFree(view_);
  view_ = nullptr;
  ObjectRelease(shell.manager);
  // The font may name the same document that was created above; releasing it here too would then
  // drop one reference twice.
  if (shell.doc != doc) ObjectRelease(shell.doc);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip::testing

namespace kip::testing {
namespace {

// Holds name, Unicode value and mode, in that order. An empty name or a value of -2 enters nothing
// for that field, while -1 removes the value.
GlyphInfoAnswer gInfo;

// Looks the name up in the font's Encoding by code, not in the glyph, since renaming changes what
// stands at a code. A code without a name gives an empty string.
std::string CodeName(Obj font, int32_t code) {
  Obj name = EncodingObjGetName(TagDictGet(font, tag::Encoding), code);
  return name ? std::string(MStrView(name)) : std::string();
}
// Checks for the tag first, so a glyph without a value gives -1 and can't be confused with one
// whose value is 0.
int32_t UnicodeOf(Obj ch) { return TagDictKnown(ch, tag::Unicode) ? TagDictGetLong(ch, tag::Unicode) : -1; }

TEST_F(FontCommandsTest, SelectionInfoRenamesWithSwapsAndMovesUnicodeValues) {
  LoadedDoc* d = Load();
  ASSERT_NE(d, nullptr);
  Obj view = MakeView(*d, kViewWholeGlyphs);
  // Starts from the installed dialogs and adds one, which keeps the doubles from SetUp.
  FontCommandDialogs dialogs = GetFontCommandDialogs();
  dialogs.glyphInfo = [](Obj, GlyphInfoAnswer* a) {
    *a = gInfo;
    return true;
  };
  SetFontCommandDialogs(dialogs);
  Obj a = d->chars.at("A"), b = d->chars.at("B");
  // Taken before any renaming: the glyphs keep their codes while the names move between them.
  const int32_t codeA = TagDictGetLong(a, tag::charNum), codeB = TagDictGetLong(b, tag::charNum);
  ASSERT_EQ(CodeName(d->font, codeA), "A");
  // Renaming A to B swaps the two codes' names.
  Select(*d, {"A"});
  gInfo = GlyphInfoAnswer{"B", -2, 0};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(CodeName(d->font, codeA), "B");
  EXPECT_EQ(CodeName(d->font, codeB), "A");
  ASSERT_NE(UndoCommandOf(*d, a), nullptr);
  // One undo on A puts both names back, so the swap is a single step although it touched B's code.
  OnHistoryOf(*d, a, true);
  EXPECT_EQ(CodeName(d->font, codeA), "A");
  EXPECT_EQ(CodeName(d->font, codeB), "B");
  // A name nobody has is written at the glyph's code.
  gInfo = GlyphInfoAnswer{"Alpha.test", -2, 0};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(CodeName(d->font, codeA), "Alpha.test");
  OnHistoryOf(*d, a, true);
  // Taking B's Unicode value swaps the values.
  const int32_t ua = UnicodeOf(a), ub = UnicodeOf(b);
  ASSERT_EQ(ua, 0x41);
  ASSERT_EQ(ub, 0x42);
  gInfo = GlyphInfoAnswer{"", ub, 0};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(UnicodeOf(a), ub);
  EXPECT_EQ(UnicodeOf(b), ua);
  // -1 removes the value.
  Select(*d, {"B"});
  gInfo = GlyphInfoAnswer{"", -1, 0};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(UnicodeOf(b), -1);
  // Mode 1: names from the values ("uniXXXX" where the Unicode encoding has
  // none); mode 3 derives the value back from that name.
  Obj c = d->chars.at("C");
  const int32_t codeC = TagDictGetLong(c, tag::charNum);
  Select(*d, {"C"});
  gInfo = GlyphInfoAnswer{"", 0x263A, 0};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  gInfo = GlyphInfoAnswer{"", -2, 1};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(CodeName(d->font, codeC), UnicodeToGlyphName(0x263A));
  EXPECT_EQ(CodeName(d->font, codeC), "uni263A");
  // Taking the value away leaves the name "uni263A" as the only source from which mode 3 can bring
  // back 0x263A.
  gInfo = GlyphInfoAnswer{"", -1, 0};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(UnicodeOf(c), -1);
  gInfo = GlyphInfoAnswer{"", -2, 3};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  EXPECT_EQ(UnicodeOf(c), 0x263A);
  // Mode 3 leaves a value another glyph has: "uni0042" is B's... now A's.
  Obj e = d->chars.at("E");
  Select(*d, {"E"});
  gInfo = GlyphInfoAnswer{"uni0042", -2, 3};
  Send<sel::DoElementInfo_t>(view, 360, 0);
  // A has held 0x42 since the swap, so E ends with no value instead of sharing A's.
  EXPECT_EQ(UnicodeOf(e), -1);
}

}  // namespace
}  // namespace kip::testing
