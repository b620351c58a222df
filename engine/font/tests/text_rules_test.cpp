// Font-information text rules: names, escapes, fixed point, times.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "font_oracles.h"
#include "kip/engine/font/text_rules.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

// Pins the text rules for font information: shortening names, escaping and unescaping text,
// converting between bytes and UTF-16, and the fixed-point and Macintosh time conversions. Most
// tests run a table of inputs through one function and compare the whole output, with extra calls
// at the limits of the output buffer. The time test takes its expected values from Python. The
// clock test replaces a process-wide function and has to put it back.
TEST(FixedFromDouble, CeilOfTheScaledValue) {
  // -0.5 times 65536 is -32768, or 0xFFFF8000. Values beyond 32 bits, as in the last two checks,
  // stop at the limits and do not wrap.
  EXPECT_EQ(static_cast<uint32_t>(FixedFromDouble(-0.5)), 0xFFFF8000u);
  EXPECT_EQ(FixedFromDouble(1.25), 0x00014000);
  EXPECT_EQ(FixedFromDouble(1e12), INT32_MAX);
  EXPECT_EQ(FixedFromDouble(-1e12), INT32_MIN);
}

TEST(AbbreviateFontName, Cases) {
  struct Case {
    const char* name;
    int n;
    const char* out;
  };
  // Later words shrink to their capitals and the first word fills the room left: for 10 places, N,
  // C and B take three and Helveti the other seven.
  const Case cases[] = {
      {"Helvetica Neue Condensed Bold", 27, "HelveticaNeueCondensedBold"},  // blanks go, then it fits
      {"Short", 27, "Short"},
      {"HelveticaNeueCondensedBold", 10, "HelvetiNCB"},
      {"MyriadMM", 5, "MyrMM"},  // the trailing "M"s keep the last places
      {"abcdefghij", 4, "abcd"},
      {"ABCDEFGHIJ", 4, "ABCD"},
      {"", 5, ""},
      {"MM", 1, "M"},
  };
  for (const Case& c : cases) {
    char out[300];
    // The filler makes a missing terminator show up as a wrong string.
    std::memset(out, '#', sizeof out);
    AbbreviateFontName(out, c.name, c.n);
    EXPECT_STREQ(out, c.out) << c.name << " to " << c.n;
    EXPECT_LE(std::strlen(out), static_cast<size_t>(c.n));
  }
  // Long hostile names: never more than maxLength characters.
  const std::string longName(2000, 'A');
  char out[64];
  // n stops at 62, so the text and its terminator fit the 64 bytes. Zero is included and must give
  // an empty string.
  for (int n = 0; n < 63; ++n) {
    AbbreviateFontName(out, (longName + " MM").c_str(), n);
    EXPECT_LE(std::strlen(out), static_cast<size_t>(n));
  }
}

TEST(FitNameToLength, Cases) {
  struct Case {
    const char* name;
    int length;
    int pad;
    int drop;
    const char* out;
    int result;
  };
  // pad fills up with underscores, so Times gets three to reach 8. drop removes blanks and bytes
  // outside ASCII. A null name counts as empty, and the result is the length written.
  const Case cases[] = {
      {"HelveticaNeueBold", 8, 0, 0, "HelvetNB", 8},
      {"ABCDEFGH", 5, 0, 0, "ABCDE", 5},
      {"Times", 8, 1, 0, "Times___", 8},
      {"Times", 8, 0, 0, "Times", 5},
      {"Times New", 8, 0, 1, "TimesNew", 8},
      {"a\xE9" "b", 8, 0, 1, "ab", 2},
      {nullptr, 3, 1, 0, "___", 3},
  };
  for (const Case& c : cases) {
    char out[300];
    EXPECT_EQ(FitNameToLength(out, c.name, c.length, c.pad, c.drop), c.result);
    EXPECT_STREQ(out, c.out);
  }
  char out[300];
  // The length asked for is 900, but the output stops at 255 characters.
  EXPECT_EQ(FitNameToLength(out, std::string(1000, 'x').c_str(), 900, 0, 0), 255);
  EXPECT_EQ(std::strlen(out), 255u);
}

TEST(TruncateAtWord, CutsAtTheLastBlankOrPeriod) {
  char out[1100];
  // The first 20 characters end in "Foo T", so the cut goes back to the blank before the T. Where
  // there is no blank or period, as in abcdefghij, the text is cut at the limit.
  TruncateAtWord(out, "Copyright 2001 Foo Type.Bar Baz", 20);
  EXPECT_STREQ(out, "Copyright 2001 Foo");
  TruncateAtWord(out, "short", 20);
  EXPECT_STREQ(out, "short");
  TruncateAtWord(out, "abcdefghij", 5);
  EXPECT_STREQ(out, "abcde");
  TruncateAtWord(out, nullptr, 5);
  EXPECT_STREQ(out, "");
  TruncateAtWord(out, std::string(5000, 'y').c_str(), 5000);
  // Whatever the length asked for, 1023 characters is the most that is written here.
  EXPECT_EQ(std::strlen(out), 1023u);
}

// These numbers pin the order of the keyword table: a keyword inserted before one of them shifts
// it and fails here.
TEST(AfmKeywordIndex, Table) {
  EXPECT_EQ(AfmKeywordIndex("false"), 0);
  EXPECT_EQ(AfmKeywordIndex("startfontmetrics"), 6);
  EXPECT_EQ(AfmKeywordIndex("CC"), 31);
  EXPECT_EQ(AfmKeywordIndex("PCC"), 32);
  EXPECT_EQ(AfmKeywordIndex(";"), 36);
  EXPECT_EQ(AfmKeywordIndex("EndDirection"), 53);
  EXPECT_EQ(AfmKeywordIndex("Nope"), -1);
  EXPECT_EQ(AfmKeywordIndex(nullptr), -1);
}

std::vector<uint16_t> Units(const std::u16string& s) {
  std::vector<uint16_t> v(s.begin(), s.end());
  // The functions under test take no length and read up to this zero.
  v.push_back(0);
  return v;
}

TEST(EscapeUtf16, WholeEscapesOnly) {
  const auto text = Units(u"a\\\u00E9");
  char out[32];
  // One character for a, two for the backslash and five for \00E9 make 8. With room for 5, the
  // last escape no longer fits behind the first three characters and is left out whole.
  EXPECT_EQ(EscapeUtf16(text.data(), out, 20), 8);
  EXPECT_STREQ(out, "a\\\\\\00E9");
  EXPECT_EQ(EscapeUtf16(text.data(), out, 5), 3);
  EXPECT_STREQ(out, "a\\\\");
  EXPECT_EQ(EscapeUtf16(text.data(), out, 2), 2);  // the backslash's first half ends it
  EXPECT_STREQ(out, "a\\");
}

TEST(Unescape, BothWidths) {
  struct Case {
    const char* text;
    std::u16string bytes;  // UnescapeBytes
    std::u16string utf16;  // UnescapeUtf16 of the same characters
  };
  // The two functions differ in the first row only: the UTF-16 one also swallows the blank that
  // ends the number.
  const Case cases[] = {
      {"\\41 B", u"A B", u"AB"},
      {"\\\\x", u"\\x", u"\\x"},
      {"\\00E9/x", u"\u00E9/x", u"\u00E9/x"},
      {"\\00E91", u"\u0E91", u"\u0E91"},  // a fifth digit joins the number
      {"\\zz", u"", u""},                 // no number: nothing
      {"\\", u"", u""},
      {"\\1F600", u"\uF600", u"\uF600"},  // cut to 16 bits
      {"plain", u"plain", u"plain"},
  };
  for (const Case& c : cases) {
    uint16_t out[64];
    const int n = UnescapeBytes(c.text, out, 63);
    EXPECT_EQ(std::u16string(out, out + n), c.bytes) << c.text;
    std::vector<uint16_t> wide;
    // Through unsigned char, so that a byte above 0x7F would not be sign-extended.
    for (const char* p = c.text; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
    wide.push_back(0);
    const int m = UnescapeUtf16(wide.data(), out, 63);
    EXPECT_EQ(std::u16string(out, out + m), c.utf16) << c.text;
  }
  // Room for two units only; an escape of 200 characters uses 63.
  uint16_t out[3];
  EXPECT_EQ(UnescapeBytes("abcdef", out, 2), 2);
  // The 41 lies behind 200 zeros, out of reach of the 63 characters used, so the one unit written
  // is 0.
  const std::string longEscape = "\\" + std::string(200, '0') + "41";
  uint16_t one[8];
  EXPECT_EQ(UnescapeBytes(longEscape.c_str(), one, 7), 1);
  EXPECT_EQ(one[0], 0);
}

TEST(Utf16Bytes, LowBytesBothWays) {
  const auto text = Units(u"A\u0142z");
  char bytes[8];
  // The count of 2 leaves out the z, and 0x0142 keeps its low byte 0x42, which is B.
  Utf16ToBytes(bytes, text.data(), 2);
  EXPECT_STREQ(bytes, "AB");
  uint16_t units[8];
  BytesToUtf16(units, "\xE9x", 7);
  EXPECT_EQ(units[0], 0xE9);
  EXPECT_EQ(units[1], 'x');
  EXPECT_EQ(units[2], 0);
  Utf16ToBytes(nullptr, text.data(), 2);  // nothing happens
}

// Macintosh times from 1904 to 2100 round-trip and equal fontTools'
// conversion (timestampFromString / timestampToString are not used: the
// epoch difference and the 64-bit value are compared directly).
TEST(MacTime, RoundTripAndFontTools) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const std::string out = testsupport::RunPython(
      "import calendar\n"
      "from fontTools.misc.timeTools import epoch_diff\n"
      "for y in range(1904, 2101, 7):\n"
      "    t = calendar.timegm((y, 6, 15, 12, 30, 5, 0, 0, 0))\n"
      "    print(t, t - epoch_diff)\n",
      {});
  std::istringstream in(out);
  int64_t unix = 0;
  int64_t mac = 0;
  int rows = 0;
  while (in >> unix >> mac) {
    uint32_t pair[2];
    SetMacTime(pair, unix);
    // pair[0] is the low half and pair[1] the high half of the 64-bit value.
    EXPECT_EQ((static_cast<int64_t>(pair[1]) << 32) | pair[0], mac) << unix;
    EXPECT_EQ(MacTimeToTime(pair), unix);
    ++rows;
  }
  // 1904 to 2100 in steps of 7 is 29 years. The count also fails the test when the script printed
  // nothing.
  EXPECT_EQ(rows, 29);
  // Past 2040 the value needs more than 32 bits.
  uint32_t pair[2];
  SetMacTime(pair, 4102444800);  // 2100-01-01
  EXPECT_EQ(pair[1], 1u);
  const uint32_t zero[2] = {0, 0};
  // A zero Macintosh time gives 0, not the negative number that 1904 would be.
  EXPECT_EQ(MacTimeToTime(zero), 0);
}

TEST(EngineClock, TestsReplaceIt) {
  SetEngineClock([]() -> int64_t { return 123; });
  EXPECT_EQ(EngineNow(), 123);
  // Gives the system clock back; without this, code run later in the process would still see 123.
  SetEngineClock(nullptr);
  EXPECT_GT(EngineNow(), 1600000000);
}

}  // namespace
}  // namespace eng
