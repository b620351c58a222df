/*
 * Reads a finished font file back and records the first layout rule it breaks. One pass over the
 * directory checks each entry and collects its bytes and offset; sorting by offset then gives the
 * physical order, which is compared with a fixed ranking of tags. Only a file too short for its
 * header or directory ends the inspection early.
 */
#include "sfnt_checks.h"

#include <algorithm>
#include <iterator>

#include "sfnt_builder.h"

namespace eng::testing {
namespace {

// The order in which tables are laid out; other tags come after these, and
// 'DSIG' after every other table.
const char* const kWriteOrder[] = {
    "head", "hhea", "maxp", "OS/2", "hmtx", "LTSH", "VDMX", "hdmx", "cmap", "fpgm", "prep",
    "cvt ", "glyf", "loca", "kern", "name", "post", "gasp", "PCLT", "vhea", "vmtx",
    "EBDT", "EBLC", "bdat", "bloc", "EBSC", "GDEF", "GPOS", "GSUB", "mort", "JSTF", "BASE",
};

// An unlisted tag makes find return the end, so all such tags share one rank just below that of
// DSIG and may stand in any order among themselves.
size_t Rank(const std::string& tag) {
  if (tag == "DSIG") return std::size(kWriteOrder) + 1;
  return static_cast<size_t>(std::find(std::begin(kWriteOrder), std::end(kWriteOrder), tag) - std::begin(kWriteOrder));
}

}  // namespace

std::vector<uint8_t> WithoutAdjustment(std::vector<uint8_t> head) {
  if (head.size() >= 12) std::fill(head.begin() + 8, head.begin() + 12, 0);
  return head;
}

WrittenSfnt InspectWrittenSfnt(const std::vector<uint8_t>& file) {
  WrittenSfnt w;
  auto fail = [&](const std::string& what) {
    if (w.problem.empty()) w.problem = what;
  };
  if (file.size() < 12) {
    fail("no offset table");
    return w;
  }
  const size_t n = BigEndian16(&file[4]);
  if (file.size() < 12 + 16 * n) {
    fail("directory cut");
    return w;
  }
  // For n = 10 the loop stops at power 8 and log 3, so the fields must be 128, 3 and 160 - 128 =
  // 32.
  uint32_t power = 1, log = 0;
  while (power * 2 <= n) power *= 2, ++log;
  if (BigEndian16(&file[6]) != power * 16 || BigEndian16(&file[8]) != log ||
      BigEndian16(&file[10]) != n * 16 - power * 16)
    fail("search fields");
  std::vector<std::pair<uint32_t, std::string>> placed;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = &file[12 + 16 * i];
    const std::string tag(reinterpret_cast<const char*>(e), 4);
    const uint32_t offset = BigEndian32(e + 8), length = BigEndian32(e + 12);
    // The comparison is strict, so a repeated tag fails as well.
    if (!w.directory.empty() && !(w.directory.back() < tag)) fail("directory not sorted at " + tag);
    w.directory.push_back(tag);
    if (size_t{offset} + length > file.size()) {
      fail(tag + " past the end");
      continue;
    }
    if (offset % 4 != 0) fail(tag + " not on a 4-byte boundary");
    for (size_t k = size_t{offset} + length; k % 4 != 0; ++k)
      if (k >= file.size() || file[k] != 0) fail(tag + " padding");
    std::vector<uint8_t> table(file.begin() + offset, file.begin() + offset + length);
    // The adjustment depends on the sum of the whole file, so the directory checksum of head is
    // taken with that field as zero.
    if (tag == "head") table = WithoutAdjustment(table);
    if (BigEndian32(e + 4) != WordSum(table.data(), table.size())) fail(tag + " checksum");
    w.tables[tag] = std::move(table);
    placed.push_back({offset, tag});
  }
  std::sort(placed.begin(), placed.end());
  for (const auto& p : placed) {
    if (!w.written.empty() && Rank(p.second) < Rank(w.written.back())) fail(p.second + " out of writing order");
    w.written.push_back(p.second);
  }
  if (WordSum(file.data(), file.size()) != 0xB1B0AFBAu) fail("whole-file checksum");
  return w;
}

}  // namespace eng::testing
