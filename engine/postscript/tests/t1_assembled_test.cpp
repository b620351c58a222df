// The reader on small fonts assembled by t1asm: seac by code and by index,
// flex, hint replacement after the first contour, lenIV 0 and -1, div,
// subroutines nested 10 and 11 deep, the font matrix, a second FontInfo,
// FSType, stem snaps with StdHW, encodings, and a two-master font against
// FreeType's multiple-master instances.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include "kip/engine/font/text_rules.h"
#include "t1_assembled.h"

namespace eng {
namespace {

using namespace t1test;

// The path that KIP_REQUIRE_TOOL finds goes into a string local to the block and is dropped,
// because Assemble looks t1asm up again for itself. The do/while makes the macro a single
// statement that takes a semicolon.
#define REQUIRE_T1ASM()                         \
  do {                                          \
    std::string tool_;                          \
    KIP_REQUIRE_TOOL(tool_, "t1asm");           \
  } while (0)

// The font the tests start from; they change their own copies of it. The order of both lists
// matters. StandardSubrs fills subroutines 0 to 4, so those added here start at 5. Glyph positions
// are used as plain numbers: SeacByIndex names A as 1 and acute as 2, and the seac tests overwrite
// glyphs[3], which is Aacute. A new glyph belongs at the end and changes the count that
// GlyphsOfTheBaseFont expects.
FontText BaseFont() {
  FontText f;
  f.subrs = StandardSubrs();
  // 5: the second hint group of R.
  f.subrs.push_back("0 60 hstem 200 40 vstem return");
  // 6 .. 16: each calls the next; 16 returns.
  for (int k = 6; k < 16; ++k) f.subrs.push_back(std::to_string(k + 1) + " callsubr return");
  // Subroutine 16 ends the chain. N10 enters at 7 and runs through 7 to 16, ten levels; N11 enters
  // at 6 and needs eleven.
  f.subrs.push_back("return");
  // In F, subroutine 1 starts the flex and each rmoveto before a call of subroutine 2 records a
  // point. The first, 50 10, is the reference point; adding the moves from there gives 20 0, 40
  // 10, 50 10, 60 10, 80 0 and 100 0, the six points of two curves. In R, "5 4 callsubr" passes
  // the number 5 through OtherSubr 3, and subroutine 4 then calls subroutine 5 for the new hints.
  f.glyphs = {
      {".notdef", "0 500 hsbw endchar"},
      {"A", "20 600 hsbw 0 50 hstem 300 100 vstem 0 0 rmoveto 560 0 rlineto -280 700 rlineto closepath endchar"},
      {"acute", "100 300 hsbw 50 600 rmoveto 100 100 rlineto -50 0 rlineto closepath endchar"},
      {"Aacute", "20 600 hsbw 100 150 50 65 194 seac"},
      {"F",
       "0 500 hsbw 0 0 rmoveto 1 callsubr 50 10 rmoveto 2 callsubr -30 -10 rmoveto 2 callsubr 20 10 rmoveto 2 "
       "callsubr 10 0 rmoveto 2 callsubr 10 0 rmoveto 2 callsubr 20 -10 rmoveto 2 callsubr 20 0 rmoveto 2 "
       "callsubr 50 100 0 0 callsubr closepath endchar"},
      {"R",
       "0 500 hsbw 0 50 hstem 100 50 vstem 0 0 rmoveto 100 0 rlineto 0 50 rlineto closepath 5 4 callsubr 0 100 "
       "rmoveto 100 0 rlineto closepath endchar"},
      {"D", "-7 2 div 1001 2 div hsbw endchar"},
      {"N10", "0 500 hsbw 7 callsubr 0 0 rmoveto 10 10 rlineto endchar"},
      {"N11", "0 500 hsbw 6 callsubr 0 0 rmoveto 10 10 rlineto endchar"},
      {"L", "0 400 hsbw 10 20 rlineto 30 0 rlineto endchar"},
  };
  return f;
}

// Takes a font from text to reader result: Build writes the t1asm source, Assemble runs the tool
// and ReadBytes reads what it wrote. A block of 0 leaves the PFB segment length to t1asm.
ReadResult ReadAssembled(const FontText& text, bool pfa = false, int flags = 0, int block = 0) {
  std::vector<uint8_t> bytes = Assemble(text.Build(), pfa, block);
  // This must be an EXPECT: gtest's ASSERT macros return without a value, which does not compile
  // in a function that returns a ReadResult.
  EXPECT_FALSE(bytes.empty()) << "t1asm produced nothing";
  return ReadBytes(std::move(bytes), flags);
}

// Searches by name and returns the first match, or null when the font has no such glyph. The tests
// use the null to show that the reader left a glyph out.
const GLYPH* GlyphT1Assembled(const FONT& f, const char* name) {
  for (int i = 0; i < f.GlyphCount(); ++i) {
    if (Text(f.GetGlyph(i)->GetName()) == name) return f.GetGlyph(i);
  }
  return nullptr;
}

// The same search as GlyphT1Assembled, but giving the position, since seac components refer to
// their glyphs by index. An absent name gives -1.
int IndexOf(const FONT& f, const char* name) {
  for (int i = 0; i < f.GlyphCount(); ++i) {
    if (Text(f.GetGlyph(i)->GetName()) == name) return i;
  }
  return -1;
}

TEST(T1Assembled, GlyphsOfTheBaseFont) {
  REQUIRE_T1ASM();
  // Every lenIV is tried in both containers, six reads in all, and each must give the same glyphs.
  for (int lenIV : {4, 0, -1}) {
    FontText text = BaseFont();
    // Type 1 takes lenIV as 4 when the Private dictionary does not set it, so that case writes no
    // line and tests the default.
    if (lenIV != 4) text.lenIV = "/lenIV " + std::to_string(lenIV) + " def\n";
    for (bool pfa : {false, true}) {
      SCOPED_TRACE("lenIV " + std::to_string(lenIV) + (pfa ? " PFA" : " PFB"));
      ReadResult r = ReadAssembled(text, pfa);
      ASSERT_EQ(r.result, 1) << r.error;
      const FONT& f = *r.font;
      // N11 nests subroutines 11 deep and is left out.
      EXPECT_EQ(f.GlyphCount(), 9);
      EXPECT_EQ(GlyphT1Assembled(f, "N11"), nullptr);
      ASSERT_NE(GlyphT1Assembled(f, "N10"), nullptr);
      // The side bearing of 20 is the starting x, so "0 0 rmoveto" lands on 20 0. Then 20 + 560 =
      // 580, and 580 - 280 = 300 at height 700.
      EXPECT_EQ(Segments(*GlyphT1Assembled(f, "A")), "M 20 0;L 580 0;L 300 700");
      EXPECT_EQ(HintRows(*GlyphT1Assembled(f, "A"), 1), "0 50");
      EXPECT_EQ(HintRows(*GlyphT1Assembled(f, "A"), 2), "320 100");  // side bearing added
      EXPECT_EQ(Replacement(*GlyphT1Assembled(f, "A")), "");
      // Flex: two curves and no further move node.
      EXPECT_EQ(Segments(*GlyphT1Assembled(f, "F")), "M 0 0;C 20 0 40 10 50 10;C 60 10 80 0 100 0");
      EXPECT_EQ(GlyphT1Assembled(f, "F")->Count(), 3);
      // Replacement after the first contour (3 nodes).
      EXPECT_EQ(Replacement(*GlyphT1Assembled(f, "R")), "1:0 2:0 255:3 1:1 2:1");
      // Both hint groups share one table per direction: 0 50 comes from the start of the glyph and
      // 0 60 from subroutine 5. The replacement program refers to them as rows 0 and 1, with 255:3
      // marking the change at node 3.
      EXPECT_EQ(HintRows(*GlyphT1Assembled(f, "R"), 1), "0 50 0 60");
      EXPECT_TRUE(GlyphT1Assembled(f, "R")->status & kGlyphHintReplacement);
      // div rounds: -7 / 2 = -3, 1001 / 2 = 501.
      EXPECT_EQ(GlyphT1Assembled(f, "D")->Metrics(0).x, 501);
      // A contour opened by a line starts with a move node at its end.
      EXPECT_EQ(Segments(*GlyphT1Assembled(f, "L")), "M 10 20;L 40 20");
      // seac by code: A and acute, the accent at (adx + sbx - asb, ady).
      const GLYPH* aacute = GlyphT1Assembled(f, "Aacute");
      // Codes 65 and 194 are A and acute in StandardEncoding. The accent's x is 150 + 20 - 100 =
      // 70. The two ASSERTs stop the test before a null or short component list is read.
      ASSERT_NE(aacute->components, nullptr);
      ASSERT_EQ(aacute->components->Count(), 2);
      EXPECT_EQ(aacute->components->At(0)->glyph, IndexOf(f, "A"));
      EXPECT_EQ(aacute->components->At(0)->offset[0].x, 0);
      EXPECT_EQ(aacute->components->At(1)->glyph, IndexOf(f, "acute"));
      EXPECT_EQ(aacute->components->At(1)->offset[0].x, 70);
      EXPECT_EQ(aacute->components->At(1)->offset[0].y, 50);
      // The composite holds references only; the outlines stay in A and acute.
      EXPECT_EQ(aacute->Count(), 0);
    }
  }
}

// A charstring split between two binary PFB segments reads the same.
TEST(T1Assembled, SmallPfbBlocks) {
  // The charstring of F takes more than 37 bytes: its seven rmoveto and callsubr pairs alone are 7
  // * 5 = 35, and its first hsbw adds 4. It therefore has to cross from one segment into another.
  REQUIRE_T1ASM();
  ReadResult whole = ReadAssembled(BaseFont());
  ReadResult split = ReadAssembled(BaseFont(), false, 0, 37);
  ASSERT_EQ(split.result, 1) << split.error;
  ExpectSameFont(*whole.font, *split.font, "37-byte blocks");
}

TEST(T1Assembled, SeacByIndex) {
  REQUIRE_T1ASM();
  FontText text = BaseFont();
  // With this entry set, the last two seac operands are read as glyph indexes instead of
  // StandardEncoding codes.
  text.fontDict = "/ParaTypeSeac true def\n";
  // Glyph 1 is A, glyph 2 acute; the accented glyph's own side bearing is 30.
  text.glyphs[3].second = "30 600 hsbw 100 150 50 1 2 seac";
  ReadResult r = ReadAssembled(text);
  ASSERT_EQ(r.result, 1);
  const GLYPH* g = GlyphT1Assembled(*r.font, "Aacute");
  ASSERT_NE(g->components, nullptr);
  ASSERT_EQ(g->components->Count(), 2);
  EXPECT_EQ(g->components->At(0)->glyph, 1);
  // shift = sbx(glyph) - sbx(base) = 10.
  EXPECT_EQ(g->components->At(0)->offset[0].x, 10);
  EXPECT_EQ(g->components->At(1)->glyph, 2);
  // adx + sbx(base) + shift - sbx(accent) = 150 + 20 + 10 - 100.
  EXPECT_EQ(g->components->At(1)->offset[0].x, 80);
  // Indexes outside the glyph list make no components.
  text.glyphs[3].second = "30 600 hsbw 100 150 50 1 999 seac";
  // Index 999 is far beyond the ten glyphs written. The base, 1, is still valid, so one bad index
  // is enough to drop both components.
  ReadResult out = ReadAssembled(text);
  EXPECT_EQ(GlyphT1Assembled(*out.font, "Aacute")->components, nullptr);
}

TEST(T1Assembled, SeacWithAMissingBaseKeepsItsOutline) {
  REQUIRE_T1ASM();
  FontText text = BaseFont();
  // Code 66 is B in StandardEncoding. Code 194 still finds acute, so the absent base alone decides
  // the result.
  text.glyphs[3].second = "20 600 hsbw 100 150 50 66 194 seac";  // B is missing
  ReadResult r = ReadAssembled(text);
  EXPECT_EQ(GlyphT1Assembled(*r.font, "Aacute")->components, nullptr);
}

TEST(T1Assembled, FontMatrix) {
  REQUIRE_T1ASM();
  struct Case {
    const char* matrix;
    int em;
    double slant;
    int xOfA;  // the A's right foot after any stretch
    bool warns;
  };
  // The em is the reciprocal of the vertical scale: 1 / 0.00048828125 = 2048. A different
  // horizontal scale goes into the coordinates, 580 * 1.2 = 696. The slant is the arctangent of
  // 0.000212 / 0.001, about 11.97 degrees. Zero, negative and extremely small scales fall back to
  // an em of 1000 and leave a warning.
  const Case cases[] = {
      {"[0.001 0 0 0.001 0 0]", 1000, 0, 580, false},
      {"[0.00048828125 0 0 0.00048828125 0 0]", 2048, 0, 580, false},
      {"[0.001 0 0.000212 0.001 0 0]", 1000, 11.97, 580, false},
      {"[0.0012 0 0 0.001 0 0]", 1000, 0, 696, false},
      {"[0 0 0 0 0 0]", 1000, 0, 580, true},
      {"[-0.001 0 0 -0.001 0 0]", 1000, 0, 580, true},
      {"[1e-9 0 0 1e-9 0 0]", 1000, 0, 580, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrix);
    FontText text = BaseFont();
    text.matrix = c.matrix;
    ReadResult r = ReadAssembled(text);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.font->info.unitsPerEm, c.em);
    EXPECT_DOUBLE_EQ(r.font->info.reservedAngle, c.slant);
    // Node 0 is the move to 20 0, so node 1 is the right foot. It lies at y 0, where a slant would
    // not shift it.
    EXPECT_EQ(GlyphT1Assembled(*r.font, "A")->GetNode(1)->pts[0].x, c.xOfA);
    bool warned = false;
    // One warning that mentions the em is enough; other warnings do not count, so a case that
    // expects none may still have them.
    for (const std::string& w : r.warnings) warned = warned || w.find("units per em") != std::string::npos;
    EXPECT_EQ(warned, c.warns);
  }
}

TEST(T1Assembled, FontInfoValues) {
  REQUIRE_T1ASM();
  FontText text = BaseFont();
  text.fontInfo = "/FSType 12 def\n";
  // Build places these lines after the first FontInfo has closed, so the dictionary here comes
  // second and its FullName and ItalicAngle compete with values already read.
  text.fontDict =
      "/UniqueID 4000123 def\n/XUID [1 2 3] readonly def\n/FontInfo 3 dict dup begin\n/FullName (Other) readonly "
      "def\n/ItalicAngle 5 def\nend readonly def\n";
  // The creation time: the engine clock, 64-bit, past 2038.
  SetEngineClock([]() -> int64_t { return int64_t{4102444800}; });  // 2100-01-01 UTC
  ReadResult r = ReadAssembled(text);
  // The clock is put back before the first ASSERT, which could leave the test early and let the
  // fixed time reach later tests.
  SetEngineClock(nullptr);
  ASSERT_EQ(r.result, 1);
  // This time is above 2147483647, the largest signed 32-bit value, so a narrower type anywhere on
  // the way would show here.
  EXPECT_EQ(MacTimeToTime(r.font->tt.created), int64_t{4102444800});
  const FONTINFO& info = r.font->info;
  // The second FontInfo leaves the first one's values.
  EXPECT_EQ(Text(info.fullName), "Test Regular");
  EXPECT_EQ(info.italicAngle, -12.5);
  EXPECT_EQ(Text(info.familyName), "Test");
  EXPECT_EQ(Text(info.menuName), "Test");
  EXPECT_EQ(Text(info.fontName), "Test-Regular");
  EXPECT_EQ(Text(info.macName), "Test-Regular");
  EXPECT_EQ(Text(info.version), "001.002");
  EXPECT_EQ(info.versionMajor, 1);
  EXPECT_EQ(info.versionMinor, 2);
  EXPECT_EQ(info.underlinePosition, -120);
  EXPECT_EQ(info.underlineThickness, 60);
  EXPECT_EQ(info.uniqueId, 4000123);
  EXPECT_EQ(info.reservedVersion, 3);
  EXPECT_EQ(info.idValues[2], 3);
  EXPECT_EQ(info.styleFlags & 1, 1);  // italic from the angle
  EXPECT_EQ(r.font->tt.embedding, 8);
  // Both come from the FontBBox that Build writes, {-50 -250 1000 900}: the top as it stands, the
  // bottom with its sign turned.
  EXPECT_EQ(r.font->tt.winAscent, 900);
  EXPECT_EQ(r.font->tt.winDescent, 250);
  EXPECT_EQ(r.font->info.panose[0], 2);
  // When several bits are set, the highest one is kept: 12 is 8 + 4 and gives 8, and 6 is 4 + 2
  // and gives 4.
  for (auto [v, want] : {std::pair{6, 4}, std::pair{0, 0}, std::pair{2, 2}}) {
    FontText t2 = BaseFont();
    t2.fontInfo = "/FSType " + std::to_string(v) + " def\n";
    EXPECT_EQ(ReadAssembled(t2).font->tt.embedding, want) << v;
  }
}

TEST(T1Assembled, StemSnapsWithTheStandardStem) {
  REQUIRE_T1ASM();
  struct Case {
    const char* priv;
    std::vector<int> snaps;
  };
  // The snaps are sorted upwards and the standard stem goes first, moved there if listed (68) and
  // added if not (50). Without StdHW the list is just sorted. The entry 010 is decimal ten, not
  // octal eight.
  const Case cases[] = {
      {"/StdHW [68] def\n/StemSnapH [60 68 80] def\n", {68, 60, 80}},
      {"/StdHW [50] def\n/StemSnapH [80 68 60] def\n", {50, 60, 68, 80}},
      {"/StdHW [50] def\n", {50}},
      {"/StemSnapH [60 010] def\n", {10, 60}},
      // A full list without the standard stem gives up its largest entry.
      {"/StdHW [5] def\n/StemSnapH [10 20 30 40 50 60 70 80 90 100 110 120] def\n",
       {5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priv);
    FontText text = BaseFont();
    text.priv = c.priv;
    ReadResult r = ReadAssembled(text);
    ASSERT_EQ(r.result, 1);
    // The counts are ASSERTs because the loop below indexes both lists by the expected size.
    ASSERT_EQ(r.font->info.stemSnapHCount, static_cast<int>(c.snaps.size()));
    ASSERT_EQ(r.font->tt.stemsH.Count(), static_cast<int>(c.snaps.size()));
    for (size_t i = 0; i < c.snaps.size(); ++i) {
      EXPECT_EQ(r.font->masters.Get(0).stemSnapH[i], c.snaps[i]);
      EXPECT_EQ(r.font->tt.stemsH.At(static_cast<int>(i))->width, c.snaps[i]);
    }
  }
  // TrueType stems take the font's em.
  FontText text = BaseFont();
  text.priv = "/StdVW [80] def\n";
  text.matrix = "[0.00048828125 0 0 0.00048828125 0 0]";
  ReadResult r = ReadAssembled(text);
  ASSERT_EQ(r.font->tt.stemsV.Count(), 1);
  EXPECT_EQ(std::string(r.font->tt.stemsV.At(0)->name), "X: 80");
  // The expected threshold comes from a stem built with em 2048, so a reader that passed on the
  // usual 1000 could be told apart.
  EXPECT_EQ(r.font->tt.stemsV.At(0)->thresholds[0], TTSTEM(80, 2048).thresholds[0]);
}

TEST(T1Assembled, Encodings) {
  REQUIRE_T1ASM();
  FontText text = BaseFont();
  // The array begins with .notdef at every code. A is then put at both 65 and 97, to show which
  // code keeps the name.
  text.encoding =
      "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 97 /A put\ndup 200 /acute "
      "put\nreadonly def";
  ReadResult r = ReadAssembled(text);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.font->encodingId, 0);
  EXPECT_EQ(Text(r.font->encoding->NameAt(65)), "A");
  // A glyph name holds for its first code only, so 97 must not repeat A.
  EXPECT_NE(Text(r.font->encoding->NameAt(97)), "A");
  EXPECT_EQ(Text(r.font->encoding->NameAt(200)), "acute");
  ASSERT_NE(r.font->savedEncoding, nullptr);
  EXPECT_EQ(Text(r.font->savedEncoding->NameAt(200)), "acute");
  // Codes outside 0 .. 255 are refused with error 12 (the font stays).
  for (const char* code : {"-1", "256"}) {
    text.encoding = std::string("/Encoding 256 array\ndup ") + code + " /A put\nreadonly def";
    ReadResult bad = ReadAssembled(text);
    // Unlike some of the design errors tested further down, this failure still hands back a font,
    // so a caller has to look at the result and not just the pointer.
    EXPECT_EQ(bad.result, 0) << code;
    EXPECT_EQ(bad.error, kT1BadEncodingCode) << code;
    ASSERT_NE(bad.font, nullptr);
  }
}

// --- multiple masters --------------------------------------------------------

std::string MultipleMasterFont(const std::string& positions, const std::string& map) {
  // The two arguments go in unquoted and unchecked, so that a test can pass malformed designs. In
  // A, OtherSubrs 14 and 15 blend one and two values, each given as the first master's value plus
  // a difference. The width is 100 or 100 + 10, the foot 100 or 100 + 50, and the last line -100
  // 700 or -150 730. In the Blend dictionary each inner array holds one value per master.
  std::string s =
      "%!PS-AdobeFont-1.0: TestMM 001.000\n12 dict begin\n/FontInfo 12 dict dup begin\n/version (001.000) readonly def\n"
      "/FullName (Test MM) readonly def\n/FamilyName (Test MM) readonly def\n/Weight (All) readonly def\n"
      "/ItalicAngle 0 def\n/isFixedPitch false def\n/UnderlinePosition -100 def\n/UnderlineThickness 50 def\n"
      "/BlendDesignPositions " + positions + " def\n/BlendDesignMap " + map + " def\n/BlendAxisTypes [/Weight] def\n"
      "end readonly def\n/FontName /TestMM def\n/PaintType 0 def\n/FontType 1 def\n/WeightVector [0.5 0.5] def\n"
      "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding StandardEncoding def\n"
      "/FontBBox {0 -200 1000 800} readonly def\ncurrentdict end\ncurrentfile eexec\n"
      "dup /Private 14 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
      "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
      "/Blend 3 dict dup begin\n/Private 14 dict dup begin\n/BlueValues [[-20 -25][0 0][700 720][720 745]] def\n"
      "/StdVW [[80 120]] def\n/ForceBold [false true] def\nend def\nend def\n"
      "/BlueValues [-20 0 700 720] def\n/MinFeature{16 16}def\n/password 5839 def\n/Subrs 0 array\nND\n"
      "2 index /CharStrings 2 dict dup begin\n/.notdef {\n0 500 hsbw endchar\n} ND\n"
      "/A {\n0 100 10 2 14 callothersubr pop hsbw 0 0 rmoveto 100 50 2 14 callothersubr pop 0 rlineto "
      "-100 700 -50 30 4 15 callothersubr pop pop rlineto closepath endchar\n} ND\n"
      "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
  return s;
}

TEST(T1Assembled, TwoMastersAgainstFreeType) {
  REQUIRE_T1ASM();
  const std::vector<uint8_t> bytes =
      Assemble(MultipleMasterFont("[[0][1]]", "[[[0 0][1000 1]]]"), false);
  ASSERT_FALSE(bytes.empty());
  ReadResult r = ReadBytes(bytes);
  ASSERT_EQ(r.result, 1) << r.error;
  const FONT& f = *r.font;
  ASSERT_EQ(f.MasterCount(), 2);
  EXPECT_EQ(f.design->axisCount, 1);
  EXPECT_EQ(std::string(f.design->axes[0]->tag), "Wt");
  EXPECT_EQ(f.design->mapCount[0], 2);
  EXPECT_EQ(f.design->designMap[0][1].design, 1000);
  EXPECT_EQ(f.info.blend.weightsX[1], 0.5);
  EXPECT_EQ(f.defaultBlend.weightsX[1], 0.5);
  EXPECT_EQ(Text(f.info.weightName), "All");
  // The fourth pair in the blended BlueValues is [720 745], and master 1 takes its second number.
  EXPECT_EQ(f.masters.Get(1).blueValues[3], 745);
  EXPECT_EQ(f.masters.Get(1).stdVW, 120);
  EXPECT_EQ(f.masters.Get(1).forceBold, 1);
  EXPECT_EQ(f.masters.Get(0).blueValues[1], 0);
  const GLYPH* a = GlyphT1Assembled(f, "A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Masters(), 2);
  EXPECT_EQ(a->Metrics(0).x, 100);
  EXPECT_EQ(a->Metrics(1).x, 110);

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  // FreeType does not copy the buffer, so bytes has to outlive the face. That is why ReadBytes
  // above was given the vector without a move.
  ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  for (double t : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(t);
    // FreeType takes 16.16 fixed point: 0.5 becomes 32768.
    FT_Fixed coord = static_cast<FT_Fixed>(t * 65536);
    ASSERT_EQ(FT_Set_MM_Blend_Coordinates(face, 1, &coord), 0);
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Name_Index(face, const_cast<char*>("A")), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
    BLENDVECTOR blend(2);
    // With two masters on one axis the weights are 1 - t and t and add up to 1. At t = 0.5 the
    // advance is 105 and the foot is at 125.
    blend.weightsX[0] = blend.weightsY[0] = 1 - t;
    blend.weightsX[1] = blend.weightsY[1] = t;
    GLYPH instance(a, -1, &blend);
    const FT_Outline& o = face->glyph->outline;
    ASSERT_EQ(o.n_points, 3);
    ASSERT_EQ(instance.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      // One unit of difference is allowed for rounding.
      EXPECT_NEAR(instance.GetNode(i)->pts[0].x, o.points[i].x, 1) << i;
      EXPECT_NEAR(instance.GetNode(i)->pts[0].y, o.points[i].y, 1) << i;
    }
    EXPECT_NEAR(instance.Metrics(0).x, face->glyph->metrics.horiAdvance, 1);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST(T1Assembled, MultipleMasterRefusalsAndBadDesigns) {
  REQUIRE_T1ASM();
  const std::vector<uint8_t> good = Assemble(MultipleMasterFont("[[0][1]]", "[[[0 0][1000 1]]]"), false);
  ReadResult refused = ReadBytes(good, kT1RefuseMultipleMaster);
  EXPECT_EQ(refused.result, 0);
  EXPECT_EQ(refused.error, kT1MultipleMaster);

  // The positions alternate between 0 and 1, each valid by itself, so only the number of masters
  // is wrong.
  std::string seventeen = "[";
  for (int i = 0; i < 17; ++i) seventeen += "[" + std::to_string(i % 2) + "]";
  seventeen += "]";
  // Eleven points rising evenly from 0 0 to 1000 1: only the length of the map is wrong.
  std::string elevenPoints = "[[";
  for (int i = 0; i < 11; ++i) elevenPoints += "[" + std::to_string(i * 100) + " " + std::to_string(i / 10.0) + "]";
  elevenPoints += "]]";
  struct Case {
    std::string positions, map;
    int error;
  };
  // Each case breaks one thing: a master away from 0 or 1, too many masters, five axes, too many
  // map points, a map point of three numbers, and a procedure in braces where an array belongs.
  const Case cases[] = {
      {"[[0][0.5]]", "[[[0 0][1000 1]]]", kT1BadDesignPosition},
      {seventeen, "[[[0 0][1000 1]]]", kT1BadDesign},
      {"[[0 0 0 0 0][1 1 1 1 1]]", "[[[0 0][1000 1]]]", kT1BadDesign},
      {"[[0][1]]", elevenPoints, kT1BadDesign},
      {"[[0][1]]", "[[[0 0 0][1000 1 1]]]", kT1BadDesignMap},
      {"[[0][1]]", "{[[0 0][1000 1]]}", kT1NotAnArray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.positions + " " + c.map);
    ReadResult r = ReadBytes(Assemble(MultipleMasterFont(c.positions, c.map), false));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error, c.error);
    // Only these two codes promise a null font here; for the others the test says nothing about
    // the pointer.
    if (c.error == kT1BadDesignPosition || c.error == kT1BadDesign) {
      EXPECT_EQ(r.font, nullptr);
    }
  }
}

}  // namespace
}  // namespace eng
