// The generic sort and binary-search engine.
#include "kip/runtime/sort.h"

#include "kip/runtime/failure.h"

namespace kip {
namespace {

// The installed routines.  The core runs on one thread; keeping them per
// thread makes a sort on another thread (a test, a worker) unable to
// disturb it.
thread_local SortCallbacks tCallbacks;

SortCallbacks Installed() {
  // Working from a copy keeps a running sort on one set of routines even if a callback installs
  // others.
  const SortCallbacks r = tCallbacks;
  if (!r.compare || !r.load || !r.swap) RaiseFailure(kFailNoMemory, 0);
  return r;
}

}  // namespace

void SortSetCallbacks(SortCompareFn compare, SortLoadFn load, SortSwapFn swap) {
  tCallbacks = SortCallbacks{compare, load, swap};
}

void SortSaveCallbacks(SortCallbacks* record) {
  // Paired with SortRestoreCallbacks, this lets a nested sort put back its caller's routines.
  if (record) *record = tCallbacks;
}

void SortRestoreCallbacks(const SortCallbacks* record) {
  if (record) tCallbacks = *record;
}

void QuickSortRange(void* array, int32_t lo, int32_t hi) {
  if (lo >= hi) return;
  const SortCallbacks r = Installed();
  QuickSortWith(
      lo, hi, [&](int32_t i) { r.load(array, i); }, [&](int32_t i) { return r.compare(array, i); },
      [&](int32_t i, int32_t j) { r.swap(array, i, j); });
}

void ShellSortCount(void* array, int32_t n) {
  if (n < 2) return;
  const SortCallbacks r = Installed();
  // For n = 10 the gaps are 5, 2 and 1; the last pass is a plain insertion sort, which completes
  // the order.
  for (int32_t gap = n / 2; gap > 0; gap /= 2) {
    for (int32_t i = gap; i < n; ++i) {
      for (int32_t j = i - gap; j >= 0; j -= gap) {
        r.load(array, j);
        // Stopping is enough because the elements further down this chain are already in order.
        if (r.compare(array, j + gap) <= 0) break;
        r.swap(array, j, j + gap);
      }
    }
  }
}

bool BinarySearchRange(void* array, int32_t lo, int32_t hi, int32_t* position) {
  if (hi < lo) {
    // An empty range reports lo as the position and needs no installed routines.
    if (position) *position = lo;
    return false;
  }
  const SortCallbacks r = Installed();
  // Nothing is loaded here, so the compare routine must already hold the key.
  return BinarySearchWith(lo, hi, [&](int32_t mid) { return r.compare(array, mid); }, position);
}

void SortReposition(void* array, int32_t index, int32_t count) {
  if (count < 2 || index < 0 || index >= count) return;
  const SortCallbacks r = Installed();
  r.load(array, index);
  while (index > 0 && r.compare(array, index - 1) < 0) {
    r.swap(array, index, index - 1);
    // The moved element is loaded again from its new place before the next comparison. In 1, 9, 3,
    // 5 with index 1, the 9 passes 3 and 5; the other elements must already be in order.
    r.load(array, index - 1);
    --index;
  }
  while (index < count - 1 && r.compare(array, index + 1) > 0) {
    r.swap(array, index, index + 1);
    r.load(array, index + 1);
    ++index;
  }
}

}  // namespace kip
