// Point types and the rules that keep a triple's controls consistent with
// its anchor's type: automatic and tangent controls, moving one part of a
// triple, transforming the selection, setting and assigning types, and the
// tidying that every structural edit ends with.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/path_triple_widths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "path_private.h"
#include "path_select_private.h"

namespace kip {

namespace {
constexpr int64_t kHalveLimit = 0x5A810000;

struct V {
  double x = 0, y = 0;
};
V Of(const PathPoint& p) { return {double(p.x), double(p.y)}; }
V Of(const FixPoint& p) { return {double(p.x), double(p.y)}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y}; }
V operator*(double k, V a) { return {k * a.x, k * a.y}; }
double Len(V a) { return std::hypot(a.x, a.y); }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }

Fixed ToFixed(double v) { return static_cast<Fixed>(std::clamp<int64_t>(std::llround(v), INT32_MIN + 1, INT32_MAX)); }

// Moves p to (x, y) (16.16 as doubles) unless it already lies within one and
// a half steps of it: recomputing a position from itself then changes
// nothing, so a second pass leaves the outline as the first left it.
bool SetNear(PathPoint* p, V at) {
  if (std::fabs(p->x - at.x) <= 1.5 && std::fabs(p->y - at.y) <= 1.5) return false;
  p->x = ToFixed(at.x);
  p->y = ToFixed(at.y);
  return true;
}

void MapPoint(const Matrix& m, PathPoint* p) {
  FixPoint q;
  MatrixTransformPoint(m, p->x, p->y, &q);
  p->x = q.x;
  p->y = q.y;
}
void MapTriple(const Matrix& m, PathTriple* t) {
  MapPoint(m, &t->in);
  MapPoint(m, &t->anchor);
  MapPoint(m, &t->out);
}

enum class Type { kNone, kCurve, kTangent, kCorner };
Type TypeOf(const PathPoint& a) {
  if (a.flags & kPointCurve) return Type::kCurve;
  if (a.flags & kPointTangent) return Type::kTangent;
  if (a.flags & kPointCorner) return Type::kCorner;
  return Type::kNone;
}
bool IsAuto(const PathPoint& c) { return (c.flags & kPointAutoControl) != 0; }
bool Same(const PathPoint& a, const PathPoint& b) { return a.x == b.x && a.y == b.y; }

// A neighbouring anchor of triple index: present, its triple, taken
// transformed when a matrix is given and it is selected (or force).
struct Neighbour {
  bool exists = false;
  int32_t index = -1;
  PathTriple triple;
};
Neighbour NeighbourOf(Obj path, int32_t index, int32_t step, const Matrix* m, bool force) {
  Neighbour n;
  if (!path || index < 0) return n;
  n.index = Send<sel::PathNextConnectedTriple_t>(path, index, step, &n.triple);
  n.exists = n.index >= 0;
  if (n.exists && m && (force || (n.triple.anchor.flags & kPointSelected))) MapTriple(*m, &n.triple);
  return n;
}

bool ReadTriple(Obj path, const PathTriple* given, int32_t index, PathTriple* t) {
  if (given) {
    *t = *given;
    return true;
  }
  if (index < 0 || index >= PathTripleCount(path)) return false;
  Send<sel::PathGetTriple_t>(path, index, t);
  return true;
}

// The unit vector along d; none when d is zero.
bool Unit(V d, V* u) {
  const double l = Len(d);
  if (l == 0 || !std::isfinite(l)) return false;
  *u = (1.0 / l) * d;
  return true;
}
}  // namespace

FixPoint CircleTangent(const FixPoint& p0, const FixPoint& p1, const FixPoint& p2) {
  auto halve = [](int64_t x, int64_t y) {
    while (std::llabs(x) > kHalveLimit || std::llabs(y) > kHalveLimit) {
      x /= 2;
      y /= 2;
    }
    return FixPoint{static_cast<Fixed>(x), static_cast<Fixed>(y)};
  };
  const FixPoint fallback = halve(int64_t{p2.x} - p1.x, int64_t{p2.y} - p1.y);
  auto tenths = [](int64_t v) { return static_cast<int64_t>(std::llround(double(v) * 10.0 / 65536.0)); };
  const int64_t ax = tenths(int64_t{p0.x} - p1.x), ay = tenths(int64_t{p0.y} - p1.y);
  const int64_t bx = tenths(int64_t{p2.x} - p1.x), by = tenths(int64_t{p2.y} - p1.y);
  const int64_t det = 2 * (ax * by - ay * bx);
  if (det == 0) return fallback;
  const double a2 = double(ax * ax + ay * ay), b2 = double(bx * bx + by * by);
  const double cx = (a2 * by - b2 * ay) / double(det), cy = (b2 * ax - a2 * bx) / double(det);
  const double r2 = cx * cx + cy * cy;
  if (!(r2 > 0) || r2 > double(0x3FFF0000)) return fallback;
  const double centreX = double(p1.x) * 10.0 / 65536.0 + cx, centreY = double(p1.y) * 10.0 / 65536.0 + cy;
  if (std::fabs(centreX) > 32767 || std::fabs(centreY) > 32767) return fallback;
  // The radius at p1 turned a quarter, (p1.y - centre.y, centre.x - p1.x),
  // then along the travel from p0 through p1 to p2 (negated when the path
  // turns left there, travelling counter-clockwise).
  const double ux = -cy * 6553.6, uy = cx * 6553.6;
  const double turn = double(ax) * by - double(ay) * bx;  // (p0 - p1) x (p2 - p1): negative turns left
  const double sign = turn < 0 ? -1.0 : 1.0;
  return halve(std::llround(sign * ux), std::llround(sign * uy));
}

bool TripleMoveAnchor(Obj path, const PathTriple* triple, int32_t index, const Matrix* m, PathTriple* out,
                      bool force) {
  PathTriple t;
  if (!ReadTriple(path, triple, index, &t)) return false;
  bool changed = false;
  if (m && (force || (t.anchor.flags & kPointSelected))) {
    MapTriple(*m, &t);
    changed = true;
  }
  const Type type = TypeOf(t.anchor);
  if (type == Type::kNone || (type != Type::kTangent && !IsAuto(t.in) && !IsAuto(t.out))) {
    if (out) *out = t;
    return changed;
  }
  const Neighbour prev = NeighbourOf(path, index, -1, m, force);
  const Neighbour next = NeighbourOf(path, index, +1, m, force);
  if (!prev.exists && !next.exists) {
    if (out) *out = t;
    return changed;
  }
  const V a = Of(t.anchor);
  const V pv = prev.exists ? Of(prev.triple.anchor) : 2.0 * a - Of(next.triple.anchor);
  const V nv = next.exists ? Of(next.triple.anchor) : 2.0 * a - Of(prev.triple.anchor);
  const double ratio = kAutoControlRatio / 65536.0;
  auto isCurve = [](const Neighbour& n) { return n.exists && (n.triple.anchor.flags & kPointCurve); };

  if (type == Type::kTangent) {
    // Each control on the ray from the anchor away from the other side.
    auto place = [&](PathPoint* c, const Neighbour& own, V other) {
      V u;
      if (!Unit(a - other, &u)) return;
      const double len = IsAuto(*c) ? (isCurve(own) ? ratio * Len(a - Of(own.triple.anchor)) : 0.0) : Len(Of(*c) - a);
      changed |= SetNear(c, a + len * u);
    };
    place(&t.in, prev, nv);
    place(&t.out, next, pv);
  } else if (type == Type::kCurve) {
    const FixPoint d = CircleTangent(FixPoint{ToFixed(pv.x), ToFixed(pv.y)}, FixPoint{t.anchor.x, t.anchor.y},
                                     FixPoint{ToFixed(nv.x), ToFixed(nv.y)});
    V u;
    if (Unit(Of(d), &u)) {
      if (IsAuto(t.in)) changed |= SetNear(&t.in, a - (ratio * Len(a - pv)) * u);
      if (IsAuto(t.out)) changed |= SetNear(&t.out, a + (ratio * Len(nv - a)) * u);
    }
  } else {
    // Corner: an automatic control aims along the circle through the
    // anchor, its curve neighbour and the anchor beyond that one.
    auto place = [&](PathPoint* c, const Neighbour& n, int32_t step) {
      if (!IsAuto(*c)) return;
      if (!isCurve(n)) {
        changed |= SetNear(c, a);
        return;
      }
      const V nv2 = Of(n.triple.anchor);
      Neighbour f = NeighbourOf(path, n.index, step, m, force);
      const V fv = f.exists && f.index != index ? Of(f.triple.anchor) : 2.0 * nv2 - a;
      const FixPoint d = CircleTangent(FixPoint{ToFixed(fv.x), ToFixed(fv.y)}, FixPoint{t.anchor.x, t.anchor.y},
                                       FixPoint{ToFixed(nv2.x), ToFixed(nv2.y)});
      V u;
      if (Unit(Of(d), &u)) changed |= SetNear(c, a + (ratio * Len(a - nv2)) * u);
    };
    place(&t.in, prev, -1);
    place(&t.out, next, +1);
  }
  if (out) *out = t;
  return changed;
}

bool TripleMoveControl(Obj path, const PathTriple* triple, int32_t index, int part, uint32_t options,
                       const Matrix* m, PathTriple* out, bool fromOpposite) {
  if (!m || (part != 0 && part != 2)) return false;
  PathTriple t;
  if (!ReadTriple(path, triple, index, &t)) return false;
  PathPoint* ck = part == 0 ? &t.in : &t.out;
  PathPoint* co = part == 0 ? &t.out : &t.in;
  PathPoint q = *ck;
  MapPoint(*m, &q);
  const V a = Of(t.anchor);
  switch (TypeOf(t.anchor)) {
    case Type::kCorner:
      ck->x = q.x;
      ck->y = q.y;
      ck->flags &= static_cast<uint16_t>(~kPointAutoControl);
      break;
    case Type::kCurve: {
      const V r = fromOpposite ? Of(*co) : a;
      const V d = Of(q) - r;
      ck->x = q.x;
      ck->y = q.y;
      ck->flags &= static_cast<uint16_t>(~kPointAutoControl);
      co->flags &= static_cast<uint16_t>(~kPointAutoControl);
      V u;
      if (Unit(d, &u)) {
        const bool equal = (options & 1) != 0;
        const double lOther = Len(Of(equal ? *ck : *co) - a);
        if (fromOpposite) SetNear(ck, a + (equal ? lOther : Len(Of(*ck) - a)) * u);
        SetNear(co, a - lOther * u);
      }
      break;
    }
    case Type::kTangent: {
      const V v = Of(q) - a;
      double len = Len(v);
      const int32_t refStep = part == 0 ? +1 : -1;
      Neighbour n = NeighbourOf(path, index, refStep, nullptr, false);
      V ref;
      bool has = false;
      if (n.exists && n.index != index) {
        has = Unit(a - Of(n.triple.anchor), &ref);
      } else {
        n = NeighbourOf(path, index, -refStep, nullptr, false);
        if (n.exists && n.index != index) has = Unit(Of(n.triple.anchor) - a, &ref);
      }
      if (has) {
        len = std::max(0.0, Dot(v, ref));  // |v| cos(angle)
        ck->x = ToFixed(a.x + len * ref.x);
        ck->y = ToFixed(a.y + len * ref.y);
        ck->flags &= static_cast<uint16_t>(~kPointAutoControl);
      }
      break;
    }
    case Type::kNone:
      break;
  }
  if (out) *out = t;
  return true;
}

bool TripleMovePart(Obj path, const PathTriple* triple, int32_t index, int part, uint32_t options,
                    const Matrix* m, PathTriple* out, bool force) {
  if (part == 1) return TripleMoveAnchor(path, triple, index, m, out, force);
  return TripleMoveControl(path, triple, index, part, options, m, out, false);
}

void PathAutomaticControls(Obj path) {
  PathEachTriple(path, [&](TripleVisit* v) {
    PathTriple t;
    if (TripleMoveAnchor(v->contour, &v->triple, v->localIndex, nullptr, &t, false)) {
      v->triple = t;
      v->changed = 1;
    }
    return false;
  });
}

namespace {

bool InList(Obj list, Obj item) {
  if (!list || !item || !ObjectIsKindOf(list, kClass_MList)) return false;
  const int32_t n = MListSize(list);
  for (int32_t i = 0; i < n; ++i) {
    if (MListAt(list, i) == item) return true;
  }
  return false;
}

void TransformWhole(Obj comp, const Matrix& m, Obj characters, int depth) {
  Obj list = PathList(comp);
  if (!list || depth > kMaxComponentDepth) return;
  const int32_t n = MListSize(list);
  for (int32_t i = 0; i < n; ++i) {
    Obj e = MListAt(list, i);
    if (!e || !ObjectIsKindOf(e, kClass_GenericPath)) continue;
    if (IsComposite(e)) {
      TransformWhole(e, m, characters, depth + 1);
    } else if (IsComponentRef(e) && InList(characters, CompReferencedChar(e))) {
      Send<sel::TransformComp_t>(e, &m);
    } else {
      Send<sel::Transform_t>(e, &m);
    }
  }
}

// The component scaled in its own coordinates about the corner of its box
// opposite corner k, each direction by its own factor, so that corner k
// follows m.
void ScaleByHandle(Obj comp, int k, const Matrix& m) {
  FixRect own, box;
  Send<sel::FindCompBBox_t>(comp, &own, &box);
  if (own.left > own.right) return;
  Matrix r, inverse;
  Send<sel::GetMatrix_t>(comp, &r, nullptr);
  if (!MatrixInvert(r, &inverse)) return;
  FixPoint corners[4];
  MatrixTransformRect(MatrixFixedIdentity(), own, corners);
  const FixPoint ck = corners[k], co = corners[(k + 2) % 4];
  FixPoint world, moved, local;
  MatrixTransformPoint(r, ck.x, ck.y, &world);
  MatrixTransformPoint(m, world.x, world.y, &moved);
  MatrixTransformPoint(inverse, moved.x, moved.y, &local);
  auto factor = [](Fixed now, Fixed was, Fixed fixedAt) {
    const Fixed before = was - fixedAt;
    return before == 0 ? kFixedOne : FixedDiv(now - fixedAt, before);
  };
  const Fixed sx = factor(local.x, ck.x, co.x), sy = factor(local.y, ck.y, co.y);
  // S: co moved to the origin, scaled, moved back.  MatrixConcat(a, &b)
  // makes b "a, then b".  Transform applies the reference's matrix r
  // first, so handing over r^-1, S, r leaves the reference at S, r.
  Matrix toOrigin, scale, s;
  MatrixSetTranslate(&toOrigin, -co.x, -co.y);
  MatrixSetScale(&scale, sx, sy);
  MatrixSetTranslate(&s, co.x, co.y);
  MatrixConcat(scale, &s);
  MatrixConcat(toOrigin, &s);
  Matrix total = r;
  MatrixConcat(s, &total);
  MatrixConcat(inverse, &total);
  Send<sel::Transform_t>(comp, &total);
}
}  // namespace

void PathTransformSelection(Obj path, int32_t scope, uint32_t word, const Matrix& m, Obj characters) {
  if (!path || !ObjectIsKindOf(path, kClass_GenericPath)) return;
  const int32_t partKey = PathPartKey();
  if (scope == kKeyWholePath || (scope == partKey && (word & kSelWholePath))) {
    if (!characters || !IsComposite(path)) {
      Send<sel::Transform_t>(path, &m);
    } else {
      TransformWhole(path, m, characters, 0);
    }
  } else if (scope == kKeySelection) {
    PathEachTriple(path, [&](TripleVisit* v) {
      if (v->triple.anchor.flags & kPointSelected) {
        MapTriple(m, &v->triple);
        v->changed = 1;
      }
      return false;
    });
    PathEachComponent(path, true, [&](Obj comp, int32_t index) { return TransformSelectedComponent(comp, index, &m); });
  } else if (scope == partKey) {
    const int32_t index = SelWordIndex(word);
    const uint32_t part = SelWordPart(word);
    if (!SelWordIsComponent(word)) {
      if (index < PathTripleCount(path) && part <= 2) {
        PathTriple t;
        Send<sel::PathGetTriple_t>(path, index, &t);
        if (part == 1) {
          MapTriple(m, &t);
        } else {
          TripleMovePart(path, &t, index, static_cast<int>(part), SelWordOptions(word), &m, &t, false);
        }
        if (t.anchor.flags & 0x0010) {
          t.anchor.flags &= static_cast<uint16_t>(~0x0010);
          if (Same(t.in, t.anchor) && Same(t.out, t.anchor)) {
            t.anchor.flags = static_cast<uint16_t>((t.anchor.flags & ~kPointCurve) | kPointCorner);
          }
        }
        Send<sel::PathSetTriple_t>(path, index, &t);
      }
    } else if (Obj comp = PathComponentAt(path, index)) {
      if (part <= 3) {
        ScaleByHandle(comp, static_cast<int>(part), m);
      } else if (part == 4) {
        Send<sel::Transform_t>(comp, &m);
      }
    }
  } else {
    return;
  }
  PathAutomaticControls(path);
}

void PathSetPointType(Obj path, uint32_t request, PointEditResult* result) {
  if (!path || !result) return;
  const int32_t partKey = PathPartKey();
  auto rebuild = [&](PathTriple* t) {
    uint32_t f = request;
    if (f & 0x0001) f = (f & ~0x0001u) | (t->anchor.flags & kPointTypeMask);
    const int32_t code = TripleMake(t, FixPoint{t->in.x, t->in.y}, FixPoint{t->anchor.x, t->anchor.y},
                                    FixPoint{t->out.x, t->out.y}, f);
    return std::pair<int32_t, uint32_t>{code, f};
  };
  if (result->key == partKey) {
    const int32_t index = result->index;
    if ((index & 0x8000) || index >= PathTripleCount(path)) return;
    PathTriple t;
    Send<sel::PathGetTriple_t>(path, index, &t);
    const auto [code, f] = rebuild(&t);
    Send<sel::PathSetTriple_t>(path, index, &t);
    *result = PointEditResult{partKey, static_cast<uint16_t>(index), static_cast<uint8_t>(code),
                              static_cast<uint8_t>((f >> 9) & 1)};
  } else if (result->key == kKeySelection) {
    PathEachTriple(path, [&](TripleVisit* v) {
      if (v->triple.anchor.flags & kPointSelected) {
        rebuild(&v->triple);
        v->changed = 1;
      }
      return false;
    });
  }
}

namespace {
// The type of an untyped anchor: a curve point between two controls in
// line, else a tangent when its neighbouring anchors line up with its
// controls, else a corner.  `neighbour(step)` answers the anchor of the
// next (+1) or previous (-1) connected triple, false when there is none.
template <typename Neighbour>
uint16_t AnchorType(const PathTriple& t, Neighbour&& neighbour) {
  const FixPoint i{t.in.x, t.in.y}, a{t.anchor.x, t.anchor.y}, o{t.out.x, t.out.y};
  if (!Same(t.in, t.anchor) && !Same(t.out, t.anchor) && IsSmoothTriple(i, a, o)) return kPointCurve;
  PathPoint n;
  const bool ns = neighbour(+1, &n) && IsSmoothTriple(i, a, FixPoint{n.x, n.y});
  const bool ps = neighbour(-1, &n) && IsSmoothTriple(o, a, FixPoint{n.x, n.y});
  if ((ns && ps) || (ns && Same(t.out, t.anchor)) || (ps && Same(t.in, t.anchor))) return kPointTangent;
  return kPointCorner;
}

constexpr uint16_t kAnchorTypes = kPointCurve | kPointTangent | kPointCorner;

// A CubicPath's anchors typed straight from its records: its triples are
// read as its own triple walk reads them (triple i: in-control 3i - 1, the
// last record for the first triple, anchor 3i, out-control 3i + 1;
// neighbours wrap round a closed contour only), and each typed triple is
// written back in place as the CubicPath's SetTriple writes it: the anchor
// marked an anchor, each control a line control when it sits on the anchor
// and a cubic one otherwise.  No point moves, so the contour's known
// direction stands.
void AssignCubicPointTypes(Obj contour) {
  const int32_t count = PointArrayCount(contour);
  const int32_t t = count / 3;
  const bool closed = (PathFlags(contour) & kPathClosed) != 0;
  uint8_t* records = ObjectGetElements(contour);
  const auto put = [records](int32_t i, const PathPoint& p) {
    std::memcpy(records + static_cast<size_t>(i) * sizeof(PathPoint), &p, sizeof p);
  };
  for (int32_t k = 0; k < t; ++k) {
    const PathPoint* r = PointArrayRecords(contour);
    const int32_t in = k > 0 ? 3 * k - 1 : count - 1;
    PathTriple triple{r[in], r[3 * k], r[3 * k + 1]};
    if (triple.anchor.flags & kAnchorTypes) continue;
    triple.anchor.flags |= AnchorType(triple, [&](int32_t step, PathPoint* n) {
      int64_t j = int64_t{k} + step;
      if (!closed && (j < 0 || j >= t)) return false;
      j = (j % t + t) % t;
      *n = r[3 * j];
      return true;
    });
    triple.anchor.kind = kPointAnchor;
    const auto control = [&](PathPoint& c) {
      c.kind = (c.x == triple.anchor.x && c.y == triple.anchor.y) ? kPointLine : kPointCubic;
    };
    control(triple.in);
    control(triple.out);
    put(3 * k, triple.anchor);
    put(3 * k + 1, triple.out);
    put(in, triple.in);
  }
}

// The contours of a plain composite path when every member that has
// triples is a CubicPath (the common case of a character read from a
// file); false for anything else (nested composites, other contour kinds).
bool PlainCubicMembers(Obj path, std::vector<Obj>* contours) {
  if (!path || path->classIndex != kClass_CompPath) return false;
  Obj list = Send<sel::GetPathList_t>(path);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return true;
  const int32_t n = MListSize(list);
  for (int32_t i = 0; i < n; ++i) {
    Obj m = MListAt(list, i);
    if (!m || !ObjectIsKindOf(m, kClass_GenericPath) || !ObjectRespondsTo(m, sel::PathCountTriples)) continue;
    if (m->classIndex != kClass_CubicPath) return false;
    contours->push_back(m);
  }
  return true;
}
}  // namespace

void PathAssignPointTypes(Obj path) {
  if (std::vector<Obj> contours; PlainCubicMembers(path, &contours)) {
    for (Obj contour : contours) AssignCubicPointTypes(contour);
    return;
  }
  PathEachTriple(path, [&](TripleVisit* v) {
    PathTriple& t = v->triple;
    if (t.anchor.flags & kAnchorTypes) return false;
    t.anchor.flags |= AnchorType(t, [&](int32_t step, PathPoint* n) {
      PathTriple neighbour;
      if (Send<sel::PathNextConnectedTriple_t>(v->contour, v->localIndex, step, &neighbour) < 0) return false;
      *n = neighbour.anchor;
      return true;
    });
    v->changed = 1;
    return false;
  });
}

void PathResetPointFlags(Obj path, Obj font, uint32_t mask) {
  PathEachTriple(path, [&](TripleVisit* v) {
    if (mask & 0x1) v->triple.in.flags = 0;
    if (mask & 0x2) v->triple.anchor.flags = 0;
    if (mask & 0x4) v->triple.out.flags = 0;
    v->changed = (mask & 0x7) ? 1 : 0;
    return false;
  });
  if (mask & 0x8) PathTidy(path, font);
}

namespace {
// Lists of the path itself (own) lose their dead elements; the outlines of
// referenced characters are only searched for a way back.
void CheckList(Obj list, std::vector<Obj>* ancestors, int depth, bool own) {
  if (!list || !ObjectIsKindOf(list, kClass_MList) || depth > kMaxComponentDepth) return;
  ancestors->push_back(list);
  for (int32_t i = MListSize(list) - 1; i >= 0; --i) {
    Obj e = MListAt(list, i);
    if (!e) continue;
    Obj inner = nullptr;
    if (IsComponentRef(e)) {
      Obj ch = CompReferencedChar(e);
      if (!ch) {
        if (own) MListDelIndex(list, i);
        continue;
      }
      inner = CharOutlineList(ch);
    } else if (IsComposite(e)) {
      inner = PathList(e);
      if (!inner) {
        if (own) MListDelIndex(list, i);
        continue;
      }
    } else {
      continue;
    }
    if (std::find(ancestors->begin(), ancestors->end(), inner) != ancestors->end()) {
      RaiseFailure(kFailSelfReference, 0);
    }
    CheckList(inner, ancestors, depth + 1, own && IsComposite(e));
  }
  ancestors->pop_back();
}

void GiveFont(Obj list, Obj font, int depth) {
  if (!list || !ObjectIsKindOf(list, kClass_MList) || depth > kMaxComponentDepth) return;
  const int32_t n = MListSize(list);
  for (int32_t i = 0; i < n; ++i) {
    Obj e = MListAt(list, i);
    if (IsComponentRef(e)) {
      Obj f = font;
      Send<sel::GetSetFont_t>(e, &f, false);
    } else if (IsComposite(e)) {
      GiveFont(PathList(e), font, depth + 1);
    }
  }
}

// Anchors that are not tangent and whose controls are both manual: the
// longer control (the outgoing one on equal lengths) lines the two up
// through the anchor; only curve points change.
void ControlAlignmentPass(Obj path) {
  PathEachTriple(path, [&](TripleVisit* v) {
    const PathTriple& t = v->triple;
    if (TypeOf(t.anchor) != Type::kCurve || IsAuto(t.in) || IsAuto(t.out)) return false;
    const V a = Of(t.anchor), i = Of(t.in), o = Of(t.out);
    const int part = Len(i - a) > Len(o - a) ? 0 : 2;
    PathTriple out;
    TripleMoveControl(v->contour, &t, v->localIndex, part, 0, &MatrixFixedIdentity(), &out, true);
    if (!(out.in == t.in) || !(out.out == t.out)) {
      v->triple = out;
      v->changed = 1;
    }
    return false;
  });
}
}  // namespace

void PathCheckComponents(Obj path, Obj font) {
  if (!IsComposite(path)) return;
  Obj list = PathList(path);
  if (font) GiveFont(list, font, 0);
  std::vector<Obj> ancestors;
  CheckList(list, &ancestors, 0, true);
}

void PathTidy(Obj path, Obj font) {
  if (!path || !ObjectIsKindOf(path, kClass_GenericPath)) return;
  PathCheckComponents(path, font);
  if (ObjectRespondsTo(path, sel::PathCleanup)) Send<sel::PathCleanup_t>(path);
  PathAssignPointTypes(path);
  PathAutomaticControls(path);
  ControlAlignmentPass(path);
  // The passes write triples back with control kinds of their own; the
  // clean-up's kinds (by segment) again, so that tidying twice changes
  // nothing.
  if (ObjectRespondsTo(path, sel::PathCleanup)) Send<sel::PathCleanup_t>(path);
}

}  // namespace kip
