// The records of the line-separator scan: while a text is scanned for the
// sequences of CR and LF that end its lines, each distinct sequence is kept
// once with the number of times it was met.
#pragma once

#include <cstdint>

#include "kip/engine/array.h"

namespace eng {

struct SeparatorsRec {
  static constexpr int kMaxSequence = 15;
  char text[kMaxSequence + 1] = {};  // the sequence and a zero
  int32_t count = 1;                 // times met; 1 when added
};

// The scanner's list: empty when made, growing by 10 records.
class SEPARATORLIST : public ARRAY<SeparatorsRec> {
 public:
  static constexpr int kStep = 10;
  SEPARATORLIST() : ARRAY<SeparatorsRec>(0, kStep) {}
};

}  // namespace eng
