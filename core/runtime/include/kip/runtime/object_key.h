// ObjectKeyOrSelf: the name a literal name value stands for, any other
// object unchanged.  A class that stands for a name implements XObjKey
// (the PostScript literal does; tests install it on a class of their own
// until then).  No reference count changes: the result is borrowed from
// the argument.
#pragma once

#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(XObjKey, 793, Obj(Obj))

Obj ObjectKeyOrSelf(Obj object);

}  // namespace kip
