// Parsed sfnt tables: a table class reads the table's bytes into memory
// through the container's stream, decodes them with a bounds-checked
// big-endian reader (in order with a cursor, or by offset) and writes a
// buffer it builds from its fields in one transfer.
//
// A table whose bytes do not decode (a count past the end, an offset
// outside the table, a value the format forbids) keeps its raw bytes and
// writes them back unchanged: a damaged table is never written empty or
// half-read.  The failure is reported through the error word (3 a value
// the format forbids, 4 bytes missing) as for every sfnt object.
#pragma once

#include <cstdint>

#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

// A reader of n big-endian bytes, in order from a cursor (`U16()`) or at
// an offset (`U16(offset)`).  Every read checks the bytes are there; a
// read outside answers 0 and clears `ok` for good, so a parser can read a
// record first and check once.
struct BytesIn {
  BytesIn() = default;
  BytesIn(const uint8_t* bytes, uint32_t count) : p(bytes), n(count) {}
  uint32_t Size() const { return n; }
  const uint8_t* Data() const { return p; }

  // ---- at the cursor ----
  bool Has(uint32_t k) const { return ok && n - pos >= k; }
  bool Need(uint32_t k) {
    if (!Has(k)) ok = false;
    return ok;
  }
  uint8_t U8() { return Need(1) ? p[pos++] : 0; }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    if (!Need(2)) return 0;
    const uint16_t v = static_cast<uint16_t>((p[pos] << 8) | p[pos + 1]);
    pos += 2;
    return v;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    const uint32_t hi = U16();
    return (hi << 16) | U16();
  }
  int64_t I64() {
    const uint64_t hi = U32();
    return static_cast<int64_t>((hi << 32) | U32());
  }
  // Copies k bytes to out.
  bool Bytes(void* out, uint32_t k);
  bool Skip(uint32_t k) {
    if (Need(k)) pos += k;
    return ok;
  }
  bool Seek(uint32_t at) {
    if (at > n) ok = false;
    if (ok) pos = at;
    return ok;
  }

  // ---- at an offset (the cursor does not move) ----
  // k bytes from offset lie inside.
  bool Has(uint64_t offset, uint64_t k) const { return offset <= n && k <= n - offset; }
  uint8_t U8(uint64_t offset) { return Within(offset, 1) ? p[offset] : 0; }
  uint16_t U16(uint64_t offset) {
    return Within(offset, 2) ? static_cast<uint16_t>((p[offset] << 8) | p[offset + 1]) : 0;
  }
  uint32_t U32(uint64_t offset) {
    if (!Within(offset, 4)) return 0;
    return (uint32_t{p[offset]} << 24) | (uint32_t{p[offset + 1]} << 16) | (uint32_t{p[offset + 2]} << 8) |
           p[offset + 3];
  }
  // The k bytes from offset as a reader of their own (empty, and `ok`
  // cleared here, when they are not all inside).
  BytesIn Sub(uint64_t offset, uint64_t k) {
    if (!Within(offset, k)) return {};
    return {p + offset, static_cast<uint32_t>(k)};
  }

  const uint8_t* p = nullptr;
  uint32_t n = 0;
  uint32_t pos = 0;
  bool ok = true;

 private:
  bool Within(uint64_t offset, uint64_t k) {
    if (Has(offset, k)) return true;
    ok = false;
    return false;
  }
};

// A growing output buffer on the engine heap; `failed` after an
// allocation failure (later writes are dropped).
class BytesOut {
 public:
  BytesOut() = default;
  ~BytesOut();
  BytesOut(const BytesOut&) = delete;
  BytesOut& operator=(const BytesOut&) = delete;

  void U8(uint32_t v) {
    if (Room(1)) data_[size_++] = static_cast<uint8_t>(v);
  }
  void U16(uint32_t v) {
    if (!Room(2)) return;
    data_[size_++] = static_cast<uint8_t>(v >> 8);
    data_[size_++] = static_cast<uint8_t>(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void I64(int64_t v) {
    U32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
    U32(static_cast<uint32_t>(v));
  }
  void Bytes(const void* bytes, uint32_t k);
  void Zeros(uint32_t k);
  // Overwrite values written earlier at `at` (nothing outside what was
  // written).
  void PutU16(uint32_t at, uint32_t v);
  void PutU32(uint32_t at, uint32_t v);
  // Forgets the bytes from k on.
  void Truncate(uint32_t k) { size_ = k < size_ ? k : size_; }

  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  bool failed() const { return failed_; }
  // Marks the buffer failed (memory ran out while preparing its bytes).
  void SetFailed() { failed_ = true; }

 private:
  bool Room(uint32_t k);
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  bool failed_ = false;
};

// A table's bytes read whole from its input, for tables that decode
// them without keeping them.  `ok` false means the table has set its error
// word: the input is unusable (2), the table reaches past the end of the
// input (4) or memory ran out (1).
class TableInput {
 public:
  explicit TableInput(TTF_TABLE* table);
  ~TableInput();
  TableInput(const TableInput&) = delete;
  TableInput& operator=(const TableInput&) = delete;

  bool ok = false;
  BytesIn View() const { return {block_, size_}; }

 private:
  uint8_t* block_ = nullptr;
  uint32_t size_ = 0;
};

// Writes the buffer to the table's output in one transfer: 1, or 0 with
// the error word set (1 when the buffer ran out of memory, 4 for a short
// write).
int32_t WriteBytes(TTF_TABLE* table, const BytesOut& out);

// A table whose fields are decoded from its bytes.  Read loads the raw
// bytes (TTF_TABLE::Read) and decodes them with Parse; Write builds the
// bytes from the fields with Build, or writes the raw bytes when the table
// was read but could not be decoded.
class TTParsedTable : public TTF_TABLE {
 public:
  using TTF_TABLE::TTF_TABLE;
  TTParsedTable(const TTParsedTable& other) = default;

  void CopyFrom(const TTObject& other) override;
  int32_t Read() override;
  int32_t Write() override;

  // The fields came from the bytes read, or were set in memory (a table
  // never read, such as one of a damaged or empty directory entry, is not).
  bool Decoded() const { return parsed || (status != kTTRead && status != kTTEmpty); }

  bool parsed = false;

 protected:
  // Decodes the raw bytes: 0 done, an error code (3, 4, 1) for bytes that
  // do not decode, -1 when the tables it depends on are missing or unread
  // (the table stays raw, no error).
  virtual int32_t Parse(BytesIn& in) = 0;
  // The table's bytes from its fields: 0, or an error code.
  virtual int32_t Build(BytesOut& out) = 0;
  // The container's table of a kind, or null.
  TTF_TABLE* Sibling(int32_t kind) const;
};

}  // namespace eng
