// The knife: intersections of every contour with the knife path become
// selected anchors, then each contour is cut into open pieces between its
// selected anchors.
#include "kip/model/path_knife.h"

#include <cmath>
#include <new>

#include "kip/model/bezier.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"
#include "path_private.h"

namespace kip {
namespace {

FixBezier SegmentOf(const SegmentVisit& v) {
  return FixBezier{{v.start.anchor.x, v.start.anchor.y},
                   {v.start.out.x, v.start.out.y},
                   {v.end.in.x, v.end.in.y},
                   {v.end.anchor.x, v.end.anchor.y}};
}

// A segment in doubles: its point and derivative at t.
struct Cubic {
  double x[4], y[4];
  explicit Cubic(const FixBezier& b)
      : x{double(b.p0.x), double(b.p1.x), double(b.p2.x), double(b.p3.x)},
        y{double(b.p0.y), double(b.p1.y), double(b.p2.y), double(b.p3.y)} {}
  void At(double t, double* px, double* py, double* dx, double* dy) const {
    const double u = 1 - t;
    *px = u * u * u * x[0] + 3 * u * u * t * x[1] + 3 * u * t * t * x[2] + t * t * t * x[3];
    *py = u * u * u * y[0] + 3 * u * u * t * y[1] + 3 * u * t * t * y[2] + t * t * t * y[3];
    *dx = 3 * (u * u * (x[1] - x[0]) + 2 * u * t * (x[2] - x[1]) + t * t * (x[3] - x[2]));
    *dy = 3 * (u * u * (y[1] - y[0]) + 2 * u * t * (y[2] - y[1]) + t * t * (y[3] - y[2]));
  }
};

// The crossing search works in 16.16 steps and leaves the crossing a few
// hundredths of a unit off: Newton steps on A(t) = B(s) in doubles bring
// it onto both segments.  A step that leaves either segment or does not
// bring the points closer is not taken.
void PolishCrossing(const FixBezier& a, const FixBezier& b, Fixed* tA, Fixed* tB, FixPoint* point) {
  const Cubic ca(a), cb(b);
  double t = *tA / 65536.0, s = *tB / 65536.0;
  double ax, ay, adx, ady, bx, by, bdx, bdy;
  ca.At(t, &ax, &ay, &adx, &ady);
  cb.At(s, &bx, &by, &bdx, &bdy);
  double gap = std::hypot(ax - bx, ay - by);
  for (int step = 0; step < 8 && gap > 1e-3; ++step) {
    // Solve [adx -bdx; ady -bdy] (dt, ds) = -(A - B).
    const double det = adx * -bdy - -bdx * ady;
    if (std::fabs(det) < 1e-9) break;
    const double fx = ax - bx, fy = ay - by;
    const double dt = (-fx * -bdy - -bdx * -fy) / det;
    const double ds = (adx * -fy - ady * -fx) / det;
    const double nt = t + dt, ns = s + ds;
    if (!(nt >= 0 && nt <= 1 && ns >= 0 && ns <= 1)) break;
    double nax, nay, nadx, nady, nbx, nby, nbdx, nbdy;
    ca.At(nt, &nax, &nay, &nadx, &nady);
    cb.At(ns, &nbx, &nby, &nbdx, &nbdy);
    const double ngap = std::hypot(nax - nbx, nay - nby);
    if (!(ngap < gap)) break;
    t = nt, s = ns, gap = ngap;
    ax = nax, ay = nay, adx = nadx, ady = nady, bx = nbx, by = nby, bdx = nbdx, bdy = nbdy;
  }
  *tA = static_cast<Fixed>(std::lround(t * 65536.0));
  *tB = static_cast<Fixed>(std::lround(s * 65536.0));
  point->x = static_cast<Fixed>(std::lround(ax));
  point->y = static_cast<Fixed>(std::lround(ay));
}

double Gap(const FixPoint& p, const PathPoint& a) {
  return std::hypot(static_cast<double>(p.x) - a.x, static_cast<double>(p.y) - a.y);
}

struct Cut {
  Obj knife = nullptr;
  double tolerance = 0;
  int32_t crossings = 0;
  Obj insertions = nullptr;
  int32_t records = 0;
  SegmentVisit* member = nullptr;
  FixBezier memberSeg;
  FixBezierPoly memberPoly;
};

// For one knife segment: the crossings with the member's current segment.
// Only the member's side matters: the knife clone is dropped afterwards.
bool KnifeSegment(SegmentVisit* k, void* data) {
  auto* c = static_cast<Cut*>(data);
  if (k->endIndex < 0) return false;
  CrossingRec rec;
  rec.curA = c->memberSeg;
  rec.curB = SegmentOf(*k);
  BezierToPoly(rec.curA, &rec.polyCurA);
  BezierToPoly(rec.curB, &rec.polyCurB);
  rec.findAll = 1;
  const int n = CrossingFind(&rec);
  SegmentVisit* m = c->member;
  for (int i = 0; i < n; ++i) {
    FixPoint p;
    PolishCrossing(rec.curA, rec.curB, &rec.tA[i], &rec.tB[i], &p);
    if (Gap(p, m->start.anchor) < c->tolerance) {
      m->start.anchor.flags |= kPointSelected;
      m->changedMask |= 2;
    } else if (Gap(p, m->end.anchor) < c->tolerance) {
      m->end.anchor.flags |= kPointSelected;
      m->changedMask |= 4;
    } else {
      AddInsertPoint(c->insertions, &c->records, m->startLocal, rec.tA[i], p);
    }
  }
  c->crossings += n;
  return false;
}

bool MemberSegment(SegmentVisit* v, void* data) {
  auto* c = static_cast<Cut*>(data);
  if (v->endIndex < 0) return false;
  c->member = v;
  c->memberSeg = SegmentOf(*v);
  BezierToPoly(c->memberSeg, &c->memberPoly);
  Send<sel::PathTripleSegForAll_t>(c->knife, &KnifeSegment, c);
  c->member = nullptr;
  return false;
}

// Finds the crossings of one member with the knife and inserts the new
// anchors (selected) into it.
void Intersect(Obj member, Cut* c) {
  c->records = 0;
  c->insertions = ObjectRetain(NewPointInsertArray());
  try {
    Send<sel::PathTripleSegForAll_t>(member, &MemberSegment, c);
    PointInsertSort(c->insertions, c->records);
    PathInsertPointsAt(c->insertions, c->records, member, true);
  } catch (const Failure& f) {
    ObjectReleaseRef(&c->insertions);
    if (IsMemoryErrorCode(f.code())) RaiseFailure(kFailPathTooComplex, 0);
    throw;
  } catch (const std::bad_alloc&) {
    ObjectReleaseRef(&c->insertions);
    RaiseFailure(kFailPathTooComplex, 0);
  }
  ObjectReleaseRef(&c->insertions);
}

bool HasSelectedAnchor(Obj contour, int32_t* first) {
  const int32_t n = Send<sel::PathCountTriples_t>(contour);
  for (int32_t i = 0; i < n; ++i) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(contour, i, &t);
    if (t.anchor.flags & kPointSelected) {
      *first = i;
      return true;
    }
  }
  return false;
}

void Append(Obj piece, const PathTriple& t) {
  Send<sel::PathInsertTriple_t>(piece, Send<sel::PathCountTriples_t>(piece) - 1, false, &t);
}

// Appends the open pieces of a contour between its selected anchors.
void SplitInto(Obj contour, int32_t s, Obj pieces) {
  const int32_t n = Send<sel::PathCountTriples_t>(contour);
  const bool closed = Send<sel::IsClosed_t>(contour);
  auto open = [&]() {
    Obj piece = NewCubicPath();
    MListInsLast(pieces, piece);
    return piece;
  };
  Obj piece = open();
  PathTriple t;
  Send<sel::PathGetTriple_t>(contour, s, &t);
  Append(piece, t);
  int32_t i = s;
  for (int32_t guard = 0; guard < n; ++guard) {
    i = Send<sel::PathNextTriple_t>(contour, i, +1, &t);
    if (!closed && i == 0) {
      // The open contour's start begins a piece of its own; a piece of one
      // anchor left at its end is no contour worth keeping.
      if (Send<sel::PathCountTriples_t>(piece) < 2) MListDelItem(pieces, piece);
      if (s == 0) break;
      piece = open();
      Append(piece, t);
      continue;
    }
    if (i == s) {
      // Back at the start: the last piece ends here.
      Append(piece, t);
      break;
    }
    Append(piece, t);
    if (t.anchor.flags & kPointSelected) {
      piece = open();
      Append(piece, t);
    }
  }
}

// Replaces every cubic contour of the list that has a selected anchor by
// its open pieces between selected anchors; other members stay as they are.
void SplitAtSelectedAnchors(Obj list) {
  const int32_t members = MListSize(list);
  Obj pieces = ObjectRetain(Send<sel::NewMList_t>(kClass_MListExt));
  try {
    for (int32_t i = 0; i < members; ++i) {
      Obj m = MListAt(list, i);
      if (!m) continue;
      int32_t s = 0;
      if (ObjectIsKindOf(m, kClass_CubicPath) && HasSelectedAnchor(m, &s)) {
        SplitInto(m, s, pieces);
      } else {
        MListInsLast(pieces, m);
      }
    }
    Send<sel::MListDelAll_t>(list);
    for (int32_t i = 0; i < MListSize(pieces); ++i) MListInsLast(list, MListAt(pieces, i));
  } catch (...) {
    ObjectRelease(pieces);
    throw;
  }
  ObjectRelease(pieces);
}

}  // namespace

bool CompPathCut(Obj composite, Obj knife, Fixed tolerance, int32_t* crossings) {
  if (crossings) *crossings = 0;
  if (!composite || !ObjectIsKindOf(composite, kClass_CompPath) || !knife ||
      !ObjectRespondsTo(knife, sel::PathTripleSegForAll)) {
    return false;
  }
  Obj list = GetObjField(composite->data, kPathListOffset);
  if (!list || !ObjectIsKindOf(list, kClass_MList)) return false;
  Send<sel::PathTripleForAll_t>(composite, &TripleSetSelected, nullptr);

  Cut cut;
  cut.tolerance = static_cast<double>(tolerance);
  const int32_t members = MListSize(list);
  for (int32_t i = 0; i < members; ++i) {
    Obj m = MListAt(list, i);
    if (!m || !ObjectIsKindOf(m, kClass_CubicPath) || Send<sel::PathCountTriples_t>(m) == 0) continue;
    cut.knife = ObjectRetain(Send<sel::Clone_t>(knife));
    try {
      Intersect(m, &cut);
    } catch (...) {
      ObjectReleaseRef(&cut.knife);
      throw;
    }
    ObjectReleaseRef(&cut.knife);
  }

  SplitAtSelectedAnchors(list);
  if (crossings) *crossings = cut.crossings;
  return cut.crossings > 0;
}

Obj PathSplitSelected(Obj path) {
  if (!path || !ObjectIsKindOf(path, kClass_CompPath)) return nullptr;
  Obj copy = Send<sel::Clone_t>(path);
  Obj list = GetObjField(copy->data, kPathListOffset);
  if (list && ObjectIsKindOf(list, kClass_MList)) {
    try {
      SplitAtSelectedAnchors(list);
    } catch (...) {
      ObjectFree(copy);
      throw;
    }
  }
  return copy;
}

}  // namespace kip
