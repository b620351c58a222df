/*
 * Builds font files in memory from lists of tags and bytes, computing offsets and checksums as it
 * goes. A single font is laid out at base 0. A collection member is laid out at the size the file
 * has reached so far, so its directory offsets count from the start of the whole file.
 */
#include "sfnt_builder.h"

namespace eng::testing {
namespace {

// Overwrites bytes in place, so v must already hold at + 4 of them.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}

// The font's bytes placed at `base` of a larger file.
std::vector<uint8_t> Layout(const std::vector<SfntEntry>& entries, int numTables, uint32_t version, size_t base) {
  const size_t n = entries.size();
  std::vector<uint8_t> out(12 + 16 * n, 0);
  Put32(out, 0, version);
  // A negative numTables writes the real count. The three search fields after it stay zero.
  Put16(out, 4, numTables >= 0 ? static_cast<uint32_t>(numTables) : static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const SfntEntry& e = entries[i];
    while (out.size() % 4 != 0) out.push_back(0);
    // Padding is measured within this font, so base must be a multiple of 4 for aligned file
    // offsets. With two entries and base 0 the first table lands at 12 + 32 = 44.
    const uint32_t offset = static_cast<uint32_t>(base + out.size());
    out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    const size_t at = 12 + 16 * i;
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(e.tag[k]);
    Put32(out, at + 4, WordSum(e.bytes.data(), e.bytes.size()));
    Put32(out, at + 8, e.lie ? e.offset : offset);
    Put32(out, at + 12, e.lie ? e.length : static_cast<uint32_t>(e.bytes.size()));
  }
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

}  // namespace

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t WordSum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 4) {
    uint8_t w[4] = {0, 0, 0, 0};
    // Missing bytes count as zero: 01 02 03 04 05 sums to 0x01020304 + 0x05000000 = 0x06020304.
    for (size_t k = 0; k < 4 && i + k < n; ++k) w[k] = p[i + k];
    sum += BigEndian32(w);
  }
  return sum;
}

std::vector<uint8_t> TableBytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 13 + i * 5 + 1);
  return v;
}

std::vector<uint8_t> MakeSfnt(const std::vector<SfntEntry>& entries, int numTables, uint32_t version) {
  return Layout(entries, numTables, version, 0);
}

std::vector<uint8_t> MakeCollection(const std::vector<std::vector<SfntEntry>>& members) {
  std::vector<uint8_t> out(12 + 4 * members.size(), 0);
  const uint8_t tag[4] = {'t', 't', 'c', 'f'};
  for (int k = 0; k < 4; ++k) out[k] = tag[k];
  Put32(out, 4, 0x00010000);
  Put32(out, 8, static_cast<uint32_t>(members.size()));
  for (size_t m = 0; m < members.size(); ++m) {
    // The header and every laid-out member are multiples of 4 bytes long, so each member starts
    // aligned.
    Put32(out, 12 + 4 * m, static_cast<uint32_t>(out.size()));
    const std::vector<uint8_t> font = Layout(members[m], -1, 0x00010000, out.size());
    out.insert(out.end(), font.begin(), font.end());
  }
  return out;
}

}  // namespace eng::testing
