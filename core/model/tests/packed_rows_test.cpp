/*
 * Checks the packed form of one-bit-per-pixel rows through exact bytes for small bitmaps, round
 * trips over noise, runs and rendered glyphs, and rejection of malformed blocks. Round trips go
 * through CheckRoundTrip, which packs with Pack, unpacks into a guarded buffer and then reads the
 * same block pixel by pixel. A block starts with a four-byte length that counts itself, followed
 * by row codes: one byte each in the 4-byte-row cases, two bytes each in the cases of 32 bytes and
 * more. The block does not hold the row width, so packing, unpacking and reading must be given the
 * same rowBytes.
 */
#include "kip/model/packed_rows.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace kip {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pack(const Bytes& rows, size_t rowBytes) {
  // The buffer has the worst-case size, so a result of 0 here is a failure and not a bitmap that
  // merely did not shrink.
  Bytes out(BitmapPackedCapacity(rows.size(), rowBytes));
  const size_t n = BitmapPack(rows, out, rowBytes);
  EXPECT_GT(n, 0u);
  out.resize(n);
  return out;
}

Bytes Repeat(const Bytes& row, size_t times) {
  Bytes rows;
  for (size_t i = 0; i < times; ++i) rows.insert(rows.end(), row.begin(), row.end());
  return rows;
}

// Packs, unpacks and reads every pixel (in order through one reader, and a
// sample through fresh ones); answers the packed block.
Bytes CheckRoundTrip(const Bytes& rows, size_t rowBytes) {
  const Bytes block = Pack(rows, rowBytes);
  // Three bytes more than the span handed to the unpacker; the first of them is checked
  // afterwards, so a write just past the rows shows up.
  Bytes back(rows.size() + 3, 0xEE);
  EXPECT_EQ(BitmapUnpack(block, std::span<uint8_t>(back.data(), rows.size()), rowBytes), rows.size());
  EXPECT_EQ(back[rows.size()], 0xEE);
  back.resize(rows.size());
  EXPECT_EQ(back, rows);
  PackedRowsReader reader(block, rowBytes);
  const uint64_t pixels = uint64_t{rows.size()} * 8;
  for (uint64_t i = 0; i < pixels; ++i) {
    // The leftmost pixel is the top bit of its byte: pixel 10 is bit 5 of byte 1.
    const int expected = (rows[i >> 3] >> (7 - (i & 7))) & 1;
    if (reader.Pixel(i) != expected) {
      ADD_FAILURE() << "pixel " << i << " of rows of " << rowBytes << " bytes";
      break;
    }
  }
  EXPECT_EQ(reader.Pixel(pixels), 0);  // past the last row
  if (pixels > 0) {
    const uint64_t last = pixels - 1;
    // A call with no reader behind it has to walk the block from the start to reach the last
    // pixel.
    EXPECT_EQ(BitmapPackedPixel(block, last, rowBytes), (rows.back() & 1));
    EXPECT_EQ(reader.Pixel(0), rows[0] >> 7);  // backwards restarts
  }
  return block;
}

TEST(PackedRows, ByteExactCases) {
  struct Case {
    const char* name;
    Bytes rows;
    size_t rowBytes;
    Bytes block;
  };
  const Bytes run48 = {0x0F, 0, 0, 0};
  Bytes wideRun(40, 0);
  wideRun[1] = 0xFF;  // pixels 8..15
  // Two runs of 1 and 4 pixels. As pairs they would take 2 + 2 * 4 = 10 bytes; compact takes 8:
  // 0xFFF0, the count 2, then gap and length bytes. The second gap counts from the end of the run
  // before it: 20 - 1 = 19 = 0x13.
  Bytes wideTwo(40, 0);
  wideTwo[0] = 0x80;   // pixel 0
  wideTwo[2] = 0x0F;   // pixels 20..23
  // In the 4-byte rows, code 0 is a white row, 1 is followed by one start and end pair (end
  // exclusive), 255 by a literal row, 254 repeats the row before once and 253 repeats it by the
  // count that follows. 300 equal rows are thus 1 coded row + 239 + 60 repeats. Pairs need twice
  // the number of runs to stay below rowBytes: 0xA0 has two runs, and 2 * 2 is not below 4, so
  // that row is literal.
  const std::vector<Case> cases = {
      {"100 white rows", Bytes(400, 0), 4, {0, 0, 0, 7, 0, 253, 99}},
      {"300 equal rows", Repeat(run48, 300), 4, {0, 0, 0, 11, 1, 4, 8, 253, 239, 253, 60}},
      {"two equal rows", Repeat(run48, 2), 4, {0, 0, 0, 8, 1, 4, 8, 254}},
      {"one run below half", {0x0F, 0, 0, 0}, 4, {0, 0, 0, 7, 1, 4, 8}},
      {"two runs reach half", {0xA0, 0, 0, 0}, 4, {0, 0, 0, 9, 255, 0xA0, 0, 0, 0}},
      {"40 bytes, one run: pairs", wideRun, 40, {0, 0, 0, 10, 0, 1, 0, 8, 0, 16}},
      {"40 bytes, two short runs: compact", wideTwo, 40, {0, 0, 0, 12, 0xFF, 0xF0, 0, 2, 0, 1, 0x13, 4}},
      {"40 bytes, three equal rows", Repeat(wideRun, 3), 40,
       {0, 0, 0, 14, 0, 1, 0, 8, 0, 16, 0xFF, 0xFD, 0, 2}},
      {"40 white rows then a change", [] { Bytes r(80, 0); r[79] = 1; return r; }(), 40,
       {0, 0, 0, 12, 0, 0, 0, 1, 0x01, 0x3F, 0x01, 0x40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckRoundTrip(c.rows, c.rowBytes), c.block);
  }
}

TEST(PackedRows, PixelZeroAndWideRows) {
  const Bytes rows = {0x80, 0x00, 0x00, 0x00};
  const Bytes block = Pack(rows, 4);
  EXPECT_EQ(BitmapPackedPixel(block, 0, 4), 1);
  EXPECT_EQ(BitmapPackedPixel(block, 1, 4), 0);
  // Wide rows beyond 16-bit pixel numbers and runs too many for pairs.
  std::mt19937 random(3);
  // The widths sit on both sides of 32, where a row has 256 pixels and an end of 256 no longer
  // fits one byte. 9000 bytes are 72000 pixels, more than 65535.
  for (size_t rowBytes : {1u, 2u, 31u, 32u, 33u, 300u, 9000u}) {
    Bytes rows((rowBytes < 1000 ? 40 : 3) * rowBytes);
    for (size_t i = 0; i < rows.size(); ++i) {
      const size_t row = i / rowBytes;
      // Mixes noise rows, white rows and rows with stretches of 13 full bytes in 97, so one block
      // needs several kinds of code. The fixed seed makes a failure repeatable.
      rows[i] = row % 5 == 0 ? static_cast<uint8_t>(random()) : row % 5 == 1 ? 0 : (i % 97 < 13 ? 0xFF : 0);
    }
    SCOPED_TRACE(rowBytes);
    CheckRoundTrip(rows, rowBytes);
  }
}

TEST(PackedRows, ACompactRowLongerThanALiteralOneFitsTheWorstCase) {
  // 33 bytes with 16 one-pixel runs two pixels apart: compact (16 * 2 < 33)
  // and 4 + 32 bytes, one more than the literal row's 2 + 33.
  Bytes row(33, 0);
  for (int r = 0; r < 16; ++r) row[(r * 3) / 8] |= static_cast<uint8_t>(0x80 >> ((r * 3) % 8));
  // A capacity counted from literal rows would be 4 + 2 + 33 = 39 bytes, but this block takes 40;
  // Pack would then get 0.
  const Bytes block = CheckRoundTrip(row, 33);
  EXPECT_EQ(block.size(), 4u + 36);
  EXPECT_EQ(block[4], 0xFF);
  EXPECT_EQ(block[5], 0xF0);
}

TEST(PackedRows, PackingReportsNotSmaller) {
  std::mt19937 random(9);
  Bytes noise(64 * 20);
  for (auto& b : noise) b = static_cast<uint8_t>(random());
  Bytes out(noise.size());
  // 20 literal rows of 2 + 64 bytes and the header make 1324 bytes, while out holds 1280.
  EXPECT_EQ(BitmapPack(noise, out, 64), 0u);  // every row literal: larger
  EXPECT_EQ(BitmapPack(Bytes(10), out, 3), 0u);  // not whole rows
  Bytes white(64 * 20, 0);
  // Header, one white row code, then a repeat code with a 16-bit count for the other 19 rows.
  EXPECT_EQ(BitmapPack(white, out, 64), 4u + 2 + 4);
}

// Malformed blocks fail clearly and write nothing outside the rows.
TEST(PackedRows, MalformedBlocksFail) {
  struct Case {
    const char* name;
    Bytes block;
    size_t rowBytes;
  };
  // The runs of a row must be non-empty, ascending, inside the width and at least one white pixel
  // apart. In the compact gap case, 255 + 2 = 257 passes the 256 pixels of a 32-byte row. A repeat
  // needs a row before it and a count above 0.
  const std::vector<Case> cases = {
      {"shorter than the header", {0, 0, 4}, 4},
      {"length below 4", {0, 0, 0, 3, 0}, 4},
      {"length beyond the buffer", {0, 0, 0, 9, 0}, 4},
      {"start after end", {0, 0, 0, 7, 1, 5, 3}, 4},
      {"empty run", {0, 0, 0, 7, 1, 5, 5}, 4},
      {"end beyond the width", {0, 0, 0, 7, 1, 2, 9}, 1},
      {"overlapping runs", {0, 0, 0, 9, 2, 1, 3, 2, 4}, 4},
      {"touching runs", {0, 0, 0, 9, 2, 1, 3, 3, 5}, 4},
      {"repeat before any row", {0, 0, 0, 5, 254}, 4},
      {"repeats before any row", {0, 0, 0, 6, 253, 2}, 4},
      {"count 0", {0, 0, 0, 7, 0, 253, 0}, 4},
      {"more rows than the output", {0, 0, 0, 7, 0, 253, 20}, 4},
      {"count 65535", {0, 0, 0, 10, 0, 0, 0xFF, 0xFD, 0xFF, 0xFF}, 32},
      {"compact gap past the width", {0, 0, 0, 10, 0xFF, 0xF0, 0, 1, 0xFF, 2}, 32},
      {"compact runs touching", {0, 0, 0, 12, 0xFF, 0xF0, 0, 2, 0, 2, 0, 2}, 32},
      {"truncated pair", {0, 0, 0, 6, 1, 2}, 4},
      {"truncated literal", {0, 0, 0, 7, 255, 1, 2}, 4},
      {"truncated count", {0, 0, 0, 9, 0, 0, 0xFF, 0xFD, 0}, 32},
      {"truncated word", {0, 0, 0, 5, 0}, 32},
      {"row bytes 0", {0, 0, 0, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Room for four rows plus 8 guard bytes that stay outside the span. The max keeps the span
    // non-empty for row bytes 0, so that case fails on the width and not on a missing output.
    Bytes out(4 * std::max<size_t>(c.rowBytes, 1) + 8, 0xEE);
    FailFrame frame;
    try {
      BitmapUnpack(c.block, std::span<uint8_t>(out.data(), out.size() - 8), c.rowBytes);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), kFailShortInput);
    }
    EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xEE));
  }
  // The pixel reader fails on the codes it has to read, not before.
  FailFrame frame;
  // A white first row, then a run from 5 to 3. Pixel 31 is the last of the first row and can be
  // answered; pixel 32 needs the second code.
  const Bytes badSecondRow = {0, 0, 0, 8, 0, 1, 5, 3};
  EXPECT_EQ(BitmapPackedPixel(badSecondRow, 31, 4), 0);
  EXPECT_THROW(BitmapPackedPixel(badSecondRow, 32, 4), Failure);
  EXPECT_THROW(BitmapPackedPixel(Bytes{0, 0, 0, 3}, 0, 4), Failure);
}

TEST(PackedRows, WhiteCodesLeaveZeroRows) {
  // 0xFFF1-0xFFFC code a row that nothing writes: it reads white.
  FailFrame frame;
  const Bytes block = {0, 0, 0, 12, 0, 1, 0, 0, 0, 1, 0xFF, 0xF5};
  // Filled with a non-zero value, so the zero expected at byte 32 proves that the white row is
  // written and not just skipped.
  Bytes out(64, 0xAB);
  EXPECT_EQ(BitmapUnpack(block, out, 32), 64u);
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[32], 0);
  EXPECT_EQ(BitmapPackedPixel(block, 256, 32), 0);
}

// Every glyph of real fonts rendered in one bit per pixel by FreeType.
void RoundTripFont(const std::string& path, long faceIndex, std::initializer_list<int> sizes, int every) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), faceIndex, &face), 0);
  size_t checked = 0;
  for (int ppem : sizes) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, ppem), 0);
    for (FT_Long g = 0; g < face->num_glyphs; g += every) {
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      if (bm.rows == 0 || bm.pitch <= 0) continue;
      const size_t rowBytes = static_cast<size_t>(bm.pitch);
      // Copied because the next FT_Load_Glyph reuses the glyph slot. The pitch is the row width
      // with its padding; a positive one means the rows run from top to bottom.
      const Bytes rows(bm.buffer, bm.buffer + rowBytes * bm.rows);
      SCOPED_TRACE("glyph " + std::to_string(g) + " at " + std::to_string(ppem));
      CheckRoundTrip(rows, rowBytes);
      // Leaves this size only; since the failure stays recorded, a later size stops after its
      // first usable glyph.
      if (::testing::Test::HasFailure()) break;
      ++checked;
    }
  }
  // Without this a font that gave no usable bitmap would pass with nothing compared.
  EXPECT_GT(checked, 0u);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(PackedRows, DejaVuSansGlyphs) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  RoundTripFont(path, 0, {16, 100, 300}, 1);
}

TEST(PackedRows, NotoSansCJKGlyphs) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  // Takes face 0 of the collection and one glyph in 16.
  RoundTripFont(path, 0, {64, 300}, 16);
}

}  // namespace
}  // namespace kip
