#include "kip/runtime/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kip {

void TuneAllocator() {
#if defined(__GLIBC__)
  constexpr int kTopPad = 64 << 20;
  constexpr int kTrimThreshold = 128 << 20;
  ::mallopt(M_TOP_PAD, kTopPad);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace kip
