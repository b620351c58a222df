// Envelope mapping: the identity and a parallelogram (an affine map, beside
// fontTools' TransformPen) on DejaVu Sans glyphs, smooth joins through a
// curved envelope, no envelope, bad set-ups, and the sampled mapping
// against the exact one.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "font_outlines.h"
#include "geom_test_util.h"
#include "kip/geometry/engine/envelope.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/nearest.h"
#include "kip/geometry/engine/paths.h"
#include "kip/testing/oracles.h"

namespace kip::testing {
namespace {

using geomtest::Raised;

// An envelope whose sides are the images of the rectangle's edges under
// the affine map f (each side two straight cubics at sixths).
template <class F>
GeomEnvelope AffineEnvelope(double x0, double y0, double x1, double y1, F f) {
  GeomEnvelope e{x0, y0, x1, y1, {}};
  for (int k = 0; k < 7; ++k) {
    const double s = k / 6.0;
    e.sides[0][k] = f(x0 + s * (x1 - x0), y0);
    e.sides[1][k] = f(x0 + s * (x1 - x0), y1);
    e.sides[2][k] = f(x0, y0 + s * (y1 - y0));
    e.sides[3][k] = f(x1, y0 + s * (y1 - y0));
  }
  return e;
}

// The segments of a contour as cubics from the previous end (straight
// ones at thirds).
std::vector<GeomCubic> Cubics(const GeomContour* c) {
  std::vector<GeomCubic> out;
  GeomPoint prev = c->first->end;
  for (const GeomSegment* s = c->first->next; s; s = s->next) {
    if (s->c1 == s->end && s->c2 == s->end) {
      const GeomPoint d{s->end.x - prev.x, s->end.y - prev.y};
      out.push_back({prev, {prev.x + d.x / 3, prev.y + d.y / 3}, {prev.x + 2 * d.x / 3, prev.y + 2 * d.y / 3}, s->end});
    } else {
      out.push_back({prev, s->c1, s->c2, s->end});
    }
    prev = s->end;
  }
  return out;
}

TEST(GeomEnvelope, SetUpAndNoEnvelope) {
  GeomScope scope;
  GeomPath* p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  GeomPathCurveTo(p, 10, 20, 30, 20, 40, 0);
  GeomPathLineTo(p, 0, 0);
  GeomPathClose(p);
  FreeAllGeomPaths();
  p = NewGeomPath();
  GeomPathMoveTo(p, 0, 0);
  GeomPathCurveTo(p, 10, 20, 30, 20, 40, 0);
  GeomPathLineTo(p, 0, 0);
  GeomPathClose(p);
  // Nothing stored: a copy.
  GeomPath* copy = GeomPathEnvelope(p, true);
  ASSERT_EQ(copy->contourCount, 1);
  EXPECT_EQ(Cubics(copy->contours).size(), Cubics(p->contours).size());
  EXPECT_EQ(GeomEnvelopeMapPoint(3, 4), (GeomPoint{3, 4}));
  // Bad set-ups change nothing.
  auto id = [](double x, double y) { return GeomPoint{x, y}; };
  GeomEnvelope flat = AffineEnvelope(0, 0, 0, 10, id);
  EXPECT_EQ(Raised([&] { GeomEnvelopeSetup(&flat); }), GEOM_ERR_BAD_PATH);
  EXPECT_EQ(Raised([&] { GeomEnvelopeSetup(nullptr); }), GEOM_ERR_BAD_PATH);
  GeomEnvelope bad = AffineEnvelope(0, 0, 10, 10, id);
  bad.sides[2][3].x = std::nan("");
  EXPECT_EQ(Raised([&] { GeomEnvelopeSetup(&bad); }), GEOM_ERR_BAD_PATH);
  EXPECT_EQ(GeomEnvelopeMapPoint(3, 4), (GeomPoint{3, 4}));
  GeomPath* gone = NewGeomPath();
  FreeGeomPath(gone);
  EXPECT_EQ(Raised([&] { GeomPathEnvelope(gone, true); }), GEOM_ERR_BAD_PATH);
  // A stored envelope lasts until FreeAllGeomPaths.
  GeomEnvelope shift = AffineEnvelope(0, 0, 10, 10, [](double x, double y) { return GeomPoint{x + 5, y}; });
  GeomEnvelopeSetup(&shift);
  EXPECT_NEAR(GeomEnvelopeMapPoint(3, 4).x, 8, 1e-12);
  FreeAllGeomPaths();
  EXPECT_EQ(GeomEnvelopeMapPoint(3, 4), (GeomPoint{3, 4}));
}

TEST(GeomEnvelope, SmoothJoinsStaySmoothThroughACurvedEnvelope) {
  // A ring of four smooth quarter arcs and a square with corners, through
  // an envelope whose sides bow (no affine map): every smooth join comes
  // out with its handles in line and along the mapped curve's tangent
  // there (a short step from the join, mapped); the corners stay corners.
  GeomScope scope;
  GeomEnvelope env{0, 0, 100, 100, {}};
  for (int k = 0; k < 7; ++k) {
    const double s = k / 6.0, bow = 12 * std::sin(3.14159265358979 * s);
    env.sides[0][k] = {100 * s, -bow};
    env.sides[1][k] = {100 * s + 20, 110 + bow};
    env.sides[2][k] = {-bow, 100 * s};
    env.sides[3][k] = {100 + bow + 20 * s, 100 * s + 10 * s};
  }
  GeomEnvelopeSetup(&env);
  GeomPath* ring = NewGeomPath();
  const double r = 30, k = 0.5523 * r;
  GeomPathMoveTo(ring, 80, 50);
  GeomPathCurveTo(ring, 80, 50 + k, 50 + k, 80, 50, 80);
  GeomPathCurveTo(ring, 50 - k, 80, 20, 50 + k, 20, 50);
  GeomPathCurveTo(ring, 20, 50 - k, 50 - k, 20, 50, 20);
  GeomPathCurveTo(ring, 50 + k, 20, 80, 50 - k, 80, 50);
  GeomPathClose(ring);
  GeomPathMoveTo(ring, 10, 10);
  GeomPathLineTo(ring, 90, 10);
  GeomPathLineTo(ring, 90, 90);
  GeomPathLineTo(ring, 10, 90);
  GeomPathLineTo(ring, 10, 10);
  GeomPathClose(ring);
  GeomPath* mapped = GeomPathEnvelope(ring, true);
  ASSERT_EQ(mapped->contourCount, 2);
  int smooth = 0, corners = 0;
  for (const GeomContour* c = mapped->contours; c; c = c->next) {
    const std::vector<GeomCubic> cubics = Cubics(c);
    ASSERT_EQ(cubics.size(), 8u);
    for (size_t i = 0; i < cubics.size(); ++i) {
      const GeomCubic& a = cubics[i];
      const GeomCubic& b = cubics[(i + 1) % cubics.size()];
      const GeomPoint E = a.p3, in{a.p2.x - E.x, a.p2.y - E.y}, out{b.p1.x - E.x, b.p1.y - E.y};
      const double li = std::hypot(in.x, in.y), lo = std::hypot(out.x, out.y);
      ASSERT_GT(li, 0);
      ASSERT_GT(lo, 0);
      const double turn = (in.x * out.y - in.y * out.x) / (li * lo);
      const GeomPoint corner = GeomEnvelopeMapPoint(10, 10);
      const bool isSquare = std::hypot(cubics[0].p0.x - corner.x, cubics[0].p0.y - corner.y) < 1e-9;
      const bool square = isSquare && i % 2 == 1;  // the square's corners
      if (square) {
        EXPECT_GT(std::abs(turn), 0.5) << "a corner stays a corner";
        ++corners;
        continue;
      }
      ++smooth;
      EXPECT_LT(std::abs(turn), 1e-9) << "join " << i;
      EXPECT_LT(in.x * out.x + in.y * out.y, 0) << "join " << i;
    }
  }
  EXPECT_EQ(smooth, 8 + 4);
  EXPECT_EQ(corners, 4);
  // Along the tangent: the join at the ring's top, (50, 80), whose source
  // tangent is (-1, 0).
  const GeomPoint top = GeomEnvelopeMapPoint(50, 80), step = GeomEnvelopeMapPoint(50 - 1e-6, 80);
  const GeomPoint tangent{step.x - top.x, step.y - top.y};
  bool found = false;
  for (const GeomContour* c = mapped->contours; c; c = c->next) {
    const std::vector<GeomCubic> cubics = Cubics(c);
    for (size_t i = 0; i < cubics.size(); ++i) {
      const GeomCubic& b = cubics[(i + 1) % cubics.size()];
      if (std::hypot(b.p0.x - top.x, b.p0.y - top.y) > 1e-9) continue;
      const GeomPoint out{b.p1.x - top.x, b.p1.y - top.y};
      EXPECT_LT(std::abs(out.x * tangent.y - out.y * tangent.x) / (std::hypot(out.x, out.y) * std::hypot(tangent.x, tangent.y)),
                1e-6);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(GeomEnvelope, DejaVuGlyphsThroughTheIdentityAndAParallelogram) {
  std::string file;
  KIP_REQUIRE_FONT(file, "DejaVuSans.ttf");
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  const geomtest::FontOutlines font = geomtest::LoadFontOutlines(file, {'a'});
  ASSERT_TRUE(font.ok);
  auto shear = [](double x, double y) { return GeomPoint{x + 0.3 * y + 10, 0.1 * x + 0.9 * y - 5}; };
  auto id = [](double x, double y) { return GeomPoint{x, y}; };
  // fontTools' TransformPen with the same map: every glyph's outline, its
  // segments as cubics and halved, keyed by the half's two ends.
  bool ok = false;
  const std::string drawn = geomtest::RunOracle("transform_pen.py", "'" + file + "'", "1 0.1 0.3 0.9 10 -5", &ok);
  ASSERT_TRUE(ok);
  // Hundredths, offset so that no coordinate of the mapped glyphs (whole
  // units times tenths, halved, in thirds) falls on a rounding boundary.
  auto key = [](GeomPoint p, GeomPoint q) {
    std::ostringstream k;
    for (double v : {p.x, p.y, q.x, q.y}) k << std::llround(v * 100 + 0.1234567) << ' ';
    return k.str();
  };
  std::map<size_t, std::multimap<std::string, GeomCubic>> peer;
  {
    std::istringstream in(drawn);
    std::string tag;
    size_t gid = 0, n = 0;
    while (in >> tag >> gid >> n) {
      ASSERT_EQ(tag, "G");
      auto& halves = peer[gid];
      for (size_t i = 0; i < n; ++i) {
        GeomCubic c;
        in >> c.p0.x >> c.p0.y >> c.p1.x >> c.p1.y >> c.p2.x >> c.p2.y >> c.p3.x >> c.p3.y;
        halves.emplace(key(c.p0, c.p3), c);
      }
    }
  }
  double worst = 0, worstSampled = 0, worstPeer = 0, worstOff = 0;
  int glyphs = 0;
  size_t unmatched = 0, matched = 0;
  for (size_t g = 0; g < font.glyphs.size(); ++g) {
    if (font.glyphs[g].empty()) continue;
    GeomScope scope;
    geomtest::BuiltGlyph built = geomtest::BuildGlyph(font.glyphs[g]);
    GeomPath* src = built.path;
    if (!src->contours) continue;
    ++glyphs;
    // fontTools' halves of this glyph already matched (the unmatched ones
    // are measured against all of them).
    std::vector<GeomCubic> matchedPeer;
    const GeomRect& box = font.pointBoxes[g];
    const double x0 = box.xMin - 10, y0 = box.yMin - 10, x1 = box.xMax + 10, y1 = box.yMax + 10;
    for (int which = 0; which < 2; ++which) {
      const GeomEnvelope env = which == 0 ? AffineEnvelope(x0, y0, x1, y1, id) : AffineEnvelope(x0, y0, x1, y1, shear);
      GeomEnvelopeSetup(&env);
      GeomPath* mapped = GeomPathEnvelope(src, true);
      // Contour by contour (both lists newest first), every source cubic
      // becomes its two halves, mapped exactly.
      const GeomContour* a = src->contours;
      const GeomContour* b = mapped->contours;
      for (; a; a = a->next) {
        if (a->segmentCount < 2) continue;
        ASSERT_NE(b, nullptr);
        const std::vector<GeomCubic> in = Cubics(a), out = Cubics(b);
        ASSERT_EQ(out.size(), 2 * in.size()) << "glyph " << g;
        for (size_t k = 0; k < in.size(); ++k) {
          GeomCubic h[2];
          GeomCubicSplit(0.5, in[k], h[0], h[1]);
          for (int j = 0; j < 2; ++j) {
            const GeomPoint want[4] = {which ? shear(h[j].p0.x, h[j].p0.y) : h[j].p0,
                                       which ? shear(h[j].p1.x, h[j].p1.y) : h[j].p1,
                                       which ? shear(h[j].p2.x, h[j].p2.y) : h[j].p2,
                                       which ? shear(h[j].p3.x, h[j].p3.y) : h[j].p3};
            const GeomCubic& got = out[2 * k + j];
            const GeomPoint have[4] = {got.p0, got.p1, got.p2, got.p3};
            for (int q = 0; q < 4; ++q)
              worst = std::max({worst, std::abs(have[q].x - want[q].x), std::abs(have[q].y - want[q].y)});
            // Simple glyphs only: FreeType and fontTools place a composite's
            // scaled components differently (by up to a unit).
            if (which == 0 || font.composite[g]) continue;
            // The same half among fontTools' (none when the outlines part).
            auto& halves = peer[g];
            auto hit = halves.find(key(got.p0, got.p3));
            if (hit == halves.end()) {
              // A segment the engine's insertion rule changed (a curve
              // whose controls lie on its chord made a line, a looped one
              // split): its points still lie on fontTools' outline.
              ++unmatched;
              for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
                const double u = 1 - t;
                const GeomPoint p{u * u * u * got.p0.x + 3 * u * u * t * got.p1.x + 3 * u * t * t * got.p2.x + t * t * t * got.p3.x,
                                  u * u * u * got.p0.y + 3 * u * u * t * got.p1.y + 3 * u * t * t * got.p2.y + t * t * t * got.p3.y};
                double best = INFINITY;
                for (const auto& [k2, f] : peer[g]) {
                  GeomPoint at = p;
                  bool degenerate = false;
                  best = std::min(best, GeomCubicNearestPoint(f, p, at, degenerate, p));
                }
                for (const GeomCubic& f : matchedPeer) {
                  GeomPoint at = p;
                  bool degenerate = false;
                  best = std::min(best, GeomCubicNearestPoint(f, p, at, degenerate, p));
                }
                worstOff = std::max(worstOff, std::sqrt(best));
              }
              continue;
            }
            ++matched;
            const GeomCubic& f = hit->second;
            const GeomPoint theirs[4] = {f.p0, f.p1, f.p2, f.p3};
            for (int q = 0; q < 4; ++q)
              worstPeer = std::max({worstPeer, std::abs(have[q].x - theirs[q].x), std::abs(have[q].y - theirs[q].y)});
            matchedPeer.push_back(hit->second);
            halves.erase(hit);
          }
        }
        b = b->next;
      }
      if (which == 1 && glyphs % 50 == 1) {
        // The sampled mapping stays within its fitting tolerance of the
        // exact one.
        GeomPath* sampled = GeomPathEnvelope(src, false);
        for (const GeomContour* c = sampled->contours; c; c = c->next)
          for (const GeomCubic& k : Cubics(c))
            for (double t : {0.0, 0.5}) {
              const double u = 1 - t;
              const GeomPoint p{u * u * u * k.p0.x + 3 * u * u * t * k.p1.x + 3 * u * t * t * k.p2.x + t * t * t * k.p3.x,
                                u * u * u * k.p0.y + 3 * u * u * t * k.p1.y + 3 * u * t * t * k.p2.y + t * t * t * k.p3.y};
              GeomPoint ref = p;
              worstSampled = std::max(worstSampled, GeomPathNearestPoint(mapped, p, ref));
            }
      }
    }
  }
  std::printf("envelope: %d glyphs, exact mapping off by %.3g; against fontTools' TransformPen %zu halves off by %.3g, "
              "%zu changed on insertion within %.3g of its outline; sampled off the exact by %.3g units\n",
              glyphs, worst, matched, worstPeer, unmatched, worstOff, worstSampled);
  // Nearly every half is fontTools' own.
  EXPECT_GT(matched, 50 * unmatched);
  EXPECT_LT(worstPeer, 1e-6);
  EXPECT_LT(worstOff, 1e-6);
  // Exact to rounding: smooth joins are straightened along the envelope's
  // own linear part, which an affine envelope leaves as they are.
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worstSampled, 2048.0 / 400);
}

}  // namespace
}  // namespace kip::testing
