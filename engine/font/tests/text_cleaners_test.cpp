// Line separators, the text cleaners, OT_TAG and the integer helpers: the
// cases as tables.
#include <gtest/gtest.h>

#include "kip/engine/font/int_helpers.h"
#include "kip/engine/font/line_separators.h"
#include "kip/engine/ot_tag.h"

namespace eng {
namespace {

// Checks small text and integer helpers against tables of inputs and expected answers: finding and
// rewriting line separators, expanding character sets, stripping line breaks, four-byte tags, and
// comparisons that first cut their arguments to 16 bits. The tests share no state and can run in
// any order.
TEST(LineSeparators, ScanAndNormalize) {
  struct Case {
    std::string text;
    std::string separator;
  } cases[] = {
      {"a\r\nb\r\n\r\nc\r\n", "\r\n"},
      {"a\r\nb\nc\r\nd", "\n"},
      {"no breaks", ""},
      {"a" + std::string(20, '\n') + "b", ""},
      {"a" + std::string(15, '\n') + "b\rc", "\r"},
      {"a\xff\rb\xff", "\r"},
      {"a\n\rb\n\rc", "\n\r"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindLineSeparator(c.text).Scan(), c.separator) << c.text;
  // A limit scans up to and including its position.
  EXPECT_EQ(FindLineSeparator("a\nb\r\nc").Scan(1), "\n");
  EXPECT_EQ(FindLineSeparator("ab\r\nc\nd").Scan(4), "\r\n");

  struct Normal {
    std::string text;
    std::optional<std::string> out;
  } normals[] = {
      {"a\r\nb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
      {"a\r\nb\r\n\r\nc", "a\nb\n\nc"},
      {"a\rb\r", "a\nb\n"},
      {"plain", std::nullopt},
  };
  for (const Normal& c : normals) {
    // The mixed text is brought to CR LF, the others to LF. A text without line ends gives
    // nullopt, not a copy.
    const std::string separator = c.text == "a\r\nb\nc\r\nd" ? "\r\n" : "\n";
    EXPECT_EQ(NormalizeLineEnds(c.text, separator), c.out) << c.text;
  }
}

// A range is expanded while blanks and parentheses are dropped, so (a-e X) gives six characters. A
// bare closing parenthesis ends the set, and a backward range such as x-a leaves its first
// character.
TEST(TextCleaners, CharacterSetsAndStripping) {
  struct Case {
    const char* spec;
    const char* out;
  } cases[] = {
      {"(a-e X)", "abcdeX"}, {"a-c)d", "abc"}, {"\\(\\)'-", "()-"}, {"x-a", "x"}, {"a- 'c", "abc"}, {"a\\", "a"},
      {"-", ""},             {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCharacterSet(c.spec), c.out) << c.spec;
  EXPECT_EQ(ParseCharacterSet("(a-e X)").size(), 6u);
  EXPECT_EQ(StripLineBreaks("a\r\nb\nc"), "abc");
  // The 4 counts input characters: a, CR, LF and b are looked at, and two remain.
  EXPECT_EQ(StripLineBreaksN("a\r\nb\nc", 4), "ab");
}

TEST(SmallMembers, TagsAndIntegerHelpers) {
  OT_TAG kern, word, none, two;
  kern.FromText("kern");
  // The first character sits in the lowest byte; shorter text leaves the upper bytes zero.
  word.FromValue(uint32_t{'k'} | uint32_t{'e'} << 8 | uint32_t{'r'} << 16 | uint32_t{'n'} << 24);
  EXPECT_EQ(kern, word);
  none.FromText(nullptr);
  EXPECT_EQ(none.value, 0u);
  two.FromText("ab");
  EXPECT_EQ(two.value, uint32_t{'a'} | uint32_t{'b'} << 8);
  EXPECT_EQ(two.EqualsText("ab"), 1);
  EXPECT_EQ(two.DiffersFromText("abc"), 1);

  // 0xFFFE is -2 as a short: magnitude 2 below, 0xFFFF above as the sign.
  EXPECT_EQ(ShortToSignMagnitude(0xFFFE), 0xFFFF0002u);
  EXPECT_EQ(ShortToSignMagnitude(5), 5u);
  EXPECT_EQ(ShortToSignMagnitude(-32768), 0xFFFF8000u);
  EXPECT_EQ(IMaxU16(-1, 0xFFFF), 65535);
  // 0xFFFF is cut to a short, -1, which is more than -5.
  EXPECT_EQ(IMaxShort(-5, 0xFFFF), -1);
  EXPECT_EQ(IMinShort(3, 0x18000), -32768);
  EXPECT_EQ(UMin(1, 0xFFFFFFFFu), 1u);
  EXPECT_EQ(UMax(1, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(ShortMaxValue(), 32767);
  int32_t a = 1, b = 2;
  SwapInts(&a, &b);
  EXPECT_EQ(a * 10 + b, 21);
  EXPECT_EQ(CompareStringPointers("a", "b"), -1);
  // Bytes compare as unsigned, so 0xFF comes after a.
  EXPECT_EQ(CompareStringPointers("\xff", "a"), 1);
  EXPECT_EQ(CompareStringPointers("ab", "ab"), 0);
  EXPECT_EQ(CompareStringPointers("a", "ab"), -1);
}

}  // namespace
}  // namespace eng
