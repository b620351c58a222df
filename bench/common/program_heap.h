// The program's heap for a benchmark: restarted once with the huge-page
// heap the program's start asks for (before main, so the benchmark library
// sees the same arguments), then tuned as the program tunes it.  Peers the
// benchmark runs start under the user's own C library settings, as the
// restart puts those back.
#pragma once

#include "kip/runtime/allocator.h"

namespace kip::bench {

inline const bool kProgramHeapRestarted = (RestartWithHugePageHeap(), TuneAllocator(), true);

}  // namespace kip::bench
