// The per-component callbacks of the writer's component walks.
#include "kip/model/component_walk_callbacks.h"

namespace kip {
namespace {
ComponentWalkHooks gHooks;
}

void SetComponentWalkHooks(const ComponentWalkHooks& hooks) { gHooks = hooks; }

bool ComponentUnmarkProc(Obj component, int16_t, void* data) {
  if (!gHooks.getCharCompChar || !gHooks.charClearWriteMarks) return false;
  if (Obj character = gHooks.getCharCompChar(component)) gHooks.charClearWriteMarks(character, data);
  return false;
}

bool ComponentWriteProc(Obj component, int16_t, void* data) {
  if (!gHooks.getCharCompChar || !gHooks.charWriteWithComponents) return false;
  if (Obj character = gHooks.getCharCompChar(component)) gHooks.charWriteWithComponents(character, data);
  return false;
}

}  // namespace kip
