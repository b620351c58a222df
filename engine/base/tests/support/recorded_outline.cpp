/*
 * Records iterator calls as closed contours of segments and measures them, by exact area or as
 * flattened polygons. Each call draws from the pen position current_, and ClosePath returns it to
 * start_. MoveTo closes the contour before it, but End does nothing, so the last contour needs its
 * own ClosePath before it is measured. PolygonSet keeps its edges sorted by lowest y, which lets
 * its queries stop at the first edge that starts too high.
 */
#include "recorded_outline.h"

#include <algorithm>
#include <cmath>

namespace eng::testsupport {
namespace {

DPOINT At(const RecordedSegment& s, double t) {
  const double u = 1.0 - t;
  if (s.points == 2) return s.p[0] * u + s.p[1] * t;
  if (s.points == 3) return s.p[0] * (u * u) + s.p[1] * (2 * u * t) + s.p[2] * (t * t);
  return s.p[0] * (u * u * u) + s.p[1] * (3 * u * u * t) + s.p[2] * (3 * u * t * t) + s.p[3] * (t * t * t);
}

// Exact signed area contribution (the integral of x dy - y dx over 2).
double SegmentArea(const RecordedSegment& s) {
  const DPOINT* p = s.p;
  if (s.points == 2) return p[0].Cross(p[1]) / 2.0;
  if (s.points == 3) {
    // For (1,0), (1,1), (0,1) each cross product is 1, giving 5/6: 1/2 for the triangle from the
    // origin to the chord and 1/3 for the bulge of the curve.
    return (2 * p[0].Cross(p[1]) + 2 * p[1].Cross(p[2]) + p[0].Cross(p[2])) / 6.0;
  }
  return (6 * p[0].Cross(p[1]) + 3 * p[0].Cross(p[2]) + p[0].Cross(p[3]) + 3 * p[1].Cross(p[2]) +
          3 * p[1].Cross(p[3]) + 6 * p[2].Cross(p[3])) /
         20.0;
}

}  // namespace

double RecordedContour::Area() const {
  double a = 0;
  // A single segment's share depends on where the origin lies; only the sum around a closed
  // contour is the enclosed area.
  for (const RecordedSegment& s : segments) a += SegmentArea(s);
  return a;
}

std::vector<DPOINT> RecordedContour::Polygon(double step) const {
  std::vector<DPOINT> out;
  for (const RecordedSegment& s : segments) {
    out.push_back(s.p[0]);
    if (s.points == 2) continue;
    double len = 0;
    for (int i = 1; i < s.points; ++i) len += s.p[i].Distance(s.p[i - 1]);
    // The control polygon is at least as long as the curve, so its length gives a cautious count:
    // 30 units at step 4 make 8 pieces and 7 inner points. The minimum of 2 keeps a bend in tiny
    // curves, and the cap of 512 lets very long ones have longer pieces.
    const int n = std::clamp(static_cast<int>(std::ceil(len / step)), 2, 512);
    for (int i = 1; i < n; ++i) out.push_back(At(s, static_cast<double>(i) / n));
  }
  return out;
}

void RecordedOutline::Add(const RecordedSegment& s) {
  // Segments that arrive before a MoveTo or after ClosePath are dropped.
  if (!open_) return;
  contours.back().segments.push_back(s);
  current_ = s.p[s.points - 1];
}

void RecordedOutline::MoveTo(const IPOINT* p, int) {
  ClosePath();
  contours.emplace_back();
  current_ = start_ = DPOINT(*p);
  open_ = true;
}

void RecordedOutline::LineTo(const IPOINT* p) {
  RecordedSegment s;
  s.points = 2;
  s.p[0] = current_;
  s.p[1] = DPOINT(*p);
  Add(s);
}

void RecordedOutline::VectorTo(const VECTOR* v) {
  // When p0 is already the pen position this adds a zero-length line, which ClosePath removes.
  LineTo(&v->p0);
  LineTo(&v->p1);
}

void RecordedOutline::CurveTo(const CURVE* c) {
  LineTo(&c->p0);
  RecordedSegment s;
  s.points = 4;
  s.p[0] = DPOINT(c->p0);
  s.p[1] = DPOINT(c->p1);
  s.p[2] = DPOINT(c->p2);
  s.p[3] = DPOINT(c->p3);
  Add(s);
}

void RecordedOutline::SplineTo(const SHORTSPLINE* q, int) {
  RecordedSegment s;
  s.points = 3;
  // Spline coordinates are halved to match the other segments: 101 becomes 50.5.
  s.p[0] = DPOINT(q->p0) * 0.5;
  s.p[1] = DPOINT(q->p1) * 0.5;
  s.p[2] = DPOINT(q->p2) * 0.5;
  if (s.p[0] != current_ && open_) {
    RecordedSegment gap;
    gap.points = 2;
    gap.p[0] = current_;
    gap.p[1] = s.p[0];
    Add(gap);
  }
  Add(s);
}

void RecordedOutline::ClosePath() {
  if (!open_) return;
  if (current_ != start_) {
    RecordedSegment s;
    s.points = 2;
    s.p[0] = current_;
    s.p[1] = start_;
    Add(s);
  }
  // Zero-length lines carry nothing.
  auto& segs = contours.back().segments;
  segs.erase(std::remove_if(segs.begin(), segs.end(),
                            [](const RecordedSegment& s) { return s.points == 2 && s.p[0] == s.p[1]; }),
             segs.end());
  // A contour left without segments, such as a lone MoveTo, disappears.
  if (segs.empty()) contours.pop_back();
  open_ = false;
}

double RecordedOutline::Area() const {
  double a = 0;
  for (const RecordedContour& c : contours) a += c.Area();
  return a;
}

void PolygonSet::Add(const std::vector<DPOINT>& polygon) {
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    const DPOINT a = polygon[i];
    const DPOINT b = polygon[(i + 1) % n];
    // Near divides by the squared edge length, so zero-length edges must stay out.
    if (a == b) continue;
    edges_.push_back({a, b, std::min(a.y, b.y), std::max(a.y, b.y)});
  }
  std::sort(edges_.begin(), edges_.end(), [](const Edge& e, const Edge& f) { return e.ylo < f.ylo; });
}

void PolygonSet::Add(const RecordedOutline& outline, double step) {
  for (const RecordedContour& c : outline.contours) Add(c.Polygon(step));
}

// Counts the edges crossing the horizontal ray to the right of the point, +1 going up and -1 going
// down. An edge includes its lower end but not its upper one, so a vertex shared by two rising
// edges counts once. In a counter-clockwise square from 0 to 10, (5,5) meets only the rising right
// side and gets 1.
int PolygonSet::Winding(double x, double y) const {
  int w = 0;
  for (const Edge& e : edges_) {
    if (e.ylo > y) break;
    if (e.yhi <= y) continue;
    const bool up = e.a.y <= y && e.b.y > y;
    const bool down = e.b.y <= y && e.a.y > y;
    if (!up && !down) continue;
    const double cross = (e.b.x - e.a.x) * (y - e.a.y) - (x - e.a.x) * (e.b.y - e.a.y);
    if (up && cross > 0) ++w;
    if (down && cross < 0) --w;
  }
  return w;
}

bool PolygonSet::Near(double x, double y, double d) const {
  for (const Edge& e : edges_) {
    if (e.ylo > y + d) break;
    if (e.yhi < y - d) continue;
    const DPOINT v = e.b - e.a;
    const DPOINT w = DPOINT(x, y) - e.a;
    double t = v.Dot(w) / v.Length2();
    // Clamping makes the distance run to the nearer end point when the projection falls beyond the
    // edge.
    t = std::clamp(t, 0.0, 1.0);
    if ((e.a + v * t).Distance2(DPOINT(x, y)) <= d * d) return true;
  }
  return false;
}

PolygonSet PolygonSet::Band(double y0, double y1) const {
  PolygonSet band;
  for (const Edge& e : edges_) {
    if (e.ylo > y1) break;
    // Copying in order keeps the band sorted without another sort.
    if (e.yhi >= y0) band.edges_.push_back(e);
  }
  return band;
}

void PolygonSet::Bounds(double* x0, double* y0, double* x1, double* y1) const {
  *x0 = *y0 = 1e300;
  *x1 = *y1 = -1e300;
  // Without edges the inverted start values stay, so x1 < x0 marks an empty set.
  for (const Edge& e : edges_) {
    *x0 = std::min({*x0, e.a.x, e.b.x});
    *x1 = std::max({*x1, e.a.x, e.b.x});
    *y0 = std::min(*y0, e.ylo);
    *y1 = std::max(*y1, e.yhi);
  }
}

}  // namespace eng::testsupport
