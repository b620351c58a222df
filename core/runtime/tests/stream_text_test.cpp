// Text output and input on streams, numbers as text.
#include "kip/testing/oracles.h"
#include "kip/runtime/stream_text.h"

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "kip/runtime/services.h"
#include "stream_test_util.h"
#include "recording_services.h"

namespace kip {
namespace {

using testing::FailureOf;
using testing::HeapText;
using testing::kNoFailure;
using testing::NewHeap;

// The line-end mode outlives the stream it was used with, so the fixture puts it back to CR after
// a test. PutRoutinesAndLengthPrefixedStrings, for one, ends with CRLF in force.
class TextTest : public testing::StreamTest {
 protected:
  void TearDown() override {
    MStreamSetLineEnd(kLineEndCR);
    StreamTest::TearDown();
  }
};

// The CR that arrives through %s must stay a single byte in each mode, since only CRs in the
// format stand for line ends. The returned count is taken after translation: 7 bytes for CR and
// LF, 9 for CRLF.
TEST_F(TextTest, PrintfTranslatesTheFormatsLineEndsOnly) {
  struct Case {
    int16_t mode;
    const char* expected;
  } cases[] = {{kLineEndCR, "a\rb\r<\r>"}, {kLineEndCRLF, "a\r\nb\r\n<\r>"}, {kLineEndLF, "a\nb\n<\r>"}};
  for (const Case& c : cases) {
    MStreamSetLineEnd(c.mode);
    Obj heap = NewHeap();
    EXPECT_EQ(MStreamPrintf(heap, "a\rb\r<%s>", "\r"), static_cast<int32_t>(std::strlen(c.expected)));
    EXPECT_EQ(HeapText(heap), c.expected) << c.mode;
    ObjectFree(heap);
  }
  // The argument is a choice number, not a mode, and the call answers the mode it selected. Choice
  // 1 comes last so that the getter below finds CR.
  EXPECT_EQ(MStreamSetLineEndFor(0), kLineEndCRLF);
  EXPECT_EQ(MStreamSetLineEndFor(2), kLineEndLF);
  EXPECT_EQ(MStreamSetLineEndFor(1), kLineEndCR);
  EXPECT_EQ(MStreamGetLineEnd(), kLineEndCR);
}

TEST_F(TextTest, LongTextsAreWrittenWhole) {
  Obj heap = NewHeap();
  const std::string long300(300, 'x');
  EXPECT_EQ(MStreamPrintf(heap, "%s", long300.c_str()), 300);
  const std::string long5000(5000, 'y');
  MStreamPrintf(heap, "[%s]", long5000.c_str());
  EXPECT_EQ(HeapText(heap), long300 + "[" + long5000 + "]");
  ObjectFree(heap);

  // The PostScript string writer once stopped after 768 bytes.
  heap = NewHeap();
  // Each parenthesis gains a backslash, so 2000 bytes become 4000. With false no enclosing
  // parentheses are added, or the size would be 4002.
  MStreamPutPSString(heap, std::string(2000, '('), false);
  EXPECT_EQ(HeapText(heap).size(), 4000u);
  ObjectFree(heap);
}

TEST_F(TextTest, PostScriptStringEscapes) {
  Obj heap = NewHeap();
  // The length 7 is given because the input is raw bytes. Newline and 0xE9 become three-digit
  // octal (233 is 351 in octal), while 0x7F and 0x80 pass through as they are.
  MStreamPutPSString(heap, std::string("(a\n\xE9\x7F\x80\\", 7), true);
  EXPECT_EQ(HeapText(heap), "(\\(a\\012\\351\x7F\x80\\\\)");
  ObjectFree(heap);
}

TEST_F(TextTest, PutRoutinesAndLengthPrefixedStrings) {
  Obj heap = NewHeap();
  MStreamSetLineEnd(kLineEndCRLF);
  MStreamPutCString(heap, "ab");
  MStreamPutNewline(heap);
  MStreamPutCStringZ(heap, "c");
  MStreamPutPString(heap, "xyz");
  MStreamPutByte(heap, 0x1FF);
  // The explicit length keeps the embedded zero: 2 for the text, 2 for CR LF, 2 for c and its
  // zero, 4 for the counted string, 1 for the byte. 0x1FF is cut to its low byte.
  EXPECT_EQ(HeapText(heap), std::string("ab\r\nc\0\3xyz\xFF", 11));
  // A text too long for its length byte is refused, not written corrupted.
  const std::string tooLong(256, 'p');
  EXPECT_EQ(FailureOf([&] { MStreamPutPString(heap, tooLong.c_str()); }), kFailShortWrite);
  // Still 11 bytes: the refusal comes before even the length byte is written.
  EXPECT_EQ(HeapText(heap).size(), 11u);
  ObjectFree(heap);

  uint8_t p[8];
  // The limit counts characters, without the length byte here or the terminating zero in
  // PStringToCString below. So "hello" is stored as 3, h, e, l, and then read back as "he".
  CopyToPascalString("hello", p, 3);
  EXPECT_EQ(p[0], 3);
  char c[8];
  PStringToCString(p, c, 2);
  EXPECT_STREQ(c, "he");
  uint8_t q[8];
  PStringCopy(q, p);
  EXPECT_EQ(PStringCompare(p, q), 0);
  // Index 0 is the length, so index 3 is the last character: "hel" becomes "hex" and sorts after
  // p.
  q[3] = 'x';
  EXPECT_LT(PStringCompare(p, q), 0);
  PStringToCStringInPlace(q);
  EXPECT_STREQ(reinterpret_cast<char*>(q), "hex");
}

TEST_F(TextTest, CharactersAndCopies) {
  Obj heap = NewHeap("ab");
  EXPECT_EQ(MStreamGetChar(heap), 'a');
  EXPECT_EQ(MStreamGetByteExact(heap), 'b');
  // At the end of the stream MStreamGetChar answers -1, whereas MStreamGetByteExact raises a
  // failure.
  EXPECT_EQ(MStreamGetChar(heap), -1);
  EXPECT_EQ(FailureOf([&] { MStreamGetByteExact(heap); }), kFailEndOfInput);
  ObjectFree(heap);

  const std::string data(1000, 'd');
  Obj from = NewHeap(data);
  Obj to = NewHeap();
  EXPECT_TRUE(MStreamCopy(from, to, 600));
  // A null destination still advances the source. Of 1000 bytes, 600 are copied, 100 dropped and
  // the last 300 copied, which leaves 900 in the target and nothing for the final one-byte copy.
  EXPECT_TRUE(MStreamCopy(from, nullptr, 100));  // skipped
  EXPECT_TRUE(MStreamCopyRest(from, to));
  EXPECT_EQ(HeapText(to).size(), 900u);
  EXPECT_FALSE(MStreamCopy(from, to, 1));
  ObjectFree(from);
  ObjectFree(to);
}

// Splits the bytes into lines through the fixed-buffer reader. A true result from MStreamReadLine
// means the input ended, yet the buffer may still hold text, so it has to be looked at before
// stopping. lastEnded becomes true when no such text was left, which includes empty input.
std::vector<std::string> Lines(const std::string& bytes, bool* lastEnded = nullptr) {
  Obj heap = NewHeap(bytes);
  std::vector<std::string> lines;
  char buffer[64];
  for (;;) {
    const bool end = MStreamReadLine(heap, buffer, sizeof buffer);
    if (end) {
      if (buffer[0]) lines.push_back(buffer);  // a last line with no line end
      if (lastEnded) *lastEnded = !buffer[0];
      break;
    }
    lines.push_back(buffer);
  }
  ObjectFree(heap);
  return lines;
}

TEST_F(TextTest, LineReadingOverEveryLineEnd) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("ab\nc\n\nd\n"), (V{"ab", "c", "", "d"}));
  EXPECT_EQ(Lines("ab\rc\r\rd\r"), (V{"ab", "c", "", "d"}));
  // CR LF ends the line at CR; the LF then ends an empty line.
  EXPECT_EQ(Lines("ab\r\nc\r\n"), (V{"ab", "", "c", ""}));
  bool lastEnded = true;
  EXPECT_EQ(Lines("x\ny", &lastEnded), (V{"x", "y"}));
  EXPECT_FALSE(lastEnded);
  EXPECT_EQ(Lines(""), V{});
  EXPECT_EQ(Lines(std::string("a\0b\xFF\n", 5))[0].size(), 1u);  // C text stops at the zero
}

TEST_F(TextTest, LongLinesAreCutAndReported) {
  const std::string line(100, 'L');
  Obj heap = NewHeap(line + "\nnext\n");
  char buffer[10];
  bool cut = false;
  EXPECT_FALSE(MStreamReadLine(heap, buffer, sizeof buffer, &cut));
  EXPECT_TRUE(cut);
  // Ten bytes hold nine characters and the terminating zero. The other 91 characters of the line
  // are consumed too, which is why the next read gives "next" and not more of the same line.
  EXPECT_EQ(std::string(buffer), std::string(9, 'L'));
  EXPECT_FALSE(MStreamReadLine(heap, buffer, sizeof buffer, &cut));
  EXPECT_FALSE(cut);
  EXPECT_STREQ(buffer, "next");
  Send<sel::MStreamSetPosition_t>(heap, 0);
  std::string whole;
  // The string overload has no buffer size to respect, so the same line comes back uncut.
  EXPECT_FALSE(MStreamReadLine(heap, whole));
  EXPECT_EQ(whole, line);
  ObjectFree(heap);
}

// Values are 16.16 fixed point: 1.5 is 1.5 * 65536 = 0x18000. Point and comma are both accepted.
// 0.1234567 scales to about 8090.86 and rounds to 8091, 0x1F9B. A value just under 32768 is held
// at the maximum and still counts as kFixOk; the negative limit is -0x7FFFFFFF, not the lowest
// int32_t.
TEST(TextNumbers, TextToFix) {
  struct Case {
    const char* text;
    int result;
    int32_t value;
  } cases[] = {
      {"1.5", kFixOk, 0x18000},
      {"-0.25", kFixOk, -0x4000},
      {"1,5", kFixOk, 0x18000},
      {"  +2", kFixOk, 0x20000},
      {"12a", kFixNotANumber, 0},
      {"1.2.3", kFixNotANumber, 0},
      {"1-", kFixNotANumber, 0},
      {"40000", kFixTooLarge, 0x7FFFFFFF},
      {"-40000.5", kFixTooLargeNegative, static_cast<int32_t>(0x80000001)},
      {"32767.9999999", kFixOk, 0x7FFFFFFF},
      {"0.1234567", kFixOk, 0x1F9B},
      {"", kFixOk, 0},
  };
  for (const Case& c : cases) {
    // A start value found in no case shows that the result is written even when the text is not a
    // number.
    int32_t v = 12345;
    EXPECT_EQ(TextToFix(c.text, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(TextNumbers, NumbersToText) {
  EXPECT_EQ(FixToText3(0x18000), "1.5");
  EXPECT_EQ(FixToText3(0x20000), "2");
  EXPECT_EQ(FixToText3(-0x4000), "-0.25");
  // 0x15556 is about 1.33334, cut to two decimals; trailing zeros are dropped, as 2.5 below shows.
  EXPECT_EQ(FixToText2(0x15556), "1.33");
  EXPECT_EQ(FixToText2(0x28000), "2.5");
  EXPECT_EQ(RealToText(0.1), "0.1");
  EXPECT_EQ(RealToText(-3.0), "-3");
  EXPECT_EQ(ShortToText(-32768), "-32768");
  EXPECT_EQ(LongToText(2147483647), "2147483647");
  EXPECT_EQ(HexTextToInt("1fF"), 0x1FFu);
  // 256 lies outside the range of a digit's value and marks a character that is not hexadecimal.
  EXPECT_EQ(HexDigitValue('g'), 256);
  EXPECT_EQ(SwapShort(0x1234), 0x3412);
  EXPECT_EQ(SwapLong(0x12345678u), 0x78563412u);
  uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Counts are in elements, not bytes. Two longs turn the array into 4 3 2 1 8 7 6 5; the single
  // short swapped afterwards exchanges only the leading 4 and 3.
  SwapLongs(words, 2);
  EXPECT_EQ(words[0], 4);
  EXPECT_EQ(words[4], 8);
  SwapShorts(words, 1);
  EXPECT_EQ(words[0], 3);
}

TEST(TextNumbers, DialogFields) {
  int32_t v = 0;
  EXPECT_TRUE(ParseHexField("0x1F", &v));
  EXPECT_EQ(v, 0x1F);
  // An empty hex field is valid and reads as -1; Hex4FieldText(-1) gives the empty text back, so
  // the two agree.
  EXPECT_TRUE(ParseHexField("", &v));
  EXPECT_EQ(v, -1);
  EXPECT_FALSE(ParseHexField("G", &v));
  EXPECT_FALSE(ParseHexField("123456789", &v));
  // A number out of range is accepted and held at the limit, while nine hex digits above are
  // refused.
  EXPECT_TRUE(ParseLongField("-99999999999", &v));
  EXPECT_EQ(v, -2147483647);
  EXPECT_TRUE(ParseLongField("", &v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(ParseLongField("1 2", &v));
  EXPECT_TRUE(ParseFixField("-", &v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(ParseFixField("x", &v));
  EXPECT_EQ(Hex4FieldText(0x41), "0041");
  EXPECT_EQ(Hex4FieldText(-1), "");

  // The user's separator appears on display only.
  testing::RecordingServices services;
  services.decimalSeparator = ',';
  EXPECT_EQ(FixFieldText(0x18000), "1,5");
  EXPECT_TRUE(ParseFixField("2,25", &v));
  EXPECT_EQ(v, 0x24000);
  static std::string shown;
  SetDialogItemTextOps({[](int, const std::string& t) { shown = t; }, [](int) { return shown; }});
  DlgSetItemFix(3, -0x8000);
  EXPECT_EQ(shown, "-0,5");
  EXPECT_TRUE(DlgGetItemFix(3, &v));
  EXPECT_EQ(v, -0x8000);
  DlgSetItemLong(3, 42);
  EXPECT_TRUE(DlgGetItemLong(3, &v));
  EXPECT_EQ(v, 42);
  // With empty operations there is no text to read, and the getter answers false.
  SetDialogItemTextOps({});
  EXPECT_FALSE(DlgGetItemLong(3, &v));
}

// Builds a locale whose decimal point is ',' in a scratch folder; empty when
// the system cannot.
std::string CommaLocaleFolder() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/kip-locale-XXXXXX";
  if (!::mkdtemp(pattern)) return {};
  const std::string folder = pattern;
  const std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
  // localedef can exit with a nonzero status after mere warnings, so the run only counts as failed
  // if the locale is absent as well.
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder + "/de_DE.UTF-8")) return {};
  return folder;
}

TEST(TextNumbers, NumbersIgnoreTheProcessLocale) {
  const std::string folder = CommaLocaleFolder();
  if (folder.empty()) KIP_ORACLE_MISSING("a locale with a decimal comma (built with localedef)", "locales");
  ::setenv("LOCPATH", folder.c_str(), 1);
  // LOCPATH has to be set before this call, because setlocale searches it for the name.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Without this check the expectations below could pass under a locale that uses a point anyway.
  ASSERT_STREQ(probe, "1,5");  // the locale is in force

  // This test does not use the StreamTest fixture, so it installs the stream classes and opens its
  // failure frame itself.
  InstallStreamClasses();
  FailFrame frame;
  Obj heap = NewHeap();
  MStreamPrintf(heap, "%.2f %g", 2.25, 0.5);
  EXPECT_EQ(HeapText(heap), "2.25 0.5");
  ObjectFree(heap);
  EXPECT_EQ(RealToText(1.25), "1.25");
  EXPECT_EQ(FixToText3(0x18000), "1.5");
  int32_t v = 0;
  EXPECT_EQ(TextToFix("1.5", &v), kFixOk);
  EXPECT_EQ(v, 0x18000);

  // The locale belongs to the whole process, so it is put back before other tests run and before
  // its folder is deleted.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kip
