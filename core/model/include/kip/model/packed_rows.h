// Packed bitmap rows: the coding that bitmap strikes use to keep large glyph
// bitmaps small.
//
// A bitmap is rows of `rowBytes` bytes each, pixels most significant bit
// first, 1 = black.  A packed block is a 4-byte big-endian total length
// (header included) followed by one code per row, top row first.  Rows
// narrower than 32 bytes use byte codes, wider rows 16-bit big-endian codes:
//
//   byte form        16-bit form          row
//   n (0-252) pairs  n (0-0xFFEF) pairs   white, pixels start..end-1 black
//   -                0xFFF0 n words       white, runs of gap*256+length
//                                         (gap from the previous run's end)
//   -                0xFFF1-0xFFFC        a white row (nothing written)
//   253 k            0xFFFD k             k more copies of the last coded row
//   254              0xFFFE               one more copy of it
//   255 bytes        0xFFFF bytes         the row, byte for byte
//
// The last coded row is the row of the last code that is not a repetition.
// Runs are increasing and never touch.  Readers refuse anything else with
// failure kFailShortInput and never write outside the rows they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kip {

// Bytes that the worst case of BitmapPack needs (a compact 16-bit row can
// be longer than a literal one).
size_t BitmapPackedCapacity(size_t rowsBytes, size_t rowBytes);

// Packs whole rows into `out` and answers the block's length, or 0 when the
// block does not fit in `out` (give `out` the unpacked size to learn that
// packing would not make the bitmap smaller) or the rows are not whole.
size_t BitmapPack(std::span<const uint8_t> rows, std::span<uint8_t> out, size_t rowBytes);

// Unpacks a block into `out` (cleared first) and answers the number of bytes
// of rows written.  Raises kFailShortInput for a malformed block or one that
// holds more rows than `out`.
size_t BitmapUnpack(std::span<const uint8_t> block, std::span<uint8_t> out, size_t rowBytes);

// Reads single pixels of a block, row by row, keeping its place: reading the
// pixels in order costs one decoded row per row, not a walk from the top.
// Raises kFailShortInput when a code it needs is malformed.
class PackedRowsReader {
 public:
  PackedRowsReader(std::span<const uint8_t> block, size_t rowBytes);
  // 0 or 1; 0 for an index past the last row.  The index counts row by row:
  // row * rowBytes * 8 + column.
  int Pixel(uint64_t index);

 private:
  friend size_t BitmapUnpack(std::span<const uint8_t>, std::span<uint8_t>, size_t);
  void Restart();
  // Decodes the next code; false at the end of the block.
  bool NextCode();
  void CodeRuns(size_t count, bool compact);
  void SetRun(uint64_t start, uint64_t end);
  uint32_t Take(size_t width);

  std::span<const uint8_t> block_;
  size_t rowBytes_;
  size_t end_ = 0;        // the block's length
  size_t at_ = 4;         // next code
  uint64_t first_ = 0;    // first row of the current code
  uint64_t span_ = 0;     // rows the current code covers
  bool haveRow_ = false;  // a row has been coded
  std::vector<uint8_t> row_;  // the current (last coded) row
};

// One pixel of a packed block (a fresh reader; use PackedRowsReader to read
// many).
int BitmapPackedPixel(std::span<const uint8_t> block, uint64_t index, size_t rowBytes);

}  // namespace kip
