// Overlap removal on real glyphs, with FontForge's removeOverlap as the peer
// (python3-fontforge, run by tests/data/fontforge_remove_overlap.py at test
// time) and FreeType's raster as an independent check: every composite of
// DejaVu Sans flattened, unions of glyphs with shifted copies, every glyph of
// Nimbus Sans and of the first face of Noto Sans CJK, and the area identities
// of Subtract and Union.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/overlap.h"
#include "kip/testing/oracles.h"
#include "support/freetype_face.h"
#include "support/outline_raster.h"
#include "support/recorded_outline.h"

namespace eng {
namespace {

using testsupport::FreeTypeFace;
using testsupport::PolygonSet;
using testsupport::RecordedContour;
using testsupport::RecordedOutline;
using testsupport::RecordedSegment;

// Passes a walk on, moved by (dx, dy), without its Begin and End, so that
// several walks feed one OVERLAP.
class Shifted : public CONTOUR_ITERATOR {
 public:
  Shifted(CONTOUR_ITERATOR* target, int dx, int dy) : target_(target), d_(dx, dy) {}
  void Begin() override {}
  void End() override {}
  void MoveTo(const IPOINT* p, int flags) override {
    const IPOINT q = *p + d_;
    target_->MoveTo(&q, flags);
  }
  void LineTo(const IPOINT* p) override {
    const IPOINT q = *p + d_;
    target_->LineTo(&q);
  }
  void VectorTo(const VECTOR* v) override {
    const VECTOR w(v->p0 + d_, v->p1 + d_);
    target_->VectorTo(&w);
  }
  void CurveTo(const CURVE* c) override {
    const CURVE m(c->p0 + d_, c->p1 + d_, c->p2 + d_, c->p3 + d_);
    target_->CurveTo(&m);
  }
  void SplineTo(const SHORTSPLINE* s, int e) override {
    const IPOINT d2 = d_ * 2;  // quadratic pieces travel doubled
    const SHORTSPLINE m(s->p0 + d2, s->p1 + d2, s->p2 + d2);
    target_->SplineTo(&m, e);
  }
  void ClosePath() override { target_->ClosePath(); }

 private:
  CONTOUR_ITERATOR* target_;
  IPOINT d_;
};

struct Peer {
  int contours = 0;
  double area = 0;
  RecordedOutline outline;
};

// Runs the fixture script and reads its records by key.
std::map<std::string, Peer> RunPeer(const std::string& font, const std::string& mode) {
  const std::string out = ::testing::TempDir() + "/fontforge_" + mode + ".txt";
  const std::string cmd = std::string(kip::testing::Python()) + " " + KIP_TEST_DATA_DIR +
                          "/fontforge_remove_overlap.py '" + font + "' " + mode + " '" + out + "' >/dev/null 2>&1";
  std::map<std::string, Peer> peers;
  if (std::system(cmd.c_str()) != 0) return peers;
  std::ifstream in(out);
  std::string line;
  Peer* cur = nullptr;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "G") {
      std::string key;
      s >> key;
      cur = &peers[key];
      s >> cur->contours >> cur->area;
      continue;
    }
    if (tag != "C" || cur == nullptr) continue;
    RecordedContour c;
    DPOINT at, start;
    std::string op;
    while (s >> op) {
      RecordedSegment seg;
      const int n = op == "M" ? 1 : op == "L" ? 1 : op == "Q" ? 2 : 3;
      DPOINT p[3];
      for (int i = 0; i < n; ++i) s >> p[i].x >> p[i].y;
      if (op == "M") {
        at = start = p[0];
        continue;
      }
      seg.points = n + 1;
      seg.p[0] = at;
      for (int i = 0; i < n; ++i) seg.p[i + 1] = p[i];
      c.segments.push_back(seg);
      at = p[n - 1];
    }
    if (at != start) c.segments.push_back({2, {at, start}});
    cur->outline.contours.push_back(c);
  }
  return peers;
}

// The nonzero areas of two outlines agree on a 100 x 100 grid over their
// boxes, except within one unit of an edge of either.  Answers the number
// of disagreeing points.
int Disagreements(const RecordedOutline& a, const RecordedOutline& b) {
  PolygonSet pa, pb;
  pa.Add(a);
  pb.Add(b);
  double x0, y0, x1, y1, u0, v0, u1, v1;
  pa.Bounds(&x0, &y0, &x1, &y1);
  pb.Bounds(&u0, &v0, &u1, &v1);
  x0 = std::min(x0, u0), y0 = std::min(y0, v0), x1 = std::max(x1, u1), y1 = std::max(y1, v1);
  if (x1 < x0) return 0;
  int bad = 0;
  for (int j = 0; j < 100; ++j) {
    const double y = y0 + (y1 - y0) * (j + 0.5) / 100;
    const PolygonSet ra = pa.Band(y - 1, y + 1), rb = pb.Band(y - 1, y + 1);
    for (int i = 0; i < 100; ++i) {
      const double x = x0 + (x1 - x0) * (i + 0.5) / 100;
      if ((ra.Winding(x, y) != 0) == (rb.Winding(x, y) != 0)) continue;
      if (ra.Near(x, y, 1.0) || rb.Near(x, y, 1.0)) continue;
      ++bad;
    }
  }
  return bad;
}

// Overlap removal (nonzero) of a glyph, or of two glyphs with the second
// moved by dx: the kept result, its contour count and the run's code.
struct Ours {
  int code = 0;
  RecordedOutline input;
  RecordedOutline kept;
};

Ours RemoveOverlap(FreeTypeFace& font, int gid, int other = -1, int dx = 0) {
  Ours r;
  CONTOUR a(1), b(1);
  font.LoadContour(gid, &a);
  if (other >= 0) font.LoadContour(other, &b);
  OVERLAP o;
  o.Begin();
  Shifted first(&o, 0, 0), second(&o, dx, 0);
  Shifted recordFirst(&r.input, 0, 0), recordSecond(&r.input, dx, 0);
  a.Iterate(&first, 0);
  a.Iterate(&recordFirst, 0);
  if (other >= 0) {
    b.Iterate(&second, 0);
    b.Iterate(&recordSecond, 0);
  }
  o.End();
  r.code = o.Run(0);
  o.EmitFirstResult(&r.kept);
  return r;
}

// Compares our results with the peer's for every key; reports the first
// few differences and answers their number.  For the keys in `touching`
// (outlines whose pieces meet only at corners, where how many contours the
// pieces form is a free choice) the contour counts may differ.
template <typename Run>
int CompareWithPeer(const std::map<std::string, Peer>& peers, double scale, Run run,
                    const std::set<std::string>& touching = {}) {
  int failures = 0;
  for (const auto& [key, peer] : peers) {
    const Ours ours = run(key);
    std::string why;
    const double area = std::fabs(ours.kept.Area()), peerArea = std::fabs(peer.area);
    if (ours.code != 0) {
      why = "code " + std::to_string(ours.code);
    } else if (static_cast<int>(ours.kept.contours.size()) != peer.contours && touching.count(key) == 0) {
      why = "contours " + std::to_string(ours.kept.contours.size()) + " vs " + std::to_string(peer.contours);
    } else if (std::fabs(area - peerArea) > 0.005 * std::max(peerArea, 1.0)) {
      why = "area " + std::to_string(area) + " vs " + std::to_string(peerArea);
    } else if (int bad = Disagreements(ours.kept, peer.outline); bad != 0) {
      why = std::to_string(bad) + " sample points disagree";
    } else if (int pixels = testsupport::RasterDifferences(ours.input, ours.kept, scale); pixels != 0) {
      why = std::to_string(pixels) + " inner pixels differ from the input's raster";
    }
    if (why.empty()) continue;
    if (++failures <= 10) ADD_FAILURE() << "glyph " << key << ": " << why;
  }
  return failures;
}

// One comparison with the peer: a font, the script's mode, how many
// records it must give at least, the raster scale (64 pixels per em) and
// how a record's key becomes our run.
struct PeerRun {
  const char* font;
  const char* mode;
  size_t records;
  double scale;
  std::set<std::string> touching;
};

void ComparePeerRun(const PeerRun& r) {
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  std::string path;
  KIP_REQUIRE_FONT(path, r.font);
  FreeTypeFace font(path);
  ASSERT_TRUE(font.ok());
  const auto peers = RunPeer(path, r.mode);
  ASSERT_GE(peers.size(), r.records);
  auto run = [&](const std::string& key) {
    int a = 0, b = -1, dx = 0;  // a glyph, or "a:b:dx" for a pair
    std::sscanf(key.c_str(), "%d:%d:%d", &a, &b, &dx);
    return RemoveOverlap(font, a, b, dx);
  };
  EXPECT_EQ(CompareWithPeer(peers, r.scale, run, r.touching), 0);
}

TEST(OverlapFonts, DejaVuCompositesMatchFontForge) {
  ComparePeerRun({"DejaVuSans.ttf", "composites", 2000, 64.0 / 2048, {}});
}

TEST(OverlapFonts, NimbusSansMatchesFontForge) {
  // Glyph 475 ("shade") is a checkerboard of squares touching at corners.
  ComparePeerRun({"NimbusSans-Regular.otf", "all", 800, 64.0 / 1000, {"475"}});
}

TEST(OverlapFonts, UnionsWithShiftedCopiesMatchFontForge) {
  // "O" with "O" moved 100 units, "A" with "acute".
  ComparePeerRun({"DejaVuSans.ttf", "shifted", 2, 64.0 / 2048, {}});
}

// Every glyph of the first face of Noto Sans CJK: the raster is unchanged
// up to edge pixels, and a curve whose box meets no other segment's box
// (and its neighbours' only at the shared end) comes back exactly, in the
// kept or dropped result.
TEST(OverlapCjk, EveryGlyphKeepsItsRasterAndItsUntouchedCurves) {
  std::string path;
  KIP_REQUIRE_FONT(path, "NotoSansCJK-Regular.ttc");
  FreeTypeFace font(path);
  ASSERT_TRUE(font.ok());
  int failures = 0, untouched = 0, glyphs = 0;
  for (int gid = 0; gid < font.GlyphCount(); ++gid) {
    CONTOUR c(1);
    if (!font.LoadContour(gid, &c) || c.Count() == 0) continue;
    ++glyphs;
    RecordedOutline input, kept, dropped;
    c.Iterate(&input, 0);
    OVERLAP o;
    c.Iterate(&o, 0);
    std::string why;
    if (const int code = o.Run(0); code != 0) {
      why = "code " + std::to_string(code);
    } else {
      o.EmitFirstResult(&kept);
      o.EmitSecondResult(&dropped);
      if (int pixels = testsupport::RasterDifferences(input, kept, 64.0 / 1000); pixels != 0) {
        why = std::to_string(pixels) + " inner pixels differ";
      }
    }
    if (why.empty()) {
      std::vector<const RecordedSegment*> all, curves;
      for (const auto* out : {&kept, &dropped}) {
        for (const RecordedContour& rc : out->contours) {
          for (const RecordedSegment& s : rc.segments) {
            if (s.points == 4) curves.push_back(&s);
          }
        }
      }
      for (const RecordedContour& rc : input.contours) {
        const size_t n = rc.segments.size();
        for (size_t i = 0; i < n; ++i) {
          const RecordedSegment& s = rc.segments[i];
          if (s.points != 4) continue;
          const DPOINT chord = s.p[3] - s.p[0];
          if (chord.Cross(s.p[1] - s.p[0]) == 0 && chord.Cross(s.p[2] - s.p[0]) == 0) continue;  // kept as a line
          auto box = [](const RecordedSegment& t, double* b) {
            b[0] = b[1] = 1e300, b[2] = b[3] = -1e300;
            for (int k = 0; k < t.points; ++k) {
              b[0] = std::min(b[0], t.p[k].x), b[1] = std::min(b[1], t.p[k].y);
              b[2] = std::max(b[2], t.p[k].x), b[3] = std::max(b[3], t.p[k].y);
            }
          };
          double sb[4];
          box(s, sb);
          bool alone = true;
          for (const RecordedContour& oc : input.contours) {
            for (size_t j = 0; j < oc.segments.size() && alone; ++j) {
              const RecordedSegment& t = oc.segments[j];
              if (&oc == &rc && j == i) continue;
              double tb[4];
              box(t, tb);
              if (&oc == &rc && (j == (i + 1) % n || j == (i + n - 1) % n)) {
                // A neighbour may share the end point, not more of the box.
                if (std::min(sb[2], tb[2]) > std::max(sb[0], tb[0]) || std::min(sb[3], tb[3]) > std::max(sb[1], tb[1])) {
                  alone = false;
                }
                continue;
              }
              if (tb[0] <= sb[2] + 1 && sb[0] <= tb[2] + 1 && tb[1] <= sb[3] + 1 && sb[1] <= tb[3] + 1) alone = false;
            }
          }
          if (!alone) continue;
          ++untouched;
          const bool found = std::any_of(curves.begin(), curves.end(), [&](const RecordedSegment* k) {
            return std::equal(k->p, k->p + 4, s.p);
          });
          if (!found) why = "an untouched curve changed";
        }
      }
    }
    if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "glyph " << gid << ": " << why;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(glyphs, 60000);
  EXPECT_GT(untouched, 40000);
}

// Subtract and Union of a glyph A and its shifted copy B: the areas obey
// |A u B| + |A n B| = |A| + |B| and |A - B| = |A u B| - |B| (A n B taken
// as A - (A - B)), and sampled points lie in each result exactly when the
// inputs say so.
TEST(OverlapSetOperations, AreasAndPointsOfSubtractAndUnion) {
  std::string path;
  KIP_REQUIRE_FONT(path, "DejaVuSans.ttf");
  FreeTypeFace font(path);
  ASSERT_TRUE(font.ok());
  auto feed = [&](OVERLAP& o, const CONTOUR& c, int dx) {
    o.Begin();
    Shifted s(&o, dx, dx / 3);
    c.Iterate(&s, 0);
    o.End();
  };
  auto result = [](OVERLAP& o) {
    RecordedOutline r;
    o.EmitFirstResult(&r);
    return r;
  };
  for (int gid : {36, 50, 74, 82, 100, 1000, 1500}) {  // A, O, g, o, ... and two composites
    SCOPED_TRACE(gid);
    CONTOUR c(1);
    ASSERT_TRUE(font.LoadContour(gid, &c));
    OVERLAP a, b, ua, ub, sa, sb;
    feed(a, c, 0);
    feed(b, c, 150);
    ASSERT_EQ(a.Run(0), 0);
    ASSERT_EQ(b.Run(0), 0);
    const RecordedOutline ra = result(a), rb = result(b);
    feed(ua, c, 0);
    feed(ub, c, 150);
    ASSERT_EQ(ua.Union(ub, 0), 0);
    feed(sa, c, 0);
    feed(sb, c, 150);
    ASSERT_EQ(sa.Subtract(sb, 0), 0);
    const RecordedOutline ru = result(ua), rs = result(sa);
    // A n B = A - (A - B).
    OVERLAP ia, is;
    feed(ia, c, 0);
    is.Begin();
    sa.EmitFirstResult(&is);
    ASSERT_EQ(ia.Subtract(is, 0), 0);
    const RecordedOutline ri = result(ia);
    // Run keeps the input's orientation (clockwise here); the set operations
    // orient their results.
    const double A = std::fabs(ra.Area()), B = std::fabs(rb.Area()), U = ru.Area(), S = rs.Area(), I = ri.Area();
    EXPECT_NEAR(U + I, A + B, 0.005 * (A + B));
    EXPECT_NEAR(S, U - B, 0.005 * U);
    EXPECT_GT(I, 0.0);
    PolygonSet pa, pb, pu, ps;
    pa.Add(ra);
    pb.Add(rb);
    pu.Add(ru);
    ps.Add(rs);
    double x0, y0, x1, y1;
    pu.Bounds(&x0, &y0, &x1, &y1);
    int bad = 0;
    for (int j = 0; j < 100; ++j) {
      for (int i = 0; i < 100; ++i) {
        const double x = x0 + (x1 - x0) * (i + 0.5) / 100, y = y0 + (y1 - y0) * (j + 0.5) / 100;
        if (pa.Near(x, y, 1) || pb.Near(x, y, 1)) continue;
        const bool inA = pa.Winding(x, y) != 0, inB = pb.Winding(x, y) != 0;
        if ((pu.Winding(x, y) != 0) != (inA || inB)) ++bad;
        if ((ps.Winding(x, y) != 0) != (inA && !inB)) ++bad;
      }
    }
    EXPECT_EQ(bad, 0);
  }
}

}  // namespace
}  // namespace eng
