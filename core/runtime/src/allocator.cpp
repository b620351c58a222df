#include "kip/runtime/allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kip {

void TuneAllocator() {
#if defined(__GLIBC__)
  constexpr int kTopPad = 64 << 20;
  constexpr int kTrimThreshold = 128 << 20;
  // Setting either of those stops the library from raising its mmap
  // threshold as large blocks are freed; it is fixed where that rule would
  // end (32 MB), so large buffers are reused from the heap rather than
  // mapped, zeroed and unmapped each time.
  constexpr int kMmapThreshold = 32 << 20;
  ::mallopt(M_TOP_PAD, kTopPad);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

}  // namespace kip
