// Test support: lending a class index to a test as a class of a chosen layout.
//
// The class registry is static data; the collection base classes have no
// elements of their own, so tests and benchmarks of element access need a
// concrete subclass.  ScopedTestClass gives one: for its lifetime the class
// index takes the layout given (name, parent, sizes, formats) and a method
// table copied from the new parent; on destruction the previous row comes
// back.  Use only indices that no installed library uses and that have no
// subclasses (the unnamed placeholder rows); methods set on the lent class
// are dropped when it is given back.  The program itself never calls this.
#pragma once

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

class ScopedTestClass {
 public:
  ScopedTestClass(ClassIndex cls, const ClassLayout& layout)
      : cls_(cls), previous_(ClassReplaceLayout(cls, layout)) {}
  ~ScopedTestClass() { ClassReplaceLayout(cls_, previous_); }
  ScopedTestClass(const ScopedTestClass&) = delete;
  ScopedTestClass& operator=(const ScopedTestClass&) = delete;
  ClassIndex index() const { return cls_; }
  operator ClassIndex() const { return cls_; }

 private:
  ClassIndex cls_;
  ClassLayout previous_;
};

}  // namespace kip
