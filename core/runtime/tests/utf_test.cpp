// The one UTF codec: well-formed texts round trip, ill-formed ones are
// refused.
#include "kip/runtime/utf.h"

#include <gtest/gtest.h>

namespace kip::text {
namespace {

// Both decoders must refuse each row: the whole-string one by returning false, the
// single-character one by a length of 0. Decoded without checks, C0 AF would give 0x2F, ED A0 80
// would give 0xD800 and F4 90 80 80 would give 0x110000.
TEST(Utf, IllFormedUtf8IsRefused) {
  const struct {
    const char* what;
    // Built from a plain literal, which ends at the first NUL, so a row holding a zero byte would
    // need an explicit length.
    std::string bytes;
  } cases[] = {
      {"overlong slash", "\xC0\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above 0x10FFFF", "\xF4\x90\x80\x80"},
      {"cut sequence", "\xE2\x82"},
      {"lone continuation", "\x80"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    std::u32string out;
    EXPECT_FALSE(Utf8ToUtf32(c.bytes, out)) << c.what;
    char32_t cp = 0;
    EXPECT_EQ(DecodeUtf8At(c.bytes, 0, cp), 0) << c.what;
  }
}

TEST(Utf, ScalarValuesRoundTripThroughEveryForm) {
  // Values on both sides of each change in encoded length, and of the surrogate gap.
  const std::u32string text = {U'A', 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  const std::string utf8 = Utf32ToUtf8(text);
  EXPECT_EQ(utf8.size(), 1u + 1 + 2 + 2 + 3 + 3 + 3 + 3 + 3 + 4 + 4);
  std::u32string back;
  ASSERT_TRUE(Utf8ToUtf32(utf8, back));
  EXPECT_EQ(back, text);
  const std::u16string utf16 = Utf32ToUtf16(text);
  EXPECT_EQ(utf16.size(), text.size() + 2);  // two surrogate pairs
  ASSERT_TRUE(Utf16ToUtf32(utf16, back));
  EXPECT_EQ(back, text);
  char32_t cp = 0;
  // The payload bits are 0, 0x1F, 0x18 and 0: 0x1F000 + 0x600 = 0x1F600.
  EXPECT_EQ(DecodeUtf8At("\xF0\x9F\x98\x80", 0, cp), 4);
  EXPECT_EQ(cp, 0x1F600u);
}

TEST(Utf, UnpairedSurrogatesInUtf16AreRefused) {
  std::u32string out;
  EXPECT_FALSE(Utf16ToUtf32(std::u16string{0xD800}, out));
  // A low half with no high half before it, then a high half followed by an ordinary unit.
  EXPECT_FALSE(Utf16ToUtf32(std::u16string{0xDC00, u'a'}, out));
  EXPECT_FALSE(Utf16ToUtf32(std::u16string{0xD800, u'a'}, out));
}

}  // namespace
}  // namespace kip::text
