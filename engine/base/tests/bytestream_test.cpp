/*
 * Checks the integer, byte, string and block forms that a BYTESTREAM writes and reads, and how it
 * behaves at its limits. One position serves both directions: Put calls advance it, Rewind takes
 * it back to the start, and Get calls then walk over the same bytes in the order they were
 * written. The streams are growable ones, fixed ones of a given size, or ones attached to bytes
 * the test owns. A failure stays recorded across later calls; Rewind and a successful Allocate
 * clear it.
 */
#include "kip/engine/bytestream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kip/engine/memory.h"

namespace eng {
namespace {

// Copies only the bytes before the current position, so it must be called before Rewind; after it
// the result would be empty.
std::vector<uint8_t> Written(const BYTESTREAM& s) { return {s.Data(), s.Data() + s.Tell()}; }

BYTESTREAM Writer() {
  BYTESTREAM s;
  s.Allocate(2048);
  s.SetGrowable(true);
  return s;
}

TEST(BYTESTREAM, KnownEncodings) {
  struct Case {
    int32_t value;
    std::vector<uint8_t> bytes;
  };
  // One byte holds value + 139 for -107 to 107. The next range takes two bytes: 1131 - 108 = 1023
  // = 3 * 256 + 255, which gives 247 + 3 and 255, and negative values do the same from 251. Wider
  // values are the marker 255 and four bytes, highest first: 1132 is 4 * 256 + 108.
  const Case cases[] = {
      {0, {139}},
      {107, {246}},
      {-107, {32}},
      {108, {247, 0}},
      {-108, {251, 0}},
      {1131, {250, 255}},
      {-1131, {254, 255}},
      {1132, {255, 0, 0, 4, 108}},
      {-1132, {255, 255, 255, 251, 148}},
      {std::numeric_limits<int32_t>::max(), {255, 0x7F, 0xFF, 0xFF, 0xFF}},
      {std::numeric_limits<int32_t>::min(), {255, 0x80, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    BYTESTREAM s = Writer();
    s.PutInt(c.value);
    EXPECT_EQ(Written(s), c.bytes) << c.value;
    EXPECT_EQ(BYTESTREAM::EncodedLength(c.value), static_cast<int>(c.bytes.size()));
    BYTESTREAM r;
    r.Attach(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(r.GetInt(), c.value);
    // Being at the end without a failure shows that the read took exactly the bytes written.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Failed());
  }
}

TEST(BYTESTREAM, EveryShortFormRoundTripsAndFiveBytesAtItsEdges) {
  BYTESTREAM s;
  // Sixteen bytes cannot hold the data, so the stream has to grow while values are being written.
  s.Allocate(16);
  s.SetGrowable(true);
  std::vector<int32_t> values;
  for (int32_t v = -1131; v <= 1131; ++v) values.push_back(v);  // every one- and two-byte value
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  for (int32_t v : {kMin, kMin + 1, -65536, -1133, -1132, 1132, 1133, 65535, kMax - 1, kMax}) values.push_back(v);
  std::mt19937 random(6);
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<int32_t>(random()));
  for (int32_t v : values) s.PutInt(v);
  EXPECT_FALSE(s.Failed());
  const int written = s.Tell();
  s.Rewind();
  // Stops at the first mismatch, since one value read with the wrong length would shift all the
  // later ones.
  for (int32_t v : values) ASSERT_EQ(s.GetInt(), v);
  EXPECT_EQ(s.Tell(), written);
  EXPECT_FALSE(s.Failed());
}

TEST(BYTESTREAM, CommandBytesBelow32ReadAsThemselves) {
  const uint8_t bytes[] = {5, 31, 139};
  BYTESTREAM r;
  r.Attach(bytes, 3);
  EXPECT_EQ(r.GetInt(), 5);
  EXPECT_EQ(r.Tell(), 1);
  EXPECT_EQ(r.GetInt(), 31);
  EXPECT_EQ(r.GetInt(), 0);
}

TEST(BYTESTREAM, GrowableStreamGrowsWhenTheRequestReachesTheSize) {
  BYTESTREAM s = Writer();
  // Fills all but one byte, where the size must still be 2048; the next byte then adds 512.
  for (int i = 0; i < 2047; ++i) s.PutByte(i);
  EXPECT_EQ(s.Size(), 2048);
  s.PutByte(0);  // the 2048th byte: needed 2048 is not below 2048
  EXPECT_EQ(s.Size(), 2560);
  EXPECT_EQ(s.Tell(), 2048);
  s.Reserve(10000);
  EXPECT_GT(s.Size(), 10000);
  EXPECT_TRUE(s.Reserve(10));  // already room
  EXPECT_FALSE(s.Reserve(-1));
}

TEST(BYTESTREAM, Strings) {
  BYTESTREAM s = Writer();
  s.PutString("");
  s.PutString("abcdef");
  s.PutString(nullptr);
  // A string is its length as an integer, then its letters without a terminator: 139 is length 0
  // and 145 is 139 + 6. A null pointer is stored like an empty string.
  EXPECT_EQ(Written(s), (std::vector<uint8_t>{139, 145, 'a', 'b', 'c', 'd', 'e', 'f', 139}));
  s.Rewind();
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // The buffer needs room for one more than the limit: with 7, all eight bytes are cleared, so no
  // 'x' survives.
  s.GetString(buffer, 7);
  EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));
  s.GetString(buffer, 3);  // cut to three letters, the rest skipped
  EXPECT_STREQ(buffer, "abc");
  // 1 byte for the empty string, 1 for the length and 6 letters: a cut string is still passed over
  // whole, so the next length is found.
  EXPECT_EQ(s.Tell(), 8);
  EXPECT_EQ(s.GetString(), "");
  s.Rewind();
  s.GetString(nullptr, 0);  // skips
  EXPECT_EQ(s.GetString(), "abcdef");
  EXPECT_FALSE(s.Failed());
}

TEST(BYTESTREAM, FixedStreamWrites) {
  BYTESTREAM s(4);
  EXPECT_FALSE(s.IsGrowable());
  s.PutInt(1132);  // five bytes do not fit: nothing written, position kept
  EXPECT_EQ(s.Tell(), 0);
  EXPECT_TRUE(s.Failed());
  EXPECT_FALSE(s.PastEnd());

  BYTESTREAM exact(4);
  // 200 takes the two-byte form, leaving room for exactly two single bytes.
  exact.PutInt(200);
  exact.PutByte(1);
  exact.PutByte(2);  // exactly fills the stream: no failure, not past the end
  EXPECT_EQ(exact.Tell(), 4);
  EXPECT_FALSE(exact.Failed());
  EXPECT_FALSE(exact.PastEnd());
  EXPECT_TRUE(exact.AtEnd());

  BYTESTREAM over(4);
  // Unlike PutInt above, a block that does not fit still moves the position, here to 6 in a stream
  // of 4.
  over.PutBytes("abcdef", 6);  // skipped, but the position advances
  EXPECT_EQ(over.Tell(), 6);
  EXPECT_TRUE(over.PastEnd());
  EXPECT_TRUE(over.Failed());
  over.PutByte(1);
  EXPECT_EQ(over.GetByte(), 0);  // past the end nothing is read or written
  EXPECT_EQ(over.Tell(), 6);
}

TEST(BYTESTREAM, ReadsStopAtTheEndWithAStickyError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case truncated[] = {
      {"empty", {}},
      {"two-byte form cut", {247}},
      {"five-byte form cut", {255, 0, 0, 4}},
      {"five-byte form with only its marker", {255}},
  };
  for (const Case& c : truncated) {
    BYTESTREAM r;
    r.Attach(c.bytes.data(), static_cast<int>(c.bytes.size()));
    // A number cut short reads as 0 and leaves the position at the end, not beyond it.
    EXPECT_EQ(r.GetInt(), 0) << c.what;
    EXPECT_TRUE(r.Failed()) << c.what;
    EXPECT_TRUE(r.AtEnd()) << c.what;
    EXPECT_FALSE(r.PastEnd()) << c.what;
    EXPECT_EQ(r.GetByte(), 0) << c.what;
  }

  // A string longer than what remains: nothing copied, position at the end.
  const uint8_t longString[] = {139 + 10, 'a', 'b', 'c'};
  BYTESTREAM r;
  r.Attach(longString, 4);
  char buffer[16];
  r.GetString(buffer, 15);
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.Tell(), 4);
  r.Rewind();
  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(r.GetString(), "");
  EXPECT_TRUE(r.Failed());

  // A huge five-byte length.
  const uint8_t huge[] = {255, 0x7F, 0xFF, 0xFF, 0xFF, 'x'};
  // The length is the largest 32-bit integer, so adding it to position 5 would overflow; only one
  // byte really remains.
  r.Attach(huge, 6);
  r.GetString(buffer, 15);
  EXPECT_TRUE(r.Failed());

  // A block longer than what remains: the destination is zero-filled.
  const uint8_t three[] = {1, 2, 3};
  r.Attach(three, 3);
  uint8_t out[5] = {9, 9, 9, 9, 9};
  r.GetBytes(out, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(5, 0));
  EXPECT_TRUE(r.Failed());
  r.Rewind();
  r.GetBytes(out, 2);
  EXPECT_EQ(out[1], 2);
  r.GetBytes(out, -1);
  EXPECT_TRUE(r.Failed());
}

TEST(BYTESTREAM, AttachedBuffersAreNeverWritten) {
  const uint8_t data[] = {139, 140, 141};
  BYTESTREAM r;
  r.Attach(data, 3);
  r.PutByte(7);  // a fixed attached stream refuses writes
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(data[0], 139);

  BYTESTREAM g;
  g.SetGrowable(true);
  g.Attach(data, 3);
  // Moves to the second byte, so the 50 below replaces the 140 in the copy and the reads give 0,
  // 50, 2.
  g.GetInt();
  g.PutInt(50);  // a growable one copies the data first
  EXPECT_FALSE(g.Failed());
  EXPECT_TRUE(g.Owns());
  EXPECT_EQ(data[1], 140);
  g.Rewind();
  EXPECT_EQ(g.GetInt(), 0);
  EXPECT_EQ(g.GetInt(), 50);
  EXPECT_EQ(g.GetInt(), 2);
}

TEST(BYTESTREAM, RefusedGrowthKeepsTheBuffer) {
  BYTESTREAM s;
  s.Allocate(8);
  s.SetGrowable(true);
  s.PutBytes("1234567", 7);
  const uint8_t* before = s.Data();
  {
    AllocFailureScope fail;
    // Needs five bytes with one free, so the stream must grow while allocation is made to fail.
    s.PutInt(100000);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.Data(), before);
    EXPECT_EQ(s.Tell(), 7);
    // Allocate differs from growth: when it fails, the old buffer is gone and the size is 0.
    EXPECT_FALSE(s.Allocate(10));
    EXPECT_EQ(s.Size(), 0);
  }
  EXPECT_TRUE(s.Allocate(10));
  EXPECT_FALSE(s.Failed());
  EXPECT_FALSE(BYTESTREAM().Allocate(-1));
}

TEST(ByteUtilities, LittleEndian24AndSwap) {
  uint8_t b[3];
  // Only the low 24 bits are stored, lowest byte first; the 0xAB is dropped.
  WriteLE24(b, 0xAB123456);
  EXPECT_EQ(b[0], 0x56);
  EXPECT_EQ(b[2], 0x12);
  EXPECT_EQ(ReadLE24(b), 0x123456u);
  uint32_t v = 0x11223344;
  EXPECT_EQ(SwapBytes32(&v), 0x44332211u);
  EXPECT_EQ(v, 0x44332211u);
  uint32_t record[3] = {1, 2, 3};
  ClearThreeWords(record);
  EXPECT_EQ(record[0] | record[1] | record[2], 0u);
}

}  // namespace
}  // namespace eng
