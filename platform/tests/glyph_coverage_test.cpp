// Real glyphs filled through the port against FreeType's renders of the
// same outlines: the smoothed route against FreeType's anti-aliased
// rasteriser, the whole-pixel route against its mono one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "kip/platform/antialias.h"
#include "kip/platform/port.h"
#include "kip/testing/oracles.h"
#include "support/glyph_outlines.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;
using testing::GlyphElement;

constexpr int kSide = 1100;
constexpr int kMargin = 4;

struct Placement {
  double scale, dx, dy;
  int width, height;
};

struct Totals {
  double ink = 0, diff = 0, worst = 0;
  int glyphs = 0, worstGlyph = -1, bandMisses = 0;
};

class GlyphCoverageTest : public testing::PortTest {
 protected:
  void SetUp() override { Open(kSide, kSide); }

  static bool Place(const std::vector<GlyphElement>& outline, double scale, Placement* p) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const GlyphElement& e : outline) {
      const int n = e.kind == GlyphElement::Curve ? 3 : e.kind == GlyphElement::Close ? 0 : 1;
      for (int i = 0; i < n; ++i) {
        x0 = std::min(x0, e.x[i]);
        x1 = std::max(x1, e.x[i]);
        y0 = std::min(y0, e.y[i]);
        y1 = std::max(y1, e.y[i]);
      }
    }
    if (x0 > x1) return false;
    *p = Placement{scale, kMargin - std::floor(x0 * scale), kMargin - std::floor(y0 * scale), 0, 0};
    p->width = static_cast<int>(std::ceil((x1 - x0) * scale)) + 2 * kMargin + 1;
    p->height = static_cast<int>(std::ceil((y1 - y0) * scale)) + 2 * kMargin + 1;
    return p->width <= kSide && p->height <= kSide;
  }

  // Fills the outline through the port: font units under a translation and
  // a scale, onto the canvas's y-up user space.
  void Fill(const std::vector<GlyphElement>& outline, const Placement& p) {
    PortSave();
    PortSetForeGray(kFixedOne);
    PortFillRect(FixRect{0, 0, F(p.width), F(p.height)});
    PortSetForeGray(0);
    PortTranslate(F(p.dx), F(p.dy));
    PortScale(F(p.scale), F(p.scale));
    testing::PortPathSink sink;
    testing::SendOutline(outline, &sink);
    PortFill();
    PortRestore();
  }
  // The coverage 0..255 of the glyph's raster, whose bottom row is the
  // client's bottom row.
  std::vector<uint8_t> Coverage(const Placement& p) const {
    return testing::CoverageBlock(Image(), kSide - p.height, p.width, p.height);
  }
  // Fills every glyph at the size through the port and hands each with
  // FreeType's render of it to compare.
  template <typename Compare>
  void EachGlyph(testing::GlyphFont& font, int pixels, bool mono, Compare&& compare) {
    const double scale = static_cast<double>(pixels) / font.UnitsPerEm();
    std::vector<GlyphElement> outline;
    std::vector<uint8_t> ref;
    for (int gid = 0; gid < font.GlyphCount(); ++gid) {
      Placement p;
      if (!font.Outline(gid, &outline) || !Place(outline, scale, &p)) continue;
      ASSERT_TRUE(font.Render(gid, scale, p.dx, p.dy, p.width, p.height, mono, &ref));
      Fill(outline, p);
      compare(gid, p, ref);
    }
  }

  void Smoothed(testing::GlyphFont& font, int pixels, bool snapping, Totals* t) {
    GdiplusRunning = 1;
    GdiPathSnapping = snapping;
    EachGlyph(font, pixels, false, [&](int gid, const Placement& p, const std::vector<uint8_t>& ref) {
      const testing::CoverageDifference d = testing::CompareCoverage(Coverage(p), ref);
      const double ink = d.ink, diff = d.diff;
      t->ink += ink;
      t->diff += diff;
      ++t->glyphs;
      // Tiny marks (a few pixels of ink) say little about the rasteriser.
      if (ink >= 50 * 255 && diff / ink > t->worst) {
        t->worst = diff / ink;
        t->worstGlyph = gid;
      }
    });
  }

  void Aliased(testing::GlyphFont& font, int pixels, Totals* t) {
    GdiplusRunning = 0;
    EachGlyph(font, pixels, true, [&](int, const Placement& p, const std::vector<uint8_t>& ref) {
      ++t->glyphs;
      // Never grey; a difference must sit on an edge of FreeType's render
      // or of ours: ink and paper around it.
      t->bandMisses += testing::WholePixelMissesOffTheEdges(Coverage(p), ref, p.width, p.height);
    });
  }
};

void Report(const char* what, const Totals& t) {
  std::printf("%s: %d glyphs, mean difference %.3f%% of ink, worst %.3f%% (glyph %d)\n", what, t.glyphs,
              100 * t.diff / t.ink, 100 * t.worst, t.worstGlyph);
}

// Each test runs over both fonts, one font per instance.
class GlyphCoverageByFont : public GlyphCoverageTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    GlyphCoverageTest::SetUp();
    std::string path;
    KIP_REQUIRE_FONT(path, GetParam());
    font_ = std::make_unique<testing::GlyphFont>(path);
    ASSERT_TRUE(font_->ok()) << path;
  }
  std::string Name(int pixels) const { return std::string(GetParam()) + " at " + std::to_string(pixels); }
  std::unique_ptr<testing::GlyphFont> font_;
};

TEST_P(GlyphCoverageByFont, SmoothedFillsMatchFreeType) {
  for (const int pixels : {64, 256}) {
    Totals t;
    Smoothed(*font_, pixels, false, &t);
    Report(Name(pixels).c_str(), t);
    EXPECT_GT(t.glyphs, 2000);
    EXPECT_LE(t.diff / t.ink, 0.02) << Name(pixels);
    EXPECT_LE(t.worst, 0.05) << Name(pixels) << ", glyph " << t.worstGlyph;
    // Snapping moves horizontal and vertical edges by at most half a
    // pixel: a bounded change that shrinks as the glyphs grow.
    Totals snapped;
    Smoothed(*font_, pixels, true, &snapped);
    Report((Name(pixels) + ", snapped").c_str(), snapped);
    EXPECT_LE(snapped.diff / snapped.ink, 5.0 / pixels) << Name(pixels);
  }
}

TEST_P(GlyphCoverageByFont, WholePixelFillsDifferFromFreeTypeMonoOnlyAtEdges) {
  for (const int pixels : {64, 256}) {
    Totals t;
    Aliased(*font_, pixels, &t);
    std::printf("%s, whole pixels: %d glyphs, %d pixels off the edge band\n", Name(pixels).c_str(), t.glyphs,
                t.bandMisses);
    EXPECT_EQ(t.bandMisses, 0) << Name(pixels);
  }
}

INSTANTIATE_TEST_SUITE_P(Fonts, GlyphCoverageByFont,
                         ::testing::Values("DejaVuSans.ttf", "LiberationSerif-Regular.ttf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("DejaVuSans") : std::string("LiberationSerif");
                         });

}  // namespace
}  // namespace kip
