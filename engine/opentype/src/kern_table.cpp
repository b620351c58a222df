#include "kip/engine/opentype/kern_table.h"

namespace eng {

CAATKerningTable::~CAATKerningTable() = default;

AATKerningReader::~AATKerningReader() {
  for (int i = 0; i < tables_.Count(); ++i) delete *tables_.At(i);
}

void AATKerningReader::ReadKernTable(FONT*, OT_DATA*, int, int* converted) {
  if (converted != nullptr) *converted = 0;
  Throw(kErrNotAvailable);
}

int AATKerningReader::GetKern(int, int, uint32_t) const { Throw(kErrNotAvailable); }

const CAATKerningTable* AATKerningReader::Subtable(int i) const {
  return i >= 0 && i < tables_.Count() ? *tables_.At(i) : nullptr;
}

int CompareKernPairRecords(const KERN_PAIR_RECORD& a, const KERN_PAIR_RECORD& b) {
  const uint32_t ka = (uint32_t{a.left} << 16) | a.right;
  const uint32_t kb = (uint32_t{b.left} << 16) | b.right;
  if (ka != kb) return ka < kb ? -1 : 1;
  return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
}

}  // namespace eng
