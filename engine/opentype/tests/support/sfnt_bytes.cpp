/*
 * Writes and reads sfnt files as plain byte vectors, every multi-byte number big-endian. BuildSfnt
 * lays out a header, a directory and the tables through the Put helpers and Sum, and ReadDir takes
 * such a directory apart again with U16At and U32At. Those four accessors go through vector::at,
 * so a position past the end throws std::out_of_range instead of reading stray memory.
 */
#include "sfnt_bytes.h"

#include <cstring>

namespace eng::testing {

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) | (uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>((b.at(at) << 8) | b.at(at + 1)); }
void PutU32At(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void PutU16At(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  b->at(at) = static_cast<uint8_t>(v >> 8);
  b->at(at + 1) = static_cast<uint8_t>(v);
}

// Missing bytes of the last word count as zeros: 00 00 00 01 80 sums to 1 + 0x80000000 =
// 0x80000001. The total wraps modulo 2^32.
uint32_t Sum(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < n ? p[i + k] : 0);
    s += w;
  }
  return s;
}

std::vector<uint8_t> HeadBytes() {
  std::vector<uint8_t> h(54, 0);
  PutU32At(&h, 0, 0x00010000u);
  PutU32At(&h, 12, 0x5F0F3CF5u);
  PutU16At(&h, 18, 1000);
  return h;
}

std::vector<uint8_t> BuildSfnt(const std::vector<TableBytes>& tables, uint32_t version) {
  const size_t n = tables.size();
  std::vector<uint8_t> f(12 + 16 * n, 0);
  PutU32At(&f, 0, version);
  PutU16At(&f, 4, static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const auto& t = tables[i];
    const size_t at = 12 + 16 * i;
    std::memcpy(f.data() + at, t.tag.c_str(), 4);
    PutU32At(&f, at + 4, Sum(t.bytes.data(), t.bytes.size()));
    // The file's size before the append is this table's offset. With two tables the directory ends
    // at 12 + 32 = 44; a 54-byte first table starts there, is padded to 56, and the second starts
    // at 100. The recorded length stays 54.
    PutU32At(&f, at + 8, static_cast<uint32_t>(f.size()));
    PutU32At(&f, at + 12, static_cast<uint32_t>(t.bytes.size()));
    f.insert(f.end(), t.bytes.begin(), t.bytes.end());
    while (f.size() % 4) f.push_back(0);
  }
  return f;
}

std::vector<DirEntry> ReadDir(const std::vector<uint8_t>& file, size_t at) {
  std::vector<DirEntry> out;
  const uint16_t n = U16At(file, at + 4);
  for (uint16_t i = 0; i < n; ++i) {
    const size_t e = at + 12 + 16u * i;
    DirEntry d;
    d.tag.assign(reinterpret_cast<const char*>(file.data() + e), 4);
    d.checksum = U32At(file, e + 4);
    d.offset = U32At(file, e + 8);
    d.length = U32At(file, e + 12);
    out.push_back(d);
  }
  return out;
}

}  // namespace eng::testing
