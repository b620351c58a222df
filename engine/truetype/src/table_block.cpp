// Whole-table input and output blocks of the parsed table classes.
#include "table_block.h"

#include <algorithm>

namespace eng {

// Loads the whole table into block_. ok and size_ are set only after a complete read; otherwise
// the reason is in the table's errorCode.
TableBytes::TableBytes(TTF_TABLE* table) {
  if (!table->BeginRead()) return;
  TTF_FILE* in = table->input;
  // Added in 64 bits so that the sum cannot wrap, and checked before memory is taken for bytes the
  // input lacks.
  if (int64_t{table->fileOffset} + table->length > in->Size()) {
    table->errorCode = kTTShortTransfer;
    return;
  }
  block_ = static_cast<uint8_t*>(MemAlloc(table->length));
  if (block_ == nullptr) {
    table->errorCode = kTTNoMemory;
    return;
  }
  if (table->length > 0 && table->ReadItems(block_, 1, table->length) != table->length) return;
  size_ = table->length;
  ok = true;
}

// A failure sticks: later appends do nothing, so callers can check once at the end.
bool TableSink::Grow(uint64_t need) {
  if (failed) return false;
  if (need <= capacity_) return true;
  if (need > kMaxBlockBytes) {
    failed = true;
    return false;
  }
  // At least doubles: a first need of 10 gives 4096 bytes, and a need of 5000 then gives 12288.
  const uint64_t capacity = std::min<uint64_t>(kMaxBlockBytes, std::max<uint64_t>(need, uint64_t{capacity_} * 2 + 4096));
  void* block = block_ == nullptr ? MemAlloc(capacity) : MemRealloc(block_, capacity);
  if (block == nullptr) {
    failed = true;
    return false;
  }
  block_ = static_cast<uint8_t*>(block);
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

void TableSink::Bytes(const void* p, uint32_t n) {
  if (n == 0 || !Grow(uint64_t{size_} + n)) return;
  std::memcpy(block_ + size_, p, n);
  size_ += n;
}

void TableSink::Zeros(uint32_t n) {
  if (n == 0 || !Grow(uint64_t{size_} + n)) return;
  std::memset(block_ + size_, 0, n);
  size_ += n;
}

// Overwrites bytes already appended, high byte first, and ignores a place beyond them. Zeros can
// reserve the field beforehand.
void TableSink::PutU16(uint32_t at, uint32_t v) {
  if (uint64_t{at} + 2 > size_) return;
  block_[at] = uint8_t(v >> 8);
  block_[at + 1] = uint8_t(v);
}

void TableSink::PutU32(uint32_t at, uint32_t v) {
  if (uint64_t{at} + 4 > size_) return;
  for (int i = 0; i < 4; ++i) block_[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Any failure of the sink is reported as lack of memory. An empty sink succeeds without using the
// output.
int32_t WriteSink(TTF_TABLE* table, const TableSink& sink) {
  if (sink.failed) {
    table->errorCode = kTTNoMemory;
    return 0;
  }
  if (sink.Size() == 0) return 1;
  return table->WriteItems(sink.Data(), 1, sink.Size()) == sink.Size() ? 1 : 0;
}

}  // namespace eng
