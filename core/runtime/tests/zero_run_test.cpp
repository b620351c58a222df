// Zero-suppressing block packing.
#include "kip/runtime/zero_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace kip {
namespace {

struct Packed {
  std::vector<uint8_t> bitmap;
  std::vector<uint8_t> literals;
};

Packed Pack(const std::vector<uint8_t>& input) {
  const auto n = static_cast<int32_t>(input.size());
  Packed p;
  p.bitmap.assign(static_cast<size_t>((n + 7) / 8), 0);
  p.literals.assign(input.size(), 0xEE);
  const int32_t m = ZeroRunPack(p.bitmap.data(), input.data(), p.literals.data(), n);
  p.literals.resize(static_cast<size_t>(m));
  return p;
}

TEST(ZeroRunTest, PacksBitsMostSignificantFirst) {
  struct Case {
    std::vector<uint8_t> input;
    std::vector<uint8_t> bitmap;
    std::vector<uint8_t> literals;
  } cases[] = {
      {{0, 0, 0, 0}, {0x00}, {}},
      {{1, 2, 3}, {0xE0}, {1, 2, 3}},
      // Nine bytes take two bitmap bytes; the ninth is the top bit of the second.
      {{0, 0, 0, 0, 0, 0, 0, 0, 0x80}, {0x00, 0x80}, {0x80}},
      {{0xFF, 0, 0x7F, 0, 0, 0, 0, 1}, {0xA1}, {0xFF, 0x7F, 1}},
      // Whole groups of eight: all set, and bytes whose only bit is the top one.
      {{0x80, 1, 2, 3, 4, 5, 6, 7, 0, 0x80, 0, 1, 0, 0, 0, 0xFF}, {0xFF, 0x51}, {0x80, 1, 2, 3, 4, 5, 6, 7, 0x80, 1, 0xFF}},
      // All non-zero but the last: one literal fewer than the block.
      {{5, 6, 7, 8, 9, 0}, {0xF8}, {5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    const Packed p = Pack(c.input);
    EXPECT_EQ(p.bitmap, c.bitmap);
    EXPECT_EQ(p.literals, c.literals);
    EXPECT_EQ(ZeroRunLiteralCount(p.bitmap.data(), static_cast<int32_t>(c.input.size())),
              static_cast<int32_t>(c.literals.size()));
    std::vector<uint8_t> out(c.input.size(), 0xAA);
    ZeroRunUnpack(p.bitmap.data(), p.literals.data(), out.data(), static_cast<int32_t>(out.size()));
    EXPECT_EQ(out, c.input);
  }
}

TEST(ZeroRunTest, EveryMixOfRunsUnpacksToTheInput) {
  // Runs of zeros and of non-zeros of every length up to 20, and an odd
  // end: bitmap bytes of no bits, of all bits and of some, and a tail.
  std::vector<uint8_t> input;
  for (int length = 1; length <= 20; ++length) {
    input.insert(input.end(), static_cast<size_t>(length), 0);
    for (int i = 0; i < length; ++i) input.push_back(static_cast<uint8_t>(1 + (length * 7 + i) % 250));
  }
  input.push_back(3);
  const Packed p = Pack(input);
  std::vector<uint8_t> out(input.size(), 0xAA);
  ZeroRunUnpack(p.bitmap.data(), p.literals.data(), out.data(), static_cast<int32_t>(out.size()));
  EXPECT_EQ(out, input);
}

TEST(ZeroRunTest, SpareBitsAreLeftAloneAndIgnored) {
  // The packer keeps the bits past the block's end; the unpacker and the
  // literal count ignore them.
  std::vector<uint8_t> bitmap{0x1F};
  const std::vector<uint8_t> input{0, 3, 0};
  uint8_t literals[3];
  EXPECT_EQ(ZeroRunPack(bitmap.data(), input.data(), literals, 3), 1);
  EXPECT_EQ(bitmap[0], 0x5F);
  EXPECT_EQ(ZeroRunLiteralCount(bitmap.data(), 3), 1);
  uint8_t out[3] = {9, 9, 9};
  ZeroRunUnpackBlock(bitmap.data(), literals, out, 3);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], 0);
}

TEST(ZeroRunTest, FullBlockOfZerosAndOfNonZeros) {
  std::vector<uint8_t> zeros(16384, 0);
  Packed p = Pack(zeros);
  EXPECT_EQ(p.bitmap.size(), 2048u);
  EXPECT_TRUE(p.literals.empty());
  for (uint8_t b : p.bitmap) ASSERT_EQ(b, 0);

  std::vector<uint8_t> ones(16384);
  for (size_t i = 0; i < ones.size(); ++i) ones[i] = static_cast<uint8_t>(1 + i % 255);
  p = Pack(ones);
  EXPECT_EQ(p.literals, ones);
  for (uint8_t b : p.bitmap) ASSERT_EQ(b, 0xFF);
}

}  // namespace
}  // namespace kip
