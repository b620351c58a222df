// Test-only access to FreeType, the oracle for the engine's rasters and
// outlines: one face, loaded once, answers mono renders, raw and exact
// outlines, engine contours built from them, and FreeType's own scanline.
// Not part of the engine library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/points.h"

namespace eng::testsupport {

// A glyph rendered by FreeType in mono mode, in FreeType's own polarity:
// 1 is ink, rows top to bottom, most significant bit first.
struct MonoGlyph {
  int width = 0;
  int rows = 0;
  int pitch = 0;
  std::vector<uint8_t> bits;

  bool Ink(int x, int y) const { return (bits[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1; }
};

// A glyph's outline as FreeType loads it unscaled and unhinted.
struct RawOutline {
  enum Tag : uint8_t { kConic = 0, kOn = 1, kCubic = 2 };
  std::vector<IPOINT> points;
  std::vector<uint8_t> tags;
  std::vector<int> ends;  // index of the last point of each contour
};

// One segment of an outline in integer font units, FreeType's reading of the
// points: kind 0 move (p[0]), 1 line (p[0] to p[1]), 2 quadratic (p[0..2];
// implied on-curve midpoints rounded toward zero), 3 cubic (p[0..3]).  The
// closing line of each contour is included when it has length.
struct OutlineSegment {
  int kind = 0;
  IPOINT p[4];
};

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const std::string& path, int faceIndex = 0);
  ~FreeTypeFace();
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  bool ok() const { return face_ != nullptr; }
  int GlyphCount() const;
  // The x-height of the OS/2 table (0 when the font has none).
  int XHeight() const;

  // Renders glyph `index` at `pixels` per em; false when FreeType fails.
  bool RenderMono(int index, int pixels, MonoGlyph* out);

  // The raw outline of glyph `index` (composites flattened); false when
  // FreeType cannot load it or it is not an outline.
  bool LoadRaw(int index, RawOutline* out);
  // Appends glyph `index` to `out` (see BuildContour); false when FreeType
  // cannot load it.
  bool LoadContour(int index, CONTOUR* out);

  // The outline as contour nodes appended to `out` (every master the same):
  // per contour a move node at its first on-curve point, then a line node
  // per on-curve point, an off-curve node per quadratic control point and a
  // curve node per cubic (its end, then its two controls; a cubic that
  // closes the contour ends at the start point).  A contour without
  // on-curve points starts at a new on-curve point ((last + first) / 2 per
  // coordinate, truncated toward zero), as the engine's TrueType import
  // does, then runs through every point as off-curve.
  static void BuildContour(const RawOutline& o, CONTOUR* out);
  // The outline taken apart into integer segments.
  static std::vector<OutlineSegment> Segments(const RawOutline& o);

  // FreeType's outline of `index` as exact segments (in doubles): 2 points
  // for a line, 3 for a quadratic (implied on-curve points at exact
  // midpoints), 4 for a cubic; every contour closed.
  struct Segment {
    int points = 0;
    double x[4] = {};
    double y[4] = {};
  };
  bool ExactSegments(int index, std::vector<Segment>* out);

  // Every crossing of the segments with y = `y`: its x, the point count of
  // the segment it lies on, and whether that segment is a horizontal line
  // lying on y (which contributes both of its ends).
  struct Crossing {
    double x;
    int points;
    bool level;
  };
  static void Crossings(const std::vector<Segment>& segments, double y, std::vector<Crossing>* out);
  // The distance from (x, y) to the nearest point of the segments.
  static double Distance(const std::vector<Segment>& segments, double x, double y);

  // FreeType's smooth rasterizer over a thin scanline at height y (a band
  // 1/32 unit high centred on y): the smallest and largest x it covers, in
  // font units; false when the row is empty.
  bool Scanline(int index, int y, double* minX, double* maxX);

 private:
  bool LoadOutline(int index);

  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
};

}  // namespace eng::testsupport
