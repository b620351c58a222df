// Master transformations of real glyphs against fontTools
// (tests/data/scale_upem_oracle.py): every DejaVu Sans glyph scaled from
// 2048 to 1000 units beside scaleUpem (points, advance, kerning), and side
// bearings copied between glyph pairs beside fontTools' measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "oracle_output.h"
#include "support/freetype_face.h"

namespace eng {
namespace {

using testsupport::FreeTypeFace;
using testsupport::RawOutline;

struct OracleGlyph {
  bool composite = false;
  int advance = 0;
  int scaledAdvance = 0;
  std::vector<IPOINT> original;
  std::vector<IPOINT> scaled;
  bool empty = true;
  double xMin = 0, xMax = 0;
};

struct Oracle {
  std::vector<OracleGlyph> glyphs;
  struct Kern {
    int left, right, value, scaled;
  };
  std::vector<Kern> kerning;
};

void ReadPoints(std::istream& f, std::vector<IPOINT>* out) {
  std::string pt;
  while (f >> pt) {
    const size_t comma = pt.find(',');
    out->emplace_back(std::atoi(pt.c_str()), std::atoi(pt.c_str() + comma + 1));
  }
}

// An engine glyph from FreeType's contour structure with fontTools'
// coordinates (FreeType moves a glyph whose left side bearing differs from
// its box so that they agree; the glyf coordinates stand as they are).
bool BuildFrom(FreeTypeFace& face, int index, const std::vector<IPOINT>& points, CONTOUR* out) {
  RawOutline raw;
  if (!face.LoadRaw(index, &raw) || raw.points.size() != points.size()) return false;
  raw.points = points;
  FreeTypeFace::BuildContour(raw, out);
  return true;
}

Oracle ReadOracle(const std::string& font) {
  Oracle o;
  std::istringstream in(testsupport::RunFixtureScript("scale_upem_oracle.py", {font, "1000"}));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    if (tag == "O") {
      int index;
      f >> index;
      o.glyphs.emplace_back();
      ReadPoints(f, &o.glyphs.back().original);
    } else if (tag == "G") {
      int index, composite;
      OracleGlyph& g = o.glyphs.back();
      f >> index >> composite >> g.advance >> g.scaledAdvance;
      g.composite = composite != 0;
      ReadPoints(f, &g.scaled);
    } else if (tag == "B") {
      int index, advance;
      std::string lo, hi;
      f >> index >> advance >> lo >> hi;
      OracleGlyph& g = o.glyphs.at(static_cast<size_t>(index));
      g.empty = lo == "-";
      if (!g.empty) {
        g.xMin = std::atof(lo.c_str());
        g.xMax = std::atof(hi.c_str());
      }
    } else if (tag == "K") {
      Oracle::Kern k{};
      f >> k.left >> k.right >> k.value >> k.scaled;
      o.kerning.push_back(k);
    }
  }
  return o;
}

// A value v * 1000 / 2048 that lies exactly half-way: RoundHalfDown goes
// down where fontTools' rounding goes up.
bool ExactHalf(int v) {
  const int64_t r = (static_cast<int64_t>(v) * 1000) % 2048;
  return r == 1024 || r == -1024;
}

// DejaVu Sans through FreeType and the oracle's output, read once.
class GlyphScaleFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string font;
    KIP_REQUIRE_FONT(font, "DejaVuSans.ttf");
    KIP_REQUIRE_PYTHON_MODULE("fontTools");
    if (oracle_ == nullptr) oracle_ = std::make_unique<Oracle>(ReadOracle(font));
    if (face_ == nullptr) face_ = std::make_unique<FreeTypeFace>(font);
    ASSERT_TRUE(face_->ok());
  }
  static void TearDownTestSuite() {
    oracle_.reset();
    face_.reset();
  }
  static inline std::unique_ptr<Oracle> oracle_;
  static inline std::unique_ptr<FreeTypeFace> face_;
};

TEST_F(GlyphScaleFonts, DejaVuSansToAThousandUnitsBesideScaleUpem) {
  const Oracle& oracle = *oracle_;
  FreeTypeFace& face = *face_;
  ASSERT_EQ(static_cast<int>(oracle.glyphs.size()), face.GlyphCount());
  const double f = 1000.0 / 2048.0;

  // Differences: at exact halves (simple glyphs, advances, kerning), where
  // fontTools rounds a composite's component offsets apart from its
  // points, at the start point made up for a contour without on-curve
  // points (the midpoint of scaled points against the scaled midpoint),
  // and anything else (none expected).
  int compared = 0, halves = 0, composites = 0, implied = 0, other = 0;
  const auto count = [&](int ours, int theirs, int original, int kind, const std::string& what) {
    ++compared;
    if (ours == theirs) return;
    EXPECT_LE(std::abs(ours - theirs), 1) << what;
    if (kind == 0 && ExactHalf(original) && ours == theirs - 1) {
      ++halves;
    } else if (kind == 2) {
      ++implied;
    } else if (kind == 1) {
      ++composites;
    } else {
      ++other;
      ADD_FAILURE() << what << ": " << ours << " against " << theirs << " from " << original;
    }
  };

  std::vector<std::unique_ptr<GLYPH>> glyphs(oracle.glyphs.size());
  for (int i = 0; i < face.GlyphCount(); ++i) {
    const OracleGlyph& o = oracle.glyphs[static_cast<size_t>(i)];
    auto g = std::make_unique<GLYPH>(1);
    ASSERT_TRUE(BuildFrom(face, i, o.original, g.get())) << i;
    g->Metrics(0).x = static_cast<int16_t>(o.advance);
    GLYPH original(g.get());
    g->Scale(0, f, f, IPOINT(0, 0), 2);
    CONTOUR theirs(1);
    ASSERT_TRUE(BuildFrom(face, i, o.scaled, &theirs)) << i;
    ASSERT_EQ(theirs.Count(), g->Count()) << i;
    std::set<std::pair<int, int>> given;
    for (const IPOINT& p : o.original) given.emplace(p.x, p.y);
    for (int n = 0; n < g->Count(); ++n) {
      for (int k = 0; k < g->GetNode(n)->PointCount(); ++k) {
        const SPOINT& a = *g->GetNode(n)->PointAt(1, 0, k);
        const SPOINT& b = *theirs.GetNode(n)->PointAt(1, 0, k);
        const SPOINT& v = *original.GetNode(n)->PointAt(1, 0, k);
        const std::string what = "glyph " + std::to_string(i) + " node " + std::to_string(n);
        const int kind = g->GetNode(n)->IsMove() && given.count({v.x, v.y}) == 0 ? 2 : (o.composite ? 1 : 0);
        count(a.x, b.x, v.x, kind, what + " x");
        count(a.y, b.y, v.y, kind, what + " y");
      }
    }
    count(g->Metrics(0).x, o.scaledAdvance, o.advance, 0, "advance of " + std::to_string(i));
    glyphs[static_cast<size_t>(i)] = std::move(g);
  }

  ASSERT_FALSE(oracle.kerning.empty());
  for (const Oracle::Kern& k : oracle.kerning) {
    GLYPH left(1);
    left.SetKernPair(k.right, k.value, 0, 1);
    left.Scale(0, f, f, IPOINT(0, 0), 2);
    count(left.GetKernValue(0, 0), k.scaled, k.value, 0,
          "kerning " + std::to_string(k.left) + "/" + std::to_string(k.right));
  }
  EXPECT_EQ(other, 0);
  EXPECT_GT(halves, 0);  // the font has values at exact halves: the rule is exercised
  std::printf(
      "scaled values %d: equal %d, exact halves rounded down %d, composite offsets rounded apart %d, "
      "made-up start points %d\n",
      compared, compared - halves - composites - implied - other, halves, composites, implied);
}

TEST_F(GlyphScaleFonts, CopiedSideBearingsMatchFontTools) {
  const Oracle& oracle = *oracle_;
  FreeTypeFace& face = *face_;
  // Pairs of neighbouring glyphs with ink, a few hundred of them.
  int pairs = 0;
  for (int i = 1; i + 1 < face.GlyphCount() && pairs < 400; i += 7) {
    const OracleGlyph& src = oracle.glyphs[static_cast<size_t>(i)];
    const OracleGlyph& dst = oracle.glyphs[static_cast<size_t>(i + 1)];
    if (src.empty || dst.empty) continue;
    GLYPH source(1), target(1);
    ASSERT_TRUE(BuildFrom(face, i, src.original, &source));
    ASSERT_TRUE(BuildFrom(face, i + 1, dst.original, &target));
    source.Metrics(0).x = static_cast<int16_t>(src.advance);
    target.Metrics(0).x = static_cast<int16_t>(dst.advance);
    target.CopyParts(&source, 0x0002 | 0x0004, -1, nullptr, 0, nullptr, 0, 0, 0);
    // The target now has the source's side bearings as fontTools measures
    // them on the source.
    SRECT box;
    target.GetExactBounds(0, &box, nullptr, 0, 0.0, 0);
    EXPECT_NEAR(box.min.x, src.xMin, 1.0) << i;
    EXPECT_NEAR(target.Metrics(0).x - box.max.x, src.advance - src.xMax, 1.0) << i;
    ++pairs;
  }
  EXPECT_GT(pairs, 200);
}

}  // namespace
}  // namespace eng
