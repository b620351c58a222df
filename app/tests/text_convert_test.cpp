// UTF-8 / UTF-16 conversion, code pages by index, text-file decoding and the
// text buffers.
#include "kip/app/text_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kip {
namespace {

// Takes ints so that values such as 0xE9 and characters such as 'a' can be listed without casts;
// each is reduced to its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(static_cast<uint8_t>(x));
  return v;
}

TEST(Utf8, ValidityIsStrict) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xC3", false},                                 // cut sequence
      {"\xE9t\xE9", false},                            // Western text
      {"\xC0\xAF", false},                             // overlong "/"
      {"\xE0\x80\xAF", false},                         // overlong
      {"\xED\xA0\x80", false},                         // a surrogate
      {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},                 // five bytes
      {"\x80", false},                                 // a lone continuation byte
      {"a\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
  // A null pointer counts as valid, just as the empty string does.
  EXPECT_TRUE(IsValidUtf8(static_cast<const char*>(nullptr)));
}

TEST(Utf8ToWideBuf, ConvertsAndFallsBackToWesternOnlyForInvalidText) {
  char16_t buf[16];
  EXPECT_TRUE(Utf8ToWideBuf("caf\xC3\xA9 \xE2\x82\xAC", buf, 16));
  EXPECT_EQ(std::u16string(buf), u"café €");
  // One invalid sequence sends the whole text to the fallback: E9 becomes é and 80 becomes €,
  // giving the same result as the UTF-8 spelling above.
  EXPECT_TRUE(Utf8ToWideBuf("caf\xE9 \x80", buf, 16));  // not UTF-8: code page 1252
  EXPECT_EQ(std::u16string(buf), u"café €");
  // One code point outside the basic plane takes two UTF-16 units, which the capacity must allow
  // for.
  EXPECT_TRUE(Utf8ToWideBuf("\xF0\x9F\x98\x80", buf, 16));
  EXPECT_EQ(std::u16string(buf), u"\U0001F600");
  EXPECT_FALSE(Utf8ToWideBuf(nullptr, buf, 16));
  // A null source still terminates the buffer, so the previous text does not linger.
  EXPECT_EQ(buf[0], 0);
  EXPECT_FALSE(Utf8ToWideBuf("x", nullptr, 16));
  EXPECT_FALSE(Utf8ToWideBuf("x", buf, 0));
}

TEST(Utf8ToWideBuf, ATooSmallBufferCutsValidTextInsteadOfReadingItAsWestern) {
  // The text fits only in part: the cut falls on a code-point boundary and
  // what is kept is the UTF-8 reading, never "cafÃ©".
  char16_t buf[5];
  // Five units leave room for four and the terminator, exactly "café". The result is false because
  // text was lost, although the buffer holds a usable prefix.
  EXPECT_FALSE(Utf8ToWideBuf("caf\xC3\xA9s et th\xC3\xA9", buf, 5));
  EXPECT_EQ(std::u16string(buf), u"café");
  // A surrogate pair is never split.
  char16_t two[3];
  // After 'a' and the space kept for the terminator, one unit is left. The pair needs two, so it
  // is dropped whole.
  EXPECT_FALSE(Utf8ToWideBuf("a\xF0\x9F\x98\x80", two, 3));
  EXPECT_EQ(std::u16string(two), u"a");
  // Texts longer than 259 bytes in the common 260-unit buffer.
  std::string longText(300, 'x');
  longText += "\xC3\xA9";
  char16_t big[260];
  // 301 characters against 259 usable units: the é at the end is never reached, and the cut must
  // not be taken for invalid UTF-8.
  EXPECT_FALSE(Utf8ToWideBuf(longText.c_str(), big, 260));
  EXPECT_EQ(std::u16string(big), std::u16string(259, u'x'));
}

TEST(WideToUtf8, BuffersCutsAndBadSurrogates) {
  char buf[8];
  EXPECT_TRUE(WideToUtf8Buf(u"é€", buf, sizeof buf));
  EXPECT_STREQ(buf, "\xC3\xA9\xE2\x82\xAC");
  // With 7 bytes, "ab€" and its terminator take 6; a second € would need 9 in all. A cut returns
  // false but keeps the whole characters that fit.
  EXPECT_FALSE(WideToUtf8Buf(u"ab€€", buf, 7));  // "ab€" is 5 bytes, the next € does not fit
  EXPECT_STREQ(buf, "ab\xE2\x82\xAC");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  // Unlike a cut, an unpaired surrogate refuses the whole text: the buffer ends up empty, without
  // even the valid 'a' before it.
  EXPECT_FALSE(WideToUtf8Buf(lone, buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(WideToUtf8Dup(lone));
  EXPECT_FALSE(WideToUtf8Buf(nullptr, buf, sizeof buf));

  // The count is in UTF-16 units and the result in bytes without the terminator: two units, h and
  // é, give 1 + 2 = 3. A count of -1 reads up to the terminator.
  EXPECT_EQ(WideToUtf8N(u"héllo", 2, buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "h\xC3\xA9");
  EXPECT_EQ(WideToUtf8N(u"héllo", -1, buf, sizeof buf), 6u);
  EXPECT_EQ(WideToUtf8N(nullptr, -1, buf, sizeof buf), 0u);

  auto dup = WideToUtf8Dup(u"\U0001F600!");
  ASSERT_TRUE(dup);
  EXPECT_STREQ(dup.get(), "\xF0\x9F\x98\x80!");
  auto wide = Utf8ToWideDup("\xC3\xA9t\xC3\xA9");
  ASSERT_TRUE(wide);
  EXPECT_EQ(std::u16string(wide.get()), u"été");
  // The allocating form has no Western fallback: bytes that Utf8ToWideBuf would read as code page
  // 1252 give null here.
  EXPECT_FALSE(Utf8ToWideDup("\xE9t\xE9"));
  EXPECT_FALSE(Utf8ToWideDup(nullptr));
}

// A leading mark chooses the encoding and is left out of the text. Without one, valid UTF-8 is
// kept and anything else is read as code page 1252; the same fallback applies after a UTF-8 mark,
// so EF BB BF E9 gives é. In UTF-16 an odd last byte is dropped, while a lone surrogate fails and
// leaves the text empty. The pair case reads 3D D8 00 DE as D83D DE00, which is U+1F600.
TEST(DecodeTextToUtf8, MarksAndFallbacks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
    bool result;
  } cases[] = {
      {"UTF-8 mark", Bytes({0xEF, 0xBB, 0xBF, 0x41}), "A", true},
      {"UTF-16 big-endian", Bytes({0xFE, 0xFF, 0x00, 0x41}), "A", true},
      {"UTF-16 little-endian", Bytes({0xFF, 0xFE, 0x41, 0x00}), "A", true},
      {"Western byte", Bytes({0xE9}), "\xC3\xA9", true},
      {"UTF-8 without a mark", Bytes({0xC3, 0xA9, 0x21}), "\xC3\xA9!", true},
      {"UTF-16 pair", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80", true},
      {"UTF-16 with an odd last byte", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "A", true},
      {"only a mark", Bytes({0xFF, 0xFE}), "", true},
      {"UTF-16 lone surrogate", Bytes({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}), "", false},
      {"invalid bytes after a UTF-8 mark", Bytes({0xEF, 0xBB, 0xBF, 0xE9}), "\xC3\xA9", true},
      {"code page 1252 C1 range", Bytes({0x80, 0x81, 0x9F}), "\xE2\x82\xAC\xC2\x81\xC5\xB8", true},
      {"nothing", Bytes({}), "", true},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that an empty result cannot be hidden by, or confused with, the
    // text of the case before.
    std::string out;
    EXPECT_EQ(DecodeTextToUtf8(c.bytes, out), c.result) << c.name;
    EXPECT_EQ(out, c.text) << c.name;
  }
}

TEST(DecodeTextToUtf8, BufferFormSwapsInPlaceSetsLengthAndCuts) {
  std::vector<uint8_t> be = Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9});
  // The length goes in as the number of source bytes and comes back as the number of bytes
  // written, without the terminator; it must be set again before each call.
  size_t length = be.size();
  char out[16];
  EXPECT_TRUE(DecodeTextToUtf8(be.data(), &length, out, sizeof out));
  EXPECT_STREQ(out, "A\xC3\xA9");
  EXPECT_EQ(length, 3u);
  // The caller's bytes are modified, mark included: FE FF 00 41 becomes FF FE 41 00. Input that
  // must stay as it was has to be copied first.
  EXPECT_EQ(be, Bytes({0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00}));  // swapped in place

  std::vector<uint8_t> bom = Bytes({0xEF, 0xBB, 0xBF, 0x41});
  length = bom.size();
  EXPECT_TRUE(DecodeTextToUtf8(bom.data(), &length, out, sizeof out));
  EXPECT_STREQ(out, "A");
  EXPECT_EQ(length, 1u);

  std::vector<uint8_t> text = Bytes({'a', 0xC3, 0xA9, 'b'});
  length = text.size();
  char small[3];
  // "aé" needs 1 + 2 bytes and a terminator, 4 in all, but there are only 3, so the cut falls back
  // to "a" and the length follows it.
  EXPECT_FALSE(DecodeTextToUtf8(text.data(), &length, small, sizeof small));
  EXPECT_STREQ(small, "a");  // never half of "é"
  EXPECT_EQ(length, 1u);
}

TEST(CodePages, IndexTable) {
  // The position in this list is the encoding index, so its order is part of what is checked.
  const uint32_t expected[] = {65001, 10000, 1252, 932, 950, 936, 949, 1256, 1255, 1253, 1251, 874};
  for (int i = 0; i < 12; ++i) {
    uint32_t cp = 0;
    EXPECT_TRUE(TextEncodingToCodePage(i, &cp));
    EXPECT_EQ(cp, expected[i]);
  }
  // The 7 is a marker: a refused index must leave the caller's value untouched.
  uint32_t cp = 7;
  EXPECT_FALSE(TextEncodingToCodePage(12, &cp));
  EXPECT_FALSE(TextEncodingToCodePage(-1, &cp));
  EXPECT_EQ(cp, 7u);
}

TEST(ConvertCodePage, CasesAndBadInput) {
  char out[16];
  EXPECT_TRUE(ConvertCodePage("caf\xC3\xA9", out, sizeof out, kEncUtf8, kEncWestern));
  EXPECT_STREQ(out, "caf\xE9");
  EXPECT_TRUE(ConvertCodePage("caf\xC3\xA9", out, sizeof out, kEncUtf8, kEncMacRoman));
  EXPECT_STREQ(out, "caf\x8E");
  EXPECT_TRUE(ConvertCodePage("\x8E", out, sizeof out, kEncMacRoman, kEncWestern));
  EXPECT_STREQ(out, "\xE9");
  EXPECT_TRUE(ConvertCodePage("\xE6\x97\xA5\xE6\x9C\xAC", out, sizeof out, kEncUtf8, kEncJapanese));
  EXPECT_STREQ(out, "\x93\xFA\x96\x7B");  // 日本

  // Equal indexes copy, cut and terminated.
  EXPECT_TRUE(ConvertCodePage("abcdef", out, 4, kEncWestern, kEncWestern));
  EXPECT_STREQ(out, "abc");
  // Three usable bytes would end on C3, half of é, so even a plain copy steps back to the last
  // whole character.
  EXPECT_TRUE(ConvertCodePage("ab\xC3\xA9", out, 4, kEncUtf8, kEncUtf8));
  EXPECT_STREQ(out, "ab");

  // Refusals leave an empty buffer.
  std::strcpy(out, "junk");
  EXPECT_FALSE(ConvertCodePage("x", out, sizeof out, 0, 12));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(ConvertCodePage("x", out, sizeof out, -1, 2));
  EXPECT_FALSE(ConvertCodePage("\xE6\x97\xA5", out, sizeof out, kEncUtf8, kEncWestern));  // 日 is not Western
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(ConvertCodePage("\xE9", out, sizeof out, kEncUtf8, kEncWestern));  // not UTF-8
  EXPECT_FALSE(ConvertCodePage("\x81", out, sizeof out, kEncJapanese, kEncUtf8));  // a lead byte alone
  // Three é take three Western bytes and a terminator, one more than the buffer has. A real
  // conversion is refused rather than cut, unlike the copy between equal indexes above.
  EXPECT_FALSE(ConvertCodePage("\xC3\xA9\xC3\xA9\xC3\xA9", out, 3, kEncUtf8, kEncWestern));  // too small
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(ConvertCodePage(nullptr, out, sizeof out, 0, 2));
  EXPECT_FALSE(ConvertCodePage("x", nullptr, 4, 0, 2));

  // Lengths include the terminator: "café" is 4 Western bytes + 1 = 5, or 5 UTF-8 bytes + 1 = 6.
  // Both an unknown index and a character the target lacks give -1.
  EXPECT_EQ(ConvertedLength("caf\xC3\xA9", kEncUtf8, kEncWestern), 5);
  EXPECT_EQ(ConvertedLength("caf\xE9", kEncWestern, kEncUtf8), 6);
  EXPECT_EQ(ConvertedLength("abc", 3, 3), 4);
  EXPECT_EQ(ConvertedLength("abc", 3, 12), -1);
  EXPECT_EQ(ConvertedLength("\xE6\x97\xA5", kEncUtf8, kEncWestern), -1);

  char fixed[kFixedTextSize];
  EXPECT_TRUE(Utf8ToWestern("\xE2\x82\xAC", fixed));
  EXPECT_STREQ(fixed, "\x80");
  EXPECT_TRUE(WesternToUtf8("\x80", fixed));
  EXPECT_STREQ(fixed, "\xE2\x82\xAC");
  EXPECT_TRUE(Utf8ToMacintosh("\xEF\xA3\xBF", fixed));  // the Apple logo
  EXPECT_STREQ(fixed, "\xF0");
  EXPECT_TRUE(MacintoshToUtf8("\xDB", fixed));
  EXPECT_STREQ(fixed, "\xE2\x82\xAC");
  const std::string tooLong(300, 'e');
  // Text longer than the fixed buffer is refused and the buffer emptied, not cut.
  EXPECT_FALSE(Utf8ToWestern(tooLong.c_str(), fixed));
  EXPECT_STREQ(fixed, "");
}

TEST(WideStrBuf, GrowsFromItsInlineBuffer) {
  WideStrBuf b;
  EXPECT_TRUE(b.IsInline());
  EXPECT_EQ(b.capacity(), 260u);
  EXPECT_EQ(b.text()[0], 0);
  b.Append(u"abc");
  b.AppendUnit(u'd');
  EXPECT_EQ(std::u16string(b.text()), u"abcd");
  b.Reserve(10);
  EXPECT_TRUE(b.IsInline());
  const std::u16string many(300, u'x');
  b.Append(many);
  EXPECT_FALSE(b.IsInline());
  // 4 units present, 300 new and a terminator make 305, beyond the inline 260. The buffer grows by
  // the request plus one, 301, to 561.
  EXPECT_EQ(b.capacity(), 260u + 301u);
  EXPECT_EQ(b.length(), 304u);
  EXPECT_EQ(std::u16string(b.text()), u"abcd" + many);
  // The view points into the buffer being grown: 304 + 304 + 1 = 609 exceeds 561, so the source
  // text must survive the move to new storage.
  b.Append(std::u16string_view(b.text(), b.length()));  // a piece of itself
  EXPECT_EQ(b.length(), 608u);
  EXPECT_EQ(std::u16string(b.text()).substr(304), u"abcd" + many);
  b.Reserve(1);  // room left: the capacity grows by at least 260
  b.Reset();
  EXPECT_TRUE(b.IsInline());
  EXPECT_EQ(b.length(), 0u);
  EXPECT_EQ(b.text()[0], 0);
}

TEST(StrBufRecord, ReserveAssignFormat) {
  StrBufRecord r;
  EXPECT_EQ(r.size(), 256u);
  r.Assign("hello");
  EXPECT_STREQ(r.text(), "hello");
  EXPECT_EQ(r.length(), 5u);
  r.Reserve(100);
  EXPECT_EQ(r.size(), 256u);
  r.Reserve(300);
  // Growth is the larger of 1024 and the request plus one: 300 adds 1024, giving 1280, and 5000
  // then adds 5001.
  EXPECT_EQ(r.size(), 256u + 1024u);
  EXPECT_STREQ(r.text(), "hello");
  r.Reserve(5000);
  EXPECT_EQ(r.size(), 1280u + 5001u);
  // Source and destination overlap, one byte apart, so the text must not be overwritten before it
  // is read.
  r.Assign(r.text() + 1);  // a piece of itself
  EXPECT_STREQ(r.text(), "ello");
  r.Assign(nullptr);
  EXPECT_STREQ(r.text(), "");
  // A format from a table asking for more than it is given.
  r.Format("%s has %d glyphs%s", {"Font", 3});
  EXPECT_STREQ(r.text(), "Font has 3 glyphs");
  std::strcpy(r.text(), "abc");
  // Writing through text() bypasses the record, so the stored length must be brought up to date by
  // hand.
  r.UpdateLength();
  EXPECT_EQ(r.length(), 3u);

  EXPECT_EQ(FormatWideAlloc(u"%s: %d%%", {"Größe", 12}), u"Größe: 12%");
  const char* a = "x";
  const char* b = "x";
  const char* c = nullptr;
  // The arguments are addresses of string pointers. Null differs from any text but equals another
  // null.
  EXPECT_TRUE(CStrPtrEqual(&a, &b));
  EXPECT_FALSE(CStrPtrEqual(&a, &c));
  EXPECT_TRUE(CStrPtrEqual(&c, &c));
  char* p = static_cast<char*>(std::malloc(4));
  FreeAndNull(&p);
  EXPECT_EQ(p, nullptr);
  // The pointer is already null after the first call, so a repeated call must be harmless.
  FreeAndNull(&p);
}

}  // namespace
}  // namespace kip
