// Keyed and hashed dictionaries.
//
// Four sorted dictionaries map a 32-bit key to a 32-bit value, each element
// the pair {key, value} kept in one sorted array (Dict, array.h):
//
//   class    index  element ("indexed_format")  halves that are objects
//   OODict   6      key, value ("@@")           both (retained)
//   MDict    7      as OODict (a plain subclass)
//   LLDict   8      key, value ("ll")           none
//   LODict   9      key, value ("l@")           the value (retained)
//   OLDict   10     key, value ("@l")           the key (retained)
//
// Object halves are compared with ObjectCompare (identity order by default,
// text order for strings), integer halves as signed 32-bit numbers.  The
// dictionary's sort mode (the Sortable field, 0 in a new dictionary) decides
// the order and which half a search compares:
//
//   0 / 1    ascending / descending by key          search compares the key
//   2 / 3    the same by the magnitude of the key
//   4 / 5    ascending / descending by value        search compares the value
//   6 / 7    the same by the magnitude of the value
//   8 / 9    key first, ties by value               one search value compared
//   10 / 11  value first, ties by key               with both halves in turn
//   12..15   as 4..7, and a put never replaces (several entries share a value)
//
// A mode outside 0..15 compares as mode 4.  Magnitude modes compare object
// halves as the plain modes do.
//
// The hashed dictionaries split a large integer-keyed map into buckets: the
// dictionary itself is an LODict from a bucket number to a bucket (an LLDict
// or LODict holding the real entries, each sorted by the hash mode), and they
// answer the same selectors as their flat counterparts:
//
//   HashDict    65  parent LODict   abstract base; fields "#s": bucket granule
//                                   (not stored), hash mode (stored)
//   HashLLDict  66  integer to integer, LLDict buckets, bucket k >> 16
//   HashLODict  67  integer to object, LODict buckets, bucket k >> 16
//   SaveDict    68  as HashLODict, bucket (k >> 8) & 0xFF
//
// k is the key, or the value when the hash mode is 4 or more, replaced by its
// absolute value when bit 1 of the hash mode is set.  A bucket exists only
// while it holds an entry.
//
// After a dictionary is read from a document its PostRead checks the order:
// entries out of order are sorted again (identity-ordered object keys are
// always out of order in a new session) and duplicate keys dropped, the first
// one read kept.  A hashed dictionary whose buckets are not LLDict or LODict
// objects fails with 4; one whose entries sit in the wrong buckets is rebuilt.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- sort modes and search codes ----
enum DictSortMode : int16_t {
  kDictByKey = 0,
  kDictByKeyDescending = 1,
  kDictByKeyMagnitude = 2,
  kDictByKeyMagnitudeDescending = 3,
  kDictByValue = 4,
  kDictByValueDescending = 5,
  kDictByValueMagnitude = 6,
  kDictByValueMagnitudeDescending = 7,
  kDictByKeyThenValue = 8,
  kDictByKeyThenValueDescending = 9,
  kDictByValueThenKey = 10,
  kDictByValueThenKeyDescending = 11,
  kDictByValueShared = 12,  // 12..15: as 4..7, puts never replace
};

enum DictSearchHow : int16_t {
  kSearchFirst = 0,
  kSearchPrevious = 1,
  kSearchNext = 2,
  kSearchLast = 3,
  kSearchBefore = 4,
  kSearchAtOrBefore = 5,
  kSearchExact = 6,
  kSearchAtOrAfter = 7,
  kSearchAfter = 8,
};

// ---- walk callbacks ----
// Called for each element in order with the halves as stored (objects are
// not retained for the call) and the dictionary the walk was started on.  A
// callback ends a walk early by raising a failure its caller catches.
using MDictRoutine = void (*)(Obj key, Obj value, intptr_t argument, Obj dict);
using LLDictRoutine = void (*)(int32_t key, int32_t value, intptr_t argument, Obj dict);
using LODictRoutine = void (*)(int32_t key, Obj value, intptr_t argument, Obj dict);
using OLDictRoutine = void (*)(Obj key, int32_t value, intptr_t argument, Obj dict);
// The class-independent walk: integer halves sign-extended, object halves as
// their Obj pointer value.
using PsOpForAllRoutine = void (*)(intptr_t key, intptr_t value, intptr_t argument, Obj dict);

// ---- selectors ----
// Put stores the pair: found (and mode below 12) replaces the element, the
// new object halves retained before the old ones are released; otherwise a
// slot is opened at the search position.  Get answers the value of the
// element whose search half equals the argument (0 or null when none).
// Remove closes the slot, then releases its object halves.  Search is the
// positional and relational look-up of DictSearchHow: true when an element
// was delivered into the two in/out arguments (first and last move the
// cursor to the element, previous and next move it by one; the relational
// codes compare the key argument, or the value argument in modes 4 to 7).
// ForAll walks in index order; with the snapshot flag over a clone, so the
// callback may change the dictionary.
KIP_SELECTOR(MDictForAll, 50, void(Obj, MDictRoutine, intptr_t, bool))
KIP_SELECTOR(MDictGet, 51, Obj(Obj, Obj))
KIP_SELECTOR(MDictKnown, 52, bool(Obj, Obj))
KIP_SELECTOR(MDictPut, 53, void(Obj, Obj, Obj))
KIP_SELECTOR(MDictRemove, 54, void(Obj, Obj))
KIP_SELECTOR(MDictSearch, 55, bool(Obj, Obj*, Obj*, int16_t))
KIP_SELECTOR(PsOpForAll, 56, void(Obj, PsOpForAllRoutine, intptr_t, bool))
KIP_SELECTOR(LLDictForAll, 57, void(Obj, LLDictRoutine, intptr_t, bool))
KIP_SELECTOR(LLDictGet, 58, int32_t(Obj, int32_t))
KIP_SELECTOR(LLDictKnown, 59, bool(Obj, int32_t))
KIP_SELECTOR(LLDictPut, 60, void(Obj, int32_t, int32_t))
KIP_SELECTOR(LLDictRemove, 61, void(Obj, int32_t))
KIP_SELECTOR(LLDictSearch, 62, bool(Obj, int32_t*, int32_t*, int16_t))
KIP_SELECTOR(LODictForAll, 63, void(Obj, LODictRoutine, intptr_t, bool))
KIP_SELECTOR(LODictGet, 64, Obj(Obj, int32_t))
KIP_SELECTOR(LODictKnown, 65, bool(Obj, int32_t))
KIP_SELECTOR(LODictPut, 66, void(Obj, int32_t, Obj))
KIP_SELECTOR(LODictRemove, 67, void(Obj, int32_t))
KIP_SELECTOR(LODictSearch, 68, bool(Obj, int32_t*, Obj*, int16_t))
KIP_SELECTOR(OLDictForAll, 69, void(Obj, OLDictRoutine, intptr_t, bool))
KIP_SELECTOR(OLDictGet, 70, int32_t(Obj, Obj))
KIP_SELECTOR(OLDictKnown, 71, bool(Obj, Obj))
KIP_SELECTOR(OLDictPut, 72, void(Obj, Obj, int32_t))
KIP_SELECTOR(OLDictRemove, 73, void(Obj, Obj))
KIP_SELECTOR(OLDictSearch, 74, bool(Obj, Obj*, int32_t*, int16_t))

// Hashed dictionaries.  The hash-key selectors are sent to the dictionary
// with (key, value) and answer the bucket number; subclasses (the kerning
// table) override them.
KIP_SELECTOR(HashDictSetBucketGranule, 561, void(Obj, int32_t))
KIP_SELECTOR(LLHashKey, 562, int32_t(Obj, int32_t, int32_t))
KIP_SELECTOR(LOHashKey, 563, int32_t(Obj, int32_t, Obj))

// Installs the methods of OODict, MDict, LLDict, LODict and OLDict (and the
// collection base classes they need).  Idempotent.
void InstallKeyedDictClasses();
// Installs HashDict, HashLLDict, HashLODict and SaveDict (and the keyed
// dictionaries).  Idempotent.
void InstallHashDictClasses();

// Puts number pairs into a hashed dictionary of numbers as its own put
// (not a subclass's) would one at a time in their order, and ends with the
// same dictionary; into an empty one sorting by key, each bucket is filled
// at once rather than grown a pair at a time.
void HashLLDictPutAll(Obj dict, const std::vector<std::pair<int32_t, int32_t>>& pairs);

// ---- instance fields of HashDict ----
constexpr size_t kHashDictGranuleOffset = 22;
constexpr size_t kHashDictModeOffset = 26;
inline int32_t HashDictGetBucketGranule(const ObjectRec* obj) {
  return GetField<int32_t>(obj->data, kHashDictGranuleOffset);
}
inline int16_t HashDictGetMode(const ObjectRec* obj) { return GetField<int16_t>(obj->data, kHashDictModeOffset); }

// ---- convenience wrappers ----
inline void LLDictPut(Obj d, int32_t key, int32_t value) { Send<sel::LLDictPut_t>(d, key, value); }
inline int32_t LLDictGet(Obj d, int32_t key) { return Send<sel::LLDictGet_t>(d, key); }
inline bool LLDictKnown(Obj d, int32_t key) { return Send<sel::LLDictKnown_t>(d, key); }
inline void LLDictRemove(Obj d, int32_t key) { Send<sel::LLDictRemove_t>(d, key); }
inline void LODictPut(Obj d, int32_t key, Obj value) { Send<sel::LODictPut_t>(d, key, value); }
inline Obj LODictGet(Obj d, int32_t key) { return Send<sel::LODictGet_t>(d, key); }
inline bool LODictKnown(Obj d, int32_t key) { return Send<sel::LODictKnown_t>(d, key); }
inline void LODictRemove(Obj d, int32_t key) { Send<sel::LODictRemove_t>(d, key); }
inline void MDictPut(Obj d, Obj key, Obj value) { Send<sel::MDictPut_t>(d, key, value); }
inline Obj MDictGet(Obj d, Obj key) { return Send<sel::MDictGet_t>(d, key); }
inline bool MDictKnown(Obj d, Obj key) { return Send<sel::MDictKnown_t>(d, key); }
inline void MDictRemove(Obj d, Obj key) { Send<sel::MDictRemove_t>(d, key); }
inline void OLDictPut(Obj d, Obj key, int32_t value) { Send<sel::OLDictPut_t>(d, key, value); }
inline int32_t OLDictGet(Obj d, Obj key) { return Send<sel::OLDictGet_t>(d, key); }
inline bool OLDictKnown(Obj d, Obj key) { return Send<sel::OLDictKnown_t>(d, key); }
inline void OLDictRemove(Obj d, Obj key) { Send<sel::OLDictRemove_t>(d, key); }

// Counts every change of any pair dictionary's pairs (a put, a removal, a
// reordering, a dictionary emptied or freed).  A look-up remembered with
// the count it was made at still holds while the count is the same.
uint64_t PairDictChangeCount();

}  // namespace kip
