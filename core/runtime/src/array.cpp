// Atom, Array, Sortable and Dict: instance fields, element access and methods.
#include "kip/runtime/array.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/sort.h"

namespace kip {
namespace {

// Implements the runtime's growable element arrays. Install puts small method functions into the
// class tables, and these share the plain element functions further down. Size changes travel
// through ArrayShift or ArrayEnsureIndex, which send AtomSetSize so that a class can choose its
// own capacity, as a dictionary does by rounding up. Searches and sorts first send
// SetSortRoutines, because the search and sort code is given only a base address and positions.
// Element addresses are worked out again after a resize or a callback, so a pointer into the block
// must not be kept across either.
[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }

int32_t ElementSize(const ObjectRec* obj) { return ClassElementSize(obj->classIndex); }

// Elements the block holds (instance size + n * element size bytes); every
// access is kept below this, whatever the count and capacity fields say.
int32_t HeldElements(const ObjectRec* obj) { return ObjectGetCount(obj); }

// The count, kept within what the block holds.
int32_t LiveCount(const ObjectRec* obj) { return ArrayLiveCount(obj); }

// The limit is the slots the block holds, not the count, so a spare slot behind the last element
// in use passes too. Callers that mean only elements in use compare with the count themselves.
uint8_t* CheckedElement(Obj obj, int32_t i) {
  if (i < 0 || i >= HeldElements(obj)) BadRequest();
  return ArrayElementAt(obj->data, i);
}

// Writes the field alone; the block must already have that many slots, so callers size it first.
void SetCapacityField(Obj obj, int32_t capacity) {
  SetField<int32_t>(obj->data, kArrayCapacityOffset, capacity);
}

// Works on the half-open range from `from` up to but not including `to`. An empty or reversed
// range must return early, since a negative length would become a huge size_t.
void ZeroElements(Obj obj, int32_t from, int32_t to) {
  from = std::max(from, 0);
  to = std::min(to, HeldElements(obj));
  if (to <= from) return;
  std::memset(ArrayElementAt(obj->data, from), 0,
              static_cast<size_t>(to - from) * static_cast<size_t>(ElementSize(obj)));
}

// Gives the array `capacity` slots and `count` elements in use.  Slots that
// come into use hold zeros, never what earlier elements left behind.
void ResizeElements(Obj obj, int32_t capacity, int32_t count) {
  if (capacity < 0 || count < 0) BadRequest();
  // Read before the resize, because the count field is overwritten below and the live count also
  // depends on the block's size.
  const int32_t oldCount = LiveCount(obj);
  // The field and the block are compared separately since they may disagree. If both already
  // match, the block is left alone and only the count changes.
  if (capacity != ArrayGetCapacity(obj) || capacity != HeldElements(obj)) {
    ObjectSetCountClear(obj, capacity);
  }
  SetCapacityField(obj, capacity);
  ArraySetCount(obj, count);
  // Matters when the capacity stays the same: a dictionary with mask 7 going from 5 elements to 3
  // and back to 5 keeps 8 slots throughout, and slots 3 and 4 would otherwise show their old
  // contents.
  if (count > oldCount) ZeroElements(obj, oldCount, count);
}

// A format given by the caller wins, even an empty one; only null falls back on the class's own
// element format.
const char* ElementFormat(const ObjectRec* obj, const char* format) {
  return format ? format : ClassElementChain(obj->classIndex);
}

// Copies a record into element i by a format; a null format with a class that
// declares no element format copies the bytes.
void PutRecord(Obj obj, int32_t i, const char* format, const void* record) {
  uint8_t* element = CheckedElement(obj, i);
  const int32_t size = ElementSize(obj);
  const char* f = ElementFormat(obj, format);
  if (!format && !*f) {
    std::memcpy(element, record, static_cast<size_t>(size));
    return;
  }
  // The flag gives the direction: true here, where the element is the destination, and false in
  // GetRecord, where it is the source.
  FormatCopyRecord(static_cast<const uint8_t*>(record), f, element, true, static_cast<size_t>(size));
}

void GetRecord(Obj obj, int32_t i, const char* format, void* record) {
  uint8_t* element = CheckedElement(obj, i);
  const int32_t size = ElementSize(obj);
  const char* f = ElementFormat(obj, format);
  if (!format && !*f) {
    std::memcpy(record, element, static_cast<size_t>(size));
    return;
  }
  FormatCopyRecord(element, f, static_cast<uint8_t*>(record), false, static_cast<size_t>(size));
}

// The index an insertion at `at` really uses.
int32_t InsertionIndex(const ObjectRec* obj, int32_t at) { return std::clamp(at, 0, LiveCount(obj)); }

// Runs an element write after growing by one slot at i; a failure of the
// write (a bad format or argument) closes the slot again.
template <typename Fn>
void WriteNewSlot(Obj obj, int32_t i, Fn&& write) {
  try {
    write();
  } catch (const Failure&) {
    // The failure is passed on after the slot is closed, so the caller sees the original error and
    // an array with its former elements in their former places.
    ArrayShift(obj, i, -1);
    throw;
  }
}

// ---- Atom ----
int32_t AtomGetSizeMethod(Obj self) { return ObjectGetCount(self); }
void AtomSetSizeMethod(Obj self, int32_t n) { ObjectSetCountClear(self, n); }
uint16_t GetAtomFlagsMethod(Obj self) { return AtomGetFlags(self); }
Obj PostReadMethod(Obj self) { return self; }
void PreWriteMethod(Obj) {}

// ---- Array ----
Obj ArrayNewSetCap(ClassIndex cls, int32_t n) {
  // `n` is both the capacity and the count: the new array has n elements in use, so a following
  // append lands at index n rather than 0.
  Obj obj = ObjectNew(cls, n);
  SetCapacityField(obj, n);
  ArraySetCount(obj, n);
  return obj;
}
int32_t ArrayGetSizeMethod(Obj self) { return ArrayGetCount(self); }
// Capacity follows the count exactly, so each append to a plain array resizes its block. Dict
// installs DictSetSizeMethod to avoid that.
void ArraySetSizeMethod(Obj self, int32_t n) { ResizeElements(self, n, n); }
// Closes the gap without releasing references held by the deleted elements; ArrayRemoveRange is
// the routine that releases them first.
void ArrayDeleteMethod(Obj self, int32_t at, int32_t n) {
  if (n > 0) ArrayShift(self, at, -n);
}
void ArraySwapItemsMethod(Obj self, int32_t i, int32_t j) { ArraySwapAt(self, i, j); }

void FreeArrayMethod(Obj self) {
  const ClassIndex cls = self->classIndex;
  const char* fields = ClassFieldChain(cls);
  const int16_t instanceSize = ClassInstanceSize(cls);
  // The field format describes the bytes behind the atom header, so the header is taken off both
  // the address and the length. The size test keeps that length from being zero or wrapping
  // around.
  if (*fields && instanceSize > static_cast<int16_t>(kAtomHeaderSize)) {
    FormatReleaseRefs(self->data + kAtomHeaderSize, static_cast<size_t>(instanceSize) - kAtomHeaderSize,
                      fields);
  }
  const char* elements = ClassElementChain(cls);
  // Only formats containing one of these two characters have references to release; for others the
  // walk over the elements is skipped.
  if (!std::strpbrk(elements, "@%")) return;
  for (int32_t i = 0; i < LiveCount(self); ++i) {
    FormatReleaseRefs(CheckedElement(self, i), static_cast<size_t>(ElementSize(self)), elements);
  }
}

void SetIndexItemMethod(Obj self, int32_t at, const void* record) { PutRecord(self, at, nullptr, record); }
// Copies the raw element bytes, so `record` needs room for a whole element. An index outside the
// count answers false, whereas SetIndexItemMethod raises a failure for one outside the block.
bool GetIndexItemMethod(Obj self, int32_t at, void* record) { return ArrayGetAt(self, at, record); }

void InsertItemMethod(Obj self, int32_t at, const void* record) {
  at = InsertionIndex(self, at);
  ArrayShift(self, at, 1);
  // The write is sent as a message rather than done directly, so a class with its own SetIndexItem
  // also controls how inserted elements are stored.
  WriteNewSlot(self, at, [&] { Send<sel::SetIndexItem_t>(self, at, record); });
}

// The elements must already be in the order of `key`, as the binary search relies on it. `item` is
// the value searched for and, on a hit with `fetch`, is overwritten by the element found. On a
// miss `position` still receives the search's result, which InsertSortedMethod uses as its
// insertion point.
bool FindWithKey(Obj self, int32_t* position, void* item, bool fetch, int32_t key) {
  Send<sel::SetComparisonItem_t>(self, static_cast<const void*>(item));
  Send<sel::SetSortRoutines_t>(self->classIndex, key);
  int32_t found = 0;
  // An empty array gives the range 0 to -1, and `found` starts at 0 for that case.
  const bool hit = BinarySearchRange(ArraySortBase(self), 0, LiveCount(self) - 1, &found);
  if (position) *position = found;
  if (hit && fetch) Send<sel::GetIndexItem_t>(self, found, item);
  return hit;
}

bool ArrayFindItem(Obj self, int32_t* position, void* item, bool fetch) {
  return FindWithKey(self, position, item, fetch, 0);
}

void InsertSortedMethod(Obj self, void* item, bool replace) {
  int32_t position = 0;
  // `fetch` is false so that the search does not overwrite `item`, which is stored just below.
  // When an equal element exists and `replace` is false, the new one goes in at that element's
  // position and both are kept.
  const bool found = Send<sel::FindItem_t>(self, &position, item, false);
  if (found && replace) {
    Send<sel::SetIndexItem_t>(self, position, static_cast<const void*>(item));
  } else {
    Send<sel::InsertItem_t>(self, position, static_cast<const void*>(item));
  }
}

void ArraySortMethod(Obj self, int32_t key) {
  // -1 asks for the current key. A plain array stores none, so it means key 0.
  if (key == -1) key = 0;
  Send<sel::SetSortRoutines_t>(self->classIndex, key);
  const int32_t count = LiveCount(self);
  if (key == 0) {
    // This sort takes a number of elements, while the quick sort below takes an inclusive last
    // index, hence count - 1 there.
    ShellSortCount(ArraySortBase(self), count);
  } else {
    QuickSortRange(ArraySortBase(self), 0, count - 1);
  }
}

void RepositionWithKey(Obj self, int32_t index, int32_t key) {
  Send<sel::SetSortRoutines_t>(self->classIndex, key);
  const int32_t count = LiveCount(self);
  // A lone element has nowhere to move, and an index outside the elements in use is ignored rather
  // than raised as a failure.
  if (count > 1 && index >= 0 && index < count) SortReposition(ArraySortBase(self), index, count);
}

void ArraySortOneItem(Obj self, int32_t index, int32_t key) {
  RepositionWithKey(self, index, key == -1 ? 0 : key);
}

// ---- Sortable ----
bool SortableFindItem(Obj self, int32_t* position, void* item, bool fetch) {
  return FindWithKey(self, position, item, fetch, SortableGetKey(self));
}

void SortableSort(Obj self, int32_t key) {
  // The key is kept in the object, so a later SortableFindItem searches by the same key the
  // elements were sorted by. -1 leaves the stored key as it is.
  if (key != -1) SortableSetKey(self, static_cast<int16_t>(key));
  Send<sel::SetSortRoutines_t>(self->classIndex, SortableGetKey(self));
  QuickSortRange(ArraySortBase(self), 0, LiveCount(self) - 1);
}

void SortableSortOneItem(Obj self, int32_t index, int32_t key) {
  if (key != -1) SortableSetKey(self, static_cast<int16_t>(key));
  RepositionWithKey(self, index, SortableGetKey(self));
}

// ---- Dict ----
Obj NewEmptyDict(ClassIndex cls, int32_t mask) {
  Obj obj = ObjectNew(cls, 0);
  DictSetCursor(obj, -1);
  DictSetGrowthMask(obj, mask);
  return obj;
}
// Mask 0 turns rounding off: DictSetSize then makes the capacity equal to the count.
Obj DictNew(ClassIndex cls) { return NewEmptyDict(cls, 0); }
Obj DictNewDict(ClassIndex cls, int32_t mask) { return NewEmptyDict(cls, mask); }

// A dictionary made with room for n elements (as the object reader makes
// them) starts with no element visited, like one made empty.
Obj DictNewSetCap(ClassIndex cls, int32_t n) {
  Obj obj = ArrayNewSetCap(cls, n);
  DictSetCursor(obj, -1);
  return obj;
}

void DictFree(Obj self) {
  // Sent before the object is disposed of, so that a class's own removal method still finds its
  // elements in place.
  Send<sel::DictRemoveAll_t>(self);
  ObjectDispose(self);
}

void DictSetSizeMethod(Obj self, int32_t n) { DictSetSize(self, n); }

// Takes the key as given, -1 included, where SortableSort would keep the stored one.
void DictSort(Obj self, int32_t key) {
  SortableSetKey(self, static_cast<int16_t>(key));
  Send<sel::SetSortRoutines_t>(self->classIndex, key);
  QuickSortRange(ArraySortBase(self), 0, LiveCount(self) - 1);
}

bool DictTrim(Obj, void*) { return false; }
int32_t DictGetCountMethod(Obj self) { return ArrayGetCount(self); }
// Asks by message, so a class that counts its entries differently changes this length as well.
int32_t DictPsOpLength(Obj self) { return Send<sel::DictGetCount_t>(self); }

void Install() {
  SetMethod<sel::AtomGetSize_t>(kClass_Atom, &AtomGetSizeMethod);
  SetMethod<sel::AtomSetSize_t>(kClass_Atom, &AtomSetSizeMethod);
  SetMethod<sel::GetAtomFlags_t>(kClass_Atom, &GetAtomFlagsMethod);
  SetMethod<sel::PostRead_t>(kClass_Atom, &PostReadMethod);
  SetMethod<sel::PreWrite_t>(kClass_Atom, &PreWriteMethod);

  SetMethod<sel::NewSetCap_t>(kClass_Array, &ArrayNewSetCap);
  SetMethod<sel::AtomGetSize_t>(kClass_Array, &ArrayGetSizeMethod);
  SetMethod<sel::AtomSetSize_t>(kClass_Array, &ArraySetSizeMethod);
  SetMethod<sel::ArrayDelete_t>(kClass_Array, &ArrayDeleteMethod);
  SetMethod<sel::ArraySwapItems_t>(kClass_Array, &ArraySwapItemsMethod);
  SetMethod<sel::FreeArray_t>(kClass_Array, &FreeArrayMethod);
  SetMethod<sel::InsertItem_t>(kClass_Array, &InsertItemMethod);
  SetMethod<sel::FindItem_t>(kClass_Array, &ArrayFindItem);
  SetMethod<sel::GetIndexItem_t>(kClass_Array, &GetIndexItemMethod);
  SetMethod<sel::InsertSorted_t>(kClass_Array, &InsertSortedMethod);
  SetMethod<sel::SetIndexItem_t>(kClass_Array, &SetIndexItemMethod);
  SetMethod<sel::Sort_t>(kClass_Array, &ArraySortMethod);
  SetMethod<sel::SortOneItem_t>(kClass_Array, &ArraySortOneItem);
  // These two do nothing here, which lets FindWithKey and the sorts send them without checking
  // whether a class supplies its own.
  SetEmptyMethod<sel::SetComparisonItem_t>(kClass_Array);
  SetEmptyMethod<sel::SetSortRoutines_t>(kClass_Array);

  SetMethod<sel::FindItem_t>(kClass_Sortable, &SortableFindItem);
  SetMethod<sel::Sort_t>(kClass_Sortable, &SortableSort);
  SetMethod<sel::SortOneItem_t>(kClass_Sortable, &SortableSortOneItem);

  SetMethod<sel::New_t>(kClass_Dict, &DictNew);
  SetMethod<sel::NewSetCap_t>(kClass_Dict, &DictNewSetCap);
  SetMethod<sel::Free_t>(kClass_Dict, &DictFree);
  // This entry is what makes ArrayEnsureIndex and ArrayShift grow a dictionary in rounded steps,
  // as both resize by sending AtomSetSize.
  SetMethod<sel::AtomSetSize_t>(kClass_Dict, &DictSetSizeMethod);
  SetMethod<sel::Sort_t>(kClass_Dict, &DictSort);
  SetNullMethod<sel::DictInit_t>(kClass_Dict);
  SetNullMethod<sel::DictChanged_t>(kClass_Dict);
  SetNullMethod<sel::DictRemoveAll_t>(kClass_Dict);
  SetMethod<sel::NewDict_t>(kClass_Dict, &DictNewDict);
  SetMethod<sel::TrimDict_t>(kClass_Dict, &DictTrim);
  SetMethod<sel::DictGetCount_t>(kClass_Dict, &DictGetCountMethod);
  SetMethod<sel::PsOpLength_t>(kClass_Dict, &DictPsOpLength);
}

}  // namespace

void InstallCollectionBaseClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

// ---- element access ----
uint8_t* ArrayElementAt(uint8_t* data, int32_t i) {
  // The class index is the first field of the block, so the data pointer alone is enough. No
  // bounds are checked here. The index is widened before the multiplication: element 70,000 of
  // 40,000-byte elements lies at offset 2,800,000,000, past the range of int32_t.
  const ClassIndex cls = GetField<uint16_t>(data, 0);
  return ObjectGetElements(data) + static_cast<ptrdiff_t>(i) * ClassElementSize(cls);
}

// Dictionary sorts work from the first element, while other classes' sorts get the start of the
// whole block. Comparison routines must be written for the base their class receives.
void* ArraySortBase(Obj obj) {
  return ObjectIsKindOf(obj, kClass_Dict) ? static_cast<void*>(ObjectGetElements(obj))
                                          : static_cast<void*>(obj->data);
}

void ArrayEnsureIndex(Obj obj, int32_t i) {
  if (i < 0) return;
  // i + 1 below would overflow.
  if (i == std::numeric_limits<int32_t>::max()) BadRequest();
  if (ArrayGetCapacity(obj) < i + 1) {
    Send<sel::AtomSetSize_t>(obj, i + 1);
  } else if (ArrayGetCount(obj) < i + 1) {
    // There is room already, so only the count moves. With capacity 8 and count 3, index 5 makes
    // the count 6 and zeroes slots 3 to 5.
    const int32_t oldCount = LiveCount(obj);
    ArraySetCount(obj, i + 1);
    ZeroElements(obj, oldCount, i + 1);
  }
}

// Opens n zeroed slots at `at` when n is positive and closes -n slots when it is negative.
// References in closed slots are not released. With 5 elements, at 2 and n 1, elements 2 to 4 move
// to 3 to 5 and slot 2 is cleared.
void ArrayShift(Obj obj, int32_t at, int32_t n) {
  const int32_t count = LiveCount(obj);
  at = std::clamp(at, 0, count);
  const int32_t tail = count - at;
  // A gap closed at `at` takes at most the elements that follow it; the
  // elements in front of it always stay.
  if (n < -tail) n = -tail;
  const int64_t newCount = static_cast<int64_t>(count) + n;
  if (newCount <= 0) {
    Send<sel::AtomSetSize_t>(obj, 0);
    return;
  }
  if (newCount > std::numeric_limits<int32_t>::max()) BadRequest();
  const auto size = static_cast<size_t>(ElementSize(obj));
  if (n > 0) {
    // Growing comes first, as the tail needs the new room; addresses are taken only afterwards.
    Send<sel::AtomSetSize_t>(obj, static_cast<int32_t>(newCount));
    if (HeldElements(obj) < newCount) BadRequest();  // an AtomSetSize that did not grow
    if (tail > 0) {
      std::memmove(ArrayElementAt(obj->data, at + n), ArrayElementAt(obj->data, at),
                   static_cast<size_t>(tail) * size);
    }
    // The opened slots still hold the bytes of elements that were moved up. Left there, any
    // references among them would appear twice.
    std::memset(ArrayElementAt(obj->data, at), 0, static_cast<size_t>(n) * size);
  } else {
    const int32_t gap = -n;
    const int32_t moved = tail - gap;
    if (moved > 0) {
      // When closing, the move precedes the resize, which could otherwise cut off the tail. With 5
      // elements, at 1 and n -2, elements 3 and 4 move to 1 and 2, then the size becomes 3.
      std::memmove(ArrayElementAt(obj->data, at), ArrayElementAt(obj->data, at + gap),
                   static_cast<size_t>(moved) * size);
    }
    Send<sel::AtomSetSize_t>(obj, static_cast<int32_t>(newCount));
  }
}

// A plain byte copy that ignores the element format and leaves the count alone; PutRecord is the
// way through the format.
void ArrayPutAt(Obj obj, int32_t i, const void* record) {
  std::memcpy(CheckedElement(obj, i), record, static_cast<size_t>(ElementSize(obj)));
}

bool ArrayGetAt(Obj obj, int32_t i, void* record) {
  if (i < 0 || i >= ArrayGetCount(obj)) return false;
  std::memcpy(record, CheckedElement(obj, i), static_cast<size_t>(ElementSize(obj)));
  return true;
}

void ArrayInsertAt(Obj obj, int32_t i, const void* record) {
  i = InsertionIndex(obj, i);
  ArrayShift(obj, i, 1);
  ArrayPutAt(obj, i, record);
}

void ArrayAppend(Obj obj, const void* record) {
  const int32_t i = LiveCount(obj);
  ArrayEnsureIndex(obj, i);
  ArrayPutAt(obj, i, record);
}

void ArraySwapAt(Obj obj, int32_t i, int32_t j) {
  // Equal indices return before any bounds check, and swap_ranges must not be given overlapping
  // ranges.
  if (i == j) return;
  uint8_t* a = CheckedElement(obj, i);
  uint8_t* b = CheckedElement(obj, j);
  std::swap_ranges(a, a + ElementSize(obj), b);
}

void ArrayRemoveRange(Obj obj, int32_t at, int32_t n) {
  if (n <= 0) return;
  at = std::clamp(at, 0, LiveCount(obj));
  const char* format = ClassElementChain(obj->classIndex);
  if (std::strpbrk(format, "@%")) {
    // Widened so that a very large `n`, meaning everything from `at` on, cannot overflow.
    const int64_t end = static_cast<int64_t>(at) + n;
    for (int32_t i = at; i < end && i < LiveCount(obj); ++i) {
      FormatReleaseRefs(CheckedElement(obj, i), static_cast<size_t>(ElementSize(obj)), format);
    }
  }
  // Only after the releases, since the shift overwrites the removed elements.
  ArrayShift(obj, at, -n);
}

void FreeArrayIfAny(Obj obj) {
  if (obj) Send<sel::FreeArray_t>(obj);
}

void ArrayFreeRef(Obj* variable) {
  Obj obj = *variable;
  *variable = nullptr;
  // The variable is already null here, so code that runs during the release and looks at it does
  // not find the array.
  FreeArrayIfAny(obj);
}

void DictSetSize(Obj obj, int32_t n) {
  if (n < 0) BadRequest();
  const int32_t mask = DictGetGrowthMask(obj);
  int64_t capacity = n;
  // Rounds up to a multiple of mask + 1, which must be a power of two. With mask 7, 8 elements get
  // 8 slots and 9 get 16. Masks 0 and 1 leave the capacity exact.
  if (mask >= 2) capacity = (static_cast<int64_t>(n) + mask) & ~static_cast<int64_t>(mask);
  if (capacity > std::numeric_limits<int32_t>::max()) BadRequest();
  ResizeElements(obj, static_cast<int32_t>(capacity), n);
}

// ---- element access by format ----
void ArrayPutItemRecord(Obj obj, int32_t i, const char* format, const void* record) {
  PutRecord(obj, i, format, record);
}

void ArrayGetItemRecord(Obj obj, int32_t i, const char* format, void* record) {
  GetRecord(obj, i, format, record);
}

void ArrayInsertItemRecord(Obj obj, int32_t i, const char* format, const void* record) {
  i = InsertionIndex(obj, i);
  ArrayShift(obj, i, 1);
  // Writes through the given format directly, without the SetIndexItem message that
  // InsertItemMethod sends.
  WriteNewSlot(obj, i, [&] { PutRecord(obj, i, format, record); });
}

void ArrayAppendItemRecord(Obj obj, const char* format, const void* record) {
  const int32_t i = LiveCount(obj);
  ArrayEnsureIndex(obj, i);
  WriteNewSlot(obj, i, [&] { PutRecord(obj, i, format, record); });
}

void ArrayPutItemValues(Obj obj, int32_t i, const char* format, std::span<const FormatValue> values) {
  uint8_t* element = CheckedElement(obj, i);
  FormatPutArgs(values, ElementFormat(obj, format), element, static_cast<size_t>(ElementSize(obj)));
}

void ArrayGetItemPointers(Obj obj, int32_t i, const char* format, std::span<const FormatPointer> pointers) {
  const uint8_t* element = CheckedElement(obj, i);
  FormatGetArgs(element, static_cast<size_t>(ElementSize(obj)), ElementFormat(obj, format), pointers);
}

void ArrayAppendItemValues(Obj obj, const char* format, std::span<const FormatValue> values) {
  const int32_t i = LiveCount(obj);
  ArrayEnsureIndex(obj, i);
  WriteNewSlot(obj, i, [&] { ArrayPutItemValues(obj, i, format, values); });
}

int32_t ArrayForRangeRecord(Obj obj, const char* format, ArrayRecordRoutine routine, void* user,
                            int32_t from, int32_t to, void* record) {
  // The routine may add or remove elements: each step re-reads the count and
  // the element's address, and stops at the end of the elements in use.
  for (int32_t i = std::max(from, 0); i < to && i < LiveCount(obj); ++i) {
    if (format) {
      GetRecord(obj, i, format, record);
    } else {
      std::memcpy(record, CheckedElement(obj, i), static_cast<size_t>(ElementSize(obj)));
    }
    const int stop = routine(record, user, i, obj);
    // The record is written back after each call, including the one that stops the walk, so the
    // routine can edit elements in place. If the routine removed so many elements that i is past
    // the end, nothing is written.
    if (i < LiveCount(obj)) PutRecord(obj, i, format, record);
    if (stop != 0) return i;
  }
  return -1;
}

int32_t ArraySearch(Obj obj, const char* format, ArrayRecordRoutine routine, void* user, void* record) {
  // The upper limit is the count at the start, so elements the routine appends are not visited.
  return ArrayForRangeRecord(obj, format, routine, user, 0, ArrayGetCount(obj), record);
}

int32_t ArrayForRangePointers(Obj obj, const char* format, ArrayArgsRoutine routine, void* user,
                              int32_t from, int32_t to, std::span<const FormatPointer> pointers) {
  const char* f = ElementFormat(obj, format);
  const auto size = static_cast<size_t>(ElementSize(obj));
  for (int32_t i = std::max(from, 0); i < to && i < LiveCount(obj); ++i) {
    FormatGetArgs(CheckedElement(obj, i), size, f, pointers);
    const int stop = routine(user, i, obj);
    // The caller's variables behind `pointers` carry each element to the routine and its changes
    // back.
    if (i < LiveCount(obj)) FormatPutPointers(pointers, f, CheckedElement(obj, i), size);
    if (stop != 0) return i;
  }
  return -1;
}

}  // namespace kip
