// Picking on outlines: the pick tolerance, the click, contour and marquee
// tests that change the selection in one pass, stepping the selection,
// positions a drag starts from, snapping to anchors, and the flattening of
// a path into a polyline.
#include "kip/model/path_select.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kip/model/model.h"
#include "kip/model/style.h"
#include "kip/runtime/blackboard.h"
#include "kip/model/font_em_scope.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/tag_names.h"
#include "path_private.h"
#include "path_select_private.h"

namespace kip {

namespace {
PickToleranceHooks gPickHooks;

// These values are preference numbers passed to PrefGetValue, not settings themselves.
constexpr int kPrefSegmentPicking = 8;
constexpr int kPrefSnapPerAxis = 16;
constexpr int kPrefPickPixels = 17;
constexpr int kPrefNoFineLimit = 22;
constexpr Fixed kFinePickLimit = 0x18000;  // 1.5 pixels

Fixed DefaultTolerance(bool fine) {
  int32_t pixels = Preferences().PrefGetValue(kPrefPickPixels);
  // The clamp keeps the later conversion in range: 1000 pixels is 65,536,000 in 16.16, well inside
  // 32 bits, and a negative preference becomes 0.
  pixels = std::clamp(pixels, 0, 1000);
  Fixed t = FixedFromInt(pixels);
  // With the preference at 3 pixels, a fine pick gets 1.5 and a coarse one 3. A tolerance already
  // at or below 1.5 is left alone, and a nonzero kPrefNoFineLimit lifts the cap.
  if (fine && t > kFinePickLimit && Preferences().PrefGetValue(kPrefNoFineLimit) == 0) t = kFinePickLimit;
  return t;
}
}  // namespace

int32_t PathPartKey() { return static_cast<int32_t>(ObjectHandle(TagNameOf(tag::path))); }

// Replaces the whole hook set and hands back the previous one, so a caller can put it back later.
PickToleranceHooks SetPickToleranceHooks(const PickToleranceHooks& hooks) {
  const PickToleranceHooks old = gPickHooks;
  gPickHooks = hooks;
  return old;
}

Fixed PickTolerance(bool fine) {
  const Fixed t = gPickHooks.tolerance ? gPickHooks.tolerance(fine) : DefaultTolerance(fine);
  // abs(INT32_MIN) does not fit in 32 bits, so that value is mapped to the largest tolerance
  // first.
  return t == INT32_MIN ? INT32_MAX : std::abs(t);
}

FixPoint PickToleranceXY(bool fine) {
  FixPoint p;
  // The two hooks are independent: with only the scalar hook set, this function still takes the
  // default tolerance for both axes.
  if (gPickHooks.toleranceXY) {
    gPickHooks.toleranceXY(fine, &p);
  } else {
    p.x = p.y = DefaultTolerance(fine);
  }
  p.x = p.x == INT32_MIN ? INT32_MAX : std::abs(p.x);
  p.y = p.y == INT32_MIN ? INT32_MAX : std::abs(p.y);
  return p;
}

// ---- contours and components ----
bool IsComposite(Obj path) { return path && ObjectIsKindOf(path, kClass_CompPath); }
bool IsTripleContour(Obj path) { return path && ObjectIsKindOf(path, kClass_CubicPath); }
bool IsComponentRef(Obj path) { return path && ObjectIsKindOf(path, kClass_CharCompPath); }

// Gives 0 for null and for objects without the selector, so the result can serve directly as an
// upper bound for a triple index.
int32_t PathTripleCount(Obj path) {
  if (!path || !ObjectRespondsTo(path, sel::PathCountTriples)) return 0;
  return Send<sel::PathCountTriples_t>(path);
}

Obj PathList(Obj path) {
  if (!IsComposite(path)) return nullptr;
  Obj list = Send<sel::GetPathList_t>(path);
  return list && ObjectIsKindOf(list, kClass_MList) ? list : nullptr;
}

// In a composite the index runs through the triples of the whole path and PathTripleInfo finds the
// owning contour. A single contour is its own answer if the index is in range.
Obj PathContourOfTriple(Obj path, int32_t index) {
  if (!path || index < 0) return nullptr;
  if (IsComposite(path)) {
    TripleLocation at;
    return Send<sel::PathTripleInfo_t>(path, index, &at);
  }
  return index < PathTripleCount(path) ? path : nullptr;
}

// The index is a position in the path list, which holds contours as well as components, so a
// contour at that position gives null.
Obj PathComponentAt(Obj path, int32_t index) {
  Obj list = PathList(path);
  if (!list || index < 0 || index >= MListSize(list)) return nullptr;
  Obj e = MListAt(list, index);
  return IsComponentRef(e) ? e : nullptr;
}

// The selection of a component is bit 0 of its user path flags; the other bits are read first and
// written back unchanged.
void ComponentSetSelected(Obj component, bool select) {
  if (!component || !ObjectIsKindOf(component, kClass_GenericPath)) return;
  const uint32_t f = Send<sel::GetUserPathFlags_t>(component);
  Send<sel::SetUserPathFlags_t>(component, select ? (f | 1u) : (f & ~1u));
}

bool ComponentIsSelected(Obj component) {
  return component && ObjectIsKindOf(component, kClass_GenericPath) &&
         (Send<sel::GetUserPathFlags_t>(component) & 1u) != 0;
}

// fn receives the list position, not a running number of components, and ends the walk by
// returning true. The size is read once before the loop, so fn must not shorten the list.
void PathEachComponent(Obj path, bool lastFirst, const std::function<bool(Obj, int32_t)>& fn) {
  Obj list = PathList(path);
  if (!list) return;
  const int32_t n = MListSize(list);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = lastFirst ? n - 1 - k : k;
    Obj e = MListAt(list, i);
    if (IsComponentRef(e) && fn(e, i)) return;
  }
}

void PathEachTriple(Obj path, const std::function<bool(TripleVisit*)>& fn) {
  if (!path || !ObjectRespondsTo(path, sel::PathTripleForAll)) return;
  // The walk takes a plain function and a data pointer, so the std::function travels by address
  // and the captureless lambda calls it. The const_cast only fits it to void*; it is cast back to
  // const before use.
  Send<sel::PathTripleForAll_t>(
      path, [](TripleVisit* v, void* d) { return (*static_cast<const std::function<bool(TripleVisit*)>*>(d))(v); },
      const_cast<std::function<bool(TripleVisit*)>*>(&fn));
}

// Only anchors count and widen the bounds; control points do not. With nothing selected, the
// bounds stay at kFixRectEmpty.
int32_t PathCountSelected(Obj path, FixRect* bounds) {
  int32_t n = 0;
  if (bounds) *bounds = kFixRectEmpty;
  PathEachTriple(path, [&](TripleVisit* v) {
    if (v->triple.anchor.flags & kPointSelected) {
      ++n;
      if (bounds) {
        // left > right marks bounds that hold no point yet. The first selected anchor becomes a
        // rectangle of zero size, and later ones stretch it.
        if (bounds->left > bounds->right) {
          *bounds = FixRect{v->triple.anchor.x, v->triple.anchor.y, v->triple.anchor.x, v->triple.anchor.y};
        } else {
          FixRectExtendPoint(bounds, v->triple.anchor.x, v->triple.anchor.y);
        }
      }
    }
    return false;
  });
  return n;
}

void PathListCountElements(Obj path, PathElementCounts* out) {
  *out = PathElementCounts{};
  std::function<void(Obj, int)> visit = [&](Obj p, int depth) {
    // The depth limit stops the recursion if composites are nested too deeply or contain
    // themselves.
    if (!p || depth > kMaxComponentDepth) return;
    if (IsComposite(p)) {
      Obj list = PathList(p);
      const int32_t n = list ? MListSize(list) : 0;
      for (int32_t i = 0; i < n; ++i) visit(MListAt(list, i), depth + 1);
    } else if (IsComponentRef(p)) {
      // A component is counted as one element; the outline it refers to is not entered.
      ++out->components;
      out->selectedComponents += ComponentIsSelected(p);
    } else if (IsTripleContour(p)) {
      // Open contours are only counted; their selection is not looked at.
      if (!Send<sel::IsClosed_t>(p)) {
        ++out->open;
        return;
      }
      ++out->closed;
      // Adds one per contour, however many of its anchors are selected.
      out->closedSelected += PathCountSelected(p) > 0;
    }
  };
  visit(path, 0);
}

// Reaches anchors only. Component selection lives in the components' own flags, which is why
// PathSelectAt clears or sets those in a separate walk.
void SelectAll(Obj path, bool select) {
  PathEachTriple(path, [&](TripleVisit* v) {
    const uint16_t f = select ? (v->triple.anchor.flags | kPointSelected)
                              : (v->triple.anchor.flags & static_cast<uint16_t>(~kPointSelected));
    // Marks a triple as changed only when its flag really differs, so selecting what is already
    // selected reports no edit.
    if (f != v->triple.anchor.flags) {
      v->triple.anchor.flags = f;
      v->changed = 1;
    }
    return false;
  });
}

// ---- geometry helpers ----
namespace {
// Measures to the endless line through a and b, not to the segment: the cross product over the
// length of ab. For p (3,4), a (0,0) and b (10,0) that is 40 / 10 = 4. If a and b coincide there
// is no direction, so the distance to a is used.
double DistanceToLine(const FixPoint& p, const FixPoint& a, const FixPoint& b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double len = std::hypot(dx, dy);
  if (len == 0) return std::hypot(double(p.x) - a.x, double(p.y) - a.y);
  return std::fabs((double(p.x) - a.x) * dy - (double(p.y) - a.y) * dx) / len;
}
double Dist(const FixPoint& a, const FixPoint& b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }
}  // namespace

// p1 is the anchor, p0 and p2 its two controls. Smooth means that each control lies close to the
// line through the other control and the anchor, relative to its own arm's length, and that the
// arms do not point the same way.
bool IsSmoothTriple(const FixPoint& p0, const FixPoint& p1, const FixPoint& p2) {
  const double tol = kSmoothTolerance / 65536.0;
  // A control on the anchor (the usual corner of two lines) decides without
  // measuring: each test below then compares a distance d from the anchor
  // with tol * d, which a tolerance under one passes only for d = 0.
  static_assert(kSmoothTolerance < 65536);
  if (p0.x == p1.x && p0.y == p1.y) return p2.x == p1.x && p2.y == p1.y;
  if (p2.x == p1.x && p2.y == p1.y) return false;
  // p0 and p2 on opposite sides of p1: two controls along one ray from the
  // anchor are a cusp, never a smooth point (lining them up would turn one
  // of them round).
  const double dot = (double(p0.x) - p1.x) * (double(p2.x) - p1.x) + (double(p0.y) - p1.y) * (double(p2.y) - p1.y);
  // A dot product of 0, a right angle, passes here and is turned down by the cross product tests
  // below.
  if (dot > 0) return false;
  // Both distances below are the arms' cross product c over one arm's
  // length, so each test reads |c| <= tol * |arm 0| * |arm 2|.  Taken from
  // the exact product, that answers without the four lengths whenever |c|
  // is off that edge by more than the measured tests' own rounding can
  // move it: their c, a difference of two rounded products, is off the
  // exact one by E at most, and their quotients and lengths by a few units
  // of the last place, which kEdge covers many times over.
  {
    const int64_t ax = int64_t{p0.x} - p1.x, ay = int64_t{p0.y} - p1.y;
    const int64_t bx = int64_t{p2.x} - p1.x, by = int64_t{p2.y} - p1.y;
    // Each difference can need 33 bits, so a product can exceed 64; 128 bits keep the cross
    // product exact.
    const __int128 c = static_cast<__int128>(ax) * by - static_cast<__int128>(ay) * bx;
    // In line: both measured products round alike, so both distances are 0.
    if (c == 0) return true;
    constexpr double kEdge = 1e-9;
    const double cross = std::fabs(static_cast<double>(c));
    const double e = (std::fabs(double(ax) * double(by)) + std::fabs(double(ay) * double(bx))) * 0x1p-50;
    // The squared arm lengths are multiplied under one root, which gives tol * |arm 0| * |arm 2|.
    // For arms (-100,0) and (100,1), the cross product is 100 and the edge about 10000 * tol, so
    // the point is smooth for a tol above roughly 0.01.
    const double edge = tol * std::sqrt((double(ax) * ax + double(ay) * ay) * (double(bx) * bx + double(by) * by));
    if (cross - e > edge * (1 + kEdge)) return false;
    if (cross + e < edge * (1 - kEdge)) return true;
  }
  // Reached only when the cross product is too close to the edge for the quick tests to decide.
  return DistanceToLine(p0, p1, p2) <= tol * Dist(p0, p1) && DistanceToLine(p2, p1, p0) <= tol * Dist(p2, p1);
}

Fixed CubicNearestPoint(const FixBezier& seg, const FixPoint& p, Fixed* t) {
  const Fixed param = BezierNearestParam(seg, p.x, p.y);
  FixBezierPoly poly;
  FixPoint on;
  BezierToPoly(seg, &poly);
  BezierPolyEval(poly, param, &on);
  if (t) *t = param;
  const double d = Dist(on, p) / 65536.0;
  // The distance is capped before conversion, since a larger one would not fit in a 16.16 value.
  return d >= 32767.0 ? kFixedCoordMax : DoubleToFixed(d);
}

// ---- the port ----
void UnderPortState(const std::function<void()>& body) {
  const PortOps& port = ProcessPortOps();
  if (port.save) port.save();
  try {
    body();
  } catch (...) {
    if (port.restore) port.restore();
    throw;
  }
  if (port.restore) port.restore();
}

// Draws path as the port's only path (identity transform) with width as
// line width and tests (x, y): filled by the non-zero rule or stroked.
bool PortHitPath(Obj path, Fixed x, Fixed y, bool fill, Fixed width) {
  bool hit = false;
  PortProcsInit();
  UnderPortState([&] {
    const PortOps& port = ProcessPortOps();
    const PortExtraOps& extra = ProcessPortExtraOps();
    if (port.newPath) port.newPath();
    if (extra.setMatrix) extra.setMatrix(MatrixFixedIdentity());
    if (port.setLineWidth) port.setLineWidth(width);
    PathEmitToPort(path, nullptr);
    // The test has to run inside body, while the path, matrix and line width set here are still in
    // force. A port without the matching hit function reports a miss.
    const auto test = fill ? extra.hitFill : extra.hitStroke;
    hit = test && test(x, y);
  });
  return hit;
}

// ---- the current font (fact "Font"), whose em pair picking works in ----
namespace {
Obj CurrentFactFont() {
  Obj name = Send<sel::FindMName_t>(kClass_MName, "Font");
  Obj font = name ? PeekFact(name) : nullptr;
  return font && ObjectIsKindOf(font, kClass_TagDict) ? font : nullptr;
}
}  // namespace

// ---- PathSelectAt ----
namespace {
// State carried through one PathSelectAt call. The rectangle narrows with each triple hit, so a
// later triple must be at least as near on both axes to replace the earlier one. found is -1 while
// nothing is hit, and -2 when a whole contour was picked through a segment.
struct HitContext {
  // The pick rectangle in 64 bits: shrinking keeps its centre.
  int64_t left, bottom, right, top;
  // Kept doubled so that a half unit survives: edges 3 and 6 give 9, where the centre itself would
  // be 4.5.
  int64_t cx2, cy2;  // twice the centre
  PointEditResult res{kKeyNothing, 0, 0, 0};
  Obj path = nullptr;
  // Anchors that were already selected when the walk reached them; the segment pick uses it to set
  // its flag.
  int32_t count = 0;
  int32_t found = -1;
  int32_t code = 0;
  bool toggle = false;
  bool controlsFirst = false;
  // Whether the latest anchor hit altered that anchor's flag, which decides if there is anything
  // to take back when a nearer anchor turns up.
  bool lastChanged = false;
  int32_t key = 0;
  // Once the mean of the rectangle's width and height is down to this, the hit is close enough to
  // end the walk.
  int64_t stopAt = 0;
};

// The edges are inclusive, so a pick rectangle of zero size still hits a point exactly on it, and
// a later point at the same distance still counts.
bool Contains(const HitContext& c, const PathPoint& p) {
  return c.left <= p.x && p.x <= c.right && c.bottom <= p.y && p.y <= c.top;
}

// The rectangle keeps its centre and reaches just as far as p in each
// direction.
void ShrinkTo(HitContext* c, const PathPoint& p) {
  // Works in doubled units like the centre. For edges 3 to 6 and p.x = 5, the doubled distance is
  // |10 - 9| = 1, so the new edges are 8 >> 1 = 4 and 10 >> 1 = 5.
  const int64_t dx2 = std::llabs(2 * int64_t{p.x} - c->cx2), dy2 = std::llabs(2 * int64_t{p.y} - c->cy2);
  // Rounded outwards so that p stays inside.
  c->left = (c->cx2 - dx2) >> 1;
  c->right = (c->cx2 + dx2 + 1) >> 1;
  c->bottom = (c->cy2 - dy2) >> 1;
  c->top = (c->cy2 + dy2 + 1) >> 1;
}

bool StopTest(const HitContext& c) { return ((c.right - c.left) + (c.top - c.bottom)) / 2 <= c.stopAt; }

// Part codes are 0 for the incoming control, 1 for the anchor and 2 for the outgoing control. The
// incoming one is tried first and wins if both are inside. A control hit changes no selection.
bool ControlTest(HitContext* c, const TripleVisit* v) {
  if (Contains(*c, v->triple.in)) {
    ShrinkTo(c, v->triple.in);
    c->res = PointEditResult{c->key, static_cast<uint16_t>(v->index), 0, 0};
    return true;
  }
  if (Contains(*c, v->triple.out)) {
    ShrinkTo(c, v->triple.out);
    c->res = PointEditResult{c->key, static_cast<uint16_t>(v->index), 2, 0};
    return true;
  }
  return false;
}

void FlipSelected(PathPoint* p) { p->flags ^= kPointSelected; }

// Called for each triple in path order; returning true ends the walk. Controls can be hit only on
// anchors that are already selected.
bool TripleTest(HitContext* c, TripleVisit* v) {
  PathPoint& a = v->triple.anchor;
  const bool sel = (a.flags & kPointSelected) != 0;
  const bool hitA = Contains(*c, a);
  if (sel) ++c->count;
  // Code 5 is the marquee. Without toggle, each anchor's selection becomes whether it lies inside;
  // with toggle, anchors inside flip and those outside keep their state. It must see each triple,
  // so it neither shrinks the rectangle nor stops early.
  if (c->code == 5) {
    const uint16_t before = a.flags;
    if (c->toggle && hitA) {
      FlipSelected(&a);
    } else if (hitA) {
      a.flags |= kPointSelected;
    } else if (!c->toggle) {
      a.flags &= static_cast<uint16_t>(~kPointSelected);
    }
    if (a.flags != before) v->changed = 1;
    return false;
  }
  // Code 6 considers only what is already selected.
  if (c->code == 6 && !sel) return false;
  if (c->controlsFirst && sel && ControlTest(c, v)) {
    c->found = v->index;
    return StopTest(*c);
  }
  if (hitA) {
    // A nearer anchor takes over from one recorded earlier in this walk, whose change is taken
    // back. Without toggle, an unchanged earlier anchor was selected before the click and must
    // stay so. It is no longer the visited triple, so it is read and written by index.
    if (c->found != -1 && c->res.code == 1 && c->lastChanged && c->found != v->index) {
      PathTriple earlier;
      Send<sel::PathGetTriple_t>(c->path, c->found, &earlier);
      if (c->toggle) {
        FlipSelected(&earlier.anchor);
      } else {
        earlier.anchor.flags &= static_cast<uint16_t>(~kPointSelected);
      }
      Send<sel::PathSetTriple_t>(c->path, c->found, &earlier);
    }
    const uint16_t before = a.flags;
    if (c->toggle) {
      FlipSelected(&a);
    } else {
      a.flags |= kPointSelected;
    }
    c->lastChanged = a.flags != before;
    if (c->lastChanged) v->changed = 1;
    // An anchor that toggling has just turned off is not named in res, but found still records the
    // hit.
    if (a.flags & kPointSelected) c->res = PointEditResult{c->key, static_cast<uint16_t>(v->index), 1, 0};
    c->found = v->index;
    ShrinkTo(c, a);
    return StopTest(*c);
  }
  if (!c->controlsFirst && sel && ControlTest(c, v)) {
    c->found = v->index;
    return StopTest(*c);
  }
  return false;
}

bool CornerInside(const HitContext& c, const FixPoint& p) {
  return c.left <= p.x && p.x <= c.right && c.bottom <= p.y && p.y <= c.top;
}

// Halving rounds towards zero: a doubled centre of 9 gives 4, and -9 gives -4.
Fixed CentreCoord(int64_t twice) { return static_cast<Fixed>(std::clamp<int64_t>(twice / 2, INT32_MIN, INT32_MAX)); }

// Walks the list from its end, so on a click the last component hit wins and the walk stops there.
// Clicks get here only when no triple was hit, so the pick rectangle still has its full size.
void ComponentTest(HitContext* c, uint32_t mode) {
  PathEachComponent(c->path, true, [&](Obj comp, int32_t i) {
    const bool sel = ComponentIsSelected(comp);
    if (c->code == 5) {
      FixRect own, box;
      Send<sel::FindCompBBox_t>(comp, &own, &box);
      // The marquee takes a component only if its whole box lies inside. An empty box, with left >
      // right, never counts as inside.
      const bool inside = box.left <= box.right && c->left <= box.left && box.right <= c->right &&
                          c->bottom <= box.bottom && box.top <= c->top;
      if (c->toggle && inside) {
        ComponentSetSelected(comp, !sel);
      } else {
        ComponentSetSelected(comp, inside);
      }
      return false;
    }
    if (c->code == 6 && !sel) return false;
    int32_t part = -1;
    FixRect own, box;
    Send<sel::FindCompBBox_t>(comp, &own, &box);
    if (own.left <= own.right) {
      Matrix m;
      Send<sel::GetMatrix_t>(comp, &m, nullptr);
      FixPoint corners[4];
      // The component's own box is put through its matrix, so the four handles follow a rotated or
      // slanted component instead of its upright bounding box.
      MatrixTransformRect(m, own, corners);
      for (int k = 0; k < 4 && part < 0; ++k) {
        if (CornerInside(*c, corners[k])) part = k;
      }
    }
    // With no corner hit, the body is tested at the centre of the pick: its interior in fill mode,
    // otherwise its outline stroked at the pick tolerance. This is part 4.
    if (part < 0 && PortHitPath(comp, CentreCoord(c->cx2), CentreCoord(c->cy2), (mode & kSelectModeFill) != 0,
                                PickTolerance(false))) {
      part = 4;
    }
    if (part < 0) return false;
    ComponentSetSelected(comp, c->toggle ? !sel : true);
    // Bit 15 tells a component from a triple in the result: list position 3 becomes 0x8003.
    const int32_t index = i | 0x8000;
    if (ComponentIsSelected(comp)) {
      c->res = PointEditResult{c->key, static_cast<uint16_t>(index), static_cast<uint8_t>(part), 0};
    }
    c->found = index;
    return true;
  });
}

// Selects both anchors of the segment that starts at triple index; with
// toggle, deselects them when both were selected.
void SelectSegment(Obj path, int32_t index, bool toggle) {
  PathTriple start, end;
  Send<sel::PathGetTriple_t>(path, index, &start);
  const int32_t next = Send<sel::PathNextConnectedTriple_t>(path, index, +1, &end);
  // No connected triple follows, so no segment starts here and nothing is changed.
  if (next < 0) return;
  const bool both = (start.anchor.flags & kPointSelected) && (end.anchor.flags & kPointSelected);
  // Toggle deselects only if both ends were selected; with one or none selected, both end up
  // selected.
  const bool select = !(toggle && both);
  for (int32_t i : {index, next}) {
    PathTriple now;
    Send<sel::PathGetTriple_t>(path, i, &now);  // start and end may be one triple
    const uint16_t f = select ? (now.anchor.flags | kPointSelected)
                              : (now.anchor.flags & static_cast<uint16_t>(~kPointSelected));
    if (f == now.anchor.flags) continue;
    now.anchor.flags = f;
    Send<sel::PathSetTriple_t>(path, i, &now);
  }
}

void SelectContourOf(Obj path, int32_t index) {
  Obj contour = PathContourOfTriple(path, index);
  if (contour) SelectAll(contour, true);
}
}  // namespace

// Codes 0 and 1 deselect everything, 2 selects everything, 3 is a plain click, 4 extends the hit
// to its contour, 5 is the marquee and 6 picks among selected items. Clicks try triples, then
// components, then segments, then the filled interior, each only if the earlier ones missed. A
// wrong path or code returns false and leaves the result unwritten.
bool PathSelectAt(Obj path, const FixRect& pick, uint32_t options, int32_t code, uint32_t mode,
                  PointEditResult* result) {
  PointEditResult local;
  if (!result) result = &local;
  if (!path || !ObjectIsKindOf(path, kClass_GenericPath) || code < 0 || code > 6) return false;
  // Must stand before the em ratio is read for stopAt, and stays in place until the function
  // returns.
  FontEmScope em(CurrentFactFont());
  if (code <= 2) {
    SelectAll(path, code == 2);
    PathEachComponent(path, false, [&](Obj comp, int32_t) {
      ComponentSetSelected(comp, code == 2);
      return false;
    });
    *result = PointEditResult{kKeyNothing, 0, 0, 0};
    return false;
  }
  HitContext c;
  // The corners may come in any order; the tests below need left <= right and bottom <= top.
  c.left = std::min(pick.left, pick.right);
  c.right = std::max(pick.left, pick.right);
  c.bottom = std::min(pick.bottom, pick.top);
  c.top = std::max(pick.bottom, pick.top);
  c.cx2 = c.left + c.right;
  c.cy2 = c.bottom + c.top;
  c.path = path;
  c.code = code;
  c.toggle = (options & kSelectToggle) != 0;
  c.controlsFirst = (options & kSelectControlsFirst) != 0;
  c.key = PathPartKey();
  c.stopAt = EmScaleGetRatio();
  PathEachTriple(path, [&](TripleVisit* v) { return TripleTest(&c, v); });

  // Noted before the component test, which also stores a value >= 0 in found that is not a triple
  // index.
  const bool tripleFound = c.found >= 0;
  if (code == 5 || c.found == -1) ComponentTest(&c, mode);
  const FixPoint centre{CentreCoord(c.cx2), CentreCoord(c.cy2)};
  if (c.found == -1 && code != 5 && Preferences().PrefGetValue(kPrefSegmentPicking) != 0) {
    // The nearest segment is found first and its anchors selected after:
    // segments passed on the way keep their selection.
    FixPoint at = centre;
    NearestSegment detail;
    const int32_t index =
        PathNearestSegment(path, &at, nullptr, PickTolerance(true), code == 6 ? 0x4 : 0, &detail);
    if (index >= 0) SelectSegment(path, index, c.toggle);
    if (index >= 0) {
      uint8_t flags = 0;
      int32_t named = index;
      // found was still -1, so no hit cut the triple walk short and count covers the whole walk.
      if (code == 3 && c.count < 2) flags = 0x10;
      if (code == 4) {
        flags = 0x04;
        SelectContourOf(path, index);
        named = -1;
      }
      if (code == 6 && c.count < 3) flags = 0x10;
      c.res = PointEditResult{kKeySelection, static_cast<uint16_t>(named), 0, flags};
      // A contour is named by index 0xFFFF. found has to become -2 because -1 would mean that
      // nothing was hit.
      c.found = named == -1 ? -2 : named;
    }
  }
  // Last resort for a plain click in fill mode: a point inside the filled path selects all its
  // anchors.
  if (c.found == -1 && (mode & kSelectModeFill) && code == 3 &&
      PortHitPath(path, centre.x, centre.y, true, PickTolerance(false))) {
    SelectAll(path, true);
    c.res = PointEditResult{kKeySelection, 0, 0, 0};
    c.found = 0;
  }
  if (tripleFound && code == 4) SelectContourOf(path, c.found);
  *result = c.res;
  // Bit 15 set means a component. Flag 0x04 therefore goes to a component hit on its body and to a
  // triple hit on its anchor, not to corners or controls.
  const bool negative = (result->index & 0x8000) != 0;
  if ((negative && result->code == 4) || (!negative && result->code == 1)) result->flag |= 0x04;
  // The marquee never sets found, so it returns false even when it changed the selection.
  return c.found != -1;
}

bool PathFirstSelectedTriple(Obj path, int32_t* index) {
  int32_t found = -1;
  PathEachTriple(path, [&](TripleVisit* v) {
    if (!(v->triple.anchor.flags & kPointSelected)) return false;
    found = v->index;
    return true;
  });
  if (index) *index = found;
  return found >= 0;
}

// Deselects only the first selected anchor and selects the one next to it by index. Other selected
// anchors stay selected, and the step can cross from one contour into the next.
void PathSelectNeighbour(Obj path, bool forward) {
  const int32_t n = PathTripleCount(path);
  if (n <= 0) return;
  int32_t first = -1;
  PathEachTriple(path, [&](TripleVisit* v) {
    if (!(v->triple.anchor.flags & kPointSelected)) return false;
    first = v->index;
    v->triple.anchor.flags &= static_cast<uint16_t>(~kPointSelected);
    v->changed = 1;
    return true;
  });
  int32_t target = 0;
  // Wraps at both ends: with 4 triples, forward from 3 goes to 0 and back from 0 goes to 3. With
  // nothing selected, the target is triple 0.
  if (first >= 0) target = forward ? (first + 1 == n ? 0 : first + 1) : (first == 0 ? n - 1 : first - 1);
  PathTriple t;
  Send<sel::PathGetTriple_t>(path, target, &t);
  t.anchor.flags |= kPointSelected;
  Send<sel::PathSetTriple_t>(path, target, &t);
}

bool PathSelectionPosition(Obj path, uint32_t word, FixPoint* anchor, FixPoint* point, FixPoint* previous) {
  const uint32_t part = SelWordPart(word);
  const int32_t index = SelWordIndex(word);
  if (!SelWordIsComponent(word)) {
    if (part > 2 || index >= PathTripleCount(path)) return false;
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, index, &t);
    const PathPoint& p = part == 0 ? t.in : part == 1 ? t.anchor : t.out;
    if (point) *point = FixPoint{p.x, p.y};
    if (anchor) *anchor = FixPoint{t.anchor.x, t.anchor.y};
    if (previous) {
      PathTriple before = t;
      // Triple 0 has none before it and reports its own anchor as the previous one.
      if (index > 0) Send<sel::PathGetTriple_t>(path, index - 1, &before);
      *previous = FixPoint{before.anchor.x, before.anchor.y};
    }
    return true;
  }
  Obj comp = PathComponentAt(path, index);
  // Only the four corners have a position here; part 4, the body, is refused.
  if (!comp || part > 3) return false;
  FixRect own, box;
  Send<sel::FindCompBBox_t>(comp, &own, &box);
  if (own.left > own.right) return false;
  Matrix m;
  Send<sel::GetMatrix_t>(comp, &m, nullptr);
  FixPoint corners[4];
  MatrixTransformRect(m, own, corners);
  if (point) *point = corners[part];
  // The anchor is the corner two places further round, so for corner 1 it is corner 3. previous is
  // not written for components.
  if (anchor) *anchor = corners[(part + 2) % 4];
  return true;
}

bool PointInPickRect(const FixPoint& centre, const FixPoint& point) {
  const FixPoint t = PickToleranceXY(true);
  // Each axis has its own limit, so the area is a rectangle and not a circle. The 64-bit
  // differences cannot overflow for distant points.
  return std::llabs(int64_t{point.x} - centre.x) <= t.x && std::llabs(int64_t{point.y} - centre.y) <= t.y;
}

bool PathSnapToAnchor(Obj path, Fixed tolerance, Fixed x, Fixed y, FixPoint* out) {
  const bool perAxis = Preferences().PrefGetValue(kPrefSnapPerAxis) != 0;
  const int64_t tol = tolerance;
  bool snapX = false, snapY = false;
  PathEachTriple(path, [&](TripleVisit* v) {
    const PathPoint& a = v->triple.anchor;
    const bool nearX = std::llabs(int64_t{a.x} - x) <= tol, nearY = std::llabs(int64_t{a.y} - y) <= tol;
    // Here x and y may come from different anchors: from (100,100) with tolerance 5, anchors
    // (103,400) and (500,98) give (103,98). On each axis the first anchor in path order wins, not
    // the nearest, and snapX and snapY keep later ones from replacing it.
    if (perAxis) {
      if (nearX && !snapX) {
        x = a.x;
        snapX = true;
      }
      if (nearY && !snapY) {
        y = a.y;
        snapY = true;
      }
      return snapX && snapY;
    }
    // Otherwise a single anchor has to be near on both axes, and the first such one ends the walk.
    if (nearX && nearY) {
      x = a.x;
      y = a.y;
      snapX = snapY = true;
      return true;
    }
    return false;
  });
  if (!(snapX || snapY)) return false;
  if (out) *out = FixPoint{x, y};
  return true;
}

// ---- flattening ----
namespace {
struct FlattenState {
  PortPolyline* out;
  double length = 0;
  bool open = false;
  FixPoint start;
  FixPoint last;
};
void AddVertex(FlattenState* s, Fixed x, Fixed y) {
  // Length is added only within an open subpath, so the jump to the start of the next one is not
  // measured.
  if (!s->out->vertices.empty() && s->open) s->length += Dist(s->last, FixPoint{x, y}) / 65536.0;
  s->out->vertices.push_back(FixPoint{x, y});
  s->last = FixPoint{x, y};
}
}  // namespace

void PortPathFlatten(Obj path, PortPolyline* out) {
  *out = PortPolyline{};
  FlattenState s{out, 0, false, {}, {}};
  PathProcs p;
  PathIterInit(path, &p, nullptr);
  p.data = &s;
  p.move = [](Fixed x, Fixed y, PathProcs* q) {
    auto* st = static_cast<FlattenState*>(q->data);
    // A break vertex separates subpaths. It is pushed directly, not through AddVertex, so it
    // affects neither the length nor the last point.
    if (!st->out->vertices.empty()) st->out->vertices.push_back(FixPoint{kPolylineBreak, kPolylineBreak});
    st->open = false;
    AddVertex(st, x, y);
    st->open = true;
    st->start = FixPoint{x, y};
  };
  p.line = [](Fixed x, Fixed y, PathProcs* q) {
    auto* st = static_cast<FlattenState*>(q->data);
    // A line with no subpath started begins one at its end point.
    if (!st->open) {
      q->move(x, y, q);
      return;
    }
    AddVertex(st, x, y);
  };
  p.close = [](PathProcs* q) {
    auto* st = static_cast<FlattenState*>(q->data);
    // The closing vertex is added only if the outline is not already back at its start. A square
    // of side 10 gives 5 vertices and a length of 40 either way.
    if (st->open && (st->last.x != st->start.x || st->last.y != st->start.y)) AddVertex(st, st->start.x, st->start.y);
  };
  if (path && ObjectIsKindOf(path, kClass_GenericPath)) Send<sel::PathForAll_t>(path, &p);
  // The length is capped before conversion so that a very long path cannot overflow the fixed
  // value. A null path leaves no vertices and a total of 0.
  out->total = s.length >= FixedToDouble(kPolylineOverflow) ? kPolylineOverflow : DoubleToFixed(s.length);
  if (!out->vertices.empty()) out->first = out->point = out->vertices.front();
}

}  // namespace kip
