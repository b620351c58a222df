// Object arrays of the PostScript interpreter and windows onto them, as the
// model stores them (encoding vectors, font arrays).
//
//   class            parent    fields after the parent's             format
//   OidArray    54   Sortable  none; elements: one retained object   indexed "@"
//   PSArray     56   OidArray  none (elements as OidArray's)         inherited
//   Shared      57   Atom      backing (retained), offset, count     "@ll"
//   SharedArray 59   Shared    none                                  inherited
//
// A PSArray holds one reference to each element (null allowed).  A window
// (Shared, SharedArray) holds one reference to its backing, a PSArray or
// another SharedArray, and shows `count` elements of it from `offset`: its
// element i is element offset + i of the backing.  Windows made from
// NewShared share the backing's elements; Clone of a window shares the
// backing as well.
//
// Index rules: PsOpGet answers null (without a reference) for an index below
// 0 or at or past the end; PsOpPut raises failure 0 (the quiet stop a walk
// or an undo record treats as the end) for such an index.  A window checks
// the index against its own count and the backing checks offset + index
// against its count, so nothing outside the backing is ever touched, even
// when a window reaches past the end of its backing.
//
// Documents may hold all three classes.  Reading checks a window: its
// backing must be a PSArray or a SharedArray (not the window itself) and
// offset and count must be non-negative with offset + count within 32 bits;
// otherwise the read fails with 4.
#pragma once

#include <cstdint>

#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- instance layout of a window (offsets in the instance data) ----
constexpr size_t kSharedBackingOffset = 4;
constexpr size_t kSharedOffsetOffset = 8;
constexpr size_t kSharedCountOffset = 12;

// ---- selectors ----
// PsOpLength (35, array.h): the element count (a window's count).
// PsOpForAll (56, dict.h): routine(index, element as intptr_t, argument,
// array) for each index from 0 in order; with the snapshot flag over the
// elements as they were when the walk began (retained for its duration), so
// the routine may change the array.  A failure raised by the routine (code 0
// to stop early) ends the walk and passes on to the caller.
KIP_SELECTOR(PsOpGet, 776, Obj(Obj, int32_t))              // index -> element or null
KIP_SELECTOR(PsOpPut, 777, void(Obj, int32_t, Obj))        // index, object
KIP_SELECTOR(PsOpLast, 778, int32_t(Obj))                  // highest index
KIP_SELECTOR(PsOpArray, 779, Obj(ClassIndex, int32_t))     // class method: n null elements
KIP_SELECTOR(NewShared, 780, Obj(ClassIndex, Obj, int32_t, int32_t))  // backing, offset, count
KIP_SELECTOR(GetSharable, 781, Obj(Obj))                   // a window's backing
KIP_SELECTOR(PsOpPutMakeRoom, 782, void(Obj, int32_t, Obj))  // index, object; grows the array

// PsOpLast: for a PSArray count - 1, or 0 when it is empty; for a window
// count - 1 (-1 when it is empty).
// PsOpArray on SharedArray makes a backing PSArray of n nulls and a window
// over all of it.  A negative n fails with -108.
// NewShared: a new window (count 0) of the class over the backing, which
// must be a PSArray or a SharedArray; a negative offset or count, or a
// missing backing, fails with -108.  The window is not checked against the
// backing's length (every access is).
// PsOpPutMakeRoom on a PSArray makes the index valid (ArrayEnsureIndex,
// new elements null) and stores the object; a negative index raises 0.

// Installs OidArray, PSArray, Shared and SharedArray and allows PSArray,
// Shared and SharedArray in documents.  Idempotent.
void InstallPSArrayClasses();

// A new PSArray of n null elements (count 0 for the caller to retain).
inline Obj NewPSArray(int32_t n) { return Send<sel::PsOpArray_t>(kClass_PSArray, n); }
// A new SharedArray window over the backing.
inline Obj NewSharedArray(Obj backing, int32_t offset, int32_t count) {
  return Send<sel::NewShared_t>(kClass_SharedArray, backing, offset, count);
}
inline int32_t PsOpLength(Obj array) { return Send<sel::PsOpLength_t>(array); }
inline int32_t PsOpLast(Obj array) { return Send<sel::PsOpLast_t>(array); }
inline Obj PsOpGet(Obj array, int32_t i) { return Send<sel::PsOpGet_t>(array, i); }
inline void PsOpPut(Obj array, int32_t i, Obj value) { Send<sel::PsOpPut_t>(array, i, value); }

// ---- the shared array resize ----
// Sets the length of the array under a window: pads a PSArray with nulls or
// cuts it (releasing what it drops), or sets a SharedArray's count through
// SharedArraySetCount.  The encoding-vector subsystem installs its own
// resize (pad with ".notdef", drop only trailing ".notdef" entries) with
// SharedArraySetResize; null restores this default.
using SharedArrayResizeRoutine = void (*)(Obj array, int32_t length);
void SharedArrayDefaultResize(Obj array, int32_t length);
void SharedArraySetResize(SharedArrayResizeRoutine routine);

// Stores n as the window's count; then, when n grows past the old count
// and the backing is shorter than offset + n, or when n is below the old
// count, resizes the backing to offset + n with the installed resize (whose
// failures pass on).  A negative n, or offset + n beyond 32 bits, fails
// with -108 and changes nothing.
void SharedArraySetCount(Obj view, int32_t n);

}  // namespace kip
