// Small sfnt files for tests, laid out here independently of the
// container's writer: an offset table, a directory in the order given and
// the tables' bytes, each at its own offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng::testing {

struct SfntEntry {
  std::string tag;  // four characters
  std::vector<uint8_t> bytes;
  // Directory values that differ from the table's true place (0: true).
  uint32_t offset = 0;
  uint32_t length = 0;
  bool lie = false;  // use offset and length as given
};

// A font with the entries in directory order, tables placed one after the
// other (4-byte aligned) after the directory; the directory's checksums are
// the tables' true ones.  numTables overrides the count written.
std::vector<uint8_t> MakeSfnt(const std::vector<SfntEntry>& entries, int numTables = -1,
                              uint32_t version = 0x00010000);

// A table of n bytes with content depending on seed.
std::vector<uint8_t> TableBytes(size_t n, uint8_t seed);

uint32_t BigEndian32(const uint8_t* p);
uint16_t BigEndian16(const uint8_t* p);
// The sum of big-endian 32-bit words over n bytes (a last partial word
// padded with zeros).
uint32_t WordSum(const uint8_t* p, size_t n);

// A collection of the given member fonts: 'ttcf' header, then each member
// with its table offsets moved to the member's place in the file.
std::vector<uint8_t> MakeCollection(const std::vector<std::vector<SfntEntry>>& members);

}  // namespace eng::testing
