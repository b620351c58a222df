// Test-only: an iterator that records an outline as segments in font units
// (doubles), to measure results of outline operations: signed areas, the
// nonzero winding number at a point, and the segment list for exact
// comparisons.  Not part of the engine library.
#pragma once

#include <string>
#include <vector>

#include "kip/engine/contour_iterator.h"

namespace eng::testsupport {

struct RecordedSegment {
  int points = 0;  // 2 line, 3 quadratic, 4 cubic
  DPOINT p[4];
};

struct RecordedContour {
  std::vector<RecordedSegment> segments;  // closed: the last ends at the start
  // The signed area (counter-clockwise positive, y up),
  // exact for lines, quadratics and cubics.
  double Area() const;
  // The contour flattened into points, each curve cut into pieces no longer
  // than about `step` units (the first point not repeated at the end).
  std::vector<DPOINT> Polygon(double step = 4.0) const;
};

class RecordedOutline : public CONTOUR_ITERATOR {
 public:
  void Begin() override {}
  void MoveTo(const IPOINT* p, int flags) override;
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override;
  void CurveTo(const CURVE* c) override;
  void VectorTo(const VECTOR* v) override;
  void LineTo(const IPOINT* p) override;
  void ClosePath() override;
  void End() override {}

  double Area() const;
  std::vector<RecordedContour> contours;

 private:
  void Add(const RecordedSegment& s);
  DPOINT current_;
  DPOINT start_;
  bool open_ = false;
};

// Polygons with a nonzero winding test and the distance to their edges,
// sped up for many queries by sorting the edges by their lowest y.
class PolygonSet {
 public:
  void Add(const std::vector<DPOINT>& polygon);
  void Add(const RecordedOutline& outline, double step = 4.0);
  // The nonzero winding number of (x, y).
  int Winding(double x, double y) const;
  // Whether any edge passes within d of (x, y).
  bool Near(double x, double y, double d) const;
  void Bounds(double* x0, double* y0, double* x1, double* y1) const;
  // The edges that reach into the band from y0 to y1: enough to answer
  // Winding and Near for points of the band (Near up to its margins).
  PolygonSet Band(double y0, double y1) const;

 private:
  struct Edge {
    DPOINT a, b;
    double ylo, yhi;
  };
  std::vector<Edge> edges_;
};

}  // namespace eng::testsupport
