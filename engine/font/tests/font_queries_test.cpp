// Font queries: records between masters, glyph codes and neighbours, the
// average width, the glyph sort, the settings comparison and the
// text-to-glyph parsing (on DejaVuSans).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/errors.h"
#include "kip/engine/font/font_compute.h"
#include "kip/engine/font/strings.h"
#include "kip/engine/numeric.h"
#include "font_oracles.h"
#include "kip/testing/oracles.h"
#include "support/test_font.h"
#include "kip/testing/temp_folder.h"

namespace eng {
namespace {

// Checks font calculations and look-ups against three kinds of reference: numbers worked out in
// the test, a Python script given the same input, and tables of expected glyphs and text offsets.
// Named makes the glyphs for fonts built in memory, where the order of appending and of building
// the code map decides which glyph has a slot. The text parsing tests instead share one loaded
// font, prepared once for the suite, so a test must not change it. Tests that need an installed
// font skip without it, or fail when the oracles are required.
GLYPH* Named(const char* name, int width = 500, uint32_t unicode = 0) {
  auto* g = new GLYPH(1);
  g->SetName(name, 0);
  g->Metrics(0) = SPOINT(static_cast<int16_t>(width), 0);
  if (unicode != 0) g->AddUnicode(unicode);
  return g;
}

TEST(Interpolate, BetweenMasters) {
  MASTERINFO_TABLE table;
  FONTINFO info;
  // The counts bound the interpolated arrays: with 4 blue values and 1 stem, later entries come
  // out 0 although both masters hold numbers there.
  info.blueValueCount = 4;
  info.stemSnapVCount = 1;
  MASTERINFO& a = table.Get(0);
  MASTERINFO& b = table.Get(1);
  a.ascender = 700, b.ascender = 760;
  a.descender = -215, b.descender = -230;
  a.blueScale = 0.04, b.blueScale = 0.05;
  a.stdVW = 85, b.stdVW = 140;
  a.capHeight = 729, b.capHeight = 730;
  const int32_t blueA[6] = {-23, 0, 524, 539, 729, 741}, blueB[6] = {-23, 0, 532, 548, 729, 743};
  std::copy(blueA, blueA + 6, a.blueValues);
  std::copy(blueB, blueB + 6, b.blueValues);
  a.stemSnapV[0] = 85, b.stemSnapV[0] = 140;
  a.stemSnapV[1] = 90, b.stemSnapV[1] = 150;
  a.bbox.Set(-210, -299, 1032, 1075);
  b.bbox.Set(-173, -307, 1003, 1097);
  a.forceBold = 1, b.forceBold = 1;

  // Each row makes one result: its first number is the master at t = 0, its second the one at t =
  // 1. The third row is reversed, so its ascender runs from 760 down to 700.
  const int pairs[3][2] = {{0, 1}, {0, 1}, {1, 0}};
  for (double t : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(t);
    auto r = table.Interpolate(3, pairs, t, info);
    // The difference is rounded before the start is added: 700 to 760 at 0.5 gives 730. Cap
    // height, 729 to 730, meets an exact half there, and using RoundToInt makes the helper treat
    // it as the engine does.
    auto at = [t](int va, int vb) { return va + RoundToInt((vb - va) * t); };
    EXPECT_EQ(r[0].ascender, at(700, 760));
    EXPECT_EQ(r[0].descender, at(-215, -230));
    EXPECT_EQ(r[0].capHeight, at(729, 730));
    EXPECT_EQ(r[0].stdVW, at(85, 140));
    EXPECT_DOUBLE_EQ(r[0].blueScale, 0.04 + 0.01 * t);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[0].blueValues[k], at(blueA[k], blueB[k]));
    EXPECT_EQ(r[0].blueValues[4], 0) << "beyond the count";
    EXPECT_EQ(r[0].stemSnapV[0], at(85, 140));
    EXPECT_EQ(r[0].stemSnapV[1], 0);
    EXPECT_EQ(r[0].bbox, SRECT(SPOINT(at(-210, -173), at(-299, -307)), SPOINT(at(1032, 1003), at(1075, 1097))));
    // The flag is not carried over: both masters have 1 and the result has 0.
    EXPECT_EQ(r[0].forceBold, 0);
    EXPECT_EQ(r[2].ascender, at(760, 700));
  }
  auto half = table.Interpolate(1, pairs, 0.5, info);
  EXPECT_EQ(half[0].ascender, 730);
  EXPECT_DOUBLE_EQ(half[0].blueScale, 0.045);

  // 16 and -1 both lie outside the table. The second call passes outside + 1, so the row it reads
  // is {-1, 0}.
  const int outside[2][2] = {{0, 16}, {-1, 0}};
  EXPECT_THROW(table.Interpolate(1, outside, 0.5, info), Error);
  EXPECT_THROW(table.Interpolate(1, outside + 1, 0.5, info), Error);
  EXPECT_THROW(table.Interpolate(17, pairs, 0.5, info), Error);
  EXPECT_THROW(table.Interpolate(1, nullptr, 0.5, info), Error);
  EXPECT_NO_THROW(table.Interpolate(0, nullptr, 0.5, info));
}

// The values a master table holds for NimbusSans (measured: zones, heights,
// box; its Type 1 standard stems) as master 0, and as master 1 the same
// font scaled by (1.25, 0.8) and moved by (17, -9), as the glyph master
// tests build their two-master glyph; Interpolate against the glyph tests'
// master_values.py at 0, 0.5 and 1.
TEST(Interpolate, TwoMasterNimbusSansAgainstTheMasterValuesScript) {
  std::string package;
  const std::string otf = kip::testing::FindFont("NimbusSans-Regular.otf", &package);
  if (otf.empty()) {
    if (kip::testing::OraclesRequired()) FAIL() << kip::testing::MissingText("NimbusSans-Regular.otf", package);
    GTEST_SKIP();
  }
  auto font = testsupport::LoadTestFont(otf, 0, testsupport::kWithOutlines);
  ASSERT_NE(font, nullptr);
  font->AutoAlignmentZones();
  font->AutoHeights(0, 15);
  font->ComputeBoundingBox(0, 0, 0);
  MASTERINFO_TABLE& table = font->masters;
  MASTERINFO& a = table.Get(0);
  a.stdHW = 81;
  a.stdVW = 93;
  MASTERINFO& b = table.Get(1);
  // Positions are scaled and moved: a y of 729 becomes 583 - 9 = 574. The stems further down are
  // thicknesses, so they are scaled but not moved: 81 * 0.8 rounds to 65, and 93 * 1.25 to 116.
  auto y = [](int v) { return RoundToInt(v * 0.8) - 9; };
  auto x = [](int v) { return RoundToInt(v * 1.25) + 17; };
  b.ascender = y(a.ascender), b.descender = y(a.descender);
  b.xHeight = y(a.xHeight), b.capHeight = y(a.capHeight);
  for (int k = 0; k < font->info.blueValueCount; ++k) b.blueValues[k] = y(a.blueValues[k]);
  b.bbox.Set(x(a.bbox.min.x), y(a.bbox.min.y), x(a.bbox.max.x), y(a.bbox.max.y));
  b.stdHW = RoundToInt(a.stdHW * 0.8), b.stdVW = RoundToInt(a.stdVW * 1.25);

  // One list of rows writes both the script's input and the text compared with its output, so
  // labels and order agree.
  struct Row {
    std::string label;
    std::function<int(const MASTERINFO&)> get;
  };
  std::vector<Row> rows = {{"ascender", [](const MASTERINFO& m) { return m.ascender; }},
                           {"descender", [](const MASTERINFO& m) { return m.descender; }},
                           {"xheight", [](const MASTERINFO& m) { return m.xHeight; }},
                           {"capheight", [](const MASTERINFO& m) { return m.capHeight; }},
                           {"stdhw", [](const MASTERINFO& m) { return m.stdHW; }},
                           {"stdvw", [](const MASTERINFO& m) { return m.stdVW; }},
                           {"xmin", [](const MASTERINFO& m) { return m.bbox.min.x; }},
                           {"ymin", [](const MASTERINFO& m) { return m.bbox.min.y; }},
                           {"xmax", [](const MASTERINFO& m) { return m.bbox.max.x; }},
                           {"ymax", [](const MASTERINFO& m) { return m.bbox.max.y; }}};
  // Six blue rows are added below, and master 1 was filled only up to this count.
  ASSERT_EQ(font->info.blueValueCount, 6);
  for (int k = 0; k < 6; ++k) {
    rows.push_back({"blue" + std::to_string(k), [k](const MASTERINFO& m) { return m.blueValues[k]; }});
  }
  std::string pathPattern = ::kip::testing::TempBase() + "/kip_master_infoXXXXXX";
  char* path = pathPattern.data();
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    // The stream closes at the end of this block, which puts the buffered lines into the file
    // before the script reads it.
    std::ofstream out(path);
    for (const Row& r : rows) out << r.label << " " << r.get(a) << " " << r.get(b) << "\n";
  }
  const int pairs[2][2] = {{0, 1}, {1, 0}};
  for (const char* t : {"0", "0.5", "1"}) {
    SCOPED_TRACE(t);
    const std::string script = std::string(KIP_TEST_DATA_DIR) + "/../../../glyph/tests/data/master_values.py";
    std::ifstream probe(script);
    ASSERT_TRUE(probe.good()) << script;
    std::string scriptText((std::istreambuf_iterator<char>(probe)), std::istreambuf_iterator<char>());
    const std::string expected = testsupport::RunPython(scriptText, {path, "interp", t, "0,1", "1,0"});
    auto r = table.Interpolate(2, pairs, std::stod(t), font->info);
    std::ostringstream got;
    for (const Row& row : rows) got << row.label << " " << row.get(r[0]) << " " << row.get(r[1]) << "\n";
    // A failed script run returns an empty string, which cannot equal the rows, so it shows as a
    // mismatch.
    EXPECT_EQ(got.str(), expected);
  }
  std::remove(path);
  close(fd);
}

TEST(FontQueries, CodesNeighboursAndAverageWidth) {
  FONT font(1);
  for (int g = 0; g < 100; ++g) {
    const std::string name = "g" + std::to_string(g);
    // Glyph g has width g, so the averages below can be worked out by hand.
    font.AppendGlyph(Named(name.c_str(), g));
  }
  font.GetGlyph(5)->AddUnicode(0x416);
  EXPECT_EQ(font.GlyphCode(5), 0x416);
  EXPECT_EQ(font.GlyphCode(100), -1);
  EXPECT_EQ(font.GlyphCode(-1), -1);
  font.BuildGlyphOrderCodeMap();
  font.codeMapKind = kCodeMapGlyphs;
  NAMETABLE names;
  ASSERT_TRUE(names.ReadText("%%BREVANT NAMETABLE\n0x41 g7\n"));
  // Glyph 7 has no Unicode value, so its code is found through its name: the table lists g7 under
  // 0x41 and does not list g8.
  font.nameTable = &names;
  EXPECT_EQ(font.GlyphCode(7), 0x41);
  EXPECT_EQ(font.GlyphCode(8), -1);
  // names is declared after font and destroyed before it, so the font must not keep the pointer.
  font.nameTable = nullptr;
  font.codeMapKind = 5;
  EXPECT_EQ(font.GlyphCode(7), -1);
  font.codeMapKind = kCodeMapGlyphs;

  // Neighbours wrap around: 0 follows 99, and 99 precedes 0.
  EXPECT_EQ(font.NextGlyphIndex(99), 0);
  EXPECT_EQ(font.NextGlyphIndex(3), 4);
  EXPECT_EQ(font.PreviousGlyphIndex(0), 99);
  EXPECT_EQ(font.PreviousGlyphIndex(4), 3);

  // Glyph order: slot s shows glyph s (width s).
  EXPECT_EQ(font.AverageAdvanceWidth(0, 0), (65 + 90) / 2);  // 77.5 truncated
  EXPECT_EQ(font.AverageAdvanceWidth(0, 1), 49);
  FONT empty(0);
  EXPECT_EQ(empty.AverageAdvanceWidth(0, 0), 0);
  EXPECT_THROW(empty.AverageAdvanceWidth(-1, 0), Error);
}

TEST(FontQueries, CompareGlyphsUnderBothSortOrders) {
  FONT font(1);
  font.AppendGlyph(Named("b"));   // slot 0
  font.AppendGlyph(Named("aa"));  // slot 1
  // The map is built between the appends, so the two glyphs added afterwards have no slot.
  font.BuildGlyphOrderCodeMap();
  font.AppendGlyph(Named("zz"));  // shown nowhere
  font.AppendGlyph(Named("ab"));  // shown nowhere
  ASSERT_EQ(font.SlotOfGlyphPointer(font.GetGlyph(2)), -1);
  const GLYPH* b = font.GetGlyph(0);
  const GLYPH* aa = font.GetGlyph(1);
  const GLYPH* zz = font.GetGlyph(2);
  const GLYPH* ab = font.GetGlyph(3);
  ScopedEnginePrefs prefs;
  EnginePrefs().glyphSortOrder = 0;
  // Length decides before the letters do: b precedes aa, while aa and ab, equally long, are
  // ordered by their letters.
  EXPECT_LT(font.CompareGlyphs(b, aa), 0) << "shorter names first";
  EXPECT_LT(font.CompareGlyphs(aa, ab), 0);
  EXPECT_EQ(font.CompareGlyphs(aa, aa), 0);
  EXPECT_GT(font.CompareGlyphs(zz, b), 0);
  EnginePrefs().glyphSortOrder = 1;
  EXPECT_LT(font.CompareGlyphs(b, aa), 0) << "slot 0 before slot 1";
  EXPECT_GT(font.CompareGlyphs(aa, b), 0);
  EXPECT_LT(font.CompareGlyphs(aa, zz), 0) << "shown before not shown";
  EXPECT_GT(font.CompareGlyphs(zz, b), 0);
  EXPECT_LT(font.CompareGlyphs(ab, zz), 0) << "two unshown glyphs by name";
  // Order 7 matches neither rule, and two different glyphs then compare as equal.
  EnginePrefs().glyphSortOrder = 7;
  EXPECT_EQ(font.CompareGlyphs(b, aa), 0);
}

// Fills the compared settings with recognisable content. Each call builds its own tables, options
// and guides, so two results can be equal only by content, not by sharing pointers.
std::unique_ptr<FONT> SettingsFont() {
  auto f = std::make_unique<FONT>(0);
  AssignString(&f->info.fontName, "Kip-Regular");
  f->tt.winAscent = 900;
  AssignString(&f->importName, "/fonts/a.afm");
  f->extraBytes = {1, 2, 3};
  AssignString(&f->extraText1, "one");
  f->binaryTables.emplace_back();
  f->binaryTables.back().SetTag("DSIG");
  f->binaryTables.back().bytes = {0, 0, 0, 1};
  f->exportOptions = std::make_unique<EXPORTOPTIONS>();
  f->exportFlags = 2;
  f->guides = std::make_unique<GLYPHSTEMS>(1);
  f->axisRecords.push_back({});
  return f;
}

TEST(FontQueries, SettingsEqualFieldByField) {
  auto base = SettingsFont();
  EXPECT_EQ(base->SettingsEqual(SettingsFont().get()), 1);
  EXPECT_EQ(base->SettingsEqual(base.get()), 1);
  EXPECT_EQ(base->SettingsEqual(nullptr), 0);
  const std::vector<std::pair<const char*, std::function<void(FONT&)>>> changes = {
      {"info", [](FONT& f) { AssignString(&f.info.fontName, "Kip-Bold"); }},
      {"tt", [](FONT& f) { f.tt.winAscent = 901; }},
      {"importName", [](FONT& f) { AssignString(&f.importName, nullptr); }},
      {"masters", [](FONT& f) { f.design->masterCount = 2; }},
      {"extraBytes", [](FONT& f) { f.extraBytes.push_back(4); }},
      {"extraText1", [](FONT& f) { AssignString(&f.extraText1, "One"); }},
      {"extraText2", [](FONT& f) { AssignString(&f.extraText2, "two"); }},
      {"table count", [](FONT& f) { f.binaryTables.emplace_back(); }},
      {"table bytes", [](FONT& f) { f.binaryTables[0].bytes[3] = 2; }},
      {"no options", [](FONT& f) { f.exportOptions.reset(); }},
      {"an option", [](FONT& f) { f.exportOptions->Set(3, f.exportOptions->Get(3) + 1); }},
      {"a ratio", [](FONT& f) { f.exportOptions->SetRatio(12, 1.5); }},
      {"exportFlags", [](FONT& f) { f.exportFlags = 0; }},
      {"no guides", [](FONT& f) { f.guides.reset(); }},
      {"axis records", [](FONT& f) { f.axisRecords[0][17] = 1; }},
      {"axis count", [](FONT& f) { f.axisRecords.clear(); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.first);
    auto other = SettingsFont();
    change.second(*other);
    // Both directions are checked, so a setting that is null on one side is met once in the
    // calling font and once in the argument.
    EXPECT_EQ(base->SettingsEqual(other.get()), 0);
    EXPECT_EQ(other->SettingsEqual(base.get()), 0);
  }
  // Both without options or guides agree.
  auto a = SettingsFont(), b = SettingsFont();
  // Options or guides absent from one font alone make the two differ, as the rows above show;
  // absent from both, they count as equal.
  a->exportOptions.reset(), b->exportOptions.reset();
  a->guides.reset(), b->guides.reset();
  EXPECT_EQ(a->SettingsEqual(b.get()), 1);
}

// --- text to glyphs -----------------------------------------------------------------------

class TextToGlyphsTest : public testing::Test {
 protected:
  // If the font is not found, font_ stays null and SetUp, run before each test, decides between
  // failing and skipping.
  static void SetUpTestSuite() {
    std::string package;
    const std::string path = kip::testing::FindFont("DejaVuSans.ttf", &package);
    if (path.empty()) return;
    font_ = testsupport::LoadTestFont(path, 0, 0).release();
    // A name of 39 characters, the most a token keeps.
    font_->AppendGlyph(Named(std::string(39, 'n').c_str()));
  }
  static void TearDownTestSuite() {
    delete font_;
    font_ = nullptr;
  }
  // A fatal failure or a skip here keeps the test body from running, so the bodies use font_
  // without checking it.
  void SetUp() override {
    if (font_ == nullptr) {
      if (kip::testing::OraclesRequired()) FAIL() << kip::testing::MissingText("DejaVuSans.ttf", "fonts-dejavu-core");
      GTEST_SKIP() << "DejaVuSans.ttf missing";
    }
  }
  static int U(uint32_t u) { return font_->FindGlyphByUnicode(u); }
  static int N(const char* name) {
    int index = -1;
    font_->FindGlyphByName(name, &index, 0);
    return index;
  }
  static FONT* font_;
};
FONT* TextToGlyphsTest::font_ = nullptr;

struct Parsed {
  std::vector<int32_t> glyphs, offsets;
};

// There is one more offset than glyphs, because the last marks the end of the text. The offsets
// start as -9, which no case expects, so an entry left unwritten shows up.
Parsed Parse(const std::string& text, FONT* font, int atGlyph = -1, int maxCount = 64) {
  std::vector<int32_t> out(static_cast<size_t>(maxCount)), offsets(static_cast<size_t>(maxCount) + 1, -9);
  const int n = TextToGlyphs(out.data(), maxCount, text.c_str(), font, offsets.data(), atGlyph);
  return {{out.begin(), out.begin() + n}, {offsets.begin(), offsets.begin() + n + 1}};
}

Parsed Parse16(const std::u16string& text, FONT* font, int flags, int atGlyph = -1) {
  std::vector<int32_t> out(64), offsets(65, -9);
  const int n = TextToGlyphsUtf16(out.data(), 64, reinterpret_cast<const uint16_t*>(text.c_str()), font,
                                  offsets.data(), atGlyph, flags);
  return {{out.begin(), out.begin() + n}, {offsets.begin(), offsets.begin() + n + 1}};
}

// An offset is where a glyph's text begins, and the space or tab that ends a token belongs to that
// token. In "A/Aacute BC" the name starts at 1 and its space is at 8, so B is at 9, C at 10, and
// the closing offset is 11.
TEST_F(TextToGlyphsTest, EightBitCases) {
  const int A = U('A'), B = U('B'), C = U('C'), x = U('x');
  const int eacute = U(0xE9), slash = U('/'), backslash = U('\\'), at = U('@');
  const std::string longName(39, 'n');
  struct Case {
    std::string text;
    int atGlyph;
    std::vector<int32_t> glyphs, offsets;
  };
  // A backslash or /# introduces hexadecimal digits and a slash before digits a decimal value, so
  // \e9 is 0xE9 and /65 is A. Doubling the slash or backslash gives the character itself. @ stands
  // for atGlyph unless that is -1, and @@ is then a plain @.
  const std::vector<Case> cases = {
      {"A/Aacute BC", -1, {A, N("Aacute"), B, C}, {0, 1, 9, 10, 11}},
      {"@x", 7, {7, x}, {0, 1, 2}},
      {"@@x", 7, {at, x}, {0, 2, 3}},
      {"@x", -1, {at, x}, {0, 1, 2}},
      {"\\\\A", -1, {backslash, A}, {0, 2, 3}},
      {"\\u00E9 A", -1, {eacute, A}, {0, 7, 8}},
      {"\\e9\\41", -1, {eacute, A}, {0, 3, 6}},
      {"//A", -1, {slash, A}, {0, 2, 3}},
      {"/#00E9/A", -1, {eacute, A}, {0, 6, 8}},
      {"/#0x41", -1, {A}, {0, 6}},
      {"/65 B", -1, {A, B}, {0, 4, 5}},
      {"/65601", -1, {}, {6}},         // no longer read as 65601 - 65536 = "A"
      {"/#110000 A", -1, {A}, {9, 10}},  // beyond Unicode
      {"\\110000A", -1, {}, {8}},
      {"/nosuchglyph\tB", -1, {B}, {13, 14}},
      {"/" + longName + "xA", -1, {N(longName.c_str())}, {0, 42}},
      {"/" + longName + "/A", -1, {N(longName.c_str()), A}, {0, 40, 42}},
      {"A\\", -1, {A}, {0, 2}},
      {"A/", -1, {A}, {0, 2}},
      {"\\u", -1, {}, {2}},
      {"/#", -1, {}, {2}},
      {"", -1, {}, {0}},
  };
  // A token that finds nothing yields no glyph but still uses up its text. In \110000A the final A
  // is a hexadecimal digit too, so all 8 characters go and the closing offset alone remains. A
  // name of 41 characters is looked up by its first 39, and the other two are dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const Parsed p = Parse(c.text, font_, c.atGlyph);
    EXPECT_EQ(p.glyphs, c.glyphs);
    EXPECT_EQ(p.offsets, c.offsets);
  }
  // maxCount stops the parse; the last offset is still the text's length.
  const Parsed two = Parse("ABC", font_, -1, 2);
  EXPECT_EQ(two.glyphs, (std::vector<int32_t>{A, B}));
  EXPECT_EQ(two.offsets, (std::vector<int32_t>{0, 1, 3}));
  int32_t out[4];
  EXPECT_EQ(TextToGlyphs(out, 4, nullptr, font_, nullptr, -1), 0);
  EXPECT_EQ(TextToGlyphs(out, 4, "A", nullptr, nullptr, -1), 0);
}

TEST_F(TextToGlyphsTest, SixteenBitCases) {
  const int A = U('A'), eacute = U(0xE9), zhe = U(0x416), slash = U('/');
  ASSERT_GE(zhe, 0);
  // With flag 1, a backslash and n become the marker kTextLineBreak, which takes a place among the
  // glyphs and has its own offset, 1.
  EXPECT_EQ(Parse16(u"A\\nA", font_, 1).glyphs, (std::vector<int32_t>{A, kTextLineBreak, A}));
  EXPECT_EQ(Parse16(u"A\\nA", font_, 1).offsets, (std::vector<int32_t>{0, 1, 3, 4}));
  // Without flag 0 "\\n" begins a hexadecimal token, "nA", which reads nothing.
  EXPECT_EQ(Parse16(u"A\\nA", font_, 0).glyphs, (std::vector<int32_t>{A}));
  EXPECT_EQ(Parse16(u"\u00E9\u0416//", font_, 0).glyphs, (std::vector<int32_t>{eacute, zhe, slash}));
  EXPECT_EQ(Parse16(u"/Aacute \\u0416", font_, 0).glyphs, (std::vector<int32_t>{N("Aacute"), zhe}));
  // Surrogates: a pair is one character; a lone one finds nothing.
  const int bold = U(0x1D400);
  // The font may lack this character, so the expected list depends on the look-up. Offsets count
  // 16-bit units: two for the pair and one for A make 3.
  const Parsed pair = Parse16(u"\U0001D400A", font_, 0);
  const std::vector<int32_t> expected = bold >= 0 ? std::vector<int32_t>{bold, A} : std::vector<int32_t>{A};
  EXPECT_EQ(pair.glyphs, expected);
  EXPECT_EQ(pair.offsets.back(), 3);
  // The high surrogate must not take the A after it as its second half, so A is still found.
  const std::u16string lone = {0xD800, u'A', 0xDC00};
  EXPECT_EQ(Parse16(lone, font_, 0).glyphs, (std::vector<int32_t>{A}));
}

TEST_F(TextToGlyphsTest, HostileTexts) {
  const int slash = U('/');
  // There is room for more than the 5000 glyphs expected, so the count comes from pairing 10000
  // slashes and not from the limit.
  std::vector<int32_t> out(6000);
  const std::string slashes(10000, '/');
  ASSERT_EQ(TextToGlyphs(out.data(), 6000, slashes.c_str(), font_, nullptr, -1), 5000);
  EXPECT_EQ(out[4999], slash);
  // The name has 1048576 letters, far more than the 39 a token keeps. The rest must be skipped up
  // to the space, or A would not be found.
  const std::string huge = "/" + std::string(1 << 20, 'a') + " A";
  EXPECT_EQ(Parse(huge, font_).glyphs, (std::vector<int32_t>{U('A')}));
  // So many digits fit no integer type; the token must find nothing rather than wrap round to some
  // code.
  const std::string hexes = "\\" + std::string(1 << 20, 'f');
  EXPECT_TRUE(Parse(hexes, font_).glyphs.empty());
  const std::string digits = "/" + std::string(1 << 20, '9');
  EXPECT_TRUE(Parse(digits, font_).glyphs.empty());
  // Many unknown names cost a look-up in the name order each, not a scan.
  std::string unknown;
  // The next slash ends a token, so no spaces are needed between the names.
  for (int i = 0; i < 50000; ++i) unknown += "/nosuch";
  EXPECT_TRUE(Parse(unknown + "/A", font_).glyphs == std::vector<int32_t>{U('A')});
  std::u16string wide(1 << 20, u'\u0416');
  // Letters beyond ASCII belong to a name as well, so everything after the slash is one token that
  // matches no glyph.
  wide.insert(0, u"/");
  EXPECT_TRUE(Parse16(wide, font_, 1).glyphs.empty());
}

}  // namespace
}  // namespace eng
