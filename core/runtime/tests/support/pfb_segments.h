// A segmented (PFB) font file built by hand in tests: each segment is
// {0x80, type, 32-bit little-endian length, data}; type 3 ends the file and
// has no length.
#pragma once

#include <cstdint>
#include <string>

namespace kip {

inline std::string PfbSegment(int type, const std::string& data) {
  std::string s = {'\x80', static_cast<char>(type)};
  if (type == 3) return s;
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) s += static_cast<char>(n >> (8 * i));
  return s + data;
}

}  // namespace kip
