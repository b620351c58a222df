// How many processors this process may run on.
#pragma once

namespace eng {

// The processors of this process's affinity set (what `taskset` leaves
// it), else the machine's; at least 1.
int UsableProcessorCount();

}  // namespace eng
