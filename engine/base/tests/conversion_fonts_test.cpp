// Outline conversions over whole fonts loaded through FreeType: quadratic
// to cubic over TrueType fonts, cubic to quadratic (and back) over CFF
// fonts, the multiple-master conversion, and the compatibility test against
// fontTools' figures (tests/data/make_nimbus_conversion.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/simple_iterator.h"
#include "kip/engine/to_curves.h"
#include "kip/engine/to_splines.h"
#include "kip/testing/oracles.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

using testsupport::FreeTypeFace;

// --- geometry of the checks ---------------------------------------------------------------

struct DCubic {
  DPOINT p[4];
  DPOINT At(double t) const {
    const double s = 1 - t;
    return p[0] * (s * s * s) + p[1] * (3 * t * s * s) + p[2] * (3 * t * t * s) + p[3] * (t * t * t);
  }
};

DCubic Line(const DPOINT& a, const DPOINT& b) { return {{a, a + (b - a) * (1.0 / 3), a + (b - a) * (2.0 / 3), b}}; }
DCubic Quad(const DPOINT& a, const DPOINT& c, const DPOINT& b) {
  return {{a, a + (c - a) * (2.0 / 3), b + (c - b) * (2.0 / 3), b}};
}
DCubic Cubic(const CURVE& c) { return {{DPOINT(c.p0), DPOINT(c.p1), DPOINT(c.p2), DPOINT(c.p3)}}; }

// The distance from q to the nearest point of the segments: the nearest of
// 33 samples, then a golden-section search between its neighbours (a
// Newton step can run away on curves whose speed changes fast).  A segment
// lies inside the box of its control points: one whose box is no nearer
// than the nearest point found so far cannot give a nearer one.
double Nearest(const DPOINT& q, const std::vector<DCubic>& set) {
  double best = 1e300;
  for (const DCubic& c : set) {
    double left = c.p[0].x, right = left, bottom = c.p[0].y, top = bottom;
    for (const DPOINT& p : c.p) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      bottom = std::min(bottom, p.y);
      top = std::max(top, p.y);
    }
    const double bx = std::max({left - q.x, 0.0, q.x - right}), by = std::max({bottom - q.y, 0.0, q.y - top});
    if (bx * bx + by * by >= best) continue;
    auto d2 = [&](double t) { return (c.At(t) - q).Length2(); };
    int bi = 0;
    double bd = 1e300;
    for (int i = 0; i <= 32; ++i) {
      const double d = d2(i / 32.0);
      if (d < bd) {
        bd = d;
        bi = i;
      }
    }
    double lo = std::max(0, bi - 1) / 32.0;
    double hi = std::min(32, bi + 1) / 32.0;
    constexpr double kGolden = 0.6180339887498949;
    double x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
    double f1 = d2(x1), f2 = d2(x2);
    for (int k = 0; k < 30; ++k) {
      if (f1 < f2) {
        hi = x2;
        x2 = x1;
        f2 = f1;
        x1 = hi - kGolden * (hi - lo);
        f1 = d2(x1);
      } else {
        lo = x1;
        x1 = x2;
        f1 = f2;
        x2 = lo + kGolden * (hi - lo);
        f2 = d2(x2);
      }
    }
    best = std::min({best, bd, f1, f2});
  }
  return std::sqrt(best);
}

// The largest distance from a sample of one outline to the other, both ways.
double Apart(const std::vector<DCubic>& a, const std::vector<DCubic>& b) {
  double worst = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const auto& from = pass == 0 ? a : b;
    const auto& to = pass == 0 ? b : a;
    for (const DCubic& c : from) {
      for (int i = 0; i <= 12; ++i) worst = std::max(worst, Nearest(c.At(i / 12.0), to));
    }
  }
  return worst;
}

DPOINT Pt(const CONTOUR& c, int i, int m = 0) { return DPOINT(*c.GetNode(i)->PointAt(c.Masters(), m, 0)); }

// The segments of output nodes first .. last (each from the node before).
void OutputSegments(const CONTOUR& out, int first, int last, std::vector<DCubic>* segs) {
  for (int j = std::max(first, 1); j <= last; ++j) {
    const NODE* n = out.GetNode(j);
    const DPOINT from = Pt(out, j - 1);
    if (n->IsCurve()) {
      segs->push_back({{from, DPOINT(*n->PointAt(1, 0, 1)), DPOINT(*n->PointAt(1, 0, 2)), Pt(out, j)}});
    } else {
      segs->push_back(Line(from, Pt(out, j)));
    }
  }
}

// --- quadratic to cubic over TrueType fonts -------------------------------------------------

struct QuadToCubicFigures {
  int glyphs = 0;
  long sourceNodes = 0;
  long outputNodes = 0;
  double worst = 0;
};

// Checks one glyph: the map names, for every on-curve source node, an output
// node at its point; between successive on-curve nodes the output segments
// lie within sqrt(3) of the quadratic pieces, both ways.
void CheckQuadToCubic(const CONTOUR& src, int gid, QuadToCubicFigures* fig) {
  CONTOUR out(1);
  SIMPLE_ITERATOR sink(&out);
  TO_CURVES_ITERATOR it(&sink, &src);
  src.Iterate(&it, 0);
  const int32_t* map = it.IndexMap();
  ASSERT_EQ(it.IndexMapSize(), src.Count() + 2);
  EXPECT_EQ(map[src.Count()], out.Count()) << gid;
  fig->sourceNodes += src.Count();
  fig->outputNodes += out.Count();
  for (int first = 0; first < src.Count();) {
    int stop = first + 1;
    while (stop < src.Count() && !src.GetNode(stop)->IsMove()) ++stop;
    const int outMove = map[first];
    if (outMove < 0) {
      // Only a contour of its move node alone vanishes (the builder drops it).
      EXPECT_EQ(stop, first + 1) << gid << " node " << first;
      first = stop;
      continue;
    }
    int outStop = outMove + 1;
    while (outStop < out.Count() && !out.GetNode(outStop)->IsMove()) ++outStop;
    // Anchors: the on-curve nodes of the sub-contour, then its start again.
    std::vector<int> anchors;
    for (int i = first; i < stop; ++i) {
      if (!src.GetNode(i)->IsOffCurve()) anchors.push_back(i);
    }
    for (int i : anchors) {
      ASSERT_GE(map[i], 0) << gid << " node " << i;
      ASSERT_LT(map[i], out.Count()) << gid << " node " << i;
      EXPECT_EQ(Pt(out, map[i]), Pt(src, i)) << gid << " node " << i;
    }
    for (size_t k = 0; k < anchors.size(); ++k) {
      const bool closing = k + 1 == anchors.size();
      const int a = anchors[k];
      const int b = closing ? stop : anchors[k + 1];
      // The source pieces from anchor a to the next (or back to the start).
      std::vector<DPOINT> pts{Pt(src, a)};
      for (int i = a + 1; i < b; ++i) pts.push_back(Pt(src, i));
      pts.push_back(closing ? Pt(src, first) : Pt(src, b));
      std::vector<DCubic> source;
      if (pts.size() == 2) {
        if (pts[0] != pts[1]) source.push_back(Line(pts[0], pts[1]));
      } else {
        DPOINT from = pts[0];
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
          const DPOINT to = i + 2 == pts.size() ? pts[i + 1] : (pts[i] + pts[i + 1]) * 0.5;
          source.push_back(Quad(from, pts[i], to));
          from = to;
        }
      }
      std::vector<DCubic> output;
      const int outFirst = map[a] + 1;
      const int outLast = closing ? outStop - 1 : map[b];
      ASSERT_GE(outLast + 1, outFirst) << gid << " node " << b;
      OutputSegments(out, outFirst, outLast, &output);
      if (closing) {
        const DPOINT end = Pt(out, outLast);
        if (end != Pt(out, outMove)) output.push_back(Line(end, Pt(out, outMove)));
        // The run's last node ends with its last cubic, or on the move node
        // when that cubic came out straight and the builder dropped it.
        if (b - 1 > a) EXPECT_TRUE(map[b - 1] == outStop - 1 || map[b - 1] == outMove) << gid << " closing run";
      }
      if (source.empty() && output.empty()) continue;
      ASSERT_FALSE(source.empty() || output.empty()) << gid << " node " << a;
      const double d = Apart(source, output);
      fig->worst = std::max(fig->worst, d);
      EXPECT_LE(d, std::sqrt(3.0) + 1e-6) << gid << " node " << a;
    }
    first = stop;
  }
}

void QuadToCubicFont(const std::string& file) {
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  FreeTypeFace font(path);
  ASSERT_TRUE(font.ok());
  QuadToCubicFigures fig;
  for (int gid = 0; gid < font.GlyphCount(); ++gid) {
    CONTOUR src(1);
    if (!font.LoadContour(gid, &src) || src.Count() == 0) continue;
    ++fig.glyphs;
    CheckQuadToCubic(src, gid, &fig);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::printf("%s: %d glyphs, %ld nodes -> %ld nodes (%.1f%% fewer), worst distance %.3f\n", file.c_str(), fig.glyphs,
              fig.sourceNodes, fig.outputNodes, 100.0 * (fig.sourceNodes - fig.outputNodes) / fig.sourceNodes,
              fig.worst);
  EXPECT_LT(fig.outputNodes, fig.sourceNodes);
}

TEST(QuadToCubicFonts, DejaVuSans) { QuadToCubicFont("DejaVuSans.ttf"); }
TEST(QuadToCubicFonts, LiberationSans) { QuadToCubicFont("LiberationSans-Regular.ttf"); }

// --- cubic to quadratic over CFF fonts --------------------------------------------------------

// Records a converter's output as segments and TrueType points.
class Recorder : public CONTOUR_ITERATOR {
 public:
  void Begin() override {}
  void MoveTo(const IPOINT* p, int) override { at = *p; }
  void SplineTo(const SHORTSPLINE* s, int endsOnCurve) override {
    segs.push_back(Quad(DPOINT(s->p0) * 0.5, DPOINT(s->p1) * 0.5, DPOINT(s->p2) * 0.5));
    points.push_back({s->p1 / 2, 0});
    if (endsOnCurve) points.push_back({s->p2 / 2, 1});
    at = s->p2 / 2;
  }
  void CurveTo(const CURVE* c) override {
    segs.push_back(Cubic(*c));
    at = c->p3;
  }
  void VectorTo(const VECTOR* v) override { LineTo(&v->p1); }
  void LineTo(const IPOINT* p) override {
    if (*p != at) segs.push_back(Line(DPOINT(at), DPOINT(*p)));
    points.push_back({*p, 1});
    at = *p;
  }
  void ClosePath() override {}
  void End() override {}

  IPOINT at;
  std::vector<DCubic> segs;
  std::vector<std::pair<IPOINT, int>> points;
};

struct CubicToQuadFigures {
  int glyphs = 0;
  long curves = 0;
  long testedCurves = 0;
  long untestedCurves = 0;
  double worstTested = 0;
  double worstUntested = 0;
  double worstRoundTrip = 0;
  long points = 0;
  long referencePoints = 0;
};

// Converts every curve of the glyph on its own (tested pieces within sqrt(2),
// then back to cubic within sqrt(2) + sqrt(3)), and the whole glyph through
// the iterator (its map names output nodes at the source points).
void CheckCubicToQuad(const CONTOUR& src, int gid, CubicToQuadFigures* fig) {
  for (int i = 1; i < src.Count(); ++i) {
    const NODE* n = src.GetNode(i);
    if (!n->IsCurve()) continue;
    const CURVE c(IPOINT::FromSPOINT(*src.GetNode(i - 1)->PointAt(1, 0, 0)), IPOINT::FromSPOINT(*n->PointAt(1, 0, 1)),
                  IPOINT::FromSPOINT(*n->PointAt(1, 0, 2)), IPOINT::FromSPOINT(*n->PointAt(1, 0, 0)));
    Recorder rec;
    rec.at = c.p0;
    TO_SPLINES_HELPER h(&rec);
    h.Begin(&c);
    h.Convert(&c);
    ++fig->curves;
    const std::vector<DCubic> original{Cubic(c)};
    if (rec.segs.empty()) continue;  // a curve that is a point
    const double d = Apart(original, rec.segs);
    if (h.untested > 0) {
      ++fig->untestedCurves;
      fig->worstUntested = std::max(fig->worstUntested, d);
      continue;
    }
    ++fig->testedCurves;
    fig->worstTested = std::max(fig->worstTested, d);
    EXPECT_LE(d, std::sqrt(2.0) + 1e-6) << gid << " node " << i;
    // And back to cubic.
    Recorder back;
    TO_CURVES_HELPER q(&back);
    q.Start(&c.p0, 0);
    for (const auto& [p, on] : rec.points) q.AddPoint(&p, on);
    const double r = Apart(original, back.segs);
    fig->worstRoundTrip = std::max(fig->worstRoundTrip, r);
    EXPECT_LE(r, std::sqrt(2.0) + std::sqrt(3.0) + 1e-6) << gid << " node " << i;
  }
  CONTOUR out(1);
  SIMPLE_ITERATOR sink(&out);
  TO_SPLINES_ITERATOR it(&sink, &src);
  src.Iterate(&it, 0);
  fig->points += out.Count();
  const int32_t* map = it.IndexMap();
  ASSERT_EQ(it.IndexMapSize(), src.Count() + 2);
  EXPECT_EQ(map[src.Count()], out.Count()) << gid;
  int prev = -1;
  int move = 0;
  for (int i = 0; i < src.Count(); ++i) {
    if (src.GetNode(i)->IsMove()) move = i;
    if (map[i] < 0 && src.GetNode(i)->IsMove() && (i + 1 == src.Count() || src.GetNode(i + 1)->IsMove())) continue;
    ASSERT_GE(map[i], 0) << gid << " node " << i;
    ASSERT_LT(map[i], out.Count()) << gid << " node " << i;
    EXPECT_EQ(Pt(out, map[i]), Pt(src, i)) << gid << " node " << i;
    // In order, bar a closing node that the builder merged into the move node.
    if (map[i] != map[move]) EXPECT_GT(map[i], prev) << gid << " node " << i;
    prev = std::max(prev, map[i]);
  }
}

// Glyphs first, first + step, ... of the font.
void CubicToQuadFont(const std::string& file, int face, const std::string& reference, int first = 0, int step = 1) {
  std::string path;
  KIP_REQUIRE_FONT(path, file);
  FreeTypeFace font(path, face);
  ASSERT_TRUE(font.ok());
  std::vector<int> cu2qu;
  if (!reference.empty()) {
    std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/" + reference);
    ASSERT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      int gid = 0, points = 0;
      std::string name;
      s >> gid >> name >> points;
      cu2qu.push_back(points);
    }
    ASSERT_EQ(static_cast<int>(cu2qu.size()), font.GlyphCount());
  }
  CubicToQuadFigures fig;
  int fewer = 0, more = 0;
  for (int gid = first; gid < font.GlyphCount(); gid += step) {
    CONTOUR src(1);
    if (!font.LoadContour(gid, &src) || src.Count() == 0) continue;
    ++fig.glyphs;
    const long before = fig.points;
    CheckCubicToQuad(src, gid, &fig);
    if (::testing::Test::HasFatalFailure()) return;
    if (!cu2qu.empty()) {
      const long ours = fig.points - before;
      fig.referencePoints += cu2qu[gid];
      fewer += ours < cu2qu[gid] ? 1 : 0;
      more += ours > cu2qu[gid] ? 1 : 0;
    }
  }
  std::printf(
      "%s: %d glyphs, %ld curves: %ld by tested pieces (worst %.3f, back to cubic %.3f), %ld untested "
      "(worst %.3f)\n",
      file.c_str(), fig.glyphs, fig.curves, fig.testedCurves, fig.worstTested, fig.worstRoundTrip, fig.untestedCurves,
      fig.worstUntested);
  if (!cu2qu.empty()) {
    std::printf("%s: %ld TrueType points, cu2qu (max_err 1.0) %ld; glyphs with fewer points %d, more %d\n",
                file.c_str(), fig.points, fig.referencePoints, fewer, more);
  }
}

TEST(CubicToQuadFonts, NimbusSans) { CubicToQuadFont("NimbusSans-Regular.otf", 0, "nimbus_conversion.txt"); }
// The CJK face's 65,535 glyphs in sixteen interleaved shares, run side by side.
class CubicToQuadCJK : public ::testing::TestWithParam<int> {};
TEST_P(CubicToQuadCJK, NotoSansCJK) { CubicToQuadFont("NotoSansCJK-Regular.ttc", 0, "", GetParam(), 16); }
INSTANTIATE_TEST_SUITE_P(Shares, CubicToQuadCJK, ::testing::Range(0, 16));

// --- multiple masters ---------------------------------------------------------------------------

// Master 1: the glyph scaled and slanted.
CONTOUR TwoMasters(const CONTOUR& one) {
  CONTOUR two(2);
  for (int i = 0; i < one.Count(); ++i) {
    const NODE* n = one.GetNode(i);
    NODE node(2, n->header, nullptr);
    for (int k = 0; k < n->PointCount(); ++k) {
      const SPOINT p = *n->PointAt(1, 0, k);
      node.SetPoint(2, p, 0, k);
      node.SetPoint(2, SPOINT(RoundToInt(1.25 * p.x + 0.3 * p.y), RoundToInt(0.85 * p.y)), 1, k);
    }
    two.AppendNode(&node);
  }
  return two;
}

TEST(CubicToQuadFonts, MultipleMasters) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
  FreeTypeFace font(path);
  ASSERT_TRUE(font.ok());
  double worst = 0;
  double worstRetracted = 0;
  int converted = 0;
  for (int gid = 0; gid < font.GlyphCount(); ++gid) {
    CONTOUR one(1);
    if (!font.LoadContour(gid, &one) || one.Count() == 0) continue;
    const CONTOUR src = TwoMasters(one);
    CONTOUR out(2);
    TO_BSPLINE_MM receiver(&out);
    for (int i = 0; i < src.Count(); ++i) {
      const NODE* n = src.GetNode(i);
      if (!n->IsCurve()) {
        out.AppendNode(n);
        continue;
      }
      CURVE curves[2];
      bool retracted = false;
      for (int m = 0; m < 2; ++m) {
        auto at = [&](const NODE* node, int k) { return IPOINT::FromSPOINT(*node->PointAt(2, m, k)); };
        curves[m] = CURVE(at(src.GetNode(i - 1), 0), at(n, 1), at(n, 2), at(n, 0));
        retracted = retracted || curves[m].p0 == curves[m].p1 || curves[m].p2 == curves[m].p3;
      }
      const int before = out.Count();
      TO_SPLINES_HELPER::ConvertMM(&receiver, curves, 2);
      ASSERT_GT(out.Count(), before);
      // Each master's pieces against its own curve.
      for (int m = 0; m < 2; ++m) {
        std::vector<DCubic> pieces;
        DPOINT from(curves[m].p0);
        for (int j = before; j < out.Count(); ++j) {
          const NODE* q = out.GetNode(j);
          const DPOINT p(*q->PointAt(2, m, 0));
          if (q->IsOffCurve()) {
            const NODE* next = out.GetNode(j + 1);
            const DPOINT np(*next->PointAt(2, m, 0));
            const DPOINT to = next->IsOffCurve() ? (p + np) * 0.5 : np;
            pieces.push_back(Quad(from, p, to));
            from = to;
          } else if (j == before || !out.GetNode(j - 1)->IsOffCurve()) {
            if (p != from) pieces.push_back(Line(from, p));
            from = p;
          }
        }
        const DPOINT end(curves[m].p3);
        ASSERT_EQ(from, end) << gid << " node " << i << " master " << m;
        if (pieces.empty()) continue;
        const double d = Apart({Cubic(curves[m])}, pieces);
        if (retracted) {
          worstRetracted = std::max(worstRetracted, d);
        } else {
          worst = std::max(worst, d);
          EXPECT_LE(d, std::sqrt(2.0) + 1e-6) << gid << " node " << i << " master " << m;
        }
      }
      ++converted;
    }
    // One structure: both masters share the nodes, and each master is a
    // whole outline (the last node of every run on-curve).
    for (int j = 0; j < out.Count(); ++j) {
      const bool last = j + 1 == out.Count() || out.GetNode(j + 1)->IsMove();
      if (last) EXPECT_FALSE(out.GetNode(j)->IsOffCurve()) << gid;
    }
  }
  std::printf("two-master conversion: %d curves, worst %.3f (with a retracted handle %.3f)\n", converted, worst,
              worstRetracted);
  EXPECT_GT(converted, 4000);
}

// --- the compatibility test against fontTools ----------------------------------------------------

TEST(IsCompatibleFonts, NimbusSansRegularAgainstBold) {
  std::string regularPath, boldPath;
  KIP_REQUIRE_FONT(regularPath, "NimbusSans-Regular.otf");
  KIP_REQUIRE_FONT(boldPath, "NimbusSans-Bold.otf");
  FreeTypeFace regular(regularPath);
  FreeTypeFace bold(boldPath);
  std::ifstream in(std::string(KIP_TEST_DATA_DIR) + "/nimbus_conversion.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int compared = 0, agreeing = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    int gid = 0, points = 0, boldGid = 0, sameCount = 0, sameLayout = 0;
    std::string name;
    s >> gid >> name >> points >> boldGid >> sameCount >> sameLayout;
    if (boldGid < 0) continue;
    CONTOUR a(1), b(1);
    ASSERT_TRUE(regular.LoadContour(gid, &a));
    ASSERT_TRUE(bold.LoadContour(boldGid, &b));
    EXPECT_EQ(a.IsCompatible(&b, 0), sameCount) << name;
    EXPECT_EQ(a.IsCompatible(&b, 1), sameLayout) << name;
    ++compared;
    agreeing += a.IsCompatible(&b, 3);
  }
  std::printf("NimbusSans Regular/Bold: %d glyphs compared, %d pass the geometric tests\n", compared, agreeing);
  EXPECT_GT(compared, 800);
}

}  // namespace
}  // namespace eng
