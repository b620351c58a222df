// Test-only loading of real font outlines through FreeType into engine
// contours, and FreeType's outline as the oracle of where a glyph crosses a
// horizontal line.  Not part of the engine library.
#pragma once

#include <string>
#include <vector>

#include "kip/engine/contour.h"

namespace eng::testsupport {

class OutlineLoader {
 public:
  explicit OutlineLoader(const std::string& path, int faceIndex = 0);
  ~OutlineLoader();
  OutlineLoader(const OutlineLoader&) = delete;
  OutlineLoader& operator=(const OutlineLoader&) = delete;

  bool ok() const { return face_ != nullptr; }
  int GlyphCount() const;

  // Appends glyph `gid`, unscaled and unhinted (composites flattened), to a
  // one-master contour: per contour a move node at its first on-curve
  // point, then a line node per on-curve point, an off-curve node per
  // quadratic control point and a curve node per cubic (its end, then its
  // two controls; a cubic that closes the contour ends at the start point).
  // A contour without on-curve points starts at a new on-curve point
  // ((first + last) / 2 per coordinate, truncated toward zero), as the
  // engine's TrueType import does.  False when FreeType cannot load it.
  bool Load(int gid, CONTOUR* out);

  // FreeType's outline of `gid` as exact segments (in doubles): 2 points for
  // a line, 3 for a quadratic (implied on-curve points at exact midpoints),
  // 4 for a cubic; every contour closed.
  struct Segment {
    int points = 0;
    double x[4] = {};
    double y[4] = {};
  };
  bool Segments(int gid, std::vector<Segment>* out);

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

 private:
  bool LoadOutline(int gid);

  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
};

}  // namespace eng::testsupport
