// The writer's component walks: each character the font program writer
// outputs brings every character its components refer to, each once,
// however deeply components nest.
//
// The writer calls CharClearWriteMarks and then CharWriteWithComponents on
// each character it outputs.  Both walk the character's components with
// the indexed CharEachComponent; the two callbacks here are what those
// walks call for each component: each turns the component into the
// character it refers to and hands that back to its own visitor, one level
// deeper.  The write mark is bit 0 of the character's atom flags; it is
// set before the components are walked, so a shared character is written
// once and a reference back to a character on the way ends the walk there.
//
// The writer supplies what one character's entry is (SetCharEntryWriter);
// until it does, entries are empty.  The callbacks reach the component
// look-up and the visitors through ComponentWalkHooks, which
// InstallModelClasses sets to the model's own (tests may set stand-ins).
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

// (component, index in its path list, data) -> true stops the walk.
using ComponentProc = bool (*)(Obj component, int16_t index, void* data);

// Calls proc for every component reference of the character's path, from
// the last item of the path list to the first (the items of a nested
// composite likewise, at their own indexes), and stops at the first true.
// Answers the last result (false when nothing was visited).
bool CharEachComponent(Obj character, ComponentProc proc, void* data);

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
// The model's own: GetCharCompChar and the two visitors below.
ComponentWalkHooks ModelComponentWalkHooks();

// Both always answer false, so every component is visited; a component
// without a character is skipped.  Failures raised by the visitors pass
// through unchanged.
bool ComponentUnmarkProc(Obj component, int16_t index, void* data);
bool ComponentWriteProc(Obj component, int16_t index, void* data);

// The writer's entry for one character, given its "charNum"; context is
// the writer's output context.  Answers the previous writer (null: none).
using CharEntryWriter = void (*)(Obj character, int32_t charNum, void* context);
CharEntryWriter SetCharEntryWriter(CharEntryWriter writer);

// When the character's write mark is set: clears it and walks the
// components with ComponentUnmarkProc.
void CharClearWriteMarks(Obj character, void* context);
// When the write mark is clear: writes the character's entry, sets the
// mark and walks the components with ComponentWriteProc; a failure in the
// walk clears the mark and passes on unchanged.
void CharWriteWithComponents(Obj character, void* context);

}  // namespace kip
