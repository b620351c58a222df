// The em pair (internal em, user em) of the runtime held for a scope: the
// pair in force when the scope begins comes back when it ends, on every way
// out.  Set a pair for the scope with the two-value constructor.
#pragma once

#include "kip/runtime/em_scale.h"

namespace kip {

class EmPairScope {
 public:
  EmPairScope() : saved_(EmScaleGetPair()) {}
  EmPairScope(Fixed em, Fixed userEm) : EmPairScope() { EmScaleSetPair(em, userEm); }
  ~EmPairScope() { EmScaleSetPair(saved_.em, saved_.userEm); }
  EmPairScope(const EmPairScope&) = delete;
  EmPairScope& operator=(const EmPairScope&) = delete;

 private:
  EmScalePair saved_;
};

}  // namespace kip
