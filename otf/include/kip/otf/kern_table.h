// The 'kern' table of the table library (version 0, format 0 subtables)
// and the pair records shared with the GPOS table and the bridges.
//
// Held and decoded by the engine's kern table.  Written pairs are sorted
// by (left, right) with repeats dropped (the first added kept), and a
// subtable of more than 10,920 pairs (the most a 16-bit length can count)
// is written as several.  Pair counts are 32-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/truetype/kern.h"
#include "kip/otf/font_table.h"

namespace otf {

// The most pairs a subtable of 16-bit length holds: (65535 - 14) / 6.
inline constexpr uint32_t kMaxPairsPerSubtable = 10920;

class KernPair {
 public:
  KernPair() = default;
  KernPair(uint16_t left, uint16_t right, int16_t value) : pair_{left, right, value} {}
  void SetPair(uint16_t left, uint16_t right, int16_t value) { pair_ = {left, right, value}; }
  uint16_t Left() const { return pair_.left; }
  uint16_t Right() const { return pair_.right; }
  int16_t Value() const { return pair_.value; }

 private:
  eng::KernPair pair_{0, 0, 0};
};

// The glyphs of one class pair of a class-based pair adjustment.
struct ClassPairRecord {
  std::vector<uint16_t> firstGlyphs;
  std::vector<uint16_t> secondGlyphs;
  uint16_t FirstCount() const { return static_cast<uint16_t>(firstGlyphs.size()); }
  uint16_t SecondCount() const { return static_cast<uint16_t>(secondGlyphs.size()); }
};

class KERNTable : public FontTable {
 public:
  KERNTable();
  explicit KERNTable(uint32_t tag) : KERNTable() { (void)tag; }
  ~KERNTable() override;

  // Horizontal format-0 subtables are kept (both header layouts read);
  // false for a table whose subtables run past its end.
  bool Read(IOStream& stream) override;
  bool Write(IOStream& stream) override;

  // A new empty horizontal subtable; its index.
  uint32_t AddSubtable();
  // Ignored for an index not below the number of subtables.
  void AddPair(uint16_t left, uint16_t right, int16_t value, uint32_t subtable);
  // A new subtable holding the pairs.
  void AddPairs(const KernPair* pairs, uint32_t count);
  uint32_t SubtableCount() const;
  uint32_t PairCount() const;
  // The pairs of every subtable, subtable after subtable, into the first
  // PairCount() elements of pairs.
  void ExportPairs(KernPair* pairs) const;
  std::vector<KernPair> Pairs() const;

 private:
  std::unique_ptr<eng::kernTABLE> table_;
};

}  // namespace otf
