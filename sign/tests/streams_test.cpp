// Byte streams: memory, file, base64 (8-bit and UTF-16) and capturing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kip/sign/error.h"
#include "kip/sign/streams.h"
#include "support/sign_test_support.h"

namespace sign {
namespace {

using testing::ThrowsCode;

TEST(MemoryStream, ReadsToItsEndAndRefusesMore) {
  uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MemoryStream s;
  s.Attach(10, data, true);
  uint8_t out[10];
  s.Read(out, 0);
  EXPECT_EQ(s.Position(), 0);
  s.Read(out, 10);
  EXPECT_EQ(std::memcmp(out, data, 10), 0);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(s.Remaining(), 0);
  EXPECT_EQ(ThrowsCode([&] { s.Read(out, 1); }), kErrStreamShort);
  EXPECT_EQ(s.Position(), 10);
}

TEST(MemoryStream, NegativeCountsAreRefusedBeforeAnythingMoves) {
  uint8_t data[4] = {1, 2, 3, 4};
  MemoryStream s;
  s.Attach(4, data, true);
  uint8_t out[4];
  // INT32_MIN is tried beside -1 because it has no positive counterpart in 32 bits: code that
  // negated the count would overflow.
  EXPECT_EQ(ThrowsCode([&] { s.Read(out, -1); }), kErrStreamShort);
  EXPECT_EQ(ThrowsCode([&] { s.Read(out, INT32_MIN); }), kErrStreamShort);
  EXPECT_EQ(s.Position(), 0);
  MemoryStream w;
  EXPECT_EQ(ThrowsCode([&] { w.Write(data, -5); }), kErrStreamFull);
  EXPECT_EQ(ThrowsCode([&] { w.Allocate(-1, nullptr); }), kErrStreamFull);
  EXPECT_EQ(w.Size(), 0);
}

TEST(MemoryStream, GrowsInWholeStepsAndNeverPastTwoGigabytes) {
  MemoryStream s;
  std::vector<uint8_t> bytes(100, 0xAB);
  // Size() tells the capacity and Position() the bytes written: 100 bytes already take a whole
  // step of 16384.
  s.Write(bytes.data(), 100);
  EXPECT_EQ(s.Size(), 16384);
  EXPECT_EQ(s.Position(), 100);
  std::vector<uint8_t> more(16300, 0xCD);
  // 100 + 16300 = 16400 is 16 more than the first step holds, so the buffer grows to two steps,
  // 32768.
  s.Write(more.data(), 16300);
  EXPECT_EQ(s.Size(), 32768);
  EXPECT_EQ(s.Position(), 16400);
  EXPECT_EQ(s.Data()[99], 0xAB);
  EXPECT_EQ(s.Data()[100], 0xCD);
  // position + n past 2^31 - 1 must not wrap into a small allocation.
  EXPECT_EQ(ThrowsCode([&] { s.Write(bytes.data(), INT32_MAX); }), kErrStreamFull);
  EXPECT_EQ(s.Position(), 16400);
}

TEST(MemoryStream, BorrowedAndFixedBuffersNeverGrow) {
  uint8_t data[4] = {1, 2, 3, 4};
  MemoryStream s;
  s.Attach(4, data, true);
  const uint8_t big[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(ThrowsCode([&] { s.Write(big, 5); }), kErrStreamFull);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(s.Detach(), nullptr);  // borrowed: the stream keeps reading it
  uint8_t one;
  s.Read(&one, 1);
  EXPECT_EQ(one, 1);

  MemoryStream exact;
  exact.Allocate(3, nullptr);
  // With a growth step of 0 the three allocated bytes are the limit: a fourth is refused instead
  // of enlarging the buffer.
  exact.SetGrowthStep(0);
  exact.Write(big, 3);
  EXPECT_EQ(ThrowsCode([&] { exact.Write(big, 1); }), kErrStreamFull);
  // An owned buffer passes to the caller, who must release it with std::free; the stream is left
  // with size 0.
  uint8_t* owned = exact.Detach();
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(exact.Size(), 0);
  std::free(owned);
}

TEST(FileStream, OpensReadsAndRefuses) {
  FileStream f;
  EXPECT_EQ(ThrowsCode([&] { f.Open("/nonexistent/kip-sign-missing"); }), kErrStreamOpen);
  EXPECT_EQ(ThrowsCode([&] { f.Open("."); }), kErrStreamOpen);  // not a regular file
  testing::TempFile fifo("");
  // TempFile has made a regular file, and mkfifo fails on a name that exists, so the file goes
  // first. The destructor later removes the FIFO by the same name.
  std::remove(fifo.path().c_str());
  ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
  EXPECT_EQ(ThrowsCode([&] { f.Open(fifo.path().c_str()); }), kErrStreamOpen);  // and no wait for a writer

  testing::TempFile empty("");
  f.Open(empty.path().c_str());
  EXPECT_TRUE(f.AtEnd());
  EXPECT_EQ(f.Remaining(), 0);

  testing::TempFile five("abcde");
  f.Open(five.path().c_str());
  char out[8] = {};
  f.Read(out, 3);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(f.Remaining(), 2);
  // Two bytes are left, so three cannot be had. A file reports this as kErrStreamIo, where a
  // memory stream gives kErrStreamShort; a negative count gives kErrStreamShort in both.
  EXPECT_EQ(ThrowsCode([&] { f.Read(out, 3); }), kErrStreamIo);
  EXPECT_EQ(ThrowsCode([&] { f.Read(out, -1); }), kErrStreamShort);
}

TEST(FileStream, SparseFileOfTwoGigabytesIsRefused) {
  testing::TempFile sparse("");
  // truncate sets the length without writing data. The 2147483658 bytes are more than Remaining()
  // can return in an int32_t.
  ASSERT_EQ(::truncate(sparse.path().c_str(), (int64_t{1} << 31) + 10), 0);
  FileStream f;
  EXPECT_EQ(ThrowsCode([&] { f.Open(sparse.path().c_str()); }), kErrStreamOpen);
  // Just below the limit the file opens and reports its size.
  ASSERT_EQ(::truncate(sparse.path().c_str(), INT32_MAX), 0);
  f.Open(sparse.path().c_str());
  EXPECT_EQ(f.Remaining(), INT32_MAX);
}

// Decodes all of `text` with an 8-bit base64 stream; `tail` receives what
// the stream said after the data (true: at its end).
std::vector<uint8_t> DecodeAll(const std::string& text) {
  MemoryStream source;
  source.Attach(static_cast<int32_t>(text.size()), const_cast<char*>(text.data()), true);
  Base64InStream b(&source);
  std::vector<uint8_t> out;
  // Reading one byte at a time asks AtEnd before each one, so it must look past line breaks and
  // dropped groups to know whether a whole byte is still to come.
  while (!b.AtEnd()) {
    uint8_t byte;
    b.Read(&byte, 1);
    out.push_back(byte);
  }
  EXPECT_EQ(ThrowsCode([&] { uint8_t x; b.Read(&x, 1); }), kErrStreamShort);
  return out;
}

TEST(Base64InStream, EndsAtPadInvalidCharacterOrSourceEnd) {
  // TWFu stands for the values 19, 22, 5 and 46, whose 24 bits regroup as 4D 61 6E. One pad leaves
  // two bytes of a group, two pads leave one. A hyphen is not in the alphabet, so the certificate
  // footer gives no data at all.
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"TWFu", {0x4D, 0x61, 0x6E}},
      {"TWE=", {0x4D, 0x61}},
      {"TQ==", {0x4D}},
      {"TWFu\r\n TWFu", {0x4D, 0x61, 0x6E, 0x4D, 0x61, 0x6E}},
      {"TWFu*TWFu", {0x4D, 0x61, 0x6E}},          // ends at the asterisk
      {"TWE=TWFu", {0x4D, 0x61}},                  // a shortening pad ends the data
      {"TWFuTW*Fu", {0x4D, 0x61, 0x6E}},           // unfinished group before '*' dropped
      {"TWFuTW", {0x4D, 0x61, 0x6E}},              // unfinished group at the end dropped
      {std::string("TWFu\0TWFu", 9), {0x4D, 0x61, 0x6E}},  // NUL is invalid
      {"TWFu\xC3\xA9TWFu", {0x4D, 0x61, 0x6E}},    // bytes from 0x80 up are invalid
      {"=AAA", {}},
      {"", {}},
      {"-----END CERTIFICATE-----", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeAll(c.text), c.bytes) << c.text;
}

TEST(Base64InStream, NegativeCountIsRefused) {
  std::string text = "TWFu";
  MemoryStream source;
  source.Attach(4, text.data(), true);
  Base64InStream b(&source);
  // Both decoders share one source, so b can decode TWFu below only if building u and its refused
  // read took nothing from it.
  UniBase64InStream u(&source);
  uint8_t out[3];
  EXPECT_EQ(ThrowsCode([&] { b.Read(out, -1); }), kErrStreamShort);
  EXPECT_EQ(ThrowsCode([&] { u.Read(out, -1); }), kErrStreamShort);
  b.Read(out, 3);  // nothing was consumed by the refused reads
  EXPECT_EQ(out[0], 0x4D);
}

TEST(Base64InStream, LongTextCrossesRefillBlocks) {
  // 900 characters of text with line breaks: several 256-byte refills.
  std::string text;
  std::vector<uint8_t> expected;
  // The 150 groups give 600 letters, with breaks after groups 0, 19 and so on to 133 adding 16
  // characters. The breaks shift later groups, so that the one at offset 510 lies across offset
  // 512.
  for (int i = 0; i < 150; ++i) {
    text += "TWFu";
    if (i % 19 == 0) text += "\r\n";
    expected.insert(expected.end(), {0x4D, 0x61, 0x6E});
  }
  EXPECT_EQ(DecodeAll(text), expected);
}

TEST(Base64InStream, SourceThatCannotTellItsSizeEndsAtOnce) {
  // It denies being at its end yet gives no size, and any Read fails the test, so the decoder has
  // to stop on the size alone.
  struct Unknown : InputStream {
    void Read(void*, int32_t) override { ADD_FAILURE() << "read"; }
    bool AtEnd() override { return false; }
    int32_t Remaining() override { return -1; }
  } unknown;
  Base64InStream b(&unknown);
  EXPECT_TRUE(b.AtEnd());
  Base64InStream none;
  EXPECT_TRUE(none.AtEnd());
}

TEST(Base64InStream, SetSourceContinuesAPartlyReadStream) {
  std::string text = "HEADERTWFu";
  MemoryStream source;
  source.Attach(static_cast<int32_t>(text.size()), text.data(), true);
  // The letters of HEADER are valid base64 too, so decoding from the start of the source would
  // give wrong bytes rather than an early end.
  char skip[6];
  source.Read(skip, 6);
  Base64InStream b;
  b.SetSource(&source);
  uint8_t out[3];
  b.Read(out, 3);
  EXPECT_EQ(out[0], 0x4D);
  EXPECT_EQ(out[2], 0x6E);
  EXPECT_TRUE(b.AtEnd());
}

std::string Utf16(const std::string& ascii, bool mark) {
  std::string out = mark ? std::string("\xFF\xFE", 2) : std::string();
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(UniBase64InStream, DecodesUtf16AndSkipsOneLeadingMark) {
  for (bool mark : {false, true}) {
    std::string text = Utf16("TWFu\r\nTWE=", mark);
    MemoryStream source;
    source.Attach(static_cast<int32_t>(text.size()), text.data(), true);
    UniBase64InStream b(&source);
    uint8_t out[5];
    b.Read(out, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0x4D, 0x61, 0x6E, 0x4D, 0x61}));
    EXPECT_TRUE(b.AtEnd()) << mark;
  }
  // A second mark, or any other non-ASCII unit, ends the data.
  std::string twice = Utf16("TWFu", true);
  // Offset 2 is just behind the first mark, so the units read FF FE, FF FE, then the letters; only
  // the first mark is skipped.
  twice.insert(2, "\xFF\xFE", 2);
  MemoryStream source;
  source.Attach(static_cast<int32_t>(twice.size()), twice.data(), true);
  UniBase64InStream b(&source);
  EXPECT_TRUE(b.AtEnd());
  // An odd trailing byte is never read as half a unit.
  std::string odd = Utf16("TWFu", false) + "T";
  MemoryStream oddSource;
  oddSource.Attach(static_cast<int32_t>(odd.size()), odd.data(), true);
  // Nine bytes make four whole units and one spare byte; after the three decoded bytes the spare
  // must not keep the stream from its end.
  UniBase64InStream c(&oddSource);
  uint8_t out[3];
  c.Read(out, 3);
  EXPECT_TRUE(c.AtEnd());
}

TEST(DupStream, CapturesAndRefusesPastItsBuffer) {
  uint8_t data[40];
  for (int i = 0; i < 40; ++i) data[i] = static_cast<uint8_t>(i);
  MemoryStream inner;
  inner.Attach(40, data, true);
  uint8_t capture[32];
  DupStream dup(&inner, capture, 32);
  uint8_t out[32];
  dup.Read(out, 30);
  EXPECT_EQ(capture[29], 29);
  EXPECT_EQ(out[29], 29);
  // 30 + 3 = 33 exceeds the 32 bytes of capture, although the inner stream still has ten to give,
  // so the capture buffer sets the limit.
  EXPECT_EQ(ThrowsCode([&] { dup.Read(out, 3); }), kErrGeneric);
  EXPECT_EQ(inner.Position(), 30);  // nothing read from the inner stream
  EXPECT_EQ(ThrowsCode([&] { dup.Read(out, -1); }), kErrStreamShort);
}

TEST(Error, NamesItsCode) {
  // A code with a known name shows it in brackets, 12345 only its number.
  EXPECT_STREQ(Error(kErrOverrun, 0).what(), "signing error -5815 (element overrun)");
  EXPECT_STREQ(Error(12345, 0).what(), "signing error 12345");
  EXPECT_EQ(Error().code(), -1);
  EXPECT_EQ(Error().value(), 0);
}

}  // namespace
}  // namespace sign
