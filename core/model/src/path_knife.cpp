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
    BezierPolyEval(c->memberPoly, rec.tA[i], &p);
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
  if (crossings) *crossings = cut.crossings;
  return cut.crossings > 0;
}

}  // namespace kip
