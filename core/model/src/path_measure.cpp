// Whole-path measures and corrections: bounds from the segments, the hand-
// over to the drawing port, extreme anchors, contour direction and order
// (with the default contour nesting), and the character-level walks through
// component references with the cached character and font boxes.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "kip/model/bezier.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "path_private.h"

namespace kip {

namespace {
// A set bit means the box stored under the bbox tag may be used as it stands. CharGetBBox sets it
// after measuring and keeps the other bits, so code that changes an outline has to clear it or the
// old box is returned.
constexpr int32_t kBBoxValid = 1;  // bit 0 of "bboxFlags"

// The separate flag lets the first point become a box of no size at that point, so the result does
// not depend on the values held in kFixRectEmpty.
struct BoxState {
  FixRect box = kFixRectEmpty;
  bool empty = true;
};
void Extend(BoxState* s, Fixed x, Fixed y) {
  if (s->empty) {
    s->box = FixRect{x, y, x, y};
    s->empty = false;
  } else {
    FixRectExtendPoint(&s->box, x, y);
  }
}

// A control point this far inside a box (4 units) keeps its curve inside
// it, rounding of the curve's measured extremes included: the measured
// extremes stray from the curve by a few 1/65536 units only.
constexpr int64_t kCurveInsideMargin = int64_t{4} << 16;

// The differences are taken in 64 bits because two 16.16 coordinates can lie further apart than 32
// bits hold, for example -20000 and 20000 units. In a box from 0 to 100 units a control at x = 96
// passes with exactly 4 units to spare, and one at 97 does not.
bool WellInside(const FixRect& box, const FixPoint& p) {
  return int64_t{p.x} - box.left >= kCurveInsideMargin && int64_t{box.right} - p.x >= kCurveInsideMargin &&
         int64_t{p.y} - box.bottom >= kCurveInsideMargin && int64_t{box.top} - p.y >= kCurveInsideMargin;
}
}  // namespace

void PathBBoxCalc(Obj path, FixRect* out) {
  // The box of every point on the outline first, the curves kept aside;
  // then only a curve whose control points are not well inside that box can
  // widen it and is measured (a curve lies within the box of its four
  // points, which holds its ends).  The box is the one of measuring every
  // curve.
  struct Walk {
    BoxState state;
    std::vector<FixBezier> curves;
  } walk;
  PathProcs p;
  PathIterInit(path, &p, nullptr);
  p.data = &walk;
  p.move = [](Fixed x, Fixed y, PathProcs* q) { Extend(&static_cast<Walk*>(q->data)->state, x, y); };
  p.line = p.move;
  p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
    auto* w = static_cast<Walk*>(q->data);
    // Both ends of the curve are put in the box here, so the test further down has only the two
    // control points left to check.
    Extend(&w->state, q->current.x, q->current.y);
    Extend(&w->state, x3, y3);
    w->curves.push_back(FixBezier{q->current, {x1, y1}, {x2, y2}, {x3, y3}});
  };
  p.close = [](PathProcs* q) {
    if (!(q->current == q->start)) q->line(q->start.x, q->start.y, q);
  };
  if (path) Send<sel::PathForAll_t>(path, &p);
  FixRect& box = walk.state.box;
  // The box grows as curves are measured, so a later curve may be skipped thanks to an earlier
  // one; a union does not shrink the box, so the skipped curve stays inside. A path without points
  // leaves kFixRectEmpty.
  for (const FixBezier& seg : walk.curves) {
    if (WellInside(box, seg.p1) && WellInside(box, seg.p2)) continue;
    FixRect b;
    BezierBounds(seg, &b);
    FixRectUnion(box, b, &box);
  }
  *out = box;
}

// Nothing here starts a new port path, so a caller that wants this outline alone must call newPath
// first, as PathPortBounds does. The callbacks look up their port operation when they are called
// and drop the segment if it is not supplied.
void PathEmitToPort(Obj path, const Matrix* m) {
  PathProcs p;
  PathIterInit(path, &p, m);
  p.move = [](Fixed x, Fixed y, PathProcs*) {
    if (auto f = ProcessPortOps().moveTo) f(x, y);
  };
  p.line = [](Fixed x, Fixed y, PathProcs*) {
    if (auto f = ProcessPortOps().lineTo) f(x, y);
  };
  p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs*) {
    if (auto f = ProcessPortOps().curveTo) f(x1, y1, x2, y2, x3, y3);
  };
  p.close = [](PathProcs*) {
    if (auto f = ProcessPortOps().closePath) f();
  };
  if (path) Send<sel::PathForAll_t>(path, &p);
}

void PathPortBounds(Obj path, FixRect* out) {
  *out = kFixRectEmpty;
  const PortOps& ops = ProcessPortOps();
  if (!ops.pathBounds || !ops.save || !ops.restore || !ops.newPath) {
    // No port to measure with: the same box from the segments.
    PathBBoxCalc(path, out);
    return;
  }
  // Only this path is measured: a path the port already held comes back
  // with the restore.
  ops.save();
  // The save stands before the try, so a save that throws is not answered by a restore. Once it
  // has succeeded, the normal way out and the failing one both restore the port.
  try {
    ops.newPath();
    PathEmitToPort(path, nullptr);
    ops.pathBounds(out);
  } catch (...) {
    ops.restore();
    throw;
  }
  ops.restore();
}

// Scans the anchors for the highest (side 1), leftmost (2), lowest (3) or rightmost (4). Ties go
// to the anchor further right, up, left or down respectively: with anchors at (0, 700) and (300,
// 700) on top, side 1 picks the second. Coinciding anchors keep the lower index. Another side
// value gives 0, as does a contour without triples, so 0 alone does not prove that an anchor
// exists.
int32_t PathExtremeTriple(Obj contour, int side) {
  const int32_t t = Send<sel::PathCountTriples_t>(contour);
  if (t <= 0) return 0;
  int32_t best = 0;
  PathTriple b;
  Send<sel::PathGetTriple_t>(contour, 0, &b);
  for (int32_t i = 1; i < t; ++i) {
    PathTriple c;
    Send<sel::PathGetTriple_t>(contour, i, &c);
    const Fixed x = c.anchor.x, y = c.anchor.y, xb = b.anchor.x, yb = b.anchor.y;
    bool better = false;
    switch (side) {
      case 1: better = y > yb || (y == yb && x > xb); break;
      case 2: better = x < xb || (x == xb && y > yb); break;
      case 3: better = y < yb || (y == yb && x < xb); break;
      case 4: better = x > xb || (x == xb && y < yb); break;
      default: break;
    }
    if (better) {
      best = i;
      b = c;
    }
  }
  return best;
}

// ---- contour nesting ----
namespace {
// The closed polygon of a contour, curves flattened within 1/64 unit.
std::vector<std::pair<double, double>> Polygon(Obj contour) {
  struct State {
    std::vector<std::pair<double, double>> pts;
  } st;
  PathProcs p;
  PathIterInit(contour, &p, nullptr);
  p.data = &st;
  p.move = [](Fixed x, Fixed y, PathProcs* q) {
    auto* s = static_cast<State*>(q->data);
    if (s->pts.empty()) s->pts.emplace_back(FixedToDouble(x), FixedToDouble(y));
  };
  p.line = [](Fixed x, Fixed y, PathProcs* q) {
    auto* s = static_cast<State*>(q->data);
    const std::pair<double, double> pt{FixedToDouble(x), FixedToDouble(y)};
    if (s->pts.empty() || s->pts.back() != pt) s->pts.push_back(pt);
  };
  p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
    // The buffer has 256 places, 2 to the power of the 8 passed as the last argument, so the two
    // should be changed together. The points go through the line callback, which drops a repeat of
    // the last point.
    FixPoint pts[1 << 8];
    const int32_t n = FlattenCubicWithin(pts, FixBezier{q->current, {x1, y1}, {x2, y2}, {x3, y3}}, kFixedOne / 64, 8);
    for (int32_t i = 0; i < n; ++i) q->line(pts[i].x, pts[i].y, q);
  };
  Send<sel::PathForAll_t>(contour, &p);
  while (st.pts.size() > 1 && st.pts.back() == st.pts.front()) st.pts.pop_back();
  // The closing point is gone by now, because SignedArea and Winding join the last vertex to the
  // first themselves. A contour shrunk to one spot comes back as a single point.
  return st.pts;
}

// Half the sum of the cross products of successive vertices. The square (0,0), (1,0), (1,1), (0,1)
// gives 0, 1, 1, 0 and so an area of +1; walked the other way it gives -1. An empty polygon gives
// 0.
double SignedArea(const std::vector<std::pair<double, double>>& poly) {
  double a = 0;
  for (size_t i = 0, n = poly.size(); i < n; ++i) {
    const auto& [x0, y0] = poly[i];
    const auto& [x1, y1] = poly[(i + 1) % n];
    a += x0 * y1 - x1 * y0;
  }
  return a / 2;  // positive: counter-clockwise with y up
}

// Counts the edges that cross the level of the point to its right, +1 going up and -1 going down.
// An edge owns its lower end but not its upper one, so a vertex shared by two rising edges counts
// once. For (0.5, 0.5) in the counter-clockwise unit square the right edge has side 0.5 and gives
// 1, while the falling left edge also has side 0.5 and adds nothing.
int Winding(const std::vector<std::pair<double, double>>& poly, double x, double y) {
  int w = 0;
  for (size_t i = 0, n = poly.size(); i < n; ++i) {
    const auto& [x0, y0] = poly[i];
    const auto& [x1, y1] = poly[(i + 1) % n];
    const double side = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0);
    if (y0 <= y) {
      if (y1 > y && side > 0) ++w;
    } else if (y1 <= y && side < 0) {
      --w;
    }
  }
  return w;
}

// While this is null, PathCorrectDirection uses DefaultNestContours.
PathNestContours gNest = nullptr;
}  // namespace

// Each contour's depth is one more than the number of other contours that
// hold it: a contour holds another when most sample points of the other
// (its edge midpoints, at most 16 spread along it) lie inside it by
// non-zero winding.
void DefaultNestContours(const std::vector<Obj>& contours, std::vector<ContourNesting>* out) {
  const size_t n = contours.size();
  std::vector<std::vector<std::pair<double, double>>> polys(n);
  std::vector<std::vector<std::pair<double, double>>> samples(n);
  for (size_t i = 0; i < n; ++i) {
    polys[i] = Polygon(contours[i]);
    const auto& p = polys[i];
    const size_t m = p.size();
    const size_t step = std::max<size_t>(1, m / 16);
    for (size_t k = 0; k < m; k += step) {
      const auto& a = p[k];
      const auto& b = p[(k + 1) % m];
      samples[i].emplace_back((a.first + b.first) / 2, (a.second + b.second) / 2);
    }
  }
  // A point below a polygon's lowest vertex, or level with or above its
  // highest, crosses none of its edges: its winding is 0 without a walk.
  std::vector<std::pair<double, double>> spans(n);
  for (size_t j = 0; j < n; ++j) {
    if (polys[j].empty()) continue;
    double lo = polys[j][0].second, hi = lo;
    for (const auto& p : polys[j]) {
      lo = std::min(lo, p.second);
      hi = std::max(hi, p.second);
    }
    spans[j] = {lo, hi};
  }
  out->assign(n, ContourNesting{});
  for (size_t i = 0; i < n; ++i) {
    int depth = 1;
    for (size_t j = 0; j < n; ++j) {
      // A polygon with fewer than three vertices encloses nothing, so it cannot deepen another
      // contour.
      if (j == i || polys[j].size() < 3 || samples[i].empty()) continue;
      size_t inside = 0;
      for (const auto& [x, y] : samples[i]) {
        if (y < spans[j].first || y >= spans[j].second) continue;
        inside += Winding(polys[j], x, y) != 0 ? 1 : 0;
      }
      // More than half must be inside: of 10 samples 6 are enough and 5 are not.
      if (2 * inside > samples[i].size()) ++depth;
    }
    const double area = SignedArea(polys[i]);
    const bool clockwise = area < 0;
    // Odd depths run clockwise with y up and even depths counter-clockwise, so a hole runs against
    // the contour around it. An outermost square of area +1 has depth 1 and is marked for
    // reversal. A zero area has no direction and is left alone.
    const bool wantClockwise = depth % 2 == 1;
    (*out)[i].depth = depth;
    (*out)[i].reversed = area != 0 && clockwise != wantClockwise;
  }
}

// Hands back the engine used before, so that a caller can put it back later; null selects the
// default nesting again.
PathNestContours SetPathNestContours(PathNestContours engine) {
  PathNestContours old = gNest;
  gNest = engine;
  return old;
}

// First the directions are corrected, then the list is sorted by depth, then by position within
// equal depths. The result is true when a contour was reversed or two members were swapped.
// Without a contour of at least two triples it returns before any sorting.
bool PathCorrectDirection(Obj comp) {
  Obj list = Send<sel::GetPathList_t>(comp);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return false;
  const int32_t n = MListSize(list);
  // Runs parallel to the list. Null entries, composites and members that are not paths keep 0 and
  // so sort to the front.
  std::vector<int32_t> depth(static_cast<size_t>(n), 0);
  std::vector<Obj> taking;
  std::vector<int32_t> takingIndex;
  for (int32_t i = 0; i < n; ++i) {
    Obj c = MListAt(list, i);
    if (!c || ObjectIsKindOf(c, kClass_GenericCompPath) || !ObjectIsKindOf(c, kClass_GenericPath)) continue;
    if (!ObjectRespondsTo(c, sel::PathCountTriples) || Send<sel::PathCountTriples_t>(c) < 2) {
      // A contour with fewer than two triples has no usable direction; this large depth sorts it
      // to the end.
      depth[static_cast<size_t>(i)] = 0x7FFF;
      continue;
    }
    taking.push_back(c);
    takingIndex.push_back(i);
  }
  if (taking.empty()) return false;
  std::vector<ContourNesting> nesting;
  (gNest ? gNest : &DefaultNestContours)(taking, &nesting);
  bool changed = false;
  // The answers are matched to the contours by position in taking, and takingIndex leads back to
  // the list. Those indices hold only until the first swap, so this must come before the sorting.
  // Contours an engine gives no answer for keep depth 0.
  for (size_t k = 0; k < taking.size() && k < nesting.size(); ++k) {
    if (nesting[k].reversed) {
      Send<sel::Reverse_t>(taking[k]);
      changed = true;
    }
    depth[static_cast<size_t>(takingIndex[k])] = nesting[k].depth;
  }
  // An exchange sort, smallest depth first. Depth and list are swapped together so that an index
  // means the same member in both: 2, 1, 0x7FFF, 0 ends as 0, 1, 2, 0x7FFF.
  for (int32_t i = 0; i + 1 < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      if (depth[static_cast<size_t>(j)] < depth[static_cast<size_t>(i)]) {
        std::swap(depth[static_cast<size_t>(i)], depth[static_cast<size_t>(j)]);
        Send<sel::MListSwap_t>(list, i, j);
        changed = true;
      }
    }
  }
  if (n > 1) {
    // Measured after the depth sort, so that index i names the same member in the centres, the
    // depths and the list.
    std::vector<FixPoint> centre(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      Progress().ProgressCheckCancel();
      FixRect b = kFixRectEmpty;
      if (Obj c = MListAt(list, i); c && ObjectIsKindOf(c, kClass_GenericPath)) PathBBoxCalc(c, &b);
      FixRectCenter(b, &centre[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
      Progress().ProgressCheckCancel();
      // Equal depths lie next to each other by now, so the loop may stop at the first different
      // one, and a swap here need not touch the depths.
      for (int32_t j = i + 1; j < n && depth[static_cast<size_t>(j)] == depth[static_cast<size_t>(i)]; ++j) {
        const FixPoint a = centre[static_cast<size_t>(i)], b = centre[static_cast<size_t>(j)];
        const int64_t dx = static_cast<int64_t>(b.x) - a.x, dy = static_cast<int64_t>(b.y) - a.y;
        bool first;
        // The axis with the larger distance decides: the higher centre goes first, or the one
        // further right. With a at (0, 0), b at (100, 10) moves ahead of it, while b at (10, -100)
        // stays behind.
        if (std::llabs(dy) >= std::llabs(dx)) {
          first = b.y > a.y || (b.y == a.y && b.x > a.x);
        } else {
          first = b.x > a.x || (b.x == a.x && b.y > a.y);
        }
        if (first) {
          Send<sel::MListSwap_t>(list, i, j);
          std::swap(centre[static_cast<size_t>(i)], centre[static_cast<size_t>(j)]);
          changed = true;
        }
      }
    }
  }
  return changed;
}

// ---- characters ----
namespace {
// Goes down into nested composites but not into the characters that references name. Lists beyond
// the depth limit are passed over silently. The size is read once, so fn must not add or remove
// members.
void EachComponentIn(Obj list, void (*fn)(Obj, void*), void* data, int depth) {
  if (!list || !ObjectIsKindOf(list, kClass_MList) || depth > kMaxComponentDepth) return;
  const int32_t n = MListSize(list);
  for (int32_t i = 0; i < n; ++i) {
    Obj m = MListAt(list, i);
    if (!m) continue;
    if (ObjectIsKindOf(m, kClass_CharCompPath)) {
      fn(m, data);
    } else if (ObjectIsKindOf(m, kClass_CompPath)) {
      EachComponentIn(GetObjField(m->data, kPathListOffset), fn, data, depth + 1);
    }
  }
}

// True when a chain of references from character leads to target.
bool Reaches(Obj character, Obj target, std::set<Obj>* seen, int depth) {
  if (depth > kMaxComponentDepth) return true;  // too deep counts as a cycle
  struct Ctx {
    Obj target;
    std::set<Obj>* seen;
    int depth;
    bool found = false;
  } ctx{target, seen, depth};
  CharEachComponent(
      character,
      [](Obj comp, void* d) {
        auto* c = static_cast<Ctx*>(d);
        // The walk cannot be stopped from here, so after a hit the remaining calls just return.
        if (c->found) return;
        Obj ch = CompReferencedChar(comp);
        if (!ch) return;
        if (ch == c->target) {
          c->found = true;
          return;
        }
        // The set is shared by the whole search, so a character reached by two routes is walked
        // once, and a loop that does not pass through the target ends here.
        if (!c->seen->insert(ch).second) return;
        if (Reaches(ch, c->target, c->seen, c->depth + 1)) c->found = true;
      },
      &ctx);
  return ctx.found;
}
}  // namespace

void CharEachComponent(Obj character, void (*fn)(Obj comp, void* data), void* data) {
  EachComponentIn(CharOutlineList(character), fn, data, 0);
}

int32_t CountCharComps(Obj character) {
  int32_t n = 0;
  CharEachComponent(character, [](Obj, void* d) { ++*static_cast<int32_t*>(d); }, &n);
  return n;
}

// The font is stored in the components before the search for a cycle, so it stays stored when the
// failure is raised.
void CharCheckComponents(Obj character) {
  Obj font = character ? TagDictGet(character, tag::font) : nullptr;
  CharEachComponent(
      character,
      [](Obj comp, void* d) {
        Obj f = static_cast<Obj>(d);
        SetObjField(comp->data, kCompFontOffset, f);
      },
      font);
  std::set<Obj> seen;
  if (Reaches(character, character, &seen, 0)) RaiseFailure(kFailSelfReference, 0);
}

void ForAllComps(Obj character, void (*fn)(Obj character, void* data), void* data) {
  struct Ctx {
    void (*fn)(Obj, void*);
    void* data;
    std::set<Obj> seen;
  } ctx{fn, data, {}};
  struct Walk {
    static void Visit(Obj ch, Ctx* c, int depth) {
      if (depth > kMaxComponentDepth) return;
      // The references are gathered first, so fn does not run in the middle of a walk over this
      // character's list.
      std::vector<Obj> refs;
      CharEachComponent(
          ch, [](Obj comp, void* d) { static_cast<std::vector<Obj>*>(d)->push_back(comp); }, &refs);
      for (Obj comp : refs) {
        Obj target = CompReferencedChar(comp);
        if (!target || !c->seen.insert(target).second) continue;
        c->fn(target, c->data);
        Visit(target, c, depth + 1);
      }
    }
  };
  // Marked as seen at the start, so a loop back to the character does not hand it to fn.
  ctx.seen.insert(character);
  Walk::Visit(character, &ctx, 0);
}

// Unlike ForAllComps this keeps no set of visited characters, because two references to one
// character place its contours by different matrices. The contour is passed untransformed, and fn
// has to apply m itself.
void ForAllCompPaths(Obj character, void (*fn)(Obj contour, const Matrix& m, void* data), void* data) {
  struct Walk {
    static void Visit(Obj list, const Matrix& m, void (*fn)(Obj, const Matrix&, void*), void* data, int depth) {
      if (!list || !ObjectIsKindOf(list, kClass_MList) || depth > kMaxComponentDepth) return;
      const int32_t n = MListSize(list);
      for (int32_t i = 0; i < n; ++i) {
        Obj p = MListAt(list, i);
        if (!p) continue;
        if (ObjectIsKindOf(p, kClass_CharCompPath)) {
          Obj ch = CompReferencedChar(p);
          ComponentStep step(ch);
          if (!step.entered()) continue;
          Matrix r;
          Send<sel::GetMatrix_t>(p, &r, nullptr);
          // A copy, so the following members still see m. The reference's own matrix applies first
          // and the outer one after it: with a scale of 2 inside a shift of 100, x = 10 becomes 20
          // and then 120.
          Matrix combined = m;
          MatrixConcat(r, &combined);
          Visit(CharOutlineList(ch), combined, fn, data, depth + 1);
        } else if (ObjectIsKindOf(p, kClass_CompPath)) {
          Visit(GetObjField(p->data, kPathListOffset), m, fn, data, depth + 1);
        } else if (ObjectIsKindOf(p, kClass_PointArray)) {
          fn(p, m, data);
        }
      }
    }
  };
  // Named so that it lasts until the walk is over; a temporary would end with this statement.
  ComponentStep self(character);
  Walk::Visit(CharOutlineList(character), MatrixFixedIdentity(), fn, data, 0);
}

// Counts selected anchors; flags on the controls are not looked at.
int32_t CharCountSelectedPoints(Obj character) {
  Obj path = character ? TagDictGet(character, tag::path) : nullptr;
  if (!path || !ObjectRespondsTo(path, sel::PathTripleForAll)) return 0;
  int32_t n = 0;
  Send<sel::PathTripleForAll_t>(
      path,
      [](TripleVisit* v, void* d) {
        if (v->triple.anchor.flags & kPointSelected) ++*static_cast<int32_t*>(d);
        return false;
      },
      &n);
  return n;
}

void CharGetBBox(Obj character, FixRect* out) {
  *out = kFixRectEmpty;
  if (!character) return;
  const int32_t flags = TagDictKnown(character, tag::bboxFlags) ? TagDictGetLong(character, tag::bboxFlags) : 0;
  // If the bit is set but no box can be read, the outline is measured again.
  if ((flags & kBBoxValid) && TagDictGetRect(character, tag::bbox, out)) return;
  Obj path = TagDictGet(character, tag::path);
  FixRect box = kFixRectEmpty;
  if (path && ObjectIsKindOf(path, kClass_GenericPath)) {
    ComponentStep self(character);
    PathBBoxCalc(path, &box);
  }
  *out = box;
  // A character without an outline gets the empty box cached too, and then counts as measured.
  TagDictPutRect(character, tag::bbox, 0, box);
  TagDictPutLong(character, tag::bboxFlags, 0, flags | kBBoxValid);
}

// Also fills the box cache of the characters it visits and stores the union in the font. An empty
// or missing font gives a count and a highest number of 0; count and highest may be null.
void FontGetBBox(Obj font, FixRect* out, int32_t* count, int32_t* highest) {
  struct Union {
    FixRect box = kFixRectEmpty;
    int32_t count = 0;
    int32_t highest = 0;
  } u;
  if (Obj chars = font ? TagDictGet(font, tag::chars) : nullptr; chars && ObjectIsKindOf(chars, kClass_LODict)) {
    Send<sel::LODictForAll_t>(
        chars,
        [](int32_t number, Obj ch, intptr_t arg, Obj) {
          auto* acc = reinterpret_cast<Union*>(arg);
          FixRect b;
          CharGetBBox(ch, &b);
          FixRectUnion(acc->box, b, &acc->box);
          ++acc->count;
          acc->highest = std::max(acc->highest, number);
        },
        reinterpret_cast<intptr_t>(&u), true);
  }
  *out = u.box;
  if (count) *count = u.count;
  if (highest) *highest = u.highest;
  if (font) TagDictPutRect(font, tag::bbox, 0, u.box);
}

// ---- open documents ----
void ForEachFontDocument(void (*callback)(Obj doc, void* data), void* data) {
  for (Obj doc : GetModelServices().FontWindowDocuments()) {
    if (doc) callback(doc, data);
  }
}

bool FontDocWithFamilyName(const char* name) {
  for (Obj doc : GetModelServices().FontWindowDocuments()) {
    Obj font = doc ? TagDictGet(doc, tag::font) : nullptr;
    Obj family = font ? TagDictGet(font, tag::FamilyName) : nullptr;
    if (family && ObjectIsKindOf(family, kClass_MString) && MStrView(family) == name) return true;
  }
  return false;
}

// The imported file is looked at only when a document has no file of its own. If several documents
// match, the last one is returned.
Obj FindDocByFile(Obj file, Obj excluded) {
  Obj found = nullptr;
  if (!file) return nullptr;
  for (Obj doc : GetModelServices().FontWindowDocuments()) {
    if (!doc || doc == excluded) continue;
    Obj f = TagDictGet(doc, tag::file);
    if (!f) f = TagDictGet(doc, tag::importedfile);
    if (f && ObjectCompare(f, file) == 0) found = doc;
  }
  return found;
}

void InstallPathClasses() {
  InstallContourClasses();
  InstallCompositeClasses();
}

}  // namespace kip
