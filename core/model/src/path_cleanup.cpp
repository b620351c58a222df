// Point insertion and removal on cubic contours, anchors at curve extremes,
// the clean-up pass and its visitors, and the default joining of two
// segments into one cubic.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/model/bezier.h"
#include "kip/model/model_arrays.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/model/quad_paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_names.h"
#include "kip/model/model.h"
#include "path_private.h"

namespace kip {

namespace {
// Edits cubic contours: it splits segments to insert anchors, removes anchors by joining their two
// segments, and cleans whole paths. The clean-up runs contour by contour: ContourAddExtremes
// gathers insertion records in one walk and applies them afterwards, then a second walk lets
// Simplify retract controls and drop anchors within a tolerance. Visitors report through changed,
// changedMask and remove rather than storing triples themselves. A removal fits its curve through
// the routine in gJoin, and a list of points already taken limits the drift over successive
// removals.
FixPoint Pt(const PathPoint& p) { return FixPoint{p.x, p.y}; }
// Compares positions, not flags; a control on its anchor is how this code represents a retracted
// handle.
bool On(const PathPoint& c, const PathPoint& a) { return c.x == a.x && c.y == a.y; }
void Put(PathPoint* p, const FixPoint& q) {
  p->x = q.x;
  p->y = q.y;
}
FixBezier Segment(const PathTriple& a, const PathTriple& b) {
  return FixBezier{Pt(a.anchor), Pt(a.out), Pt(b.in), Pt(b.anchor)};
}
bool IsContour(Obj p) { return p && ObjectIsKindOf(p, kClass_CubicPath); }
// from + k (to - from) in 64 bits, kept inside the 16.16 range.
Fixed Toward(Fixed from, Fixed to, Fixed k) {
  // k is a 16.16 fraction and may exceed one: from 0 to 1600 with k 0x13000, which is 1.1875,
  // gives 1900.
  const int64_t v = from + ((static_cast<int64_t>(to) - from) * k) / 65536;
  return static_cast<Fixed>(std::clamp<int64_t>(v, -INT32_MAX, INT32_MAX));
}

// Null stands for DefaultJoinTwoSegments; SegmentRemoveStartPoint reads it at every join.
JoinTwoSegmentsRoutine gJoin = nullptr;

// ---- least-squares join ----
struct V {
  double x, y;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator*(double k, V a) { return {k * a.x, k * a.y}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double Len(V a) { return std::hypot(a.x, a.y); }
V Of(const FixPoint& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }
V Bez(const V* c, double t) {
  const double u = 1 - t;
  return (u * u * u) * c[0] + (3 * u * u * t) * c[1] + (3 * u * t * t) * c[2] + (t * t * t) * c[3];
}
V BezD(const V* c, double t) {
  const double u = 1 - t;
  return (3 * u * u) * (c[1] - c[0]) + (6 * u * t) * (c[2] - c[1]) + (3 * t * t) * (c[3] - c[2]);
}
V BezDD(const V* c, double t) {
  return (6 * (1 - t)) * (c[2] - 2 * c[1] + c[0]) + (6 * t) * (c[3] - 2 * c[2] + c[1]);
}
// The unit direction leaving an end along its controls.
V Direction(V end, V a, V b, V c) {
  // Takes the first point that differs from the end, so a retracted control falls through to the
  // next one. If all coincide the result is the zero vector, and the fit then has no handle to
  // scale there.
  for (V q : {a, b, c}) {
    const V d = q - end;
    if (Len(d) > 1e-9) return (1.0 / Len(d)) * d;
  }
  return {0, 0};
}
}  // namespace

// Keeps both outer ends and their tangent directions, and fits just the lengths of the two handles
// by least squares to points sampled on the old segments. It alternates between solving for the
// lengths and moving each sample's parameter, and returns the best curve met on the way.
void DefaultJoinTwoSegments(const FixBezier& a, const FixBezier& b, FixPoint* c1, FixPoint* c2) {
  const V s[4] = {Of(a.p0), Of(a.p1), Of(a.p2), Of(a.p3)};
  const V e[4] = {Of(b.p0), Of(b.p1), Of(b.p2), Of(b.p3)};
  const V p0 = s[0], p3 = e[3];
  const V t0 = Direction(p0, s[1], s[2], s[3]);
  // Points back from p3 into the curve, so a positive length on either side keeps the original
  // tangent.
  const V t1 = Direction(p3, e[2], e[1], e[0]);
  // Samples of both segments, parameterised by chord length.
  constexpr int kSamples = 24;
  std::vector<V> pts;
  for (int i = 0; i <= kSamples; ++i) pts.push_back(Bez(s, static_cast<double>(i) / kSamples));
  // Starts at 1 because the first loop has already sampled the shared joint: 25 + 24 = 49 points.
  for (int i = 1; i <= kSamples; ++i) pts.push_back(Bez(e, static_cast<double>(i) / kSamples));
  std::vector<double> u(pts.size(), 0.0);
  for (size_t i = 1; i < pts.size(); ++i) u[i] = u[i - 1] + Len(pts[i] - pts[i - 1]);
  const double chord = Len(p3 - p0);
  const double total = u.back();
  V best[4] = {p0, p0 + (chord / 3) * t0, p3 + (chord / 3) * t1, p3};
  if (total <= 0) {
    *c1 = a.p0;
    *c2 = b.p3;
    // All samples coincide, and dividing by total below would be a division by zero.
    return;
  }
  for (double& v : u) v /= total;
  double bestError = INFINITY;
  // The tolerance starts at 1/256 of the outline's size and doubles until
  // a fit meets it; reparameterising improves each try.
  double tolerance = std::max(total, 1.0) / 256;
  // Rounds 0 to 5 do nothing but improve the fit; from round 6 on an error within the tolerance
  // ends the loop, and each miss doubles the tolerance. After 12 rounds the best curve so far is
  // used.
  for (int round = 0; round < 12; ++round) {
    // Least squares for the lengths of the two end handles.
    double C00 = 0, C01 = 0, C11 = 0, X0 = 0, X1 = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const double t = u[i], w = 1 - t;
      const V A1 = (3 * w * w * t) * t0, A2 = (3 * w * t * t) * t1;
      C00 += Dot(A1, A1);
      C01 += Dot(A1, A2);
      C11 += Dot(A2, A2);
      // What the two handles have to explain: the sample less the curve whose controls lie on the
      // end points.
      const V tmp = pts[i] - ((w * w * w + 3 * w * w * t) * p0 + (3 * w * t * t + t * t * t) * p3);
      X0 += Dot(A1, tmp);
      X1 += Dot(A2, tmp);
    }
    const double det = C00 * C11 - C01 * C01;
    double l0 = chord / 3, l1 = chord / 3;
    // Solves the two normal equations by Cramer's rule; a determinant near zero, as with a zero
    // direction, keeps the default of a third of the chord.
    if (std::fabs(det) > 1e-12) {
      l0 = (X0 * C11 - X1 * C01) / det;
      l1 = (C00 * X1 - C01 * X0) / det;
    }
    // A negative length would turn the tangent round and a tiny one would flatten the end. The
    // negated comparisons also catch NaN.
    if (!(l0 > 1e-6 * chord) || !(l1 > 1e-6 * chord) || !std::isfinite(l0) || !std::isfinite(l1)) {
      l0 = l1 = chord / 3;
    }
    const V c[4] = {p0, p0 + l0 * t0, p3 + l1 * t1, p3};
    double error = 0;
    for (size_t i = 0; i < pts.size(); ++i) error = std::max(error, Len(Bez(c, u[i]) - pts[i]));
    // Later rounds can be worse than earlier ones, so the best is kept apart.
    if (error < bestError) {
      bestError = error;
      std::copy(c, c + 4, best);
    }
    if (error <= tolerance && round >= 6) break;
    if (round >= 6) tolerance *= 2;
    // Newton steps toward each sample's nearest parameter.
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
      // A Newton step on the squared distance, with d the offset from the sample. The first and
      // last samples are left out and stay at 0 and 1.
      const V d = Bez(c, u[i]) - pts[i];
      const V d1 = BezD(c, u[i]), d2 = BezDD(c, u[i]);
      const double den = Dot(d1, d1) + Dot(d, d2);
      if (std::fabs(den) > 1e-12) u[i] = std::clamp(u[i] - Dot(d, d1) / den, 0.0, 1.0);
    }
  }
  auto fx = [](V v) {
    return FixPoint{static_cast<Fixed>(std::clamp(std::llround(v.x), -2147483647LL, 2147483647LL)),
                    static_cast<Fixed>(std::clamp(std::llround(v.y), -2147483647LL, 2147483647LL))};
  };
  *c1 = fx(best[1]);
  *c2 = fx(best[2]);
}

// Returns the routine in force, with the default in place of null, so a caller can hand it back to
// restore it; passing null selects the default.
JoinTwoSegmentsRoutine SetJoinTwoSegmentsRoutine(JoinTwoSegmentsRoutine routine) {
  JoinTwoSegmentsRoutine old = gJoin ? gJoin : &DefaultJoinTwoSegments;
  gJoin = routine;
  return old;
}

int32_t TripleMake(PathTriple* out, const FixPoint& in, const FixPoint& anchor, const FixPoint& outgoing,
                   uint32_t request) {
  auto control = [&](PathPoint* c, const FixPoint& at) {
    uint16_t flags = static_cast<uint16_t>(request & kRequestAutoControls);
    // Reads the flags that out already holds, so it must come before the assignment that replaces
    // the point.
    if (request & kRequestKeepAuto) flags |= c->flags & kPointAutoControl;
    *c = PathPoint{at.x, at.y, flags, kPointCubic, 0};
  };
  control(&out->in, in);
  control(&out->out, outgoing);
  // A new anchor comes out selected; PathInsertPointsAt takes the mark off again when its caller
  // wants none.
  out->anchor = PathPoint{anchor.x, anchor.y, static_cast<uint16_t>((request & kPointTypeMask) | kPointSelected),
                          kPointAnchor, 0};
  if (request & kRequestCode2) return 2;
  if (request & kRequestCode0) return 0;
  return 1;
}

namespace {
// Splits the segment after triple k at t and inserts the new anchor there.
int32_t InsertAt(Obj contour, int32_t k, int32_t next, PathTriple tk, PathTriple tn, Fixed t, uint32_t request,
                 int32_t* code) {
  FixBezier left, right;
  // Split at one half, (0,0) (0,8) (8,8) (8,0) gives a new anchor (4,6) with controls (2,6) and
  // (6,6), while the outer controls shorten to (0,4) and (8,4).
  BezierSplit(Segment(tk, tn), t, &left, &right);
  Put(&tk.out, left.p1);
  Put(&tn.in, right.p2);
  for (PathPoint* c : {&tk.in, &tk.out, &tn.in, &tn.out}) c->flags &= ~kPointAutoControl;
  // The neighbours are stored before the insertion, which goes in after k and would shift the
  // index next.
  Send<sel::PathSetTriple_t>(contour, k, &tk);
  if (next != k) Send<sel::PathSetTriple_t>(contour, next, &tn);
  // For these two requests the incoming control is placed on the new anchor, while the outgoing
  // one still follows the curve.
  const FixPoint in = (request & (kRequestCode2 | kRequestCode0)) ? left.p3 : left.p2;
  PathTriple fresh;
  *code = TripleMake(&fresh, in, left.p3, right.p1, request & ~kRequestAutoControls);
  return Send<sel::PathInsertTriple_t>(contour, k, false, &fresh);
}
}  // namespace

void PathInsertPointNear(Obj contour, int32_t k, Fixed x, Fixed y, uint32_t request, bool force,
                         PointEditResult* result) {
  PathTriple tk, tn;
  Send<sel::PathGetTriple_t>(contour, k, &tk);
  const int32_t next = Send<sel::PathNextConnectedTriple_t>(contour, k, +1, &tn);
  // Without a connected triple after k there is no segment to split.
  if (next < 0) RaiseFailure(kFailNoMemory, k);
  Fixed t = BezierNearestParam(Segment(tk, tn), x, y);
  if (t < 0 || t > kFixedOne) {
    // A parameter outside the segment gives an empty result, unless force asks for an insertion at
    // the segment's start.
    if (!force) {
      *result = PointEditResult{};
      return;
    }
    t = 0;
  }
  int32_t code = 0;
  const int32_t j = InsertAt(contour, k, next, tk, tn, t, request, &code);
  result->key = static_cast<int32_t>(ObjectHandle(TagNameOf(tag::path)));
  result->index = static_cast<uint16_t>(j);
  result->code = static_cast<uint8_t>(code);
  result->flag = (request & kRequestFlag) ? 1 : 0;
}

bool TripleSetSelected(TripleVisit* visit, void* select) {
  const uint16_t before = visit->triple.anchor.flags;
  // The data pointer serves as a boolean: null clears the selection and anything else sets it.
  if (select) {
    visit->triple.anchor.flags |= kPointSelected;
  } else {
    visit->triple.anchor.flags &= ~kPointSelected;
  }
  if (visit->triple.anchor.flags != before) visit->changed = 1;
  return false;
}

// Marks the visit's start for removal and reshapes the outer controls of its neighbours so that
// one segment replaces two. A null selectedOnly removes without looking at the selection.
bool SegmentRemoveStartPoint(SegmentVisit* v, void* selectedOnly) {
  v->changedMask = 0;
  v->remove = 0;
  if (selectedOnly && *static_cast<bool*>(selectedOnly) && !(v->start.anchor.flags & kPointSelected)) return false;
  // An end of an open contour has no two segments to join, so it just goes.
  if (v->hasPrevious && v->endIndex >= 0) {
    PathTriple& p = v->previous;
    PathTriple& a = v->start;
    PathTriple& e = v->end;
    if (On(p.anchor, a.anchor)) {
      // The segment from P to A has no length: the one from A survives.
      p.out.x = a.out.x;
      p.out.y = a.out.y;
    } else if (On(a.anchor, e.anchor)) {
      // The mirror case: the segment from A to E has no length, so the one from P survives with
      // its incoming control.
      e.in.x = a.in.x;
      e.in.y = a.in.y;
    } else {
      const FixBezier s1 = Segment(p, a), s2 = Segment(a, e);
      if (IsStraightCubic(s1) && IsStraightCubic(s2)) {
        // Two straight sides: each control aims at the removed corner and goes 1.1875 times the
        // distance to it, which rounds the corner off.
        p.out.x = Toward(p.anchor.x, a.anchor.x, 0x13000);
        p.out.y = Toward(p.anchor.y, a.anchor.y, 0x13000);
        e.in.x = Toward(e.anchor.x, a.anchor.x, 0x13000);
        e.in.y = Toward(e.anchor.y, a.anchor.y, 0x13000);
      } else {
        FixPoint c1, c2;
        (gJoin ? gJoin : &DefaultJoinTwoSegments)(s1, s2, &c1, &c2);
        Put(&p.out, c1);
        Put(&e.in, c2);
      }
      // If the joined segment is straight after all, its controls go onto the anchors.
      if (IsStraightCubic(FixBezier{Pt(p.anchor), Pt(p.out), Pt(e.in), Pt(e.anchor)})) {
        Put(&p.out, Pt(p.anchor));
        Put(&e.in, Pt(e.anchor));
      }
    }
    p.anchor.flags &= ~kPointTypeMask;
    e.anchor.flags &= ~kPointTypeMask;
    // Bit 1 stands for the previous triple, 2 for the start and 4 for the end, so 5 stores both
    // neighbours.
    v->changedMask = 5;
  }
  v->remove = 1;
  return false;
}

namespace {
// Shared by the visits of one walk: array is borrowed from ContourAddExtremes, which releases it,
// and records counts its entries.
struct ExtremeWalk {
  Obj array;
  int32_t records = 0;
  Fixed minimum = 0;
};

// Records where x or y turns back inside a segment. It does not insert, because that would shift
// triple indexes during the walk.
bool ExtremeVisitor(SegmentVisit* v, void* data) {
  auto* w = static_cast<ExtremeWalk*>(data);
  if (v->endIndex < 0) return false;
  const FixBezier seg = Segment(v->start, v->end);
  FixBezierPoly poly;
  if (BezierToPoly(seg, &poly)) return false;  // straight
  const double m = w->minimum;
  for (int axis = 0; axis < 2; ++axis) {
    const double a = axis == 0 ? poly.a.x : poly.a.y;
    const double b = axis == 0 ? poly.b.x : poly.b.y;
    const double c = axis == 0 ? poly.c.x : poly.c.y;
    // Roots of 3a t^2 + 2b t + c.
    double roots[2];
    int n = 0;
    const double A = 3 * a, B = 2 * b, C = c;
    // Without a quadratic term the derivative is linear and has at most one root.
    if (std::fabs(A) < 1e-9) {
      if (std::fabs(B) > 1e-9) roots[n++] = -C / B;
    } else {
      const double disc = B * B - 4 * A * C;
      if (disc >= 0) {
        const double sq = std::sqrt(disc);
        roots[n++] = (-B - sq) / (2 * A);
        if (sq > 0) roots[n++] = (-B + sq) / (2 * A);
        // A negative A gives the larger root first, and the loop below needs them in rising order.
        if (n == 2 && roots[0] > roots[1]) std::swap(roots[0], roots[1]);
      }
    }
    for (int i = n - 1; i >= 0; --i) {
      const double r = roots[i] * 65536.0;
      // Keeps parameters from 1/32 to 31/32; anything nearer an end would make a very short
      // segment. The negated form also drops NaN.
      if (!(r >= 0x800 && r <= 0xF800)) continue;
      const Fixed t = static_cast<Fixed>(std::lround(r));
      FixPoint q;
      BezierPolyEval(poly, t, &q);
      // The smallest coordinate distance to either end: an extreme at (4,6) between (0,0) and
      // (8,0) gives min(4, 4, 6, 6) = 4, and it must exceed the minimum.
      const double d = std::min({std::fabs(static_cast<double>(q.x) - seg.p0.x),
                                 std::fabs(static_cast<double>(q.x) - seg.p3.x),
                                 std::fabs(static_cast<double>(q.y) - seg.p0.y),
                                 std::fabs(static_cast<double>(q.y) - seg.p3.y)});
      if (d > m) AddInsertPoint(w->array, &w->records, v->startIndex, t, q);
    }
  }
  return false;
}

// Members of a path for the contour operations: the path itself when it is
// a contour, else its list's contours and nested composites' contours.
void EachContour(Obj path, void (*fn)(Obj contour, void* data), void* data, int depth = 0) {
  if (!path || depth > kMaxComponentDepth) return;
  if (IsContour(path)) {
    fn(path, data);
    return;
  }
  if (!ObjectIsKindOf(path, kClass_CompPath)) return;
  Obj list = GetObjField(path->data, kPathListOffset);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    // Component references in the list are passed over, so their outlines stay untouched.
    if (m && (IsContour(m) || ObjectIsKindOf(m, kClass_CompPath))) EachContour(m, fn, data, depth + 1);
  }
}

bool HasSelectedAnchor(Obj contour) {
  const int32_t n = Send<sel::PathCountTriples_t>(contour);
  for (int32_t i = 0; i < n; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(contour, i, &t);
    if (t.anchor.flags & kPointSelected) return true;
  }
  return false;
}

// Points of the outline as it was that anchors removed since the last kept
// one took with them (the anchors and their segments' middles): a later
// removal must stay within the tolerance of them too.
using RemovedRun = std::vector<FixPoint>;
// A run that long keeps its next anchor (bounds the work on hostile
// outlines).
constexpr size_t kMaxRun = 96;
// Declared early because the walk in SimplifyContour calls it, while its body needs helpers
// defined further down.
bool Simplify(SegmentVisit* v, const SimplifyParams& params, RemovedRun* run);

// Carries the settings and the removed points from visit to visit; simplify false stops after the
// extremes have been added.
struct SimplifyWalk {
  SimplifyParams params;
  bool simplify;
  RemovedRun run;
};
void SimplifyContour(Obj contour, void* data) {
  auto* w = static_cast<SimplifyWalk*>(data);
  // The selection has to be tested first, since the steps below clear it. One selected anchor is
  // enough to process the whole contour.
  if (!w->params.all && !HasSelectedAnchor(contour)) return;
  ContourAddExtremes(contour);
  Send<sel::PathTripleForAll_t>(contour, &TripleSetSelected, nullptr);
  if (!w->simplify) return;
  // Points taken from one contour must not restrict removals in the next.
  w->run.clear();
  Send<sel::PathTripleSegForAll_t>(
      contour,
      [](SegmentVisit* v, void* d) {
        auto* walk = static_cast<SimplifyWalk*>(d);
        return Simplify(v, walk->params, &walk->run);
      },
      w);
}

// b lies along the line from a to c (PointNearLine) and, so that the
// clean-up never moves the outline by more than its tolerance, within tol
// of that line.
bool Along(const PathPoint& from, const PathPoint& b, const PathPoint& to, Fixed tol) {
  if (!PointNearLine(Pt(from), Pt(b), Pt(to))) return false;
  const double ux = static_cast<double>(to.x) - from.x, uy = static_cast<double>(to.y) - from.y;
  // Distance to the line as cross product over length: from (0,0) to (400,300), the point
  // (200,160) gives 4000 / 500 = 8. If both ends coincide this is 0 / 0, and the comparison below
  // fails.
  const double d = std::fabs((static_cast<double>(b.x) - from.x) * uy - (static_cast<double>(b.y) - from.y) * ux) /
                   std::hypot(ux, uy);
  return d <= tol;
}
}  // namespace

// Gathers first and inserts afterwards. The array is retained here and released on both the normal
// and the failing way out; the new anchors are left unselected.
void ContourAddExtremes(Obj contour) {
  Obj array = ObjectRetain(NewPointInsertArray());
  try {
    ExtremeWalk w{array, 0, EmScaleFromUser(kFixedOne)};
    Send<sel::PathTripleSegForAll_t>(contour, &ExtremeVisitor, &w);
    // PathInsertPointsAt depends on the order of the records.
    PointInsertSort(array, w.records);
    PathInsertPointsAt(array, w.records, contour, false);
  } catch (...) {
    ObjectRelease(array);
    throw;
  }
  ObjectRelease(array);
}

// Shares SimplifyContour with the clean-up, so it clears the selection of the processed contours
// too; the tolerance of 0 is not used.
void PathAddExtremePoints(Obj path, bool all) {
  SimplifyWalk w{SimplifyParams{0, static_cast<uint8_t>(all ? 1 : 0)}, false, {}};
  EachContour(path, &SimplifyContour, &w);
}

void PathSimplifyContours(Obj path, const SimplifyParams& params) {
  SimplifyWalk w{params, true, {}};
  EachContour(path, &SimplifyContour, &w);
}

bool SegmentSimplify(SegmentVisit* v, void* data) {
  // A fresh list for each call, so this visitor does not remember anchors removed in earlier
  // visits.
  RemovedRun run;
  return Simplify(v, *static_cast<SimplifyParams*>(data), &run);
}

namespace {
double CurveDistance(const FixBezier& b, const FixPoint& q) {
  const V j[4] = {Of(b.p0), Of(b.p1), Of(b.p2), Of(b.p3)};
  double best = INFINITY;
  // Tests 257 points of the curve rather than solving for the nearest, so it tends to overstate
  // the distance, and the tolerance check errs toward keeping an anchor.
  for (int k = 0; k <= 256; ++k) best = std::min(best, Len(Bez(j, k / 256.0) - Of(q)));
  return best;
}
FixPoint Middle(const FixBezier& b) {
  FixBezierPoly poly;
  BezierToPoly(b, &poly);
  FixPoint m;
  BezierPolyEval(poly, 0x8000, &m);
  return m;
}
}  // namespace

namespace {
// Works in stages on one anchor: pulls tiny handles onto it, retracts the controls of straight
// segments, then tries to remove it, by a line test between straight segments or by a joined curve
// otherwise. Changes from the early stages stay even when the anchor does.
bool SimplifyStep(SegmentVisit* v, const SimplifyParams& params, RemovedRun* run) {
  const Fixed tol = params.tolerance;
  PathTriple& p = v->previous;
  PathTriple& a = v->start;
  PathTriple& e = v->end;
  const bool hasEnd = v->endIndex >= 0;
  auto near = [&](PathPoint* c) {
    // A quarter of the tolerance on each axis: with 0x10000 a control less than 0x4000 away snaps.
    // One already on the anchor is skipped so that it does not count as a change.
    if (std::abs(static_cast<int64_t>(c->x) - a.anchor.x) < (tol >> 2) &&
        std::abs(static_cast<int64_t>(c->y) - a.anchor.y) < (tol >> 2) && !On(*c, a.anchor)) {
      Put(c, Pt(a.anchor));
      v->changedMask |= 2;
    }
  };
  near(&a.in);
  near(&a.out);
  if (v->hasPrevious) {
    const bool first = On(p.out, p.anchor) || Along(p.anchor, p.out, a.anchor, tol);
    const bool second = On(a.in, a.anchor) || Along(p.anchor, a.in, a.anchor, tol);
    // Both controls must lie along the line, since retracting one alone could alter a curve. The
    // last condition skips segments that are already plain lines.
    if (first && second && !(On(p.out, p.anchor) && On(a.in, a.anchor))) {
      Put(&p.out, Pt(p.anchor));
      Put(&a.in, Pt(a.anchor));
      v->changedMask |= 3;
    }
  }
  if (hasEnd) {
    const bool first = On(a.out, a.anchor) || Along(a.anchor, a.out, e.anchor, tol);
    const bool second = On(e.in, e.anchor) || Along(a.anchor, e.in, e.anchor, tol);
    if (first && second && !(On(a.out, a.anchor) && On(e.in, e.anchor))) {
      Put(&a.out, Pt(a.anchor));
      Put(&e.in, Pt(e.anchor));
      v->changedMask |= 6;
    }
  }
  // Removal needs a segment on both sides and a neighbour other than the anchor itself.
  if (!v->hasPrevious || !hasEnd || v->endIndex == v->startIndex) return false;
  if (On(p.out, p.anchor) && On(a.in, a.anchor) && On(a.out, a.anchor) && On(e.in, e.anchor)) {
    if (!Along(p.anchor, a.anchor, e.anchor, tol) || run->size() >= kMaxRun) return false;
    const V from = Of(Pt(p.anchor)), u = Of(Pt(e.anchor)) - from;
    for (const FixPoint& q : *run) {
      // Projects each point taken earlier onto the new line, held between its ends; the lower
      // bound avoids dividing by zero when the ends coincide.
      const double t = std::clamp(Dot(Of(q) - from, u) / std::max(Dot(u, u), 1e-9), 0.0, 1.0);
      if (Len(Of(q) - (from + t * u)) > tol) return false;
    }
    // Remembered so that a chain of small removals cannot add up to a large shift.
    run->push_back(Pt(a.anchor));
    v->remove = 1;
    return false;
  }
  if (!PointNearLine(Pt(a.in), Pt(a.anchor), Pt(a.out))) return false;
  auto sign = [](int64_t d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); };
  // Both axes must keep their direction through the anchor, which protects extremes: x going 0,
  // 100, 60 has signs 1 and -1, so that anchor stays.
  if (sign(static_cast<int64_t>(a.anchor.x) - p.anchor.x) != sign(static_cast<int64_t>(e.anchor.x) - a.anchor.x) ||
      sign(static_cast<int64_t>(a.anchor.y) - p.anchor.y) != sign(static_cast<int64_t>(e.anchor.y) - a.anchor.y)) {
    return false;
  }
  const double d1 = std::hypot(static_cast<double>(a.anchor.x) - a.in.x, static_cast<double>(a.anchor.y) - a.in.y);
  const double L = std::hypot(static_cast<double>(a.out.x) - a.in.x, static_cast<double>(a.out.y) - a.in.y);
  if (!(L > 0) || run->size() >= kMaxRun) return false;
  V c1 = Of(Pt(p.out)), c2 = Of(Pt(e.in));
  // Undoes a split: with t = d1 / L, the old handles were t and 1 - t of the joined ones. Controls
  // (2,6) and (6,6) about (4,6) give t = 2 / 4, so (0,4) from (0,0) grows back to (0,8).
  if (d1 > 0) c1 = Of(Pt(p.anchor)) + (L / d1) * (Of(Pt(p.out)) - Of(Pt(p.anchor)));
  const double r = L - d1;
  if (r > 0) c2 = Of(Pt(e.anchor)) - (L / r) * (Of(Pt(e.anchor)) - Of(Pt(e.in)));
  const V trial[4] = {Of(Pt(p.anchor)), c1, c2, Of(Pt(e.anchor))};
  const V at = Bez(trial, (L - r) / L);
  // The trial curve serves as a quick rejection; the controls actually stored come from
  // SegmentRemoveStartPoint.
  if (Len(at - Of(Pt(a.anchor))) > tol) return false;
  const uint16_t pf = p.out.flags, ef = e.in.flags;
  // SegmentRemoveStartPoint resets changedMask, so the marks of the stages above are kept here and
  // merged back at the end.
  const uint16_t mask = v->changedMask;
  const SegmentVisit saved = *v;
  SegmentRemoveStartPoint(v, nullptr);
  // The joined curve must still pass within the tolerance of the removed
  // anchor, of both old segments' middles and of what earlier removals in
  // this run took; otherwise nothing changes.
  const FixBezier joined{Pt(p.anchor), Pt(p.out), Pt(e.in), Pt(e.anchor)};
  // Taken from saved, because v already holds the joined controls.
  const FixPoint taken[3] = {Pt(saved.start.anchor), Middle(Segment(saved.previous, saved.start)),
                             Middle(Segment(saved.start, saved.end))};
  bool far = false;
  for (const FixPoint& q : taken) far = far || CurveDistance(joined, q) > tol;
  for (const FixPoint& q : *run) far = far || CurveDistance(joined, q) > tol;
  if (far) {
    *v = saved;
    // The saved visit includes the retractions made above, so those are still stored.
    return false;
  }
  run->insert(run->end(), taken, taken + 3);
  p.out.flags = pf & ~kPointAutoControl;
  e.in.flags = ef & ~kPointAutoControl;
  v->changedMask |= mask;
  return false;
}

bool Simplify(SegmentVisit* v, const SimplifyParams& params, RemovedRun* run) {
  // The step comes first because the list may be cleared only once it is known whether the anchor
  // was removed.
  const bool stop = SimplifyStep(v, params, run);
  if (!v->remove) run->clear();  // the start stays: the next run starts here
  return stop;
}
}  // namespace

void ContourRemoveIfEmpty(Obj element, intptr_t list, Obj, int32_t) {
  if (IsContour(element) && Send<sel::PathCountTriples_t>(element) == 0) MListDelItem(reinterpret_cast<Obj>(list), element);
}

void PathCleanUp(Obj path, bool all, Fixed tolerance) {
  PathSimplifyContours(path, SimplifyParams{tolerance, static_cast<uint8_t>(all ? 1 : 0)});
  if (!path || !ObjectIsKindOf(path, kClass_CompPath)) return;
  Obj list = GetObjField(path->data, kPathListOffset);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return;
  // Goes backward so that deleting an entry does not shift those still to be checked. The
  // simplification runs before it, as it can empty contours.
  for (int32_t i = MListSize(list) - 1; i >= 0; --i) {
    Obj m = MListAt(list, i);
    if (IsContour(m) && Send<sel::PathCountTriples_t>(m) == 0) Send<sel::MListDelIndex_t>(list, i);
  }
}

int32_t PathCountComponents(Obj path) {
  if (!path || !ObjectIsKindOf(path, kClass_CompPath)) return 0;
  Obj list = GetObjField(path->data, kPathListOffset);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    // Counts direct entries of the list; references inside nested composites are not included.
    if (ObjectIsKindOf(MListAt(list, i), kClass_CharCompPath)) ++n;
  }
  return n;
}

// An insertion shifts later triples, so records must come with higher segments first and, within
// one segment, higher parameters first.
void PathInsertPointsAt(Obj insertions, int32_t records, Obj path, bool select) {
  int32_t lastSegment = -1;
  Fixed lastT = 0;
  for (int32_t i = 0; i < records; ++i) {
    const PointInsertRecord r = PointInsertGet(insertions, i);
    const int32_t k = r.segment;
    if (k < 0 || k >= Send<sel::PathCountTriples_t>(path)) continue;
    PathTriple tk, tn;
    Send<sel::PathGetTriple_t>(path, k, &tk);
    const int32_t next = Send<sel::PathNextConnectedTriple_t>(path, k, +1, &tn);
    if (next < 0) continue;
    const FixBezier seg = Segment(tk, tn);
    // The record's own parameter, rescaled when an earlier insertion on the
    // same segment cut it shorter, when it still lands on the position;
    // otherwise the parameter nearest the position.
    Fixed t = r.t;
    // The last insertion left 0 to lastT as segment k. With lastT 0xC000, a record at 0x6000 now
    // lies at 0x8000.
    if (k == lastSegment && lastT > 0) t = static_cast<Fixed>((static_cast<int64_t>(r.t) << 16) / lastT);
    FixBezierPoly poly;
    BezierToPoly(seg, &poly);
    FixPoint at;
    BezierPolyEval(poly, std::clamp(t, 0, kFixedOne), &at);
    // Allows 0x1000, a sixteenth of a unit in 16.16, between the computed and the recorded
    // position.
    if (t < 0 || t > kFixedOne || std::hypot(static_cast<double>(at.x) - r.x, static_cast<double>(at.y) - r.y) > 0x1000) {
      t = BezierNearestParam(seg, r.x, r.y);
    }
    // An insertion at an end would double an anchor. A second record with the same parameter
    // rescales to one and is dropped here.
    if (t <= 0 || t >= kFixedOne) continue;
    int32_t code = 0;
    const int32_t j = InsertAt(path, k, next, tk, tn, t, kPointCurve, &code);
    if (!select) {
      PathTriple fresh;
      Send<sel::PathGetTriple_t>(path, j, &fresh);
      fresh.anchor.flags &= ~kPointSelected;
      Send<sel::PathSetTriple_t>(path, j, &fresh);
    }
    lastSegment = k;
    // Stores the record's own parameter, not the rescaled t, since all records refer to the
    // segment as it was before any insertion.
    lastT = r.t;
  }
}

bool PathRemoveRepeatedAnchors(Obj contour) {
  int32_t n = Send<sel::PathCountTriples_t>(contour);
  PathTriple prev;
  if (n > 0) Send<sel::PathGetTriple_t>(contour, 0, &prev);
  for (int32_t i = 1; i < n;) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(contour, i, &t);
    // Compares with the last kept anchor. After a deletion i stays, because the next triple has
    // moved into its place, so longer repeats collapse into the first.
    if (On(t.anchor, prev.anchor)) {
      Send<sel::PathDeleteTriple_t>(contour, i);
      n = Send<sel::PathCountTriples_t>(contour);
    } else {
      prev = t;
      ++i;
    }
  }
  // Tells whether more than one triple remains; an empty contour gives false.
  return n > 1;
}

}  // namespace kip
