// The kerning table ('kern').
//
// `kernTABLE` keeps its horizontal format-0 subtables as `TTkernSubtable`
// children, each with its pairs.  Both layouts are read: the 16-bit header
// (version 0) and the 32-bit header (version 1.0); subtables of other
// formats or directions are dropped.  The table is always written in the
// 16-bit layout: version 0, a coverage of 0x0001 for a subtable read from
// the 32-bit layout (its own coverage bits mean something else there),
// pairs sorted by (left, right), empty subtables left out.
//
// Pairs are found through a per-subtable index, so building a table pair
// by pair stays linear.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

class TTF;

struct KernPair {
  uint16_t left;
  uint16_t right;
  int16_t value;
};

class TTkernSubtable : public TTObject {
 public:
  TTkernSubtable(uint16_t version, uint16_t length, uint32_t coverage, uint16_t isApple);
  TTkernSubtable(const TTkernSubtable& other);
  const char* TypeName() const override { return "type_TTkernSubtable"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;

  // The pair (left, right), or null.
  KernPair* FindPair(uint16_t left, uint16_t right);
  // Ascending by left, then right glyph.
  void SortPairs();
  // searchRange, entrySelector and rangeShift for the pair count.
  void ComputeSearchFields();
  // 14 + 6 × pairs for format 0, else 6.
  uint32_t ComputeLength() const { return format == 0 ? 14 + 6 * static_cast<uint32_t>(pairs.size()) : 6; }
  uint32_t PairCount() const { return static_cast<uint32_t>(pairs.size()); }
  // Appends a pair (no check for an existing one); false when memory ran out.
  bool AppendPair(const KernPair& pair);
  // Forgets the index after the pairs were changed in place.
  void PairsChanged() { indexed_ = false; }

  uint16_t version = 0;
  uint16_t length = 0;
  uint16_t format = 0;
  uint16_t horizontal = 0;
  uint16_t crossStream = 0;
  uint16_t isApple = 0;
  uint32_t coverage = 0;
  uint16_t searchRange = 0;
  uint16_t entrySelector = 0;
  uint16_t rangeShift = 0;
  std::vector<KernPair> pairs;

 private:
  bool BuildIndex();
  std::unordered_map<uint32_t, uint32_t> index_;  // (left << 16 | right) -> position
  bool indexed_ = false;
};

class kernTABLE : public TTF_TABLE {
 public:
  kernTABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  kernTABLE(const kernTABLE& other);
  const char* TypeName() const override { return "type_kernTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  void CopyFrom(const TTObject& other) override;
  int32_t Read() override;
  int32_t Write() override;
  int32_t Init() override;

  int32_t SubtableCount() const { return childCount; }
  TTkernSubtable* Subtable(int32_t index) const { return static_cast<TTkernSubtable*>(Child(index)); }

  TTkernSubtable* AddSubtable(uint16_t version, uint16_t length, uint32_t coverage, uint16_t isApple);
  // Replaces the value of (left, right) in the subtable at index when it
  // holds the pair; otherwise appends the pair to the first subtable
  // (made when there is none; its coverage becomes 0x0001).  The pair, or
  // null when memory ran out (errorCode 1).
  KernPair* SetPair(int32_t index, uint16_t left, uint16_t right, int16_t value);
  void RemovePair(uint16_t left, uint16_t right);
  // Removes every pair that names the glyph.
  void RemoveGlyphPairs(uint16_t glyph);
  // Removes the pairs naming glyphs first..end-1 and lowers the glyph
  // indices from end on by end - first, as the glyphs move down.
  void RemoveGlyphRangePairs(uint16_t first, uint16_t end);

  uint16_t version = 0;
};

}  // namespace eng
