/*
 * Opens one font face through FreeType and turns its glyphs into engine contour nodes or into
 * closed line, quadratic and cubic segments in doubles. Both conversions go through LoadOutline,
 * which leaves the glyph in the face's single glyph slot, and then walk that outline contour by
 * contour. The static geometry half needs no face: it takes a segment list, solves each segment
 * for a horizontal line, or searches it for the point nearest a given position. A failed open
 * leaves null handles, and the loading calls then report false or zero.
 */
#include "outline_loader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace eng::testsupport {
namespace {

struct P {
  double x;
  double y;
};

P Lerp(const P& a, const P& b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Both ends count, so a crossing exactly at a vertex shared by two segments is reported once by
// each. A horizontal line on y gives its two ends, and one off y gives nothing.
void LineCrossings(const P& a, const P& b, double y, std::vector<double>* xs) {
  if (a.y == b.y) {
    if (a.y == y) {
      xs->push_back(a.x);
      xs->push_back(b.x);
    }
    return;
  }
  if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) return;
  // The ends differ in y here, so the division is defined. From (0,0) to (10,20) at y = 5 this
  // gives 10 * 5 / 20 = 2.5.
  xs->push_back(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
}

// Roots of a t^2 + b t + c in [0, 1].
void UnitRoots(double a, double b, double c, std::vector<double>* ts) {
  constexpr double kEps = 1e-12;
  // Without a usable square term the equation is linear, and dividing by 2a would blow up. If b
  // vanishes too, nothing is reported, so callers must deal with constant curves themselves.
  if (std::fabs(a) < kEps) {
    if (std::fabs(b) > kEps) ts->push_back(-c / b);
  } else {
    // Roots come back unfiltered, and callers drop those outside their range. A double root is
    // pushed twice.
    const double d = b * b - 4 * a * c;
    if (d >= 0) {
      const double s = std::sqrt(d);
      ts->push_back((-b - s) / (2 * a));
      ts->push_back((-b + s) / (2 * a));
    }
  }
}

P Cubic(const P p[4], double t) {
  const double s = 1 - t;
  const double w0 = s * s * s, w1 = 3 * t * s * s, w2 = 3 * t * t * s, w3 = t * t * t;
  return {w0 * p[0].x + w1 * p[1].x + w2 * p[2].x + w3 * p[3].x, w0 * p[0].y + w1 * p[1].y + w2 * p[2].y + w3 * p[3].y};
}

// Solves y(t) = y in power form and evaluates x at each root. A curve that only touches the line
// yields the same x twice: heights 0, 10, 0 at y = 5 give a = -20, b = 20, c = -5, a zero
// discriminant and t = 0.5 both times.
void QuadCrossings(const P p[3], double y, std::vector<double>* xs) {
  // A flat curve has no t to solve for, so it is treated as the line between its ends.
  if (p[0].y == p[1].y && p[1].y == p[2].y) {
    LineCrossings(p[0], p[2], y, xs);
    return;
  }
  std::vector<double> ts;
  UnitRoots(p[0].y - 2 * p[1].y + p[2].y, 2 * (p[1].y - p[0].y), p[0].y - y, &ts);
  for (double t : ts) {
    // Rounding can push a root at an end slightly outside the range. The tolerance keeps it and
    // the clamp moves it back onto the curve.
    if (t < -1e-9 || t > 1 + 1e-9) continue;
    t = std::clamp(t, 0.0, 1.0);
    const double s = 1 - t;
    xs->push_back(s * s * p[0].x + 2 * t * s * p[1].x + t * t * p[2].x);
  }
}

void CubicCrossings(const P p[4], double y, std::vector<double>* xs) {
  // Monotone pieces in y between the roots of dy/dt, then bisection.
  const double a = -p[0].y + 3 * p[1].y - 3 * p[2].y + p[3].y;
  // a, b and c are the coefficients of dy/dt divided by 3, which leaves the roots unchanged.
  const double b = 2 * (p[0].y - 2 * p[1].y + p[2].y);
  const double c = p[1].y - p[0].y;
  std::vector<double> cuts = {0.0, 1.0};
  std::vector<double> ts;
  UnitRoots(a, b, c, &ts);
  for (double t : ts) {
    if (t > 0 && t < 1) cuts.push_back(t);
  }
  std::sort(cuts.begin(), cuts.end());
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    double lo = cuts[i], hi = cuts[i + 1];
    double ylo = Cubic(p, lo).y - y, yhi = Cubic(p, hi).y - y;
    // Each cut is tested as the lower end of its piece and only the final one as an upper end, so
    // a hit on a cut shared by two pieces is recorded once.
    if (ylo == 0) xs->push_back(Cubic(p, lo).x);
    if (i + 2 == cuts.size() && yhi == 0) xs->push_back(Cubic(p, hi).x);
    // Equal signs at both ends of a monotone piece mean no crossing inside it. Exact hits on an
    // end are already handled above or by the next piece.
    if (ylo == 0 || yhi == 0 || (ylo < 0) == (yhi < 0)) continue;
    // The root stays between lo and hi, whose values differ in sign. Eighty halvings exhaust the
    // precision of a double.
    for (int k = 0; k < 80; ++k) {
      const double mid = (lo + hi) / 2;
      const double ym = Cubic(p, mid).y - y;
      if ((ym < 0) == (ylo < 0)) {
        lo = mid;
        ylo = ym;
      } else {
        hi = mid;
      }
    }
    xs->push_back(Cubic(p, (lo + hi) / 2).x);
  }
}

}  // namespace

OutlineLoader::OutlineLoader(const std::string& path, int faceIndex) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  library_ = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), faceIndex, &face) == 0) face_ = face;
}

OutlineLoader::~OutlineLoader() {
  // The face goes before its library, because FT_Done_FreeType also destroys the faces still open
  // and would leave this handle dangling.
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int OutlineLoader::GlyphCount() const {
  return face_ == nullptr ? 0 : static_cast<int>(static_cast<FT_Face>(face_)->num_glyphs);
}

// Fills the face's glyph slot in font units, so no size has to be set first. The next load
// overwrites the slot, so references to its outline last only until then. A glyph that loads in a
// format other than an outline also gives false.
bool OutlineLoader::LoadOutline(int gid) {
  FT_Face face = static_cast<FT_Face>(face_);
  if (face == nullptr) return false;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
    return false;
  }
  return face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

// Adds to whatever `out` already holds, and leaves it untouched when the load fails. No node is
// written for the straight line back to the start.
bool OutlineLoader::Load(int gid, CONTOUR* out) {
  if (!LoadOutline(gid)) return false;
  const FT_Outline& o = static_cast<FT_Face>(face_)->glyph->outline;
  auto point = [&o](int i) { return SPOINT(static_cast<int>(o.points[i].x), static_cast<int>(o.points[i].y)); };
  // The macro keeps only the bits that give the point type, since the tag byte carries other flags
  // too.
  auto tag = [&o](int i) { return FT_CURVE_TAG(o.tags[i]); };
  auto append = [out](int header, SPOINT p0, SPOINT p1 = SPOINT(), SPOINT p2 = SPOINT()) {
    const SPOINT pts[3] = {p0, p1, p2};
    NODE node(1, header, pts);
    out->AppendNode(&node);
  };
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    const int n = last - first + 1;
    int on = -1;
    for (int i = first; i <= last && on < 0; ++i) {
      if (tag(i) == FT_CURVE_TAG_ON) on = i;
    }
    if (on < 0) {
      // No on-curve point: the contour starts at a new one between its last
      // and first points, then runs through every point as off-curve.
      const SPOINT a = point(first), b = point(last);
      append(kNodeMove, n > 1 ? SPOINT((a.x + b.x) / 2, (a.y + b.y) / 2) : a);
      for (int i = first; i <= last && n > 1; ++i) append(kNodeOffCurve, point(i));
    } else {
      append(kNodeMove, point(on));
      for (int j = 1; j < n;) {
        // Indices wrap within the contour, so the walk may begin at an on-curve point in the
        // middle. With first = 4, n = 5 and on = 7, j runs 1 to 4 over points 8, 4, 5, 6.
        const int i = first + (on - first + j) % n;
        if (tag(i) == FT_CURVE_TAG_ON) {
          append(kNodeLine, point(i));
          ++j;
        } else if (tag(i) == FT_CURVE_TAG_CONIC) {
          append(kNodeOffCurve, point(i));
          ++j;
        } else {
          const int i2 = first + (on - first + j + 1) % n;
          // When the two controls are the last points left, the curve ends at the start point.
          const int end = j + 2 < n ? first + (on - first + j + 2) % n : on;
          append(kNodeCurve, point(end), point(i), point(i2));
          j += 3;
        }
      }
    }
    first = last + 1;
  }
  return true;
}

// Unlike Load, this clears `out` first, even when the load then fails.
bool OutlineLoader::Segments(int gid, std::vector<Segment>* out) {
  out->clear();
  if (!LoadOutline(gid)) return false;
  const FT_Outline& o = static_cast<FT_Face>(face_)->glyph->outline;
  auto point = [&o](int i) { return P{static_cast<double>(o.points[i].x), static_cast<double>(o.points[i].y)}; };
  auto tag = [&o](int i) { return FT_CURVE_TAG(o.tags[i]); };
  auto add = [out](std::initializer_list<P> pts) {
    Segment s;
    for (const P& p : pts) {
      s.x[s.points] = p.x;
      s.y[s.points] = p.y;
      ++s.points;
    }
    out->push_back(s);
  };
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    const int n = last - first + 1;
    int on = -1;
    for (int i = first; i <= last && on < 0; ++i) {
      if (tag(i) == FT_CURVE_TAG_ON) on = i;
    }
    // Around the contour from an on-curve point (the exact midpoint of the
    // last and first points when there is none), closing it.
    const P start = on >= 0 ? point(on) : Lerp(point(last), point(first), 0.5);
    const int from = on >= 0 ? on - first + 1 : 0;
    // With an on-curve start, n - 1 points remain to visit. With a made-up start all n do. Step j
    // == steps is the return to the start.
    const int steps = on >= 0 ? n - 1 : n;
    P current = start;
    P control{};
    bool pending = false;
    for (int j = 0; j <= steps;) {
      const bool closing = j == steps;
      const P p = closing ? start : point(first + (from + j) % n);
      const int t = closing ? FT_CURVE_TAG_ON : tag(first + (from + j) % n);
      if (t == FT_CURVE_TAG_ON) {
        // `pending` means `control` holds a quadratic control point still waiting for its end
        // point.
        if (pending) {
          add({current, control, p});
        } else {
          add({current, p});
        }
        pending = false;
        current = p;
        ++j;
      } else if (t == FT_CURVE_TAG_CONIC) {
        if (pending) {
          // Two control points in a row imply an on-curve point halfway between them, which ends
          // one quadratic and starts the next.
          const P mid = Lerp(control, p, 0.5);
          add({current, control, mid});
          current = mid;
        }
        control = p;
        pending = true;
        ++j;
      } else {
        const P c2 = point(first + (from + j + 1) % n);
        // A cubic that closes the contour takes `start` as its end and moves j past `steps`, so no
        // extra closing line is added.
        const P end = j + 2 < steps ? point(first + (from + j + 2) % n) : start;
        add({current, p, c2, end});
        current = end;
        j += 3;
      }
    }
    first = last + 1;
  }
  return true;
}

void OutlineLoader::Crossings(const std::vector<Segment>& segments, double y, std::vector<Crossing>* out) {
  out->clear();
  std::vector<double> xs;
  for (const Segment& s : segments) {
    P q[4];
    for (int k = 0; k < s.points; ++k) q[k] = P{s.x[k], s.y[k]};
    xs.clear();
    if (s.points == 2) {
      LineCrossings(q[0], q[1], y, &xs);
    } else if (s.points == 3) {
      QuadCrossings(q, y, &xs);
    } else {
      CubicCrossings(q, y, &xs);
    }
    // Only a straight line can be level. A flat quadratic or cubic on y also reports its ends, but
    // with the flag false.
    const bool level = s.points == 2 && s.y[0] == y && s.y[1] == y;
    for (double x : xs) out->push_back({x, s.points, level});
  }
}

namespace {

P SegmentAt(const OutlineLoader::Segment& s, double t) {
  const double u = 1 - t;
  if (s.points == 2) return {u * s.x[0] + t * s.x[1], u * s.y[0] + t * s.y[1]};
  if (s.points == 3) {
    return {u * u * s.x[0] + 2 * t * u * s.x[1] + t * t * s.x[2], u * u * s.y[0] + 2 * t * u * s.y[1] + t * t * s.y[2]};
  }
  const P q[4] = {{s.x[0], s.y[0]}, {s.x[1], s.y[1]}, {s.x[2], s.y[2]}, {s.x[3], s.y[3]}};
  return Cubic(q, t);
}

}  // namespace

// Works numerically, by coarse sampling of each segment and then local refinement. An empty list
// returns the initial 1e300.
double OutlineLoader::Distance(const std::vector<Segment>& segments, double x, double y) {
  double best = 1e300;
  for (const Segment& s : segments) {
    // Skip segments whose control box lies farther than the best so far.
    double x0 = s.x[0], x1 = s.x[0], y0 = s.y[0], y1 = s.y[0];
    for (int k = 1; k < s.points; ++k) {
      x0 = std::min(x0, s.x[k]);
      x1 = std::max(x1, s.x[k]);
      y0 = std::min(y0, s.y[k]);
      y1 = std::max(y1, s.y[k]);
    }
    // Zero when x lies within the box, otherwise the gap to its nearer side: for a box from 10 to
    // 20 and x = 4 it is 6. A curve stays inside the box of its control points, so this never
    // overestimates the distance.
    const double dx = std::max({x0 - x, 0.0, x - x1});
    const double dy = std::max({y0 - y, 0.0, y - y1});
    if (dx * dx + dy * dy >= best * best) continue;
    constexpr int kSamples = 64;
    int at = 0;
    double d2 = 1e300;
    for (int i = 0; i <= kSamples; ++i) {
      const P p = SegmentAt(s, static_cast<double>(i) / kSamples);
      const double e = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
      if (e < d2) {
        d2 = e;
        at = i;
      }
    }
    // Refine around the nearest sample by ternary search.
    double lo = std::max(0.0, (at - 1.0) / kSamples), hi = std::min(1.0, (at + 1.0) / kSamples);
    for (int k = 0; k < 60; ++k) {
      const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
      const P pa = SegmentAt(s, a), pb = SegmentAt(s, b);
      const double ea = (pa.x - x) * (pa.x - x) + (pa.y - y) * (pa.y - y);
      const double eb = (pb.x - x) * (pb.x - x) + (pb.y - y) * (pb.y - y);
      if (ea < eb) {
        hi = b;
      } else {
        lo = a;
      }
    }
    const P p = SegmentAt(s, (lo + hi) / 2);
    // The best sample still counts if the refined point turns out farther away.
    d2 = std::min(d2, (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
    best = std::min(best, std::sqrt(d2));
  }
  return best;
}

}  // namespace eng::testsupport
