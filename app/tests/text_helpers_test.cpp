/*
 * Tests the small text helpers for line ends, number trimming, replacement, character stripping,
 * case and blanks. Many of them edit a C string in place, so the tables copy each input into a
 * fresh local buffer before the call. Expected values include the cases where a helper must leave
 * its text alone.
 */
#include "kip/app/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kip {
namespace {

// The cursor moves past one line end only: "\r\n" counts as one, taking 1 to 3, while "\n\n" moves
// 0 to 1. The end of the text also counts, but the cursor stays there.
TEST(IsLineEnd, MovesOverOneLineEnd) {
  struct Case {
    const char* text;
    size_t at;
    bool result;
    size_t after;
  } cases[] = {
      {"a\nb", 1, true, 2}, {"a\rb", 1, true, 2}, {"a\r\nb", 1, true, 3},
      {"a", 1, true, 1},    {"ab", 0, false, 0},  {"\n\n", 0, true, 1},
  };
  for (const Case& c : cases) {
    size_t cursor = c.at;
    EXPECT_EQ(IsLineEnd(c.text, &cursor), c.result) << c.text;
    EXPECT_EQ(cursor, c.after) << c.text;
  }
}

// Zeros go only after a decimal point, so "100" stays, and a bare point goes with them: "2.000"
// becomes "2" and ".0" becomes empty.
TEST(TrimTrailingZeros, Cases) {
  const char* cases[][2] = {{"1.500", "1.5"}, {"2.000", "2"}, {"10.0", "10"}, {"100", "100"},
                            {"0.0", "0"},     {".0", ""},     {"1.05", "1.05"}};
  for (auto& c : cases) {
    char buf[16];
    std::strcpy(buf, c[0]);
    TrimTrailingZeros(buf);
    EXPECT_STREQ(buf, c[1]) << c[0];
  }
}

TEST(ReplaceAllText, Cases) {
  std::string out;
  EXPECT_TRUE(ReplaceAllText("one\ntwo\n", "\n", "\r\n", out));
  EXPECT_EQ(out, "one\r\ntwo\r\n");
  EXPECT_TRUE(ReplaceAllText("aaaa", "aa", "b", out));  // no overlap
  EXPECT_EQ(out, "bb");
  EXPECT_FALSE(ReplaceAllText("abc", "", "x", out));
  // False means that nothing changed, yet the output still receives a copy of the input.
  EXPECT_EQ(out, "abc");
  EXPECT_FALSE(ReplaceAllText("abc", "z", "x", out));
  EXPECT_FALSE(ReplaceAllText("abc", "b", "b", out));
  char buf[6];
  // The full result is six bytes, but only five fit beside the terminator, so the cut falls
  // between \r and \n. False here means cut, although a replacement was made.
  EXPECT_FALSE(ReplaceAllText("a\nb\n", "\n", "\r\n", buf, sizeof buf));  // cut
  EXPECT_STREQ(buf, "a\r\nb\r");
  EXPECT_TRUE(ReplaceAllText("a.b", ".", ",", buf, sizeof buf));
  EXPECT_STREQ(buf, "a,b");
}

// A character goes if its class is flagged or it is listed in remove; keep overrides the flags, so
// "a1b22c" keeps its 2s. Bytes of é are not punctuation, but 7F is treated as such.
TEST(StripChars, Cases) {
  struct Case {
    const char* in;
    unsigned flags;
    const char* remove;
    const char* keep;
    const char* out;
  } cases[] = {
      {"a-b{c}\xC3\xA9", kStripPunctuation, nullptr, nullptr, "abc"},
      {"a b\tc\r\nd", kStripControl | kStripSpace, nullptr, " ", "a bcd"},
      {"a1b22c", kStripDigit, nullptr, nullptr, "abc"},
      {"a1b22c", kStripDigit, nullptr, "2", "ab22c"},
      {"hello", 0, "l", nullptr, "heo"},
      {"hello", 0, "", "", "hello"},
      {"x-y_z", kStripPunctuation, nullptr, "-", "x-yz"},
      {"~|\x7F", kStripPunctuation, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    StripChars(buf, c.flags, c.remove, c.keep);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  char buf[16] = " a\tb ";
  StripControlAndSpaces(buf);
  EXPECT_STREQ(buf, "ab");
}

TEST(TextHelpers, CaseAndBlanks) {
  char up[16] = "abc-\xC3\xA9z";
  EXPECT_EQ(UpperCaseText(up), up);
  EXPECT_STREQ(up, "ABC-\xC3\xA9Z");  // C rules: bytes above 127 stay
  char t[16] = "  x y  ";
  TrimTrailingSpaces(t);
  EXPECT_STREQ(t, "  x y");
  TrimLeadingSpaces(t);
  EXPECT_STREQ(t, "x y");
  char tab[8] = "x\t";
  // Only spaces are trimmed; a trailing tab stays.
  TrimTrailingSpaces(tab);
  EXPECT_STREQ(tab, "x\t");
}

}  // namespace
}  // namespace kip
