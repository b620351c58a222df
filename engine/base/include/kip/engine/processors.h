// How many processors this process may run on, and work spread over them.
#pragma once

#include <cstddef>
#include <functional>

namespace eng {

// The processors of this process's affinity set (what `taskset` leaves
// it), else the machine's; at least 1.
int UsableProcessorCount();

// Runs work(from, to) over the ranges of [0, count), `chunk` items each,
// on the calling thread and up to `threads` - 1 more (0: one a usable
// processor, at most eight), and returns when every range has run.  The
// ranges are handed out in order, first come first served, so which
// thread runs which range varies: work must write only what its own
// items own and must not throw.  A thread the system refuses leaves its
// share to the others.
void RunInParallel(size_t count, size_t chunk, const std::function<void(size_t from, size_t to)>& work,
                   int threads = 0);

}  // namespace eng
