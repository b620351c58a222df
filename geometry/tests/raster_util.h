// FreeType's non-zero rasters of engine paths, to compare an outline with
// what Remove Overlap made of it: FreeType's smooth rasterizer fills both
// (its own reading of the cubics), and the two coverages may differ only on
// pixels the input's edge passes through.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kip/geometry/engine/paths.h"

namespace kip::geomtest {

struct Raster {
  int width = 0, rows = 0;
  std::vector<uint8_t> px;  // 0 .. 255 coverage, rows top to bottom
  bool ok = false;
};

// Renders the path's closed contours with the non-zero rule, `scale`
// pixels per unit, the unit point (box.xMin, box.yMin) at pixel corner
// (2, rows - 2); the box gives the bitmap's size.
inline Raster RenderNonZero(GeomPath* path, const GeomRect& box, double scale) {
  Raster r;
  r.width = static_cast<int>(std::ceil((box.xMax - box.xMin) * scale)) + 4;
  r.rows = static_cast<int>(std::ceil((box.yMax - box.yMin) * scale)) + 4;
  r.px.assign(static_cast<size_t>(r.width) * r.rows, 0);
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  auto add = [&](GeomPoint p, char tag) {
    points.push_back({std::lround(((p.x - box.xMin) * scale + 2) * 64), std::lround(((p.y - box.yMin) * scale + 2) * 64)});
    tags.push_back(tag);
  };
  for (GeomContour* c = path ? path->contours : nullptr; c; c = c->next) {
    if (!c->first || c->segmentCount < 2 || !(c->last->end == c->first->end)) continue;
    add(c->first->end, FT_CURVE_TAG_ON);
    for (const GeomSegment* s = c->first->next; s; s = s->next) {
      add(s->c1, FT_CURVE_TAG_CUBIC);
      add(s->c2, FT_CURVE_TAG_CUBIC);
      add(s->end, FT_CURVE_TAG_ON);
    }
    if (points.size() > 32000) return r;
    ends.push_back(static_cast<short>(points.size() - 1));
  }
  r.ok = true;
  if (ends.empty()) return r;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) {
    r.ok = false;
    return r;
  }
  FT_Outline o{};
  o.n_points = static_cast<decltype(o.n_points)>(points.size());
  o.n_contours = static_cast<decltype(o.n_contours)>(ends.size());
  o.points = points.data();
  o.tags = tags.data();
  o.contours = reinterpret_cast<decltype(o.contours)>(ends.data());
  o.flags = FT_OUTLINE_NONE;  // non-zero winding
  FT_Bitmap bm{};
  bm.rows = static_cast<unsigned>(r.rows);
  bm.width = static_cast<unsigned>(r.width);
  bm.pitch = r.width;
  bm.buffer = r.px.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  r.ok = FT_Outline_Get_Bitmap(lib, &o, &bm) == 0;
  FT_Done_FreeType(lib);
  return r;
}

struct RasterDiff {
  int interior = 0;  // pixels off by over half inside a's uniform regions
  double coverA = 0, coverB = 0;  // total coverage in pixels
};

// Counts the pixels whose coverage differs by over half where a is wholly
// in or wholly out over the pixel and its eight neighbours.  Edge pixels are
// left out: besides the outline's own edge, FreeType adds the coverage of
// overlapping contours in a cell before clamping, so an input pixel that
// two overlapping edges cross can read full.
inline RasterDiff CompareRasters(const Raster& a, const Raster& b) {
  RasterDiff d;
  if (a.width != b.width || a.rows != b.rows) {
    d.interior = -1;
    return d;
  }
  auto at = [&](int x, int y) { return a.px[static_cast<size_t>(y) * a.width + x]; };
  for (int y = 0; y < a.rows; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const size_t i = static_cast<size_t>(y) * a.width + x;
      d.coverA += a.px[i] / 255.0;
      d.coverB += b.px[i] / 255.0;
      if (std::abs(int(a.px[i]) - int(b.px[i])) <= 128 || (a.px[i] != 0 && a.px[i] != 255)) continue;
      bool uniform = true;
      for (int dy = -1; dy <= 1 && uniform; ++dy) {
        for (int dx = -1; dx <= 1 && uniform; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx >= 0 && yy >= 0 && xx < a.width && yy < a.rows) uniform = at(xx, yy) == a.px[i];
        }
      }
      if (uniform) ++d.interior;
    }
  }
  return d;
}

// The rasters of input and result of one glyph, at 256 pixels per em.
inline RasterDiff CompareNonZero(GeomPath* input, GeomPath* result, double unitsPerEm) {
  const double scale = 256 / unitsPerEm;
  const GeomRect box = input->bounds;
  const Raster a = RenderNonZero(input, box, scale), b = RenderNonZero(result, box, scale);
  RasterDiff d = CompareRasters(a, b);
  if (!a.ok || !b.ok) d.interior = -1;
  return d;
}

}  // namespace kip::geomtest
