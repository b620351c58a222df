// The per-component callbacks of the writer's component walks.
//
// When the font program writer outputs one character it must also output
// every character that the character's components refer to, each once,
// however deeply components nest.  It does so with two recursive visitors
// (clear the write marks, then write) that walk a character's components;
// the two callbacks here are what those walks call for each component: each
// turns the component into the character it refers to and hands that back
// to its own visitor, one level deeper.
//
// The component walk, the component-to-character look-up and the writer's
// visitors belong to the glyph model and the writer; they reach this file
// through SetComponentWalkHooks.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

// (component, index in the path list, data) -> true stops the walk.
using ComponentProc = bool (*)(Obj component, int16_t index, void* data);

struct ComponentWalkHooks {
  // The character a component refers to; null when its font has no
  // character with the component's character number.
  Obj (*getCharCompChar)(Obj component) = nullptr;
  // The writer's visitors: clear the write marks of a character and its
  // components; write a character and its components.
  void (*charClearWriteMarks)(Obj character, void* data) = nullptr;
  void (*charWriteWithComponents)(Obj character, void* data) = nullptr;
};
void SetComponentWalkHooks(const ComponentWalkHooks& hooks);

// Both always answer false, so every component is visited; a component
// without a character is skipped.  Failures raised by the visitors pass
// through unchanged.
bool ComponentUnmarkProc(Obj component, int16_t index, void* data);
bool ComponentWriteProc(Obj component, int16_t index, void* data);

}  // namespace kip
