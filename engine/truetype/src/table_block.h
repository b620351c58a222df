// The bytes of one table, held whole while a parsed table class reads or
// writes them.  Readers take the table's bytes in one transfer and decode
// them from memory: every field access is checked against the table's
// length, so a count or an offset that points outside the table can never
// reach past the block.  Writers build the table in a growing block and
// hand it to the stream in one transfer.
#pragma once

#include <cstdint>
#include <cstring>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

// A read-only view of big-endian data; every read out of bounds answers 0
// and sets `bad`, so a parser can read a record first and check once.
class TableView {
 public:
  TableView() = default;
  TableView(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

  uint32_t Size() const { return size_; }
  const uint8_t* Data() const { return data_; }
  // n bytes from offset lie inside the view.
  bool Has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  uint8_t U8(uint64_t offset) {
    if (!Has(offset, 1)) return Bad();
    return data_[offset];
  }
  uint16_t U16(uint64_t offset) {
    if (!Has(offset, 2)) return Bad();
    return static_cast<uint16_t>((data_[offset] << 8) | data_[offset + 1]);
  }
  uint32_t U32(uint64_t offset) {
    if (!Has(offset, 4)) return Bad();
    return (uint32_t{data_[offset]} << 24) | (uint32_t{data_[offset + 1]} << 16) |
           (uint32_t{data_[offset + 2]} << 8) | data_[offset + 3];
  }
  // The view of n bytes from offset (empty and `bad` when outside).
  TableView Sub(uint64_t offset, uint64_t n) {
    if (!Has(offset, n)) {
      Bad();
      return {};
    }
    return {data_ + offset, static_cast<uint32_t>(n)};
  }

  bool bad = false;

 private:
  uint16_t Bad() {
    bad = true;
    return 0;
  }
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// A table's bytes read from its input.  `ok` false means the table sets
// its error word: the input is unusable (2), the table reaches past the
// end of the input (4) or memory ran out (1).
class TableBytes {
 public:
  explicit TableBytes(TTF_TABLE* table);
  ~TableBytes() { MemFree(block_); }
  TableBytes(const TableBytes&) = delete;
  TableBytes& operator=(const TableBytes&) = delete;

  bool ok = false;
  TableView View() const { return {block_, size_}; }

 private:
  uint8_t* block_ = nullptr;
  uint32_t size_ = 0;
};

// A growing block of big-endian output.  A failed growth sets `failed`
// and drops later bytes; the writer then reports out of memory.
class TableSink {
 public:
  TableSink() = default;
  ~TableSink() { MemFree(block_); }
  TableSink(const TableSink&) = delete;
  TableSink& operator=(const TableSink&) = delete;

  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint32_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Bytes(b, 4);
  }
  void Bytes(const void* p, uint32_t n);
  void Zeros(uint32_t n);
  // Overwrites earlier bytes (nothing outside what was written).
  void PutU16(uint32_t at, uint32_t v);
  void PutU32(uint32_t at, uint32_t v);

  // Forgets the bytes from n on.
  void Truncate(uint32_t n) { size_ = n < size_ ? n : size_; }
  uint32_t Size() const { return size_; }
  const uint8_t* Data() const { return block_; }
  bool failed = false;

 private:
  bool Grow(uint64_t need);
  uint8_t* block_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// Writes the sink to the table's output: 1, or 0 with the error word set
// (1 when the sink ran out of memory, 4 for a short write).
int32_t WriteSink(TTF_TABLE* table, const TableSink& sink);

}  // namespace eng
