// Splits a fuzz input at 0xFF 0xFF 0xFF 0xFF marks: the charstring fuzzers
// take the first piece as the program and the others as subroutines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kip::fuzz {

inline std::vector<std::vector<uint8_t>> MarkedPieces(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (i + 4 <= size && std::memcmp(data + i, "\xff\xff\xff\xff", 4) == 0) {
      pieces.emplace_back();
      i += 3;
      continue;
    }
    pieces.back().push_back(data[i]);
  }
  return pieces;
}

}  // namespace kip::fuzz
