// The fuzz input as a heap stream of the editor core, positioned at its
// start, for targets of readers that take a stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"

namespace kip::fuzzing {

// A new heap stream holding the bytes (not retained: the caller retains it
// when it keeps it past the next autorelease point).
inline Obj HeapWith(const uint8_t* data, size_t size) {
  Obj heap = Send<sel::New_t>(kClass_HeapStream);
  auto n = static_cast<int32_t>(size);
  if (n > 0) StreamWrite(heap, &n, data);
  Send<sel::MStreamSetPosition_t>(heap, 0);
  return heap;
}

}  // namespace kip::fuzzing
