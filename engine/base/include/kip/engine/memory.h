// Heap blocks of the engine's containers.
//
// Every engine container takes its storage from these four calls rather than
// from malloc directly, so that
//   - one size limit applies everywhere: no single block exceeds
//     kMaxBlockBytes (the engine's records keep 32-bit sizes and counts);
//   - every `count * size` is overflow-checked in one place;
//   - tests can make allocations fail (AllocFailureScope) and check that a
//     container keeps its old storage.
// A null result always means failure: a request for 0 bytes gets a 1-byte
// block.  MemRealloc leaves the old block untouched when it fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace eng {

inline constexpr size_t kMaxBlockBytes = 0x7FFFFFFF;

void* MemAlloc(size_t bytes);
void* MemCalloc(size_t count, size_t size);
void* MemRealloc(void* block, size_t bytes);
void MemFree(void* block);

// a * b when it fits in kMaxBlockBytes, else false.
inline bool BlockBytes(int64_t count, int64_t size, size_t* out) {
  if (count < 0 || size < 0) return false;
  if (size != 0 && count > static_cast<int64_t>(kMaxBlockBytes) / size) return false;
  *out = static_cast<size_t>(count * size);
  return true;
}

// While a scope lives on the calling thread, the first `succeed` allocations
// (MemAlloc, MemCalloc, MemRealloc) succeed and every later one fails.
// Scopes nest; the innermost rules.  For tests of out-of-memory paths.
class AllocFailureScope {
 public:
  explicit AllocFailureScope(int succeed = 0);
  ~AllocFailureScope();
  AllocFailureScope(const AllocFailureScope&) = delete;
  AllocFailureScope& operator=(const AllocFailureScope&) = delete;

 private:
  int saved_;
};

}  // namespace eng
