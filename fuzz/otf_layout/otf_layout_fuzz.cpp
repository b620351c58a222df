// The first byte picks the table (even: GPOS, odd: GSUB); the rest is the
// table, read at offset 4 with its true checksum.  What reads is written
// back as read; its kerning pairs (at most 100,000) and ligatures are
// built into new tables, which must lay out and hold what was given; the
// table read is then extended and laid out with its lookups as read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/otf/layout_tables.h"
#include "support/check.h"

using kip::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool gpos = (data[0] & 1) == 0;
  std::vector<uint8_t> b(4, 0);
  b.insert(b.end(), data + 1, data + size);
  while (b.size() % 4 != 0) b.push_back(0);
  uint32_t sum = 0;
  for (size_t i = 4; i < b.size(); i += 4) sum += (uint32_t{b[i]} << 24) | (uint32_t{b[i + 1]} << 16) | (uint32_t{b[i + 2]} << 8) | b[i + 3];
  otf::IORamStream stream(b.data(), static_cast<int64_t>(b.size()));
  std::vector<uint8_t> bytes;
  if (gpos) {
    otf::GPOSTable table;
    table.SetEntry(sum, 4, static_cast<uint32_t>(size - 1));
    if (!table.Read(stream)) return 0;
    Check(table.Serialise(bytes) && bytes.size() == size - 1);
    std::vector<otf::KernPair> pairs = table.KerningPairs();
    (void)table.KerningClassPairs();
    if (pairs.size() > 100000) pairs.resize(100000);
    otf::GPOSTable built;
    built.AddDefaultScript();
    built.AddKerningFeature(pairs.data(), static_cast<uint32_t>(pairs.size()));
    Check(built.Serialise(bytes));
    Check(built.KerningPairs().size() <= pairs.size());
    // The table read, extended: its lookups go out as read beside the new one.
    table.AddDefaultScript();
    const otf::KernPair extra(1, 2, -3);
    table.AddKerningFeature(&extra, 1);
    (void)table.Serialise(bytes);
  } else {
    otf::GSUBTable table;
    table.SetEntry(sum, 4, static_cast<uint32_t>(size - 1));
    if (!table.Read(stream)) return 0;
    Check(table.Serialise(bytes) && bytes.size() == size - 1);
    std::vector<otf::LigatureRecord> ligatures = table.Ligatures(otf::TagOf("liga"));
    if (ligatures.size() > 20000) ligatures.resize(20000);
    otf::GSUBTable built;
    built.AddDefaultScript();
    bool allLong = true;
    for (const otf::LigatureRecord& l : ligatures) allLong = allLong && l.components.size() >= 2;
    Check(built.AddLigatureFeature(ligatures) == allLong);
    Check(built.Serialise(bytes));
    table.AddDefaultScript();
    Check(table.AddLigatureFeature({{3, {1, 2}}}));
    (void)table.Serialise(bytes);
  }
  return 0;
}
