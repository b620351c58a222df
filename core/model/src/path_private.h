// Layout and helpers shared by the path sources.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/model/paths.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr size_t kPathFlagsOffset = 4;   // after the atom header
constexpr size_t kUserFlagsOffset = 8;
constexpr size_t kPointCountOffset = 12;  // PointArray
constexpr size_t kPathListOffset = 12;    // CompPath
constexpr size_t kCompXformOffset = 12;   // CharCompPath: Xform, font (weak), number
constexpr size_t kCompFontOffset = 16;
constexpr size_t kCompNumberOffset = 20;

// Walks path through the segment handlers that its ProcsSel selector fills
// (a conversion's handlers), building into out; out is freed when the walk
// fails.  Answers out.
template <typename ProcsSel>
Obj ConvertPathInto(Obj path, Obj out) {
  try {
    PathProcs p;
    Send<ProcsSel>(path, &p);
    p.path = out;
    Send<sel::PathForAll_t>(path, &p);
  } catch (...) {
    ObjectFree(out);
    throw;
  }
  return out;
}

uint32_t PathFlags(Obj path);
void SetPathFlags(Obj path, uint32_t flags);

// The referenced character of a component reference, or null when the font
// or the character is missing.
Obj CompReferencedChar(Obj comp);
// The path list of a character's outline, or null.
Obj CharOutlineList(Obj character);

// Guards one step through a component reference: while it lives, the
// character counts as being walked.  entered is false (and nothing is
// recorded) when the character is already being walked on this thread or
// the chain is kMaxComponentDepth deep.
class ComponentStep {
 public:
  explicit ComponentStep(Obj character);
  ~ComponentStep();
  ComponentStep(const ComponentStep&) = delete;
  ComponentStep& operator=(const ComponentStep&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
};

void InstallContourClasses();
void InstallCompositeClasses();

}  // namespace kip
