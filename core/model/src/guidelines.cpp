// Guidelines: positions, picking, snapping, dragging and drawing of guides.
#include "kip/model/guidelines.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kip/model/char_ops.h"
#include "kip/model/model.h"
#include "kip/model/style.h"
#include "kip/runtime/array.h"
#include "kip/runtime/port_ops.h"

namespace kip {
namespace {

// Offsets of the two 16-bit counts in the object's data. The elements hold the horizontal guides
// first and the vertical ones after them, so the horizontal count is also the index of the first
// vertical guide.
constexpr size_t kHCount = 12, kVCount = 14;
// Handle margin of the drag feedback (4.5 units) and its halo width.
constexpr Fixed kHandleMargin = 0x48000;
constexpr Fixed kHaloWidth = 3 << 16;

int32_t Total(Obj g) { return GLHCount(g) + GLVCount(g); }

// Does no range check; callers limit the index first. The memcpy makes no assumption about the
// alignment of the element.
Fixed At(Obj g, int32_t i) {
  Fixed v;
  std::memcpy(&v, ArrayElementAt(g, i), sizeof v);
  return v;
}
void Put(Obj g, int32_t i, Fixed v) { std::memcpy(ArrayElementAt(g, i), &v, sizeof v); }

// The line of a guide at its position, across the view.
void LineOf(bool horizontal, Fixed pos, FixPoint* a, FixPoint* b) {
  if (horizontal) {
    *a = {-kGuideLineExtent, pos};
    *b = {kGuideLineExtent, pos};
  } else {
    *a = {pos, -kGuideLineExtent};
    *b = {pos, kGuideLineExtent};
  }
}

// The two indexes for new guides are tested before the comparison with the count, because they
// name no element.
bool IsHorizontalIndex(Obj g, int32_t index) {
  return index == kGuideNewHorizontal || (index != kGuideNewVertical && index < GLHCount(g));
}

// Reading: the counts come from the file; they must describe the elements.
Obj GuidelinesPostRead(Obj g) {
  // With counts of 2 and 3 the array must hold exactly five elements; otherwise the index ranges
  // of the two kinds would be wrong.
  if (Total(g) != ArrayGetCount(g)) RaiseFailure(kFailBadDocument, 0);
  return g;
}

void TransformMethod(Obj g, const Matrix* m) {
  if (m) GLTransformAll(g, *m);
}

bool PickHook(Obj g, const FixRect& r, int32_t* index) { return GLPick(g, r, index); }
// The point is written even when the answer is false. The two new-guide indexes count as valid
// although no element stands behind them.
bool IndexHook(Obj g, int32_t index, FixPoint* p) {
  *p = GLIndex(g, index);
  return (index >= 0 && index < Total(g)) || index == kGuideNewHorizontal || index == kGuideNewVertical;
}

}  // namespace

uint16_t GLHCount(Obj g) { return g ? GetField<uint16_t>(g->data, kHCount) : 0; }
uint16_t GLVCount(Obj g) { return g ? GetField<uint16_t>(g->data, kVCount) : 0; }

// The coordinate a guide does not have is 0, and an index without an element gives the origin.
// GLDraggedPosition relies on this for new guides, which start from 0.
FixPoint GLIndex(Obj g, int32_t index) {
  if (!g || index < 0 || index >= Total(g) || index >= ArrayGetCount(g)) return {};
  return index < GLHCount(g) ? FixPoint{0, At(g, index)} : FixPoint{At(g, index), 0};
}

void GLAdd(Obj g, Fixed position, bool horizontal) {
  if (!g) return;
  const size_t field = horizontal ? kHCount : kVCount;
  const uint16_t n = GetField<uint16_t>(g->data, field);
  // Tested before the insertion, so a full count raises with the array unchanged.
  if (n == 0xFFFF) RaiseFailure(kFailGuidesFull, 0);
  // Keeps the horizontal guides in front. With 2 horizontal and 3 vertical guides a horizontal one
  // goes in at 2, moving the vertical ones up by one, and a vertical one at 5.
  const int32_t at = horizontal ? GLHCount(g) : Total(g);
  Send<sel::InsertItem_t>(g, at, static_cast<const void*>(&position));
  // Raised only after the insertion, so a failure there leaves the count as it was.
  SetField<uint16_t>(g->data, field, static_cast<uint16_t>(n + 1));
}

// Later guides move down by one, so indexes held by a caller go stale. An index out of range does
// nothing.
void GLDelete(Obj g, int32_t index) {
  if (!g || index < 0 || index >= Total(g) || index >= ArrayGetCount(g)) return;
  const size_t field = index < GLHCount(g) ? kHCount : kVCount;
  Send<sel::ArrayDelete_t>(g, index, 1);
  SetField<uint16_t>(g->data, field, static_cast<uint16_t>(GetField<uint16_t>(g->data, field) - 1));
}

// Real guides come before the axes, and the lowest index wins. Edges of the rectangle count as
// hits. A rectangle that touches only an axis answers the index for a new guide, and without a hit
// *index is left alone.
bool GLPick(Obj g, const FixRect& r, int32_t* index) {
  // The smaller of the two totals keeps the loop inside the array if counts and elements disagree.
  const int32_t h = GLHCount(g), n = std::min(Total(g), g ? ArrayGetCount(g) : 0);
  for (int32_t i = 0; i < n; ++i) {
    const Fixed v = At(g, i);
    const bool hit = i < h ? (r.bottom <= v && v <= r.top) : (r.left <= v && v <= r.right);
    if (hit) {
      *index = i;
      return true;
    }
  }
  if (r.bottom <= 0 && 0 <= r.top) {
    *index = kGuideNewHorizontal;
    return true;
  }
  if (r.left <= 0 && 0 <= r.right) {
    *index = kGuideNewVertical;
    return true;
  }
  return false;
}

// Snaps x and y separately and answers true if either moved. A coordinate without a near guide is
// not written, so the caller must fill the point beforehand.
bool GLSnap(Obj g, Fixed tolerance, Fixed x, Fixed y, FixPoint* point) {
  const int32_t h = GLHCount(g), n = std::min(Total(g), g ? ArrayGetCount(g) : 0);
  bool snapped = false;
  const auto pass = [&](int32_t from, int32_t to, Fixed c, Fixed* out) {
    int64_t best = tolerance;
    for (int32_t i = from; i < to; ++i) {
      // Widened first, because the difference of two Fixed values may not fit in one.
      const int64_t d = std::llabs(static_cast<int64_t>(c) - At(g, i));
      // Strictly less: a guide exactly at the tolerance does not snap, and the first of two
      // equally near guides wins. With tolerance 4, y at 103 and guides at 100 and 105, the
      // distances 3 and then 2 are taken, giving 105.
      if (d < best) {
        best = d;
        *out = At(g, i);
        snapped = true;
      }
    }
  };
  pass(0, std::min(h, n), y, &point->y);
  pass(std::min(h, n), n, x, &point->x);
  return snapped;
}

Fixed GLDraggedPosition(Obj g, int32_t index, const Matrix& m) {
  const bool horizontal = IsHorizontalIndex(g, index);
  const FixPoint p = GLIndex(g, index);
  FixPoint q;
  MatrixTransformPoint(m, p.x, p.y, &q);
  // Only the coordinate the guide holds is kept: a move by (5, 7) takes a horizontal guide from
  // 100 to 107 and the 5 has no effect.
  return horizontal ? q.y : q.x;
}

void GLTransform(Obj g, uint16_t index, const Matrix& m) {
  if (!g) return;
  const Fixed pos = GLDraggedPosition(g, index, m);
  // A new guide has no element to change. Its position is the image of the origin under the
  // matrix, so for a plain move it is the distance dragged.
  if (index == kGuideNewHorizontal || index == kGuideNewVertical) {
    GLAdd(g, pos, index == kGuideNewHorizontal);
    return;
  }
  if (index >= Total(g) || index >= ArrayGetCount(g)) return;
  // Dropping an existing guide exactly on its axis removes it.
  if (pos == 0)
    GLDelete(g, index);
  else
    Put(g, index, pos);
}

void GLShowTransformed(Obj g, uint16_t index, const Matrix& m, FixRect* bounds) {
  if (!g) return;
  FixPoint a, b;
  LineOf(IsHorizontalIndex(g, index), GLDraggedPosition(g, index, m), &a, &b);
  const PortOps& port = ProcessPortOps();
  const auto line = [&] {
    if (port.newPath) port.newPath();
    if (port.moveTo) port.moveTo(a.x, a.y);
    if (port.lineTo) port.lineTo(b.x, b.y);
    if (port.stroke) port.stroke();
  };
  // The wide light line goes down first so that the thin one stays visible on top. Each pass has
  // its own save and restore, which keeps the halo's gray and width out of the second.
  if (port.save) port.save();
  if (port.setForeGray) port.setForeGray(kFixedOne);
  if (port.setLineWidth) port.setLineWidth(kHaloWidth);
  line();
  if (port.restore) port.restore();
  if (port.save) port.save();
  if (port.setLineWidth) port.setLineWidth(kFixedOne);
  line();
  if (port.restore) port.restore();
  if (bounds) {
    FixRect r = kFixRectEmpty;
    FixRectExtendPoint(&r, a.x, a.y);
    FixRectExtendPoint(&r, b.x, b.y);
    // A negative inset grows the rectangle, so that the area covers the halo and the handle as
    // well as the line.
    FixRectInset(&r, -kHandleMargin, -kHandleMargin);
    *bounds = r;
  }
}

void GLDraw(Obj g, FixRect* box) {
  // Set before the early return, so that a list without guides still gives an empty box.
  if (box) *box = kFixRectEmpty;
  const int32_t h = GLHCount(g), n = std::min(Total(g), g ? ArrayGetCount(g) : 0);
  if (n <= 0) return;
  const PortOps& port = ProcessPortOps();
  if (port.save) port.save();
  // All guides go into one path and are stroked once.
  if (port.newPath) port.newPath();
  for (int32_t i = 0; i < n; ++i) {
    FixPoint a, b;
    LineOf(i < h, At(g, i), &a, &b);
    if (port.moveTo) port.moveTo(a.x, a.y);
    if (port.lineTo) port.lineTo(b.x, b.y);
    if (box) {
      FixRectExtendPoint(box, a.x, a.y);
      FixRectExtendPoint(box, b.x, b.y);
    }
  }
  if (port.stroke) port.stroke();
  if (port.restore) port.restore();
}

// Unlike GLTransform this keeps a guide that lands on 0; deleting it would shift the indexes the
// loop is using.
void GLTransformAll(Obj g, const Matrix& m) {
  const int32_t h = GLHCount(g), n = std::min(Total(g), g ? ArrayGetCount(g) : 0);
  for (int32_t i = 0; i < n; ++i) {
    const FixPoint p = GLIndex(g, i);
    FixPoint q;
    MatrixTransformPoint(m, p.x, p.y, &q);
    Put(g, i, i < h ? q.y : q.x);
  }
}

void InstallGuidelinesClass() {
  static std::once_flag once;
  // Repeated or concurrent calls install the methods and hooks a single time.
  std::call_once(once, [] {
    SetMethod<sel::PostRead_t>(kClass_Guidelines, &GuidelinesPostRead);
    SetMethod<sel::Transform_t>(kClass_Guidelines, &TransformMethod);
    GuidelineHooks hooks;
    hooks.pick = &PickHook;
    hooks.snap = &GLSnap;
    hooks.index = &IndexHook;
    hooks.transform = &GLTransform;
    hooks.showTransformed = &GLShowTransformed;
    SetGuidelineHooks(hooks);
    SetGuidelinesDrawRoutine(&GLDraw);
  });
}

}  // namespace kip
