// Direct writes into a tagged dictionary's entries, for callers that know
// what the class's own put would do and that it would do no more.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

// Writes a number over the value of a present Long entry, as a plain put of
// it would leave the entry (its flags stay), without sending the put: false,
// and nothing written, when the dictionary is no TagDict or the tag is absent
// or holds another type.
bool TagDictSetLongInPlace(Obj dict, uint16_t tag, int32_t value);

}  // namespace kip
