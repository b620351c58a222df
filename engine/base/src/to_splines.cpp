// Cubic-to-quadratic conversion: the piece test, the single- and
// multiple-master converters and the converting iterator.
#include "kip/engine/to_splines.h"

#include <algorithm>

namespace eng {
namespace {

// Compared with squared distances, so about 1.41 units.
constexpr double kPieceTolerance = 2.0;
// Sizes the point buffers and is also the last attempt. That attempt is even and skips the test,
// so it cannot fail, and the search always ends with a result.
constexpr int kMaxPieces = 10;
// Retracted-handle curves are halved at most this often (coordinates stay
// below 2^21, so the halves are points long before).
constexpr int kMaxHalvings = 24;
// Attempts: one piece through the tangents' crossing, two pieces with the
// handles at a fixed ratio, then n pieces.
constexpr int kOnePiece = 1;
// A tag, not a number of pieces: a plain 2 already stands for the general attempt with two pieces.
constexpr int kTwoPieces = 0;

IPOINT ToIPoint(const DPOINT& p) { return IPOINT::RoundedFrom(p); }

// from + (to - from) × k, the offset rounded.
IPOINT Toward(const IPOINT& from, const IPOINT& to, double k) {
  return from + ToIPoint((DPOINT(to) - DPOINT(from)) * k);
}

bool IsFlat(const CURVE& c) { return c.InflectionCoefficients().IsZero(); }
bool AllEqual(const CURVE& c) { return c.p0 == c.p1 && c.p1 == c.p2 && c.p2 == c.p3; }

// The off-curve points of one attempt for c (the run from c.p0 to c.p3),
// tested piece by piece (the ten-piece attempt untested); 0 when it fails.
int AttemptPoints(const CURVE& c, int attempt, IPOINT out[kMaxPieces]) {
  const DPOINT p0(c.p0);
  const DPOINT p3(c.p3);
  const DPOINT d1 = DPOINT(c.p1) - p0;
  const DPOINT d2 = DPOINT(c.p2) - DPOINT(c.p1);
  const DPOINT d3 = p3 - DPOINT(c.p2);
  if (attempt == kOnePiece) {
    // The cross product vanishes when the end tangents are parallel or one is missing, and then
    // there is no single crossing to use.
    const double g = d1.Cross(d3);
    if (DAbs(g) <= 0.01) return 0;
    // For (0, 0), (0, 20), (10, 30), (30, 30) the quotient is 0.5, so u is 1.5 and the off-curve
    // point is (30, 30) - 1.5 * (20, 0) = (0, 30), where the tangents cross.
    const double u = d1.Cross(d2) / g + 1.0;
    out[0] = ToIPoint(p3 - d3 * u);
    return TestQuadraticPiece(c, 0, 1, p0, DPOINT(out[0]), p3, kPieceTolerance) ? 1 : 0;
  }
  if (attempt == kTwoPieces) {
    out[0] = Toward(c.p0, c.p1, 0.7546);
    out[1] = Toward(c.p3, c.p2, 0.7546);
    const DPOINT m = (DPOINT(out[0]) + DPOINT(out[1])) * 0.5;
    return TestQuadraticPiece(c, 0, 0.5, p0, DPOINT(out[0]), m, kPieceTolerance) &&
                   TestQuadraticPiece(c, 0.5, 1, m, DPOINT(out[1]), p3, kPieceTolerance)
               ? 2
               : 0;
  }
  const int n = attempt;
  double k;
  DPOINT r;
  if (n % 2 == 0) {
    // Matches the cubic's derivative at the start: a quadratic over 1/n of the range has 2n times
    // its control's offset, the cubic 3 times its handle. Four pieces give 0.375 of the handle.
    k = 1.5 / n;
    r = DPOINT(c.p1);
  } else if (c.p0 == c.p1) {
    k = 1.0 / (static_cast<double>(n) * n * n);
    r = DPOINT(c.p2);
  } else if (c.p2 == c.p3) {
    k = (3.0 * n * n - 1.0) / (2.0 * n * n * n);
    r = DPOINT(c.p1);
  } else {
    // An odd count needs a handle retracted at one of the ends; any other curve fails the attempt.
    return 0;
  }
  DPOINT q = p0 + (r - p0) * k;
  out[0] = ToIPoint(q);
  for (int i = 1; i < n; ++i) {
    // Puts each joint, the midpoint of two neighbouring controls, on the cubic: with the curve at
    // 50 and the last control at 40 the next is 60. The unrounded value is carried on, so rounding
    // does not build up along the chain.
    q = c.PointAt(static_cast<double>(i) / n) * 2.0 - q;
    out[i] = ToIPoint(q);
  }
  if (n < kMaxPieces) {
    DPOINT a = p0;
    double t = 0.0;
    for (int i = 1; i < n; ++i) {
      const DPOINT m = (DPOINT(out[i - 1]) + DPOINT(out[i])) * 0.5;
      const double ti = static_cast<double>(i) / n;
      if (!TestQuadraticPiece(c, t, ti, a, DPOINT(out[i - 1]), m, kPieceTolerance)) return 0;
      a = m;
      t = ti;
    }
    // The last piece ends at the true end point instead of a midpoint.
    if (!TestQuadraticPiece(c, t, 1, a, DPOINT(out[n - 1]), p3, kPieceTolerance)) return 0;
  }
  return n;
}

// The attempts in order: one piece, two pieces, then 2 .. 10 pieces (every
// count when `everyCount`, else the even ones).
int Attempts(bool everyCount, int list[16]) {
  // At most 11 entries, so the list of 16 has room; without everyCount they are 1, 0, 2, 4, 6, 8,
  // 10.
  int n = 0;
  list[n++] = kOnePiece;
  list[n++] = kTwoPieces;
  for (int k = 2; k <= kMaxPieces; k += everyCount ? 1 : 2) list[n++] = k;
  return n;
}

}  // namespace

// --- DCURVE and the piece test ---------------------------------------------------------

DPOINT DCURVE::PointAt(double t) const {
  const double s = 1.0 - t;
  return p0 * (s * s * s) + p1 * (3.0 * t * s * s) + p2 * (3.0 * t * t * s) + p3 * (t * t * t);
}

// With three equal arguments this is the point on the curve; mixed arguments give the control
// points of a part of it, which is how SubCurve uses it.
DPOINT DCURVE::Blossom(double u, double v, double w) const {
  const double a = (1 - u) * (1 - v) * (1 - w);
  const double b = (1 - u) * (1 - v) * w + (1 - u) * v * (1 - w) + u * (1 - v) * (1 - w);
  const double c = (1 - u) * v * w + u * (1 - v) * w + u * v * (1 - w);
  const double d = u * v * w;
  return p0 * a + p1 * b + p2 * c + p3 * d;
}

DCURVE DCURVE::SubCurve(double a, double b) const {
  DCURVE s;
  s.p0 = Blossom(a, a, a);
  // For a = 0 and b = 0.5 this is the middle of p0 and p1, the first control of the left half.
  s.p1 = Blossom(a, a, b);
  s.p2 = Blossom(a, b, b);
  s.p3 = Blossom(b, b, b);
  return s;
}

// Tells whether the quadratic a, b, e stays close to the cubic between t0 and t1. The quadratic is
// raised to a cubic, so that the two can be compared control by control.
int TestQuadraticPiece(const CURVE& c, double t0, double t1, const DPOINT& a, const DPOINT& b, const DPOINT& e,
                       double tolerance) {
  const DCURVE s = DCURVE(&c).SubCurve(t0, t1);
  const DPOINT q1 = (a + b * 2.0) * (1.0 / 3.0);
  const DPOINT q2 = (e + b * 2.0) * (1.0 / 3.0);
  const DPOINT d0 = s.p0 - a;
  if (d0.Length2() > tolerance) return 0;
  const DPOINT d3 = s.p3 - e;
  if (d3.Length2() > tolerance) return 0;
  // Mixes a quarter of the end difference with three quarters of the inner one. If the ends agree,
  // an inner difference of 1.8 becomes 1.35, squared 1.82, and passes a tolerance of 2; a
  // difference of 2 gives 2.25 and fails.
  const DPOINT d1 = d0 + ((s.p1 - q1) - d0) * 0.75;
  if (d1.Length2() > tolerance) return 0;
  const DPOINT d2 = d3 + ((s.p2 - q2) - d3) * 0.75;
  if (d2.Length2() > tolerance) return 0;
  return 1;
}

// --- TO_SPLINES_HELPER ---------------------------------------------------------------------

int TO_SPLINES_HELPER::TestQuadratic(const CURVE* c, double t0, double t1, const DPOINT* a, const IPOINT* b,
                                     const DPOINT* e) {
  return TestQuadraticPiece(*c, t0, t1, *a, DPOINT(*b), *e, kPieceTolerance);
}

int TO_SPLINES_HELPER::TestAtThreeQuarters(const CURVE* c, const DPOINT* a, const IPOINT* b, const DPOINT* e) {
  const DPOINT q = (*a + DPOINT(*b) * 3.0 + *e) * 0.25;
  return (c->PointAt(0.75) - q).Length2() <= 2.0 ? 1 : 0;
}

void TO_SPLINES_HELPER::AddPointsIfNew(const IPOINT p[2]) {
  AddPointIfNew(&p[0]);
  AddPointIfNew(&p[1]);
}

void TO_SPLINES_HELPER::Begin(const CURVE* c) {
  suppressLine = 1;
  pendingOff = 0;
  Start(c);
  suppressLine = 0;
  // Set after Start, so the count that CurveTo passes to the map begins at one whatever Start did
  // to it.
  emitted = 1;
}

void TO_SPLINES_HELPER::Convert(const CURVE* curve) { ConvertHalves(curve, 0); }

// Sends one cubic as quadratic points, ending with its own end point. Curves with a retracted
// handle are halved until ordinary attempts apply; the others take the first attempt that passes.
void TO_SPLINES_HELPER::ConvertHalves(const CURVE* curve, int depth) {
  const CURVE c = *curve;
  AddPointIfNew(&c.p0);
  auto on = [this](const IPOINT& p) { Point(&p, 1); };
  auto off = [this](const IPOINT& p) { Point(&p, 0); };
  if ((c.p0 == c.p1 && c.p2 == c.p3) || depth >= kMaxHalvings) {
    on(c.p3);
    return;
  }
  // A curve beyond 2^21, or a flat one (whose controls may still run past
  // its ends), becomes its chord without a test.
  if (c.IsTooLarge()) {
    ++untested;
    on(c.p3);
    return;
  }
  if (IsFlat(c)) {
    ++untested;
    AddPointIfNew(&c.p3);
    on(c.p3);
    return;
  }
  if (c.p0 == c.p1) {
    if (c.p0.Near(c.p2, 1) && c.p2.Near(c.p3, 1)) {
      ++untested;
      off(c.p2);
      on(c.p3);
      return;
    }
    // Only the half at the retracted end keeps a missing handle. It becomes one quadratic, and the
    // other half goes round again.
    const CURVE a = c.SplitFirst(0.5);
    const CURVE b = c.SplitSecond(0.5);
    if (!AllEqual(a)) {
      if (!IsFlat(a)) {
        // On one axis, controls 0, 0, 60, 100 give a half with its last control at 15 and its end
        // at 35; the offset -17.6 rounds to -18, so the off-curve point is 17.
        off(Toward(a.p3, a.p2, 0.88));
        ++untested;
      }
      on(a.p3);
    }
    ConvertHalves(&b, depth + 1);
    return;
  }
  if (c.p2 == c.p3) {
    if (c.p0.Near(c.p1, 1) && c.p1.Near(c.p2, 1)) {
      ++untested;
      off(c.p1);
      on(c.p3);
      return;
    }
    const CURVE a = c.SplitFirst(0.5);
    const CURVE b = c.SplitSecond(0.5);
    // The mirror case: here the first half is the one that recurses, and it must go out first
    // because the receiver gets points in curve order.
    ConvertHalves(&a, depth + 1);
    if (!AllEqual(b)) {
      if (!IsFlat(b)) {
        off(Toward(b.p0, b.p1, 0.88));
        ++untested;
      }
      on(b.p3);
    }
    return;
  }
  int attempts[16];
  const int count = Attempts(c.InflectionCoefficients().HasDoubleRoot(), attempts);
  IPOINT points[kMaxPieces];
  for (int i = 0; i < count; ++i) {
    // Points wait in the buffer until the whole attempt has passed, so a failed one sends nothing.
    const int n = AttemptPoints(c, attempts[i], points);
    if (n == 0) continue;
    if (attempts[i] == kMaxPieces) ++untested;
    for (int k = 0; k < n; ++k) off(points[k]);
    break;
  }
  last = c.p3;
  on(c.p3);
}

void TO_SPLINES_HELPER::ConvertMM(TO_BSPLINE* receiver, const CURVE* curves, int masterCount) {
  ConvertMMHalves(receiver, curves, masterCount, 0);
}

// Converts the same segment of all masters in step. Each choice is made for the whole group, so
// that every master gets the same number of points with the same on-curve and off-curve pattern.
void TO_SPLINES_HELPER::ConvertMMHalves(TO_BSPLINE* receiver, const CURVE* curves, int masterCount, int depth) {
  // The fixed arrays hold kMaxMasters entries; a count of zero or less is treated as one.
  const int m = std::clamp(masterCount, 1, kMaxMasters);
  IPOINT pts[kMaxMasters];
  auto send = [&](int onCurve) { receiver->PointMM(pts, onCurve, m); };
  auto every = [&](auto test) {
    for (int j = 0; j < m; ++j) {
      if (!test(curves[j])) return false;
    }
    return true;
  };
  auto some = [&](auto test) {
    for (int j = 0; j < m; ++j) {
      if (test(curves[j])) return true;
    }
    return false;
  };
  auto sendEnds = [&](const CURVE* cs) {
    for (int j = 0; j < m; ++j) pts[j] = cs[j].p3;
    send(1);
  };
  // Halving stops at kMaxHalvings: tiny curves whose halves round to
  // themselves would recurse for ever (the single-master shortcuts for
  // curves within a unit are not taken here).
  if (every([](const CURVE& c) { return c.p0 == c.p1 && c.p2 == c.p3; }) ||
      some([](const CURVE& c) { return c.IsTooLarge() != 0; }) || every(IsFlat) || depth >= kMaxHalvings) {
    // One master beyond the size limit gives all of them a chord, while flatness or two retracted
    // handles must hold in every master.
    sendEnds(curves);
    return;
  }
  CURVE a[kMaxMasters];
  CURVE b[kMaxMasters];
  // A handle missing in just some masters is not handled by halving; those curves go to the
  // attempts below.
  const bool firstRetracted = every([](const CURVE& c) { return c.p0 == c.p1; });
  const bool secondRetracted = !firstRetracted && every([](const CURVE& c) { return c.p2 == c.p3; });
  if (firstRetracted || secondRetracted) {
    for (int j = 0; j < m; ++j) {
      a[j] = curves[j].SplitFirst(0.5);
      b[j] = curves[j].SplitSecond(0.5);
    }
    auto anyOf = [&](const CURVE* cs, auto test) {
      for (int j = 0; j < m; ++j) {
        if (test(cs[j])) return true;
      }
      return false;
    };
    auto notDegenerate = [](const CURVE& c) { return !AllEqual(c); };
    auto notFlat = [](const CURVE& c) { return !IsFlat(c); };
    if (firstRetracted) {
      // The half is left out only when it is a single point in every master, and its off-curve
      // point only when it is flat in every master.
      if (anyOf(a, notDegenerate)) {
        if (anyOf(a, notFlat)) {
          for (int j = 0; j < m; ++j) pts[j] = Toward(a[j].p3, a[j].p2, 0.88);
          send(0);
        }
        sendEnds(a);
      }
      ConvertMMHalves(receiver, b, m, depth + 1);
    } else {
      ConvertMMHalves(receiver, a, m, depth + 1);
      if (anyOf(b, notDegenerate)) {
        if (anyOf(b, notFlat)) {
          for (int j = 0; j < m; ++j) pts[j] = Toward(b[j].p0, b[j].p1, 0.88);
          send(0);
        }
        sendEnds(b);
      }
    }
    return;
  }
  int attempts[16];
  // One master with a double root makes the whole group try every count.
  const int count = Attempts(some([](const CURVE& c) { return c.InflectionCoefficients().HasDoubleRoot(); }), attempts);
  IPOINT points[kMaxMasters][kMaxPieces];
  for (int i = 0; i < count; ++i) {
    int n = 0;
    bool ok = true;
    // An attempt stands only if every master passes it. The piece count depends on the attempt
    // alone, so the n left by the last master holds for all of them.
    for (int j = 0; j < m && ok; ++j) {
      n = AttemptPoints(curves[j], attempts[i], points[j]);
      ok = n > 0;
    }
    if (!ok) continue;
    for (int k = 0; k < n; ++k) {
      for (int j = 0; j < m; ++j) pts[j] = points[j][k];
      send(0);
    }
    break;
  }
  sendEnds(curves);
}

// --- TO_SPLINES_ITERATOR --------------------------------------------------------------------------

TO_SPLINES_ITERATOR::TO_SPLINES_ITERATOR(CONTOUR_ITERATOR* target, const CONTOUR* source, const CONTOUR* built,
                                         int master)
    : downstream(target), map_(source, target, built), master_(master) {}

void TO_SPLINES_ITERATOR::Begin() {
  downstream->Begin();
  map_.Begin();
  lastKind = kNodeMove;
}

void TO_SPLINES_ITERATOR::MoveTo(const IPOINT* p, int flags) {
  downstream->MoveTo(p, flags);
  // ClosePath needs the flags to tell whether a node back at the start will be dropped.
  moveFlags = static_cast<uint16_t>(flags);
  current = start = *p;
  lastKind = kNodeMove;
  moveIndex_ = map_.Moved(moveIndex_);
  moveOut = map_.LastOutput();
}

void TO_SPLINES_ITERATOR::LineTo(const IPOINT* p) {
  downstream->LineTo(p);
  map_.Sent(1);
  current = *p;
  lastKind = kNodeLine;
  map_.Ended(curNode);
}

void TO_SPLINES_ITERATOR::SplineTo(const SHORTSPLINE* s, int endsOnCurve) {
  downstream->SplineTo(s, endsOnCurve);
  current = s->p2 / 2;
  // A piece with an implied end is recorded as off-curve, so ClosePath does not expect its end to
  // be dropped.
  lastKind = endsOnCurve ? kNodeLine : kNodeOffCurve;
  // Without a built contour the map is filled by counting what is sent; with one, the source nodes
  // are looked up in the finished result.
  if (map_.Built() == nullptr) {
    // Counting: each piece one node, filled in order.
    map_.Sent(1);
    map_.Ended(curNode);
    return;
  }
  if (!endsOnCurve) return;  // the run's nodes are matched when it ends
  // The on-curve end is tied to its output first and then bounds the search for the off-curve
  // nodes before it.
  const int i = map_.Locate(curNode);
  const int out = map_.LastOutput();
  map_.Set(i, out);
  map_.MatchOffCurve(moveIndex_ + 1, i - 1, out, master_);
}

void TO_SPLINES_ITERATOR::CurveTo(const CURVE* c) {
  TO_SPLINES_HELPER helper(downstream);
  helper.Begin(c);
  helper.Convert(c);
  untested_ += helper.untested;
  map_.Sent(helper.emitted);
  current = c->p3;
  // The last point sent for a cubic is on the curve, so for closing it counts as a line end.
  lastKind = kNodeLine;
  map_.Ended(curNode);
}

void TO_SPLINES_ITERATOR::ClosePath() {
  downstream->ClosePath();
  if (!map_.Exists()) return;
  const CONTOUR* source = map_.Source();
  const int last = source->Count() > 0 ? source->SubpathEnd(moveIndex_) : -1;
  if (map_.Built() == nullptr) {
    // The builder drops a closing node back at the start of an unflagged
    // contour.
    if (lastKind == kNodeLine && current == start && !(moveFlags & kNodeFlag) && last > moveIndex_) {
      // Takes back the output that the builder removes and points the last source node at the
      // move's output, which lies in the same place.
      map_.Sent(-1);
      map_.Set(last, moveOut);
    }
    return;
  }
  // A run that closes at the start: its off-curve nodes end the contour.
  map_.MatchOffCurve(moveIndex_ + 1, last, map_.LastOutput() + 1, master_);
  map_.ClampRange(moveIndex_, last, moveOut);
}

void TO_SPLINES_ITERATOR::End() {
  downstream->End();
  map_.Finish();
}

}  // namespace eng
