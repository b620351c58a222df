// Test support: lending a class index to a test as a class of a chosen layout.
//
// The class registry is static data; the collection base classes have no
// elements of their own, so tests and benchmarks of element access need a
// concrete subclass.  ScopedTestClass gives one: for its lifetime the class
// index takes the layout given (name, parent, sizes, formats) and a method
// table copied from the new parent; on destruction the previous row comes
// back.  Use only indices that no installed library uses and that have no
// subclasses (the unnamed placeholder rows); methods set on the lent class
// are dropped when it is given back.
#pragma once

#include "class_layout.h"

namespace kip {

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
