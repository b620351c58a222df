// Object lists: MList, MListExt and ULArray.
//
// MList (class 17, parent Array) is the ordered list of object references of
// the core: it retains its elements, survives deletions made while it is
// being walked, and offers index, search and walk operations.  Instance
// fields after those of Array ("ll^"): the number of hole slots (i32), the
// number of walks running (i32), and a class index (u16, kept for its owner;
// the list operations leave it alone).  Elements are object references
// ("@").  Capacity grows in steps of 4 and is trimmed back in steps of 4.
//
// A deletion made while a walk runs leaves a hole (the slot holds the marker
// -1, MListAt answers null for it) so that indices stay stable; the walk
// skips holes, and the outermost walk removes them when it ends.  Elements
// appended during a walk are not visited.
//
// MListExt (class 18) adds a sort order (i16: 0 ascending, else descending
// by ObjectCompare) with sorting, sorted insertion, swapping, reversing and
// moving.  ULArray (class 16, parent Array) is an array of unsigned 32-bit
// values; as a sorted set of unretained object references (the name pool's
// buckets) it answers MListInsItem, MListAt, MListSearch and MListAdd.
//
// After a list is read from a document its PostRead sets the hole count and
// the walk depth back to 0 (a file may carry anything there).
#pragma once

#include <cstdint>
#include <functional>

#include "kip/runtime/array.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- instance fields of MList ----
constexpr size_t kMListHolesOffset = 12;
constexpr size_t kMListDepthOffset = 16;
constexpr size_t kMListClassOffset = 20;
constexpr size_t kMListExtOrderOffset = 22;
constexpr uint32_t kMListHole = 0xFFFFFFFFu;  // a slot deleted during a walk

inline int32_t MListGetHoles(const ObjectRec* l) { return GetField<int32_t>(l->data, kMListHolesOffset); }
inline int32_t MListGetWalkDepth(const ObjectRec* l) { return GetField<int32_t>(l->data, kMListDepthOffset); }
inline ClassIndex MListGetClass(const ObjectRec* l) { return GetField<uint16_t>(l->data, kMListClassOffset); }
inline void MListSetClass(Obj l, ClassIndex cls) { SetField<uint16_t>(l->data, kMListClassOffset, cls); }
inline int16_t MListGetOrder(const ObjectRec* l) { return GetField<int16_t>(l->data, kMListExtOrderOffset); }

// ---- callbacks ----
// Walk callbacks receive the element, the caller's argument, the list and
// the element's index.  A walk is ended early by raising a failure.
using MListEachRoutine = void (*)(Obj element, intptr_t argument, Obj list, int32_t index);
// First/LastThat callbacks answer non-zero to stop; that answer is returned.
using MListTestRoutine = intptr_t (*)(Obj element, intptr_t argument, Obj list, int32_t index);

// ---- selectors ----
// ULArray and MList
KIP_SELECTOR(MListAdd, 139, void(Obj, Obj))                  // sorted insertion (MListExt, ULArray)
KIP_SELECTOR(MListAt, 140, Obj(Obj, int32_t))                // null for a hole or an index out of range
KIP_SELECTOR(MListInsItem, 141, void(Obj, int32_t, Obj))     // index (clamped to 0..count), object
KIP_SELECTOR(MListSearch, 142, bool(Obj, Obj, int32_t*))     // object, out match or insertion index
// MList
KIP_SELECTOR(NewMList, 143, Obj(ClassIndex))
KIP_SELECTOR(MListDelAll, 144, void(Obj))
KIP_SELECTOR(MListDelIndex, 145, void(Obj, int32_t))
KIP_SELECTOR(MListDelItem, 146, void(Obj, Obj))
KIP_SELECTOR(MListEach, 147, void(Obj, MListEachRoutine, intptr_t))
KIP_SELECTOR(MListFirst, 148, Obj(Obj))
KIP_SELECTOR(MListFirstThat, 149, intptr_t(Obj, MListTestRoutine, intptr_t))
KIP_SELECTOR(MListIndex, 150, int32_t(Obj, Obj))
KIP_SELECTOR(MListInsFirst, 151, void(Obj, Obj))
KIP_SELECTOR(MListInsLast, 152, void(Obj, Obj))
KIP_SELECTOR(MListLastThat, 153, intptr_t(Obj, MListTestRoutine, intptr_t))
// Sends a selector whose method takes (element, argument) to every element.
KIP_SELECTOR(MListPerformEach, 154, void(Obj, Selector, intptr_t))
KIP_SELECTOR(MListReplaceItem, 155, void(Obj, Obj, Obj))     // old, new
KIP_SELECTOR(MListSetEntry, 156, void(Obj, int32_t, Obj))
KIP_SELECTOR(MListSize, 157, int32_t(Obj))
// MListExt
KIP_SELECTOR(MListAppendList, 158, void(Obj, Obj))
KIP_SELECTOR(MListArrange, 159, void(Obj, int32_t, int32_t))  // from, to
KIP_SELECTOR(MListReverse, 160, void(Obj))
KIP_SELECTOR(MListSort, 161, void(Obj, int16_t))
KIP_SELECTOR(MListSwap, 162, void(Obj, int32_t, int32_t))
// Class method: (list class, element class, n) a list of n new objects.
KIP_SELECTOR(NewMListSetCap, 163, Obj(ClassIndex, ClassIndex, int32_t))

// Installs MList, MListExt and ULArray.  Idempotent.
void InstallListClasses();

// ---- operations on lists ----
// A clone whose elements are clones of the list's (null stays null).
Obj MListCloneDeep(Obj list);
// Frees every element (whatever its count; an element listed twice is freed
// once), then the list.
void MListFreeWithItems(Obj list);
// Resizes the element storage (never below the count).
void MListSetCapacity(Obj list, int32_t n);
void MListTrim(Obj list);
// Removes the holes left by deletions during walks.
void MListCompact(Obj list);

// ---- ULArray as a plain array of 32-bit values ----
uint32_t ULArrayGet(Obj array, int32_t i);  // 0 outside 0..count-1
void ULArrayInsert(Obj array, int32_t i, uint32_t value);

// ---- list reordering (MListExt); each answers whether the order changed ----
using ListKeep = std::function<bool(Obj list, int32_t index)>;
using ListPairTest = std::function<bool(Obj list, int32_t i, int32_t j)>;
// Moves the kept elements to the front (back), keeping their order.
bool ListGatherToFront(Obj list, const ListKeep& keep);
bool ListGatherToBack(Obj list, const ListKeep& keep);
// For i from 0 to count-2, swaps i and i+1 when test(list, i, i+1) holds.
bool ListBubbleForward(Obj list, const ListPairTest& test);
// For i from count-1 down to 1, swaps i and i-1 when test(list, i, i-1) holds.
bool ListBubbleBackward(Obj list, const ListPairTest& test);

// ---- convenience wrappers ----
inline int32_t MListSize(Obj l) { return Send<sel::MListSize_t>(l); }
inline Obj MListAt(Obj l, int32_t i) { return Send<sel::MListAt_t>(l, i); }
inline void MListInsLast(Obj l, Obj o) { Send<sel::MListInsLast_t>(l, o); }
inline void MListInsFirst(Obj l, Obj o) { Send<sel::MListInsFirst_t>(l, o); }
inline void MListDelItem(Obj l, Obj o) { Send<sel::MListDelItem_t>(l, o); }
inline void MListDelIndex(Obj l, int32_t i) { Send<sel::MListDelIndex_t>(l, i); }
inline void MListEach(Obj l, MListEachRoutine r, intptr_t a) { Send<sel::MListEach_t>(l, r, a); }
inline int32_t MListIndex(Obj l, Obj o) { return Send<sel::MListIndex_t>(l, o); }

}  // namespace kip
