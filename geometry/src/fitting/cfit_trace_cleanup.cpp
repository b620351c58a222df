// The clean-up passes of traced outlines, run just before fitting: they
// straighten what is left of the pixel staircase after classification
// (anchors on single-pixel jogs, notches, the ends of short steps).  Each
// pass walks the anchors forward; a pair of anchors across the buffer's
// start is left alone, so a deletion never renumbers what was walked.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kip/geometry/fitting/cfit_context.h"
#include "kip/runtime/fixed.h"

namespace kip {

namespace {

bool Level(const CFitPoint& p, const CFitPoint& q) { return std::abs(int32_t{q.y} - p.y) <= 4; }
bool Plumb(const CFitPoint& p, const CFitPoint& q) { return std::abs(int32_t{q.x} - p.x) <= 4; }
bool Shallow(const CFitPoint& p, const CFitPoint& q) {
  return !Level(p, q) && 8 * std::abs(int32_t{q.y} - p.y) < std::abs(int32_t{q.x} - p.x);
}
bool Between(int32_t lo, int32_t v, int32_t hi) { return (lo < v && v < hi) || (hi < v && v < lo); }

// A range test over anchors a..b: the pair itself, and the two partial
// pairs to the index thirds when samples lie between.
template <class Test>
bool RunTest(const CFitContext& c, int32_t a, int32_t b, Test test) {
  if (b == a + 1) return test(c.p[a], c.p[b]);
  const int32_t n = b - a;
  const int32_t t1 = a + n / 3, t2 = a + (2 * n + 1) / 3;
  return test(c.p[a], c.p[b]) && test(c.p[a], c.p[t1]) && test(c.p[t2], c.p[b]);
}
bool LevelRun(const CFitContext& c, int32_t a, int32_t b) { return RunTest(c, a, b, Level); }
bool PlumbRun(const CFitContext& c, int32_t a, int32_t b) { return RunTest(c, a, b, Plumb); }
bool ShallowRun(const CFitContext& c, int32_t a, int32_t b) {
  if (b == a + 1) return Shallow(c.p[a], c.p[b]);
  const int32_t n = b - a;
  const int32_t t1 = a + n / 3, t2 = a + (2 * n + 1) / 3;
  auto ls = [](const CFitPoint& p, const CFitPoint& q) { return Level(p, q) || Shallow(p, q); };
  if (Shallow(c.p[a], c.p[b])) return ls(c.p[a], c.p[t1]) && ls(c.p[t2], c.p[b]);
  if (Level(c.p[a], c.p[b])) {
    const bool s1 = Shallow(c.p[a], c.p[t1]), s2 = Shallow(c.p[t2], c.p[b]);
    return (s1 && ls(c.p[t2], c.p[b])) || (s2 && ls(c.p[a], c.p[t1]));
  }
  return false;
}

// The next anchor after a within the buffer (no wrap), or -1.
int32_t NextAnchorIn(const CFitContext& c, int32_t a) {
  for (int32_t j = a + 1; j < c.count; ++j)
    if (c.p[j].mark != kCFitPlain) return j;
  return -1;
}

// Walks the anchor pairs (a, b) with a < b; `step` answers where the walk
// goes on (an anchor index) or -1 to end the pass.
template <class Step>
void WalkPairs(CFitContext& c, Step step) {
  int32_t a = CFitFirstAnchor(c);
  for (int32_t guard = 0; guard < 4 * int32_t{c.count} + 8 && a >= 0 && a < c.count; ++guard) {
    const int32_t b = NextAnchorIn(c, a);
    if (b < 0) return;
    const int32_t next = step(a, b);
    if (next < 0) return;
    a = next;
  }
}

void TraceMerge(CFitContext& c, bool half) {
  if (c.count <= 4 && !half) {
    // A tiny buffer still merges its anchors.
  } else if (CFitAnchorCount(c) <= 2) {
    return;
  }
  const int32_t first = CFitFirstAnchor(c);
  WalkPairs(c, [&](int32_t a, int32_t b) -> int32_t {
    CFitPoint& A = c.p[a];
    CFitPoint& B = c.p[b];
    if (half && b == first) return -1;
    const int32_t d = CFitApproxDist(A, B);
    const bool row = A.y == B.y, column = A.x == B.x;
    const int32_t limit = (half && !row && !column) ? c.params.mergeDistance / 2 : c.params.mergeDistance;
    if (d > limit) return b;
    CFitVec db = CFitBackwardTangent(c, a), df = CFitForwardTangent(c, b);
    db = CFitVec{static_cast<int16_t>(std::abs(db.x)), static_cast<int16_t>(std::abs(db.y))};
    df = CFitVec{static_cast<int16_t>(std::abs(df.x)), static_cast<int16_t>(std::abs(df.y))};
    if (row) {
      if (int32_t{db.y} * df.x < int32_t{db.x} * df.y) A.x = B.x;
    } else if (column) {
      if (int32_t{db.x} * df.y < int32_t{db.y} * df.x) A.y = B.y;
    } else {
      A.x = static_cast<int16_t>((A.x >> 1) + (B.x >> 1));
      A.y = static_cast<int16_t>((A.y >> 1) + (B.y >> 1));
    }
    A.mark = kCFitCorner;
    B.mark = kCFitPlain;
    int32_t nb = CFitDeleteBetween(c, a, b);
    if (nb > a && nb + 1 < c.count && c.p[nb + 1].mark != kCFitPlain) CFitDeleteBetween(c, a, nb + 1);
    return a;
  });
}

// A direction's angle from the horizontal, 0 .. 90 degrees.
int32_t FoldedAngle(CFitVec v) {
  const int32_t a = std::abs(int32_t{IntAtan2Deg(v.x, v.y)});
  return a > 90 ? 180 - a : a;
}

// b lies between a and c along one coordinate, c at least d beyond b.
bool Onward(int32_t a, int32_t b, int32_t c, int32_t d) { return (a < b && c - b >= d) || (a > b && b - c >= d); }

}  // namespace

// Pass 1: extrema left on pixel flats.  An extremum where the curve turns
// back along its own tangent is a corner, one where it does not turn at
// all is no extremum; otherwise the flat it sits on (the samples sharing
// its x, or y) is looked at: a flat with sharp turns at both ends is a
// straight edge between two corners, a flat with one sharp end keeps a
// corner there.
void CFitTraceExtrema(CFitContext& c) {
  for (int32_t i = 0; i < c.count; ++i) {
    const uint8_t mark = c.p[i].mark;
    if (mark != kCFitVerticalExtremum && mark != kCFitHorizontalExtremum) continue;
    const int32_t before = CFitPrev(c, i), after = CFitNext(c, i);
    if (before == i || after == i || CFitIsAnchor(c, before) || CFitIsAnchor(c, after)) continue;
    const int32_t bi = CFitPrevAnchor(c, i), ci = CFitNextAnchor(c, i);
    if (bi == i || ci == i) continue;
    const bool vert = mark == kCFitVerticalExtremum;
    // Along the extremum's tangent (y for a vertical one) and across it.
    auto along = [&](int32_t j) { return int32_t{vert ? c.p[j].y : c.p[j].x}; };
    auto across = [&](int32_t j) { return int32_t{vert ? c.p[j].x : c.p[j].y}; };
    const int32_t inAlong = along(i) - along(bi), outAlong = along(ci) - along(i);
    if ((inAlong <= 0 && outAlong >= 0) || (inAlong >= 0 && outAlong <= 0)) {
      c.p[i].mark = kCFitCorner;
      continue;
    }
    const int32_t inAcross = across(i) - across(bi), outAcross = across(ci) - across(i);
    if ((inAcross <= 0 && outAcross < -19) || (inAcross > 19 && outAcross >= 0)) {
      c.p[i].mark = kCFitPlain;
      continue;
    }
    if (!vert && (CFitSpan(c, bi, i) - 1 < 21 || CFitSpan(c, i, ci) - 1 < 21)) continue;
    // The flat: F1 and F2 the nearest samples off the extremum's line.
    int32_t f1 = i, f2 = i;
    for (int32_t k = 0; k < c.count && across(f1) == across(i); ++k) f1 = CFitPrev(c, f1);
    for (int32_t k = 0; k < c.count && across(f2) == across(i); ++k) f2 = CFitNext(c, f2);
    if (across(f1) == across(i) || across(f2) == across(i)) continue;
    const int32_t s = along(f1) < along(f2) ? 1 : -1;
    int32_t a1 = FoldedAngle(CFitBackwardTangent(c, f1)), a2 = FoldedAngle(CFitForwardTangent(c, f2));
    if (vert) a1 = 90 - a1, a2 = 90 - a2;
    if (CFitIsAnchor(c, after)) a2 = 0;
    if (CFitIsAnchor(c, before)) a1 = 0;
    const int32_t i1 = CFitNext(c, f1), i2 = CFitPrev(c, f2);
    const bool longFlat = CFitApproxDist(c.p[f1], c.p[f2]) > (vert ? 25 : 15);
    auto moveAlong = [&](int32_t j, int32_t by) {
      int16_t& v = vert ? c.p[j].y : c.p[j].x;
      v = CFitSat(int32_t{v} + by);
    };
    auto farFrom = [&](int32_t j) {
      const int32_t d = CFitApproxDist(c.p[j], c.p[i]);
      return d > 8 && d <= 80;
    };
    // One sharp end: the extremum goes and that end keeps a corner (moved
    // one unit outwards on a vertical flat).
    auto oneSided = [&](int32_t hi, int32_t lo) {
      if (a1 >= hi && a2 <= lo && !farFrom(bi)) {
        c.p[i].mark = kCFitPlain;
        c.p[i1].mark = kCFitCorner;
        if (vert) moveAlong(i1, -s);
      } else if (a1 <= lo && a2 >= hi && !farFrom(ci)) {
        c.p[i].mark = kCFitPlain;
        c.p[i2].mark = kCFitCorner;
        if (vert) moveAlong(i2, s);
      }
    };
    if (longFlat) {
      if (a1 >= 51 && a2 >= 51) {
        c.p[i1].mark = kCFitCorner;
        c.p[i2].mark = kCFitCorner;
        moveAlong(i1, -s);
        moveAlong(i2, s);
        // The straight edge keeps only its two ends (never across the
        // buffer's start, which would renumber what was walked).
        if (i1 < i2) {
          CFitDeleteBetween(c, i1, i2);
          i = i1;
        }
      } else {
        oneSided(51, 29);
      }
    } else if (vert ? (a1 >= 51 && a2 >= 51) : ((a1 > 50 && a2 > 40) || (a1 > 40 && a2 > 50) || (a1 >= 46 && a2 >= 46))) {
      c.p[i].mark = kCFitCorner;
    } else {
      oneSided(51, 29);
    }
  }
}

void CFitTraceMerge(CFitContext& c) { TraceMerge(c, false); }
void CFitTraceMergeHalf(CFitContext& c) { TraceMerge(c, true); }

// Pass 4: a step of two neighbouring anchors becomes the two ends of the
// straight column (or row) it belongs to.
void CFitTraceCollapseSteps(CFitContext& c) {
  WalkPairs(c, [&](int32_t a, int32_t b) -> int32_t {
    if (b != a + 1) return b;
    for (int axis : {0, 1}) {
      const CFitPoint A = c.p[a], B = c.p[b];
      const bool test = axis == 0 ? Plumb(A, B) : Level(A, B);
      if (!test) continue;
      auto fixed = [&](const CFitPoint& p) { return axis == 0 ? p.x : p.y; };
      auto run = [&](const CFitPoint& p) { return axis == 0 ? p.y : p.x; };
      const int32_t dir = run(B) > run(A) ? 1 : (run(B) < run(A) ? -1 : 0);
      if (dir == 0) continue;
      int32_t last = b;
      while (last + 1 < c.count && fixed(c.p[last + 1]) == fixed(B) &&
             (run(c.p[last + 1]) - run(c.p[last])) * dir > 0)
        ++last;
      int32_t firstOf = a;
      while (firstOf - 1 >= 0 && fixed(c.p[firstOf - 1]) == fixed(A) &&
             (run(c.p[firstOf]) - run(c.p[firstOf - 1])) * dir > 0)
        --firstOf;
      if (last == b && firstOf == a) return b;
      const int32_t end = CFitDeleteBetween(c, firstOf, last);
      c.p[firstOf].mark = kCFitCorner;
      c.p[end].mark = kCFitCorner;
      return end;
    }
    return b;
  });
}

// Pass 5: an anchor on a one-pixel jog between two anchors on its row (or
// column) that it does not stick out of goes.
void CFitTraceRemoveJogs(CFitContext& c) {
  WalkPairs(c, [&](int32_t a, int32_t b) -> int32_t {
    if (CFitApproxDist(c.p[a], c.p[b]) >= 30) return b;
    const int32_t m = a - 1, n = b + 1;
    const CFitPoint A = c.p[a], B = c.p[b];
    const bool mAnchor = m >= 0 && c.p[m].mark != kCFitPlain, nAnchor = n < c.count && c.p[n].mark != kCFitPlain;
    if (std::abs(int32_t{A.y} - B.y) <= 6) {
      if (mAnchor && std::abs(int32_t{c.p[m].y} - A.y) <= 10 && Between(c.p[m].x, A.x, B.x)) {
        CFitDeleteBetween(c, m, b);
        return m;
      }
      if (nAnchor && std::abs(int32_t{c.p[n].y} - B.y) <= 10 && Between(A.x, B.x, c.p[n].x)) {
        CFitDeleteBetween(c, a, n);
        return a;
      }
    } else if ((b == a + 1 && Plumb(A, B)) || PlumbRun(c, a, b)) {
      if (mAnchor && Plumb(c.p[m], A) && Between(c.p[m].y, A.y, B.y)) {
        CFitDeleteBetween(c, m, b);
        return m;
      }
      if (nAnchor && Plumb(B, c.p[n]) && Between(A.y, B.y, c.p[n].y)) {
        CFitDeleteBetween(c, a, n);
        return a;
      }
    }
    return b;
  });
}

// Pass 6 (closed buffers): a notch in a straight edge (two plumb anchors
// with samples between them) is cut out when a later vertical step of
// about the same height stands in line with it.
void CFitTraceRemoveNotches(CFitContext& c) {
  bool done = false;
  WalkPairs(c, [&](int32_t a, int32_t b) -> int32_t {
    if (done) return -1;
    const CFitPoint A = c.p[a], B = c.p[b];
    const int32_t d = CFitApproxDist(A, B);
    if (!Plumb(A, B) || b <= a + 1 || d < 40 || d >= 130) return b;
    const int32_t height = std::abs(int32_t{A.y} - B.y);
    for (int32_t h = NextAnchorIn(c, b); h >= 0 && h + 1 < c.count; h = NextAnchorIn(c, h)) {
      const int32_t l = h + 1;
      if (c.p[l].mark == kCFitPlain || !Plumb(c.p[h], c.p[l])) continue;
      if (std::abs(int32_t{c.p[h].x} - B.x) > 4 && std::abs(int32_t{c.p[l].x} - A.x) > 4) continue;
      if (std::abs(std::abs(int32_t{c.p[l].y} - c.p[h].y) - height) <= 17) {
        CFitDeleteBetween(c, a, b);
        done = true;
        return -1;
      }
      break;
    }
    return b;
  });
}

// Pass 7 (closed buffers, balance > 0): runs at nearly one height (or
// x) are brought to a common one, so that serif feet and stem feet that
// differ by less than balance end level.
void CFitTraceBalance(CFitContext& c) {
  const int32_t bal = c.params.balance;
  std::vector<uint8_t> visited(static_cast<size_t>(c.count), 0);
  std::vector<std::pair<int32_t, int32_t>> anchors;
  for (int32_t i = CFitFirstAnchor(c); i >= 0 && i < c.count; i = NextAnchorIn(c, i)) {
    const int32_t j = NextAnchorIn(c, i);
    if (j < 0) break;
    anchors.push_back({i, j});
  }
  for (size_t k = 0; k < anchors.size(); ++k) {
    const auto [a, b] = anchors[k];
    if (visited[static_cast<size_t>(a)]) continue;
    for (int axis : {1, 0}) {
      // axis 1: a horizontal group (y balanced), 0: a vertical one.
      auto pos = [&](int32_t i) -> int16_t& { return axis == 1 ? c.p[i].y : c.p[i].x; };
      auto along = [&](int32_t i) { return axis == 1 ? c.p[i].x : c.p[i].y; };
      auto member = [&](int32_t p, int32_t q) {
        const int32_t extent = std::abs(int32_t{along(q)} - along(p));
        if (axis == 1) return LevelRun(c, p, q) || (ShallowRun(c, p, q) && extent > 120);
        return PlumbRun(c, p, q) || (q == p + 1 && 8 * std::abs(int32_t{c.p[q].x} - c.p[p].x) <
                                                      std::abs(int32_t{c.p[q].y} - c.p[p].y) && extent > 120);
      };
      if (!member(a, b)) continue;
      std::vector<std::pair<int32_t, int32_t>> stored{{a, b}};
      visited[static_cast<size_t>(a)] = 1;
      for (size_t m = k + 1; m < anchors.size(); ++m) {
        const auto [d, e] = anchors[m];
        if (visited[static_cast<size_t>(d)] || !member(d, e)) continue;
        if (std::abs(int32_t{pos(d)} - pos(b)) > bal && std::abs(int32_t{pos(e)} - pos(a)) > bal) continue;
        visited[static_cast<size_t>(d)] = 1;
        const auto [ls, le] = stored.back();
        const int32_t lo = std::min(along(ls), along(le)), hi = std::max(along(ls), along(le));
        const int32_t lo2 = std::min(along(d), along(e)), hi2 = std::max(along(d), along(e));
        if (lo2 <= hi && lo <= hi2) continue;  // overlaps the last stored pair
        stored.push_back({d, e});
      }
      if (stored.size() < 2) break;
      std::vector<int32_t> ends;
      for (const auto& [p, q] : stored) ends.push_back(p), ends.push_back(q);
      if (axis == 0) {
        int64_t sum = 0;
        for (int32_t i : ends) sum += pos(i);
        const int16_t mean = static_cast<int16_t>(sum / static_cast<int64_t>(ends.size()));
        for (int32_t i : ends) pos(i) = mean;
        break;
      }
      const int32_t left = *std::min_element(ends.begin(), ends.end(), [&](int32_t p, int32_t q) { return along(p) < along(q); });
      const int32_t right = *std::max_element(ends.begin(), ends.end(), [&](int32_t p, int32_t q) { return along(p) < along(q); });
      int64_t sum = 0;
      int32_t inner = 0;
      for (int32_t i : ends)
        if (i != left && i != right) sum += pos(i), ++inner;
      const int32_t L = pos(left), R = pos(right);
      const int32_t H = inner ? static_cast<int32_t>(sum / inner) : (L + R) / 2;
      for (int32_t i : ends)
        if (i != left && i != right) pos(i) = static_cast<int16_t>(H);
      const bool nearL = std::abs(H - L) < 3, nearR = std::abs(R - H) < 3;
      if (nearL && nearR) {
        int64_t all = 0;
        for (int32_t i : ends) all += pos(i);
        const int16_t mean = static_cast<int16_t>(all / static_cast<int64_t>(ends.size()));
        for (int32_t i : ends) pos(i) = mean;
      } else if (nearL != nearR) {
        if ((H < L) != (H < R) && H != L && H != R) {
          pos(nearL ? left : right) = static_cast<int16_t>(H);
        } else if (H <= L && H <= R) {
          if (R >= L) pos(left) = static_cast<int16_t>(R - L > 2 ? H : R);
          else pos(right) = static_cast<int16_t>(L - R > 2 ? H : L);
        } else {
          if (L >= R) pos(left) = static_cast<int16_t>(L - R > 2 ? H : R);
          else pos(right) = static_cast<int16_t>(R - L > 2 ? H : L);
        }
      }
      break;
    }
  }
}

// Pass 8: the end of a flat run where the outline goes on onwards past it
// is drawn back a little along the run and made an extremum, so that the
// fit rounds into the flat rather than breaking at its end.
void CFitTraceNudgeFlats(CFitContext& c) {
  if (CFitAnchorCount(c) <= 2) return;
  WalkPairs(c, [&](int32_t a, int32_t b) -> int32_t {
    const bool level = LevelRun(c, a, b);
    if (!level && !PlumbRun(c, a, b)) return b;
    // The end e with its neighbour anchor o beyond it (not its direct
    // neighbour sample), the run's other end r; `back` moves e by the
    // first, second or third step.
    auto nudge = [&](int32_t e, int32_t o, int32_t r, const int32_t steps[3], bool atB) {
      if (o == e) return;
      CFitPoint& E = c.p[e];
      const CFitPoint& O = c.p[o];
      const CFitPoint& R = c.p[r];
      const int32_t eu = level ? E.x : E.y, ou = level ? O.x : O.y, ru = level ? R.x : R.y;
      const int32_t d = CFitApproxDist(E, O);
      int32_t by = 0;
      bool first = false;
      if (E.angle < 40 && std::abs(ou - eu) > 20 && Onward(ru, eu, ou, 10)) {
        by = steps[0];
        first = true;
      } else if (d <= 15 && Onward(ru, eu, ou, 4)) {
        by = steps[1];
      } else if (E.angle < 60 && d <= 25 && Onward(ru, eu, ou, 8)) {
        by = steps[2];
      } else {
        return;
      }
      if (level) {
        E.x = CFitSat(int32_t{E.x} + by);
        E.mark = kCFitHorizontalExtremum;
      } else {
        E.y = CFitSat(int32_t{E.y} + by);
        E.mark = first && atB && E.mark == kCFitHorizontalExtremum ? kCFitCorner : kCFitVerticalExtremum;
      }
    };
    const int32_t after = CFitNextAnchor(c, b), before = CFitPrevAnchor(c, a);
    if (level) {
      const int32_t g = c.p[a].x < c.p[b].x ? 1 : -1;
      const int32_t atB[3] = {-g, -8 * g, -4 * g}, atA[3] = {g, 8 * g, 4 * g};
      if (after != CFitNext(c, b)) nudge(b, after, a, atB, true);
      if (before != CFitPrev(c, a)) nudge(a, before, b, atA, false);
    } else {
      // Fixed steps whatever the run's direction.
      const int32_t atB[3] = {-1, -8, -2}, atA[3] = {1, 8, 4};
      if (after != CFitNext(c, b)) nudge(b, after, a, atB, true);
      if (before != CFitPrev(c, a)) nudge(a, before, b, atA, false);
    }
    return b;
  });
}

// Pass 9: the middle of three anchors on one row (or column) in order goes.
void CFitTraceDropSteps(CFitContext& c) {
  WalkPairs(c, [&](int32_t a, int32_t b) -> int32_t {
    if (b != a + 1 || b + 1 >= c.count) return b;
    const CFitPoint A = c.p[a], B = c.p[b], C = c.p[b + 1];
    const bool cAnchor = C.mark != kCFitPlain;
    if (std::abs(int32_t{A.y} - B.y) <= 2) {
      if (cAnchor && std::abs(int32_t{C.y} - B.y) <= 2 && Between(A.x, B.x, C.x)) {
        CFitDeleteBetween(c, a, b + 1);
        return a;
      }
    } else if (std::abs(int32_t{A.x} - B.x) <= 2) {
      if (cAnchor && std::abs(int32_t{C.x} - B.x) <= 2 && Between(A.y, B.y, C.y)) {
        CFitDeleteBetween(c, a, b + 1);
        return a;
      }
    }
    return b;
  });
}

void CFitTraceCleanup(CFitContext& c) {
  if (c.count < 3) return;
  CFitTraceExtrema(c);
  CFitTraceMerge(c);
  if (CFitAnchorCount(c) <= 2) return;
  CFitTraceMergeHalf(c);
  CFitTraceCollapseSteps(c);
  CFitTraceRemoveJogs(c);
  if (c.closed) CFitTraceRemoveNotches(c);
  if (c.closed && c.params.balance > 0) CFitTraceBalance(c);
  CFitTraceNudgeFlats(c);
  CFitTraceDropSteps(c);
}

}  // namespace kip
