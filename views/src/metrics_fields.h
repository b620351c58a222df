// Field access shared by the metrics window's views: object fields (plain
// and counted) and 32-bit words of an object's instance data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/runtime/object.h"

namespace kip::metrics_fields {

inline Obj O(Obj o, size_t off) { return GetObjField(o->data, off); }
inline void SetO(Obj o, size_t off, Obj v) { SetObjField(o->data, off, v); }
// A counted field: the new value retained before the old one is let go.
inline void Hold(Obj o, size_t off, Obj v) {
  Obj old = O(o, off);
  if (old == v) return;
  if (v) ObjectRetain(v);
  SetO(o, off, v);
  if (old) ObjectRelease(old);
}
inline int32_t I(Obj o, size_t off) { return GetField<int32_t>(o->data, off); }
inline void SetI(Obj o, size_t off, int32_t v) { SetField<int32_t>(o->data, off, v); }

}  // namespace kip::metrics_fields
