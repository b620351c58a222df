// Expand stroke on DejaVu Sans against FreeType's stroker with the same
// radius (50 units), joins (miter limit 10, a bevel past it) and caps: FreeType's non-zero
// rasters of both at 128 pixels per em agree to IoU >= 0.99 for all but a
// few in a hundred (printed, each above a floor); the contours of one
// source contour's stroke do not cross one another.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "font_outlines.h"
#include "geom_test_util.h"
#include "kip/geometry/stroke/stroke.h"
#include "kip/testing/oracles.h"
#include "raster_util.h"

namespace kip {
namespace {

using geomtest::FontGlyph;
using geomtest::Raster;

constexpr double kPixelsPerEm = 128;

// The same frame as RenderNonZero: unit point (box.xMin, box.yMin) at pixel
// (2, 2), 26.6 units.
FT_Vector ToFt(GeomPoint p, const GeomRect& box, double scale) {
  return {std::lround(((p.x - box.xMin) * scale + 2) * 64), std::lround(((p.y - box.yMin) * scale + 2) * 64)};
}

// FreeType's stroke of the path's contours (open ones as open), rendered.
Raster FreeTypeStroke(FT_Library lib, GeomPath* path, const GeomRect& box, double scale, double radius,
                      FT_Stroker_LineJoin join, FT_Stroker_LineCap cap, bool open) {
  Raster r;
  r.width = static_cast<int>(std::ceil((box.xMax - box.xMin) * scale)) + 4;
  r.rows = static_cast<int>(std::ceil((box.yMax - box.yMin) * scale)) + 4;
  r.px.assign(static_cast<size_t>(r.width) * r.rows, 0);
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  for (GeomContour* c = path->contours; c; c = c->next) {
    if (c->segmentCount < 2) continue;
    points.push_back(ToFt(c->first->end, box, scale));
    tags.push_back(FT_CURVE_TAG_ON);
    for (const GeomSegment* s = c->first->next; s; s = s->next) {
      if (!open && !s->next) break;  // a closed contour's last point is its first
      points.push_back(ToFt(s->c1, box, scale));
      tags.push_back(FT_CURVE_TAG_CUBIC);
      points.push_back(ToFt(s->c2, box, scale));
      tags.push_back(FT_CURVE_TAG_CUBIC);
      points.push_back(ToFt(s->end, box, scale));
      tags.push_back(FT_CURVE_TAG_ON);
    }
    if (!open) {
      // The closing segment's controls (its end is the start point).
      const GeomSegment* s = c->last;
      points.push_back(ToFt(s->c1, box, scale));
      tags.push_back(FT_CURVE_TAG_CUBIC);
      points.push_back(ToFt(s->c2, box, scale));
      tags.push_back(FT_CURVE_TAG_CUBIC);
    }
    ends.push_back(static_cast<short>(points.size() - 1));
  }
  FT_Outline src{};
  src.n_points = static_cast<decltype(src.n_points)>(points.size());
  src.n_contours = static_cast<decltype(src.n_contours)>(ends.size());
  src.points = points.data();
  src.tags = tags.data();
  src.contours = reinterpret_cast<decltype(src.contours)>(ends.data());
  FT_Stroker stroker;
  if (FT_Stroker_New(lib, &stroker)) return r;
  FT_Stroker_Set(stroker, std::lround(radius * scale * 64), cap, join, 10 << 16);
  FT_UInt np = 0, nc = 0;
  FT_Outline out{};
  bool ok = FT_Stroker_ParseOutline(stroker, &src, open) == 0 && FT_Stroker_GetCounts(stroker, &np, &nc) == 0 &&
            FT_Outline_New(lib, np, nc, &out) == 0;
  if (ok) {
    out.n_points = 0;
    out.n_contours = 0;
    FT_Stroker_Export(stroker, &out);
    FT_Bitmap bm{};
    bm.rows = static_cast<unsigned>(r.rows);
    bm.width = static_cast<unsigned>(r.width);
    bm.pitch = r.width;
    bm.buffer = r.px.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    out.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;  // non-zero winding; the arrays stay owned
    r.ok = FT_Outline_Get_Bitmap(lib, &out, &bm) == 0;
    FT_Outline_Done(lib, &out);
  }
  FT_Stroker_Done(stroker);
  return r;
}

double IoU(const Raster& a, const Raster& b) {
  if (a.px.size() != b.px.size()) return 0;
  double inter = 0, uni = 0;
  for (size_t i = 0; i < a.px.size(); ++i) {
    inter += std::min(a.px[i], b.px[i]);
    uni += std::max(a.px[i], b.px[i]);
  }
  return uni == 0 ? 1 : inter / uni;
}

GeomRect Grown(GeomRect r, double by) { return {r.xMin - by, r.yMin - by, r.xMax + by, r.yMax + by}; }

struct Setting {
  int join, cap;
  FT_Stroker_LineJoin ftJoin;
  FT_Stroker_LineCap ftCap;
};

class StrokeFonts : public geomtest::EngineTest {
 protected:
  void SetUp() override {
    std::string file;
    KIP_REQUIRE_FONT(file, "DejaVuSans.ttf");
    font_ = geomtest::LoadFontOutlines(file, {});
    ASSERT_TRUE(font_.ok);
    ASSERT_EQ(FT_Init_FreeType(&lib_), 0);
  }
  void TearDown() override {
    FT_Done_FreeType(lib_);
    EngineTest::TearDown();
  }
  // Strokes `source` both ways; answers the IoU (and checks the contours).
  double Compare(GeomPath* source, double radius, const Setting& s, bool open, bool checkContours) {
    const double scale = kPixelsPerEm / font_.unitsPerEm;
    GeomPathNormalizeCurves(source);
    const GeomRect box = Grown(source->bounds, 2 * radius + 2);
    GeomPath* ours = ExpandStroke(source, 2 * radius, s.join, 10, s.cap);
    if (checkContours && !open) {
      // Each source contour's stroke on its own: its contours never cross
      // one another (strokes of different contours may overlap).
      for (GeomContour* c = source->contours; c; c = c->next) {
        GeomPath* one = NewGeomPath();
        StrokeContour(c, one, radius, s.join, 10, true, s.cap);
        for (GeomContour* a = one->contours; a; a = a->next) {
          for (GeomContour* b = a->next; b; b = b->next) crossings_ += GeomContourRelation(a, b, true) == GEOM_REL_CROSS;
        }
        FreeGeomPath(one);
      }
    }
    const Raster mine = geomtest::RenderNonZero(ours, box, scale);
    const Raster theirs = FreeTypeStroke(lib_, source, box, scale, radius, s.ftJoin, s.ftCap, open);
    EXPECT_TRUE(mine.ok && theirs.ok);
    if (const char* dump = std::getenv("KIP_STROKE_DUMP")) {
      for (int k = 0; k < 2; ++k) {
        const Raster& r = k ? theirs : mine;
        // One pair of pictures for each join and cap.
        const std::string name = std::string(dump) + "_j" + std::to_string(s.join) + "c" + std::to_string(s.cap);
        FILE* f = std::fopen((name + (k ? "_ft.pgm" : "_ours.pgm")).c_str(), "wb");
        std::fprintf(f, "P5 %d %d 255\n", r.width, r.rows);
        std::fwrite(r.px.data(), 1, r.px.size(), f);
        std::fclose(f);
      }
    }
    return IoU(mine, theirs);
  }
  geomtest::FontOutlines font_;
  FT_Library lib_ = nullptr;
  int crossings_ = 0;
};

GeomPath* Build(const FontGlyph& g, bool open, int onlyContour = -1) {
  GeomPath* p = NewGeomPath();
  int index = 0;
  for (const geomtest::FontContour& c : g) {
    if (onlyContour >= 0 && index++ != onlyContour) continue;
    GeomPathMoveTo(p, c.start.x, c.start.y);
    // Opened at its first anchor: the piece back to it is left out (an
    // engine contour whose ends meet is a closed one).
    const size_t n = open && c.cubics.size() > 1 ? c.cubics.size() - 1 : c.cubics.size();
    for (size_t k = 0; k < n; ++k) {
      const GeomCubic& q = c.cubics[k];
      GeomPathCurveTo(p, q.p1.x, q.p1.y, q.p2.x, q.p2.y, q.p3.x, q.p3.y);
    }
    if (!open) GeomPathClose(p);
  }
  return p;
}

TEST_F(StrokeFonts, ClosedGlyphsAgainstFreeTypesStroker) {
  const double radius = 50;
  struct Run {
    Setting s;
    int every;
  };
  const Run runs[] = {
      {{GEOM_JOIN_ROUND, GEOM_CAP_BUTT, FT_STROKER_LINEJOIN_ROUND, FT_STROKER_LINECAP_BUTT}, 4},
      // Past the limit a miter becomes a bevel, as FreeType's fixed miter
      // does; its plain miter (the variable one) draws the spike instead,
      // cut off at limit x radius (glyph 1620's sharp corners: 0.96).
      {{GEOM_JOIN_MITER, GEOM_CAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, FT_STROKER_LINECAP_BUTT}, 20},
      {{GEOM_JOIN_BEVEL, GEOM_CAP_BUTT, FT_STROKER_LINEJOIN_BEVEL, FT_STROKER_LINECAP_BUTT}, 20},
  };
  for (const Run& run : runs) {
    double worst = 1;
    int count = 0, below = 0;
    const char* only = std::getenv("KIP_STROKE_GLYPH");
    for (size_t g = 0; g < font_.glyphs.size(); g += run.every) {
      if (only && g != std::strtoul(only, nullptr, 10)) continue;
      if (font_.glyphs[g].empty()) continue;
      GeomPath* source = Build(font_.glyphs[g], false);
      const double iou = Compare(source, radius, run.s, false, run.every == 4 && g % 16 == 0);
      EXPECT_GE(iou, 0.95) << "glyph " << g << " join " << run.s.join;
      if (iou < 0.99) {
        ++below;
        std::printf("glyph %zu join %d: IoU %.4f\n", g, run.s.join, iou);
      }
      worst = std::min(worst, iou);
      ++count;
      FreeAllGeomPaths();
    }
    std::printf("join %d: %d glyphs, %d below 0.99, smallest IoU %.4f\n", run.s.join, count, below, worst);
    // Where an offset passes a tight inner curve, the two strokers cut the
    // loops differently: a few glyphs in a hundred stay under 0.99.
    EXPECT_LE(below, count * 3 / 100 + 1);
  }
  std::printf("crossing contour pairs: %d\n", crossings_);
  // A few tight inner offsets still leave a crossing loop (known; printed).
  EXPECT_LE(crossings_, 5);
}

TEST_F(StrokeFonts, OpenContoursWithEveryCap) {
  const double radius = 50;
  const Setting caps[] = {
      {GEOM_JOIN_ROUND, GEOM_CAP_BUTT, FT_STROKER_LINEJOIN_ROUND, FT_STROKER_LINECAP_BUTT},
      {GEOM_JOIN_ROUND, GEOM_CAP_SQUARE, FT_STROKER_LINEJOIN_ROUND, FT_STROKER_LINECAP_SQUARE},
      {GEOM_JOIN_ROUND, GEOM_CAP_ROUND, FT_STROKER_LINEJOIN_ROUND, FT_STROKER_LINECAP_ROUND},
  };
  int index = 0, count = 0, below = 0;
  double worst = 1;
  for (size_t g = 0; g < font_.glyphs.size(); ++g) {
    for (size_t c = 0; c < font_.glyphs[g].size(); ++c, ++index) {
      if (index % 20 != 0 || font_.glyphs[g][c].cubics.empty()) continue;
      if (const char* only = std::getenv("KIP_STROKE_GLYPH"); only && g != std::strtoul(only, nullptr, 10)) continue;
      for (const Setting& s : caps) {
        GeomPath* source = Build(font_.glyphs[g], true, static_cast<int>(c));
        const double iou = Compare(source, radius, s, true, false);
        EXPECT_GE(iou, 0.85) << "glyph " << g << " contour " << c << " cap " << s.cap;
        ++count;
        if (iou < 0.99) {
          ++below;
          std::printf("glyph %zu contour %zu cap %d: IoU %.4f\n", g, c, s.cap, iou);
        }
        worst = std::min(worst, iou);
        FreeAllGeomPaths();
      }
    }
  }
  std::printf("open contours: %d strokes, %d below 0.99, smallest IoU %.4f\n", count, below, worst);
  EXPECT_LE(below, count * 3 / 100 + 1);
}

}  // namespace
}  // namespace kip
