// The processors a process may run on (processors.h).
#include "kip/engine/processors.h"

#include <sched.h>

#include <thread>

namespace eng {

int UsableProcessorCount() {
  int cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  return cpus > 0 ? cpus : 1;
}

}  // namespace eng
