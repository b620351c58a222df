// The bitmap view's information tool.
#include "kip/views/bitmap_view_queries.h"

namespace kip {
namespace {
// Answers a view's information tool through installed callbacks, giving null for a null view,
// unset callbacks or a view that infoView turns down.
BitmapViewMembers gMembers;
}  // namespace

void SetBitmapViewMembers(const BitmapViewMembers& members) { gMembers = members; }

Obj BMViewGetInfoTool(Obj view) {
  if (!view || !gMembers.infoView || !gMembers.currentTool) return nullptr;
  if (!gMembers.infoView(view)) return nullptr;
  return gMembers.currentTool(view);
}

}  // namespace kip
