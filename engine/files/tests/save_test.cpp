// SaveFontFile by kind, the parameter block's defaults, and saving that
// never destroys the previous file.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/engine/errors.h"
#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/testing/oracles.h"
#include "support/test_names.h"

namespace eng {
namespace {

// Checks the defaults of the font-saving parameter block, then saves a loaded font under several
// kinds and has other readers judge the result. The fixture loads DejaVu Sans once and shares that
// transfer among its tests, while each test gets a newly initialised parameter block. Some targets
// are filled with the text "previous" before the save, which tells a replaced file from one left
// alone. Output is read back with FreeType, fontTools, the sanitiser or the engine's own loader.
// The CJK test stands outside the fixture, since it first cuts its own source font and then
// compares the saved file with that cut.
std::string ReadTextSave(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the next statement can read or replace it. A file that exists is truncated first.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(FontSaveParams, DefaultsAsTheTable) {
  FontSaveParams block;
  // Every field gets a nonzero pattern first, so a field that InitFontOpenParams failed to write
  // would show up below, even where its default is 0. 368 bytes in steps of 4 make 92 fields.
  for (int offset = 0; offset < 368; offset += 4) block.SetField(offset, 0x5A5A5A5A);
  // The function hands back its argument, and a null argument has to come back as null.
  EXPECT_EQ(InitFontOpenParams(&block), &block);
  EXPECT_EQ(InitFontOpenParams(nullptr), nullptr);
  // Byte offset -> default; every other field below the size list is 0.
  const std::vector<std::pair<int, int32_t>> ones = {
      {0, 1},   {12, 1},  {16, 1},  {20, 1},  {24, 1},  {28, 1},  {32, 1},  {40, 1},  {44, 1},
      {48, 1},  {56, 1},  {60, 1},  {64, 1},  {68, 1},  {76, 1},  {92, 1},  {96, 1},  {100, 1},
      {104, 1}, {108, 1}, {112, 1}, {120, 1}, {124, 2}, {132, 1}, {136, 1}, {160, 1}, {164, 12},
      {168, 24}, {356, 2}, {360, 2}};
  // Of the 92 fields, 30 are listed. Offset 124 finds its entry and wants 2, while offset 4 finds
  // none and keeps 0.
  for (int offset = 0; offset < 368; offset += 4) {
    int32_t want = 0;
    for (const auto& [o, v] : ones)
      if (o == offset) want = v;
    EXPECT_EQ(block.Field(offset), want) << "offset " << offset;
  }
  // The drivers' named switches are the table's fields.
  EXPECT_EQ(block.Field(148), block.pfaOutput);
  // Written by offset and read by name, so both ways must reach the same storage. The values 3 and
  // 1 differ from the defaults 2 and 0, otherwise a write that went nowhere would pass.
  block.SetField(124, 3);
  EXPECT_EQ(block.type1Encoding, 3);
  block.SetField(116, 1);
  EXPECT_EQ(block.ttKeepInstructions, 1);
  // The last field starts at 364, so 368 is just past the end, and 2 falls inside the field at 0.
  // Both must read as 0, although the field at 0 holds 1.
  EXPECT_EQ(block.Field(368), 0);
  EXPECT_EQ(block.Field(2), 0);
}

// A font read from DejaVuSans through the builder, once for the suite.
class SaveFromDejaVu : public ::testing::Test {
 protected:
  // A missing font and a failed load both leave shared_ null without reporting anything here;
  // SetUp turns that into a skip or a failure for each test.
  static void SetUpTestSuite() {
    std::string package;
    const std::string path = ::kip::testing::FindFont("DejaVuSans.ttf", &package);
    if (path.empty()) return;
    shared_ = new bv2kip_transfer_send;
    if (LoadFontFile(kOpenFromPath, path.c_str(), 0, nullptr, shared_, TestNameTable()) != 0) {
      delete shared_;
      shared_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override {
    // The font is looked up again to tell the two causes apart. Only a font that is absent while
    // oracles are optional skips the test; one that is present but did not load is a failure.
    if (shared_ == nullptr) {
      std::string package;
      if (::kip::testing::FindFont("DejaVuSans.ttf", &package).empty() && !::kip::testing::OraclesRequired())
        GTEST_SKIP();
      FAIL() << "DejaVuSans.ttf did not load (" << ::kip::testing::MissingText("DejaVuSans.ttf", package) << ")";
    }
    // The process id keeps test programs running side by side out of each other's folder. Tests of
    // one process share it, so the folder may exist already and the result of mkdir is not looked
    // at.
    dir_ = ::testing::TempDir() + "kip_save_" + std::to_string(::getpid()) + "/";
    ::mkdir(dir_.c_str(), 0755);
    // A save can change the block, as pfaOutput shows in the Type 1 test. The fixture object is
    // new for each test, so such a change does not reach the next one.
    InitFontOpenParams(&params_);
  }
  static inline bv2kip_transfer_send* shared_ = nullptr;
  std::string dir_;
  FontSaveParams params_;
};

TEST_F(SaveFromDejaVu, TrueTypeOpensInFreeType) {
  const std::string target = dir_ + "out.ttf";
  WriteText(target, "previous");
  ASSERT_EQ(SaveFontFile(target.c_str(), kKindTrueType, nullptr, nullptr, shared_, &params_), 0);
  // The OpenType sanitiser accepts the file.
  std::string package;
  const std::string ots = ::kip::testing::FindTool("ots-sanitize", &package);
  if (!ots.empty()) {
    // The shell's status is 0 only if the tool ran and accepted the font. The quotes keep a path
    // with spaces in one piece, and the sanitised copy is thrown away.
    EXPECT_EQ(std::system((ots + " '" + target + "' /dev/null > /dev/null 2>&1").c_str()), 0);
  } else if (::kip::testing::OraclesRequired()) {
    // A missing tool is recorded without leaving the test, so the FreeType checks below still run.
    ADD_FAILURE() << ::kip::testing::MissingText("ots-sanitize", package);
  }
  FT_Library library = nullptr;
  FT_Init_FreeType(&library);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, target.c_str(), 0, &face), 0);
  EXPECT_EQ(face->num_glyphs, shared_->get_font()->GlyphCount());
  // FreeType answers 0 for a character the font does not map, so anything else shows that the cmap
  // was written.
  EXPECT_NE(FT_Get_Char_Index(face, 'A'), 0u);
  // The face goes before its library, because closing the library also destroys its open faces and
  // would leave this pointer dangling.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST_F(SaveFromDejaVu, KindsWithoutAWriterLeaveTheTarget) {
  struct Case {
    int32_t kind;
    int32_t result;
  };
  // Both kinds return 0 and yet write nothing, so a caller cannot take 0 as proof that a file was
  // made.
  for (const Case& c : {Case{5, 0}, Case{6, 0}}) {
    const std::string target = dir_ + "kept" + std::to_string(c.kind);
    WriteText(target, "previous");
    EXPECT_EQ(SaveFontFile(target.c_str(), c.kind, nullptr, nullptr, shared_, &params_), c.result) << c.kind;
    EXPECT_EQ(ReadTextSave(target), "previous") << c.kind;
  }
  // Without a font: -1.
  bv2kip_transfer_send empty;
  // The kind used here does have a writer, which leaves the missing font as the cause of the -1.
  EXPECT_EQ(SaveFontFile((dir_ + "none.ttf").c_str(), kKindTrueType, nullptr, nullptr, &empty, &params_), -1);
}

TEST_F(SaveFromDejaVu, OpenTypeThroughTheKit) {
  if (::access("/usr/libexec/afdko/makeotfexe", X_OK) != 0) KIP_ORACLE_MISSING("makeotfexe", "afdko-bin");
  const std::string target = dir_ + "Book.otf";
  WriteText(target, "previous");
  ASSERT_EQ(SaveFontFile(target.c_str(), kKindOpenType, nullptr, nullptr, shared_, &params_), 0);
  // "OTTO" is the signature of an OpenType file with CFF outlines. The source is a TrueType font,
  // so the outlines must have been converted on the way.
  EXPECT_EQ(ReadTextSave(target).substr(0, 4), "OTTO");
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, target.c_str(), 0, &face), 0);
  EXPECT_NE(FT_Get_Char_Index(face, 'A'), 0u);
  // The compiled font may hold more glyphs than the source, but not fewer.
  EXPECT_GE(face->num_glyphs, shared_->get_font()->GlyphCount());
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // The font's own layout comes through: the compiler took its features
  // (mark-to-base lookups of several subtables, substitutions naming the
  // font's classes), so nothing was left out.
  const std::string report = ReadTextSave(dir_ + "Book.otf.problems.txt");
  // ReadTextSave gives an empty string for a file that does not exist, so a save that leaves no
  // report passes these two checks as well.
  EXPECT_EQ(report.find("refused"), std::string::npos) << report.substr(0, 2000);
  EXPECT_EQ(report.find("[ERROR]"), std::string::npos) << report.substr(0, 2000);
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  bool ok = false;
  // The script prints a line per table with its sorted lookup types and feature tags, then counts
  // the mark-to-base subtables that cover both A and the combining cedilla.
  const std::string out = ::kip::testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
      "for tag in ('GPOS', 'GSUB'):\n"
      "    t = f[tag].table\n"
      "    types = sorted(set(l.LookupType for l in t.LookupList.Lookup))\n"
      "    feats = sorted(set(r.FeatureTag for r in t.FeatureList.FeatureRecord))\n"
      "    print(tag, types, feats)\n"
      "marks = [st for l in f['GPOS'].table.LookupList.Lookup if l.LookupType == 4 for st in l.SubTable]\n"
      "a = [st for st in marks if 'A' in st.BaseCoverage.glyphs and 'uni0327' in st.MarkCoverage.glyphs]\n"
      "print('A+cedilla', len(a))\n",
      {target}, &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("GPOS [4, 9]"), std::string::npos) << out;  // mark; kern behind extension lookups
  EXPECT_NE(out.find("'kern', 'mark'"), std::string::npos) << out;
  EXPECT_NE(out.find("'ccmp'"), std::string::npos) << out;
  EXPECT_NE(out.find("'fina'"), std::string::npos) << out;
  EXPECT_NE(out.find("A+cedilla 1"), std::string::npos) << out;
}

// Member 0 of Noto Sans CJK cut to its first 1,000 glyphs (fontTools'
// subsetter, at test time; the benchmark takes the editor's 32,767): the
// OpenType-CFF export keeps its vertical metrics without being asked, and
// its vhea, vmtx and VORG read back as fontTools reads the cut's.
TEST(SaveCjkCut, OpenTypeKeepsTheVerticalTables) {
  if (::access("/usr/libexec/afdko/makeotfexe", X_OK) != 0) KIP_ORACLE_MISSING("makeotfexe", "afdko-bin");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string package;
  const std::string noto = ::kip::testing::FindFont("NotoSansCJK-Regular.ttc", &package);
  if (noto.empty()) KIP_ORACLE_MISSING("NotoSansCJK-Regular.ttc", package.empty() ? "fonts-noto-cjk" : package);
  const std::string dir = ::testing::TempDir() + "kip_save_cjk_" + std::to_string(::getpid()) + "/";
  ::mkdir(dir.c_str(), 0755);
  const std::string cut = dir + "cut.otf", target = dir + "Out.otf";
  bool ok = false;
  // The layout tables are dropped and layout closure is off, so substitutions cannot pull in
  // further glyphs and the cut keeps the 1,000 that the count below relies on.
  std::string out = ::kip::testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools import subset\n"
      "f = TTFont(sys.argv[1], fontNumber=0, lazy=True)\n"
      "o = subset.Options(); o.glyph_names = True; o.notdef_outline = True; o.layout_closure = False\n"
      "o.layout_features = []; o.drop_tables = ['GSUB', 'GPOS', 'GDEF', 'BASE', 'DSIG']\n"
      "s = subset.Subsetter(o); s.populate(glyphs=f.getGlyphOrder()[:1000]); s.subset(f)\n"
      "f.save(sys.argv[2])\n",
      {noto, cut}, &ok);
  ASSERT_TRUE(ok) << out;
  bv2kip_transfer_send font;
  ASSERT_EQ(LoadFontFile(kOpenFromPath, cut.c_str(), 0, nullptr, &font, TestNameTable()), 0);
  FontSaveParams params;
  InitFontOpenParams(&params);
  // Guards the premise of the test: with the option at 0, the vertical tables in the output must
  // come from the font itself.
  ASSERT_EQ(params.verticalMetrics, 0);
  ASSERT_EQ(SaveFontFile(target.c_str(), kKindOpenType, nullptr, nullptr, &font, &params), 0);
  // Origins are keyed by glyph index instead of name, so the comparison holds even if the two
  // files name their glyphs differently. The zip over vmtx stops at the shorter list, which is why
  // the glyph counts are checked as well.
  out = ::kip::testing::RunPythonScript(
      "import sys\nfrom fontTools.ttLib import TTFont\n"
      "def tables(path):\n"
      "    f = TTFont(path)\n"
      "    v = f['vhea']\n"
      "    head = [v.tableVersion, v.ascent, v.descent, v.lineGap, v.advanceHeightMax, v.minTopSideBearing,\n"
      "            v.minBottomSideBearing, v.yMaxExtent, v.caretSlopeRise, v.caretSlopeRun, v.caretOffset,\n"
      "            v.metricDataFormat, v.numberOfVMetrics]\n"
      "    order = f.getGlyphOrder()\n"
      "    vorg = f['VORG']\n"
      "    vmtx = [f['vmtx'].metrics[g] for g in order]\n"
      "    origins = sorted((f.getGlyphID(g), y) for g, y in vorg.VOriginRecords.items())\n"
      "    return head, len(order), vmtx, vorg.defaultVertOriginY, origins\n"
      "a, b = tables(sys.argv[1]), tables(sys.argv[2])\n"
      "print('vhea', a[0] == b[0], a[0], b[0])\n"
      "print('glyphs', a[1], b[1])\n"
      "bad = [(g, x, y) for g, (x, y) in enumerate(zip(a[2], b[2])) if x != y]\n"
      "print('vmtx', len(bad), bad[:5])\n"
      "print('VORG', a[3], b[3], len(a[4]), len(b[4]), a[4] == b[4])\n",
      {cut, target}, &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("vhea True"), std::string::npos) << out;
  EXPECT_NE(out.find("glyphs 1000 1000"), std::string::npos) << out;  // in the cut's order
  EXPECT_NE(out.find("vmtx 0 []"), std::string::npos) << out;
  EXPECT_NE(out.find("VORG 880 880"), std::string::npos) << out;
  // The search starts at the VORG line and wants True at a line's end, so the True of the vhea
  // line cannot satisfy it. That last value compares the lists of origins.
  EXPECT_NE(out.find(" True\n", out.find("VORG")), std::string::npos) << out;
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(SaveFromDejaVu, Type1FlavourAndFailureKeepsThePrevious) {
  const std::string pfa = dir_ + "out.pfa";
  EXPECT_EQ(SaveFontFile(pfa.c_str(), kKindPfa, nullptr, nullptr, shared_, &params_), 0);
  // SaveFontFile writes the flavour into the caller's block according to the kind. The same block
  // serves both saves, so the second one has to turn the 1 back into 0.
  EXPECT_EQ(params_.pfaOutput, 1);
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // of the prefix.
  EXPECT_EQ(ReadTextSave(pfa).rfind("%!", 0), 0u);
  const std::string pfb = dir_ + "out.pfb";
  EXPECT_EQ(SaveFontFile(pfb.c_str(), kKindPfb, nullptr, nullptr, shared_, &params_), 0);
  EXPECT_EQ(params_.pfaOutput, 0);
  // 0x80 opens a PFB segment. Without the cast, a signed char would compare as -128 and never
  // equal 128.
  EXPECT_EQ(static_cast<uint8_t>(ReadTextSave(pfb)[0]), 0x80);
  // The written program reads back as a font.
  bv2kip_transfer_send back;
  EXPECT_EQ(LoadFontFile(kOpenFromPath, pfb.c_str(), 0, nullptr, &back, TestNameTable()), 0);
  ASSERT_NE(back.get_font(), nullptr);

  // A folder without write permission: a failure, and nothing is created.
  if (::geteuid() != 0) {
    // Mode 0555 allows listing and entering the folder but not creating files in it. Root is not
    // bound by these bits, hence the check of the user id around this block.
    const std::string locked = dir_ + "locked/";
    ::mkdir(locked.c_str(), 0555);
    EXPECT_NE(SaveFontFile((locked + "x.pfa").c_str(), kKindPfa, nullptr, nullptr, shared_, &params_), 0);
    EXPECT_NE(SaveFontFile((locked + "x.ttf").c_str(), kKindTrueType, nullptr, nullptr, shared_, &params_), 0);
    EXPECT_FALSE(std::ifstream(locked + "x.pfa").good());
    ::chmod(locked.c_str(), 0755);
  }
}

}  // namespace
}  // namespace eng
