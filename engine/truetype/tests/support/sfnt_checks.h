// An independent reading of a written sfnt file: the layout rules every
// written font must keep, checked byte by byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace eng::testing {

struct WrittenSfnt {
  // "" when every rule holds, else the first broken one.
  std::string problem;
  std::vector<std::string> directory;  // tags in directory order
  std::vector<std::string> written;    // tags in the order of their offsets
  // Each table's bytes; 'head' with its checkSumAdjustment zeroed.
  std::map<std::string, std::vector<uint8_t>> tables;
};

// Checks: searchRange, entrySelector and rangeShift for the table count; a
// directory sorted by tag; every table inside the file, on a 4-byte
// boundary, followed by zero padding; directory checksums equal to the
// bytes' (with 'head' counted without its adjustment); tables placed in the
// writing order of the sfnt tags; the whole file summing to 0xB1B0AFBA.
WrittenSfnt InspectWrittenSfnt(const std::vector<uint8_t>& file);

// 'head' without its checkSumAdjustment, which every write recomputes.
std::vector<uint8_t> WithoutAdjustment(std::vector<uint8_t> head);

}  // namespace eng::testing
