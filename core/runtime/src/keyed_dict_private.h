// The pair engine shared by the keyed and hashed dictionaries.
//
// This file is not part of the runtime's interface.  Every keyed dictionary
// element is a pair of 32-bit words {key, value}; a word is an integer or,
// for an object half, the object's handle.  These routines work directly on
// a dictionary's storage (the hashed dictionaries apply them to their top
// level, bypassing their own overriding selectors).  Every access stays
// within the elements the block holds, whatever the count field says.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/dict.h"

namespace kip::pairdict {

struct Kinds {
  bool keyObj = false;
  bool valueObj = false;
};

struct Pair {
  uint32_t key = 0;
  uint32_t value = 0;
};

// Which halves of a class's elements are objects.  Raises -108 for a class
// that is not a keyed dictionary.
Kinds KindsOf(ClassIndex cls);
// The element routines of the generic sort engine (sort.h) for a class and
// mode, as SetSortRoutines installs them, and the reference word that
// SetComparisonItem captures.  These stay installed until the next call.
void InstallSortRoutines(ClassIndex cls, int16_t mode);
void SetComparisonReference(uint32_t reference);
// The sort mode as the comparisons use it (outside 0..15 it is 4).
int EffectiveMode(int16_t mode);
// The elements in use, kept within the storage.
int32_t Count(const ObjectRec* d);
Pair At(const ObjectRec* d, int32_t i);

// Binary search for a search word under the dictionary's mode.
bool Find(Obj d, uint32_t search, int32_t* position);
void Put(Obj d, uint32_t key, uint32_t value);
bool Get(Obj d, uint32_t search, Pair* found);
// Fills an empty dictionary of numbers with pairs already in its order, no
// two comparing equal: the elements and room that putting them one at a
// time makes, sized once and stored without a search each.
void FillEmpty(Obj d, const std::vector<Pair>& pairs);
bool Remove(Obj d, uint32_t search);
bool Search(Obj d, Pair* inout, int16_t how);
// Releases the object halves of every element and empties the dictionary.
// The elements are taken out first, so a release that reaches back into the
// dictionary sees it empty; every object is released even when one release
// fails (the first failure is raised afterwards).
void RemoveAll(Obj d);
// Retains the object halves of every element (after a raw copy).
void RetainAll(Obj d);
// Walks elements in index order; each step re-reads the count.
template <typename Fn>
void Walk(Obj d, Fn&& fn) {
  for (int32_t i = 0; i < Count(d); ++i) fn(At(d, i));
}
// After reading: sorts elements that are out of order (stably) and drops
// duplicates (modes below 12), releasing what they held.
void RepairOrder(Obj d);

}  // namespace kip::pairdict
