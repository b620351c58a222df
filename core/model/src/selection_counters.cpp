// Selection counters.
#include "kip/model/selection_counters.h"

namespace kip {

// Counts the selected points and components of paths by handing callbacks to a path walk, each
// adding what it finds to a SelectionCount reached through the untyped data pointer. Bit 0 of the
// flags marks a selected item. Counts accumulate from call to call until they are set to zero, as
// PathCountSelectedPoints does.
bool SelectedPointCounter(TripleVisit* visit, void* data) {
  auto* r = static_cast<SelectionCount*>(data);
  const PathPoint& anchor = visit->triple.anchor;
  if (anchor.flags & 0x1) {
    ++r->count;
    r->lastIndex = visit->index;
    if (r->bounds) FixRectExtendPoint(r->bounds, anchor.x, anchor.y);
    r->lastFlags = anchor.flags;
  }
  return false;
}

int32_t PathCountSelectedPoints(Obj path, SelectionCount* record) {
  FixRect localBounds = kFixRectEmpty;
  SelectionCount local;
  local.bounds = &localBounds;
  SelectionCount* r = record ? record : &local;
  // The last index and flags are not reset, so they mean something only when the returned count is
  // above zero.
  r->count = 0;
  if (r->bounds) *r->bounds = kFixRectEmpty;
  if (path) Send<sel::PathTripleForAll_t>(path, &SelectedPointCounter, r);
  return r->count;
}

bool SelectedComponentCounter(Obj component, int16_t index, void* data) {
  auto* r = static_cast<SelectionCount*>(data);
  const uint32_t flags = Send<sel::GetUserPathFlags_t>(component);
  if (flags & 0x1) {
    ++r->count;
    r->lastFlags = static_cast<int32_t>(flags);
    if (r->bounds) {
      FixRect box = kFixRectEmpty;
      Send<sel::FindCompBBox_t>(component, nullptr, &box);  // the placed box
      // A component with an empty box is still counted but leaves the bounds alone.
      if (!FixRectNormalizeEmpty(&box)) FixRectUnion(*r->bounds, box, r->bounds);
    }
    r->lastIndex = index;
  }
  return false;
}

void PathListCensus(Obj path, intptr_t argument, Obj, int32_t) {
  auto* census = reinterpret_cast<PathCensus*>(argument);
  if (!path) return;
  // Components are sorted out first, so they are not asked whether they are closed.
  if (ObjectIsKindOf(path, kClass_GenericCompPath)) {
    ++census->components;
    if (Send<sel::GetUserPathFlags_t>(path) & 0x1) ++census->selectedComponents;
  } else if (Send<sel::IsClosed_t>(path)) {
    ++census->closedContours;
    SelectionCount count;
    Send<sel::PathTripleForAll_t>(path, &SelectedPointCounter, &count);
    if (count.count > 0) ++census->closedWithSelection;
  } else {
    ++census->openContours;
  }
}

}  // namespace kip
