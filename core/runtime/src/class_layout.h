// Replacing a class's layout row: the registry is static data that the
// program never changes, but tests of element access need concrete
// subclasses of the collection base classes.  This header is private to the
// library; tests reach it through their support (test_classes.h).
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

struct ClassLayout {
  const char* name;
  ClassIndex parent;
  int16_t instanceSize;
  int16_t elementSize;
  const char* format;
  const char* indexedFormat;
};

// Replaces the layout row of a class without subclasses and answers the one
// it had.  Raises -108 for index 0, an invalid index or parent, a parent that
// descends from the class, or a class that has subclasses.
ClassLayout ClassReplaceLayout(ClassIndex cls, const ClassLayout& layout);

// A number that changes whenever a class's layout row is replaced; caches
// of per-class data compare it.
uint32_t ClassLayoutGeneration();

}  // namespace kip
