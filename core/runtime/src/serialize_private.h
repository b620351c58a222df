// Links between the serialiser, the document filer and the stored value
// classes.  Not part of the library's interface.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip::serial {

// Bytes of the payload a filer has not yet delivered while it reads a
// document; -1 when it is not reading one.
int64_t FilerPayloadRemaining(Obj filer);

// Whether a method is one of the filer's own big-endian number forms.
bool FilerBigEndianNumber(Method m);

}  // namespace kip::serial
