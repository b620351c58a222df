// Small sfnt files built in memory for the container tests, and an
// independent reading of a written file's directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng::testing {

struct TableBytes {
  std::string tag;
  std::vector<uint8_t> bytes;
};

// A font of these tables, in this directory order, each padded to four
// bytes, with correct checksums (checkSumAdjustment left as given).
std::vector<uint8_t> BuildSfnt(const std::vector<TableBytes>& tables, uint32_t version = 0x00010000u);
// A 54-byte 'head' with magic number and unitsPerEm 1000.
std::vector<uint8_t> HeadBytes();

uint32_t U32At(const std::vector<uint8_t>& b, size_t at);
uint16_t U16At(const std::vector<uint8_t>& b, size_t at);
void PutU32At(std::vector<uint8_t>* b, size_t at, uint32_t v);
void PutU16At(std::vector<uint8_t>* b, size_t at, uint16_t v);

struct DirEntry {
  std::string tag;
  uint32_t checksum = 0, offset = 0, length = 0;
};
// The directory of the sfnt at `at` (no checks beyond the vector's size).
std::vector<DirEntry> ReadDir(const std::vector<uint8_t>& file, size_t at = 0);
// The sum of a block's big-endian words (the last padded with zeros).
uint32_t Sum(const uint8_t* p, size_t n);

}  // namespace eng::testing
