/*
 * Flattens recorded contours into a single FreeType outline, rasterizes it at one bit per pixel
 * and unpacks the bits into one byte per pixel. To compare two outlines, RasterDifferences takes a
 * box around both and renders each with the same origin, scale and size, so that equal coordinates
 * mean the same spot. InnerDifferences then counts the disagreements that lie clear of the edges
 * in both rasters.
 */
#include "outline_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace eng::testsupport {

bool RenderOutline(const std::vector<const RecordedOutline*>& outlines, double scale, double x0, double y0, int width,
                   int rows, OutlineRaster* out) {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  auto add = [&](const DPOINT& p, char tag) {
    // FreeType takes 26.6 fixed point, hence the 64: x = 10 with x0 = -2 and scale 0.5 is 6
    // pixels, stored as 384. The cast drops any finer fraction.
    points.push_back({static_cast<FT_Pos>((p.x - x0) * scale * 64), static_cast<FT_Pos>((p.y - y0) * scale * 64)});
    tags.push_back(tag);
  };
  for (const RecordedOutline* o : outlines) {
    for (const RecordedContour& c : o->contours) {
      if (c.segments.empty()) continue;
      add(c.segments[0].p[0], FT_CURVE_TAG_ON);
      for (const RecordedSegment& s : c.segments) {
        const char control = s.points == 3 ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_CUBIC;
        for (int i = 1; i + 1 < s.points; ++i) add(s.p[i], control);
        // A segment's first point is the previous one's end, so just the later points are added.
        add(s.p[s.points - 1], FT_CURVE_TAG_ON);
      }
      // FreeType wants the index of each contour's last point, not a count.
      ends.push_back(static_cast<short>(points.size() - 1));
    }
  }
  out->width = width;
  out->rows = rows;
  out->ink.assign(static_cast<size_t>(width) * rows, 0);
  if (points.empty()) return true;
  if (points.size() > 32767) return false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Outline outline{};
  outline.n_points = static_cast<short>(points.size());
  outline.n_contours = static_cast<short>(ends.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = ends.data();
  outline.flags = FT_OUTLINE_NONE;
  const int pitch = (width + 7) / 8;
  std::vector<unsigned char> bits(static_cast<size_t>(pitch) * rows, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(rows);
  bitmap.width = static_cast<unsigned>(width);
  // With a negative pitch the buffer starts at the lowest row, so row y below is simply y * pitch
  // bytes in.
  bitmap.pitch = -pitch;  // rows bottom-up, as the outline's y
  bitmap.buffer = bits.data();
  bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
  bitmap.num_grays = 2;
  const bool ok = FT_Outline_Get_Bitmap(library, &outline, &bitmap) == 0;
  FT_Done_FreeType(library);
  for (int y = 0; y < rows; ++y) {
    // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1.
    for (int x = 0; x < width; ++x) out->ink[y * width + x] = (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1;
  }
  return ok;
}

int InnerDifferences(const OutlineRaster& a, const OutlineRaster& b) {
  auto uniform = [](const OutlineRaster& r, int x, int y) {
    const bool v = r.At(x, y);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (r.At(x + dx, y + dy) != v) return false;
      }
    }
    return true;
  };
  int n = 0;
  for (int y = 0; y < a.rows; ++y) {
    for (int x = 0; x < a.width; ++x) {
      // A straight edge must move three pixels to count: with ink in columns 0 to 5 against 0 to
      // 2, only column 4 has uniform neighbours in both.
      if (a.At(x, y) != b.At(x, y) && uniform(a, x, y) && uniform(b, x, y)) ++n;
    }
  }
  return n;
}

int RasterDifferences(const RecordedOutline& a, const RecordedOutline& b, double scale) {
  PolygonSet both;
  both.Add(a, 64.0);
  both.Add(b, 64.0);
  double x0, y0, x1, y1;
  both.Bounds(&x0, &y0, &x1, &y1);
  if (x1 < x0) return 0;
  x0 -= 2 / scale, y0 -= 2 / scale;
  // The span already holds the two-pixel margin at the left: a box 100 units wide at scale 0.5
  // gives 52 + 4 = 56 pixels.
  const int w = static_cast<int>((x1 - x0) * scale) + 4, h = static_cast<int>((y1 - y0) * scale) + 4;
  OutlineRaster ra, rb;
  if (!RenderOutline({&a}, scale, x0, y0, w, h, &ra) || !RenderOutline({&b}, scale, x0, y0, w, h, &rb)) return -1;
  return InnerDifferences(ra, rb);
}

}  // namespace eng::testsupport
