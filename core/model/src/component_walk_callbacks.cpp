// The writer's component walks and their per-component callbacks.
#include "kip/model/component_walk_callbacks.h"

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "path_private.h"

namespace kip {
namespace {

// Writes a character's entry and then those of the characters its components refer to, marking
// each one so that it is written once. The write and clear passes both recurse through
// EachComponentIn, whose callbacks go back through gHooks to the pass that started them. The hooks
// must therefore be set before either pass can go below its first character. Marks live in the
// atom flags and outlast a write until a clear pass removes them.
ComponentWalkHooks gHooks;
CharEntryWriter gEntryWriter = nullptr;

constexpr uint16_t kWriteMark = 1;  // bit 0 of the atom flags

// Visits from last to first and stops when proc returns true. The index is the place in the
// innermost list: for [A, path[B, C], D] proc gets D 2, C 1, B 0, A 0.
bool EachComponentIn(Obj list, ComponentProc proc, void* data, int depth) {
  if (!list || !ObjectIsKindOf(list, kClass_MList) || depth > kMaxComponentDepth) return false;
  bool result = false;
  for (int32_t i = MListSize(list) - 1; i >= 0; --i) {
    Obj item = MListAt(list, i);
    if (!item) continue;
    if (ObjectIsKindOf(item, kClass_CharCompPath)) {
      result = proc(item, static_cast<int16_t>(i), data);
    } else if (ObjectIsKindOf(item, kClass_CompPath)) {
      result = EachComponentIn(GetObjField(item->data, kPathListOffset), proc, data, depth + 1);
    }
    if (result) break;
  }
  return result;
}

bool HasWriteMark(Obj character) { return (AtomGetFlags(character) & kWriteMark) != 0; }
void SetWriteMark(Obj character, bool on) {
  // The other flag bits are kept: 6 becomes 7 when marked and 6 again when unmarked.
  const uint16_t flags = AtomGetFlags(character);
  AtomSetFlags(character, static_cast<uint16_t>(on ? flags | kWriteMark : flags & ~kWriteMark));
}
bool IsCharacter(Obj character) { return character && ObjectIsKindOf(character, kClass_GenericCharacter); }

Obj SendGetCharCompChar(Obj component) { return Send<sel::GetCharCompChar_t>(component); }

}  // namespace

bool CharEachComponent(Obj character, ComponentProc proc, void* data) {
  return proc ? EachComponentIn(CharOutlineList(character), proc, data, 0) : false;
}

void SetComponentWalkHooks(const ComponentWalkHooks& hooks) { gHooks = hooks; }

ComponentWalkHooks ModelComponentWalkHooks() {
  ComponentWalkHooks hooks;
  hooks.getCharCompChar = &SendGetCharCompChar;
  hooks.charClearWriteMarks = &CharClearWriteMarks;
  hooks.charWriteWithComponents = &CharWriteWithComponents;
  return hooks;
}

bool ComponentUnmarkProc(Obj component, int16_t, void* data) {
  if (!gHooks.getCharCompChar || !gHooks.charClearWriteMarks) return false;
  if (Obj character = gHooks.getCharCompChar(component)) gHooks.charClearWriteMarks(character, data);
  // False keeps the walk going, so the remaining components are visited too.
  return false;
}

bool ComponentWriteProc(Obj component, int16_t, void* data) {
  if (!gHooks.getCharCompChar || !gHooks.charWriteWithComponents) return false;
  if (Obj character = gHooks.getCharCompChar(component)) gHooks.charWriteWithComponents(character, data);
  return false;
}

// Returns the previous writer so that a caller can put it back.
CharEntryWriter SetCharEntryWriter(CharEntryWriter writer) {
  const CharEntryWriter previous = gEntryWriter;
  gEntryWriter = writer;
  return previous;
}

void CharClearWriteMarks(Obj character, void* context) {
  if (!IsCharacter(character) || !HasWriteMark(character)) return;
  // Cleared before descending, so a chain leading back here finds no mark and ends.
  SetWriteMark(character, false);
  CharEachComponent(character, &ComponentUnmarkProc, context);
}

void CharWriteWithComponents(Obj character, void* context) {
  if (!IsCharacter(character) || HasWriteMark(character)) return;
  if (gEntryWriter) gEntryWriter(character, TagDictGetLong(character, tag::charNum), context);
  // Set before the components are walked, or a reference cycle would recurse without end. A writer
  // that throws leaves the character unmarked.
  SetWriteMark(character, true);
  try {
    CharEachComponent(character, &ComponentWriteProc, context);
  } catch (...) {
    // Each character still being walked loses its mark as the failure passes up; components
    // already finished keep theirs.
    SetWriteMark(character, false);
    throw;
  }
}

}  // namespace kip
