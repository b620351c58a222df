// Raw sfnt access for the table-library benchmarks: a file's bytes and the
// directory entry of one table (member 0 of a collection when the file is
// one), read without the library so that only the table's own read is timed.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kip/otf/font_table.h"

namespace kip::bench {

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint32_t SfntU32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3]
                            : 0;
}

inline bool FindTableEntry(const std::vector<uint8_t>& b, uint32_t tag, otf::TableEntry* entry) {
  const uint32_t start = SfntU32(b, 0) == otf::TagOf("ttcf") ? SfntU32(b, 12) : 0;
  const uint32_t count = start + 6 <= b.size() ? (uint32_t{b[start + 4]} << 8) | b[start + 5] : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t r = start + 12 + 16 * size_t{i};
    if (SfntU32(b, r) != tag) continue;
    *entry = {SfntU32(b, r), SfntU32(b, r + 4), SfntU32(b, r + 8), SfntU32(b, r + 12)};
    return true;
  }
  return false;
}

}  // namespace kip::bench
