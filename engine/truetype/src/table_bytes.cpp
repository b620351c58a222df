// The byte cursor, the output buffer and the parsed-table base.
#include "kip/engine/truetype/table_bytes.h"

#include <algorithm>
#include <cstring>

#include "kip/engine/memory.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {

// The cursor moves only when all k bytes are there, so a failed read leaves pos where it was. A
// request for zero bytes skips memcpy, whose pointers must be valid even for a length of 0.
bool BytesIn::Bytes(void* out, uint32_t k) {
  if (!Need(k)) return false;
  if (k > 0) std::memcpy(out, p + pos, k);
  pos += k;
  return true;
}

BytesOut::~BytesOut() { MemFree(data_); }

// Makes sure k more bytes fit. Capacity starts at 256 and doubles: with 200 bytes held and 400
// more wanted, 256 grows to 512 and then to 1024. Once failed_ is set, every later request is
// refused, so output with a gap in it is never taken as complete.
bool BytesOut::Room(uint32_t k) {
  if (failed_) return false;
  if (capacity_ - size_ >= k) return true;
  if (UINT32_MAX - size_ < k) {
    failed_ = true;
    return false;
  }
  uint64_t capacity = std::max<uint64_t>(capacity_, 256);
  while (capacity < uint64_t{size_} + k) capacity *= 2;
  // Doubling can reach 2^32, which would turn into 0 in the 32-bit capacity_.
  capacity = std::min<uint64_t>(capacity, UINT32_MAX);
  void* block = MemRealloc(data_, static_cast<size_t>(capacity));
  if (block == nullptr) {
    failed_ = true;
    return false;
  }
  data_ = static_cast<uint8_t*>(block);
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

void BytesOut::Bytes(const void* bytes, uint32_t k) {
  if (k == 0 || !Room(k)) return;
  std::memcpy(data_ + size_, bytes, k);
  size_ += k;
}

void BytesOut::Zeros(uint32_t k) {
  if (k == 0 || !Room(k)) return;
  std::memset(data_ + size_, 0, k);
  size_ += k;
}

void BytesOut::PutU16(uint32_t at, uint32_t v) {
  // The sum is taken in 64 bits so that an `at` close to UINT32_MAX cannot wrap round and pass the
  // check.
  if (failed_ || uint64_t{at} + 2 > size_) return;
  data_[at] = static_cast<uint8_t>(v >> 8);
  data_[at + 1] = static_cast<uint8_t>(v);
}

void BytesOut::PutU32(uint32_t at, uint32_t v) {
  if (failed_ || uint64_t{at} + 4 > size_) return;
  for (int i = 0; i < 4; ++i) data_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TableInput::TableInput(TTF_TABLE* table) {
  if (!table->BeginRead()) return;
  TTF_FILE* in = table->input;
  if (int64_t{table->fileOffset} + table->length > in->Size()) {
    table->errorCode = kTTShortTransfer;
    return;
  }
  block_ = static_cast<uint8_t*>(MemAlloc(table->length));
  if (block_ == nullptr) {
    table->errorCode = kTTNoMemory;
    return;
  }
  // A short read leaves `ok` false and size_ 0; the block is still freed by the destructor.
  if (table->length > 0 && table->ReadItems(block_, 1, table->length) != table->length) return;
  size_ = table->length;
  ok = true;
}

TableInput::~TableInput() { MemFree(block_); }

int32_t WriteBytes(TTF_TABLE* table, const BytesOut& out) {
  if (out.failed()) {
    table->errorCode = kTTNoMemory;
    return 0;
  }
  // An empty table is a success and makes no write call.
  if (out.size() == 0) return 1;
  return table->WriteItems(out.data(), 1, out.size()) == out.size() ? 1 : 0;
}

void TTParsedTable::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTF_TABLE::CopyFrom(other);
  if (const auto* o = dynamic_cast<const TTParsedTable*>(&other)) parsed = o->parsed;
}

int32_t TTParsedTable::Read() {
  if (loaded) return 1;
  parsed = false;
  if (!TTF_TABLE::Read()) return 0;
  BytesIn in(rawData, rawLength);
  // Parse answers in three ways: 0 means the fields are decoded, a negative value accepts the
  // table but leaves `parsed` false, and a positive value is the error code that Fail receives.
  const int32_t result = Parse(in);
  if (result == 0) {
    parsed = true;
    return 1;
  }
  return result < 0 ? 1 : Fail(result);
}

int32_t TTParsedTable::Write() {
  if (!Decoded()) return TTF_TABLE::Write();
  // BeginWrite may decline without an error, and that counts as success with nothing built.
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  BytesOut out;
  const int32_t result = Build(out);
  if (result != 0) return Fail(result);
  return WriteBytes(this, out);
}

TTF_TABLE* TTParsedTable::Sibling(int32_t kind) const {
  const auto* font = dynamic_cast<const TTF*>(parent);
  return font != nullptr ? font->GetTable(kind) : nullptr;
}

}  // namespace eng
