// Heap blocks with one size limit and an injectable failure for tests.
#include "kip/engine/memory.h"

#include <cstdlib>

namespace eng {
namespace {

// -1: allocations behave normally; n >= 0: n more succeed, then all fail.
thread_local int tAllowed = -1;

bool Refused() {
  if (tAllowed < 0) return false;
  if (tAllowed == 0) return true;
  --tAllowed;
  return false;
}

}  // namespace

void* MemAlloc(size_t bytes) {
  if (bytes > kMaxBlockBytes || Refused()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* MemCalloc(size_t count, size_t size) {
  if (size != 0 && count > kMaxBlockBytes / size) return nullptr;
  const size_t bytes = count * size;
  if (Refused()) return nullptr;
  return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void* MemRealloc(void* block, size_t bytes) {
  if (bytes > kMaxBlockBytes || Refused()) return nullptr;
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void MemFree(void* block) { std::free(block); }

AllocFailureScope::AllocFailureScope(int succeed) : saved_(tAllowed) {
  tAllowed = succeed < 0 ? 0 : succeed;
}

AllocFailureScope::~AllocFailureScope() { tAllowed = saved_; }

}  // namespace eng
