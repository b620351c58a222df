// Links between the serialiser, the document filer and the stored value
// classes.  Not part of the library's interface.
#pragma once

#include <atomic>
#include <cstdint>

#include "class_layout.h"
#include "kip/runtime/object.h"

namespace kip::serial {

// Bytes of the payload a filer has not yet delivered while it reads a
// document; -1 when it is not reading one.
int64_t FilerPayloadRemaining(Obj filer);

// Whether a method is one of the filer's own big-endian number forms.
bool FilerBigEndianNumber(Method m);

// A number worked out from a class's layout and asked for every object read
// or written: kept per class for the current layout generation (a replaced
// layout may change it).  The class must be valid.
class PerClassNumber {
 public:
  template <typename Compute>
  int32_t Get(ClassIndex cls, Compute&& compute) {
    Entry& e = entries_[cls];
    const uint32_t stamp = ClassLayoutGeneration() + 1;
    if (e.stamp.load(std::memory_order_acquire) == stamp) return e.value.load(std::memory_order_relaxed);
    const int32_t value = compute();
    e.value.store(value, std::memory_order_relaxed);
    e.stamp.store(stamp, std::memory_order_release);
    return value;
  }

 private:
  struct Entry {
    std::atomic<uint32_t> stamp{0};  // layout generation + 1 when value is valid
    std::atomic<int32_t> value{0};
  };
  Entry entries_[kClassCount];
};

}  // namespace kip::serial
