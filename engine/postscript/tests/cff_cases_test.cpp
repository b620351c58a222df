// Hand-made CFF tables through the reader: the structures, the Type 2
// operators, the glyph set, the normalised hint values, and bad input
// (every case a negative code, never a crash).
#include <cstring>

#include "cff_build.h"
#include "cff_support.h"

namespace eng {
namespace {

using cfftest::BuildCff;
using cfftest::Bytes;
using cfftest::CffSpec;
using cfftest::Dict;
using cfftest::T2;
using cfftest::Append;

// Glyph 0 is a bare endchar and the program under test is glyph 1, which is why the tests look at
// Glyph(r, 1) and expect a failure at glyph 1.
CffSpec OneGlyph(const std::string& program) {
  CffSpec s;
  s.strings = {"a"};
  s.charStrings = {T2("endchar"), T2(program)};
  return s;
}

cfftest::CffRead Read(const CffSpec& s) { return cfftest::ReadTableBytes(BuildCff(s)); }

// A null slot gives a shared empty one-master glyph, so a check on it fails as a plain mismatch
// instead of reading through null. Keep r alive for as long as the reference is in use.
const GLYPH& Glyph(const cfftest::CffRead& r, int g) {
  static GLYPH none(1);
  const GLYPH* glyph = r.font->GetGlyph(g);
  return glyph != nullptr ? *glyph : none;
}

// --- structures -----------------------------------------------------------------

TEST(CffStructures, FirstFontOfTwoAndTopDictValues) {
  CffSpec s = OneGlyph("endchar");
  s.names = {"First", "Second"};
  // SIDs 0 to 390 are the standard strings, so these three are SIDs 391, 392 and 393; the two DICT
  // entries below point at the last two.
  s.strings = {"a", "Version 2", "Family"};
  Append(&s.topExtra, Dict({392}, 0));
  Append(&s.topExtra, Dict({393}, 3));
  Append(&s.topExtra, Bytes{0x1e, 0x1a, 0x5f, 12, 2});  // ItalicAngle 1.5 (real)
  // Operator 5 is FontBBox, with operands in the order xMin, yMin, xMax, yMax, so -10 must arrive
  // in min.x and 400 in max.y.
  Append(&s.topExtra, Dict({-10, -20, 300, 400}, 5));
  Append(&s.topExtra, Dict({1, 2, 3}, 14));
  const auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  EXPECT_STREQ(r.font->info.fontName, "First");
  EXPECT_STREQ(r.font->info.version, "Version 2");
  EXPECT_STREQ(r.font->info.familyName, "Family");
  EXPECT_DOUBLE_EQ(r.font->info.italicAngle, 1.5);
  const SRECT& box = r.font->masters.Get(0).bbox;
  EXPECT_EQ(box.min.x, -10);
  EXPECT_EQ(box.max.y, 400);
  // The XUID of operator 14 had three numbers. Their count is kept in reservedVersion and the
  // numbers themselves in idValues, so the last one is idValues[2].
  EXPECT_EQ(r.font->info.reservedVersion, 3);
  EXPECT_EQ(r.font->info.idValues[2], 3);
}

TEST(CffStructures, FontMatrixOperandCounts) {
  // FontMatrix takes exactly six operands: five must be reported as an underflow and seven as an
  // overflow, not padded or cut.
  for (int n : {5, 6, 7}) {
    CffSpec s = OneGlyph("endchar");
    Bytes m;
    // A DICT byte from 32 to 246 stands for the byte minus 139, so 139 is the one-byte form of 0.
    for (int i = 0; i < n; ++i) m.push_back(139);  // operand 0
    m.push_back(12), m.push_back(7);
    s.topExtra = m;
    EXPECT_EQ(Read(s).result, n == 5 ? kCffStackUnderflow : n == 7 ? kCffStackOverflow : 0) << n;
  }
}

TEST(CffStructures, SubroutineBiases) {
  // The checks sit on both sides of each limit: up to 1,239 subroutines the bias is 107, from
  // 1,240 to 33,899 it is 1131, and from 33,900 on it is 32768.
  EXPECT_EQ(CFF_READER::SubrBias(1239), 107);
  EXPECT_EQ(CFF_READER::SubrBias(1240), 1131);
  EXPECT_EQ(CFF_READER::SubrBias(33899), 1131);
  EXPECT_EQ(CFF_READER::SubrBias(33900), 32768);
  // 1,240 global subroutines: index -1131 is subroutine 0.
  CffSpec s = OneGlyph("-1131 callgsubr endchar");
  // The count is the smallest that selects the bias 1131, so the operand -1131 gives index 0. The
  // fillers hold a bare return, so the expected outline can come from subroutine 0 alone.
  s.globalSubrs.assign(1240, T2("return"));
  s.globalSubrs[0] = T2("10 20 rmoveto 30 0 rlineto return");
  auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(cfftest::Segments(Glyph(r, 1)), "M 10 20;L 40 20");
  // The count minus the bias is out of range.
  s.charStrings[1] = T2("109 callgsubr endchar");
  EXPECT_EQ(Read(s).result, kCffBadSubr);
}

TEST(CffStructures, BlueValuesOverTwoPrivateDicts) {
  CffSpec s = OneGlyph("endchar");
  s.strings = {"Adobe", "Identity"};
  s.charStrings = {T2("endchar"), T2("endchar"), T2("endchar")};
  // Operator 6 is BlueValues, stored as deltas: the first array means -15 0 485 500, the second
  // -20 0 600 610.
  s.privates = {Dict({-15, 15, 485, 15}, 6), Dict({-20, 20, 600, 10}, 6)};
  s.localSubrs = {{}, {}};
  // The first byte is format 0, then comes one FD index per glyph: glyph 0 uses FD 0, glyphs 1 and
  // 2 use FD 1.
  s.fdSelect = {0, 0, 1, 1};
  const auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.font->info.blueValueCount, 8);
  const int32_t* v = r.font->masters.Get(0).blueValues;
  // The font has one blue array for both Private DICTs, so the eight edges are merged in ascending
  // order. The two zeros both stay, as the end of the zone from -20 and of the one from -15.
  EXPECT_EQ(std::vector<int32_t>(v, v + 8), (std::vector<int32_t>{-20, -15, 0, 0, 485, 500, 600, 610}));
  EXPECT_STREQ(Glyph(r, 0).GetName(), ".notdef");
  EXPECT_STREQ(Glyph(r, 2).GetName(), "cid2");
}

TEST(CffGlyphSet, IsoAdobeCharsetWithThreeHundredGlyphs) {
  CffSpec s;
  // Predefined charset 0 is ISOAdobe, which names glyphs 0 to 228 with SIDs 0 to 228.
  s.predefinedCharset = 0;
  s.charStrings.assign(300, T2("endchar"));
  const auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  EXPECT_STREQ(Glyph(r, 1).GetName(), "space");
  EXPECT_STREQ(Glyph(r, 228).GetName(), "zcaron");
  // Glyphs past the charset have SID 0; the names are made unique.
  EXPECT_STREQ(Glyph(r, 229).GetName(), ".notdef.001");
  // The suffix counts the repeats of .notdef: glyph 229 is number 1, so glyph 299 is number 299 -
  // 228 = 71.
  EXPECT_STREQ(Glyph(r, 299).GetName(), ".notdef.071");
}

TEST(CffGlyphSet, DuplicateCharsetNamesBecomeUnique) {
  CffSpec s = OneGlyph("endchar");
  s.charStrings = {T2("endchar"), T2("endchar"), T2("endchar")};
  // Format 0, then a two-byte SID for each glyph from 1 on; glyph 0 is .notdef and is not listed.
  // SID 34 is "A".
  s.charset = {0, 0, 34, 0, 34};  // "A" twice
  const auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  EXPECT_STREQ(Glyph(r, 1).GetName(), "A");
  EXPECT_STREQ(Glyph(r, 2).GetName(), "A.001");
  // A SID without a string gets a default name no glyph has.
  s.charset = {0, 0, 34, 0x13, 0x88};
  const auto unnamed = Read(s);
  ASSERT_EQ(unnamed.result, 0);
  ASSERT_NE(Glyph(unnamed, 2).GetName(), nullptr);
  EXPECT_STRNE(Glyph(unnamed, 2).GetName(), "");
  EXPECT_STRNE(Glyph(unnamed, 2).GetName(), "A");
  // A CID-keyed charset giving one CID twice.
  CffSpec c = OneGlyph("endchar");
  c.strings = {"Adobe", "Identity"};
  c.charStrings = {T2("endchar"), T2("endchar"), T2("endchar"), T2("endchar")};
  // With ROS strings and an FDSelect the same charset layout holds CIDs instead of SIDs: glyphs 1
  // to 3 get CIDs 7, 7 and 9, and the second 7 takes the suffix.
  c.charset = {0, 0, 7, 0, 7, 0, 9};
  c.fdSelect = {0, 0, 0, 0, 0};
  const auto cid = Read(c);
  ASSERT_EQ(cid.result, 0);
  EXPECT_STREQ(Glyph(cid, 1).GetName(), "cid7");
  EXPECT_STREQ(Glyph(cid, 2).GetName(), "cid7.001");
  EXPECT_STREQ(Glyph(cid, 3).GetName(), "cid9");
}

TEST(CffGlyphSet, EncodingFormatsAndSupplement) {
  // Both formats describe the same mapping, so the checks after the read are shared and the
  // message names the format.
  for (int format : {0, 1}) {
    CffSpec s = OneGlyph("endchar");
    s.charStrings = {T2("endchar"), T2("endchar"), T2("endchar")};
    s.charset = {0, 0, 34, 0, 35};  // A, B
    if (format == 0) {
      // The high bit of the format byte announces a supplement. Two codes follow for glyphs 1 and
      // 2, then one supplement entry made of code 200 and the two-byte SID 36.
      s.encoding = {0x80, 2, 65, 66, 1, 200, 0, 36};  // + supplement: code 200 "C"
    } else {
      // Format 1 with one range: first code 65 and one more after it, so 65 and 66 again go to
      // glyphs 1 and 2.
      s.encoding = {0x81, 1, 65, 1, 1, 200, 0, 36};
    }
    const auto r = Read(s);
    ASSERT_EQ(r.result, 0);
    ASSERT_NE(r.font->encoding, nullptr);
    EXPECT_EQ(r.font->encodingId, 0);
    EXPECT_STREQ(r.font->encoding->NameAt(65), "A") << format;
    EXPECT_STREQ(r.font->encoding->NameAt(66), "B") << format;
    EXPECT_STREQ(r.font->encoding->NameAt(200), "C") << format;
    // A code the encoding does not cover reads as a placeholder built from the code itself, not as
    // null or .notdef.
    EXPECT_STREQ(r.font->encoding->NameAt(67), "_0067") << format;
  }
}

TEST(CffGlyphSet, EmptyCharstringLeavesASlot) {
  CffSpec s = OneGlyph("endchar");
  s.charStrings = {T2("endchar"), Bytes{}, T2("endchar")};
  const auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  // The empty charstring still takes up index 1. Dropping the slot would shift glyph 2 down and
  // put it out of step with the charset.
  ASSERT_EQ(r.font->GlyphCount(), 3);
  EXPECT_EQ(r.font->GetGlyph(1), nullptr);
  EXPECT_NE(r.font->GetGlyph(2), nullptr);
}

TEST(CffGlyphSet, ProgressCancelIsAFailure) {
  CffSpec s;
  s.predefinedCharset = 0;
  s.charStrings.assign(100, T2("endchar"));
  const Bytes table = BuildCff(s);
  FONT font(1);
  CFF_READER reader;
  int32_t total = -1;
  // Kind 2 passes a pointer to int32 values, the second being the glyph count; kind 1 passes a
  // glyph index. Any non-zero return stops the read.
  const int r = reader.ReadCffTable(table.data(), table.size(), &font, [&](int kind, intptr_t value) {
    if (kind == 2) total = reinterpret_cast<const int32_t*>(value)[1];
    return kind == 1 && value == 40 ? 1 : 0;
  });
  EXPECT_EQ(total, 100);
  EXPECT_EQ(r, kCffCancelled);
  // Glyph 40 is already stored when its progress call arrives, so cancelling there leaves glyphs 0
  // to 40 in the font, 41 in all.
  EXPECT_EQ(font.GlyphCount(), 41);
}

TEST(CffGlyphSet, EndcharAccentsBecomeComponents) {
  CffSpec s = OneGlyph("endchar");
  // Glyph 3 ends with five operands: the width 300, the accent offset 50 60, then the
  // StandardEncoding codes 65 (A) for the base and 194 (acute) for the accent. The codes are
  // matched to glyphs by name through the charset below, giving glyphs 1 and 2.
  s.charStrings = {T2("endchar"), T2("10 10 rmoveto 10 0 rlineto endchar"), T2("endchar"),
                   T2("300 50 60 65 194 endchar")};
  s.charset = {0, 0, 34, 0, 125, 0, 35};  // A, acute, B
  const auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  const GLYPH& g = Glyph(r, 3);
  ASSERT_NE(g.components, nullptr);
  ASSERT_EQ(g.components->Count(), 2);
  EXPECT_EQ(g.components->At(0)->glyph, 1);
  EXPECT_EQ(g.components->At(1)->glyph, 2);
  EXPECT_EQ(g.components->At(1)->offset[0].x, 50);
  EXPECT_EQ(g.components->At(1)->offset[0].y, 60);
  EXPECT_EQ(g.Metrics(0).x, 300);  // nominalWidthX 0 + 300
  // A code whose name no glyph bears is left out.
  s.charStrings[3] = T2("50 60 65 67 endchar");
  const auto r2 = Read(s);
  ASSERT_EQ(r2.result, 0);
  ASSERT_NE(Glyph(r2, 3).components, nullptr);
  EXPECT_EQ(Glyph(r2, 3).components->Count(), 1);
}

TEST(CffHintValues, ZonesAndStemSnaps) {
  // Each row gives a raw Private DICT and the normalised arrays expected from it. Blue zones that
  // touch or coincide are joined: -15 0 0 10 becomes the one zone -15 10, and 0 0 0 0 becomes 0 0.
  struct Case {
    Bytes privateDict;
    std::vector<int32_t> blues;
    std::vector<int32_t> snapH;
  } cases[] = {
      {Dict({-15, 15, 500, 15}, 6), {-15, 0, 500, 515}, {}},
      {Dict({0, 0, 0, 0}, 6), {0, 0}, {}},
      {Dict({-15, 15, 0, 10}, 6), {-15, 10}, {}},
      {[] {
         // Dict takes a two-byte operator 12 n as 1000 + n, so 1012 is StemSnapH; 10 is StdHW. The
         // deltas 80 10 mean 80 and 90, and the standard width 90 moves to the front without being
         // listed twice.
         Bytes b = Dict({80, 10}, 1012);
         cfftest::Append(&b, Dict({90}, 10));
         return b;
       }(),
       {}, {90, 80}},
      {Dict({85}, 10), {}, {85}},
      {[] {
         // The deltas mean the twelve widths 10 to 21. StdHW 5 goes in front, and as the array
         // holds twelve, the last width, 21, falls off.
         Bytes b = Dict({10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1012);
         cfftest::Append(&b, Dict({5}, 10));
         return b;
       }(),
       {}, {5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
  };
  for (const Case& c : cases) {
    CffSpec s = OneGlyph("endchar");
    s.privates = {c.privateDict};
    const auto r = Read(s);
    ASSERT_EQ(r.result, 0);
    const MASTERINFO& m = r.font->masters.Get(0);
    // The counts live in the font's info and the arrays in the master, so a vector is built from
    // both; a wrong count fails here as well as a wrong value.
    EXPECT_EQ(std::vector<int32_t>(m.blueValues, m.blueValues + r.font->info.blueValueCount), c.blues);
    EXPECT_EQ(std::vector<int32_t>(m.stemSnapH, m.stemSnapH + r.font->info.stemSnapHCount), c.snapH);
    // Every horizontal snap width also yields one TrueType stem, in the same order and named after
    // its width.
    ASSERT_EQ(r.font->tt.stemsH.Count(), static_cast<int>(c.snapH.size()));
    if (!c.snapH.empty()) {
      EXPECT_EQ(r.font->tt.stemsH.At(0)->width, c.snapH[0]);
      EXPECT_EQ(std::string(r.font->tt.stemsH.At(0)->name), "y: " + std::to_string(c.snapH[0]));
    }
  }
}

TEST(CffHintValues, TrueTypeStemsAtTheFontsEm) {
  CffSpec s = OneGlyph("endchar");
  s.privates = {Dict({90}, 11)};
  // FontMatrix 0.0005 0 0 0.0005 0 0: an em of 2,000.
  Bytes m;
  for (int i = 0; i < 6; ++i) {
    // Entries 0 and 3 are the x and y scales; the other four stay 0.
    if (i == 0 || i == 3) {
      // After 1e the nibbles are a (decimal point), 0, 0, 0, 5 and f (end), which reads as .0005.
      cfftest::Append(&m, Bytes{0x1e, 0xa0, 0x00, 0x5f});  // .0005
    } else {
      m.push_back(139);
    }
  }
  m.push_back(12), m.push_back(7);
  s.topExtra = m;
  const auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  ASSERT_EQ(r.font->tt.stemsV.Count(), 1);
  // The stem is compared as a whole with one built for the em 1 / 0.0005 = 2000. Vertical stems
  // are named with a capital X, horizontal ones with a small y.
  EXPECT_TRUE(*r.font->tt.stemsV.At(0) == [] {
    TTSTEM t(90, 2000);
    t.SetName("X: 90");
    return t;
  }());
}

// --- Type 2 operators ------------------------------------------------------------

TEST(CffCharstrings, PathOperators) {
  // In the expected text M, L and C are a move, a line and a curve with absolute coordinates. For
  // example, 10 20 30 40 5 vhcurveto from 0 0 starts upwards to 0 10, adds 20 30 to reach 20 40,
  // then goes 40 across and the extra 5 up to end at 60 45.
  struct Case {
    // Leftover operands are dropped: the first row has two more than its curve needs, and a lone
    // operand before rlineto draws nothing. Fractions add up before rounding, so two lines of 0.5
    // 0.5 end at 0 0 and then at 1 1.
    const char* program;
    // The last operand of flex1 follows the longer direction of the first five points, and the
    // other coordinate returns to the start. Deltas 1 to 10 sum to 25 across and 30 up, so 50 is
    // added to y and the curve ends at 0 80; with sums of 150 and 5 the last 60 goes to x instead.
    const char* segments;
  } cases[] = {
      {"10 20 rmoveto 10 5 1 2 0 0 vhcurveto endchar", "M 10 20;C 10 30 15 31 17 31"},
      {"0 0 rmoveto 10 20 30 40 5 vhcurveto endchar", "M 0 0;C 0 10 20 40 60 45"},
      {"0 0 rmoveto 10 20 30 40 5 hvcurveto endchar", "M 0 0;C 10 0 30 30 35 70"},
      {"0 0 rmoveto 5 10 20 30 40 vvcurveto endchar", "M 0 0;C 5 10 25 40 25 80"},
      {"0 0 rmoveto 5 10 20 30 40 hhcurveto endchar", "M 0 0;C 10 5 30 35 70 35"},
      {"0 0 rmoveto 1 2 3 4 5 6 7 8 rcurveline endchar", "M 0 0;C 1 2 4 6 9 12;L 16 20"},
      {"0 0 rmoveto 1 2 3 4 5 6 7 8 rlinecurve endchar", "M 0 0;L 1 2;C 4 6 9 12 16 20"},
      {"0 0 rmoveto 10 20 30 40 50 60 70 80 90 100 110 120 50 flex endchar",
       "M 0 0;C 10 20 40 60 90 120;C 160 200 250 300 360 420"},
      {"0 0 rmoveto 10 20 30 40 50 60 70 hflex endchar", "M 0 0;C 10 0 30 30 70 30;C 120 30 180 0 250 0"},
      {"0 0 rmoveto 10 5 20 10 30 40 50 -10 60 hflex1 endchar", "M 0 0;C 10 5 30 15 60 15;C 100 15 150 5 210 0"},
      {"0 0 rmoveto 10 5 20 10 30 5 40 -5 50 -10 60 flex1 endchar", "M 0 0;C 10 5 30 15 60 20;C 100 15 150 5 210 0"},
      {"0 0 rmoveto 1 2 3 4 5 6 7 8 9 10 50 flex1 endchar", "M 0 0;C 1 2 4 6 9 12;C 16 20 25 30 0 80"},
      {"10 rlineto 20 30 rlineto endchar", "M 0 0;L 20 30"},
      {"0 0 rmoveto 0.5 0.5 rlineto 0.5 0.5 rlineto endchar", "M 0 0;L 0 0;L 1 1"},
      {"0 0 rmoveto 7 2 div 0 rlineto endchar", "M 0 0;L 3 0"},
  };
  for (const Case& c : cases) {
    const auto r = Read(OneGlyph(c.program));
    ASSERT_EQ(r.result, 0) << c.program;
    EXPECT_EQ(cfftest::Segments(Glyph(r, 1)), c.segments) << c.program;
    // Only flex1 marks the font as one with flex hints.
    EXPECT_EQ(r.font->flexFlag, std::string(c.program).find(" flex1 ") != std::string::npos ? 1 : 0) << c.program;
  }
}

// Fractional coordinates stay beside the whole units the nodes hold (the
// end point, then a curve's control points); a whole-unit outline keeps
// none, and a moved point leaves them standing for nothing.
TEST(CffCharstrings, FractionalPointsKeptBesideWholeUnits) {
  const auto r = Read(OneGlyph("10.25 20 rmoveto 0.5 0.5 rlineto 1 2 3 4 5 6.75 rrcurveto endchar"));
  ASSERT_EQ(r.result, 0);
  const GLYPH& g = Glyph(r, 1);
  EXPECT_EQ(cfftest::Segments(g), "M 10 20;L 11 20;C 12 22 15 26 20 33");  // halves down
  const DPOINT* exact = g.ExactPoints();
  ASSERT_NE(exact, nullptr);
  // Running sums of the program: 10.25 + 0.5 = 10.75, then the controls 10.75 + 1 = 11.75 and
  // 11.75 + 3 = 14.75, and the end 14.75 + 5 = 19.75. The curve's end stands before its two
  // controls.
  const double want[][2] = {{10.25, 20}, {10.75, 20.5}, {19.75, 33.25}, {11.75, 22.5}, {14.75, 26.5}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(exact[i].x, want[i][0]) << i;
    EXPECT_DOUBLE_EQ(exact[i].y, want[i][1]) << i;
  }
  GLYPH moved(&g);
  ASSERT_NE(moved.ExactPoints(), nullptr);  // a copy keeps them
  // Changing a coordinate through the node pointer is all an editor has to do; the glyph then
  // stops offering fractions that no longer match its nodes.
  moved.GetNode(1)->PointAt(1, 0, 0)->x += 2;
  EXPECT_EQ(moved.ExactPoints(), nullptr);
  EXPECT_EQ(Glyph(Read(OneGlyph("10 20 rmoveto 1 2 rlineto endchar")), 1).ExactPoints(), nullptr);
}

TEST(CffCharstrings, StemsMasksAndWidths) {
  // Stem operands are pairs of a gap from the last edge and a width: 10 20 covers 10 to 30, then
  // 30 40 starts at 30 + 30 = 60. That makes three stems in all, so the mask is one byte, and A0
  // (binary 10100000) turns on the first and the third.
  CffSpec s = OneGlyph("10 20 30 40 hstem 5 10 vstem 0 0 rmoveto hintmask x:A0 10 0 rlineto endchar");
  s.privates = {[] {
    // Operator 20 is defaultWidthX and 21 is nominalWidthX. The glyph gets the first when its
    // program has no width operand, and otherwise the second plus that operand.
    Bytes b = Dict({500}, 20);
    cfftest::Append(&b, Dict({480}, 21));
    return b;
  }()};
  auto r = Read(s);
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(cfftest::Stems(Glyph(r, 1), true), "10 20 60 40");
  EXPECT_EQ(cfftest::Stems(Glyph(r, 1), false), "5 10");
  EXPECT_EQ(cfftest::Program(Glyph(r, 1)), "255:1 1:0 2:0");
  EXPECT_EQ(Glyph(r, 1).Metrics(0).x, 500);  // defaultWidthX
  // hmoveto needs one operand, so a single 100 is the move and no width is given; with two
  // operands the first one is the width.
  s.charStrings[1] = T2("100 hmoveto endchar");
  EXPECT_EQ(Glyph(Read(s), 1).Metrics(0).x, 500);
  s.charStrings[1] = T2("20 100 hmoveto endchar");
  EXPECT_EQ(Glyph(Read(s), 1).Metrics(0).x, 500);  // nominalWidthX 480 + 20
  // A lone operand before endchar can be nothing but a width: 480 + 20 = 500.
  s.charStrings[1] = T2("20 endchar");
  EXPECT_EQ(Glyph(Read(s), 1).Metrics(0).x, 500);
  // A glyph without stems keeps no hints.
  s.charStrings[1] = T2("0 0 rmoveto 10 0 rlineto endchar");
  EXPECT_EQ(Glyph(Read(s), 1).hints, nullptr);
}

TEST(CffCharstrings, ArithmeticAndStack) {
  struct Case {
    const char* program;
    // The value left on top of the stack, as a whole number, so 7 2 div gives 3. ifelse keeps its
    // first value when the third is not greater than the fourth, and 1 2 3 3 1 roll turns the
    // stack into 3 1 2.
    int32_t result;
  } cases[] = {
      {"3 4 add", 7}, {"3 4 sub", -1}, {"3 4 mul", 12}, {"7 2 div", 3}, {"-5 abs", 5}, {"5 neg", -5},
      {"1 0 and", 0}, {"1 0 or", 1}, {"0 not", 1}, {"3 3 eq", 1}, {"1 2 3 drop", 2}, {"7 3 put 3 get", 7},
      {"1 2 10 20 ifelse", 1}, {"1 2 20 10 ifelse", 2}, {"9 sqrt", 3}, {"5 dup add", 10}, {"1 2 exch", 1},
      {"1 2 3 2 index", 1}, {"1 2 3 3 1 roll", 2}, {"1 2 3 3 -1 roll", 1},
  };
  for (const Case& c : cases) {
    // A new reader per row keeps the stack and the transient array of one program out of the next.
    CFF_READER reader;
    const Bytes program = T2(std::string(c.program) + " endchar");
    ASSERT_GE(reader.RunProgram(program.data(), program.size()), 0) << c.program;
    ASSERT_GT(reader.StackDepth(), 0) << c.program;
    EXPECT_EQ(reader.StackScalar(reader.StackDepth() - 1), c.result) << c.program;
  }
  CFF_READER reader;
  const Bytes random = T2("random random endchar");
  // RunProgram returns the number of values left on the stack when it succeeds, here the two
  // random numbers.
  ASSERT_EQ(reader.RunProgram(random.data(), random.size()), 2);
  EXPECT_GE(reader.StackValue(0, 0), 0.0);
  EXPECT_LE(reader.StackValue(0, 0), 1.0);
}

TEST(CffCharstrings, BlendWithTwoMasters) {
  CFF_READER reader;
  const double weights[2] = {0.5, 0.5};
  reader.SetMasters(2, weights);
  const Bytes program = T2("10 5 1 blend endchar");
  // With two masters, blend takes a base value and one delta for the second master, and leaves one
  // entry holding 10 and 10 + 5 = 15.
  ASSERT_EQ(reader.RunProgram(program.data(), program.size()), 1);
  EXPECT_EQ(reader.StackValue(0, 0), 10.0);
  EXPECT_EQ(reader.StackValue(0, 1), 15.0);
  // The scalar is the weighted sum 0.5 * 10 + 0.5 * 15 = 12.5, brought down to 12.
  EXPECT_EQ(reader.StackScalar(0), 12);
  // A glyph of two masters moves each master by its own value.
  GLYPH glyph(2);
  const Bytes g = T2("10 5 1 blend 20 0 1 blend rmoveto endchar");
  ASSERT_GE(reader.RunGlyphCharstring(&glyph, g.data(), g.size()), 0);
  // A move that no line or curve follows prints no segment, so the node itself is checked below.
  EXPECT_EQ(cfftest::Segments(glyph, 0), "");
  ASSERT_EQ(glyph.Count(), 1);
  // The first argument is the glyph's master count and the second picks the master, so the same
  // node gives x 10 and x 15.
  EXPECT_EQ(glyph.GetNode(0)->PointAt(2, 0, 0)->x, 10);
  EXPECT_EQ(glyph.GetNode(0)->PointAt(2, 1, 0)->x, 15);
}

// --- bad input ----------------------------------------------------------------------

TEST(CffBadInput, CharstringFailures) {
  // Rows with x: put raw bytes into the program: 1c announces a two-byte number and 0c a two-byte
  // operator, and both end too early. One row expects success: four operands are too few for the
  // curve of rcurveline, yet they are accepted.
  struct Case {
    const char* program;
    int code;
  } cases[] = {
      {"1 0 div endchar", kCffDivideByZero},
      {"-4 sqrt endchar", kCffNegativeSqrt},
      {"0 0 rmoveto", kCffEnd},
      {"5 rmoveto endchar", kCffStackUnderflow},
      {"1 2 3 flex endchar", kCffStackUnderflow},
      {"1 2 3 rlinecurve endchar", kCffStackUnderflow},
      {"1 2 3 4 rcurveline endchar", 0},
      {"1 rcurveline endchar", kCffStackUnderflow},
      {"1 2 5 blend endchar", kCffStackUnderflow},
      {"-1 blend endchar", kCffBadBlend},
      {"1 48 put endchar", kCffBadTransient},
      {"48 get endchar", kCffBadTransient},
      {"1 -1 put endchar", kCffBadTransient},
      {"1 2 5 1 roll endchar", kCffStackUnderflow},
      {"1 2 -1 1 roll endchar", kCffBadRoll},
      {"1 2 2 index endchar", kCffStackUnderflow},
      {"drop endchar", kCffStackUnderflow},
      {"1 2 3 store endchar", kCffStackUnderflow},
      {"add endchar", kCffStackUnderflow},
      {"0 callsubr endchar", kCffBadSubr},
      {"10 10 hstem 0 0 rmoveto hintmask", kCffEnd},
      {"x:1c x:00", kCffEnd},
      {"x:0c", kCffEnd},
  };
  for (const Case& c : cases) {
    const auto r = Read(OneGlyph(c.program));
    EXPECT_EQ(r.result, c.code) << c.program;
    // Glyph 0 is a valid endchar, so the failure has to be reported for glyph 1.
    if (c.code != 0) EXPECT_EQ(r.failedGlyph, 1) << c.program;
  }
  // 96 stems are fine, a 97th is refused.
  std::string pairs;
  // 24 pairs are 48 operands, the most the stack holds, so four hstemhm operators are needed to
  // declare 96 stems.
  for (int i = 0; i < 24; ++i) pairs += "1 1 ";
  std::string stems;
  for (int k = 0; k < 4; ++k) stems += pairs + "hstemhm ";
  // A mask has one bit per stem, so 96 stems take exactly 12 bytes; the 97th would need the
  // thirteenth byte added in the refused program.
  const std::string mask = "hintmask x:ff x:ff x:ff x:ff x:ff x:ff x:ff x:ff x:ff x:ff x:ff x:ff ";
  EXPECT_EQ(Read(OneGlyph(stems + "0 0 rmoveto " + mask + "endchar")).result, 0);
  EXPECT_EQ(Read(OneGlyph(stems + "1 1 vstemhm 0 0 rmoveto " + mask + "x:ff endchar")).result, kCffTooComplex);
  // A 49th push.
  std::string many;
  // One operand more than the 48 that the stem programs above push without an error.
  for (int i = 0; i < 49; ++i) many += "1 ";
  EXPECT_EQ(Read(OneGlyph(many + "endchar")).result, kCffStackOverflow);
}

TEST(CffBadInput, SubroutineNesting) {
  // Subroutine 0 calls itself: nesting is bounded.
  CffSpec s = OneGlyph("-107 callsubr endchar");
  // With fewer than 1,240 subroutines the bias is 107, so -107 means subroutine 0.
  s.localSubrs = {{T2("-107 callsubr return")}};
  EXPECT_EQ(Read(s).result, kCffSubrDepth);
  // Ten levels are fine, eleven are not.
  for (int levels : {10, 11}) {
    CffSpec t = OneGlyph("-107 callsubr endchar");
    std::vector<Bytes> subrs;
    // Subroutine i calls subroutine i + 1, with the bias taken off the operand. The last one,
    // added after the loop, calls nothing, so the chain is exactly as deep as levels.
    for (int i = 0; i < levels - 1; ++i) subrs.push_back(T2(std::to_string(i + 1 - 107) + " callsubr return"));
    subrs.push_back(T2("0 0 rmoveto return"));
    t.localSubrs = {subrs};
    EXPECT_EQ(Read(t).result, levels == 10 ? 0 : kCffSubrDepth) << levels;
  }
  // A subroutine that ends the glyph ends every level.
  CffSpec u = OneGlyph("-107 callsubr");
  // The glyph's own program has no endchar. If the one in the subroutine merely returned, the
  // caller would run off its end and give kCffEnd.
  u.localSubrs = {{T2("0 0 rmoveto 10 0 rlineto endchar")}};
  EXPECT_EQ(Read(u).result, 0);
}

TEST(CffBadInput, Structures) {
  const Bytes good = BuildCff(OneGlyph("0 0 rmoveto endchar"));
  ASSERT_EQ(cfftest::ReadTableBytes(good).result, 0);
  // Every truncation fails cleanly.
  for (size_t n = 0; n + 1 < good.size(); n += 3) {
    const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_LT(cfftest::ReadTableBytes(cut).result, 0) << n;
  }
  // Each call patches a fresh copy of the good table, so one damaged field is tested at a time.
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    size_t i = at;
    for (uint8_t v : bytes) b[i++] = v;
    return cfftest::ReadTableBytes(b).result;
  };
  // Name INDEX at 4: count 1, offSize 4, offsets 1 and 9.
  EXPECT_EQ(patched(6, {0}), kCffBadTable);                   // offSize 0
  EXPECT_EQ(patched(6, {5}), kCffBadTable);                   // offSize 5
  // offSize is at byte 6 and the two four-byte offsets at 7 and 11, so this sets the end offset to
  // 0, below the start offset 1.
  EXPECT_EQ(patched(11, {0, 0, 0, 0}), kCffBadTable);         // offsets decreasing
  EXPECT_EQ(patched(11, {0x7f, 0xff, 0xff, 0xff}), kCffBadTable);  // past the table
  EXPECT_EQ(patched(4, {0xff, 0xff}), kCffBadTable);          // 65,535 items in a few bytes
  // An empty Name INDEX is well formed but names no font, so it has a code of its own.
  EXPECT_EQ(patched(4, {0, 0}), kCffNoNameIndex);
}

TEST(CffBadInput, DictFailures) {
  struct Case {
    Bytes top;
    int code;
  } cases[] = {
      {Dict({5000}, 0), kCffBadTable},                       // SID past the strings
      {[] {
         // 33 bytes of 0x11 are 66 digit nibbles, none of them the end mark f.
         Bytes b{0x1e};
         b.insert(b.end(), 33, 0x11);
         return b;
       }(),
       kCffBadReal},  // no end nibble in 64
      {Bytes{0x1e, 0x1b, 0x39, 0xff, 12, 2}, kCffBadReal},   // 1e39
      {Dict({2, 0, 0, 0}, 1024), kCffBadMultipleMaster},      // fewer than 5 operands
      {Dict({0, 1, 0, 0, 0}, 1024), kCffBadMultipleMaster},   // 0 masters
      {Dict({17, 1, 0, 0, 0}, 1024), kCffBadMultipleMaster},  // 17 masters
      {Dict({16, 1, 1, 1, 1, 1, 0, 0, 0}, 1024), kCffBadMultipleMaster},  // 5 axes
      {Dict({2, 1, 0, 0, 0}, 1024), kCffAxisMismatch},       // no axes from 'fvar'
      {Dict({1, 2}, 0), kCffStackOverflow},
  };
  for (const Case& c : cases) {
    CffSpec s = OneGlyph("endchar");
    // The bytes are added to the Top DICT of a font that is otherwise valid, so the code can come
    // from the row alone.
    s.topExtra = c.top;
    EXPECT_EQ(Read(s).result, c.code);
  }
  // Private DICT or Subrs outside the table.
  CffSpec s = OneGlyph("endchar");
  s.privates = {Dict({500}, 20)};
  // This overrides the offset the builder would write, so the DICT itself is fine but the Top DICT
  // points past the table.
  s.privateOffset = 100000;
  EXPECT_EQ(Read(s).result, kCffBadTable);
  s = OneGlyph("endchar");
  // Operator 19 is Subrs, an offset counted from the start of the Private DICT; the DICT is in
  // place this time and its subroutines are not.
  s.privates = {Dict({100000}, 19)};
  EXPECT_EQ(Read(s).result, kCffBadTable);
}

TEST(CffBadInput, CharsetAndFdSelect) {
  CffSpec s = OneGlyph("endchar");
  // Format 1: first SID 34 and five more after it, while glyph 1 is the one glyph that needs a
  // name.
  s.charset = {1, 0, 34, 5};  // a range of six glyphs for one
  EXPECT_EQ(Read(s).result, kCffBadTable);
  // Format 2 has a two-byte count of further glyphs; 0 makes a range of exactly one.
  s.charset = {2, 0, 34, 0, 0};
  EXPECT_EQ(Read(s).result, 0);
  CffSpec c = OneGlyph("endchar");
  c.strings = {"Adobe", "Identity"};
  // Format 3: one range, starting at glyph 0 with FD 0, then the sentinel, which must equal the
  // glyph count 2.
  c.fdSelect = {3, 0, 1, 0, 0, 0, 0, 5};  // sentinel past the glyph count
  EXPECT_EQ(Read(c).result, kCffBadTable);
  c.fdSelect = {3, 0, 1, 0, 0, 3, 0, 2};  // FD 3 of one
  EXPECT_EQ(Read(c).result, kCffBadTable);
  // Format 0: glyph 0 has FD 0 and glyph 1 has FD 7, which does not exist.
  c.fdSelect = {0, 0, 7};
  EXPECT_EQ(Read(c).result, kCffBadTable);
  c.fdSelect = {3, 0, 1, 0, 0, 0, 0, 2};
  EXPECT_EQ(Read(c).result, 0);
}

// --- 'fvar' -----------------------------------------------------------------------------

Bytes Fvar(int axes, std::vector<std::pair<int, int>> ranges, std::vector<std::vector<int32_t>> instances,
           int instanceSize = -1) {
  // The smallest instance record is a name ID and flags, four bytes together, and one four-byte
  // coordinate per axis.
  if (instanceSize < 0) instanceSize = 4 + 4 * axes;
  // The big-endian header: version 1.0, axis records at offset 16, the reserved 2, the axis count,
  // 20 bytes per axis record, then the number and size of the instances.
  Bytes b = {0, 1, 0, 0, 0, 16, 0, 2, static_cast<uint8_t>(axes >> 8), static_cast<uint8_t>(axes), 0, 20,
             0, static_cast<uint8_t>(instances.size()), 0, static_cast<uint8_t>(instanceSize)};
  auto put32 = [&](int32_t v) {
    // The shift is done on the unsigned value, high byte first, so negative numbers come out as
    // two's complement.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
  };
  for (int a = 0; a < axes; ++a) {
    const auto range = a < static_cast<int>(ranges.size()) ? ranges[a] : std::make_pair(0, 1000);
    b.insert(b.end(), {'w', 'g', 'h', static_cast<uint8_t>('0' + a)});
    // Minimum, default and maximum in 16.16 fixed point, with the default equal to the minimum.
    // Axes without a given range run from 0 to 1000.
    put32(range.first * 65536), put32(range.first * 65536), put32(range.second * 65536);
    put32(0);
  }
  for (const auto& inst : instances) {
    put32(0);
    // Instance coordinates are written as they come, so callers scale them by 65536 themselves and
    // must supply one for every axis.
    for (int a = 0; a < axes; ++a) put32(inst[a]);
    for (int k = 4 + 4 * axes; k < instanceSize; ++k) b.push_back(0);
  }
  return b;
}

TEST(CffFvar, AxesAndInstances) {
  FONT font(1);
  CFF_READER reader;
  // 400 * 65536 + 32768 is 400.5 in 16.16 and must read as 400.
  const Bytes five = Fvar(5, {{100, 900}}, {{400 * 65536 + 32768, 0, 0, 0, 0}, {900 * 65536, 0, 0, 0, 1000 * 65536}});
  ASSERT_EQ(reader.ReadFvarTable(five.data(), five.size(), &font), 0);
  // Five axes in the table, four in the design: the extra axis is dropped and the table is still
  // accepted.
  EXPECT_EQ(font.design->AxisCount(), 4);
  EXPECT_EQ(font.design->designMap[0][0].design, 100);
  EXPECT_EQ(font.design->designMap[0][1].design, 900);
  EXPECT_EQ(font.design->designMap[0][1].normalised, 1.0);
  ASSERT_EQ(font.instances.size(), 2u);
  EXPECT_EQ(font.instances[0].coordinates[0], 400);
  EXPECT_EQ(font.instances[1].coordinates[0], 900);
  const Bytes none = Fvar(2, {}, {});
  // The same font is read into again, so this also shows that instances from the earlier table do
  // not linger.
  ASSERT_EQ(reader.ReadFvarTable(none.data(), none.size(), &font), 0);
  EXPECT_TRUE(font.instances.empty());
  EXPECT_EQ(reader.ReadFvarTable(none.data(), none.size(), nullptr), kCffNoFont);
  EXPECT_EQ(reader.ReadMmfxTable(nullptr, 0, 0, nullptr), kCffNoFont);
  EXPECT_EQ(reader.ReadMmfxTable(nullptr, 0, 0, &font), 0);
}

TEST(CffFvar, BadTables) {
  FONT font(1);
  CFF_READER reader;
  const Bytes good = Fvar(2, {}, {{0, 0}});
  // The table is 16 + 2 * 20 + 12 = 68 bytes long with nothing to spare, so every shorter length
  // must fail.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_EQ(reader.ReadFvarTable(good.data(), n, &font), kCffBadTable) << n;
  }
  Bytes many = good;
  many[8] = many[9] = 0xff;  // 65,535 axes
  EXPECT_EQ(reader.ReadFvarTable(many.data(), many.size(), &font), kCffBadTable);
  // Two axes need records of 4 + 2 * 4 = 12 bytes, so a stated size of 8 cannot hold the
  // coordinates.
  const Bytes shortRecords = Fvar(2, {}, {{0, 0}}, 8);
  EXPECT_EQ(reader.ReadFvarTable(shortRecords.data(), shortRecords.size(), &font), kCffBadTable);
  // An axis whose minimum equals its maximum has no span to normalise over.
  const Bytes empty = Fvar(1, {{500, 500}}, {});
  EXPECT_EQ(reader.ReadFvarTable(empty.data(), empty.size(), &font), kCffBadTable);
}

TEST(CffFvar, MultipleMasterAfterFvar) {
  // Two masters on one axis from 'fvar'; MultipleMaster 2 500 ... sets the blend.
  FONT font(1);
  CFF_READER reader;
  const Bytes fvar = Fvar(1, {{0, 1000}}, {});
  // The order matters: without the axes from this table the same kind of MultipleMaster operator
  // gives kCffAxisMismatch.
  ASSERT_EQ(reader.ReadFvarTable(fvar.data(), fvar.size(), &font), 0);
  CffSpec s = OneGlyph("0 0 rmoveto 10 5 1 blend 0 rlineto endchar");
  // Operator 1024 is 12 24, MultipleMaster: two masters, then the design value 500 for the single
  // axis.
  s.topExtra = Dict({2, 500, 0, 0, 0}, 1024);
  const Bytes table = BuildCff(s);
  ASSERT_EQ(reader.ReadCffTable(table.data(), table.size(), &font, nullptr), 0);
  EXPECT_EQ(font.MasterCount(), 2);
  const GLYPH* g = font.GetGlyph(1);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Masters(), 2);
  EXPECT_EQ(cfftest::Segments(*g, 0), "M 0 0;L 10 0");
  EXPECT_EQ(cfftest::Segments(*g, 1), "M 0 0;L 15 0");
  // 500 on an axis from 0 to 1000 normalises to 0.5, so both masters weigh the same.
  EXPECT_NEAR(font.info.blend.weightsX[0], 0.5, 1e-9);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The 'fvar' tables that fontTools' FontBuilder made for the fuzz seeds
// (fuzz/cff_reader/make_seeds.py).
TEST(CffFvar, FontBuilderTables) {
  const std::string seeds = std::string(KIP_TEST_DATA_DIR) + "/../../../../fuzz/fvar/seeds/";
  FONT font(1);
  CFF_READER reader;
  const Bytes two = cfftest::FileBytes(seeds + "two.fvar");
  // An unreadable seed file stops the test here, not further down as a supposedly bad table.
  ASSERT_FALSE(two.empty());
  ASSERT_EQ(reader.ReadFvarTable(two.data(), two.size(), &font), 0);
  ASSERT_EQ(font.design->AxisCount(), 2);
  EXPECT_EQ(font.design->designMap[0][0].design, 100);
  EXPECT_EQ(font.design->designMap[0][1].design, 900);
  EXPECT_EQ(font.design->designMap[1][0].design, 50);
  EXPECT_EQ(font.design->designMap[1][1].design, 200);
  ASSERT_EQ(font.instances.size(), 1u);
  EXPECT_EQ(font.instances[0].coordinates[0], 400);
  EXPECT_EQ(font.instances[0].coordinates[1], 100);
  const Bytes five = cfftest::FileBytes(seeds + "five.fvar");
  ASSERT_EQ(reader.ReadFvarTable(five.data(), five.size(), &font), 0);
  // The fifth axis is dropped here as well, and coordinates[3] is the last one kept.
  EXPECT_EQ(font.design->AxisCount(), 4);
  ASSERT_EQ(font.instances.size(), 1u);
  EXPECT_EQ(font.instances[0].coordinates[3], 0);
}

}  // namespace
}  // namespace eng
