// Native objects (surfaces, regions) owned by object-model instances sit in
// packed, unaligned instance fields.  Every live one is also listed here, so
// that leak checkers, which look for pointers in aligned words only, see
// them as reachable, and so that there is one place that creates and
// deletes them.
#pragma once

#include <unordered_set>

namespace kip {

template <typename T>
std::unordered_set<T*>& NativeLive() {
  static auto* live = new std::unordered_set<T*>;  // lives until the program ends
  return *live;
}

template <typename T>
T* NativeAdopt(T* p) {
  if (p) NativeLive<T>().insert(p);
  return p;
}

template <typename T>
void NativeDelete(T* p) {
  if (!p) return;
  NativeLive<T>().erase(p);
  delete p;
}

}  // namespace kip
