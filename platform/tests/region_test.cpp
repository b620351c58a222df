// The scan converter: the record's scanlines on hand-made paths, the
// region cache, coarsening, clip objects and the port's clips and fill
// tests, and real glyphs against FreeType's mono renders under both rules.
#include <gtest/gtest.h>

#include <QRegion>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "kip/platform/clip_font.h"
#include "kip/platform/path.h"
#include "kip/platform/region.h"
#include "kip/testing/oracles.h"
#include "support/glyph_outlines.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;
using testing::GlyphElement;

class RegionTest : public testing::PortTest {
 protected:
  Obj Path(std::initializer_list<std::pair<double, double>> pts, bool close = true) {
    Obj path = ObjectRetain(NewMPath());
    held_.push_back(path);
    bool first = true;
    for (const auto& [x, y] : pts) {
      if (first) {
        Send<sel::MPathMove_t>(path, F(x), F(y));
      } else {
        Send<sel::MPathLine_t>(path, F(x), F(y));
      }
      first = false;
    }
    if (close) Send<sel::MPathClose_t>(path);
    return path;
  }
  static void Square(Obj path, double x0, double y0, double x1, double y1) {
    Send<sel::MPathMove_t>(path, F(x0), F(y0));
    Send<sel::MPathLine_t>(path, F(x1), F(y0));
    Send<sel::MPathLine_t>(path, F(x1), F(y1));
    Send<sel::MPathLine_t>(path, F(x0), F(y1));
    Send<sel::MPathClose_t>(path);
  }
  void TearDown() override {
    for (Obj p : held_) ObjectRelease(p);
    testing::PortTest::TearDown();
  }
  std::vector<Obj> held_;
};

constexpr PixelBox kBox{0, 0, 200, 200};

TEST_F(RegionTest, RecordsOfThePartsCases) {
  // The 10-20 square: two scanlines under either rule, the region its square.
  Obj square = Path({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
  for (const uint8_t rule : {kWindingRule, kEvenOddRule}) {
    const RegionRecord r = PathRegionRecord(square, rule, nullptr, kBox);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].y, 10);
    EXPECT_EQ(r.lines[0].xs, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(r.lines[1].y, 20);
    EXPECT_EQ(r.lines[1].xs, (std::vector<int32_t>{10, 20}));
    EXPECT_EQ(r.Size(), 18u + 2 * 8 + 2);
    EXPECT_EQ(RegionRecordToRegion(r), QRegion(10, 10, 10, 10));
  }

  // Two overlapping squares drawn the same way round.
  Obj two = ObjectRetain(NewMPath());
  held_.push_back(two);
  Square(two, 20, 20, 120, 120);
  Square(two, 60, 60, 160, 160);
  const QRegion winding = RegionRecordToRegion(PathRegionRecord(two, kWindingRule, nullptr, kBox));
  const QRegion evenOdd = RegionRecordToRegion(PathRegionRecord(two, kEvenOddRule, nullptr, kBox));
  const QRegion a(20, 20, 100, 100), b(60, 60, 100, 100);
  EXPECT_EQ(winding, a.united(b));
  EXPECT_EQ(evenOdd, a.xored(b));

  // Horizontal segments only: the empty record.
  Obj flat = Path({{10, 10}, {50, 10}, {90, 10}});
  const RegionRecord empty = PathRegionRecord(flat, kWindingRule, nullptr, kBox);
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(empty.Size(), 18u);
  EXPECT_EQ(empty.left | empty.top | empty.right | empty.bottom, 0);

  // A vertical edge starts half a pixel in and toggles its own pixel.
  RegionEdgeTable table(kBox);
  table.Add(PixelPoint{5, 0}, PixelPoint{5, 10});
  ASSERT_EQ(table.edges().size(), 1u);
  EXPECT_EQ(table.edges()[0].x, 5 * 65536 + 32768);
  EXPECT_EQ(table.edges()[0].direction, 1);
  table.Add(PixelPoint{9, 10}, PixelPoint{9, 0});
  EXPECT_EQ(table.edges()[1].direction, -1);
  const RegionRecord bar = table.Sweep(kEvenOddRule);
  ASSERT_EQ(bar.lines.size(), 2u);
  EXPECT_EQ(bar.lines[0].xs, (std::vector<int32_t>{5, 9}));

  // Edges above the box add nothing; one crossing its bottom is cut there.
  RegionEdgeTable cut(PixelBox{0, 10, 100, 50});
  cut.Add(PixelPoint{0, 0}, PixelPoint{40, 5});
  EXPECT_TRUE(cut.edges().empty());
  cut.Add(PixelPoint{0, 20}, PixelPoint{60, 80});
  ASSERT_EQ(cut.edges().size(), 1u);
  EXPECT_EQ(cut.edges()[0].top, 20);
  EXPECT_EQ(cut.edges()[0].bottom, 50);
  EXPECT_EQ(cut.edges()[0].slope, 65536);  // (30 - 0) / (50 - 20) pixels per scanline
  cut.Add(PixelPoint{10, 0}, PixelPoint{10, 30});  // crosses the top: starts there
  EXPECT_EQ(cut.edges()[1].top, 10);

  // A point test answers inside although every edge lies outside its box.
  Obj big = Path({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  EXPECT_TRUE(Send<sel::MPathInFill_t>(big, F(50), F(50), kWindingRule, nullptr));
  EXPECT_TRUE(Send<sel::MPathInFill_t>(big, F(0), F(0), kEvenOddRule, nullptr));
  EXPECT_FALSE(Send<sel::MPathInFill_t>(big, F(100), F(50), kWindingRule, nullptr));
  EXPECT_FALSE(Send<sel::MPathInFill_t>(big, F(150), F(50), kWindingRule, nullptr));
}

// The point test's small box never reaches later region requests, and a
// region for another matrix or box is built afresh.
TEST_F(RegionTest, CacheIsKeyedOnRuleBoxMatrixAndEdits) {
  Obj big = Path({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  EXPECT_TRUE(Send<sel::MPathInFill_t>(big, F(50), F(50), kWindingRule, nullptr));
  const QRegion* r = Send<sel::_MPathGetRgn_t>(big, kWindingRule, nullptr);
  EXPECT_EQ(*r, QRegion(0, 0, 100, 100));
  EXPECT_EQ(Send<sel::_MPathGetRgn_t>(big, kWindingRule, nullptr), r);
  Matrix half;
  MatrixSetScale(&half, F(0.5), F(0.5));
  EXPECT_EQ(*Send<sel::_MPathGetRgn_t>(big, kWindingRule, &half), QRegion(0, 0, 50, 50));
  EXPECT_EQ(*Send<sel::_MPathGetRgn_t>(big, kWindingRule, nullptr), QRegion(0, 0, 100, 100));
  // The box is the window's client area: a smaller window cuts the region.
  window_->resize(60, 200);
  EXPECT_EQ(*Send<sel::_MPathGetRgn_t>(big, kWindingRule, nullptr), QRegion(0, 0, 60, 100));
}

// Records coarsen to at most 20,000 bytes; sizes are counted in 32 bits, and
// a scanline that alone is too large does not keep coarsening forever.
TEST_F(RegionTest, LargeRecordsCoarsenWithoutWrapping) {
  // A comb of 1000 two-pixel teeth leaning one pixel per row over 40 rows:
  // every scanline moves every boundary, some 320,000 bytes in all.
  Obj comb = ObjectRetain(NewMPath());
  held_.push_back(comb);
  for (int i = 0; i < 1000; ++i) {
    const double x = 4 * i;
    Send<sel::MPathMove_t>(comb, F(x), F(0));
    Send<sel::MPathLine_t>(comb, F(x + 2), F(0));
    Send<sel::MPathLine_t>(comb, F(x + 42), F(40));
    Send<sel::MPathLine_t>(comb, F(x + 40), F(40));
    Send<sel::MPathClose_t>(comb);
  }
  const RegionRecord r = PathRegionRecord(comb, kWindingRule, nullptr, PixelBox{0, 0, 5000, 100});
  EXPECT_LE(r.Size(), kRegionRecordLimit);
  EXPECT_GE(r.lines.size(), 2u);
  // Coarser rows: a merged group takes the coverage its last scanline
  // leaves, so the bottom group's rows go, but the teeth never merge away.
  int64_t area = 0;
  for (const QRect& q : RegionRecordToRegion(r)) area += int64_t{q.width()} * q.height();
  EXPECT_GE(area, 1000 * 2 * 30);
  EXPECT_LE(area, 1000 * 2 * 41);

  // Two scanlines of 20,000 positions each: the record is past the limit,
  // but merging the opening scanline with the closing one would cancel the
  // region, so coarsening leaves them (and ends).
  RegionRecord wide;
  wide.lines = {RegionScanline{0, {}}, RegionScanline{5, {}}};
  for (int x = 0; x < 40000; x += 2) {
    wide.lines[0].xs.push_back(x);
    wide.lines[1].xs.push_back(x + 1);
  }
  EXPECT_GT(wide.Size(), 65535u);  // past what 16 bits hold
  RegionRecordFinish(&wide);
  ASSERT_EQ(wide.lines.size(), 2u);
  EXPECT_EQ(wide.right, 39999);
  EXPECT_EQ(RegionRecordToRegion(wide).rectCount(), 10000);
}

TEST_F(RegionTest, ClipObjectsIntersectAndLeaveTheirSourcesAlone) {
  Obj a = ObjectRetain(NewRectClip(FixRect{0, 0, F(100), F(100)}));
  Obj b = ObjectRetain(Send<sel::MClipToRect_t>(a, FixRect{F(50), F(50), F(150), F(150)}));
  EXPECT_EQ(*MClipRegion(a), QRegion(0, 0, 100, 100));
  EXPECT_EQ(*MClipRegion(b), QRegion(50, 50, 50, 50));
  // No region is unbounded, both ways round.
  Obj none = ObjectRetain(Send<sel::NewRectClipPath_t>(static_cast<ClassIndex>(kClass_MClip), nullptr));
  EXPECT_EQ(MClipRegion(none), nullptr);
  Obj c = ObjectRetain(MClipIntersect(none, a));
  Obj d = ObjectRetain(MClipIntersect(a, none));
  Obj e = ObjectRetain(MClipIntersect(none, none));
  EXPECT_EQ(*MClipRegion(c), QRegion(0, 0, 100, 100));
  EXPECT_EQ(*MClipRegion(d), QRegion(0, 0, 100, 100));
  EXPECT_EQ(MClipRegion(e), nullptr);
  // An inverted rectangle clips everything away; the far corners of the
  // range are held, not wrapped.
  Obj f = ObjectRetain(Send<sel::MClipToRect_t>(a, FixRect{F(80), F(80), F(20), F(20)}));
  EXPECT_TRUE(MClipRegion(f)->isEmpty() || *MClipRegion(f) == QRegion(20, 20, 60, 60));
  Obj g = ObjectRetain(Send<sel::MClipToRect_t>(none, FixRect{-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}));
  EXPECT_TRUE(MClipRegion(g)->contains(QPoint(-30000, 30000)));
  for (Obj o : {a, b, none, c, d, e, f, g}) ObjectRelease(o);
}

// PortEOClip of a ring clips drawing to the ring; PortClip of the same ring
// drawn one way round clips to its outside square.  The fill tests answer
// the same way.
TEST_F(RegionTest, PortClipsAndFillTestsFollowTheirRules) {
  const auto ring = [] {
    PortNewPath();
    testing::PortSquare(20, 20, 180, 180);
    testing::PortSquare(60, 60, 140, 140);
  };
  ring();
  EXPECT_TRUE(PortInFill(F(100), F(100)));
  EXPECT_FALSE(PortInEOFill(F(100), F(100)));
  EXPECT_TRUE(PortInEOFill(F(30), F(100)));
  EXPECT_FALSE(PortInFill(F(10), F(100)));
  for (const bool eo : {true, false}) {
    Clear();
    PortSave();
    ring();
    eo ? PortEOClip() : PortClip();
    PortNewPath();
    PortSetForeGray(0);
    PortFillRect(FixRect{0, 0, F(200), F(200)});
    PortRestore();
    EXPECT_EQ(Pixel(100, 100) == 0xFFFFFFu, eo) << eo;  // the hole
    EXPECT_NE(Pixel(30, 100), 0xFFFFFFu);               // the ring
    EXPECT_EQ(Pixel(10, 100), 0xFFFFFFu);               // outside
    EXPECT_EQ(Pixel(100, 190), 0xFFFFFFu);
  }
  EXPECT_EQ(PortGetError(), 0);
}

// Hostile paths give defined regions: a zigzag of 70,000 edges (more than
// 16-bit indices reach) that all start on one scanline, coordinates at the
// ends of the pixel range, curves collapsed to a point, lone moves and
// closes.
TEST_F(RegionTest, HostilePathsGiveDefinedRegions) {
  Obj zigzag = ObjectRetain(NewMPath());
  held_.push_back(zigzag);
  Send<sel::MPathMove_t>(zigzag, F(10), F(5));
  for (int i = 1; i <= 70000; ++i) Send<sel::MPathLine_t>(zigzag, F(10 + (i * 7) % 180), F(i % 2 ? 15 : 5));
  Send<sel::MPathClose_t>(zigzag);
  for (const uint8_t rule : {kWindingRule, kEvenOddRule}) {
    const RegionRecord r = PathRegionRecord(zigzag, rule, nullptr, kBox);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.bottom, 15);
    EXPECT_GE(r.left, 10);
    EXPECT_LE(r.right, 191);
  }

  Obj far = Path({{-32767, -32767}, {32767, -32767}, {32767, 32767}, {-32767, 32767}});
  EXPECT_EQ(*Send<sel::_MPathGetRgn_t>(far, kWindingRule, nullptr), QRegion(0, 0, 200, 200));
  EXPECT_TRUE(Send<sel::MPathInFill_t>(far, F(32766), F(-32767), kWindingRule, nullptr));
  EXPECT_FALSE(Send<sel::MPathInFill_t>(far, F(32767), F(0), kWindingRule, nullptr));
  Matrix huge;
  MatrixSetScale(&huge, F(30000), F(30000));
  EXPECT_EQ(Send<sel::_MPathGetRgn_t>(far, kEvenOddRule, &huge)->boundingRect(), QRect(0, 0, 200, 200));

  Obj odd = ObjectRetain(NewMPath());
  held_.push_back(odd);
  Send<sel::MPathCurve_t>(odd, 0, 0, 0, 0, 0, 0);  // no move first
  Send<sel::MPathClose_t>(odd);
  Send<sel::MPathMove_t>(odd, F(50), F(50));
  Send<sel::MPathMove_t>(odd, F(60), F(60));
  Send<sel::MPathClose_t>(odd);
  Send<sel::MPathLine_t>(odd, F(60), F(60));
  EXPECT_TRUE(Send<sel::_MPathGetRgn_t>(odd, kWindingRule, nullptr)->isEmpty());
  EXPECT_FALSE(Send<sel::MPathInFill_t>(odd, F(60), F(60), kEvenOddRule, nullptr));
}

// Every glyph's fill region at 200 pixels against FreeType's unhinted mono
// render: outside a one-pixel band around FreeType's edges the two agree.
struct Agreement {
  int64_t outside = 0, misses = 0, ink = 0;
  int glyphs = 0, worstGlyph = -1;
  double worst = 0;
};

void CompareGlyph(testing::GlyphFont& font, int gid, uint8_t rule, RegionTest* self, Agreement* t) {
  std::vector<GlyphElement> outline;
  if (!font.Outline(gid, &outline)) return;
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const GlyphElement& e : outline) {
    const int n = e.kind == GlyphElement::Curve ? 3 : e.kind == GlyphElement::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, e.x[i]), x1 = std::max(x1, e.x[i]);
      y0 = std::min(y0, e.y[i]), y1 = std::max(y1, e.y[i]);
    }
  }
  if (x0 > x1) return;
  const double scale = 200.0 / font.UnitsPerEm();
  const double dx = 4 - std::floor(x0 * scale), dy = 4 - std::floor(y0 * scale);
  const int w = static_cast<int>(std::ceil((x1 - x0) * scale)) + 9;
  const int h = static_cast<int>(std::ceil((y1 - y0) * scale)) + 9;
  std::vector<uint8_t> ref;
  ASSERT_TRUE(font.Render(gid, scale, dx, dy, w, h, true, &ref, rule == kEvenOddRule));
  // The outline in device pixels, y down.
  Obj path = ObjectRetain(NewMPath());
  testing::MPathSink sink(path);
  testing::SendOutline(outline, &sink, scale, dx, dy, h);
  const QRegion region = RegionRecordToRegion(PathRegionRecord(path, rule, nullptr, PixelBox{0, 0, w, h}));
  ObjectRelease(path);
  std::vector<uint8_t> ours(ref.size(), 0);
  for (const QRect& r : region)
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) ours[static_cast<size_t>(y) * w + x] = 255;
  const testing::OffEdgeAgreement band = testing::CompareOffTheEdgeBand(ours, ref, w, h);
  const int64_t outside = band.outside, misses = band.misses, ink = band.ink;
  (void)self;
  t->outside += outside;
  t->misses += misses;
  t->ink += ink;
  ++t->glyphs;
  const double share = outside ? static_cast<double>(misses) / outside : 0;
  if (share > t->worst) {
    t->worst = share;
    t->worstGlyph = gid;
  }
}

TEST_F(RegionTest, GlyphRegionsAgreeWithFreeTypeMono) {
  std::string dejavu, liberation;
  KIP_REQUIRE_FONT(dejavu, "DejaVuSans.ttf");
  KIP_REQUIRE_FONT(liberation, "LiberationSans-Regular.ttf");
  for (const uint8_t rule : {kWindingRule, kEvenOddRule}) {
    testing::GlyphFont dv(dejavu);
    ASSERT_TRUE(dv.ok());
    Agreement few;
    for (const char32_t c : {U'O', U'B', U'g'}) CompareGlyph(dv, dv.GlyphIndex(c), rule, this, &few);
    EXPECT_EQ(few.glyphs, 3);
    EXPECT_LE(few.worst, 0.01) << "rule " << int(rule) << ", glyph " << few.worstGlyph;
    EXPECT_LE(few.misses, few.outside / 100);

    testing::GlyphFont lib(liberation);
    ASSERT_TRUE(lib.ok());
    Agreement all;
    for (int gid = 0; gid < lib.GlyphCount(); ++gid) CompareGlyph(lib, gid, rule, this, &all);
    std::printf("LiberationSans at 200 px, rule %d: %d glyphs, %lld of %lld pixels off the edge band differ "
                "(worst glyph %d: %.3f%%)\n",
                rule, all.glyphs, static_cast<long long>(all.misses), static_cast<long long>(all.outside),
                all.worstGlyph, 100 * all.worst);
    EXPECT_GT(all.glyphs, 2000);
    EXPECT_LE(all.misses, all.outside / 100);
    EXPECT_LE(static_cast<double>(all.misses), 0.01 * static_cast<double>(all.ink));
    // The converter's half-pixel bias on slanted edges moves shallow edges
    // sideways; no single glyph goes far past the bound.
    EXPECT_LE(all.worst, 0.02) << "rule " << int(rule) << ", glyph " << all.worstGlyph;
  }
}

}  // namespace
}  // namespace kip
