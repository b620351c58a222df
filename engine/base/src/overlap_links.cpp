// How each kind of overlap link cuts itself into the sweep's straight edges
// and replays the part of itself that a result edge covers.
#include <initializer_list>

#include "kip/engine/overlap.h"

namespace eng {
namespace {

bool InSweepRange(std::initializer_list<const IPOINT*> points) {
  for (const IPOINT* p : points) {
    if (p->x < -kSweepKeyMax || p->x > kSweepKeyMax || p->y < -kSweepKeyMax || p->y > kSweepKeyMax) return false;
  }
  return true;
}

// The edges of a flattened cubic (40 steps): one per consecutive pair of
// flattened points, each covering the parameters of its two points.
void DecomposeCubic(const CURVE& c, int position, uint8_t kind, LINK* owner, OVERLAP* engine) {
  FLATPOINT flat[kMaxFlatPoints + 1];
  flat[0] = FLATPOINT(c.p0, 0);
  const int n = c.FlattenIndexed(flat, kMaxFlatPoints);
  if (n <= 0) return;
  const double last = flat[n].step;
  double t0 = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double t1 = i == n ? 1.0 : flat[i].step / last;
    if (flat[i].point == flat[i - 1].point) continue;
    uint8_t flags = kind;
    if (i == 1 && (position & 1)) flags |= OLEDGE::kBeginsContour;
    if (i == n && (position & 2)) flags |= OLEDGE::kEndsContour;
    engine->AddInputEdge(flat[i - 1].point, flat[i].point, t0, t1, owner, flags);
    t0 = t1;
  }
}

}  // namespace

void VECTORLINK::Decompose(int position, OVERLAP* engine) {
  if (!InSweepRange({&p0, &p1})) Throw(kErrDegenerate);
  if (p0 == p1) return;
  uint8_t flags = 0;
  if (position & 1) flags |= OLEDGE::kBeginsContour;
  if (position & 2) flags |= OLEDGE::kEndsContour;
  engine->AddInputEdge(p0, p1, 0.0, 1.0, this, flags);
}

void CURVELINK::Decompose(int position, OVERLAP* engine) {
  if (!InSweepRange({&p0, &p1, &p2, &p3})) Throw(kErrDegenerate);
  DecomposeCubic(*this, position, OLEDGE::kCurvePiece, this, engine);
}

void SPLINELINK::Decompose(int position, OVERLAP* engine) {
  if (!InSweepRange({&p0, &p1, &p2})) Throw(kErrDegenerate);
  DecomposeCubic(ToCubic(), position, OLEDGE::kSplinePiece, this, engine);
}

void VECTORLINK::EmitPiece(CONTOUR_ITERATOR* it, const OLEDGE* edge) const {
  const VECTOR v(edge->p0 / 2, edge->p1 / 2);
  it->VectorTo(&v);
}

void CURVELINK::EmitPiece(CONTOUR_ITERATOR* it, const OLEDGE* edge) const {
  CURVE s = Segment(edge->t0, edge->t1);
  // The ends go to the edge's exact points; the controls move with them so
  // that the tangents keep their directions.
  s.p1 = s.p1 + (edge->p0 - s.p0);
  s.p0 = edge->p0;
  s.p2 = s.p2 + (edge->p1 - s.p3);
  s.p3 = edge->p1;
  const CURVE halved(s.p0 / 2, s.p1 / 2, s.p2 / 2, s.p3 / 2);
  it->CurveTo(&halved);
}

void SPLINELINK::EmitPiece(CONTOUR_ITERATOR* it, const OLEDGE* edge) const {
  SHORTSPLINE s = Segment(edge->t0, edge->t1);
  s.p1 = s.p1 + (edge->p0 - s.p0);
  s.p0 = edge->p0;
  s.p2 = edge->p1;
  it->SplineTo(&s, endsOnCurve);
}

}  // namespace eng
