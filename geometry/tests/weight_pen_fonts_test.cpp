// Change weight and the calligraphic pen on Liberation Sans.
//
// Weight: the stems of 'l', 'H' and 'o', measured on a scanline, change by
// the amount within half a unit; every glyph's area lands within 3 % of
// A + d * P (fontTools' AreaPen and PerimeterPen, one cached run) and its
// raster matches FreeType's FT_Outline_EmboldenXY of the source by the same
// amount at 128 pixels per em.
//
// Pen: 'O', 'S' and 'e' stroked with a flat nib at 0, 30 and 45 degrees
// against a raster of the nib swept densely along the source contours (the
// union of the hulls of the nib at neighbouring samples).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "font_outlines.h"
#include "geom_test_util.h"
#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/primitives.h"
#include "kip/geometry/stroke/stroke.h"
#include "kip/testing/oracle_cache.h"
#include "kip/testing/oracles.h"
#include "raster_util.h"

namespace kip {
namespace {

using geomtest::FontGlyph;
using geomtest::Raster;

constexpr double kPixelsPerEm = 128;

GeomPath* Build(const FontGlyph& g) {
  GeomPath* p = NewGeomPath();
  for (const geomtest::FontContour& c : g) {
    if (c.cubics.empty()) continue;
    GeomPathMoveTo(p, c.start.x, c.start.y);
    for (const GeomCubic& q : c.cubics) GeomPathCurveTo(p, q.p1.x, q.p1.y, q.p2.x, q.p2.y, q.p3.x, q.p3.y);
    GeomPathClose(p);
  }
  return p;
}

GeomRect Grown(GeomRect r, double by) { return {r.xMin - by, r.yMin - by, r.xMax + by, r.yMax + by}; }

double IoU(const Raster& a, const Raster& b) {
  if (a.px.size() != b.px.size()) return 0;
  double inter = 0, uni = 0;
  for (size_t i = 0; i < a.px.size(); ++i) {
    inter += std::min(a.px[i], b.px[i]);
    uni += std::max(a.px[i], b.px[i]);
  }
  return uni == 0 ? 1 : inter / uni;
}

// The ink area of the path's closed contours (the magnitude of the signed
// sum, so either orientation of the outer contours counts as ink).
// The area is exact for cubics (Green's theorem on each piece).
double InkArea(GeomPath* p) {
  double a = 0;
  for (GeomContour* c = p->contours; c; c = c->next) {
    if (c->segmentCount < 2 || !(c->last->end == c->first->end)) continue;
    GeomPoint p0 = c->first->end;
    for (const GeomSegment* s = c->first->next; s; p0 = s->end, s = s->next) {
      const GeomPoint p1 = s->c1, p2 = s->c2, p3 = s->end;
      a += (p0.x * (6 * p1.y + 3 * p2.y + p3.y) + 3 * p1.x * (-2 * p0.y + p2.y + p3.y) +
            3 * p2.x * (-p0.y - p1.y + 2 * p3.y) - p3.x * (p0.y + 3 * p1.y + 6 * p2.y)) /
           20;
    }
  }
  return std::fabs(a);
}

// An FT_Outline of polygons or cubic contours in RenderNonZero's frame,
// filled non-zero into a raster of the box's size.
struct FtShape {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  GeomRect box;
  double scale;
  double margin = 2;  // pixels left and below the box
  FtShape(const GeomRect& b, double s, double m = 2) : box(b), scale(s), margin(m) {}
  void Add(GeomPoint p, char tag) {
    points.push_back({std::lround(((p.x - box.xMin) * scale + margin) * 64),
                      std::lround(((p.y - box.yMin) * scale + margin) * 64)});
    tags.push_back(tag);
  }
  // Adds the closed contours of the path as cubics.
  void AddPath(GeomPath* path) {
    for (GeomContour* c = path->contours; c; c = c->next) {
      if (c->segmentCount < 2 || !(c->last->end == c->first->end)) continue;
      Add(c->first->end, FT_CURVE_TAG_ON);
      for (const GeomSegment* s = c->first->next; s; s = s->next) {
        Add(s->c1, FT_CURVE_TAG_CUBIC);
        Add(s->c2, FT_CURVE_TAG_CUBIC);
        // The closing segment's end is the start point.
        if (s->next) Add(s->end, FT_CURVE_TAG_ON);
      }
      End();
    }
  }
  // Sets the pixels of r (0 or 255) whose centres the outline holds by the
  // non-zero rule, leaving the others as they are (so several calls join).
  bool RenderMono(Raster& r) {
    if (ends.empty()) return true;
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return false;
    FT_Outline o{};
    o.n_points = static_cast<decltype(o.n_points)>(points.size());
    o.n_contours = static_cast<decltype(o.n_contours)>(ends.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = reinterpret_cast<decltype(o.contours)>(ends.data());
    o.flags = FT_OUTLINE_NONE;
    const int pitch = (r.width + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(pitch) * r.rows, 0);
    FT_Bitmap bm{};
    bm.rows = static_cast<unsigned>(r.rows);
    bm.width = static_cast<unsigned>(r.width);
    bm.pitch = pitch;
    bm.buffer = bits.data();
    bm.num_grays = 2;
    bm.pixel_mode = FT_PIXEL_MODE_MONO;
    const bool ok = FT_Outline_Get_Bitmap(lib, &o, &bm) == 0;
    FT_Done_FreeType(lib);
    for (int y = 0; y < r.rows; ++y) {
      for (int x = 0; x < r.width; ++x) {
        if (bits[static_cast<size_t>(y) * pitch + x / 8] & (0x80 >> (x % 8))) r.px[static_cast<size_t>(y) * r.width + x] = 255;
      }
    }
    return ok;
  }
  void End() { ends.push_back(static_cast<short>(points.size() - 1)); }
  // Renders into r (which has the box's size); with strength, the outline
  // is first emboldened by that many pixels in all (half on each side).
  bool Render(Raster& r, double strength = 0) {
    if (ends.empty()) return true;
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return false;
    FT_Outline o{};
    o.n_points = static_cast<decltype(o.n_points)>(points.size());
    o.n_contours = static_cast<decltype(o.n_contours)>(ends.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = reinterpret_cast<decltype(o.contours)>(ends.data());
    o.flags = FT_OUTLINE_NONE;
    const FT_Pos s = std::lround(strength * 64);
    bool ok = s == 0 || FT_Outline_EmboldenXY(&o, s, s) == 0;
    // FreeType's emboldening keeps the outline's lower left corner where it
    // was (every point also moves by half the strength up and right): moved
    // back so that both sides grow alike.
    if (s != 0) FT_Outline_Translate(&o, -s / 2, -s / 2);
    FT_Bitmap bm{};
    bm.rows = static_cast<unsigned>(r.rows);
    bm.width = static_cast<unsigned>(r.width);
    bm.pitch = r.width;
    bm.buffer = r.px.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    ok = ok && FT_Outline_Get_Bitmap(lib, &o, &bm) == 0;
    FT_Done_FreeType(lib);
    return ok;
  }
};

Raster EmptyRaster(const GeomRect& box, double scale) {
  Raster r;
  r.width = static_cast<int>(std::ceil((box.xMax - box.xMin) * scale)) + 4;
  r.rows = static_cast<int>(std::ceil((box.yMax - box.yMin) * scale)) + 4;
  r.px.assign(static_cast<size_t>(r.width) * r.rows, 0);
  r.ok = true;
  return r;
}

// FreeType's emboldening of the source path by `units` in all (negative
// thins), rendered in the frame of RenderNonZero.
Raster Emboldened(GeomPath* source, const GeomRect& box, double scale, double units) {
  Raster r = EmptyRaster(box, scale);
  FtShape shape(box, scale);
  shape.AddPath(source);
  r.ok = shape.Render(r, units * scale);
  return r;
}

// The x of every crossing of the closed contours with the line y = at,
// sorted.
std::vector<double> Crossings(GeomPath* p, double at) {
  std::vector<double> xs;
  for (GeomContour* c = p->contours; c; c = c->next) {
    GeomPoint p0 = c->first->end;
    for (const GeomSegment* s = c->first->next; s; p0 = s->end, s = s->next) {
      const GeomCubic q{p0, s->c1, s->c2, s->end};
      constexpr int kSteps = 64;
      double t0 = 0, y0 = p0.y - at;
      for (int i = 1; i <= kSteps; ++i) {
        const double t1 = double(i) / kSteps, y1 = GeomCubicPointAt(q, t1).y - at;
        if ((y0 < 0) != (y1 < 0)) {
          double lo = t0, hi = t1;
          for (int k = 0; k < 60; ++k) {
            const double mid = (lo + hi) / 2;
            ((GeomCubicPointAt(q, mid).y - at < 0) == (y0 < 0) ? lo : hi) = mid;
          }
          xs.push_back(GeomCubicPointAt(q, (lo + hi) / 2).x);
        }
        t0 = t1;
        y0 = y1;
      }
    }
  }
  std::sort(xs.begin(), xs.end());
  return xs;
}

class WeightPenFonts : public geomtest::EngineTest {
 protected:
  void SetUp() override {
    KIP_REQUIRE_FONT(file_, "LiberationSans-Regular.ttf");
    font_ = geomtest::LoadFontOutlines(file_, {'l', 'H', 'o', 'O', 'S', 'e'});
    ASSERT_TRUE(font_.ok);
  }
  const FontGlyph& Glyph(size_t which) const { return font_.glyphs[font_.charToGlyph[which]]; }
  std::string file_;
  geomtest::FontOutlines font_;
};

// With the directions corrected first (outer contours clockwise, y up, as
// the program's Change weight does by default; a few of Liberation's
// geometric shapes run the other way), a positive distance moves every
// side outwards.
GeomPath* Weighted(GeomPath* source, double eachSide) {
  source = GeomPathCorrectDirection(source);
  FreeDirectionTree();
  GeomPathNormalizeCurves(source);
  return ExpandStrokeMiter(source, eachSide, GEOM_JOIN_BEVEL, 10.0, false);
}

TEST_F(WeightPenFonts, StemsChangeByTheAmount) {
  struct Stem {
    size_t glyph;      // index into the characters asked for
    double at;         // the scanline, as a fraction of the glyph's height
    const char* name;
  };
  // The first stem from the left on each scanline: l's stem, H's left stem
  // under the bar, o's left bowl at half height.
  const Stem stems[] = {{0, 0.5, "l"}, {1, 0.25, "H"}, {2, 0.5, "o"}};
  for (const Stem& s : stems) {
    for (double amount : {10.0, -10.0}) {
      GeomPath* source = Build(Glyph(s.glyph));
      const double y = source->bounds.yMin + s.at * (source->bounds.yMax - source->bounds.yMin);
      const std::vector<double> before = Crossings(source, y);
      ASSERT_GE(before.size(), 2u) << s.name;
      GeomPath* after = Weighted(source, amount / 2);
      const std::vector<double> now = Crossings(after, y);
      ASSERT_EQ(now.size(), before.size()) << s.name << " " << amount;
      EXPECT_NEAR((now[1] - now[0]) - (before[1] - before[0]), amount, 0.5) << s.name << " " << amount;
      FreeAllGeomPaths();
    }
  }
}

TEST_F(WeightPenFonts, EveryGlyphAgainstAreaPerimeterAndEmbolden) {
  std::string answer, error;
  const std::string script = KIP_GEOMETRY_ORACLES "/area_perimeter.py";
  ASSERT_TRUE(::kip::testing::CachedOracleRun(std::string(::kip::testing::Python()) + " " + script + " '" + file_ + "'",
                                              {script, file_}, &answer, &error))
      << error;
  std::istringstream lines(answer);
  std::vector<std::pair<double, double>> oracle;  // (|area|, perimeter), perimeter < 0: none
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string tag, a;
    double p = -1;
    in >> tag >> a;
    if (a == "-") {
      oracle.push_back({0, -1});
    } else {
      in >> p;
      oracle.push_back({std::fabs(std::stod(a)), p});
    }
  }
  ASSERT_EQ(oracle.size(), font_.glyphs.size());
  const double scale = kPixelsPerEm / font_.unitsPerEm;
  for (double amount : {10.0, -10.0}) {
    int count = 0, areaOff = 0;
    double worstIoU = 1, worstArea = 0;
    for (size_t g = 0; g < font_.glyphs.size(); ++g) {
      if (font_.glyphs[g].empty() || oracle[g].second <= 0) continue;
      GeomPath* source = Build(font_.glyphs[g]);
      const GeomRect box = Grown(source->bounds, 20);
      const Raster theirs = Emboldened(source, box, scale, amount);
      GeomPath* ours = Weighted(source, amount / 2);
      const Raster mine = geomtest::RenderNonZero(ours, box, scale);
      ASSERT_TRUE(mine.ok && theirs.ok) << g;
      const double iou = IoU(mine, theirs);
      EXPECT_GE(iou, 0.97) << "glyph " << g << " amount " << amount;
      worstIoU = std::min(worstIoU, iou);
      const double want = oracle[g].first + amount / 2 * oracle[g].second;
      const double off = std::fabs(InkArea(ours) - want) / std::max(want, 1.0);
      if (off > 0.03) {
        ++areaOff;
        std::printf("glyph %zu amount %g: area %.0f, A + dP %.0f\n", g, amount, InkArea(ours), want);
      }
      worstArea = std::max(worstArea, off);
      ++count;
      FreeAllGeomPaths();
    }
    std::printf("amount %g: %d glyphs, smallest IoU %.4f, largest area difference %.4f\n", amount, count, worstIoU,
                worstArea);
    EXPECT_EQ(areaOff, 0) << amount;
    EXPECT_GT(count, 2000);
  }
}

// Coverage by sampling: kSamples x kSamples pixel centres of FreeType's
// monochrome non-zero fill in each pixel of RenderNonZero's frame.  Unlike
// grey coverage (which sums overlapping contours in an edge pixel), the
// samples of a union of overlapping shapes are exact.
constexpr int kSamples = 8;
Raster Supersampled(const GeomRect& box, double scale) {
  Raster lo = EmptyRaster(box, scale);
  Raster hi;
  hi.width = lo.width * kSamples;
  hi.rows = lo.rows * kSamples;
  hi.px.assign(static_cast<size_t>(hi.width) * hi.rows, 0);
  hi.ok = true;
  return hi;
}
Raster Downsampled(const Raster& hi, const GeomRect& box, double scale) {
  Raster lo = EmptyRaster(box, scale);
  lo.ok = hi.ok;
  for (int y = 0; y < lo.rows; ++y) {
    for (int x = 0; x < lo.width; ++x) {
      int sum = 0;
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i)
          sum += hi.px[static_cast<size_t>(y * kSamples + j) * hi.width + x * kSamples + i] != 0;
      }
      lo.px[static_cast<size_t>(y) * lo.width + x] = static_cast<uint8_t>(sum * 255 / (kSamples * kSamples));
    }
  }
  return lo;
}

// The region a flat nib (half-axes a and b) covers swept along every
// contour of the source: the union of the convex hulls of the nib at each
// pair of neighbouring samples (2 units apart), sampled.
Raster NibSweep(GeomPath* source, GeomPoint a, GeomPoint b, const GeomRect& box, double scale) {
  constexpr double kStep = 2;
  std::vector<std::vector<GeomPoint>> hulls;
  std::vector<GeomPoint> samples;
  for (GeomContour* c = source->contours; c; c = c->next) {
    samples.clear();
    GeomPoint p0 = c->first->end;
    samples.push_back(p0);
    for (const GeomSegment* s = c->first->next; s; p0 = s->end, s = s->next) {
      const GeomCubic q{p0, s->c1, s->c2, s->end};
      const double length = std::hypot(s->c1.x - p0.x, s->c1.y - p0.y) + std::hypot(s->c2.x - s->c1.x, s->c2.y - s->c1.y) +
                            std::hypot(s->end.x - s->c2.x, s->end.y - s->c2.y);
      const int n = std::max(1, static_cast<int>(std::ceil(length / kStep)));
      for (int i = 1; i <= n; ++i) samples.push_back(GeomCubicPointAt(q, double(i) / n));
    }
    for (size_t i = 1; i < samples.size(); ++i) {
      std::vector<GeomPoint> pts;
      for (GeomPoint p : {samples[i - 1], samples[i]}) {
        for (double sa : {-1.0, 1.0}) {
          for (double sb : {-1.0, 1.0}) pts.push_back({p.x + sa * a.x + sb * b.x, p.y + sa * a.y + sb * b.y});
        }
      }
      // Andrew's monotone chain: the hull counter-clockwise.
      std::sort(pts.begin(), pts.end(), [](GeomPoint u, GeomPoint v) { return u.x < v.x || (u.x == v.x && u.y < v.y); });
      auto cross = [](GeomPoint o, GeomPoint u, GeomPoint v) { return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x); };
      std::vector<GeomPoint> hull(2 * pts.size());
      size_t k = 0;
      for (size_t j = 0; j < pts.size(); ++j) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[j]) <= 0) --k;
        hull[k++] = pts[j];
      }
      for (size_t j = pts.size() - 1, t = k + 1; j-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[j]) <= 0) --k;
        hull[k++] = pts[j];
      }
      hull.resize(k - 1);
      hulls.push_back(std::move(hull));
    }
  }
  Raster hi = Supersampled(box, scale);
  FtShape shape(box, scale * kSamples, 2 * kSamples);
  for (const std::vector<GeomPoint>& hull : hulls) {
    // FreeType's monochrome filler works in a pool of limited size (a few
    // hundred points of thin hulls at a time).
    if (shape.points.size() + hull.size() > 240) {
      hi.ok = hi.ok && shape.RenderMono(hi);
      shape = FtShape(box, scale * kSamples, 2 * kSamples);
    }
    for (GeomPoint h : hull) shape.Add(h, FT_CURVE_TAG_ON);
    shape.End();
  }
  hi.ok = hi.ok && shape.RenderMono(hi);
  return Downsampled(hi, box, scale);
}

// The path's closed contours sampled the same way.
Raster SampledPath(GeomPath* path, const GeomRect& box, double scale) {
  Raster hi = Supersampled(box, scale);
  FtShape shape(box, scale * kSamples, 2 * kSamples);
  shape.AddPath(path);
  hi.ok = shape.RenderMono(hi);
  return Downsampled(hi, box, scale);
}

TEST_F(WeightPenFonts, PenAgainstTheSweptNib) {
  const double scale = kPixelsPerEm / font_.unitsPerEm;
  const double half = 60;  // a nib 120 units long
  for (size_t which : {3, 4, 5}) {
    for (double degrees : {0.0, 30.0, 45.0}) {
      const double rad = degrees * std::numbers::pi / 180;
      // The program's nib: the long half-axis at the angle, the short one
      // a sixteenth of a unit across it.
      const GeomPoint a{half * std::cos(rad), half * std::sin(rad)};
      const GeomPoint b{std::cos(rad - std::numbers::pi / 2) / 16, std::sin(rad - std::numbers::pi / 2) / 16};
      GeomPath* source = Build(Glyph(which));
      const GeomRect box = Grown(source->bounds, half + 4);
      const Raster theirs = NibSweep(source, a, b, box, scale);
      GeomPath* ours = GeomPathPenStroke(source, a, b, true);
      const Raster mine = SampledPath(ours, box, scale);
      ASSERT_TRUE(mine.ok && theirs.ok);
      const double iou = IoU(mine, theirs);
      if (const char* dump = std::getenv("KIP_PEN_DUMP")) {
        for (int k = 0; k < 2; ++k) {
          const Raster& r = k ? theirs : mine;
          const std::string name = std::string(dump) + "_" + "lHoOSe"[which] + std::to_string(int(degrees)) + (k ? "_sweep.pgm" : "_pen.pgm");
          FILE* f = std::fopen(name.c_str(), "wb");
          std::fprintf(f, "P5 %d %d 255\n", r.width, r.rows);
          std::fwrite(r.px.data(), 1, r.px.size(), f);
          std::fclose(f);
        }
      }
      std::printf("%c at %g degrees: IoU %.4f\n", "lHoOSe"[which], degrees, iou);
      EXPECT_GE(iou, 0.99) << "lHoOSe"[which] << " " << degrees;
      FreeAllGeomPaths();
    }
  }
}

}  // namespace
}  // namespace kip
