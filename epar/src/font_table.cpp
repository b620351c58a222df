/*
 * Reads, checks and writes the bytes of one font table, together with the checksum, offset and
 * length that a font directory entry gives it. SetEntry supplies those values before a read;
 * LoadBytes then fetches the bytes and passes their sum to VerifyChecksum, and WriteBytes sets the
 * values anew from what it wrote. DefaultTable keeps the bytes as they are, while a bare FontTable
 * checks them on reading and lets them go.
 */
#include "kip/epar/font_table.h"

#include <algorithm>

namespace epar {

SmartPtr<FontTable> FontTable::Create(uint32_t tag) { return SmartPtr<FontTable>(new FontTable(tag)); }

void FontTable::SetEntry(uint32_t checksum, uint32_t offset, uint32_t length) {
  checksum_ = checksum;
  offset_ = offset;
  length_ = length;
  hasEntry_ = true;
}

bool FontTable::VerifyChecksum(IOStream*, uint32_t computed) { return computed == checksum_; }

// Adds the bytes as big-endian 32-bit words, wrapping on overflow, and fills a short last word
// with zeros: 00 00 00 01 FF gives 0x00000001 + 0xFF000000 = 0xFF000001.
uint32_t FontTable::ChecksumOf(const uint8_t* bytes, size_t n) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    sum += (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) | (uint32_t{bytes[i + 2]} << 8) |
           bytes[i + 3];
  if (i < n) {
    uint32_t last = 0;
    for (size_t k = 0; k < 4; ++k) last = (last << 8) | (i + k < n ? bytes[i + k] : 0);
    sum += last;
  }
  return sum;
}

uint32_t FontTable::ComputeChecksum(IOStream* stream, uint32_t offset, uint32_t length) {
  if (stream == nullptr) return 0;
  const int64_t kept = stream->Tell();
  uint32_t sum = 0;
  if (stream->Seek(offset)) {
    // The chunk size must stay a multiple of 4, or a word split between two chunks would be summed
    // as two padded words.
    uint8_t chunk[4096];
    uint32_t remaining = length;
    while (remaining > 0) {
      const size_t want = std::min<size_t>(remaining, sizeof chunk);
      const size_t got = stream->Read(chunk, want);
      // A stream that ends early counts its missing bytes as zeros.
      std::fill(chunk + got, chunk + want, 0);
      sum += ChecksumOf(chunk, want);
      remaining -= static_cast<uint32_t>(want);
      if (got < want) break;
    }
  }
  stream->Seek(kept);
  return sum;
}

bool FontTable::LoadBytes(IOStream* stream, std::vector<uint8_t>* bytes) {
  if (stream == nullptr) return false;
  const int64_t size = stream->Size();
  if (size < 0 || offset_ > static_cast<uint64_t>(size)) return false;
  const uint64_t available = static_cast<uint64_t>(size) - offset_;
  // Without an entry the table runs to the end of the stream. The extent is checked before the
  // resize, so a false length cannot allocate more than the stream holds.
  const uint64_t extent = hasEntry_ ? length_ : available;
  if (extent > available || !stream->Seek(offset_)) return false;
  bytes->resize(static_cast<size_t>(extent));
  if (extent != 0 && stream->Read(bytes->data(), bytes->size()) != bytes->size()) return false;
  stream->Seek(offset_);
  if (!hasEntry_) return true;
  return VerifyChecksum(stream, ChecksumOf(bytes->data(), bytes->size()));
}

bool FontTable::Read(IOStream* stream) {
  std::vector<uint8_t> bytes;
  return LoadBytes(stream, &bytes);
}

bool FontTable::WriteBytes(IOStream* stream, const uint8_t* bytes, size_t n) {
  if (stream == nullptr || n > 0xFFFFFFFFu - 3) return false;
  const int64_t start = stream->Tell();
  if (start < 0 || start > 0xFFFFFFFF) return false;
  if (n != 0 && stream->Write(bytes, n) != n) return false;
  // Pads to a multiple of 4: n = 5 adds 3 zeros, n = 8 adds none. length_ leaves the padding out,
  // and the sum is the same with or without it.
  if (!stream->WriteZeros((4 - n % 4) % 4)) return false;
  offset_ = static_cast<uint32_t>(start);
  length_ = static_cast<uint32_t>(n);
  checksum_ = ChecksumOf(bytes, n);
  return true;
}

bool FontTable::Write(IOStream* stream) {
  // A bare table has no content: an entry of length 0 at the position.
  return WriteBytes(stream, nullptr, 0);
}

// --- DefaultTable ---------------------------------------------------------

SmartPtr<DefaultTable> DefaultTable::Create(uint32_t tag) {
  return SmartPtr<DefaultTable>(new DefaultTable(tag));
}

bool DefaultTable::Allocate(size_t n) {
  data_.assign(n, 0);
  return n > 0;
}

void DefaultTable::SetData(const uint8_t* bytes, size_t n) {
  if (bytes == nullptr) n = 0;
  data_.assign(bytes, bytes + n);
}

bool DefaultTable::Read(IOStream* stream) {
  std::vector<uint8_t> bytes;
  // data_ changes only after a full load; an empty table counts as a failure, as it does in Write.
  if (!LoadBytes(stream, &bytes) || bytes.empty()) return false;
  data_ = std::move(bytes);
  return true;
}

bool DefaultTable::Write(IOStream* stream) {
  if (data_.empty()) return false;
  return WriteBytes(stream, data_.data(), data_.size());
}

}  // namespace epar
