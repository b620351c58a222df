// The curve fitter's extrema, straight runs and anchor merging: the four
// extremum walks, straightening a run, axis runs, the line and axis-line
// passes with their deviation measure, and the close-anchor merge.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kip/geometry/fitting/cfit_context.h"
#include "kip/runtime/fixed.h"

namespace kip {
namespace {

bool Plain(const CFitContext& c, int32_t i) { return c.p[i].mark == kCFitPlain; }
bool SharesAxis(const CFitPoint& a, const CFitPoint& b) { return a.x == b.x || a.y == b.y; }

int64_t Sq(int64_t v) { return v * v; }
// The low bound stops one above INT32_MIN so that the result can be negated without overflow.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }

// Monotonic (non-strictly) through three values.
bool Monotonic(int32_t a, int32_t b, int32_t c) { return (a <= b && b <= c) || (a >= b && b >= c); }
// Unlike Monotonic, a repeated value fails: 3, 3, 5 passes there and is refused here.
bool StrictlyMonotonic(int32_t a, int32_t b, int32_t c) { return (a < b && b < c) || (a > b && b > c); }

// Removes the samples after p up to and including q; answers p's new index.
int32_t RemoveAfterThrough(CFitContext& c, int32_t p, int32_t q) {
  if (p == q) return p;
  if (q > p) {
    // With count 10, p 2 and q 4, the five samples from 5 on move down to 3 and count becomes 8; p
    // keeps its index.
    std::memmove(c.p + p + 1, c.p + q + 1, sizeof(CFitPoint) * static_cast<size_t>(c.count - q - 1));
    c.count = static_cast<int16_t>(c.count - (q - p));
    return p;
  }
  // Wrapped: drop p + 1 .. end and 0 .. q.
  const int32_t kept = p - q;
  // The survivors are q + 1 to p, moved to the front, so p ends up last. With count 10, p 8 and q
  // 1, samples 2 to 8 become 0 to 6 and p's new index is 6.
  std::memmove(c.p, c.p + q + 1, sizeof(CFitPoint) * static_cast<size_t>(kept));
  c.count = static_cast<int16_t>(kept);
  return kept - 1;
}

}  // namespace

// ---- measures ----

int32_t CFitPointSegmentDistance(CFitVec a, CFitVec b, CFitVec p) {
  const int64_t abx = CFitSat(int32_t{b.x} - a.x), aby = CFitSat(int32_t{b.y} - a.y);
  const int64_t apx = CFitSat(int32_t{p.x} - a.x), apy = CFitSat(int32_t{p.y} - a.y);
  const int64_t l2 = abx * abx + aby * aby;
  // t is the projection of AP on AB scaled by l2, so it picks the nearest part without dividing: A
  // at or below 0, B at or above l2, otherwise the line itself. The result is a squared distance.
  // For A (0,0), B (10,0) and p (4,3), t is 40, l2 is 100, cross is 30 and d is 900 / 100 = 9.
  const int64_t t = apx * abx + apy * aby;
  const int64_t cross = abx * apy - aby * apx;
  int64_t d;
  if (l2 == 0 || t <= 0) {
    d = apx * apx + apy * apy;
  } else if (t >= l2) {
    d = Sq(CFitSat(int32_t{p.x} - b.x)) + Sq(CFitSat(int32_t{p.y} - b.y));
  } else {
    d = cross * cross / l2;
  }
  // The origin's side of the line AB.
  const int64_t originCross = abx * -int64_t{a.y} - aby * -int64_t{a.x};
  const bool sameSide = (cross > 0 && originCross > 0) || (cross < 0 && originCross < 0);
  const int32_t v = Clamp32(d);
  // The sign carries only the side: negative on the origin's side of AB, positive on the other. If
  // the line passes through the origin, originCross is 0 and the result is never negative.
  return sameSide ? -v : v;
}

// Also a squared distance, but unsigned, and rounded differently because the projection is
// truncated per axis. For A (0,0), B (3,1) and p (1,1) the rest is (0,1), giving 1, where
// CFitPointSegmentDistance gives 4 / 10 = 0.
int32_t CFitSegmentDistance(CFitVec a, CFitVec b, CFitVec p) {
  const int64_t abx = CFitSat(int32_t{b.x} - a.x), aby = CFitSat(int32_t{b.y} - a.y);
  const int64_t apx = CFitSat(int32_t{p.x} - a.x), apy = CFitSat(int32_t{p.y} - a.y);
  const int64_t l2 = abx * abx + aby * aby;
  const int64_t t = apx * abx + apy * aby;
  if (l2 > 0 && t > 0 && t < l2) {
    // Remove the component along AB and square the rest.
    const int64_t rx = apx - t * abx / l2, ry = apy - t * aby / l2;
    return Clamp32(rx * rx + ry * ry);
  }
  if (l2 > 0 && t >= l2) return Clamp32(Sq(CFitSat(int32_t{p.x} - b.x)) + Sq(CFitSat(int32_t{p.y} - b.y)));
  return Clamp32(apx * apx + apy * apy);
}

// Returns the largest plain distance of the samples strictly between a and b from the segment, or
// limit + 1 as soon as one exceeds the limit. In that early exit curved stays false, so a caller
// has to test the distance as well as the flag.
int16_t CFitLineDeviation(CFitContext& c, int32_t a, int32_t b, int16_t limit, bool* curved, bool flat) {
  if (curved) *curved = false;
  const CFitVec A = CFitAt(c, a), B = CFitAt(c, b);
  const int32_t span = CFitSpan(c, a, b);
  // The measure yields squares, so the limit is squared too; a negative limit counts as 0.
  const int64_t limit2 = Sq(std::max<int32_t>(limit, 0));
  int64_t largest = 0, w = 0, u = 0, head = 0, tail = 0;
  int32_t changes = 0, lastSide = 0;
  int32_t j = CFitNext(c, a);
  for (int32_t k = 1; k < span && j != b; ++k) {
    const int32_t dev = CFitPointSegmentDistance(A, B, CFitAt(c, j));
    const int64_t ad = std::abs(int64_t{dev});
    if (ad > limit2) return CFitSat(int32_t{limit} + 1);
    largest = std::max(largest, ad);
    if (!flat) {
      if (dev > 0) w += dev;
      else u -= dev;
      const int32_t side = dev > 0 ? 1 : dev < 0 ? -1 : 0;
      // A sample exactly on the line neither counts as a change nor clears lastSide, so plus,
      // zero, minus is one change.
      if (side != 0 && lastSide != 0 && side != lastSide) ++changes;
      if (side != 0) lastSide = side;
      // head covers the first nine samples and tail the last nine. With a span of 10 or less they
      // cover the same samples, both equal largest, and the ends test below then rules out a
      // curve.
      if (k <= 9) head = std::max(head, ad);
      if (k > span - 10) tail = std::max(tail, ad);
    }
    const int32_t n = CFitNext(c, j);
    if (n == j) break;
    j = n;
  }
  if (!flat && curved && largest > 0) {
    // Each of these four tests argues against a real bow: the side flips often, the signed mean is
    // at least about half the peak, neither side outweighs the other more than fourfold, or both
    // ends stray at least half as far as the peak. For span 20 and largest 9, offset needs a
    // difference of 90 between w and u. All values here are still squares.
    const bool noise = changes > span / 8;
    const bool offset = std::abs(w - u) >= (int64_t{span} * largest + 1) / 2;
    const bool balanced = 4 * u >= w && 4 * w >= u;
    const bool ends = 2 * head >= largest && 2 * tail >= largest;
    *curved = !(noise || offset || balanced || ends);
  }
  return IntSqrt(static_cast<uint32_t>(std::min<int64_t>(largest, UINT32_MAX)));
}

// ---- straightening ----

int16_t CFitStraighten(CFitContext& c, int32_t s, int32_t e, uint8_t mark) {
  // Answers how many samples were deleted, which callers subtract from their own index. A mark of
  // 0 means a plain axis run; any other value is the extremum mark to place if the run is short.
  if (c.count < 2) return 0;
  const int32_t T = c.axisRunThreshold;
  const int32_t len = CFitApproxDist(c.p[s], c.p[e]);
  const int32_t inS = CFitNext(c, CFitNext(c, s)), inE = CFitPrev(c, CFitPrev(c, e));
  const bool smallInside = c.p[inS].angle <= 15 && c.p[inE].angle < 16;
  // Three thresholds of length are long enough by themselves. Between one and three, an extremum
  // run whose samples two in from both ends turn little is still treated as short, while an axis
  // run with mark 0 counts as long.
  const bool isLong =
      c.params.markTangents && (len >= 3 * T || (len >= T && !(mark != 0 && smallInside)));
  if (mark != 0 && Plain(c, s) && Plain(c, e) && !isLong) {
    bool corner = false;
    if (s == e) {
      // For a single-sample extremum, a corner right beside it and within merge distance would be
      // a second anchor for the same feature, so it is unmarked and its corner mark passes to the
      // extremum.
      for (int32_t n : {CFitPrev(c, s), CFitNext(c, s)}) {
        if (n != s && c.p[n].mark == kCFitCorner && CFitApproxDist(c.p[n], c.p[s]) <= c.params.mergeDistance) {
          c.p[n].mark = kCFitPlain;
          corner = true;
        }
      }
    }
    const int32_t m = CFitMid(c, s, e);
    if (Plain(c, m)) {
      c.p[m].mark = corner ? kCFitCorner : mark;
      // In a run from CFitExtrema, s and e share the extreme coordinate, so averaging keeps that
      // value exactly and only centres the anchor along the run.
      const int16_t mx = static_cast<int16_t>((int32_t{c.p[s].x} + c.p[e].x) / 2);
      const int16_t my = static_cast<int16_t>((int32_t{c.p[s].y} + c.p[e].y) / 2);
      c.p[m].x = mx;
      c.p[m].y = my;
    }
    return 0;
  }
  if (len <= c.params.mergeDistance) return 0;
  const int32_t span = CFitSpan(c, s, e);
  // Start.
  const bool startSmall = c.p[s].angle <= 45;
  // A gentle start is moved two samples inward when that stays on the same axis line, leaving the
  // skipped samples to the adjoining curve. The span test keeps the new start clear of e.
  if (startSmall && Plain(c, s) && isLong && span > 4) {
    const int32_t s2 = CFitNext(c, CFitNext(c, s));
    if (SharesAxis(c.p[s2], c.p[s])) s = s2;
  }
  // Only plain samples are marked, so an anchor set by an earlier step keeps its kind.
  if (Plain(c, s)) c.p[s].mark = (isLong && startSmall) ? kCFitTangent : kCFitCorner;
  // End.
  const bool endLong = isLong && c.p[e].angle <= 45;
  // The span is measured again because s may have moved by two.
  if (Plain(c, e) && endLong && CFitSpan(c, s, e) > 4) {
    const int32_t e2 = CFitPrev(c, CFitPrev(c, e));
    if (SharesAxis(c.p[e2], c.p[e])) e = e2;
  }
  if (Plain(c, e)) c.p[e].mark = endLong ? kCFitTangent : kCFitCorner;
  const int32_t between = CFitSpan(c, s, e) - 1;
  // A run that wraps past the last sample gets its end marks but keeps its inner samples, and 0 is
  // returned.
  if (between > 0 && e > s) {
    CFitDeleteBetween(c, s, e);
    return static_cast<int16_t>(between);
  }
  return 0;
}

// ---- extrema ----

int16_t CFitExtrema(CFitContext& c) {
  // A peak counts only once the value has fallen by more than t, which keeps small ripples from
  // making anchors. Grain 1 gives 2 and grain 4 gives 14.
  const int32_t t = std::max(4 * int32_t{c.grain} - 2, 2);
  int16_t changed = 0;
  struct Walk {
    bool yAxis;
    int sign;
    uint8_t mark;
  };
  // The sign turns each minimum into a maximum, so one loop serves all four directions. Walks over
  // y place horizontal marks and walks over x vertical ones.
  const Walk walks[4] = {{true, 1, kCFitHorizontalExtremum},
                         {true, -1, kCFitHorizontalExtremum},
                         {false, -1, kCFitVerticalExtremum},
                         {false, 1, kCFitVerticalExtremum}};
  for (int w = 0; w < 4; ++w) {
    const Walk& walk = walks[w];
    auto value = [&](int32_t i) { return walk.sign * int32_t{walk.yAxis ? c.p[i].y : c.p[i].x}; };
    auto other = [&](int32_t i) { return int32_t{walk.yAxis ? c.p[i].x : c.p[i].y}; };
    auto finish = [&](int32_t s, int32_t e) -> int32_t {
      // The other coordinate has to keep its direction into and across the run; a run that doubles
      // back is left alone. A peak of one sample passes, since its s and e are equal.
      if (!Monotonic(other(CFitPrev(c, s)), other(s), other(e))) return 0;
      const int16_t gone = CFitStraighten(c, s, e, walk.mark);
      ++changed;
      return gone;
    };
    if (c.count < 2) break;
    // The reference starts at sample 0 without a candidate, so a peak there is not reported unless
    // a later sample exceeds it.
    int32_t ref = value(0);
    int32_t s = -1, e = -1;
    for (int32_t i = 1; i < c.count; ++i) {
      const int32_t v = value(i);
      if (v > ref) {
        ref = v;
        s = e = i;
      } else if (v == ref) {
        if (s >= 0) e = i;
      } else if (v < ref - t) {
        // With t = 14 and values 0, 20, 30, 30, 10, the candidate is samples 2 to 3, and 10
        // finishes it by lying below 16. The search then restarts from the low value.
        ref = v;
        if (s >= 0) {
          // The deleted samples all lay before i, so stepping back by their number keeps i on the
          // same sample.
          i -= finish(s, e);
          if (i < 0) i = 0;
        }
        s = e = -1;
      }
    }
    // A candidate still open at the last sample is dropped, except in this walk for the smallest
    // x.
    if (w == 2 && s >= 0) finish(s, e);
  }
  return changed;
}

// ---- axis runs (traced input) ----

int16_t CFitAxisRuns(CFitContext& c) {
  bool changed = false;
  for (int axis = 0; axis < 2; ++axis) {
    auto coord = [&](int32_t i) { return axis == 0 ? c.p[i].y : c.p[i].x; };
    auto along = [&](int32_t i) { return axis == 0 ? c.p[i].x : c.p[i].y; };
    int32_t first = 0;
    // b runs one past the last sample so that the final run is closed too. A run is not followed
    // from the last sample round to sample 0.
    for (int32_t b = 1; b <= c.count; ++b) {
      if (b < c.count && coord(b) == coord(first)) continue;
      const int32_t last = b - 1;
      const int32_t extent = std::abs(int32_t{along(last)} - along(first));
      if (last > first && extent > c.axisRunThreshold) {
        bool inner = false;
        // An anchor more than three samples from both ends blocks the run, because straightening
        // would delete it.
        for (int32_t k = first; k <= last; ++k)
          if (!Plain(c, k) && k - first > 3 && last - k > 3) inner = true;
        if (!inner) {
          const int16_t gone = CFitStraighten(c, first, last, 0);
          changed = true;
          // For a run 4 to 12 with b at 13, deleting seven inner samples puts old sample 13 at 6,
          // where b and then first must point.
          b -= gone;
        }
      }
      first = b;
    }
  }
  return changed ? 1 : 0;
}

// ---- line pass ----

namespace {

// B ends an exactly vertical or horizontal run of at least the axis run
// length from one of its neighbours A and C and steps off that line to the
// other (the foot of a stem meeting a one-pixel notch): B is where the
// run's edge ends, so it stays even though it lies within a grain of the
// line from A to C; dropping it would tilt the whole run.
bool EndsAxisRun(const CFitContext& c, int32_t a, int32_t b, int32_t cc) {
  if (c.params.smoothInput) return false;
  const CFitPoint &A = c.p[a], &B = c.p[b], &C = c.p[cc];
  auto run = [&](const CFitPoint& from, const CFitPoint& off) {
    // With an axis run length of 10, A (5,0), B (5,40) and C (6,41) qualify: A and B share x over
    // 40 units and C leaves that column.
    if (from.x == B.x && off.x != B.x) return std::abs(int32_t{from.y} - B.y) >= c.params.axisRunLength;
    if (from.y == B.y && off.y != B.y) return std::abs(int32_t{from.x} - B.x) >= c.params.axisRunLength;
    return false;
  };
  return run(A, C) || run(C, A);
}

}  // namespace

int16_t CFitLinePass(CFitContext& c) {
  if (c.count < 3) return 0;
  int16_t changes = 0;
  int32_t a = CFitFirstAnchor(c);
  const int32_t grain = c.grain;
  // idle counts steps in a row that changed nothing; once it exceeds the anchor count by more than
  // one, a whole tour was fruitless and the pass ends. The guard bounds the total work as well.
  int32_t idle = 0;
  for (int32_t guard = 0; guard < 4 * int32_t{c.count} + 16; ++guard) {
    if (idle > CFitAnchorCount(c) + 1) break;
    const int32_t b = CFitNextAnchor(c, a);
    if (b == a) break;
    const int32_t cc = CFitNextAnchor(c, b);
    if (cc == b || cc == a) break;
    bool dummy = false;
    const int16_t d = CFitLineDeviation(c, a, cc, static_cast<int16_t>(grain), &dummy, true);
    if (d > grain) {
      // far is a squared distance, hence the squared limit: grain 4 allows 32, a little under 6
      // units. An anchor farther out stays, and so does one directly beside a neighbouring anchor.
      const int32_t far = CFitSegmentDistance(CFitAt(c, a), CFitAt(c, cc), CFitAt(c, b));
      if (far > 2 * grain * grain || b == CFitNext(c, a) || cc == CFitNext(c, b)) {
        a = b;
        ++idle;
        continue;
      }
      c.p[b].mark = kCFitPlain;
      ++changes;
      idle = 0;
      a = cc;
      continue;
    }
    if (b == CFitNext(c, a) && cc == CFitNext(c, b) && EndsAxisRun(c, a, b, cc)) {
      a = b;
      ++idle;
      continue;
    }
    ++changes;
    idle = 0;
    // Three consecutive samples form two edges that are really one, so b is deleted outright, and
    // smooth end marks become corners because a straight edge now meets them. Where samples lie
    // between, b merely loses its mark and its sample stays for later passes.
    if (b == CFitNext(c, a) && cc == CFitNext(c, b)) {
      if (CFitKind(c.p[a].mark) == 2) c.p[a].mark = kCFitCorner;
      if (CFitKind(c.p[cc].mark) == 2) c.p[cc].mark = kCFitCorner;
      a = CFitDeleteBetween(c, a, cc);
    } else {
      c.p[b].mark = kCFitPlain;
      a = cc;
    }
  }
  return changes;
}

// ---- axis-line pass ----

int16_t CFitAxisLinePass(CFitContext& c) {
  if (c.count < 2) return 0;
  bool changed = false;
  const int32_t slack = c.params.axisSlack, run = c.params.axisRunLength;
  int32_t a = CFitFirstAnchor(c);
  // The anchor count is taken before any deletion, so it is an upper bound for one tour.
  const int32_t anchors = CFitAnchorCount(c);
  for (int32_t step = 0; step < anchors + 1 && c.count >= 2; ++step) {
    const int32_t b = CFitNextAnchor(c, a);
    if (b == a) break;
    CFitPoint& A = c.p[a];
    CFitPoint& B = c.p[b];
    const CFitPoint& An = c.p[CFitPrev(c, a)];
    const CFitPoint& Bn = c.p[CFitNext(c, b)];
    const int32_t dx = std::abs(int32_t{A.x} - B.x), dy = std::abs(int32_t{A.y} - B.y);
    const int32_t ax = std::abs(int32_t{A.x} - An.x), ay = std::abs(int32_t{A.y} - An.y);
    const int32_t bx = std::abs(int32_t{B.x} - Bn.x), by = std::abs(int32_t{B.y} - Bn.y);
    // Brings a nearly vertical (xAxis false: horizontal) segment onto its axis.
    auto square = [&](bool vertical, bool both) {
      // u: the coordinate made equal; v: the other.
      auto U = [&](const CFitPoint& q) -> int32_t { return vertical ? q.x : q.y; };
      auto V = [&](const CFitPoint& q) -> int32_t { return vertical ? q.y : q.x; };
      auto setU = [&](CFitPoint& q, int32_t val) {
        if (vertical) q.x = static_cast<int16_t>(val);
        else q.y = static_cast<int16_t>(val);
      };
      const int32_t du = vertical ? dx : dy, dv = vertical ? dy : dx;
      const int32_t au = vertical ? ax : ay, av = vertical ? ay : ax;
      const int32_t bu = vertical ? bx : by, bv = vertical ? by : bx;
      // A segment already on its axis is refused, as du is 0. The comparison is strict only for
      // vertical, so a tie such as dx = dy = 2 within the slack goes to horizontal.
      if (!(du > 0 && du <= slack && (vertical ? du < dv : du <= dv))) return false;
      if (!both && dv < run) {
        // A short segment is squared only as the chamfer of a corner between two long axis edges.
        // With slack 2 and run 10, An (0,0), A (0,20), B (1,25), Bn (20,25) moves B to (0,25). The
        // test after it handles the mirrored corner, where A moves.
        if (au <= slack && av >= run && bv <= slack && bu >= run && StrictlyMonotonic(V(An), V(A), V(B)) &&
            StrictlyMonotonic(U(Bn), U(B), U(A))) {
          setU(B, U(A));
          return true;
        }
        if (av <= slack && au >= run && bu <= slack && bv >= run && StrictlyMonotonic(U(An), U(A), U(B)) &&
            StrictlyMonotonic(V(Bn), V(B), V(A))) {
          setU(A, U(B));
          return true;
        }
        return false;
      }
      // A long traced segment goes where its own samples lie when they keep
      // to one line near both ends (the median of those strictly between):
      // an end in a one-pixel notch at the foot of a stem would otherwise
      // pull the whole stem half a pixel or more off its column.  Else the
      // mean of the two ends.
      int32_t m = (U(A) + U(B)) / 2;
      if (!c.params.smoothInput) {
        std::vector<int32_t> between;
        for (int32_t i = CFitNext(c, a), guard = 0; i != b && guard < c.count; i = CFitNext(c, i), ++guard)
          between.push_back(U(c.p[i]));
        if (between.size() >= 3) {
          const auto mid = between.begin() + static_cast<std::ptrdiff_t>(between.size() / 2);
          std::nth_element(between.begin(), mid, between.end());
          // The median is used only if it lies within the slack of both ends. For ends at 100 and
          // 102 with all samples at 100, m is 100 instead of the mean 101.
          if (std::abs(*mid - U(A)) <= slack && std::abs(*mid - U(B)) <= slack) m = *mid;
        }
      }
      bool moved = false;
      // Unless both ends are forced, an end moves only if its outer step exceeds the slack and
      // does not mainly continue along the segment. An outer step of 3 across and 8 along passes
      // (2 < 3); 2 across and 8 along does not.
      if (both || ((au > slack || av > slack) && av / 4 < au)) {
        setU(A, m);
        moved = true;
      }
      if (both || ((bu > slack || bv > slack) && bv / 4 < bu)) {
        setU(B, m);
        moved = true;
      }
      return moved;
    };
    if (square(true, false) || square(false, false)) changed = true;
    int32_t next = b;
    if (A.x == B.x && A.y == B.y) {
      // B coincides with A: it goes.
      const int32_t after = CFitNext(c, b);
      if (after != b && c.count > 2) {
        // The mark is saved before the deletion, since A refers into the array being shifted; a is
        // then derived again from next.
        const uint8_t keep = A.mark;
        next = CFitDeleteBetween(c, a, after);
        a = CFitPrev(c, next);
        c.p[a].mark = keep;
        changed = true;
      }
    } else if (CFitSpan(c, a, b) > 1) {
      const int32_t len = CFitApproxDist(A, B);
      // The tolerance grows with length up to a cap. With lineBias 2, lineMinLength 10 and len 200
      // it is min(4, 10) = 4; below the minimum length it is 0, so only a run measured as exactly
      // straight passes.
      int32_t allowed = std::min<int32_t>(len * c.params.lineBias / 100,
                                          c.params.lineMinLength + 2 * (c.params.lineBias - 2));
      if (len < c.params.lineMinLength || allowed < 0) allowed = 0;
      bool curved = false;
      const int16_t dev =
          CFitLineDeviation(c, a, b, static_cast<int16_t>(allowed), &curved, c.params.flatAsLines != 0);
      if (dev <= allowed && !curved) {
        CFitPoint& A2 = c.p[a];
        CFitPoint& B2 = c.p[b];
        auto cornerLike = [](uint8_t m) { return CFitKind(m) == 0 || m == kCFitTangent; };
        // Both ends are moved onto the axis only when neither has to hold an extremum or other
        // smooth position.
        if (cornerLike(A2.mark) && cornerLike(B2.mark)) {
          if (!square(true, true)) square(false, true);
        }
        const int32_t ddx = std::abs(int32_t{A2.x} - B2.x), ddy = std::abs(int32_t{A2.y} - B2.y);
        for (CFitPoint* q : {&A2, &B2}) {
          // An extremum mark survives only on a line nearly parallel to its tangent. For ddx 80, a
          // ddy of 10 makes it a corner and 9 keeps it.
          if (q->mark == kCFitHorizontalExtremum) {
            if (8 * ddy >= ddx) q->mark = kCFitCorner;
          } else if (q->mark == kCFitVerticalExtremum) {
            if (8 * ddx >= ddy) q->mark = kCFitCorner;
          } else if (CFitKind(q->mark) == 2) {
            q->mark = kCFitCorner;
          }
        }
        next = CFitDeleteBetween(c, a, b);
        changed = true;
      }
    }
    if (next == CFitFirstAnchor(c) && step > 0) break;
    if (!c.closed && next >= c.count - 1) break;
    a = next;
  }
  return changed ? 1 : 0;
}

// ---- merging ----

bool CFitPressureClose(const CFitContext& c, int32_t p, int32_t q, int32_t r) {
  // Pressure p 40 and r 48 give a mean of 44 and a margin of 5, so q passes from 39 to 49. Failing
  // that, q passes if it lies within half the pressure value of p or r. CFitMergeClose passes the
  // same sample as p and r, so the mean is then its own pressure.
  const int32_t pp = c.p[p].pressure, pq = c.p[q].pressure, pr = c.p[r].pressure;
  const int32_t mean = (pp + pr) / 2;
  if (std::abs(pq - mean) <= mean / 8) return true;
  if (CFitApproxDist(c.p[q], c.p[p]) <= pp / 2) return true;
  return CFitApproxDist(c.p[q], c.p[r]) <= pr / 2;
}

int16_t CFitMergeClose(CFitContext& c) {
  if (c.count < 2) return 0;
  if (CFitAnchorCount(c) < 2) CFitMarkEnds(c);
  const int32_t merge = c.params.mergeDistance;
  int16_t merged = 0;
  for (int32_t i = 0; i < c.count; ++i) {
    if (Plain(c, i)) continue;
    // The budget of six samples is shared by all merges into this anchor and is not refilled, so a
    // chain of close anchors cannot be swallowed without end.
    int32_t steps = 6;
    for (int32_t guard = 0; guard < 64 && steps > 0; ++guard) {
      // Look ahead for an anchor Q within reach.
      int32_t q = -1;
      int32_t j = i;
      while (steps > 0) {
        const int32_t n = CFitNext(c, j);
        if (n == j || n == i) break;
        j = n;
        --steps;
        // The first anchor met ends the look ahead, whether or not it is near enough.
        if (!Plain(c, j)) {
          if (CFitApproxDist(c.p[i], c.p[j]) <= merge) q = j;
          break;
        }
      }
      if (q < 0) break;
      const int32_t prev = CFitPrev(c, i);
      // Far means that the very next sample is an anchor beyond merge distance, as at the end of a
      // straight edge whose inner samples are gone. The start of an open path also counts as far,
      // which helps it keep its place.
      const bool prevFar = (!c.closed && i == 0) ||
                           (prev != i && !Plain(c, prev) && CFitApproxDist(c.p[prev], c.p[i]) > merge);
      const int32_t n = CFitNext(c, q);
      const bool nextFar = n != q && !Plain(c, n) && CFitApproxDist(c.p[q], c.p[n]) > merge;
      if (!c.closed && q == c.count - 1) {
        if (!c.params.fine && i > 0) {
          // The end survives; the anchors just before it go.
          CFitDeleteBetween(c, i - 1, q);
          ++merged;
        }
        return merged;
      }
      bool remove = true;
      CFitPoint& P = c.p[i];
      const CFitPoint Q = c.p[q];
      const bool lShape = n != q && !Plain(c, n) &&
                          ((P.x == Q.x && Q.y == c.p[n].y) || (P.y == Q.y && Q.x == c.p[n].x));
      if (lShape && !prevFar && CFitApproxDist(Q, c.p[n]) <= merge && CFitPressureClose(c, i, q, i)) {
        P = Q;
      } else {
        const CFitVec B = CFitBackwardTangent(c, i), F = CFitForwardTangent(c, q);
        // A vertical edge coming in and a horizontal one going out meet at P's x and Q's y, so
        // both stay on their axes: P (10,50) and Q (12,52) merge to (10,52).
        if (B.x == 0 && F.y == 0 && !nextFar) {
          P.y = Q.y;
        } else if (B.y == 0 && F.x == 0 && !nextFar) {
          P.x = Q.x;
        } else if (CFitPressureClose(c, i, q, i)) {
          // Both anchors end a long edge, so folding either into the other would tilt one of them.
          if (prevFar && nextFar) {
            remove = false;
          } else {
            // The anchor holding a far edge wins; if neither does, the smaller angle wins and a
            // tie goes to P. The survivor is written into slot i either way, so the deletion below
            // can always take i + 1 to q.
            const bool keepQ = (nextFar && !prevFar) || (!prevFar && !nextFar && Q.angle < P.angle);
            CFitPoint survivor = keepQ ? Q : P;
            const bool share = P.x == Q.x || P.y == Q.y;
            if (c.params.mergeToMidpoint && share &&
                ((keepQ && Q.angle != 90 && !nextFar) || (!keepQ && !prevFar))) {
              survivor.x = static_cast<int16_t>((int32_t{P.x} + Q.x) / 2);
              survivor.y = static_cast<int16_t>((int32_t{P.y} + Q.y) / 2);
            }
            survivor.pressure = std::max(P.pressure, Q.pressure);
            P = survivor;
          }
        } else {
          remove = false;
        }
      }
      if (!remove) break;
      i = RemoveAfterThrough(c, i, q);
      ++merged;
      if (c.count < 2) return merged;
    }
  }
  if (CFitAnchorCount(c) <= 1 && c.count > 0) {
    // Too few anchors remain, so a corner is added away from the existing one. For 20 samples the
    // middle half is 5 to 14: an anchor there puts the corner at sample 0, otherwise it goes to
    // sample 10.
    const int32_t middle = c.count / 2;
    const int32_t from = std::max<int32_t>(0, middle - c.count / 4);
    const int32_t to = std::min<int32_t>(c.count, from + std::max<int32_t>(1, c.count / 2));
    bool any = false;
    for (int32_t k = from; k < to; ++k) any |= !Plain(c, k);
    if (any) c.p[0].mark = kCFitCorner;
    else c.p[middle].mark = kCFitCorner;
  }
  return merged;
}

}  // namespace kip
