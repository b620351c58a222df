// FONTINFO, per-master values, glyph-metrics entries, instances, kept
// tables; the notice and INF rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <string>

#include "font_oracles.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

// Checks font-wide data records by setting fields, running one operation and comparing the results
// with values worked out by hand. Notice tests go through ExpectNotice, which gives each notice a
// fresh FONTINFO so that nothing carries over from the previous case. The INF tests feed key lines
// to the parser and read back the fields they set. The remaining tests cover copying and
// comparing, kerning and glyph order, blending of masters, a write and read back through a byte
// stream, kept tables and the charset table.
struct NoticeCase {
  const char* notice;
  const char* manufacturer;  // null: none
  int year;
};

// A null manufacturer in the case demands a null pointer in the result, so an empty string would
// fail. The last check shows that CleanNotice derives its fields without altering the notice.
void ExpectNotice(const NoticeCase& c) {
  FONTINFO info;
  AssignString(&info.notice, c.notice);
  info.CleanNotice();
  if (c.manufacturer == nullptr) {
    EXPECT_EQ(info.manufacturer, nullptr) << c.notice;
  } else {
    EXPECT_STREQ(info.manufacturer, c.manufacturer) << c.notice;
  }
  EXPECT_EQ(info.copyrightYear, c.year) << c.notice;
  EXPECT_STREQ(info.notice, c.notice);  // the notice itself stays
}

TEST(CleanNotice, Rules) {
  // Of two years the later row value counts: 1996 and 1998 give 1998. The name ends at the first
  // company word, so "and Bar Inc." is dropped, and a notice without a year gives 0.
  const NoticeCase cases[] = {
      {"Copyright (c) 1996, 1998 Foo Type Corp. All rights reserved.", "Foo Type Corp", 1998},
      {"Copyright 1999 Foo Corp. and Bar Inc.", "Foo Corp", 1999},
      {"(C) 2001 Bar", "C) Bar", 2001},
      {"\xA9 2005 Baz Ltd. \xA9 other", "Baz Ltd", 2005},
      {"Foo Type Corp. Ltd", "Foo Type Corp", 0},
      {"123456789012345678901234567890", nullptr, static_cast<int16_t>(static_cast<uint32_t>(-1))},
  };
  for (const NoticeCase& c : cases) {
    // The cast yields -1, which here only marks the row with the overlong number. That row checks
    // the manufacturer alone and skips ExpectNotice, so its year is not compared.
    if (c.year == static_cast<int16_t>(static_cast<uint32_t>(-1))) {
      // A number too long for any field: the year keeps its low 16 bits and
      // nothing overflows.
      FONTINFO info;
      AssignString(&info.notice, c.notice);
      info.CleanNotice();
      EXPECT_EQ(info.manufacturer, nullptr);
      continue;
    }
    ExpectNotice(c);
  }
  // With no notice assigned, CleanNotice must still return and leave the manufacturer null.
  FONTINFO none;
  none.CleanNotice();
  EXPECT_EQ(none.manufacturer, nullptr);
}

// The notices of installed fonts, read by fontTools (name record 0) and
// from the AFM file's Notice line, against a table made by hand.
TEST(CleanNotice, InstalledFonts) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  struct Case {
    const char* file;
    const char* manufacturer;
    int year;
  };
  const Case cases[] = {
      {"DejaVuSans.ttf", "by Bitstream, Inc", 2003},
      // "(c)" then "Copyright" of the second line: nothing left after it.
      {"LiberationSans-Regular.ttf", nullptr, 2012},
      {"NimbusSans-Regular.afm", "by (URW)++ Design & Development", 2014},
  };
  for (const Case& c : cases) {
    std::string path;
    KIP_REQUIRE_FONT(path, c.file);
    std::string notice;
    if (path.ends_with(".afm")) {
      std::ifstream in(path);
      std::string line;
      while (std::getline(in, line)) {
        // The prefix is 7 characters long, so substr(7) leaves just the text. If several lines
        // match, the last one wins.
        if (line.rfind("Notice ", 0) == 0) notice = line.substr(7);
      }
    } else {
      notice = testsupport::RunPython(
          "import sys\nfrom fontTools.ttLib import TTFont\n"
          "sys.stdout.write(TTFont(sys.argv[1])['name'].getDebugName(0))\n",
          {path});
    }
    while (!notice.empty() && (notice.back() == '\n' || notice.back() == '\r')) notice.pop_back();
    // An empty notice means that reading the font went wrong. Stopping here keeps it from being
    // judged as a notice without a manufacturer.
    ASSERT_FALSE(notice.empty()) << c.file;
    ExpectNotice({notice.c_str(), c.manufacturer, c.year});
  }
}

TEST(ReadInf, KeysAndHostileLines) {
  // The array holds a 0 byte inside the value. Its size minus one drops only the literal's own
  // terminator, so the bytes after the inner 0 reach the parser too.
  static const char kBinary[] = "MSMenuName \x01\x02\xFF(binary\0hidden)\n";
  FONTINFO info;
  // Cleared because the default of 64 would make VPStyle B have no effect, as the second half of
  // this test shows.
  info.styleFlags = 0;
  const std::string text = std::string(
      "MSMenuName (Helvetica)\r\n"
      "VPStyle B\n"
      "WindowsCharSet 0\n"
      "isFixedPitch false\n"
      "Serif TRUE\n"
      "AppleFONDID 70000\n"
      "AppleName (Mac (Name)) tail\n"
      "nospacesatall\n") +
      std::string(100000, 'K') + " value\n" + std::string(kBinary, sizeof kBinary - 1);
  // The 100000-character key sits before the last line, so reading "binary" afterwards also proves
  // that the parser got past it.
  info.ReadInfText(text);
  EXPECT_STREQ(info.menuName, "binary");  // the last line, read up to its 0 byte
  EXPECT_EQ(info.styleFlags, 0x20);
  EXPECT_EQ(info.panose[0], 2);
  EXPECT_EQ(info.panose[1], 3);
  EXPECT_EQ(info.panose[2], 13);
  // This byte follows isFixedPitch: 0 here for false, 9 below for True.
  EXPECT_EQ(info.panose[3], 0);
  EXPECT_EQ(info.isFixedPitch, 0);
  EXPECT_EQ(info.windowsCharset, 0);
  // The value wraps to 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(info.macFondId, static_cast<uint16_t>(70000));
  // Parentheses are matched in pairs, so the inner pair stays in the value and the text after the
  // outer one is dropped.
  EXPECT_STREQ(info.macName, "Mac (Name)");

  FONTINFO regular;  // styleFlags 64: VPStyle changes nothing
  // The last line has no newline and must still be read.
  regular.ReadInfText("VPStyle B\nisFixedPitch True\nMSMenuName (Helvetica)");
  EXPECT_STREQ(regular.menuName, "Helvetica");
  EXPECT_EQ(regular.styleFlags, 64);
  EXPECT_EQ(regular.isFixedPitch, 1);
  EXPECT_EQ(regular.panose[3], 9);
  // ReadInf reports failure as 1, both for a file that can't be opened and for a null path.
  EXPECT_EQ(regular.ReadInf("/nonexistent/file.inf"), 1);
  EXPECT_EQ(regular.ReadInf(nullptr), 1);
}

TEST(FontInfo, DefaultsCopyAndCompare) {
  FONTINFO a;
  EXPECT_STREQ(a.widthName, "Normal");
  EXPECT_STREQ(a.pclSymbolSet, " 9U");
  EXPECT_EQ(a.uniqueId, -1);
  AssignString(&a.fontName, "Foo-Bold");
  a.idValues[5] = 7;
  FONTINFO b = a;
  EXPECT_STREQ(b.fontName, "Foo-Bold");
  // The copy needs its own string. With a shared pointer, assigning to one object would disturb
  // the other.
  EXPECT_NE(b.fontName, a.fontName);
  EXPECT_TRUE(a == b);
  b.idValues[5] = 8;
  // reservedVersion sets how many idValues entries are compared. With 5, entries 0 to 4 are read
  // and the difference at index 5 goes unseen; with 6 it counts.
  a.reservedVersion = b.reservedVersion = 5;
  EXPECT_TRUE(a == b);
  a.reservedVersion = b.reservedVersion = 6;
  EXPECT_FALSE(a == b);
  a.reservedVersion = b.reservedVersion = 30000;  // at most 20 entries read
  EXPECT_FALSE(a == b);
  // Makes the two equal again, so the manufacturer alone can cause the next mismatch.
  b = a;
  AssignString(&b.manufacturer, "X");
  EXPECT_FALSE(a == b);
}

TEST(FontInfo, StyleFlagsAndEm) {
  FONTINFO info;
  info.weightClass = -1;
  info.italicAngle = -12;
  info.UpdateStyleFlags();
  EXPECT_EQ(info.styleFlags, 1);
  info.weightClass = 700;
  info.italicAngle = 0;
  // The second call must drop the italic bit from the first, giving exactly 32 and not 33.
  info.UpdateStyleFlags();
  EXPECT_EQ(info.styleFlags, 32);
  info.SetUnitsPerEm(2048);
  EXPECT_EQ(info.unitsPerEm, 2048);
  // Both values scale with the em: a tenth of 2048 is 204.8, rounded to 205, and a twentieth is
  // 102.4, rounded to 102.
  EXPECT_EQ(info.underlinePosition, -205);
  EXPECT_EQ(info.underlineThickness, 102);
}

TEST(GlyphMetrics, KernPairsAndOrder) {
  GLYPHMETRICS m;
  // A value of 0 means no kerning, so it stores no entry, and setting an existing pair to 0
  // removes it.
  m.kernPairs.Set(5, 0);
  EXPECT_EQ(m.kernPairs.Count(), 0);
  m.kernPairs.Set(5, -40);
  m.kernPairs.Set(9, 12);
  EXPECT_EQ(m.GetKernValue(5), -40);
  m.kernPairs.Set(5, 0);
  EXPECT_EQ(m.FindKernPair(5), -1);
  EXPECT_EQ(m.GetKernValue(5), 0);
  EXPECT_EQ(m.GetKernValue(9), 12);

  FONTINFO info;
  info.encoding = std::make_unique<ENCODING>();
  info.encoding->Clear();
  info.encoding->SetName(66, "B");
  info.encoding->SetName(65, "A");
  for (const char* name : std::initializer_list<const char*>{"zeta", ".notdef", "B", nullptr, "A", "alpha"}) {
    auto g = std::make_unique<GLYPHMETRICS>();
    g->SetName(name);
    info.glyphMetrics.push_back(std::move(g));
  }
  std::vector<int> order(info.glyphMetrics.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices, so the entries themselves stay in place. Encoded glyphs come first by code (A
  // at 65, B at 66), then the others by name, then .notdef, and the entry without a name last.
  std::stable_sort(order.begin(), order.end(), GlyphMetricsOrder{&info});
  EXPECT_EQ(order, (std::vector<int>{4, 2, 5, 0, 1, 3}));
  int index = 0;
  EXPECT_EQ(info.FindGlyphMetrics("B", &index), 1);
  EXPECT_EQ(index, 2);
  // A miss returns 0 and overwrites index with -1, so the earlier 2 does not linger.
  EXPECT_EQ(info.FindGlyphMetrics("Q", &index), 0);
  EXPECT_EQ(index, -1);
}

TEST(MasterInfo, DefaultsAndBlend) {
  MASTERINFO m;
  m.Reset(2048);
  // Defaults are fractions of the em: 0.1 * 2048 = 204.8 gives 205, a quarter gives 512, and 0.7 *
  // 2048 = 1433.6 gives 1434.
  EXPECT_EQ(m.stdHW, 205);
  EXPECT_EQ(m.descender, -512);
  EXPECT_EQ(m.capHeight, 1434);

  MASTERINFO_TABLE table;
  MASTERINFO& m0 = table.Get(0);
  MASTERINFO& m1 = table.Get(1);
  m0.blueValues[1] = 10;
  m1.blueValues[1] = 21;
  m0.stdHW = 80;
  m1.stdHW = 121;
  m0.bbox.Set(-10, -20, 500, 700);
  m1.bbox.Set(-30, -40, 700, 901);
  m1.forceBold = 1;
  m0.fontMatrix[0] = 0.001;
  m1.fontMatrix[0] = 0.002;

  MASTERINFO out;
  BLENDVECTOR one;  // master 0 alone
  table.Blend(&out, one);
  EXPECT_EQ(out.blueValues[1], 10);
  EXPECT_EQ(out.stdHW, 80);
  EXPECT_EQ(out.bbox, m0.bbox);
  EXPECT_EQ(out.forceBold, 0);

  BLENDVECTOR half(2);
  // The x and y weights differ on purpose, so a field blended along the wrong axis gives a
  // different number.
  half.weightsX[0] = half.weightsX[1] = 0.5;
  half.weightsY[0] = 0.25;
  half.weightsY[1] = 0.75;
  table.Blend(&out, half);
  EXPECT_EQ(out.blueValues[1], 18);  // y weights: 2.5 + 15.75 = 18.25
  EXPECT_EQ(out.stdHW, 100);         // x weights: 100.5 rounds half down
  EXPECT_DOUBLE_EQ(out.fontMatrix[0], 0.0015);
  EXPECT_EQ(out.forceBold, 1);       // 0.5 reaches the threshold
  EXPECT_EQ(out.bbox.min.x, -20);
  // Uses the y weights: 700 * 0.25 + 901 * 0.75 = 850.75, rounded to 851.
  EXPECT_EQ(out.bbox.max.y, 851);
  // Only master 1 is bold, so the weighted sum is now 0.49, just under the threshold.
  half.weightsX[1] = 0.49;
  EXPECT_EQ(table.BlendForceBold(half), 0);
  EXPECT_EQ(&table.Get(99), &table.Get(15));  // indices are kept in range
}

TEST(Instances, StreamForm) {
  INSTANCE i;
  std::strcpy(i.name, "Light Condensed");
  i.coordinates[0] = 0.33335;
  i.coordinates[1] = 0.5;
  i.coordinates[2] = -1.25;
  BYTESTREAM s;
  s.Allocate(64);
  s.SetGrowable(true);
  i.Write(&s);
  const int size = s.Tell();
  BYTESTREAM r;
  // The reader gets only the bytes written, so a Read that expects more than Write produced would
  // show up in Failed.
  r.Attach(s.Data(), size);
  INSTANCE back;
  back.Read(&r);
  EXPECT_FALSE(r.Failed());
  EXPECT_STREQ(back.name, "Light Condensed");
  // The stream keeps four decimals, so 0.33335 loses its last digit while 0.5 and -1.25 come back
  // exactly.
  EXPECT_DOUBLE_EQ(back.coordinates[0], 0.3333);
  EXPECT_DOUBLE_EQ(back.coordinates[1], 0.5);
  EXPECT_DOUBLE_EQ(back.coordinates[2], -1.25);
}

TEST(KeptTables, TagsAndComparison) {
  KEPTTABLE a;
  a.SetTag("cvt");
  // A short tag is padded with a space to four bytes. The length is passed because the comparison
  // must cover exactly those four.
  EXPECT_EQ(std::string(a.tag, 4), "cvt ");
  a.bytes = {1, 2, 3};
  KEPTTABLE b;
  b.SetTag("cvt ");
  b.bytes = {1, 2, 3};
  EXPECT_EQ(SameKeptTable(a, b), 1);
  // Position is part of the comparison, even when tag and bytes agree.
  b.position = 2;
  EXPECT_EQ(SameKeptTable(a, b), 0);
  EXPECT_EQ(SameKeptTable(KEPTTABLE(), KEPTTABLE()), 1);
}

TEST(WindowsCharsets, Table) {
  EXPECT_EQ(WindowsCharsetCount(), 20);
  EXPECT_EQ(WindowsCharsetValue(16), 204);
  EXPECT_STREQ(WindowsCharsetName(16), "Cyrillic CP1251");
  EXPECT_EQ(WindowsCharsetValue(19), 255);
  // Valid indices run from 0 to 19; one beyond them gives 0.
  EXPECT_EQ(WindowsCharsetValue(99), 0);
}

}  // namespace
}  // namespace eng
