// Records of the outline engine: double-precision cubic contours in the
// editor's internal units, y upward.
//
// A path holds contours newest first; a contour is a singly linked list of
// segments whose first record is the start segment (c1 = c2 = end = the start
// point).  A straight segment is stored with c1 = c2 = end.  A contour is
// closed when its last end equals its first end exactly.
#pragma once

#include <cstdint>

namespace kip {

// The engine's one length tolerance, in internal em units.
constexpr double GEOM_EPS = 0.001;
// Bound of the empty rectangle.
constexpr double GEOM_HUGE = 1e100;
// The engine's range: overlap removal and the booleans refuse a path with a
// coordinate beyond it (GEOM_ERR_RANGE) before any work.  Thirty times the
// editor's own range, and small enough that GEOM_EPS stays far above a
// double's step there; beyond it, subdivision and crossing searches run on
// without end.
constexpr double GEOM_MAX_COORDINATE = 1e6;
// The tag of a live path; a freed path record carries 0xFFFFFFFF.
constexpr uint32_t GEOM_PATH_TAG = 0xf00dcafe;

// Failure codes of the engine, raised as kip::Failure.
enum GeomError : int16_t {
  GEOM_ERR_BAD_PATH = 8200,    // a path not live, or a segment without a contour
  GEOM_ERR_USER_BREAK = 8201,  // the interrupt callback asked to stop
  GEOM_ERR_TRACE = 8202,       // a traced contour does not close, a table too large
  GEOM_ERR_RANGE = 8204,       // a coordinate beyond GEOM_MAX_COORDINATE (8203 is taken)
};

struct GeomPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const GeomPoint&, const GeomPoint&) = default;
};

struct GeomRect {
  double xMin = GEOM_HUGE;
  double yMin = GEOM_HUGE;
  double xMax = -GEOM_HUGE;
  double yMax = -GEOM_HUGE;
};

struct GeomCubic {
  GeomPoint p0, p1, p2, p3;
};

struct GeomSegment {
  GeomSegment* next = nullptr;
  GeomPoint c1, c2;
  GeomPoint end;
  double width = 0;  // stroke width at the end point (0: none given)
};

struct GeomContour {
  GeomContour* next = nullptr;  // the next older contour
  GeomRect bounds;
  int32_t segmentCount = 0;  // the start segment included
  GeomSegment* first = nullptr;
  GeomSegment* last = nullptr;
  int32_t group = 0;
  int16_t depth = 0;
  uint8_t reversed = 0;
};

struct GeomPath {
  GeomPath* next = nullptr;  // towards older paths
  GeomPath* prev = nullptr;
  GeomRect bounds;
  int32_t contourCount = 0;
  GeomContour* contours = nullptr;  // newest first
  double width = 0;
  uint32_t tag = GEOM_PATH_TAG;
  uint8_t windingRule = 1;  // 1 non-zero, anything else even-odd
  uint8_t overlapsRemoved = 0;
};

}  // namespace kip
