// The walk, the contour builder, the extremes pass and the bar measurement
// over every glyph of a real cubic font (NimbusSans-Regular.otf, loaded by
// FreeType), with FreeType's own scanline as the oracle of the bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/extremes_iterator.h"
#include "kip/engine/simple_iterator.h"
#include "support/call_log_iterator.h"
#include "kip/testing/oracles.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

using testsupport::FreeTypeFace;
using testsupport::RawOutline;

constexpr const char* kNimbus = "NimbusSans-Regular.otf";

struct Glyph {
  int gid = 0;
  CONTOUR contour{1};
  CONTOUR rotated{1};  // turned by 17 degrees: extremes no longer at nodes
};

// Every glyph of the font at `path` (the same font on every call).
const std::vector<std::unique_ptr<Glyph>>& NimbusGlyphs(const std::string& path) {
  static const std::vector<std::unique_ptr<Glyph>> glyphs = [&path] {
    std::vector<std::unique_ptr<Glyph>> v;
    FreeTypeFace face(path);
    const double a = 17.0 * M_PI / 180.0;
    for (int gid = 0; face.ok() && gid < face.GlyphCount(); ++gid) {
      RawOutline raw;
      if (!face.LoadRaw(gid, &raw) || raw.points.empty()) continue;
      auto g = std::make_unique<Glyph>();
      g->gid = gid;
      FreeTypeFace::BuildContour(raw, &g->contour);
      for (IPOINT& p : raw.points) {
        p = IPOINT::RoundedFrom(DPOINT(p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)));
      }
      FreeTypeFace::BuildContour(raw, &g->rotated);
      v.push_back(std::move(g));
    }
    return v;
  }();
  return glyphs;
}

struct Pt0 {
  int header;
  SPOINT p[3];
};

std::vector<Pt0> NodeList(const CONTOUR& c) {
  std::vector<Pt0> v;
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    Pt0 e{n->header, {}};
    for (int k = 0; k < n->PointCount(); ++k) e.p[k] = *n->PointAt(1, 0, k);
    v.push_back(e);
  }
  return v;
}

// The counts of each tidy rule the builder applies to a walked glyph.
struct TidyCounts {
  int zeroLines = 0;     // lines to the current point, dropped
  int zeroCurves = 0;    // cubics whose last three points are the current point, dropped
  int straightened = 0;  // straight cubics stored as lines
  int closing = 0;       // last lines that only return to the start, removed
};

// The source nodes with the builder's stated tidy rules applied.
std::vector<Pt0> Tidied(const CONTOUR& src, TidyCounts* counts) {
  std::vector<Pt0> out;
  IPOINT current;
  IPOINT start;
  int lastKind = kNodeMove;
  auto closeContour = [&]() {
    if (!out.empty() && lastKind == kNodeLine && current == start && out.back().header == kNodeLine) {
      out.pop_back();
      ++counts->closing;
    }
  };
  for (const Pt0& n : NodeList(src)) {
    const IPOINT p = IPOINT::FromSPOINT(n.p[0]);
    switch (n.header & 0xFF) {
      case kNodeMove:
        closeContour();
        out.push_back(n);
        current = start = p;
        lastKind = kNodeMove;
        break;
      case kNodeLine:
        if (p == current) {
          ++counts->zeroLines;
          break;
        }
        out.push_back(n);
        current = p;
        lastKind = kNodeLine;
        break;
      case kNodeCurve: {
        const CURVE c(current, IPOINT::FromSPOINT(n.p[1]), IPOINT::FromSPOINT(n.p[2]), p);
        if (c.p1 == current && c.p2 == current && c.p3 == current) {
          ++counts->zeroCurves;
          break;
        }
        if (c.IsStraight()) {
          ++counts->straightened;
          out.push_back(Pt0{kNodeLine, {n.p[0]}});
          lastKind = kNodeLine;
        } else {
          out.push_back(n);
          lastKind = kNodeCurve;
        }
        current = p;
        break;
      }
      default:
        ADD_FAILURE() << "unexpected node kind " << n.header;
    }
  }
  closeContour();
  return out;
}

TEST(CurveGlyphs, WalkingIntoTheBuilderReproducesEveryNimbusGlyph) {
  std::string path;
  KIP_REQUIRE_FONT(path, kNimbus);
  const auto& glyphs = NimbusGlyphs(path);
  ASSERT_FALSE(glyphs.empty()) << path;
  TidyCounts counts;
  int nodes = 0;
  int smooth = 0;
  int smoothChecked = 0;
  for (const auto& g : glyphs) {
    CONTOUR built(1);
    SIMPLE_ITERATOR sink(&built);
    g->contour.Iterate(&sink, 0);
    ASSERT_EQ(built.Error(), kContourSound);
    const auto want = Tidied(g->contour, &counts);
    const auto got = NodeList(built);
    nodes += g->contour.Count();
    ASSERT_EQ(got.size(), want.size()) << "glyph " << g->gid;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].header & ~kNodeSmoothBits, want[i].header) << "glyph " << g->gid << " node " << i;
      for (int k = 0; k < (want[i].header & 0xF); ++k) {
        EXPECT_EQ(got[i].p[k], want[i].p[k]) << "glyph " << g->gid << " node " << i << " point " << k;
      }
      if (got[i].header & kNodeSmoothBits) ++smooth;
    }
    // The smooth marks between two cubics are those the contour's own
    // smoothness rule gives.
    CONTOUR marked(&built);
    marked.MarkSmoothNodes(0);
    for (int i = 0; i + 1 < built.Count(); ++i) {
      const NODE* a = built.GetNode(i);
      if (!a->IsCurve() || !built.GetNode(i + 1)->IsCurve()) continue;
      ++smoothChecked;
      EXPECT_EQ(a->header & kNodeSmoothBits, marked.GetNode(i)->header & kNodeSmoothBits)
          << "glyph " << g->gid << " node " << i;
    }
  }
  std::printf(
      "[ tidy     ] %zu glyphs, %d nodes: %d zero-length lines, %d zero-length curves, %d straight curves "
      "stored as lines, %d closing lines removed; %d nodes marked smooth (%d curve joins checked)\n",
      glyphs.size(), nodes, counts.zeroLines, counts.zeroCurves, counts.straightened, counts.closing, smooth,
      smoothChecked);
  RecordProperty("straightened", counts.straightened);
  RecordProperty("closing", counts.closing);
  RecordProperty("zero_length", counts.zeroLines + counts.zeroCurves);
  RecordProperty("smooth", smooth);
  EXPECT_GT(smoothChecked, 1000);
}

// The largest distance by which a cubic leaves the box of its end points.
double Overshoot(const CURVE& c) {
  const IRECT box(c.p0, c.p3);
  double worst = 0.0;
  for (int i = 1; i < 256; ++i) {
    const DPOINT p = c.PointAt(i / 256.0);
    worst = std::max({worst, box.min.x - p.x, p.x - box.max.x, box.min.y - p.y, p.y - box.max.y});
  }
  return worst;
}

// The cubics of a walk, and the exact bounds of the whole outline.
class CurveCollector : public CONTOUR_ITERATOR {
 public:
  void Begin() override {}
  void MoveTo(const IPOINT* p, int) override { bounds.IncludePoint(*p); }
  void SplineTo(const SHORTSPLINE*, int) override { ADD_FAILURE() << "quadratic piece in a cubic font"; }
  void CurveTo(const CURVE* c) override {
    curves.push_back(*c);
    bounds.Include(c->ExactBounds());
  }
  void VectorTo(const VECTOR*) override {}
  void LineTo(const IPOINT* p) override { bounds.IncludePoint(*p); }
  void ClosePath() override {}
  void End() override {}
  std::vector<CURVE> curves;
  IRECT bounds;
};

TEST(CurveGlyphs, AfterTheExtremesPassNoCurveHasAnInteriorExtreme) {
  std::string path;
  KIP_REQUIRE_FONT(path, kNimbus);
  const auto& glyphs = NimbusGlyphs(path);
  ASSERT_FALSE(glyphs.empty()) << path;
  int before = 0;      // curves reaching beyond their end points, before the pass
  int after = 0;       // the same after it (merge setting 0)
  int merged = 0;      // after it with the default merge setting
  double worst = 0.0;  // largest overshoot left (merge setting 0)
  for (const auto& g : glyphs) {
    for (const CONTOUR* src : {&g->contour, &g->rotated}) {
      CurveCollector source;
      src->Iterate(&source, 0);
      for (const CURVE& c : source.curves) before += Overshoot(c) > 0.5 ? 1 : 0;
      for (double merge : {0.0, MAKE_EXTREMES_ITERATOR::kDefaultMerge}) {
        CONTOUR out(1);
        SIMPLE_ITERATOR sink(&out);
        MAKE_EXTREMES_ITERATOR ext(&sink);
        ext.merge = merge;
        src->Iterate(&ext, 0);
        CurveCollector pass;
        out.Iterate(&pass, 0);
        for (const CURVE& c : pass.curves) {
          const double o = Overshoot(c);
          if (merge != 0.0) {
            merged += o > 0.5 ? 1 : 0;
            continue;
          }
          worst = std::max(worst, o);
          after += o > 0.5 ? 1 : 0;
          // Rounding the split points may leave a curve a fraction of a
          // unit beyond its ends, never more.
          EXPECT_LE(o, 0.5) << "glyph " << g->gid << " curve " << testsupport::CallLog::Curve(c);
        }
        // The outline keeps its extent.
        const IRECT& was = source.bounds;
        const IRECT& now = pass.bounds;
        EXPECT_TRUE(std::abs(was.min.x - now.min.x) <= 1 && std::abs(was.min.y - now.min.y) <= 1 &&
                    std::abs(was.max.x - now.max.x) <= 1 && std::abs(was.max.y - now.max.y) <= 1)
            << "glyph " << g->gid;
      }
    }
  }
  std::printf(
      "[ extremes ] %d curves with interior extremes before the pass, %d after (worst overshoot %.3f); "
      "%d left by merging close extremes\n",
      before, after, worst, merged);
  EXPECT_GT(before, 1000);
  EXPECT_EQ(after, 0);
}

TEST(CurveGlyphs, BarExtentsAtTheXHeightAgreeWithFreeType) {
  std::string path;
  KIP_REQUIRE_FONT(path, kNimbus);
  const auto& glyphs = NimbusGlyphs(path);
  ASSERT_FALSE(glyphs.empty()) << path;
  FreeTypeFace face(path);
  const int xh = face.XHeight();
  ASSERT_EQ(xh, 516);
  int crossed = 0;
  int steep = 0;    // crossings where the outline runs nearly level
  int tangent = 0;  // outlines that touch the line, seen by one side only
  double worst = 0.0;
  for (const auto& g : glyphs) {
    BAR_ITERATOR bar(xh);
    RENDER_CONTOUR_ITERATOR render(&bar);
    g->contour.Iterate(&render, 0);
    double lo = 0.0;
    double hi = 0.0;
    const bool ft = face.Scanline(g->gid, xh, &lo, &hi);
    if (ft != bar.Crossed()) {
      ++tangent;
      continue;
    }
    if (!ft) continue;
    ++crossed;
    const double d = std::max(std::abs(bar.min - lo), std::abs(bar.max - hi));
    worst = std::max(worst, d);
    // The flattened points are rounded to whole units and the crossing x
    // once more: half a unit each, on a slope up to a unit and a half.
    if (d <= 1.5) continue;
    // The flattened curves lie within a unit of the outline vertically:
    // where the outline runs nearly level a small sag moves the crossing
    // far, so the extents must then lie between FreeType's extents one unit
    // above and one unit below.
    ++steep;
    double lo1 = lo, hi1 = hi, lo2 = lo, hi2 = hi;
    face.Scanline(g->gid, xh - 1, &lo1, &hi1);
    face.Scanline(g->gid, xh + 1, &lo2, &hi2);
    EXPECT_TRUE(bar.min >= std::min({lo, lo1, lo2}) - 1 && bar.min <= std::max({lo, lo1, lo2}) + 1 &&
                bar.max >= std::min({hi, hi1, hi2}) - 1 && bar.max <= std::max({hi, hi1, hi2}) + 1)
        << "glyph " << g->gid << ": bar " << bar.min << ".." << bar.max << ", FreeType " << lo << ".." << hi;
  }
  std::printf(
      "[ bar      ] %d glyphs cross the x-height: largest difference from FreeType %.2f units, %d beyond "
      "1.5 units where the outline runs nearly level; %d only touch it\n",
      crossed, worst, steep, tangent);
  EXPECT_GT(crossed, 400);
  EXPECT_LE(steep, 5);
  EXPECT_LE(tangent, 10);
}

}  // namespace
}  // namespace eng
