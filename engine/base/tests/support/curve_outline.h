// Test-only glyph outlines from FreeType, in font units, for the curve
// mathematics and iterator tests: the raw points of a glyph, its segments,
// and FreeType's own scanline through it.  Not part of the engine library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/points.h"

namespace eng::testsupport {

// A glyph's outline as FreeType loads it unscaled and unhinted.
struct RawOutline {
  enum Tag : uint8_t { kConic = 0, kOn = 1, kCubic = 2 };
  std::vector<IPOINT> points;
  std::vector<uint8_t> tags;
  std::vector<int> ends;  // index of the last point of each contour
};

// One segment of an outline, FreeType's reading of the points: kind 0 move
// (p[0]), 1 line (p[0] to p[1]), 2 quadratic (p[0..2]), 3 cubic (p[0..3]).
// The closing line of each contour is included when it has length.
struct OutlineSegment {
  int kind = 0;
  IPOINT p[4];
};

class CurveOutlineFace {
 public:
  explicit CurveOutlineFace(const std::string& path, int faceIndex = 0);
  ~CurveOutlineFace();
  CurveOutlineFace(const CurveOutlineFace&) = delete;
  CurveOutlineFace& operator=(const CurveOutlineFace&) = delete;

  bool ok() const { return face_ != nullptr; }
  int GlyphCount() const;
  // The x-height of the OS/2 table (0 when the font has none).
  int XHeight() const;
  // False when FreeType cannot load the glyph or it is not an outline.
  bool Load(int index, RawOutline* out);
  // The outline taken apart into segments (implied on-curve midpoints of
  // quadratic runs included).
  static std::vector<OutlineSegment> Segments(const RawOutline& o);
  // The outline as one-master contour nodes appended to `out`: per contour
  // a move node at its first on-curve point, then a line node per on-curve
  // point, an off-curve node per quadratic control point and a curve node
  // per cubic (ending at the start point when the contour closes with one).
  static void BuildContour(const RawOutline& o, CONTOUR* out);
  // FreeType's smooth rasterizer over a thin scanline at height y (a band
  // 1/32 unit high centred on y): the smallest and largest x it covers, in
  // font units; false when the row is empty.
  bool Scanline(int index, int y, double* minX, double* maxX);

 private:
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
};

}  // namespace eng::testsupport
