// The generic sort and binary-search engine.
//
// The engine knows nothing of element layouts: it works through three
// installed element routines, one set at a time for the calling thread.
//   compare(array, i): the reference item compared with element i: negative
//                      when the reference orders before element i, 0 when
//                      equal, positive when after;
//   load(array, i):    makes element i the reference item (the routine keeps
//                      its own copy: elements move while the reference stays);
//   swap(array, i, j): exchanges elements i and j.
// `array` is whatever the caller passes (the instance data of an array
// object, the first element of a dictionary, or any other storage).
//
// Array classes install their routines from their SetSortRoutines method; a
// caller that sorts a plain array installs them itself with SortSetCallbacks.
// A sort that runs inside another saves and restores the routines around
// itself (SortSaveCallbacks/SortRestoreCallbacks or SortCallbacksScope).
//
// A failure raised by an element routine passes through unchanged and
// leaves the range partly sorted.  Running the engine with no routines
// installed raises -108.
#pragma once

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace kip {

using SortCompareFn = int (*)(void* array, int32_t i);
using SortLoadFn = void (*)(void* array, int32_t i);
using SortSwapFn = void (*)(void* array, int32_t i, int32_t j);

struct SortCallbacks {
  SortCompareFn compare = nullptr;
  SortLoadFn load = nullptr;
  SortSwapFn swap = nullptr;
};

void SortSetCallbacks(SortCompareFn compare, SortLoadFn load, SortSwapFn swap);
void SortSaveCallbacks(SortCallbacks* record);
void SortRestoreCallbacks(const SortCallbacks* record);

// Saves the installed routines and restores them when it goes out of scope.
class SortCallbacksScope {
 public:
  SortCallbacksScope() { SortSaveCallbacks(&saved_); }
  ~SortCallbacksScope() { SortRestoreCallbacks(&saved_); }
  SortCallbacksScope(const SortCallbacksScope&) = delete;
  SortCallbacksScope& operator=(const SortCallbacksScope&) = delete;

 private:
  SortCallbacks saved_;
};

// Quicksort of elements lo to hi (inclusive), middle element as reference.
void QuickSortRange(void* array, int32_t lo, int32_t hi);
namespace sort_detail {
// One step of the quicksort: a Hoare partition of from..to (from < to)
// around the middle element; answers where the upper part starts, always
// within from + 1..to.
template <typename Load, typename Compare, typename Swap>
int32_t QuickSortPartition(int32_t from, int32_t to, Load& load, Compare& compare, Swap& swap) {
  // With a consistent compare the scans stop at the reference element or
  // at a swapped one; the bounds only matter for a compare that
  // contradicts itself, which must not make the scans leave the range.
  load(static_cast<int32_t>((static_cast<int64_t>(from) + to) / 2));
  int32_t i = from;
  int32_t j = to;
  while (j >= i) {
    while (i <= to && compare(i) > 0) ++i;
    while (j >= from && compare(j) < 0) --j;
    if (j >= i) {
      if (i != j) swap(i, j);
      ++i;
      --j;
    }
  }
  // Both parts are non-empty for a consistent compare; force progress
  // for one that is not.
  if (i <= from) i = from + 1;
  if (i > to) i = to;
  return i;
}
}  // namespace sort_detail

// The same quicksort with the element routines given in line (load(i),
// compare(i), swap(i, j) as above): the same comparisons and exchanges, so
// the same order of equal items, without a call through the installed
// routines per comparison.  QuickSortRange runs on it.
template <typename Load, typename Compare, typename Swap>
void QuickSortWith(int32_t lo, int32_t hi, Load load, Compare compare, Swap swap) {
  // The smaller part recursively, the larger in the loop, so the depth of
  // recursion stays logarithmic whatever the data.
  while (lo < hi) {
    const int32_t p = sort_detail::QuickSortPartition(lo, hi, load, compare, swap);
    if (p - lo <= hi - p) {
      QuickSortWith(lo, p - 1, load, compare, swap);
      lo = p;
    } else {
      QuickSortWith(p, hi, load, compare, swap);
      hi = p - 1;
    }
  }
}
// Where QuickSortWith would place the first element, in sorted order, that
// accept(i) takes (the element now at index i), or hi + 1 when it takes
// none; that element is then at the answered index.  Only the parts of the
// range that lead to it are partitioned, with the same partitions as the
// whole sort (each part's order depends on its own elements alone), and
// parts holding no accepted element are left as they are: the range ends
// partly sorted.
template <typename Load, typename Compare, typename Swap, typename Accept>
int32_t QuickSortFirstWith(int32_t lo, int32_t hi, Load load, Compare compare, Swap swap, Accept accept) {
  std::vector<std::pair<int32_t, int32_t>> later;  // upper parts still to look at, the nearest last
  int32_t from = lo, to = hi;
  for (;;) {
    bool any = false;
    for (int32_t i = from; i <= to && !any; ++i) any = accept(i);
    if (any) {
      if (from == to) return from;
      const int32_t p = sort_detail::QuickSortPartition(from, to, load, compare, swap);
      later.emplace_back(p, to);
      to = p - 1;
      continue;
    }
    if (later.empty()) return hi + 1;
    std::tie(from, to) = later.back();
    later.pop_back();
  }
}
// Shell sort of elements 0 to n - 1 with gaps n / 2, n / 4, ..., 1.
void ShellSortCount(void* array, int32_t n);
// Binary search of elements lo to hi (inclusive) for the reference item the
// compare routine measures against.  True when an element compares equal
// (position = its index); false otherwise (position = where the item would
// be inserted).
bool BinarySearchRange(void* array, int32_t lo, int32_t hi, int32_t* position);
// The same search with the compare given in line: compare(index) < 0 when
// the sought item sorts before element index, 0 when it equals it.  Same
// midpoints, same answers.
template <typename Compare>
bool BinarySearchWith(int32_t lo, int32_t hi, Compare compare, int32_t* position) {
  int32_t found = lo;
  bool hit = false;
  while (hi >= lo) {
    const auto mid = static_cast<int32_t>((static_cast<int64_t>(lo) + hi) / 2);
    const int c = compare(mid);
    if (c == 0) {
      found = mid;
      hit = true;
      break;
    }
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (!hit) found = lo;
  if (position) *position = found;
  return hit;
}
// Moves element index of a sorted range of count elements to its place after
// it changed.
void SortReposition(void* array, int32_t index, int32_t count);

}  // namespace kip
