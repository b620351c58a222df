// Object arrays and windows onto them.
#include "kip/runtime/ps_array.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/serialize.h"

namespace kip {
namespace {

[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }
[[noreturn]] void OutOfRange() { RaiseFailure(kFailStop, 0); }

// Calls the routine for each object of a snapshot of elements, which the
// walk holds one reference to each of until it ends or fails.
void ReleaseAll(const std::vector<Obj>& held) {
  for (Obj obj : held) ObjectRelease(obj);
}
void WalkHeld(Obj self, const std::vector<Obj>& held, PsOpForAllRoutine routine, intptr_t argument) {
  try {
    for (size_t i = 0; i < held.size(); ++i) {
      routine(static_cast<intptr_t>(i), reinterpret_cast<intptr_t>(held[i]), argument, self);
    }
  } catch (...) {
    ReleaseAll(held);
    throw;
  }
  ReleaseAll(held);
}

// ---- OidArray and PSArray ----
// Elements the block really holds, whatever the count field says.
int32_t Held(const ObjectRec* obj) {
  const int32_t extra = ObjectGetSize(obj) - ClassInstanceSize(obj->classIndex);
  return extra > 0 ? extra / 4 : 0;
}
int32_t Count(const ObjectRec* obj) { return std::clamp(ArrayGetCount(obj), 0, Held(obj)); }
Obj ElementAt(Obj self, int32_t i) { return GetObjField(ArrayElementAt(self, i), 0); }

Obj OidClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  for (int32_t i = 0; i < Count(copy); ++i) ObjectRetain(ElementAt(copy, i));
  return copy;
}

// Releases the elements from the last to the first, then the block.  The
// element is cleared before its release, which may run any code, even free
// this array (an element that holds it, read from a file): then the array
// is gone and nothing is left to do.
void OidFree(Obj self) {
  try {
    for (int32_t i = Count(self) - 1; i >= 0 && self->data; --i) {
      Obj element = ElementAt(self, i);
      SetObjField(ArrayElementAt(self, i), 0, nullptr);
      ObjectRelease(element);
    }
  } catch (...) {
    if (self->data) ObjectDispose(self);
    throw;
  }
  if (self->data) ObjectDispose(self);
}

Obj ArrayNewNulls(ClassIndex cls, int32_t n) {
  if (n < 0) BadRequest();
  return Send<sel::NewSetCap_t>(cls, n);
}

Obj ArrayGet(Obj self, int32_t i) {
  if (i < 0 || i >= Count(self)) return nullptr;
  return ElementAt(self, i);
}

// The new object is retained before the old one is released, so storing
// the element that is already there is safe.
void StoreElement(Obj self, int32_t i, Obj value) {
  Obj old = ElementAt(self, i);
  SetObjField(ArrayElementAt(self, i), 0, ObjectRetain(value));
  ObjectRelease(old);
}

void ArrayPut(Obj self, int32_t i, Obj value) {
  if (i < 0 || i >= Count(self)) OutOfRange();
  StoreElement(self, i, value);
}

void ArrayPutMakeRoom(Obj self, int32_t i, Obj value) {
  if (i < 0) OutOfRange();
  ArrayEnsureIndex(self, i);
  StoreElement(self, i, value);
}

int32_t ArrayLength(Obj self) { return Count(self); }
int32_t ArrayLast(Obj self) { return std::max(Count(self) - 1, 0); }

void ArrayForAll(Obj self, PsOpForAllRoutine routine, intptr_t argument, bool snapshot) {
  if (!routine) return;
  if (!snapshot) {
    // The count is read again at every step: a routine that shortens the
    // array ends the walk early instead of reading past it.
    for (int32_t i = 0; i < Count(self); ++i) {
      routine(i, reinterpret_cast<intptr_t>(ElementAt(self, i)), argument, self);
    }
    return;
  }
  std::vector<Obj> held;
  held.reserve(static_cast<size_t>(Count(self)));
  for (int32_t i = 0; i < Count(self); ++i) held.push_back(ObjectRetain(ElementAt(self, i)));
  WalkHeld(self, held, routine, argument);
}

// The element count must fit the elements read.
Obj ArrayPostRead(Obj self) {
  const int32_t n = ArrayGetCount(self);
  if (n < 0 || n > Held(self)) RaiseFailure(kFailBadDocument, 0);
  return self;
}

// Pads with nulls or cuts, releasing what is cut.
void SetArrayLength(Obj array, int32_t length) {
  if (length < 0) BadRequest();
  const int32_t n = Count(array);
  if (length > n) {
    ArrayEnsureIndex(array, length - 1);
  } else if (length < n) {
    ArrayRemoveRange(array, length, n - length);
  }
}

// ---- Shared and SharedArray ----
Obj Backing(const ObjectRec* self) { return GetObjField(self->data, kSharedBackingOffset); }
int32_t Offset(const ObjectRec* self) { return GetField<int32_t>(self->data, kSharedOffsetOffset); }
int32_t WindowCount(const ObjectRec* self) { return GetField<int32_t>(self->data, kSharedCountOffset); }
void SetWindowCount(Obj self, int32_t n) { SetField<int32_t>(self->data, kSharedCountOffset, n); }

bool IsArrayBacking(const ObjectRec* obj) {
  return obj && (ObjectIsKindOf(obj, kClass_PSArray) || ObjectIsKindOf(obj, kClass_SharedArray));
}
bool FitsInt32(int64_t v) { return v >= 0 && v <= std::numeric_limits<int32_t>::max(); }

Obj SharedNew(ClassIndex cls, Obj backing, int32_t offset, int32_t count) {
  if (!IsArrayBacking(backing) || offset < 0 || count < 0) BadRequest();
  if (!FitsInt32(int64_t{offset} + count)) BadRequest();
  Obj obj = ObjectNew(cls, 0);
  SetObjField(obj->data, kSharedBackingOffset, ObjectRetain(backing));
  SetField<int32_t>(obj->data, kSharedOffsetOffset, offset);
  SetWindowCount(obj, count);
  return obj;
}

Obj SharedNewEmpty(ClassIndex cls) { return ObjectNew(cls, 0); }

Obj SharedArrayNewNulls(ClassIndex cls, int32_t n) {
  if (n < 0) BadRequest();
  Obj backing = ObjectRetain(NewPSArray(n));
  Obj window = nullptr;
  try {
    window = SharedNew(cls, backing, 0, n);
  } catch (...) {
    ObjectRelease(backing);
    throw;
  }
  ObjectRelease(backing);  // the window holds it now
  return window;
}

Obj SharedClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  ObjectRetain(Backing(copy));
  return copy;
}

void SharedFree(Obj self) {
  Obj backing = Backing(self);
  SetObjField(self->data, kSharedBackingOffset, nullptr);
  try {
    ObjectRelease(backing);
  } catch (...) {
    ObjectDispose(self);
    throw;
  }
  ObjectDispose(self);
}

Obj SharedGetSharable(Obj self) { return Backing(self); }
int32_t SharedLength(Obj self) { return std::max(WindowCount(self), 0); }
int32_t SharedLast(Obj self) { return SharedLength(self) - 1; }

// The backing index of window index i, or -1 when i is outside the window.
int32_t BackingIndex(const ObjectRec* self, int32_t i) {
  if (i < 0 || i >= WindowCount(self)) return -1;
  const int64_t at = int64_t{Offset(self)} + i;
  return FitsInt32(at) ? static_cast<int32_t>(at) : -1;
}

Obj SharedGet(Obj self, int32_t i) {
  const int32_t at = BackingIndex(self, i);
  Obj backing = Backing(self);
  if (at < 0 || !backing) return nullptr;
  return Send<sel::PsOpGet_t>(backing, at);
}

void SharedPut(Obj self, int32_t i, Obj value) {
  const int32_t at = BackingIndex(self, i);
  Obj backing = Backing(self);
  if (at < 0 || !backing) OutOfRange();
  Send<sel::PsOpPut_t>(backing, at, value);
}

void SharedForAll(Obj self, PsOpForAllRoutine routine, intptr_t argument, bool snapshot) {
  if (!routine) return;
  if (!snapshot) {
    for (int32_t i = 0; i < SharedLength(self); ++i) {
      routine(i, reinterpret_cast<intptr_t>(SharedGet(self, i)), argument, self);
    }
    return;
  }
  std::vector<Obj> held;
  held.reserve(static_cast<size_t>(SharedLength(self)));
  for (int32_t i = 0; i < SharedLength(self); ++i) held.push_back(ObjectRetain(SharedGet(self, i)));
  WalkHeld(self, held, routine, argument);
}

// A window read from a document must view an array through sound fields.
// Its backing was read (and checked) before it, unless the two refer to
// each other, in which case the backing is still half-read: its own check
// finds this window without a backing and fails the read.
Obj SharedPostRead(Obj self) {
  Obj backing = Backing(self);
  if (!IsArrayBacking(backing) || backing == self) RaiseFailure(kFailBadDocument, 0);
  if (Offset(self) < 0 || WindowCount(self) < 0) RaiseFailure(kFailBadDocument, 0);
  if (!FitsInt32(int64_t{Offset(self)} + WindowCount(self))) RaiseFailure(kFailBadDocument, 0);
  return self;
}

std::atomic<SharedArrayResizeRoutine> gResize{&SharedArrayDefaultResize};

void Install() {
  InstallCollectionBaseClasses();
  InstallSerialization();

  constexpr ClassIndex oid = kClass_OidArray;
  SetMethod<sel::Clone_t>(oid, &OidClone);
  SetMethod<sel::Free_t>(oid, &OidFree);

  constexpr ClassIndex array = kClass_PSArray;
  SetMethod<sel::PsOpArray_t>(array, &ArrayNewNulls);
  SetMethod<sel::PsOpGet_t>(array, &ArrayGet);
  SetMethod<sel::PsOpPut_t>(array, &ArrayPut);
  SetMethod<sel::PsOpPutMakeRoom_t>(array, &ArrayPutMakeRoom);
  SetMethod<sel::PsOpLength_t>(array, &ArrayLength);
  SetMethod<sel::PsOpLast_t>(array, &ArrayLast);
  SetMethod<sel::PsOpForAll_t>(array, &ArrayForAll);
  SetMethod<sel::PostRead_t>(array, &ArrayPostRead);

  constexpr ClassIndex shared = kClass_Shared;
  SetMethod<sel::New_t>(shared, &SharedNewEmpty);
  SetMethod<sel::NewShared_t>(shared, &SharedNew);
  SetMethod<sel::Clone_t>(shared, &SharedClone);
  SetMethod<sel::Free_t>(shared, &SharedFree);
  SetMethod<sel::GetSharable_t>(shared, &SharedGetSharable);
  SetMethod<sel::PsOpLength_t>(shared, &SharedLength);
  SetMethod<sel::PsOpLast_t>(shared, &SharedLast);
  SetMethod<sel::PsOpGet_t>(shared, &SharedGet);
  SetMethod<sel::PsOpPut_t>(shared, &SharedPut);
  SetMethod<sel::PsOpForAll_t>(shared, &SharedForAll);
  SetMethod<sel::PostRead_t>(shared, &SharedPostRead);

  SetMethod<sel::PsOpArray_t>(kClass_SharedArray, &SharedArrayNewNulls);

  for (ClassIndex cls : {kClass_PSArray, kClass_Shared, kClass_SharedArray}) DocumentClassAllow(cls);
}

}  // namespace

void InstallPSArrayClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

void SharedArrayDefaultResize(Obj array, int32_t length) {
  if (ObjectIsKindOf(array, kClass_PSArray)) {
    SetArrayLength(array, length);
  } else if (ObjectIsKindOf(array, kClass_SharedArray)) {
    SharedArraySetCount(array, length);
  } else {
    BadRequest();
  }
}

void SharedArraySetResize(SharedArrayResizeRoutine routine) {
  gResize.store(routine ? routine : &SharedArrayDefaultResize);
}

void SharedArraySetCount(Obj view, int32_t n) {
  if (!view || !ObjectIsKindOf(view, kClass_Shared) || n < 0) BadRequest();
  const int64_t end = int64_t{Offset(view)} + n;
  if (Offset(view) < 0 || !FitsInt32(end)) BadRequest();
  Obj backing = Backing(view);
  if (!backing) BadRequest();
  const int32_t old = WindowCount(view);
  const int32_t length = Send<sel::PsOpLength_t>(backing);
  SetWindowCount(view, n);
  if ((n > old && length < end) || n < old) gResize.load()(backing, static_cast<int32_t>(end));
}

}  // namespace kip
