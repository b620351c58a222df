// The menu check marks of the preference block.
#include "kip/app/menu_states.h"

#include "kip/app/preferences.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

// Copies menu values between the preference block and the menu through two hooks: InitMenuStates
// pushes stored bytes out and posts the palette facts, SaveMenuStates reads the values back.
MenuStateHooks gHooks;

uint8_t& BlockByte(uint16_t offset) { return Prefs()[offset]; }

void PostYesNo(const char* fact, bool yes) {
  Obj name = InternMName(fact);
  Obj value = InternMName(yes ? "Yes" : "No");
  PostFact(name, value);
  ObjectRelease(value);
  ObjectRelease(name);
}

}  // namespace

void SetMenuStateHooks(const MenuStateHooks& hooks) { gHooks = hooks; }

void InitMenuStates() {
  // Without this hook the two facts are still posted.
  if (gHooks.setValue)
    for (const MenuStateByte& m : kMenuStatesRestored) gHooks.setValue(m.item, BlockByte(m.offset));
  PostYesNo("LayerWinVisible", BlockByte(kLayerWindowByte) != 0);
  PostYesNo("ToolWinVisible", BlockByte(kToolWindowByte) != 0);
}

void SaveMenuStates() {
  if (!gHooks.getValue) return;  // no menu bar: the loaded bytes stay
  // Only the low byte is kept, so 0xFFFF would be stored as 255.
  for (const MenuStateByte& m : kMenuStatesSaved) BlockByte(m.offset) = static_cast<uint8_t>(gHooks.getValue(m.item));
}

}  // namespace kip
