// The collection base classes: Atom, Array, Sortable and Dict.
//
// Atom (class 1) is the root of everything stored in a document: after the
// class-index copy it holds a 16-bit flag word.  Array (2) adds a growable
// vector of fixed-size elements that follow the instance fields (element i
// at data + instance size + i * element size; each subclass gives the element
// size and its "indexed_format").  Sortable (3) remembers the key it was last
// sorted with; Dict (4), the base of every dictionary, adds an iteration
// cursor and a growth mask that rounds its capacity.
//
// Instance layout (offsets in the instance data):
//   0 class-index copy (u16)   2 atom flags (u16)
//   4 capacity (i32)           8 count (i32)           -- Array
//   12 sort key (i16)                                  -- Sortable
//   14 iteration cursor (i32)  18 growth mask (i32)    -- Dict
//
// Element access does not check indices against the count (only ArrayGetAt
// and GetIndexItem reject an index outside 0..count-1); callers keep them in
// range.  An index outside the elements the block holds raises -108 rather
// than touching memory beyond the block.
//
// The serialisation selectors of Atom (ReadObject 8, MarkObject 12,
// MarkSubObjects 13, WriteObject 16) are declared with the object serialiser;
// their slots stay empty until it is installed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "kip/runtime/format.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- field offsets ----
constexpr size_t kAtomFlagsOffset = 2;
constexpr size_t kAtomHeaderSize = 4;  // class-index copy and atom flags
constexpr size_t kArrayCapacityOffset = 4;
constexpr size_t kArrayCountOffset = 8;
constexpr size_t kSortableKeyOffset = 12;
constexpr size_t kDictCursorOffset = 14;
constexpr size_t kDictMaskOffset = 18;

// ---- selectors ----
KIP_SELECTOR(AtomGetSize, 9, int32_t(Obj))
KIP_SELECTOR(AtomSetSize, 10, void(Obj, int32_t))
KIP_SELECTOR(GetAtomFlags, 11, uint16_t(Obj))
KIP_SELECTOR(PostRead, 14, Obj(Obj))
KIP_SELECTOR(PreWrite, 15, void(Obj))
KIP_SELECTOR(ArrayDelete, 17, void(Obj, int32_t, int32_t))            // at, n
KIP_SELECTOR(ArraySwapItems, 18, void(Obj, int32_t, int32_t))         // i, j
KIP_SELECTOR(FreeArray, 19, void(Obj))
KIP_SELECTOR(InsertItem, 20, void(Obj, int32_t, const void*))         // at, record
KIP_SELECTOR(FindItem, 21, bool(Obj, int32_t*, void*, bool))          // &position, item, fetch
KIP_SELECTOR(GetIndexItem, 22, bool(Obj, int32_t, void*))             // at, record
KIP_SELECTOR(InsertSorted, 23, void(Obj, void*, bool))                // item, replace
KIP_SELECTOR(SetIndexItem, 24, void(Obj, int32_t, const void*))       // at, record
KIP_SELECTOR(Sort, 25, void(Obj, int32_t))                            // key
KIP_SELECTOR(SortOneItem, 26, void(Obj, int32_t, int32_t))            // index, key
KIP_SELECTOR(SetComparisonItem, 27, void(Obj, const void*))           // item
KIP_SELECTOR(SetSortRoutines, 28, void(ClassIndex, int32_t))          // class method: key
KIP_SELECTOR(DictInit, 29, void(Obj))
KIP_SELECTOR(DictChanged, 30, void(Obj, Obj))                         // changed key
KIP_SELECTOR(DictRemoveAll, 31, void(Obj))
KIP_SELECTOR(NewDict, 32, Obj(ClassIndex, int32_t))                   // class method: mask
KIP_SELECTOR(TrimDict, 33, bool(Obj, void*))                          // class-dependent argument
KIP_SELECTOR(DictGetCount, 34, int32_t(Obj))
KIP_SELECTOR(PsOpLength, 35, int32_t(Obj))

// Installs the methods of Atom, Array, Sortable and Dict.  Start-up and tests
// call it; calling it again does nothing.
void InstallCollectionBaseClasses();

// ---- instance fields ----
inline uint16_t AtomGetFlags(const ObjectRec* obj) { return GetField<uint16_t>(obj->data, kAtomFlagsOffset); }
inline void AtomSetFlags(Obj obj, uint16_t flags) { SetField<uint16_t>(obj->data, kAtomFlagsOffset, flags); }
inline int32_t ArrayGetCount(const ObjectRec* obj) { return GetField<int32_t>(obj->data, kArrayCountOffset); }
// The count kept within the elements the block holds: what a reader of a
// stored (possibly damaged) array may walk.
inline int32_t ArrayLiveCount(const ObjectRec* obj) { return std::clamp(ArrayGetCount(obj), 0, ObjectGetCount(obj)); }
// Sets the count field alone.
inline void ArraySetCount(Obj obj, int32_t n) { SetField<int32_t>(obj->data, kArrayCountOffset, n); }
inline int32_t ArrayGetCapacity(const ObjectRec* obj) {
  return GetField<int32_t>(obj->data, kArrayCapacityOffset);
}
inline int16_t SortableGetKey(const ObjectRec* obj) { return GetField<int16_t>(obj->data, kSortableKeyOffset); }
inline void SortableSetKey(Obj obj, int16_t key) { SetField<int16_t>(obj->data, kSortableKeyOffset, key); }
inline int32_t DictGetCursor(const ObjectRec* obj) { return GetField<int32_t>(obj->data, kDictCursorOffset); }
inline void DictSetCursor(Obj obj, int32_t cursor) { SetField<int32_t>(obj->data, kDictCursorOffset, cursor); }
inline int32_t DictGetGrowthMask(const ObjectRec* obj) { return GetField<int32_t>(obj->data, kDictMaskOffset); }
inline void DictSetGrowthMask(Obj obj, int32_t mask) { SetField<int32_t>(obj->data, kDictMaskOffset, mask); }

// ---- element access ----
// Address of element i: data + instance size + i * element size of the class
// whose index the data's first 16 bits hold.  No check.
uint8_t* ArrayElementAt(uint8_t* data, int32_t i);
inline uint8_t* ArrayElementAt(Obj obj, int32_t i) { return ArrayElementAt(obj->data, i); }
// The storage a sort or search of the object runs over: the first element
// for a dictionary, the instance data for any other array.
void* ArraySortBase(Obj obj);

// When the capacity is below i + 1, sends AtomSetSize(i + 1); otherwise
// raises the count to i + 1 when it is lower (the elements brought into use
// are zeroed).
void ArrayEnsureIndex(Obj obj, int32_t i);
// Opens (n > 0, zeroed elements) or closes (n < 0) a gap of |n| elements at
// `at` (taken as 0 below 0 and as the count above it).  Closing removes at
// most the elements from `at` to the end; an array left with no element is
// resized to 0.
void ArrayShift(Obj obj, int32_t at, int32_t n);
// Copies the element size in bytes into or out of element i.
void ArrayPutAt(Obj obj, int32_t i, const void* record);
bool ArrayGetAt(Obj obj, int32_t i, void* record);  // false for i < 0 or i >= count
void ArrayInsertAt(Obj obj, int32_t i, const void* record);
void ArrayAppend(Obj obj, const void* record);
void ArraySwapAt(Obj obj, int32_t i, int32_t j);
// Releases the "@" and "%" fields of elements at..at+n-1 (those below the
// count), setting them to null, then closes the gap.  n <= 0 does nothing.
void ArrayRemoveRange(Obj obj, int32_t at, int32_t n);
void FreeArrayIfAny(Obj obj);
void ArrayFreeRef(Obj* variable);
// Sets the size of a dictionary: the capacity is n rounded by the growth
// mask (when 2 or more, (n + mask) with the mask's bits cleared); the block
// is resized when that differs from the current capacity, new bytes zeroed;
// then count = n.
void DictSetSize(Obj obj, int32_t n);

// ---- element access by format ----
// A null format means the class's indexed format chain.  The record forms
// use packed records (format.h); the argument forms take values of the
// letters that take an argument, and pointers for the letters that are
// copied.
void ArrayPutItemRecord(Obj obj, int32_t i, const char* format, const void* record);
void ArrayGetItemRecord(Obj obj, int32_t i, const char* format, void* record);
void ArrayInsertItemRecord(Obj obj, int32_t i, const char* format, const void* record);
void ArrayAppendItemRecord(Obj obj, const char* format, const void* record);
void ArrayPutItemValues(Obj obj, int32_t i, const char* format, std::span<const FormatValue> values);
void ArrayGetItemPointers(Obj obj, int32_t i, const char* format, std::span<const FormatPointer> pointers);
void ArrayAppendItemValues(Obj obj, const char* format, std::span<const FormatValue> values);

template <typename... A>
void ArrayPutItemArgs(Obj obj, int32_t i, const char* format, A&&... values) {
  const std::array<FormatValue, sizeof...(A)> list{FormatValue(values)...};
  ArrayPutItemValues(obj, i, format, list);
}
template <typename... A>
void ArrayGetItemArgs(Obj obj, int32_t i, const char* format, A... pointers) {
  const std::array<FormatPointer, sizeof...(A)> list{FormatPointer(pointers)...};
  ArrayGetItemPointers(obj, i, format, list);
}
template <typename... A>
void ArrayAppendItemArgs(Obj obj, const char* format, A&&... values) {
  const std::array<FormatValue, sizeof...(A)> list{FormatValue(values)...};
  ArrayAppendItemValues(obj, format, list);
}

// Walks elements from..to-1 (and below the count): copies element i into the
// caller's record (by the format, or bytewise when it is null), calls
// routine(record, user, i, obj), copies the record back into element i by
// the format (the class's indexed format chain when null; "@" fields
// retained and released as for SetIndexItem), and stops after the first call
// that answers non-zero.  Answers the index of that element, or -1.
using ArrayRecordRoutine = int (*)(void* record, void* user, int32_t index, Obj array);
int32_t ArrayForRangeRecord(Obj obj, const char* format, ArrayRecordRoutine routine, void* user,
                            int32_t from, int32_t to, void* record);
int32_t ArraySearch(Obj obj, const char* format, ArrayRecordRoutine routine, void* user, void* record);

// The same through the caller's variables: element i is copied into them
// before the call of routine(user, i, obj) and back from them after it.
using ArrayArgsRoutine = int (*)(void* user, int32_t index, Obj array);
int32_t ArrayForRangePointers(Obj obj, const char* format, ArrayArgsRoutine routine, void* user,
                              int32_t from, int32_t to, std::span<const FormatPointer> pointers);
template <typename... A>
int32_t ArrayForRangeArgs(Obj obj, const char* format, ArrayArgsRoutine routine, void* user,
                          int32_t from, int32_t to, A... pointers) {
  const std::array<FormatPointer, sizeof...(A)> list{FormatPointer(pointers)...};
  return ArrayForRangePointers(obj, format, routine, user, from, to, list);
}
template <typename... A>
int32_t ArrayForAllArgs(Obj obj, const char* format, ArrayArgsRoutine routine, void* user,
                        A... pointers) {
  return ArrayForRangeArgs(obj, format, routine, user, 0, ArrayGetCount(obj), pointers...);
}

}  // namespace kip
