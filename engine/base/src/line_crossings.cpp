// Where straight segments, cubics and quadratic pieces cross a straight line,
// the intersecting iterator built on it, and the split at inflections.
#include <cmath>

#include "kip/engine/extremes_iterator.h"
#include "kip/engine/inflections.h"
#include "kip/engine/numeric.h"
#include "kip/engine/segments.h"

namespace eng {

// --- segments and lines ----------------------------------------------------------------

namespace {

// The crossing found on a flattened piece can lie off the curve itself by
// the flattening's error (several units for long curves).  When the curve
// crosses the line between the parameters a and b, the crossing is moved
// onto it by bisecting the curve's signed distance from the line.
template <typename Segment>
double OnLine(const Segment& seg, const VECTOR& line, double a, double b, double t) {
  const DPOINT origin(line.p0);
  const DPOINT dir = DPOINT(line.p1) - origin;
  auto side = [&](double u) { return dir.Cross(seg.PointAt(u) - origin); };
  double fa = side(a);
  const double fb = side(b);
  if (fa == 0.0) return a;
  if (fb == 0.0) return b;
  if ((fa < 0) == (fb < 0)) return t;
  for (int k = 0; k < 60 && b - a > 1e-12; ++k) {
    const double m = a + (b - a) / 2;
    const double fm = side(m);
    if (fm == 0.0) return m;
    if ((fm < 0) == (fa < 0)) {
      a = m;
      fa = fm;
    } else {
      b = m;
    }
  }
  return a + (b - a) / 2;
}

}  // namespace

int VECTOR::IntersectParameters(const VECTOR* other, double* tThis, double* tOther) const {
  if (!Bounds().Intersects(other->Bounds())) return 0;
  const IPOINT d = p1 - p0;
  const IPOINT e = other->p1 - other->p0;
  const IPOINT w = other->p0 - p0;
  const int64_t den = d.Cross(e);
  if (den == 0) return 0;
  const double s = static_cast<double>(w.Cross(e)) / static_cast<double>(den);
  const double u = static_cast<double>(w.Cross(d)) / static_cast<double>(den);
  *tThis = s;
  *tOther = u;
  return s >= 0.0 && s <= 1.0 && u >= 0.0 && u <= 1.0 ? 1 : 0;
}

int VECTOR::Intersect(const VECTOR* other, DPOINT* at, double* t) const {
  double s = 0.0, u = 0.0;
  if (!IntersectParameters(other, &s, &u)) return 0;
  const IPOINT d = p1 - p0;
  *at = DPOINT(p0.x + s * d.x, p0.y + s * d.y);
  if (t != nullptr) *t = s;
  return 1;
}

double VECTOR::DistanceFraction(const DPOINT& p) const {
  const double len2 = static_cast<double>((p1 - p0).Length2());
  if (len2 == 0.0) return 0.0;
  return std::sqrt(DPOINT(p0).Distance2(p) / len2);
}

namespace {

// The walk shared by both splits: flatten, find the crossings of the
// flattened pieces with the line in order, and call the piece function for
// the intervals between them.  estimate(i, crossing, ta, tb) gives the
// crossing's parameter on the piece from entry i - 1 to entry i (whose
// parameters are ta and tb); OnLine then moves it onto the segment itself.
template <typename Segment, typename Estimate>
int SplitFlattenedAtLine(const Segment& seg, const VECTOR& line, int steps, CurvePieceFn piece, void* context,
                         Estimate estimate) {
  FLATPOINT flat[kMaxFlatPoints + 1];
  flat[0] = FLATPOINT(seg.p0, 0);
  const int n = seg.ControlBox().Intersects(line.Bounds()) ? seg.FlattenIndexed(flat, steps) : 0;
  if (n <= 0) {
    piece(context, 0.0, 1.0);
    return 0;
  }
  const double last = flat[n].step;
  double prev = 0.0;
  int found = 0;
  for (int i = 1; i <= n; ++i) {
    const VECTOR chord(flat[i - 1].point, flat[i].point);
    DPOINT x;
    if (!chord.Intersect(&line, &x, nullptr)) continue;
    const double ta = flat[i - 1].step / last, tb = flat[i].step / last;
    const double t = OnLine(seg, line, ta, tb, estimate(flat, i, x, ta, tb));
    piece(context, prev, t);
    prev = t;
    found = 1;
  }
  if (prev < 1.0) piece(context, prev, 1.0);
  return found;
}

}  // namespace

int CURVE::SplitAtLine(CurvePieceFn piece, void* context, const VECTOR* line, int steps) const {
  // Halve the bracket of flattened parameters toward the rounded crossing.
  auto estimate = [this](const FLATPOINT* flat, int i, const DPOINT& x, double ta, double tb) {
    const IPOINT s = IPOINT::RoundedFrom(x);
    IPOINT a = flat[i - 1].point, b = flat[i].point;
    int64_t da = s.Distance2(a), db = s.Distance2(b);
    for (int k = 0; k < 10 && (da < db ? da : db) > 0; ++k) {
      const double m = ta + (tb - ta) / 2;
      if (da < db) {
        tb = m;
        b = IPointAt(m);
        db = s.Distance2(b);
      } else {
        ta = m;
        a = IPointAt(m);
        da = s.Distance2(a);
      }
    }
    return (ta + tb) / 2;
  };
  return SplitFlattenedAtLine(*this, *line, steps, piece, context, estimate);
}

int SHORTSPLINE::SplitAtLine(CurvePieceFn piece, void* context, const VECTOR* line, int steps) const {
  // The quadratic is doubled: so is the line.  The crossing's parameter is
  // interpolated along its flattened piece.
  auto estimate = [](const FLATPOINT* flat, int i, const DPOINT& x, double ta, double tb) {
    return ta + VECTOR(flat[i - 1].point, flat[i].point).DistanceFraction(x) * (tb - ta);
  };
  return SplitFlattenedAtLine(*this, VECTOR(line->p0 * 2, line->p1 * 2), steps, piece, context, estimate);
}

// --- INTERSECT_ITERATOR -------------------------------------------------------------------

namespace {

// The pieces of one split quadratic: each goes to the downstream iterator
// (and every master's piece of the walk's splines to its iterator) with
// flag 1 and an on-curve end, but the last, which keeps the piece's own
// endsOnCurve and flag 0.
struct SplinePieceSink {
  CONTOUR_ITERATOR* downstream = nullptr;
  SHORTSPLINE spline;
  int endsOnCurve = 0;
  const CONTOUR_ITERATOR* source = nullptr;
  CONTOUR_ITERATOR** masterIterators = nullptr;
  int masters = 0;

  static void Emit(void* context, double from, double to) {
    const auto* sink = static_cast<const SplinePieceSink*>(context);
    const int flag = to != 1.0 ? 1 : 0;
    const int ends = flag ? 1 : sink->endsOnCurve;
    const SHORTSPLINE piece = sink->spline.Segment(from, to);
    sink->downstream->SplineToEx(&piece, ends, flag);
    if (sink->masterIterators == nullptr) return;
    for (int j = 0; j < sink->masters && j < kMaxMasters; ++j) {
      if (sink->masterIterators[j] == nullptr) continue;
      const SHORTSPLINE mp = sink->source->splines[j].Segment(from, to);
      sink->masterIterators[j]->SplineToEx(&mp, ends, flag);
    }
  }
};

}  // namespace

void INTERSECT_ITERATOR::Begin() {
  downstream->Begin();
  ForMasters([](int, CONTOUR_ITERATOR* it) { it->Begin(); });
}

void INTERSECT_ITERATOR::End() {
  downstream->End();
  ForMasters([](int, CONTOUR_ITERATOR* it) { it->End(); });
}

void INTERSECT_ITERATOR::MoveTo(const IPOINT* p, int flags) {
  start = *p;
  downstream->MoveTo(p, flags);
  ForMasters([&](int j, CONTOUR_ITERATOR* it) { it->MoveTo(&points[j], 0); });
  current = *p;
  moveFlags = flags;
}

void INTERSECT_ITERATOR::CrossStraight(const IPOINT& p) {
  const VECTOR seg(current, p);
  DPOINT x;
  double t = 0.0;
  if (!seg.Intersect(&line, &x, &t)) return;
  crossed = 1;
  const IPOINT at = IPOINT::RoundedFrom(x);
  downstream->PointTo(&at, 1);
  ForMasters([&](int j, CONTOUR_ITERATOR* it) {
    const IPOINT mp = vectors[j].IPointAt(t);
    it->PointTo(&mp, 1);
  });
}

void INTERSECT_ITERATOR::LineTo(const IPOINT* p) {
  CrossStraight(*p);
  downstream->LineTo(p);
  ForMasters([&](int j, CONTOUR_ITERATOR* it) { it->LineTo(&vectors[j].p1); });
  current = *p;
}

void INTERSECT_ITERATOR::CurveTo(const CURVE* c) {
  CurvePieceSink sink;
  sink.downstream = downstream;
  sink.curve = *c;
  sink.source = this;
  sink.masterIterators = masterIterators;
  sink.masters = masters;
  if (c->SplitAtLine(&CurvePieceSink::Emit, &sink, &line, 40)) crossed = 1;
  current = c->p3;
}

void INTERSECT_ITERATOR::SplineTo(const SHORTSPLINE* s, int endsOnCurve) {
  SplinePieceSink sink;
  sink.downstream = downstream;
  sink.spline = *s;
  sink.endsOnCurve = endsOnCurve;
  sink.source = this;
  sink.masterIterators = masterIterators;
  sink.masters = masters;
  if (s->SplitAtLine(&SplinePieceSink::Emit, &sink, &line, 40)) crossed = 1;
  current = s->p2 / 2;
}

void INTERSECT_ITERATOR::ClosePath() {
  if (moveFlags != 0x8000 && current != start) CrossStraight(start);
  downstream->ClosePath();
  ForMasters([](int, CONTOUR_ITERATOR* it) { it->ClosePath(); });
}

// --- inflections ------------------------------------------------------------------------------

int KeepInnerParameters(int n, double* t, double margin) {
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (t[i] > margin && t[i] < 1.0 - margin) t[kept++] = t[i];
  }
  return kept;
}

void SplitCurveAtInflections(CONTOUR_ITERATOR* downstream, const CURVE* c) {
  const IPOINT d1 = c->p1 - c->p0;
  const IPOINT d2 = c->p2 - c->p1;
  const IPOINT d = d2 - d1;
  const IPOINT a = (c->p3 - c->p2) - d2 * 2 + d1;
  double roots[2];
  int n = SolveQuadraticUnit(roots, static_cast<double>(d.Cross(a)), static_cast<double>(d1.Cross(a)),
                             static_cast<double>(d1.Cross(d)));
  n = KeepInnerParameters(n, roots, 0.05);
  if (n == 0) {
    downstream->CurveTo(c);
    return;
  }
  if (n == 2 && roots[1] < roots[0]) std::swap(roots[0], roots[1]);
  const CURVE first = c->SplitFirst(roots[0]);
  downstream->CurveTo(&first);
  if (n == 2) {
    const CURVE middle = c->Segment(roots[0], roots[1]);
    downstream->CurveTo(&middle);
  }
  const CURVE last = c->SplitSecond(roots[n - 1]);
  downstream->CurveTo(&last);
}

}  // namespace eng
