// The bitmap-object layer of a character: pixels and boxes of the placed
// images, picking, counting, corner drags, copies, deletion, frames and the
// arrange steps.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kip/model/bitmap_objects.h"
#include "kip/model/char_ops.h"
#include "kip/model/feedback.h"
#include "kip/model/hint_edit.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/path_select.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"

namespace kip {

namespace {

// Works on a list of placed bitmap objects: it hit-tests and selects them, transforms them whole
// or by a corner, copies subsets, draws frames and changes their order. Picking, counting,
// transforming and drawing go through Size and At, so a null or foreign list counts as empty and
// entries that are not bitmaps are skipped. Selection is a flag bit on each object, read and
// written by Selected and Select, with no separate list of what is selected. List order is depth:
// the end of the list is the front, which is why picking starts there.
bool IsList(Obj list) { return list && ObjectIsKindOf(list, kClass_MList); }
int32_t Size(Obj list) { return IsList(list) ? MListSize(list) : 0; }
Obj At(Obj list, int32_t i) {
  Obj b = MListAt(list, i);
  return b && ObjectIsKindOf(b, kClass_Bitmap) ? b : nullptr;
}
bool Selected(Obj b) { return b && (Send<sel::BMGetFlags_t>(b) & kBitmapSelected) != 0; }
// Changes the selected bit alone, so the object's other flags survive. The object must not be null
// here, although Selected accepts null.
void Select(Obj b, bool on) {
  const uint32_t f = Send<sel::BMGetFlags_t>(b);
  Send<sel::BMSetFlags_t>(b, on ? f | kBitmapSelected : f & ~kBitmapSelected);
}
// The image's box in character units: its pixel area through its transform.
FixRect Box(Obj b) {
  FixRect r;
  BMGetBBox(b, &r, true, false);
  return r;
}
// Strict comparisons: a box with left equal to right has no width but is not empty, and it still
// joins the bounds.
bool BoxEmpty(const FixRect& r) { return r.right < r.left || r.top < r.bottom; }

// A pick dragged backwards arrives with its edges swapped: left 30 and right 10 become left 10 and
// right 30, which the containment tests need.
FixRect Normal(const FixRect& pick) {
  return {std::min(pick.left, pick.right), std::min(pick.bottom, pick.top), std::max(pick.left, pick.right),
          std::max(pick.bottom, pick.top)};
}

// The transform that moves one object of a bits-layer drag.
Matrix ObjectTransform(Obj b, uint32_t word, const Matrix& m) {
  const uint32_t part = SelWordPart(word);
  // Parts 0 to 3 are corners and turn the drag into a scaling of this object's box; a higher part
  // means the object itself, which takes the drag matrix as it is.
  if (part > 3) return m;
  Matrix out;
  BitsCornerTransform(Box(b), static_cast<int>(part), m, &out);
  return out;
}

Fixed DeviceLength(Fixed pixels) {
  const FixPoint p = HintDeviceToUser(pixels, 0);
  // The mapping may turn the length onto the other axis or make it negative: a result of (0, -3)
  // still gives 3.
  return std::max(std::abs(p.x), std::abs(p.y));
}

}  // namespace

// ---- picking and counting ----
bool BitsPick(Obj list, const FixRect& pick, uint32_t options, int32_t code, uint32_t, PointEditResult* result) {
  const int32_t n = Size(list);
  if (code >= 0 && code <= 2) {
    // As the outline's codes: 2 selects everything, 0 and 1 clear.
    for (int32_t i = 0; i < n; ++i)
      if (Obj b = At(list, i)) Select(b, code == 2);
    // False although flags may have changed: no single object was hit, and result is left
    // untouched.
    return false;
  }
  if (code < 3 || code > 6) return false;
  const FixRect r = Normal(pick);
  // Summed in 64 bits because two 16.16 edges can overflow 32: 20000 + 20000 is already past the
  // largest value, just under 32768.
  const Fixed cx = static_cast<Fixed>((int64_t{r.left} + r.right) / 2);
  const Fixed cy = static_cast<Fixed>((int64_t{r.bottom} + r.top) / 2);
  const bool toggle = (options & kSelectToggle) != 0;
  // From the end of the list, so of overlapping objects the front one is hit first.
  for (int32_t i = n - 1; i >= 0; --i) {
    Obj b = At(list, i);
    if (!b) continue;
    const FixRect box = Box(b);
    // A hit needs the whole pick rectangle within the box and the pixel test to accept its centre;
    // lying in the box alone is not enough.
    const bool inside = FixRectContainsRect(box, r) && BMTestPixel(b, FixPoint{cx, cy}, true, false);
    // Code 5 visits every object and ends in false. Without the toggle each object's flag becomes
    // its hit result, so missed objects are deselected; with it only hit objects flip.
    if (code == 5) {
      if (toggle) {
        if (inside) Select(b, !Selected(b));
      } else {
        Select(b, inside);
      }
      continue;
    }
    // Code 6 passes over unselected objects, so a selected one can be hit beneath an unselected
    // one.
    if (code == 6 && !Selected(b)) continue;
    int corner = -1;
    // On a small box several corners can lie in the pick rectangle; the lowest number wins, and a
    // corner wins over a hit inside.
    for (int k = 0; k < 4 && corner < 0; ++k) {
      FixPoint p;
      FixRectCorner(box, k, &p);
      if (FixRectContainsPoint(r, p.x, p.y)) corner = k;
    }
    if (corner < 0 && !inside) continue;
    Select(b, toggle ? !Selected(b) : true);
    // A toggle that switches the object off still returns true, but result keeps its earlier
    // contents.
    if (Selected(b) && result) {
      result->key = LayerBits();
      // The low 15 bits carry the list index, which BitsTransform and BitsDragFeedback take out
      // again with the same mask.
      result->index = static_cast<uint16_t>(kBitsIndexFlag | (i & 0x7FFF));
      result->code = static_cast<uint8_t>(corner < 0 ? kPickCodeObject : corner);
      result->flag = corner < 0 ? kPickFlagObject : 0;
    }
    return true;
  }
  return false;
}

// Bounds are extended, not reset, so the caller must start them off. With nothing selected,
// lastIndex is not written.
int32_t BitsCountSelected(Obj list, FixRect* bounds, int32_t* lastIndex) {
  int32_t count = 0;
  for (int32_t i = 0, n = Size(list); i < n; ++i) {
    Obj b = At(list, i);
    if (!Selected(b)) continue;
    ++count;
    if (lastIndex) *lastIndex = i;
    const FixRect box = Box(b);
    if (bounds && !BoxEmpty(box)) FixRectUnion(*bounds, box, bounds);
  }
  return count;
}

int32_t BitsCountAll(Obj list, FixRect* bounds) {
  int32_t count = 0;
  for (int32_t i = 0, n = Size(list); i < n; ++i) {
    Obj b = At(list, i);
    if (!b) continue;
    ++count;
    const FixRect box = Box(b);
    if (bounds && !BoxEmpty(box)) FixRectUnion(*bounds, box, bounds);
  }
  return count;
}

bool BitsPartPosition(Obj list, int32_t, uint32_t word, FixPoint* anchor, FixPoint* point) {
  const uint32_t part = SelWordPart(word);
  Obj b = At(list, SelWordIndex(word | kBitsIndexFlag));
  // Leaves before any write, so anchor and point keep their values on failure.
  if (part > 3 || !b) return false;
  const FixRect box = Box(b);
  FixPoint p, a;
  FixRectCorner(box, static_cast<int>(part), &p);
  // The anchor is the opposite corner, two steps round: part 1 gives 3, and part 3 gives (3 + 2) &
  // 3 = 1.
  FixRectCorner(box, static_cast<int>((part + 2) & 3), &a);
  if (point) *point = p;
  if (anchor) *anchor = a;
  return true;
}

void BitsCornerTransform(const FixRect& box, int corner, const Matrix& m, Matrix* out) {
  ScaleByHandle(box, nullptr, corner, false, m, out);
}

void BitsTransform(Obj list, int32_t layer, uint32_t word, const Matrix& m) {
  const int32_t n = Size(list);
  // With the index flag the word addresses one object. Without it, the bits layer drops through to
  // the loop below and all objects are moved.
  if (layer == LayerBits() && (word & kBitsIndexFlag)) {
    if (Obj b = At(list, static_cast<int32_t>(word & 0x7FFF))) {
      const Matrix t = ObjectTransform(b, word, m);
      Send<sel::Transform_t>(b, &t);
    }
    return;
  }
  if (layer != kLayerSelection && layer != kLayerWhole && layer != LayerBits()) return;
  for (int32_t i = 0; i < n; ++i) {
    Obj b = At(list, i);
    if (b && (layer != kLayerSelection || Selected(b))) Send<sel::Transform_t>(b, &m);
  }
}

// ---- copies ----
Obj BitsDeleteSelected(Obj list, bool selectedOnly) {
  if (!IsList(list)) return nullptr;
  Obj copy = Send<sel::Clone_t>(list);  // count 0, the caller's
  try {
    FailFrame frame;
    // Backwards, so a deletion does not shift the entries still to be visited.
    for (int32_t i = MListSize(copy) - 1; i >= 0; --i) {
      Obj b = MListAt(copy, i);
      // With selectedOnly, null entries and entries that are not bitmaps stay; without it
      // everything goes.
      if (!selectedOnly || (b && ObjectIsKindOf(b, kClass_Bitmap) && Selected(b))) Send<sel::MListDelIndex_t>(copy, i);
    }
  } catch (const Failure&) {
    // The copy has count 0, so it is raised to one and released again to free it.
    ObjectRelease(ObjectRetain(copy));
    throw;
  }
  // Equal sizes mean nothing was taken out, and null tells the caller so. A copy emptied by the
  // deletion is still returned.
  if (MListSize(copy) == MListSize(list)) {
    ObjectRelease(ObjectRetain(copy));
    return nullptr;
  }
  return copy;
}

Obj BitsCopySelected(Obj list) {
  // Null is only for a list without entries; when entries exist but none is selected, the answer
  // is an empty list.
  if (Size(list) == 0) return nullptr;
  Obj copy = Send<sel::NewMList_t>(kClass_MList);  // count 0, the caller's
  try {
    FailFrame frame;
    for (int32_t i = 0, n = Size(list); i < n; ++i) {
      Obj b = At(list, i);
      if (!Selected(b)) continue;
      Obj c = Send<sel::Clone_t>(b);
      HeldRef hold(c);
      MListInsLast(copy, c);
    }
  } catch (const Failure&) {
    ObjectRelease(ObjectRetain(copy));
    throw;
  }
  return copy;
}

// ---- frames ----
void BitsDrawFrame(FixRect* box, const Matrix* m, bool diagonals) {
  FixPoint c[4];
  // The transform gives four separate points, so a turned or slanted box is framed as it lies.
  if (m) {
    MatrixTransformRect(*m, *box, c);
  } else {
    for (int k = 0; k < 4; ++k) FixRectCorner(*box, k, &c[k]);
  }
  // Each port operation may be absent and is tested before its call.
  const PortOps& port = ProcessPortOps();
  if (port.save) port.save();
  try {
    FailFrame frame;
    if (port.setLineWidth) port.setLineWidth(DeviceLength(FixedFromInt(3)));
    if (port.setForeGray) port.setForeGray(0x8000);
    if (port.newPath) port.newPath();
    if (port.moveTo) port.moveTo(c[0].x, c[0].y);
    if (port.lineTo)
      for (int k = 1; k < 4; ++k) port.lineTo(c[k].x, c[k].y);
    if (port.closePath) port.closePath();
    // The diagonals join the same path after the outline is closed, so a single stroke draws both.
    if (diagonals && port.moveTo && port.lineTo) {
      port.moveTo(c[0].x, c[0].y);
      port.lineTo(c[2].x, c[2].y);
      port.moveTo(c[1].x, c[1].y);
      port.lineTo(c[3].x, c[3].y);
    }
    if (port.stroke) port.stroke();
  } catch (const Failure&) {
    if (port.restore) port.restore();
    throw;
  }
  if (port.restore) port.restore();
  // The caller's box is overwritten with the upright rectangle round the drawn corners, for use as
  // the covered area. Callers that need the object's box must pass a copy.
  FixRect r = kFixRectEmpty;
  for (const FixPoint& p : c) FixRectExtendPoint(&r, p.x, p.y);
  const Fixed grow = PickTolerance(false) + kFixedOne;
  FixRectInset(&r, grow, grow);
  // The corner markers reach as far as any handle: the rectangle covers
  // them too, so erasing it leaves none behind.
  const FeedbackHooks& hooks = CurrentFeedbackHooks();
  if (hooks.outsetHandle) hooks.outsetHandle(&r);
  *box = r;
  if (hooks.pointMarker)
    for (const FixPoint& p : c) hooks.pointMarker(6, p.x, p.y, false);
}

// Bounds only grow here; unlike the marquee and selection drawing, nothing resets them first.
void BitsDragFeedback(Obj list, int32_t layer, uint32_t word, const Matrix& m, FixRect* bounds) {
  auto draw = [&](Obj b, const Matrix& t) {
    FixRect box = Box(b);
    BitsDrawFrame(&box, &t, false);
    if (bounds) FixRectUnion(*bounds, box, bounds);
  };
  if (layer == LayerBits()) {
    if (Obj b = At(list, static_cast<int32_t>(word & 0x7FFF))) draw(b, ObjectTransform(b, word, m));
    return;
  }
  if (layer != kLayerSelection && layer != kLayerWhole) return;
  for (int32_t i = 0, n = Size(list); i < n; ++i) {
    Obj b = At(list, i);
    if (b && (layer == kLayerWhole || Selected(b))) draw(b, m);
  }
}

void BitsMarqueeFeedback(Obj list, const FixRect& marquee, bool extend, int32_t, FixRect* bounds) {
  if (!IsList(list)) return;
  if (bounds) *bounds = kFixRectEmpty;
  const FixRect r = Normal(marquee);
  for (int32_t i = MListSize(list) - 1; i >= 0; --i) {
    Obj b = At(list, i);
    if (!b) continue;
    const FixRect box = Box(b);
    // The marquee must enclose the object's whole box, the reverse of BitsPick, where the box
    // encloses the pick.
    const bool in = FixRectContainsRect(r, box);
    const bool was = Selected(b);
    // A preview only, no flag is written. When extending, an enclosed object flips and the others
    // stay; otherwise exactly the enclosed ones count as selected.
    const bool will = extend ? (in ? !was : was) : in;
    FixRect frame = box;
    if (will) BitsDrawFrame(&frame, nullptr, false);
    // What changes selection, and every frame drawn, is covered.
    if ((will || will != was) && bounds) {
      // An object losing its selection gets no new frame, so its box is adjusted here in the same
      // way as BitsDrawFrame does.
      if (!will) {
        const Fixed grow = PickTolerance(false) + kFixedOne;
        FixRectInset(&frame, grow, grow);
        const FeedbackHooks& hooks = CurrentFeedbackHooks();
        if (hooks.outsetHandle) hooks.outsetHandle(&frame);
      }
      FixRectUnion(*bounds, frame, bounds);
    }
  }
}

void BitsDrawSelection(Obj list, FixRect* bounds) {
  if (bounds) *bounds = kFixRectEmpty;
  for (int32_t i = 0, n = Size(list); i < n; ++i) {
    Obj b = At(list, i);
    if (!Selected(b)) continue;
    FixRect box = Box(b);
    BitsDrawFrame(&box, nullptr, false);
    if (bounds) FixRectUnion(*bounds, box, bounds);
  }
}

// ---- arrange ----
// The list's order is rewritten through MListSetEntry (every list class
// answers it), every object held while it moves.
namespace {
// The order must hold exactly the list's entries, as Items supplies them. False means it already
// matched and nothing was written.
bool Reorder(Obj list, const std::vector<Obj>& order) {
  const int32_t n = static_cast<int32_t>(order.size());
  bool changed = false;
  for (int32_t i = 0; i < n && !changed; ++i) changed = MListAt(list, i) != order[i];
  if (!changed) return false;
  // Overwriting an entry can drop its last reference before it is written elsewhere: turning A, B
  // into B, A replaces A first.
  for (Obj o : order) ObjectRetain(o);
  for (int32_t i = 0; i < n; ++i) Send<sel::MListSetEntry_t>(list, i, order[i]);
  for (Obj o : order) ObjectRelease(o);
  return true;
}
// Unlike At, this keeps null and foreign entries, so the rewritten list loses nothing.
std::vector<Obj> Items(Obj list) {
  std::vector<Obj> v;
  for (int32_t i = 0, n = Size(list); i < n; ++i) v.push_back(MListAt(list, i));
  return v;
}
// Selected objects gathered to the start (front) or the end of the list.
bool Gather(Obj list, bool toStart) {
  if (!IsList(list)) return false;
  std::vector<Obj> items = Items(list), selected, others;
  // Both groups keep their inner order: from a, B, c, D with B and D selected, the start gives B,
  // D, a, c and the end a, c, B, D.
  for (Obj o : items) (Selected(o && ObjectIsKindOf(o, kClass_Bitmap) ? o : nullptr) ? selected : others).push_back(o);
  std::vector<Obj> order = toStart ? selected : others;
  order.insert(order.end(), (toStart ? others : selected).begin(), (toStart ? others : selected).end());
  return Reorder(list, order);
}
bool SelectedItem(Obj o) { return o && ObjectIsKindOf(o, kClass_Bitmap) && Selected(o); }
// Each selected object one place towards the start (or the end) past an
// unselected neighbour.
bool Bubble(Obj list, bool towardsStart) {
  if (!IsList(list)) return false;
  std::vector<Obj> v = Items(list);
  const int32_t n = static_cast<int32_t>(v.size());
  if (towardsStart) {
    // Ascending, so a selected run moves together: u, S, T becomes S, u, T and then S, T, u. A
    // selected run already at the start stays.
    for (int32_t i = 0; i + 1 < n; ++i)
      if (!SelectedItem(v[i]) && SelectedItem(v[i + 1])) std::swap(v[i], v[i + 1]);
  } else {
    // Descending for the same reason: in S, T, u an ascending walk would move T only and leave S
    // behind.
    for (int32_t i = n - 1; i >= 1; --i)
      if (!SelectedItem(v[i]) && SelectedItem(v[i - 1])) std::swap(v[i], v[i - 1]);
  }
  return Reorder(list, v);
}
}  // namespace
bool BitsSendToBack(Obj list) { return Gather(list, true); }
bool BitsBringToFront(Obj list) { return Gather(list, false); }
bool BitsSendBackward(Obj list) { return Bubble(list, true); }
bool BitsBringForward(Obj list) { return Bubble(list, false); }

}  // namespace kip
