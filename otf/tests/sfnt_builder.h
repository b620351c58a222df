// Small sfnt fonts built in memory for the table library's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kip/otf/font_table.h"
#include "kip/otf/streams.h"
#include "file_bytes.h"

namespace otf::testing {

// Appends big-endian numbers to byte vectors, assembles them into font tables and whole sfnt
// files, and takes such files apart again. MakeSfnt lays table bytes out behind a directory, and
// Directory reads that directory back. Written and ReadBytes skip the directory and run a single
// table through an IORamStream at offset 4, the first writing it and the second reading it.
// WordSum supplies the checksums for both routes, with the head's adjustment zeroed in a copy
// beforehand.
inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
// The caller keeps at + 3 inside the vector; nothing is checked here.
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::vector<uint8_t> Hex(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }
// A range past the end gives an empty vector, so a comparison fails instead of reading outside.
inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return at + n <= b.size() ? std::vector<uint8_t>(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n))
                            : std::vector<uint8_t>{};
}

// Adds big-endian words modulo 2^32 and fills the last one with zeros: 01 02 03 04 05 gives
// 0x01020304 + 0x05000000 = 0x06020304.
inline uint32_t WordSum(const std::vector<uint8_t>& b, size_t at, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < n ? b[at + i + k] : 0);
    s += w;
  }
  return s;
}

// A valid 54-byte head: em 1000, the adjustment given.
inline std::vector<uint8_t> HeadBytes(uint32_t adjustment = 0) {
  std::vector<uint8_t> b;
  Put32(b, 0x00010000);
  Put32(b, 0x00018000);
  Put32(b, adjustment);
  Put32(b, 0x5F0F3CF5);
  Put16(b, 3);
  Put16(b, 1000);
  Put32(b, 0);
  // The low half of a 64-bit date, above 2^31 so that a reader extending a sign would show.
  Put32(b, 3600000000u);
  Put32(b, 0);
  Put32(b, 3600000100u);
  // The bounding box as 16-bit two's complement: -50, -250, 1000, 900.
  for (uint32_t v : {0xFFCEu, 0xFF06u, 1000u, 900u}) Put16(b, v);
  for (uint32_t v : {0u, 8u, 2u, 0u, 0u}) Put16(b, v);
  return b;
}

inline std::vector<uint8_t> MaxpBytes(uint16_t glyphs) {
  std::vector<uint8_t> b;
  Put32(b, 0x00005000);
  Put16(b, glyphs);
  return b;
}

inline std::vector<uint8_t> HheaBytes(uint16_t longMetrics) {
  std::vector<uint8_t> b;
  Put32(b, 0x00010000);
  for (uint32_t v : {800u, 0xFF38u, 90u, 1200u, 0xFFF6u, 5u, 1100u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
    Put16(b, v);
  Put16(b, longMetrics);
  return b;
}

struct TableBytes {
  std::string tag;
  std::vector<uint8_t> bytes;
  // Directory values that differ from the honest ones (0: the honest one).
  uint32_t checksum = 0;
  // Set to write a checksum of 0 as it stands, since 0 alone asks for the computed one.
  bool badChecksum = false;
};

// An sfnt of the tables in the order given, each padded to 4 bytes, with
// honest checksums (the head's counted with a zero adjustment).
inline std::vector<uint8_t> MakeSfnt(uint32_t version, const std::vector<TableBytes>& tables) {
  std::vector<uint8_t> b;
  Put32(b, version);
  const auto n = static_cast<uint32_t>(tables.size());
  // p becomes the largest power of two not above n and e its exponent: five tables give p = 4, e =
  // 2 and the search fields 64, 2 and 16.
  uint32_t p = 1, e = 0;
  while (p * 2 <= n) p *= 2, ++e;
  Put16(b, n);
  Put16(b, p * 16);
  Put16(b, e);
  Put16(b, n * 16 - p * 16);
  // Directory offsets count from the start of the file, so the 12-byte header and 16 bytes per
  // table come first.
  size_t offset = 12 + 16 * tables.size();
  std::vector<uint8_t> data;
  for (const TableBytes& t : tables) {
    std::vector<uint8_t> counted = t.bytes;
    // Only the copy being summed is zeroed; the font keeps the adjustment it was given.
    if (t.tag == "head" && counted.size() >= 12) counted[8] = counted[9] = counted[10] = counted[11] = 0;
    const uint32_t sum = t.checksum != 0 || t.badChecksum ? t.checksum : WordSum(counted, 0, counted.size());
    for (char c : t.tag) b.push_back(static_cast<uint8_t>(c));
    Put32(b, sum);
    Put32(b, static_cast<uint32_t>(offset + data.size()));
    // The length leaves out the padding, while the next table's offset includes it.
    Put32(b, static_cast<uint32_t>(t.bytes.size()));
    data.insert(data.end(), t.bytes.begin(), t.bytes.end());
    while (data.size() % 4 != 0) data.push_back(0);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline std::vector<uint8_t> StreamBytes(IORamStream& s) {
  const uint8_t* p = s.Data();
  return p != nullptr ? std::vector<uint8_t>(p, p + s.Size()) : std::vector<uint8_t>{};
}

// The table written at offset 4 of a fresh stream: its bytes with padding.
inline std::vector<uint8_t> Written(FontTable& table, bool* ok = nullptr) {
  // Four leading bytes keep the table away from offset 0, so a table that ignores its offset is
  // noticed.
  IORamStream s;
  const uint8_t lead[4] = {};
  s.Write(lead, 4);
  table.SetOffset(4);
  const bool wrote = table.Write(s);
  if (ok != nullptr) *ok = wrote;
  std::vector<uint8_t> b = StreamBytes(s);
  return std::vector<uint8_t>(b.begin() + 4, b.end());
}

// Reads table bytes placed at offset 4 with an honest checksum.
inline bool ReadBytes(FontTable& table, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> b(4, 0);
  b.insert(b.end(), bytes.begin(), bytes.end());
  while (b.size() % 4 != 0) b.push_back(0);  // the padding a font has
  IORamStream s(b.data(), static_cast<int64_t>(b.size()));
  std::vector<uint8_t> counted = bytes;
  if (table.Tag() == TagOf("head") && counted.size() >= 12) std::fill(counted.begin() + 8, counted.begin() + 12, 0);
  // The sum and length describe the bare table, without the padding added above.
  table.SetEntry(WordSum(counted, 0, counted.size()), 4, static_cast<uint32_t>(bytes.size()));
  return table.Read(s);
}

// The directory of an sfnt: (tag, checksum, offset, length).
struct Entry {
  std::string tag;
  uint32_t checksum, offset, length;
};
inline std::vector<Entry> Directory(const std::vector<uint8_t>& b) {
  std::vector<Entry> d;
  const uint16_t n = Get16(b, 4);
  for (uint16_t i = 0; i < n; ++i) {
    const size_t at = 12 + 16 * size_t{i};
    d.push_back({std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4),
                 Get32(b, at + 4), Get32(b, at + 8), Get32(b, at + 12)});
  }
  return d;
}

}  // namespace otf::testing
