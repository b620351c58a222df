// The 'kern' table: both layouts (Microsoft version 0, Apple version 1.0).
//
// AATKerningReader's cursor runs over the whole table.  ReadKernTable keeps
// the horizontal subtables of formats 0, 2 and 3 for per-master value
// queries (GetKern) and turns formats 2 and 3 into class-pair lookups under
// the feature 'kern' of an OT_DATA.  Every read is bounds-checked: a read
// past the table throws -100; a subtable length shorter than its header or
// past the table ends the walk.
#pragma once

#include <cstdint>

#include "kip/engine/dynarray.h"
#include "kip/engine/opentype/ot_buffer.h"

namespace eng {

class FONT;
class OT_DATA;

// One kept subtable.
class CAATKerningTable {
 public:
  virtual ~CAATKerningTable();
  // The kerning value of the pair in the font file's units, 0 when none.
  virtual int GetKern(int left, int right) const = 0;

  uint32_t tupleIndex = 0;  // Apple's tupleIndex; 0 for the Microsoft layout
};

class AATKerningReader : public OT_BUFFER {
 public:
  AATKerningReader() = default;
  AATKerningReader(const uint8_t* data, uint32_t size) : OT_BUFFER(data, size) {}
  AATKerningReader(const AATKerningReader&) = delete;
  AATKerningReader& operator=(const AATKerningReader&) = delete;
  virtual ~AATKerningReader();

  // Walks the subtables.  variations: 1 when the font has 'fvar' (then only
  // variation subtables are used, else only the others).  *converted is 1
  // when a subtable became a lookup in data, else 0.  data may be null (no
  // conversion).  Throws OT_EXCEPTION; what was kept and added stays.
  void ReadKernTable(FONT* font, OT_DATA* data, int variations, int* converted);
  // The value of the first kept subtable whose tuple index equals key; 0
  // when there is none.
  int GetKern(int left, int right, uint32_t key) const;

  int SubtableCount() const { return tables_.Count(); }
  const CAATKerningTable* Subtable(int i) const;

 private:
  DYNARRAY<CAATKerningTable*> tables_;  // owned
};

// A (left, right, value) record of a 'kern' format 0 pair list.
struct KERN_PAIR_RECORD {
  uint16_t left = 0;
  uint16_t right = 0;
  int16_t value = 0;
};
// Ascending by (left << 16 | right), equal keys by value; <0, 0, >0.
int CompareKernPairRecords(const KERN_PAIR_RECORD& a, const KERN_PAIR_RECORD& b);

}  // namespace eng
