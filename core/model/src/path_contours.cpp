// Path base classes, point arrays and cubic contours of triples: the
// segment protocol with its default handlers, the record storage, the
// builders, the triple selectors and walks, clean-up and reversal.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kip/model/bezier.h"
#include "kip/model/contour_builder.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "path_private.h"

namespace kip {

// ---- flags ----
uint32_t PathFlags(Obj p) { return GetField<uint32_t>(p->data, kPathFlagsOffset); }
// Writes the whole word, so callers read the flags first and change only their own bits.
void SetPathFlags(Obj p, uint32_t f) { SetField<uint32_t>(p->data, kPathFlagsOffset, f); }

namespace {
uint32_t GetPathFlagsMethod(Obj p) { return PathFlags(p); }
uint32_t GetUserFlagsMethod(Obj p) { return GetField<uint32_t>(p->data, kUserFlagsOffset); }
void SetUserFlagsMethod(Obj p, uint32_t v) { SetField<uint32_t>(p->data, kUserFlagsOffset, v); }
bool IsClosedMethod(Obj p) { return (PathFlags(p) & kPathClosed) != 0; }
void SetClosedMethod(Obj p, bool closed) {
  // An open path has no direction, so a remembered one is dropped whenever the closed flag is set,
  // even to the value it had.
  uint32_t f = PathFlags(p) & ~kPathDirectionKnown;
  SetPathFlags(p, closed ? (f | kPathClosed) : (f & ~kPathClosed));
}
// The answer -1 means that the path has no direction; IsClockwise otherwise answers 1 or 0.
int32_t NoDirection(Obj) { return -1; }
bool ContainsSelf(Obj p, Obj other) { return p == other; }
// For a path with points of its own the two reversals are the same. They differ for character
// references.
void TrueReverseMethod(Obj p) { Send<sel::Reverse_t>(p); }
void ScaleMethod(Obj p, Fixed sx, Fixed sy) {
  Matrix m;
  MatrixSetScale(&m, sx, sy);
  // The matrix goes through the path's own Transform, so a class only has to supply that one to
  // get scaling, skewing, rotation and translation.
  Send<sel::Transform_t>(p, &m);
}
void SkewMethod(Obj p, Fixed b, Fixed c) {
  Matrix m;
  MatrixSetSkew(&m, c, b);
  Send<sel::Transform_t>(p, &m);
}
void RotateMethod(Obj p, Fixed angle) {
  Matrix m;
  MatrixSetRotate(&m, angle);
  Send<sel::Transform_t>(p, &m);
}
void TranslateMethod(Obj p, Fixed dx, Fixed dy) {
  Matrix m;
  MatrixSetTranslate(&m, dx, dy);
  Send<sel::Transform_t>(p, &m);
}
}  // namespace

// ---- the segment protocol ----
FixPoint PathProcsMap(const PathProcs* procs, Fixed x, Fixed y) {
  // The identity is passed by without arithmetic, so unmapped points come out exactly as stored.
  if (procs->identity) return FixPoint{x, y};
  FixPoint out;
  MatrixTransformPoint(procs->matrix, x, y, &out);
  return out;
}

namespace {
// Handlers in the record may be null, in which case the event is dropped. Line handlers have the
// same signature and go through here too.
void Emit(PathMoveProc proc, Fixed x, Fixed y, PathProcs* p) {
  if (proc) proc(x, y, p);
}

// Quadratic raised to a cubic from the current point.
void DefaultQuad(Fixed qx, Fixed qy, Fixed x2, Fixed y2, PathProcs* p) {
  FixBezier c;
  QuadToCubic(p->current.x, p->current.y, qx, qy, x2, y2, &c);
  // The points are already mapped, and so is the record's current point. That point is not
  // advanced here; the walk that sent the segment does so.
  if (p->curve) p->curve(c.p1.x, c.p1.y, c.p2.x, c.p2.y, x2, y2, p);
}

// Curve flattened into lines from the current point.
void DefaultCurve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
  // FlattenCubic halves at most 6 times in depth, which gives at most 2^6 = 64 points. A deeper
  // limit there needs a larger array here.
  FixPoint pts[64];
  const int16_t n = FlattenCubic(pts, p->current.x, p->current.y, x1, y1, x2, y2, x3, y3);
  for (int16_t i = 0; i < n; ++i) {
    Emit(p->line, pts[i].x, pts[i].y, p);
    // Advanced after each piece, so that the line handler finds the start of its own piece in the
    // current point.
    p->current = pts[i];
  }
}

// The closed list of a rectangle (its last anchor repeats the first) made to
// start at its anchor `corner` (taken modulo the anchors of the list; with
// radii the eight arc ends, without the four corners): the list turns at
// that anchor, so every arc stays whole, and the repeated anchor is the new
// first one.  Drawn reversed, the list still starts there.
void StartAtCorner(std::vector<PathPoint>& pts, int corner) {
  if (corner == 0 || pts.size() < 3) return;
  // For the corners A B C D A and corner 2, the repeated A goes, the rest turns to C D A B, and C
  // is added again at the end. Leaving the repeat in would put A twice in the middle.
  pts.pop_back();
  std::vector<size_t> anchors;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (pts[i].kind == kPointAnchor) anchors.push_back(i);
  }
  const size_t at = anchors[static_cast<size_t>(corner) % anchors.size()];
  std::rotate(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(at), pts.end());
  pts.push_back(pts.front());
}

// A point list of anchors (kind 3) and control pairs (kind 4) drawn through
// the record: move to the first, lines between anchors, curves through
// control pairs, close when the path is closed.
void DrawPointList(std::vector<PathPoint>& pts, PathProcs* p) {
  if (pts.empty()) return;
  StartAtCorner(pts, static_cast<int>(p->pathFlags & kPathStartCorner));
  if (p->pathFlags & kPathCounterClockwise) std::reverse(pts.begin(), pts.end());
  // Mapping comes after the turn and the reversal and before the first handler call, so handlers
  // get mapped points only.
  if (!p->identity) {
    for (PathPoint& q : pts) {
      const FixPoint m = PathProcsMap(p, q.x, q.y);
      q.x = m.x;
      q.y = m.y;
    }
  }
  // Set before the move handler runs, so that it already sees the new start.
  p->start = p->current = FixPoint{pts[0].x, pts[0].y};
  Emit(p->move, pts[0].x, pts[0].y, p);
  for (size_t i = 1; i < pts.size(); ++i) {
    if (pts[i].kind == kPointAnchor) {
      Emit(p->line, pts[i].x, pts[i].y, p);
      p->current = FixPoint{pts[i].x, pts[i].y};
    } else if (i + 2 < pts.size()) {
      // A curve takes two controls and the end anchor after them. A pair cut short by the end of
      // the list draws nothing.
      if (p->curve) p->curve(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y, p);
      p->current = FixPoint{pts[i + 2].x, pts[i + 2].y};
      // Steps onto the end anchor; the loop's own increment then goes to the point after it.
      i += 2;
    }
  }
  if ((p->pathFlags & kPathClosed) && p->close) p->close(p);
}

void DefaultRoundRect(Fixed left, Fixed bottom, Fixed right, Fixed top, Fixed rx, Fixed ry, PathProcs* p) {
  // Each radius is held to half its side. A width of 100 with a radius of 80 gives 50, where the
  // two arcs meet in the middle of the side.
  rx = std::min(rx, (right - left) >> 1);
  ry = std::min(ry, (top - bottom) >> 1);
  std::vector<PathPoint> pts;
  auto anchor = [&](Fixed x, Fixed y, bool skipIfSame) {
    // Drops the second end of a straight side that has shrunk to nothing, as when a radius takes
    // up half the side, so no zero-length line is drawn.
    if (skipIfSame && !pts.empty() && pts.back().x == x && pts.back().y == y) return;
    pts.push_back(PathPoint{x, y, 0, kPointAnchor, 0});
  };
  auto control = [&](Fixed x, Fixed y) { pts.push_back(PathPoint{x, y, 0, kPointCubic, 0}); };
  if (rx > 0 || ry > 0) {
    const Fixed kx = FixedMul(rx, 36194), ky = FixedMul(ry, 36194);
    anchor(left + rx, top, false);
    anchor(right - rx, top, true);
    control(right - rx + kx, top);
    control(right, top - ry + ky);
    anchor(right, top - ry, false);
    anchor(right, bottom + ry, true);
    control(right, bottom + ry - ky);
    control(right - rx + kx, bottom);
    anchor(right - rx, bottom, false);
    anchor(left + rx, bottom, true);
    control(left + rx - kx, bottom);
    control(left, bottom + ry - ky);
    anchor(left, bottom + ry, false);
    anchor(left, top - ry, true);
    control(left, top - ry + ky);
    control(left + rx - kx, top);
    // The first anchor is repeated at the end, which StartAtCorner counts on. The points run from
    // the top left to the right, clockwise with y upwards.
    anchor(left + rx, top, false);
  } else {
    anchor(left, top, false);
    anchor(right, top, false);
    anchor(right, bottom, false);
    anchor(left, bottom, false);
    anchor(left, top, false);
  }
  DrawPointList(pts, p);
}

void DefaultRect(Fixed left, Fixed bottom, Fixed right, Fixed top, PathProcs* p) {
  // A rectangle is a round one with zero radii, so a caller who replaces only the roundRect
  // handler receives plain rectangles through it as well.
  if (p->roundRect) p->roundRect(left, bottom, right, top, 0, 0, p);
}

void DefaultOval(Fixed left, Fixed bottom, Fixed right, Fixed top, PathProcs* p) {
  const Fixed cx = (left + right) >> 1, cy = (bottom + top) >> 1;
  const Fixed kx = FixedMul((right - left) >> 1, 36194), ky = FixedMul((top - bottom) >> 1, 36194);
  // Anchors sit at 0, 3, 6 and 9 (left, top, right, bottom) with two controls after each; point 12
  // repeats point 0.
  FixPoint pt[13] = {{left, cy},         {left, cy + ky},   {cx - kx, top},    {cx, top},     {cx + kx, top},
                     {right, cy + ky},   {right, cy},       {right, cy - ky},  {cx + kx, bottom},
                     {cx, bottom},       {cx - kx, bottom}, {left, cy - ky},   {left, cy}};
  if (p->pathFlags & kPathCounterClockwise) {
    // Swapping 1 with 11 up to 5 with 7 turns the direction and keeps the left anchor first. The
    // right anchor, 6, is its own mirror.
    for (int k = 1; k <= 5; ++k) std::swap(pt[k], pt[12 - k]);
  }
  for (FixPoint& q : pt) q = PathProcsMap(p, q.x, q.y);
  // Picks one of the four anchors as the start. With r = 2 drawing begins at point 6, the arcs
  // take their controls from 7, 10, 1 and 4, and the last ends at point 6 again.
  const int r = static_cast<int>(p->pathFlags & 3);
  const FixPoint s = pt[3 * r];
  p->start = p->current = s;
  Emit(p->move, s.x, s.y, p);
  for (int k = 0; k < 4; ++k) {
    const int c = 1 + 3 * ((r + k) % 4);
    const FixPoint& e = c == 10 ? pt[12] : pt[c + 2];
    if (p->curve) p->curve(pt[c].x, pt[c].y, pt[c + 1].x, pt[c + 1].y, e.x, e.y, p);
    p->current = e;
  }
  if ((p->pathFlags & kPathClosed) && p->close) p->close(p);
}
}  // namespace

// Keeps the matrix, its inverse and the identity flag in step; setting the matrix field alone
// would leave PathProcsMap acting on an old flag. A matrix without an inverse gets the identity as
// its inverse.
void PathProcsSetMatrix(PathProcs* procs, const AnyMatrix& m) {
  procs->matrix = m;
  procs->identity = MatrixIsIdentity(m);
  if (procs->identity || !MatrixInvert(m, &procs->inverse)) procs->inverse = MatrixFixedIdentity();
}

void PathIterInit(Obj path, PathProcs* procs, const Matrix* m) {
  const AnyMatrix any = m ? *m : MatrixFixedIdentity();
  PathIterInit(path, procs, &any);
}

// Resets the whole record, so handlers and data have to be set after this call. The default shape
// handlers end in the record's own move, line, curve and close. A null matrix means the identity.
void PathIterInit(Obj path, PathProcs* procs, const AnyMatrix* m) {
  *procs = PathProcs{};
  procs->curve = &DefaultCurve;
  procs->quad = &DefaultQuad;
  procs->rect = &DefaultRect;
  procs->roundRect = &DefaultRoundRect;
  procs->oval = &DefaultOval;
  PathProcsSetMatrix(procs, m ? *m : AnyMatrix{MatrixFixedIdentity()});
  procs->path = path;
  // A record may be set up without a path; its flags then stay at their defaults.
  if (path && ObjectIsKindOf(path, kClass_GenericPath)) {
    procs->pathFlags = PathFlags(path);
    procs->userFlags = GetField<uint32_t>(path->data, kUserFlagsOffset);
  }
}

// Halving a cubic until its controls lie within the tolerance of its chord.
namespace {
// Whether both controls lie within the tolerance of the chord (the chord's
// length measured once for both).
bool ControlsNearChord(const FixBezier& seg, double tolerance) {
  const FixPoint& a = seg.p0;
  const double dx = static_cast<double>(seg.p3.x) - a.x, dy = static_cast<double>(seg.p3.y) - a.y;
  const double len = std::hypot(dx, dy);
  const auto distance = [&](const FixPoint& q) {
    // A curve that ends where it starts has no chord to measure from, so the distance to that
    // point is used. Otherwise a loop would count as flat and vanish.
    if (len == 0) return std::hypot(static_cast<double>(q.x) - a.x, static_cast<double>(q.y) - a.y);
    // The cross product over the chord's length: for a chord from (0, 0) to (100, 0) and a control
    // at (30, 5) it is 500 / 100 = 5.
    return std::fabs((static_cast<double>(q.x) - a.x) * dy - (static_cast<double>(q.y) - a.y) * dx) / len;
  };
  return distance(seg.p1) <= tolerance && distance(seg.p2) <= tolerance;
}
void FlattenInto(const FixBezier& seg, double tolerance, int depth, FixPoint* out, int32_t* n) {
  if (depth == 0 || ControlsNearChord(seg, tolerance)) {
    // Only the end of each piece is written; the curve's start is the caller's current point. The
    // output needs room for 2^depth points.
    out[(*n)++] = seg.p3;
    return;
  }
  FixBezier left, right;
  BezierSplitHalf(seg, &left, &right);
  // Both halves are given the same joint, so the pieces meet exactly.
  left.p3 = right.p0;
  FlattenInto(left, tolerance, depth - 1, out, n);
  FlattenInto(right, tolerance, depth - 1, out, n);
}
}  // namespace

int32_t FlattenCubicWithin(FixPoint* out, const FixBezier& seg, Fixed tolerance, int depth) {
  int32_t n = 0;
  // The tolerance is at least one raw unit and the depth is held to 0..16. A caller that asks for
  // 16 needs room for 65536 points.
  FlattenInto(seg, std::max(tolerance, 1), std::clamp(depth, 0, 16), out, &n);
  // The last point is set to the curve's true end. At least one point has been written by now, so
  // the index is valid.
  out[n - 1] = seg.p3;
  return n;
}

int16_t FlattenCubic(FixPoint* out, Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  const FixBezier seg{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
  return static_cast<int16_t>(FlattenCubicWithin(out, seg, kFixedOne, 6));
}

// ---- point arrays ----
int32_t PointArrayCount(Obj path) {
  // The stored count never exceeds the records the block holds.
  return std::clamp(GetField<int32_t>(path->data, kPointCountOffset), 0, ObjectGetCount(path));
}

// The pointer leads into the object's block. Take it again after anything that resizes the block,
// as InsertMethod does.
const PathPoint* PointArrayRecords(Obj path) {
  return reinterpret_cast<const PathPoint*>(ObjectGetElements(path));
}

// The function may change a record in place but must not resize the path, because the count and
// the block are read once before the loop.
void PointArrayMapRecords(Obj path, void (*map)(PathPoint* point, void* context), void* context) {
  const int32_t n = PointArrayCount(path);
  uint8_t* records = ObjectGetElements(path);
  bool moved = false;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* at = records + static_cast<size_t>(i) * sizeof(PathPoint);
    PathPoint p;
    std::memcpy(&p, at, sizeof p);
    const Fixed x = p.x, y = p.y;
    map(&p, context);
    moved = moved || p.x != x || p.y != y;
    std::memcpy(at, &p, sizeof p);
  }
  // The remembered direction goes only when a coordinate has changed; new kinds or flags do not
  // affect it.
  if (moved) SetPathFlags(path, PathFlags(path) & ~kPathDirectionKnown);
}

namespace {
PathPoint* Records(Obj path) { return reinterpret_cast<PathPoint*>(ObjectGetElements(path)); }
// No bounds check is made here or in Put. Callers check the index first, and Put leaves the
// direction flag to them as well.
PathPoint At(Obj path, int32_t i) {
  PathPoint p;
  std::memcpy(&p, ObjectGetElements(path) + static_cast<size_t>(i) * sizeof(PathPoint), sizeof p);
  return p;
}
void Put(Obj path, int32_t i, const PathPoint& p) {
  std::memcpy(ObjectGetElements(path) + static_cast<size_t>(i) * sizeof(PathPoint), &p, sizeof p);
}
void CheckIndex(Obj path, int32_t i) {
  if (i < 0 || i >= PointArrayCount(path)) RaiseFailure(kFailNoMemory, i);
}
// Changes the stored number only. The block must already hold that many records.
void SetCount(Obj path, int32_t n) { SetField<int32_t>(path->data, kPointCountOffset, n); }

void ResizeMethod(Obj path, int32_t n) {
  if (n < 0) RaiseFailure(kFailNoMemory, n);
  ObjectSetCountClear(path, n);
  SetCount(path, n);
}
int32_t CountMethod(Obj path) { return PointArrayCount(path); }

void GetPointMethod(Obj path, int32_t i, PathPoint* out) {
  CheckIndex(path, i);
  *out = At(path, i);
}
void GetPointsMethod(Obj path, int32_t start, int32_t n, PathPoint* out) {
  if (n <= 0) return;
  // The test subtracts n from the count, as start + n could overflow. With 10 points and n = 4 the
  // last valid start is 6.
  if (start < 0 || start > PointArrayCount(path) - n) RaiseFailure(kFailNoMemory, start);
  std::memcpy(out, Records(path) + start, static_cast<size_t>(n) * sizeof(PathPoint));
}
void SetPhysPointMethod(Obj path, int32_t i, const PathPoint* p) {
  CheckIndex(path, i);
  const PathPoint old = At(path, i);
  // Writing the same coordinates back keeps the remembered direction.
  if (old.x != p->x || old.y != p->y) SetPathFlags(path, PathFlags(path) & ~kPathDirectionKnown);
  Put(path, i, *p);
}
// Opens a gap of n records and leaves filling it to the caller; the gap may still hold the old
// records. With 6 records, n = 3 and at = 2, records 2..5 move to 5..8. A negative position means
// the front, one past the end the back.
void InsertMethod(Obj path, int32_t n, int32_t at) {
  if (n <= 0) return;
  const int32_t count = PointArrayCount(path);
  // Checked before the addition, so that the new count cannot overflow.
  if (count > INT32_MAX / 12 - n) RaiseFailure(kFailNoMemory, n);
  ObjectSetCountClear(path, count + n);
  SetCount(path, count + n);
  if (at < 0) at = 0;
  if (at < count) {
    PathPoint* r = Records(path);
    std::memmove(r + at + n, r + at, static_cast<size_t>(count - at) * sizeof(PathPoint));
  }
}
void DeleteMethod(Obj path, int32_t n, int32_t start) {
  const int32_t count = PointArrayCount(path);
  if (n <= 0 || start < 0 || start >= count) return;
  int32_t left;
  // The sum is taken in 64 bits. A range that runs past the end is cut there: what remains is then
  // the part before start.
  if (static_cast<int64_t>(start) + n < count) {
    PathPoint* r = Records(path);
    std::memmove(r + start, r + start + n, static_cast<size_t>(count - start - n) * sizeof(PathPoint));
    left = count - n;
  } else {
    left = start;
  }
  ResizeMethod(path, left);
}
int32_t InsPointAtArray(Obj path, int32_t i, const PathPoint* p) {
  InsertMethod(path, 1, i);
  // The index is clamped just as InsertMethod treats it, so the point goes into the gap that was
  // opened.
  SetPhysPointMethod(path, std::clamp(i, 0, PointArrayCount(path) - 1), p);
  return 0;
}
void Append(Obj path, const PathPoint& p) {
  const int32_t count = PointArrayCount(path);
  InsertMethod(path, 1, count);
  Put(path, count, p);
}
void ArrayMoveto(Obj path, Fixed x, Fixed y) { Append(path, PathPoint{x, y, 0, kPointMove, 0}); }
void ArrayLineto(Obj path, Fixed x, Fixed y) { Append(path, PathPoint{x, y, 0, kPointLine, 0}); }
void CloseMethod(Obj path) {
  Send<sel::SetClosed_t>(path, true);
  const int32_t count = PointArrayCount(path);
  if (count < 2) return;
  const PathPoint first = At(path, 0), last = At(path, count - 1);
  // The closing line is added only when the last point is not already on the first. It is sent as
  // a message, so a cubic contour adds it in its own form with controls.
  if (first.x != last.x || first.y != last.y) Send<sel::Lineto_t>(path, first.x, first.y);
}
bool SetFirstPointMethod(Obj path, int32_t i) {
  const bool closed = (PathFlags(path) & kPathClosed) != 0;
  const int32_t count = PointArrayCount(path);
  // Only a closed path can start elsewhere without a change of shape. The answer is the closed
  // flag, whether or not anything moved: 5 points and i = 2 give the order 2, 3, 4, 0, 1.
  if (closed && i > 0 && i < count && count > 1) {
    PathPoint* r = Records(path);
    std::rotate(r, r + i, r + count);
  }
  return closed;
}
void ArrayReverse(Obj path) {
  PathPoint* r = Records(path);
  std::reverse(r, r + PointArrayCount(path));
  // Toggled together with the order of the records, so that a direction already known stays right
  // without being worked out again.
  SetPathFlags(path, PathFlags(path) ^ kPathCounterClockwise);
}
void ArrayTransform(Obj path, const Matrix* m) {
  if (!m) return;
  const int32_t count = PointArrayCount(path);
  PathPoint* r = Records(path);
  for (int32_t i = 0; i < count; ++i) {
    FixPoint q;
    MatrixTransformPoint(*m, r[i].x, r[i].y, &q);
    r[i].x = q.x;
    r[i].y = q.y;
  }
  // A matrix that mirrors turns the direction round, so it has to be worked out afresh.
  SetPathFlags(path, PathFlags(path) & ~kPathDirectionKnown);
}
bool IsOnCurveMethod(Obj path, int32_t i) { return i >= 0 && i < PointArrayCount(path) && At(path, i).kind == kPointAnchor; }

// The records' copy in a clone; the block copy of Object's Clone carries them.
Obj ArrayNew(ClassIndex cls) { return ObjectNew(cls, 0); }

// A stored count that disagrees with the records, or a record kind outside
// 1..5, makes the document unreadable.
Obj ArrayPostRead(Obj path) {
  // Read raw, because PointArrayCount clamps to the records present and would hide the
  // disagreement tested for next.
  const int32_t stored = GetField<int32_t>(path->data, kPointCountOffset);
  if (stored != ObjectGetCount(path)) RaiseFailure(kFailBadDocument, stored);
  const PathPoint* r = PointArrayRecords(path);
  for (int32_t i = 0; i < stored; ++i) {
    if (r[i].kind < kPointMove || r[i].kind > kPointQuad) RaiseFailure(kFailBadDocument, i);
  }
  return path;
}

// ---- direction ----
// The polygon of a closed contour's segments, curves flattened.
void ContourPolygon(Obj path, std::vector<FixPoint>* poly, Fixed tolerance) {
  PathProcs p;
  PathIterInit(path, &p, nullptr);
  struct State {
    std::vector<FixPoint>* poly;
    Fixed tolerance;
  } st{poly, tolerance};
  p.data = &st;
  p.move = [](Fixed x, Fixed y, PathProcs* q) {
    auto* s = static_cast<State*>(q->data);
    // Only the first move adds a point; a later one inside the contour adds none.
    if (s->poly->empty()) s->poly->push_back({x, y});
  };
  p.line = [](Fixed x, Fixed y, PathProcs* q) {
    auto* s = static_cast<State*>(q->data);
    // Repeated points are dropped, since the direction test needs real edges on both sides of a
    // vertex.
    if (!s->poly->empty() && s->poly->back() == FixPoint{x, y}) return;
    s->poly->push_back({x, y});
  };
  p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
    auto* s = static_cast<State*>(q->data);
    // Room for 2^10 points, which matches the depth of 10 passed below. The two have to change
    // together.
    FixPoint pts[1 << 10];
    const int32_t n =
        FlattenCubicWithin(pts, FixBezier{q->current, {x1, y1}, {x2, y2}, {x3, y3}}, s->tolerance, 10);
    // The pieces go through the line handler, which applies the same test for repeated points.
    for (int32_t i = 0; i < n; ++i) q->line(pts[i].x, pts[i].y, q);
  };
  Send<sel::PathForAll_t>(path, &p);
  while (poly->size() > 1 && poly->back() == poly->front()) poly->pop_back();
}

// The turn at the lowest-leftmost vertex of the flattened contour: its
// neighbours along the contour decide the direction, as the cross product
// of the edge into it and the edge out of it.
int32_t IsClockwiseMethod(Obj path) {
  const uint32_t flags = PathFlags(path);
  if (!(flags & kPathClosed) || Send<sel::GetPointCount_t>(path) < 2) return -1;
  // The stored answer is used as long as the flag stands. Any code that moves points must clear
  // the flag, or an old direction is reported here.
  if (flags & kPathDirectionKnown) return (flags & kPathCounterClockwise) ? 0 : 1;
  std::vector<FixPoint> poly;
  ContourPolygon(path, &poly, kFixedOne / 16);
  int32_t answer = 0;
  if (!poly.empty()) {
    size_t e = 0;
    for (size_t i = 1; i < poly.size(); ++i) {
      // The leftmost vertex, and the lowest of several, lies on the outer edge of the shape. Its
      // turn therefore has the sense of the whole outline, which an inner vertex does not promise.
      if (poly[i].x < poly[e].x || (poly[i].x == poly[e].x && poly[i].y < poly[e].y)) e = i;
    }
    const size_t n = poly.size();
    const FixPoint E = poly[e], R = poly[(e + n - 1) % n], S = poly[(e + 1) % n];
    // Both neighbours lie straight above the vertex, so the cross product would be zero. Their
    // heights decide.
    if (R.x == E.x && S.x == E.x) {
      answer = S.y > R.y ? 1 : 0;
    } else {
      const double ux = static_cast<double>(S.x) - E.x, uy = static_cast<double>(S.y) - E.y;
      const double vx = static_cast<double>(E.x) - R.x, vy = static_cast<double>(E.y) - R.y;
      // For (0, 0), (0, 10), (10, 10), (10, 0) the vertex is (0, 0), the edge out is (0, 10) and
      // the edge in is (-10, 0): 0 > -100, so it is clockwise with y upwards. Doubles are used
      // because the products do not fit in 32 bits.
      answer = ux * vy > uy * vx ? 1 : 0;
    }
  }
  // The answer is remembered in the path's flags, so asking for the direction writes to the
  // object. A contour that yields no polygon is stored as not clockwise.
  SetPathFlags(path, (PathFlags(path) | kPathDirectionKnown) & ~kPathCounterClockwise);
  if (answer == 0) SetPathFlags(path, PathFlags(path) | kPathCounterClockwise);
  return answer;
}

// ---- cubic contours ----
// A straight segment (kind 1 a pen move, kind 2 a line) from the last
// record: a copy of it and the end point as the two controls, then the end
// anchor.  On an empty contour the end point starts the contour: there is
// no point to draw from (also for lines and quadratics).
// The records go to a sink: a point array (appended one by one) or a
// CubicContourBuilder's list (written into its path in one piece later).
struct ArraySink {
  Obj path;
  int32_t Count() const { return PointArrayCount(path); }
  // Needs at least one record; the builders below test the count before they ask.
  PathPoint Last() const { return At(path, Count() - 1); }
  void Push(const PathPoint& p) const { Append(path, p); }
};
struct ListSink {
  std::vector<PathPoint>* points;
  int32_t Count() const { return static_cast<int32_t>(points->size()); }
  PathPoint Last() const { return points->back(); }
  void Push(const PathPoint& p) const { points->push_back(p); }
};
template <typename Sink>
void AppendStraightTo(const Sink& sink, Fixed x, Fixed y, uint8_t kind) {
  // A contour thus begins with one bare anchor, and each segment adds three records. While being
  // built it holds 3k + 1 records; CubicCleanup turns that into whole triples.
  if (sink.Count() == 0) {
    sink.Push(PathPoint{x, y, 0, kPointAnchor, 0});
    return;
  }
  // The start's copy is taken with its flags; only its kind changes. For a line from (0, 0) to
  // (10, 0) the records added are (0, 0), (10, 0) and the anchor (10, 0).
  PathPoint last = sink.Last();
  last.kind = kind;
  sink.Push(last);
  sink.Push(PathPoint{x, y, 0, kind, 0});
  sink.Push(PathPoint{x, y, 0, kPointAnchor, 0});
}
template <typename Sink>
void CurvetoTo(const Sink& sink, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  if (sink.Count() == 0) {
    // Without a current point there is no curve to draw, so the controls are dropped and the end
    // point becomes the first anchor.
    AppendStraightTo(sink, x3, y3, kPointMove);
    return;
  }
  sink.Push(PathPoint{x1, y1, 0, kPointCubic, 0});
  sink.Push(PathPoint{x2, y2, 0, kPointCubic, 0});
  sink.Push(PathPoint{x3, y3, 0, kPointAnchor, 0});
}
void AppendStraight(Obj path, Fixed x, Fixed y, uint8_t kind) { AppendStraightTo(ArraySink{path}, x, y, kind); }
void CubicMoveto(Obj path, Fixed x, Fixed y) { AppendStraight(path, x, y, kPointMove); }
void CubicLineto(Obj path, Fixed x, Fixed y) { AppendStraight(path, x, y, kPointLine); }
void CubicCurveto(Obj path, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  CurvetoTo(ArraySink{path}, x1, y1, x2, y2, x3, y3);
}
void CubicQuadto(Obj path, Fixed x1, Fixed y1, Fixed x2, Fixed y2) {
  const int32_t count = PointArrayCount(path);
  if (count == 0) {
    CubicMoveto(path, x2, y2);
    return;
  }
  const PathPoint last = At(path, count - 1);
  FixBezier c;
  // The last record serves as the start of the curve, so it has to be an anchor, as it is after
  // each of the builders here.
  QuadToCubic(last.x, last.y, x1, y1, x2, y2, &c);
  CubicCurveto(path, c.p1.x, c.p1.y, c.p2.x, c.p2.y, x2, y2);
}
int32_t CubicInsPointAt(Obj path, int32_t i, const PathPoint* p) {
  const int32_t count = PointArrayCount(path);
  i = std::clamp(i, 0, count);
  InsertMethod(path, 3, i);
  // Three copies of the one point go in, so the number of records keeps its remainder by 3 and the
  // layout after the gap stays in step.
  for (int k = 0; k < 3; ++k) Put(path, i + k, *p);
  SetPathFlags(path, PathFlags(path) & ~kPathDirectionKnown);
  return 0;
}

// One or two records left over at the end belong to no whole triple and are not counted.
int32_t CountTriples(Obj path) { return PointArrayCount(path) / 3; }

// Record index of triple i's incoming control.
int32_t InIndex(Obj path, int32_t i) { return i > 0 ? 3 * i - 1 : PointArrayCount(path) - 1; }

void GetTriple(Obj path, int32_t i, PathTriple* out) {
  if (i < 0 || i >= CountTriples(path)) RaiseFailure(kFailNoMemory, i);
  out->in = At(path, InIndex(path, i));
  out->anchor = At(path, 3 * i);
  out->out = At(path, 3 * i + 1);
}

void SetTriple(Obj path, int32_t i, const PathTriple* t) {
  if (i < 0 || i >= CountTriples(path)) RaiseFailure(kFailNoMemory, i);
  PathTriple n = *t;
  n.anchor.kind = kPointAnchor;
  auto control = [&](PathPoint& c) {
    // A control lying on its anchor is stored as a line kind, any other as cubic; the kinds passed
    // in are not used. CubicPathForAll takes the larger kind of a segment's two controls, so one
    // drawn-out control is enough to make it a curve.
    c.kind = (c.x == n.anchor.x && c.y == n.anchor.y) ? kPointLine : kPointCubic;
  };
  control(n.in);
  control(n.out);
  PathTriple old;
  // The old triple has to be read before the records are overwritten, to tell whether any point
  // moved.
  GetTriple(path, i, &old);
  if (old.in.x != n.in.x || old.in.y != n.in.y || old.anchor.x != n.anchor.x || old.anchor.y != n.anchor.y ||
      old.out.x != n.out.x || old.out.y != n.out.y) {
    SetPathFlags(path, PathFlags(path) & ~kPathDirectionKnown);
  }
  Put(path, 3 * i, n.anchor);
  Put(path, 3 * i + 1, n.out);
  Put(path, InIndex(path, i), n.in);
}

int32_t InsertTriple(Obj path, int32_t i, bool before, const PathTriple* t) {
  const int32_t count = CountTriples(path);
  // An index outside the contour puts the triple at the end.
  int32_t j = count;
  if (i >= 0 && i < count) j = before ? i : i + 1;
  if (PointArrayCount(path) < 3) {
    // Too few records for a triple: the contour becomes this one triple.
    ResizeMethod(path, 3);
    j = 0;
  } else if (j > 0) {
    // The gap opens before triple j's incoming control, at 3j - 1, and its three places are the
    // new triple's incoming control, anchor and outgoing control. For an insertion at the end, the
    // last record, triple 0's incoming control, moves up and stays last.
    InsertMethod(path, 3, 3 * j - 1);
  } else {
    const PathPoint lastIn = At(path, PointArrayCount(path) - 1);
    InsertMethod(path, 3, 0);
    // The old first triple becomes triple 1, whose incoming control belongs at record 2. It has to
    // be copied there, because SetTriple then writes the new triple's own into the last record.
    Put(path, 2, lastIn);
  }
  SetTriple(path, j, t);
  return j;
}

void DeleteTriple(Obj path, int32_t i) {
  const int32_t count = PointArrayCount(path);
  if (i < 0 || i >= CountTriples(path)) return;
  if (i > 0) {
    DeleteMethod(path, 3, 3 * i - 1);
  } else if (count > 3) {
    // Triple 1 becomes the first, so its incoming control moves from record 2 to the end before
    // the first three records go. In the other order it would be lost.
    Put(path, count - 1, At(path, 2));
    DeleteMethod(path, 3, 0);
  } else {
    ResizeMethod(path, 0);
  }
  // With one triple or none left there is no outline to close, so the path is made open.
  if (PointArrayCount(path) <= 3) Send<sel::SetClosed_t>(path, false);
  SetPathFlags(path, PathFlags(path) & ~kPathDirectionKnown);
}

int32_t NextTriple(Obj path, int32_t i, int32_t step, PathTriple* out) {
  const int32_t t = CountTriples(path);
  if (t == 0) return -1;
  int64_t r = (static_cast<int64_t>(i) + step) % t;
  // The remainder keeps the sign of the dividend: with 4 triples, 0 and step -1 give -1, which
  // becomes 3.
  if (r < 0) r += t;
  if (out) GetTriple(path, static_cast<int32_t>(r), out);
  return static_cast<int32_t>(r);
}

int32_t NextConnectedTriple(Obj path, int32_t i, int32_t step, PathTriple* out) {
  const int32_t t = CountTriples(path);
  if (t == 0) return -1;
  const int64_t r = static_cast<int64_t>(i) + step;
  // An open contour has no neighbour beyond its ends; a closed one wraps round through NextTriple.
  if (!(PathFlags(path) & kPathClosed) && (r < 0 || r >= t)) return -1;
  return NextTriple(path, i, step, out);
}

bool SetFirstTriple(Obj path, int32_t i, PathTriple* out) {
  if (i <= 0 || i >= CountTriples(path) || CountTriples(path) < 2) return false;
  // Turning by 3i records takes the incoming control at 3i - 1 to the end, where triple 0's is
  // looked for, so all three records of each triple stay together.
  SetFirstPointMethod(path, 3 * i);
  if (out) GetTriple(path, 0, out);
  return true;
}

bool IsDoubleTripleMethod(Obj path) {
  const int32_t count = PointArrayCount(path);
  // 3k + 1 records with the last anchor on the first is what closing a drawn contour leaves
  // behind. Only the positions are compared, not the flags.
  if (!(PathFlags(path) & kPathClosed) || count < 4 || count % 3 != 1) return false;
  const PathPoint a = At(path, 0), b = At(path, count - 1);
  return a.x == b.x && a.y == b.y;
}

// Walks the segments: move to record 0, then per anchor 3i the segment to
// the next anchor, typed by the larger kind of its two controls.
void CubicPathForAll(Obj path, PathProcs* procs) {
  const int32_t count = PointArrayCount(path);
  if (count < 3) return;
  const PathPoint* r = PointArrayRecords(path);
  const bool closed = (PathFlags(path) & kPathClosed) != 0;
  // The record gets this contour's own flags, replacing those of the contour drawn before it with
  // the same record.
  procs->pathFlags = PathFlags(path);
  procs->userFlags = GetField<uint32_t>(path->data, kUserFlagsOffset);
  FixPoint p = PathProcsMap(procs, r[0].x, r[0].y);
  procs->start = procs->current = p;
  procs->firstFlags = procs->endFlags = r[0].flags;
  if (procs->move) procs->move(p.x, p.y, procs);
  // A closed contour of 9 records gives 7, so i takes 0, 3 and 6, and 6 is the closing segment. An
  // open one gives 6, so i takes 0 and 3: two segments between three anchors.
  const int32_t m = closed ? count - 2 : count - 3;
  for (int32_t i = 0; i < m; i += 3) {
    const bool closing = closed && i == m - 1;
    const PathPoint c1 = r[i + 1], c2 = r[i + 2];
    const uint8_t type = std::max(c1.kind, c2.kind);
    // A straight closing segment is left to the close handler, which implies it. A curved one has
    // to be drawn before the close.
    if (closing && type == kPointLine) break;
    procs->control1Flags = c1.flags;
    procs->control2Flags = c2.flags;
    procs->startFlags = procs->endFlags;
    FixPoint e;
    if (closing || i + 3 >= count) {
      // The stored start is used, not record 0 mapped again, so a closing segment returns to the
      // last move if there was one inside the contour.
      e = procs->start;
      procs->endFlags = procs->firstFlags;
    } else {
      e = PathProcsMap(procs, r[i + 3].x, r[i + 3].y);
      procs->endFlags = r[i + 3].flags;
    }
    switch (type) {
      case kPointMove:
        if (procs->move) procs->move(e.x, e.y, procs);
        procs->current = e;
        // A move inside the contour begins a new part, and a later close goes back to this point.
        procs->start = e;
        break;
      case kPointLine:
        if (procs->line) procs->line(e.x, e.y, procs);
        break;
      case kPointCubic: {
        const FixPoint a = PathProcsMap(procs, c1.x, c1.y), b = PathProcsMap(procs, c2.x, c2.y);
        if (procs->curve) procs->curve(a.x, a.y, b.x, b.y, e.x, e.y, procs);
        break;
      }
      case kPointQuad: {
        // A quadratic segment has one control, taken from the second record; the first counts only
        // for the kind and the flags.
        const FixPoint b = PathProcsMap(procs, c2.x, c2.y);
        if (procs->quad) {
          procs->quad(b.x, b.y, e.x, e.y, procs);
        } else {
          DefaultQuad(b.x, b.y, e.x, e.y, procs);
        }
        break;
      }
      default:  // kind 3 or a hostile kind: nothing drawn
        break;
    }
    // Advanced after the handler, which needs the segment's start in the current point to flatten
    // or raise a curve.
    procs->current = e;
  }
  if (closed && procs->close) procs->close(procs);
}

void CubicReverse(Obj path) {
  PathPoint* r = Records(path);
  const int32_t c = PointArrayCount(path);
  const bool closed = (PathFlags(path) & kPathClosed) != 0;
  if (c >= 3 && c % 3 == 0) {
    if (closed) {
      // The first anchor stays and the rest turns round, which also swaps incoming and outgoing
      // controls: a0 o0 i1 a1 o1 i0 becomes a0 i0 o1 a1 i1 o0.
      std::reverse(r + 1, r + c);
    } else {
      // In an open contour the last anchor comes first. The two end controls are swapped and kept
      // in place: a0 o0 i1 a1 o1 i0 becomes a1 i1 o0 a0 i0 o1, where the final record is again the
      // first triple's incoming control.
      std::swap(r[c - 1], r[c - 2]);
      std::reverse(r, r + c - 2);
    }
  } else if (c >= 3) {
    // With a bare anchor at the end, only the records up to that last anchor turn: all 7 of 7, and
    // 7 of 8.
    std::reverse(r, r + c - ((c - 1) % 3));
  }
  SetPathFlags(path, PathFlags(path) ^ kPathCounterClockwise);
}

// Answers the path itself, not a copy. A caller that wants one of its own has to clone it, as
// CompToCubic does.
Obj CubicToCubic(Obj path) { return path; }

// ---- walks ----
bool CubicTripleForAll(Obj path, TripleCallback callback, void* data) {
  int32_t t = CountTriples(path);
  if (t == 0) return false;
  bool marked = false;
  bool stopped = false;
  for (int32_t i = 0; i < t && i >= 0; ++i) {
    TripleVisit v;
    GetTriple(path, i, &v.triple);
    v.owner = v.contour = path;
    v.index = v.localIndex = i;
    const bool stop = callback(&v, data);
    const int32_t at = i;
    // The callback steers the walk through the index: the loop goes on with the triple after the
    // one it leaves there. The value seen before is kept to write the triple back to its own
    // place.
    i = v.index;
    if (v.remove) {
      // Removal is only marked during the walk and done after it, so the indexes that the callback
      // sees do not shift under it.
      v.triple.anchor.flags = 0xFFFF;
      v.changed = 1;
      marked = true;
    }
    if (v.changed && at >= 0 && at < CountTriples(path)) SetTriple(path, at, &v.triple);
    // Counted again, because the callback may itself have inserted or deleted triples.
    t = CountTriples(path);
    if (stop) {
      stopped = true;
      break;
    }
  }
  if (marked) {
    for (int32_t i = 0; i < CountTriples(path);) {
      if (At(path, 3 * i).flags == 0xFFFF) {
        // The index is not advanced after a deletion, since the next triple has moved into this
        // place. The sweep also runs after a walk that was stopped.
        DeleteTriple(path, i);
      } else {
        ++i;
      }
    }
  }
  return stopped;
}

// The segment walk from triple s to the contour's end.
bool SegmentWalk(Obj path, int32_t s, SegmentCallback callback, void* data) {
  int32_t t = CountTriples(path);
  if (t == 0 || s < 0 || s >= t) return false;
  SegmentVisit v;
  v.owner = v.contour = path;
  int32_t prev = NextConnectedTriple(path, s, -1, nullptr);
  int32_t end = NextConnectedTriple(path, s, +1, nullptr);
  v.first = 1;
  // The guard bounds the number of visits, so the walk ends even if a callback keeps adding
  // triples or changes how they connect.
  for (int32_t guard = 0; guard <= 2 * t + 2; ++guard) {
    GetTriple(path, s, &v.start);
    v.hasPrevious = prev >= 0;
    if (prev >= 0) GetTriple(path, prev, &v.previous);
    // An open contour's last triple is visited too, as a start without an end. Its end index is
    // then negative and the end triple must not be read.
    if (end >= 0) GetTriple(path, end, &v.end);
    const int32_t after = end >= 0 ? NextConnectedTriple(path, end, +1, nullptr) : -1;
    v.hasAfter = after >= 0;
    if (after >= 0) GetTriple(path, after, &v.after);
    v.wrapped = end == 0;
    v.startIndex = v.startLocal = s;
    v.endIndex = v.endLocal = end;
    v.changedMask = 0;
    v.remove = 0;
    const bool stop = callback(&v, data);
    // The mask has 1 for the previous triple, 2 for the start, 4 for the end and 8 for the one
    // after. In a short contour one triple can have several of these roles, and the later write
    // wins.
    if ((v.changedMask & 1) && prev >= 0) SetTriple(path, prev, &v.previous);
    if (v.changedMask & 2) SetTriple(path, s, &v.start);
    if ((v.changedMask & 4) && end >= 0) SetTriple(path, end, &v.end);
    if ((v.changedMask & 8) && after >= 0) SetTriple(path, after, &v.after);
    bool removed = false;
    if (v.remove) {
      // Comes after the writes above, which rely on the indexes from before the deletion.
      DeleteTriple(path, s);
      removed = true;
      t = CountTriples(path);
    }
    if (stop) return true;
    // An end of 0 means that the closing segment was just visited, and a negative one that an open
    // contour ran out.
    if (end <= 0 || t == 0) break;
    if (removed) {
      // The end moved down into the start's place.
      if (s >= t) break;
      prev = NextConnectedTriple(path, s, -1, nullptr);
      end = NextConnectedTriple(path, s, +1, nullptr);
    } else {
      prev = s;
      s = end;
      end = NextConnectedTriple(path, s, +1, nullptr);
    }
    v.first = 0;
  }
  return false;
}

bool CubicTripleSegForAll(Obj path, SegmentCallback callback, void* data) {
  return SegmentWalk(path, 0, callback, data);
}

bool CubicTripleSegForAllSel(Obj path, SegmentCallback callback, SegmentResume* resume) {
  if (!resume) RaiseFailure(kFailNoMemory, 0);
  int32_t s = 0;
  if (resume->resume) {
    // A record that names another contour walks nothing and keeps its flag, so it can still be
    // used for the contour it belongs to.
    if (resume->contour != path) return false;
    s = resume->index;
    resume->resume = false;
  }
  // The resume record itself is handed to the callback as its data, which the composite's
  // SelWrapper depends on.
  return SegmentWalk(path, s, callback, resume);
}

bool Straight(const PathPoint& a, const PathPoint& c1, const PathPoint& c2, const PathPoint& b) {
  return IsStraightCubic(FixBezier{{a.x, a.y}, {c1.x, c1.y}, {c2.x, c2.y}, {b.x, b.y}});
}

void CubicCleanup(Obj path) {
  int32_t c = PointArrayCount(path);
  if (c > 1 && IsDoubleTripleMethod(path)) {
    // The repeated anchor goes, and the records before it already form whole triples.
    DeleteMethod(path, 1, c - 1);
  } else if (c > 0 && c % 3 != 0) {
    PathPoint last = At(path, c - 1);
    const PathPoint first = At(path, 0);
    if (c % 3 == 1) {
      last.kind = kPointLine;
      // A bare last anchor lacks its outgoing control, and the first anchor its incoming one. Both
      // are added on top of their anchors, so 4 records become 6 and the closing segment is
      // straight.
      Append(path, last);
      Append(path, PathPoint{first.x, first.y, 0, kPointLine, 0});
    } else {
      // Only the first anchor's incoming control is missing here. It takes the kind of the
      // outgoing control before it, so the closing segment keeps one type.
      Append(path, PathPoint{first.x, first.y, 0, last.kind, 0});
    }
  }
  c = PointArrayCount(path);
  if (c < 3) return;
  // Segments: anchor 3i, controls 3i + 1 and 3i + 2, end anchor 3i + 3 (or
  // record 0 for the closing segment of a closed contour).
  const bool closed = (PathFlags(path) & kPathClosed) != 0;
  const int32_t t = c / 3;
  // Taken after the appends above, as they resize the block.
  PathPoint* r = Records(path);
  // The last triple of an open contour starts no segment, so its two outer controls keep their
  // kinds.
  const int32_t segments = closed ? t : t - 1;
  for (int32_t i = 0; i < segments; ++i) {
    PathPoint& a = r[3 * i];
    PathPoint& c1 = r[3 * i + 1];
    PathPoint& c2 = r[3 * i + 2];
    PathPoint& b = r[(3 * i + 3) % c];
    for (PathPoint* q : {&a, &c1, &c2, &b}) q->spare = 0;
    a.kind = b.kind = kPointAnchor;
    const bool straight = Straight(a, c1, c2, b);
    // The kind now follows the geometry alone: a curve whose controls make it straight becomes a
    // line, and whatever kind the controls had before is replaced.
    c1.kind = c2.kind = straight ? kPointLine : kPointCubic;
  }
  // A lone open triple has no segment for the loop to visit, so its kinds are set here.
  if (t == 1 && !closed) {
    r[0].kind = kPointAnchor;
    r[1].kind = r[2].kind = kPointLine;
  }
}
}  // namespace

Obj NewCubicPath() { return ObjectNew(kClass_CubicPath, 0); }

void CubicContourBuilder::Moveto(Fixed x, Fixed y) { AppendStraightTo(ListSink{&points_}, x, y, kPointMove); }
void CubicContourBuilder::Lineto(Fixed x, Fixed y) { AppendStraightTo(ListSink{&points_}, x, y, kPointLine); }
void CubicContourBuilder::Curveto(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
  CurvetoTo(ListSink{&points_}, x1, y1, x2, y2, x3, y3);
}
// The block is made at its final size and filled in one copy. The list is emptied at the end, so
// the builder can be used for the next contour; if making the object fails, the points are still
// there.
Obj CubicContourBuilder::NewPath() {
  const int32_t n = Count();
  Obj path = ObjectNew(kClass_CubicPath, n);
  if (n > 0) {
    SetCount(path, n);
    std::memcpy(Records(path), points_.data(), static_cast<size_t>(n) * sizeof(PathPoint));
  }
  points_.clear();
  return path;
}
// The records are added as they stand, with no segment made to join them to what the path already
// holds.
void CubicContourBuilder::AppendTo(Obj path) {
  const int32_t n = Count();
  if (n > 0) {
    const int32_t count = PointArrayCount(path);
    InsertMethod(path, n, count);
    std::memcpy(Records(path) + count, points_.data(), static_cast<size_t>(n) * sizeof(PathPoint));
  }
  points_.clear();
}

void PointArraySetCount(Obj path, int32_t n) {
  if (n < 0) RaiseFailure(kFailNoMemory, n);
  // The block only grows here. A smaller n lowers the stored count and leaves the records beyond
  // it in the block, where PointArrayCount no longer shows them.
  if (ObjectGetCount(path) < n) ObjectSetCountClear(path, n);
  SetCount(path, n);
}

FixPoint PointArrayPointAt(Obj path, int32_t i) {
  CheckIndex(path, i);
  const PathPoint p = At(path, i);
  return FixPoint{p.x, p.y};
}

// Sets up a record that draws into the given path: each handler appends to it and tracks the start
// and current points. No quadratic handler is set, so quadratics are raised by the default one,
// which needs that current point.
void CubicPathProcsInit(Obj path, PathProcs* procs) {
  PathIterInit(path, procs, nullptr);
  procs->move = [](Fixed x, Fixed y, PathProcs* p) {
    Send<sel::Moveto_t>(p->path, x, y);
    p->start = p->current = FixPoint{x, y};
  };
  procs->line = [](Fixed x, Fixed y, PathProcs* p) {
    Send<sel::Lineto_t>(p->path, x, y);
    p->current = FixPoint{x, y};
  };
  procs->curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* p) {
    Send<sel::Curveto_t>(p->path, x1, y1, x2, y2, x3, y3);
    p->current = FixPoint{x3, y3};
  };
  procs->close = [](PathProcs* p) {
    // The line back to the start is added only if the pen is elsewhere. The last anchor then lies
    // on the first, the doubled form that CubicCleanup folds together.
    if (!(p->current == p->start)) Send<sel::Lineto_t>(p->path, p->start.x, p->start.y);
    Send<sel::SetClosed_t>(p->path, true);
    p->current = p->start;
  };
}

bool PathsEqual(Obj a, Obj b) {
  if (!a || !b) RaiseFailure(kFailNoMemory, 0);
  if (a == b) return false;
  if (!ObjectIsKindOf(a, kClass_PointArray) || !ObjectIsKindOf(b, kClass_PointArray)) return false;
  const int32_t n = PointArrayCount(a);
  if (n != PointArrayCount(b)) return false;
  const PathPoint* ra = PointArrayRecords(a);
  const PathPoint* rb = PointArrayRecords(b);
  for (int32_t i = 0; i < n; ++i) {
    // Kind, position and order count; the flags of points and paths do not. The same outline
    // started at another point is therefore different.
    if (ra[i].kind != rb[i].kind || ra[i].x != rb[i].x || ra[i].y != rb[i].y) return false;
  }
  return true;
}

namespace {
void GenericToCubicProcs(Obj path, PathProcs* procs) { CubicPathProcsInit(path, procs); }

Obj GenericToCubic(Obj path) {
  return ConvertPathInto<sel::ToCubicProcs_t>(path, NewCubicPath());
}

// Removes triple i, moving the neighbours' controls so that the joined curve
// keeps close to its old shape.
void RemoveTripleMethod(Obj path, int32_t i) {
  PathTriple t;
  Send<sel::PathGetTriple_t>(path, i, &t);
  PathTriple pt, nt;
  const int32_t p = Send<sel::PathNextConnectedTriple_t>(path, i, -1, &pt);
  const int32_t n = Send<sel::PathNextConnectedTriple_t>(path, i, +1, &nt);
  // With a neighbour missing on either side there is no joined curve to shape, and the triple is
  // simply deleted.
  if (p >= 0 && n >= 0) {
    // If the anchor split one curve, the ratio of these lengths tells where. With 10 from the
    // incoming control to the anchor and 30 to the outgoing one, the previous control is drawn out
    // by 30 / 10 = 3 and the next by 30 / 20 = 1.5, which undoes a split at one third.
    const Fixed d0 = FixedHypot(t.anchor.x - t.in.x, t.anchor.y - t.in.y);
    const Fixed d1 = FixedHypot(t.out.x - t.in.x, t.out.y - t.in.y);
    // An incoming control on its anchor gives no ratio, and the test avoids a division by zero;
    // the previous control then stays as it is.
    if (d0 > 0) {
      const Fixed r = FixedDiv(d1, d0);
      pt.out.x = pt.anchor.x + FixedMul(r, pt.out.x - pt.anchor.x);
      pt.out.y = pt.anchor.y + FixedMul(r, pt.out.y - pt.anchor.y);
      Send<sel::PathSetTriple_t>(path, p, &pt);
    }
    if (d1 - d0 > 0) {
      const Fixed r = FixedDiv(d1, d1 - d0);
      nt.in.x = nt.anchor.x - FixedMul(r, nt.anchor.x - nt.in.x);
      nt.in.y = nt.anchor.y - FixedMul(r, nt.anchor.y - nt.in.y);
      Send<sel::PathSetTriple_t>(path, n, &nt);
    }
  }
  // Deleted last, because p and n are indexes from before the deletion.
  Send<sel::PathDeleteTriple_t>(path, i);
}

void SetPointMethod(Obj path, int32_t i, const PathPoint* p) {
  if (i < 0) RaiseFailure(kFailNoMemory, i);
  Send<sel::SetPhysPoint_t>(path, i, p);
}
}  // namespace

void InstallContourClasses() {
  const ClassIndex g = kClass_GenericPath;
  SetNullMethod<sel::PathForAll_t>(g);
  SetNullMethod<sel::Reverse_t>(g);
  SetNullMethod<sel::GetPointCount_t>(g);
  SetNullMethod<sel::Transform_t>(g);
  SetMethod<sel::GetPathFlags_t>(g, &GetPathFlagsMethod);
  SetMethod<sel::GetUserPathFlags_t>(g, &GetUserFlagsMethod);
  SetMethod<sel::SetUserPathFlags_t>(g, &SetUserFlagsMethod);
  SetMethod<sel::IsClosed_t>(g, &IsClosedMethod);
  SetMethod<sel::SetClosed_t>(g, &SetClosedMethod);
  SetMethod<sel::IsClockwise_t>(g, &NoDirection);
  SetMethod<sel::ContainsPath_t>(g, &ContainsSelf);
  SetMethod<sel::TrueReverse_t>(g, &TrueReverseMethod);
  SetMethod<sel::Scale_t>(g, &ScaleMethod);
  SetMethod<sel::Skew_t>(g, &SkewMethod);
  SetMethod<sel::Rotate_t>(g, &RotateMethod);
  SetMethod<sel::Translate_t>(g, &TranslateMethod);
  SetMethod<sel::ToCubicProcs_t>(g, &GenericToCubicProcs);
  SetMethod<sel::ToCubic_t>(g, &GenericToCubic);
  // Installed on the base class, since it works through the triple selectors alone and needs no
  // knowledge of the storage.
  SetMethod<sel::PathRemoveTriple_t>(g, &RemoveTripleMethod);

  const ClassIndex l = kClass_PointList;
  SetMethod<sel::IsClockwise_t>(l, &IsClockwiseMethod);
  SetEmptyMethod<sel::GetPoint_t>(l);
  SetEmptyMethod<sel::GetPoints_t>(l);
  SetEmptyMethod<sel::InsPointAt_t>(l);
  SetEmptyMethod<sel::SetFirstPoint_t>(l);
  SetMethod<sel::SetPoint_t>(l, &SetPointMethod);
  SetMethod<sel::IsOnCurve_t>(l, &IsOnCurveMethod);

  const ClassIndex a = kClass_PointArray;
  SetMethod<sel::New_t>(a, &ArrayNew);
  SetMethod<sel::PostRead_t>(a, &ArrayPostRead);
  SetMethod<sel::Transform_t>(a, &ArrayTransform);
  SetMethod<sel::Reverse_t>(a, &ArrayReverse);
  SetMethod<sel::GetPointCount_t>(a, &CountMethod);
  // Both counts are the same here, because a point array stores exactly the points that it shows.
  SetMethod<sel::PhysPointCount_t>(a, &CountMethod);
  SetMethod<sel::GetPoint_t>(a, &GetPointMethod);
  SetMethod<sel::GetPhysPoint_t>(a, &GetPointMethod);
  SetMethod<sel::GetPoints_t>(a, &GetPointsMethod);
  SetMethod<sel::InsPointAt_t>(a, &InsPointAtArray);
  SetMethod<sel::SetFirstPoint_t>(a, &SetFirstPointMethod);
  SetMethod<sel::SetPhysPoint_t>(a, &SetPhysPointMethod);
  SetMethod<sel::Moveto_t>(a, &ArrayMoveto);
  SetMethod<sel::Lineto_t>(a, &ArrayLineto);
  SetMethod<sel::Close_t>(a, &CloseMethod);
  SetMethod<sel::PathDelete_t>(a, &DeleteMethod);
  SetMethod<sel::PathInsert_t>(a, &InsertMethod);
  SetMethod<sel::PathResize_t>(a, &ResizeMethod);

  // The cubic forms replace the plain ones wherever the layout in triples matters: a line adds
  // three records, and reversal has to keep controls with their anchors.
  const ClassIndex c = kClass_CubicPath;
  SetMethod<sel::PathForAll_t>(c, &CubicPathForAll);
  SetMethod<sel::Reverse_t>(c, &CubicReverse);
  SetMethod<sel::ToCubic_t>(c, &CubicToCubic);
  SetMethod<sel::InsPointAt_t>(c, &CubicInsPointAt);
  SetMethod<sel::Moveto_t>(c, &CubicMoveto);
  SetMethod<sel::Lineto_t>(c, &CubicLineto);
  SetMethod<sel::Curveto_t>(c, &CubicCurveto);
  SetMethod<sel::Quadto_t>(c, &CubicQuadto);
  SetMethod<sel::IsDoubleTriple_t>(c, &IsDoubleTripleMethod);
  SetMethod<sel::PathSetFirstTriple_t>(c, &SetFirstTriple);
  SetMethod<sel::PathCleanup_t>(c, &CubicCleanup);
  SetMethod<sel::PathCountTriples_t>(c, &CountTriples);
  SetMethod<sel::PathDeleteTriple_t>(c, &DeleteTriple);
  SetMethod<sel::PathGetTriple_t>(c, &GetTriple);
  SetMethod<sel::PathInsertTriple_t>(c, &InsertTriple);
  SetMethod<sel::PathNextConnectedTriple_t>(c, &NextConnectedTriple);
  SetMethod<sel::PathNextTriple_t>(c, &NextTriple);
  SetMethod<sel::PathSetTriple_t>(c, &SetTriple);
  SetMethod<sel::PathTripleForAll_t>(c, &CubicTripleForAll);
  SetMethod<sel::PathTripleSegForAll_t>(c, &CubicTripleSegForAll);
  SetMethod<sel::PathTripleSegForAllSel_t>(c, &CubicTripleSegForAllSel);
}

}  // namespace kip
