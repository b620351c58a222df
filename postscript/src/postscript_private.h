// Internals shared by the interpreter's sources.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// Nesting bounds: printing, binding and execution.
constexpr int kMaxPrintDepth = 100;
constexpr int kMaxExecDepth = 250;

// Holds one reference that its owner already has, released at the end of
// the scope (also while a failure passes).
class HeldObj {
 public:
  explicit HeldObj(Obj obj) : obj_(obj) {}
  ~HeldObj() { ObjectRelease(obj_); }
  HeldObj(const HeldObj&) = delete;
  HeldObj& operator=(const HeldObj&) = delete;
  Obj get() const { return obj_; }
  // Hands the reference over to the caller.
  Obj release() {
    Obj o = obj_;
    obj_ = nullptr;
    return o;
  }

 private:
  Obj obj_;
};

// "%g" of the C locale.
std::string FormatG(double d);

void InstallPostScriptValueClasses();
void InstallXecutiveClass();

}  // namespace kip
