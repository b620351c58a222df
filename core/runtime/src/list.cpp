// MList, MListExt and ULArray.
#include "kip/runtime/list.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/sort.h"

namespace kip {
namespace {

// Keeps lists of objects as blocks of 32-bit slots, where a slot holds an object's handle or the
// hole mark. Storing an object in an MList retains it and deleting it releases it. A deletion
// during a walk leaves a hole, so later elements keep their indexes, and the outermost walk closes
// the holes when it ends. Count, capacity, hole count and walk depth live in the object's own
// data. Ordered search and sort go through the generic sort engine, whose callbacks read a
// per-thread reference and direction. Install ties the methods to their selectors and runs once,
// through InstallListClasses.
constexpr int32_t kGrowth = 4;

[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }

// ---- slots ----
// Every access stays within the slots the block holds, whatever the count
// and capacity fields say.
int32_t Held(const ObjectRec* l) { return ObjectGetCount(l); }
int32_t Count(const ObjectRec* l) { return ArrayLiveCount(l); }
// std::clamp needs its low bound not above its high one, so this relies on Count staying within
// Held. With 3 elements in a block of 8, a capacity field of 20 reads as 8 and a field of 1 reads
// as 3.
int32_t Capacity(const ObjectRec* l) { return std::clamp(ArrayGetCapacity(l), Count(l), Held(l)); }

uint32_t Slot(Obj l, int32_t i) {
  // The limit is the block, not the count: InsItemMethod writes slot n before it raises the count
  // to n + 1.
  if (i < 0 || i >= Held(l)) BadRequest();
  return GetField<uint32_t>(ArrayElementAt(l->data, i), 0);
}
void SetSlot(Obj l, int32_t i, uint32_t w) {
  if (i < 0 || i >= Held(l)) BadRequest();
  SetField<uint32_t>(ArrayElementAt(l->data, i), 0, w);
}
void MoveSlots(Obj l, int32_t to, int32_t from, int32_t n) {
  if (n <= 0) return;
  if (from < 0 || to < 0 || from + n > Held(l) || to + n > Held(l)) BadRequest();
  // The two ranges usually overlap by all but one slot, so this has to be memmove; memcpy would be
  // undefined here.
  std::memmove(ArrayElementAt(l->data, to), ArrayElementAt(l->data, from), static_cast<size_t>(n) * 4);
}
bool IsHole(uint32_t w) { return w == kMListHole; }
Obj SlotObj(uint32_t w) { return IsHole(w) ? nullptr : ObjectFromHandle(w); }

void SetHoles(Obj l, int32_t n) { SetField<int32_t>(l->data, kMListHolesOffset, n); }
void SetDepth(Obj l, int32_t n) { SetField<int32_t>(l->data, kMListDepthOffset, n); }
void SetCapacityField(Obj l, int32_t n) { SetField<int32_t>(l->data, kArrayCapacityOffset, n); }

// Releases a set of objects, every one even when a release fails; the first
// failure is raised again afterwards.
void ReleaseAll(const std::vector<Obj>& objects) {
  bool failed = false;
  // Failure is given dummy values here; they are thrown only after a caught failure has replaced
  // them, because failed guards the throw.
  Failure first(0, 0);
  for (Obj o : objects) {
    try {
      ObjectRelease(o);
    } catch (const Failure& f) {
      if (!failed) first = f;
      failed = true;
    }
  }
  if (failed) throw first;
}

// Empties the list and answers what its slots held (holes left out); the
// slots are zeroed first, so releasing the objects afterwards cannot meet the
// list half emptied.
std::vector<Obj> TakeAll(Obj l) {
  std::vector<Obj> held;
  const int32_t n = Count(l);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t w = Slot(l, i);
    // A zero slot stands for no object and is left out as well. The references the slots held now
    // belong to the caller, who has to release or free them.
    if (!IsHole(w) && w != 0) held.push_back(ObjectFromHandle(w));
    SetSlot(l, i, 0);
  }
  ArraySetCount(l, 0);
  SetHoles(l, 0);
  return held;
}

// ---- MList ----
Obj NewMListMethod(ClassIndex cls) { return ObjectNew(cls, 0); }
int32_t SizeMethod(Obj self) { return Count(self); }

void InsItemMethod(Obj self, int32_t index, Obj object) {
  const int32_t n = Count(self);
  // An index below zero inserts at the front and one past the end appends, so no index is refused.
  index = std::clamp(index, 0, n);
  // Room must exist before the slots move: shifting n - index slots up by one fills slot n, which
  // MoveSlots refuses if the block ends there. A full list of 4 grows to 8.
  if (n >= Capacity(self)) MListSetCapacity(self, Capacity(self) + kGrowth);
  MoveSlots(self, index + 1, index, n - index);
  SetSlot(self, index, ObjectHandle(ObjectRetain(object)));
  ArraySetCount(self, n + 1);
}
void InsFirstMethod(Obj self, Obj object) { InsItemMethod(self, 0, object); }
void InsLastMethod(Obj self, Obj object) { InsItemMethod(self, Count(self), object); }

Obj AtMethod(Obj self, int32_t index) {
  // Out of range and a hole both answer null, so a caller cannot tell them apart by the result.
  if (index < 0 || index >= Count(self)) return nullptr;
  return SlotObj(Slot(self, index));
}
Obj FirstMethod(Obj self) { return AtMethod(self, 0); }

void SetEntryMethod(Obj self, int32_t index, Obj object) {
  if (index < 0 || index >= Count(self)) return;
  const uint32_t old = Slot(self, index);
  // The new object is retained before the old one is released, so putting an object back into its
  // own slot cannot drop its last reference. The slot is also up to date before the release can
  // run other code.
  SetSlot(self, index, ObjectHandle(ObjectRetain(object)));
  ObjectRelease(SlotObj(old));
}

void ReplaceItemMethod(Obj self, Obj old, Obj fresh) {
  const uint32_t w = ObjectHandle(old);
  // Replaces each match, not just the first, with one retain and one release per slot, so
  // references stay in step with slots. The count is read again on each pass because a release may
  // change the list.
  for (int32_t i = 0; i < Count(self); ++i) {
    if (Slot(self, i) != w) continue;
    SetSlot(self, i, ObjectHandle(ObjectRetain(fresh)));
    ObjectRelease(old);
  }
}

int32_t IndexMethod(Obj self, Obj object) {
  const uint32_t w = ObjectHandle(object);
  for (int32_t i = 0; i < Count(self); ++i) {
    // Matches by handle, that is by identity; ObjectCompare plays no part, unlike in SearchMethod.
    if (Slot(self, i) == w) return i;
  }
  return -1;
}

intptr_t FirstThatMethod(Obj self, MListTestRoutine routine, intptr_t argument) {
  if (!routine) return 0;
  // The first nonzero result ends the search and is the answer, so 0 means that no element was
  // accepted. The walk depth is not raised here, so outside a walk a deletion made by the routine
  // closes the gap at once.
  for (int32_t i = 0; i < Count(self); ++i) {
    const uint32_t w = Slot(self, i);
    if (IsHole(w)) continue;
    if (const intptr_t r = routine(SlotObj(w), argument, self, i)) return r;
  }
  return 0;
}

intptr_t LastThatMethod(Obj self, MListTestRoutine routine, intptr_t argument) {
  if (!routine) return 0;
  for (int32_t i = Count(self) - 1; i >= 0; --i) {
    // The routine may have shortened the list. If five elements become two while index 4 is
    // tested, indexes 3 and 2 are passed over and the search goes on at 1.
    if (i >= Count(self)) continue;
    const uint32_t w = Slot(self, i);
    if (IsHole(w)) continue;
    if (const intptr_t r = routine(SlotObj(w), argument, self, i)) return r;
  }
  return 0;
}

// A walk: the elements present when it starts, holes skipped; the depth is
// restored and, when the outermost walk ends, the holes removed, also when a
// failure passes.
template <typename Fn>
void Walk(Obj self, Fn&& fn) {
  const int32_t n = Count(self);
  const int32_t depth = MListGetWalkDepth(self);
  SetDepth(self, depth + 1);
  // Only the walk that began at depth 0 compacts. A nested walk goes from 1 to 2 and back to 1 and
  // leaves the holes, since closing them would shift the elements under the outer walk's index.
  auto end = [&] {
    SetDepth(self, depth);
    if (depth == 0) MListCompact(self);
  };
  try {
    // The fixed n keeps appended elements out of this walk; the fresh count stops it when a
    // callback has emptied the list.
    for (int32_t i = 0; i < n && i < Count(self); ++i) {
      const uint32_t w = Slot(self, i);
      if (!IsHole(w)) fn(SlotObj(w), i);
    }
  } catch (...) {
    end();
    throw;
  }
  end();
}

void EachMethod(Obj self, MListEachRoutine routine, intptr_t argument) {
  if (!routine) return;
  Walk(self, [&](Obj element, int32_t i) { routine(element, argument, self, i); });
}

void PerformEachMethod(Obj self, Selector selector, intptr_t argument) {
  using Fn = void (*)(Obj, intptr_t);
  Walk(self, [&](Obj element, int32_t) {
    // The class is read from the element itself, so a zero slot must be skipped first. Looking the
    // method up per element lets a mixed list run each class's own version.
    if (!element) return;
    Method m = ClassMethodAt(element->classIndex, selector);
    if (!m) RaiseMissingMethod(element->classIndex, selector);
    reinterpret_cast<Fn>(m)(element, argument);
  });
}

void DelIndexMethod(Obj self, int32_t index) {
  const int32_t n = Count(self);
  if (index < 0 || index >= n) return;
  const uint32_t w = Slot(self, index);
  // Deleting index 0 of [A, B, C] during a walk gives [hole, B, C] with the count still 3; outside
  // a walk it gives [B, C] with the count 2.
  if (MListGetWalkDepth(self) > 0) {
    // A second deletion of the same slot stops here, so the hole is counted once and the object
    // released once.
    if (IsHole(w)) return;
    SetSlot(self, index, kMListHole);
    SetHoles(self, MListGetHoles(self) + 1);
  } else {
    MoveSlots(self, index, index + 1, n - index - 1);
    SetSlot(self, n - 1, 0);
    ArraySetCount(self, n - 1);
  }
  // The release comes after the slots and counts agree again, because freeing the object may call
  // back into this list.
  ObjectRelease(SlotObj(w));
  MListTrim(self);
}

void DelItemMethod(Obj self, Obj object) {
  const uint32_t w = ObjectHandle(object);
  for (int32_t i = 0; i < Count(self); ++i) {
    if (Slot(self, i) == w) {
      // Only the first match goes, and the loop must end here: outside a walk the following
      // elements have just moved down.
      DelIndexMethod(self, i);
      return;
    }
  }
}

void DelAllMethod(Obj self) {
  std::vector<Obj> held = TakeAll(self);
  // The block shrinks before the releases, so the list is empty and trimmed even when ReleaseAll
  // raises.
  MListTrim(self);
  ReleaseAll(held);
}

Obj CloneMethod(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  // The copied slots name the same objects as the original, so the copy needs a reference of its
  // own for each.
  for (int32_t i = 0; i < Count(copy); ++i) ObjectRetain(SlotObj(Slot(copy, i)));
  // The copy is not being walked, whatever the list was doing.
  SetDepth(copy, 0);
  // A list cloned during a walk brings its holes along. The walk's end compacts the original only,
  // so the copy is compacted here.
  MListCompact(copy);
  return copy;
}

void FreeMethod(Obj self) {
  std::vector<Obj> held = TakeAll(self);
  try {
    ReleaseAll(held);
  } catch (...) {
    // The list itself is disposed of even when an element's release fails; the failure then
    // travels on.
    ObjectDispose(self);
    throw;
  }
  ObjectDispose(self);
}

Obj PostReadMethod(Obj self) {
  // Takes the raw count, not the clamped one, so a count larger than the block is refused as a bad
  // document instead of being quietly cut short.
  const int32_t n = ArrayGetCount(self);
  if (n < 0 || n > Held(self)) RaiseFailure(kFailBadDocument, 0);
  const ClassIndex cls = MListGetClass(self);
  if (!ClassIsValid(cls)) RaiseFailure(kFailBadDocument, 0);
  SetHoles(self, 0);
  SetDepth(self, 0);
  for (int32_t i = 0; i < n; ++i) {
    // Hole marks that were read in become zero slots, not gaps to close, so the other elements
    // keep their indexes.
    if (IsHole(Slot(self, i))) SetSlot(self, i, 0);
  }
  SetCapacityField(self, Capacity(self));
  return self;
}

// ---- ordering by ObjectCompare ----
struct OrderState {
  uint32_t reference = 0;
  bool descending = false;
};
thread_local OrderState tOrder;

int Sign(int v) { return (v > 0) - (v < 0); }

uint32_t SlotAt(void* data, int32_t i) {
  return GetField<uint32_t>(ArrayElementAt(static_cast<uint8_t*>(data), i), 0);
}
int OrderCompare(void* data, int32_t i) {
  // Reducing the result to -1, 0 or 1 first makes the negation safe for any int, including the
  // smallest one, which has no positive counterpart.
  const int c = Sign(ObjectCompare(SlotObj(tOrder.reference), SlotObj(SlotAt(data, i))));
  return tOrder.descending ? -c : c;
}
void OrderLoad(void* data, int32_t i) { tOrder.reference = SlotAt(data, i); }
void OrderSwap(void* data, int32_t i, int32_t j) {
  uint8_t* a = ArrayElementAt(static_cast<uint8_t*>(data), i);
  uint8_t* b = ArrayElementAt(static_cast<uint8_t*>(data), j);
  std::swap_ranges(a, a + 4, b);
}

// Sets up one search or sort. A comparison may itself start another on the same thread, so the
// earlier state is saved and put back on the way out, also when a failure passes. callbacks_ is a
// member so that it exists before the constructor body installs the new callbacks.
class OrderScope {
 public:
  OrderScope(uint32_t reference, bool descending) : saved_(tOrder) {
    tOrder = OrderState{reference, descending};
    SortSetCallbacks(&OrderCompare, &OrderLoad, &OrderSwap);
  }
  ~OrderScope() { tOrder = saved_; }
  OrderScope(const OrderScope&) = delete;
  OrderScope& operator=(const OrderScope&) = delete;

 private:
  SortCallbacksScope callbacks_;
  OrderState saved_;
};

bool Descending(const ObjectRec* l) {
  // The kind is tested first because ULArray shares SearchMethod, and the order is read just for
  // an MListExt.
  return ObjectIsKindOf(l, kClass_MListExt) && MListGetOrder(l) != 0;
}

// The list must already be in ObjectCompare order, in the direction Descending gives. An empty
// list searches the range 0 to -1. AddMethod uses the position as its place to insert.
bool SearchMethod(Obj self, Obj object, int32_t* index) {
  OrderScope scope(ObjectHandle(object), Descending(self));
  int32_t position = 0;
  const bool found = BinarySearchRange(self->data, 0, Count(self) - 1, &position);
  if (index) *index = position;
  return found;
}

void AddMethod(Obj self, Obj object) {
  int32_t index = 0;
  SearchMethod(self, object, &index);
  // Whether an equal element was found is ignored, so duplicates are kept. Going through the
  // selector makes a ULArray use its own insertion.
  Send<sel::MListInsItem_t>(self, index, object);
}

// ---- MListExt ----
void SortMethod(Obj self, int16_t order) {
  // The direction is stored before sorting so that later searches and additions follow the same
  // order; any nonzero value means descending.
  SetField<int16_t>(self->data, kMListExtOrderOffset, order);
  OrderScope scope(0, order != 0);
  QuickSortRange(self->data, 0, Count(self) - 1);
}

void SwapMethod(Obj self, int32_t a, int32_t b) {
  const int32_t n = Count(self);
  if (a < 0 || b < 0 || a >= n || b >= n || a == b) return;
  const uint32_t w = Slot(self, a);
  SetSlot(self, a, Slot(self, b));
  SetSlot(self, b, w);
}

void ReverseMethod(Obj self) {
  for (int32_t i = 0, j = Count(self) - 1; i < j; ++i, --j) SwapMethod(self, i, j);
}

void ArrangeMethod(Obj self, int32_t from, int32_t to) {
  const int32_t n = Count(self);
  if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
  const uint32_t w = Slot(self, from);
  // The index to is the final place of the element. In [A, B, C, D], moving 0 to 2 gives [B, C, A,
  // D], and moving 3 to 1 gives [A, D, B, C]. References are untouched.
  if (from < to) {
    MoveSlots(self, from, from + 1, to - from);
  } else {
    MoveSlots(self, to + 1, to, from - to);
  }
  SetSlot(self, to, w);
}

void AppendListMethod(Obj self, Obj other) {
  if (!other) return;
  const int32_t n = Count(other);  // fixed first: a list may append itself
  for (int32_t i = 0; i < n && i < Count(other); ++i) {
    const uint32_t w = Slot(other, i);
    if (!IsHole(w)) InsLastMethod(self, SlotObj(w));
  }
}

Obj NewMListSetCapMethod(ClassIndex listClass, ClassIndex elementClass, int32_t n) {
  Obj list = Send<sel::NewMList_t>(listClass);
  Obj element = nullptr;
  try {
    for (int32_t i = 0; i < n; ++i) {
      element = Send<sel::NewSetCap_t>(elementClass, 0);
      Send<sel::MListInsLast_t>(list, element);
      // The list holds the element from here on; clearing the variable keeps the catch block from
      // freeing it a second time.
      element = nullptr;
    }
  } catch (...) {
    ObjectFree(element);
    ObjectFree(list);
    throw;
  }
  return list;
}

// Lists that contain themselves (directly or through others) would compare
// without end; past this depth they compare by identity.
constexpr int kCompareDepthLimit = 64;
thread_local int tCompareDepth = 0;

int CompareMethod(Obj self, Obj other) {
  if (!ObjectIsKindOf(other, kClass_MListExt) || tCompareDepth >= kCompareDepthLimit) {
    return SendAs<sel::_Compare_t>(kClass_Object, self, other);
  }
  // A destructor lowers the depth, so a failure raised inside a nested comparison cannot leave the
  // counter too high.
  struct DepthGuard {
    DepthGuard() { ++tCompareDepth; }
    ~DepthGuard() { --tCompareDepth; }
  } guard;
  const int32_t a = Count(self);
  const int32_t b = Count(other);
  // The first differing pair decides; if there is none, the longer list is greater, so [A, B]
  // comes before [A, B, C]. The counts are read again because comparing elements may run code that
  // changes a list.
  for (int32_t i = 0; i < a && i < b && i < Count(self) && i < Count(other); ++i) {
    const int c = ObjectCompare(SlotObj(Slot(self, i)), SlotObj(Slot(other, i)));
    if (c != 0) return Sign(c);
  }
  return (a > b) - (a < b);
}

// ---- ULArray ----
void ULInsItem(Obj self, int32_t index, Obj object) { ULArrayInsert(self, index, ObjectHandle(object)); }
Obj ULAt(Obj self, int32_t index) { return ObjectFromHandle(ULArrayGet(self, index)); }

void Install() {
  InstallCollectionBaseClasses();

  SetMethod<sel::New_t>(kClass_MList, &NewMListMethod);
  SetMethod<sel::NewMList_t>(kClass_MList, &NewMListMethod);
  SetMethod<sel::MListSize_t>(kClass_MList, &SizeMethod);
  SetMethod<sel::MListInsItem_t>(kClass_MList, &InsItemMethod);
  SetMethod<sel::MListInsFirst_t>(kClass_MList, &InsFirstMethod);
  SetMethod<sel::MListInsLast_t>(kClass_MList, &InsLastMethod);
  SetMethod<sel::MListAt_t>(kClass_MList, &AtMethod);
  SetMethod<sel::MListFirst_t>(kClass_MList, &FirstMethod);
  SetMethod<sel::MListSetEntry_t>(kClass_MList, &SetEntryMethod);
  SetMethod<sel::MListReplaceItem_t>(kClass_MList, &ReplaceItemMethod);
  SetMethod<sel::MListIndex_t>(kClass_MList, &IndexMethod);
  SetMethod<sel::MListFirstThat_t>(kClass_MList, &FirstThatMethod);
  SetMethod<sel::MListLastThat_t>(kClass_MList, &LastThatMethod);
  SetMethod<sel::MListEach_t>(kClass_MList, &EachMethod);
  SetMethod<sel::MListPerformEach_t>(kClass_MList, &PerformEachMethod);
  SetMethod<sel::MListDelItem_t>(kClass_MList, &DelItemMethod);
  SetMethod<sel::MListDelIndex_t>(kClass_MList, &DelIndexMethod);
  SetMethod<sel::MListDelAll_t>(kClass_MList, &DelAllMethod);
  SetMethod<sel::Clone_t>(kClass_MList, &CloneMethod);
  SetMethod<sel::Free_t>(kClass_MList, &FreeMethod);
  SetMethod<sel::PostRead_t>(kClass_MList, &PostReadMethod);

  SetMethod<sel::NewMListSetCap_t>(kClass_MListExt, &NewMListSetCapMethod);
  SetMethod<sel::MListSort_t>(kClass_MListExt, &SortMethod);
  SetMethod<sel::MListSearch_t>(kClass_MListExt, &SearchMethod);
  SetMethod<sel::MListAdd_t>(kClass_MListExt, &AddMethod);
  SetMethod<sel::MListSwap_t>(kClass_MListExt, &SwapMethod);
  SetMethod<sel::MListReverse_t>(kClass_MListExt, &ReverseMethod);
  SetMethod<sel::MListArrange_t>(kClass_MListExt, &ArrangeMethod);
  SetMethod<sel::MListAppendList_t>(kClass_MListExt, &AppendListMethod);
  SetMethod<sel::_Compare_t>(kClass_MListExt, &CompareMethod);

  SetMethod<sel::MListInsItem_t>(kClass_ULArray, &ULInsItem);
  SetMethod<sel::MListAt_t>(kClass_ULArray, &ULAt);
  SetMethod<sel::MListSearch_t>(kClass_ULArray, &SearchMethod);
  SetMethod<sel::MListAdd_t>(kClass_ULArray, &AddMethod);
}

}  // namespace

void InstallListClasses() {
  static std::once_flag once;
  // Repeated and simultaneous calls are fine: later callers wait until Install has finished and
  // then do nothing.
  std::call_once(once, &Install);
}

Obj MListCloneDeep(Obj list) {
  Obj copy = Send<sel::Clone_t>(list);
  Obj element = nullptr;
  try {
    for (int32_t i = 0; i < Count(copy); ++i) {
      Obj shared = SlotObj(Slot(copy, i));
      if (!shared) continue;
      element = Send<sel::Clone_t>(shared);
      // Clone left the copy sharing its elements, and each is now exchanged for a clone of its
      // own. An object listed twice gets two separate clones. The new one is stored before the
      // shared one is released, so the slot stays valid throughout.
      SetSlot(copy, i, ObjectHandle(ObjectRetain(element)));
      element = nullptr;
      ObjectRelease(shared);
    }
  } catch (...) {
    ObjectFree(element);
    ObjectFree(copy);
    throw;
  }
  return copy;
}

void MListFreeWithItems(Obj list) {
  if (!list) return;
  std::vector<Obj> held = TakeAll(list);
  std::unordered_set<Obj> freed;
  for (Obj o : held) {
    // ObjectFree takes the object away whoever refers to it, so an object held in two slots must
    // be freed once. The list was emptied first and cannot release these objects again.
    if (freed.insert(o).second) ObjectFree(o);
  }
  ObjectFree(list);
}

void MListSetCapacity(Obj list, int32_t n) {
  // A request below the count is raised to it, so elements in use are not cut off.
  n = std::max(n, Count(list));
  ObjectSetCountClear(list, n);
  SetCapacityField(list, n);
}

void MListTrim(Obj list) {
  const int64_t capacity = Capacity(list);
  // Spare room is given back in steps of four: capacity 12 with 5 elements has 7 to spare, gives
  // back 4 and keeps 8. Holes reduce the spare room, and a negative hole count is taken as none.
  int64_t slack = capacity - Count(list) - std::max(MListGetHoles(list), 0);
  slack -= slack % kGrowth;
  if (slack > 0) MListSetCapacity(list, static_cast<int32_t>(capacity - slack));
}

void MListCompact(Obj list) {
  const int32_t n = Count(list);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t w = Slot(list, i);
    if (IsHole(w)) continue;
    // Closes the gaps in place and in order: [A, hole, B] becomes [A, B] and the freed last slot
    // is zeroed. Nothing is released, since DelIndexMethod did that when it made the hole.
    if (kept != i) SetSlot(list, kept, w);
    ++kept;
  }
  const bool changed = kept != n || MListGetHoles(list) != 0;
  for (int32_t i = kept; i < n; ++i) SetSlot(list, i, 0);
  ArraySetCount(list, kept);
  SetHoles(list, 0);
  if (changed) MListTrim(list);
}

uint32_t ULArrayGet(Obj array, int32_t i) {
  // Out of range answers 0, the same as a stored zero.
  if (i < 0 || i >= Count(array)) return 0;
  return Slot(array, i);
}

void ULArrayInsert(Obj array, int32_t i, uint32_t value) { ArrayInsertAt(array, i, &value); }

bool ListGatherToFront(Obj list, const ListKeep& keep) {
  bool changed = false;
  int32_t front = 0;
  for (int32_t i = 0; i < Count(list); ++i) {
    if (!keep(list, i)) continue;
    if (i != front) {
      // Keeps the chosen elements in their order: picking B and D from [A, B, C, D] gives [B, A,
      // C, D], then [B, D, A, C]. A move shifts just the slots between front and i, so elements
      // not yet tested stay in place.
      Send<sel::MListArrange_t>(list, i, front);
      changed = true;
    }
    ++front;
  }
  return changed;
}

bool ListGatherToBack(Obj list, const ListKeep& keep) {
  bool changed = false;
  // Runs from the end so that the chosen elements keep their order: picking A and C from [A, B, C,
  // D] gives [B, D, A, C].
  int32_t back = Count(list) - 1;
  for (int32_t i = Count(list) - 1; i >= 0; --i) {
    if (!keep(list, i)) continue;
    if (i != back) {
      Send<sel::MListArrange_t>(list, i, back);
      changed = true;
    }
    --back;
  }
  return changed;
}

bool ListBubbleForward(Obj list, const ListPairTest& test) {
  bool changed = false;
  for (int32_t i = 0; i + 1 < Count(list); ++i) {
    // One pass, in which a swapped element is carried along and tested again. With a "greater
    // than" test [3, 2, 1] becomes [2, 1, 3]; repeating until the answer is false finishes the
    // sort.
    if (test(list, i, i + 1)) {
      Send<sel::MListSwap_t>(list, i, i + 1);
      changed = true;
    }
  }
  return changed;
}

bool ListBubbleBackward(Obj list, const ListPairTest& test) {
  bool changed = false;
  for (int32_t i = Count(list) - 1; i >= 1; --i) {
    // The test gets the later index first, the reverse of ListBubbleForward.
    if (test(list, i, i - 1)) {
      Send<sel::MListSwap_t>(list, i, i - 1);
      changed = true;
    }
  }
  return changed;
}

}  // namespace kip
