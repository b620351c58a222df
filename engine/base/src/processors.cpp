// The processors a process may run on (processors.h).
#include "kip/engine/processors.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace eng {

// Finds how many processors the process may use and splits work over threads. That count feeds
// both the glyph threshold test and the default thread number. RunInParallel has the caller and
// its helpers draw ranges from one shared atomic counter, so a slow range does not hold up the
// rest.
int UsableProcessorCount() {
  int cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  return cpus > 0 ? cpus : 1;
}

namespace {
constexpr size_t kSpreadGlyphsFrom = 2048;
std::atomic<size_t> gSpreadGlyphsFrom{kSpreadGlyphsFrom};
}  // namespace

size_t SpreadGlyphsFrom() { return gSpreadGlyphsFrom.load(std::memory_order_relaxed); }

void SetSpreadGlyphsFrom(size_t glyphs) {
  gSpreadGlyphsFrom.store(glyphs == 0 ? kSpreadGlyphsFrom : glyphs, std::memory_order_relaxed);
}

bool SpreadGlyphs(size_t glyphs) { return glyphs >= SpreadGlyphsFrom() && UsableProcessorCount() > 1; }

void RunInParallel(size_t count, size_t chunk, const std::function<void(size_t from, size_t to)>& work, int threads) {
  if (count == 0) return;
  chunk = std::max<size_t>(chunk, 1);
  if (threads <= 0) threads = std::min(UsableProcessorCount(), 8);
  const size_t ranges = (count + chunk - 1) / chunk;
  // Ten items in chunks of 4 make three ranges, so a fourth thread would find nothing to draw.
  threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads), ranges));
  std::atomic<size_t> next{0};
  auto serve = [&] {
    for (;;) {
      const size_t from = next.fetch_add(chunk, std::memory_order_relaxed);
      if (from >= count) return;
      work(from, std::min(count, from + chunk));
    }
  };
  // Declared after next and serve, so its joining destructor runs while the locals those threads
  // use still exist.
  std::vector<std::jthread> others;
  for (int i = 1; i < threads; ++i) {
    try {
      others.emplace_back(serve);
    } catch (const std::system_error&) {
      // The threads already running, at least the caller, draw the remaining ranges.
      break;
    }
  }
  serve();
}

}  // namespace eng
