// Every glyph of three real fonts, read with FreeType and built into engine
// paths, against fontTools (bounds, areas, winding, splitting, crossings)
// and FontForge (self-intersection).  The oracles run once per font.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "font_outlines.h"
#include "geom_test_util.h"

namespace kip {
namespace {

using geomtest::AllCrossings;
using geomtest::BuildGlyph;
using geomtest::BuiltGlyph;
using geomtest::FontOutlines;

// The order here matters: the test asks for these characters first and the overlay characters
// after them, then finds each glyph by its position in that joined list.
constexpr uint32_t kRelationChars[] = {'o', 'B', '8', 'O', '%'};
// Read two at a time, so 'O' is laid over 'X' and 'o' over 'x'. An addition has to come as a pair.
constexpr uint32_t kOverlayChars[] = {'O', 'X', 'o', 'x'};

// A segment stores only its two controls and its end, so the caller must carry the previous
// segment's end along as the start.
GeomCubic StoredCubic(GeomPoint start, const GeomSegment& s) { return {start, s.c1, s.c2, s.end}; }
// The engine stores a line with both controls on its end point, so exact equality is enough to
// tell it from a curve.
bool Straight(const GeomSegment& s) { return s.c1 == s.end && s.c2 == s.end; }

// The outline as a polyline (n pieces per curve), per contour.
std::vector<std::vector<GeomPoint>> Flatten(const GeomPath* path, int n) {
  std::vector<std::vector<GeomPoint>> out;
  for (const GeomContour* c = path->contours; c; c = c->next) {
    // The first segment of a contour carries only the start point, in its end field. Drawing
    // therefore begins at the segment after it, here and in the other walks below.
    std::vector<GeomPoint> poly{c->first->end};
    GeomPoint prev = c->first->end;
    for (const GeomSegment* s = c->first->next; s; prev = s->end, s = s->next) {
      if (Straight(*s)) {
        poly.push_back(s->end);
        continue;
      }
      const GeomCubic q = StoredCubic(prev, *s);
      // k starts at 1 because the curve's start is already in the polyline as the previous end.
      // With n = 4 the points added lie at 1/4, 1/2, 3/4 and 1.
      for (int k = 1; k <= n; ++k) poly.push_back(GeomCubicPointAt(q, double(k) / n));
    }
    out.push_back(std::move(poly));
  }
  return out;
}

// Shoelace sum over all contours, signed: counterclockwise (y up) counts positive, so a hole drawn
// the other way is subtracted. The square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2,
// halved to 1.
double PolyArea(const std::vector<std::vector<GeomPoint>>& polys) {
  double a = 0;
  for (const auto& p : polys) {
    for (size_t i = 0; i + 1 < p.size(); ++i) a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    // The edge from the last point back to the first. It adds zero when the polyline already ends
    // where it began.
    if (!p.empty()) a += p.back().x * p.front().y - p.front().x * p.back().y;
  }
  return a / 2;
}

double DistanceToOutline(const std::vector<std::vector<GeomPoint>>& polys, GeomPoint q) {
  double best = 1e300;
  for (const auto& p : polys) {
    for (size_t i = 0; i < p.size(); ++i) {
      GeomPoint n;
      // Squared distances are compared and the root is taken once at the end. The modulo index
      // includes the edge that closes the polygon.
      best = std::min(best, GeomSegmentNearest(p[i], p[(i + 1) % p.size()], q, n));
    }
  }
  return std::sqrt(best);
}

bool PassesAVertexTwice(const GeomContour* c) {
  std::vector<std::pair<double, double>> ends;
  // The start point is left out because a closed contour comes back to it with its last segment;
  // counting it as well would make every such contour look like a repeat.
  for (const GeomSegment* s = c->first->next; s; s = s->next) ends.push_back({s->end.x, s->end.y});
  std::sort(ends.begin(), ends.end());
  return std::adjacent_find(ends.begin(), ends.end()) != ends.end();
}

// Hands out the oracle's output one line per call, so the calls must follow the exact order in
// which the requests were written.
struct Reply {
  std::istringstream in;
  std::vector<double> Next(const char* tag, bool* dash = nullptr) {
    std::string line;
    std::getline(in, line);
    std::istringstream l(line);
    std::string t;
    l >> t;
    // A wrong tag is recorded as a failure but does not stop the reading. Past the end of the
    // output the line is empty, so the tag fails here and the result is an empty vector.
    EXPECT_EQ(t, tag) << line;
    std::vector<double> v;
    std::string w;
    while (l >> w) {
      if (w == "-") {
        if (dash) *dash = true;
        continue;
      }
      v.push_back(std::stod(w));
    }
    return v;
  }
};

// Writes a point count and then the points: 2 for a line, which sends only its ends, or 4 for a
// cubic.
void Coords(std::ostringstream& o, const GeomCubic& c, bool line) {
  if (line) {
    o << " 2 " << c.p0.x << " " << c.p0.y << " " << c.p3.x << " " << c.p3.y;
  } else {
    o << " 4";
    for (GeomPoint p : {c.p0, c.p1, c.p2, c.p3}) o << " " << p.x << " " << p.y;
  }
}

class GeomFonts : public ::testing::TestWithParam<const char*> {
 protected:
  // The test keeps raw pointers to its paths and frees none itself; this releases them even when
  // an ASSERT leaves the test early.
  void TearDown() override { FreeAllGeomPaths(); }
};

// Builds every glyph first, then gathers all questions into one request, runs the oracle once and
// checks the replies. Each question's expected data is kept in a vector (samples, relations,
// splits, crosses) in the order it was asked, and the reading loops go through the same vectors in
// the same order.
TEST_P(GeomFonts, EveryGlyphAgreesWithFontToolsAndFontForge) {
  std::string file;
  KIP_REQUIRE_FONT(file, GetParam());
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  std::vector<uint32_t> chars(std::begin(kRelationChars), std::end(kRelationChars));
  chars.insert(chars.end(), std::begin(kOverlayChars), std::end(kOverlayChars));
  const FontOutlines font = geomtest::LoadFontOutlines(file, chars);
  ASSERT_TRUE(font.ok);
  const int count = static_cast<int>(font.glyphs.size());

  struct Split {
    GeomCubic src;
    double t;
    GeomCubic first, second;
  };
  std::vector<Split> splits;
  std::vector<BuiltGlyph> built(count);
  // The engine reports errors by raising, so the whole build runs in one failure frame; the first
  // glyph that raises ends the build and the test.
  const CaughtFailure f = CatchFailure([&] {
    for (int g = 0; g < count; ++g) {
      built[g] = BuildGlyph(font.glyphs[g], [&](const GeomCubic& src, double t,
                                                const GeomSegment* seg) {
        if (splits.size() < 400) {
          // The segment passed in holds the first piece and the next one holds the second, which
          // starts where the first ends. Both are copied out as cubics, so the check needs no
          // segment pointers later.
          splits.push_back({src, t, StoredCubic(src.p0, *seg), StoredCubic(seg->end, *seg->next)});
        }
      });
    }
  });
  ASSERT_FALSE(f.failed) << f.code;

  // The requests: every glyph, FontForge, winding samples, containment of
  // contour start points, splits, crossings of overlaid glyphs.
  std::ostringstream req;
  // Seventeen significant digits carry a double through text unchanged; with fewer, the 1e-9
  // comparison of split points could fail from printing alone.
  req.precision(17);
  req << "glyphs\nf\n";
  // Spreads the sampling over the font: 4000 glyphs give a step of 50 and 80 glyphs sampled, while
  // fewer than 160 glyphs give a step of 1.
  const int step = std::max(1, count / 80);
  std::vector<std::pair<int, GeomPoint>> samples;
  for (int g = 0; g < count; g += step) {
    const GeomPath* p = built[g].path;
    if (!p->contours || GeomRectIsEmpty(p->bounds)) continue;
    const auto polys = Flatten(p, 32);
    // Seeding with the glyph index makes a glyph's samples independent of which other glyphs were
    // sampled.
    std::mt19937 rng(g);
    const GeomRect& b = p->bounds;
    // Widens the box by 5% and one unit on each side, so points outside the outline are tried too.
    // A box 1000 wide gains 51 on either side, and a very thin one still leaves a usable range.
    const double mx = (b.xMax - b.xMin) * 0.05 + 1, my = (b.yMax - b.yMin) * 0.05 + 1;
    std::uniform_real_distribution<double> ux(b.xMin - mx, b.xMax + mx), uy(b.yMin - my, b.yMax + my);
    int taken = 0;
    // The limit on tries ends the search in glyphs where nearly every point lies too close to the
    // outline.
    for (int tries = 0; tries < 400 && taken < 100; ++tries) {
      const GeomPoint q{ux(rng), uy(rng)};
      // Within half a unit of the edge, the flattening or rounding could decide which side a point
      // is on, so such points are not asked about.
      if (DistanceToOutline(polys, q) < 0.5) continue;
      samples.push_back({g, q});
      req << "w " << g << " " << q.x << " " << q.y << "\n";
      ++taken;
    }
  }
  struct RelationCase {
    int glyph, i, j;
  };
  std::vector<RelationCase> relations;
  for (size_t k = 0; k < std::size(kRelationChars); ++k) {
    const int g = static_cast<int>(font.charToGlyph[k]);
    // FreeType answers glyph 0 for a character the font lacks.
    if (g <= 0 || g >= count) continue;
    const auto& cs = built[g].contours;
    for (int i = 0; i < int(cs.size()); ++i) {
      // Ordered pairs: two contours give (0,1) and (1,0), so the relation is tested with its
      // arguments both ways round.
      for (int j = 0; j < int(cs.size()); ++j) {
        if (i == j || !cs[i] || !cs[j]) continue;
        relations.push_back({g, i, j});
        const GeomPoint si = cs[i]->first->end, sj = cs[j]->first->end;
        // Two questions per case: whether the start of i lies in j, then whether the start of j
        // lies in i. The replies are read back in that order.
        req << "c " << g << " " << j << " " << si.x << " " << si.y << "\n";
        req << "c " << g << " " << i << " " << sj.x << " " << sj.y << "\n";
      }
    }
  }
  for (const Split& s : splits) {
    req << "s " << s.t;
    for (GeomPoint p : {s.src.p0, s.src.p1, s.src.p2, s.src.p3}) req << " " << p.x << " " << p.y;
    req << "\n";
  }
  struct CrossCase {
    std::vector<GeomPoint> ours;
  };
  std::vector<CrossCase> crosses;
  for (size_t k = 0; k + 1 < std::size(kOverlayChars); k += 2) {
    const int g1 = static_cast<int>(font.charToGlyph[std::size(kRelationChars) + k]);
    const int g2 = static_cast<int>(font.charToGlyph[std::size(kRelationChars) + k + 1]);
    if (g1 <= 0 || g2 <= 0) continue;
    for (const GeomContour* c1 = built[g1].path->contours; c1; c1 = c1->next) {
      GeomPoint s1 = c1->first->end;
      for (const GeomSegment* a = c1->first->next; a; s1 = a->end, a = a->next) {
        GeomPoint s2 = {};
        for (const GeomContour* c2 = built[g2].path->contours; c2; c2 = c2->next) {
          s2 = c2->first->end;
          for (const GeomSegment* b = c2->first->next; b; s2 = b->end, b = b->next) {
            GeomCubic ca = StoredCubic(s1, *a), cb = StoredCubic(s2, *b);
            GeomRect ra, rb;
            for (GeomPoint p : {ca.p0, ca.p1, ca.p2, ca.p3}) GeomRectAddPoint(ra, p);
            for (GeomPoint p : {cb.p0, cb.p1, cb.p2, cb.p3}) GeomRectAddPoint(rb, p);
            // A cubic stays within the hull of its four control points, so curves with disjoint
            // control boxes cannot meet. Boxes that merely touch are kept.
            if (ra.xMin > rb.xMax || rb.xMin > ra.xMax || ra.yMin > rb.yMax || rb.yMin > ra.yMax) {
              continue;
            }
            CrossCase cc;
            AllCrossings(ca, cb, 0, cc.ours);
            crosses.push_back(cc);
            req << "i";
            Coords(req, StoredCubic(s1, *a), Straight(*a));
            Coords(req, StoredCubic(s2, *b), Straight(*b));
            req << "\n";
          }
        }
      }
    }
  }

  bool ok = false;
  const std::string out = geomtest::RunOracle("fonts.py", file, req.str(), &ok);
  ASSERT_TRUE(ok);
  Reply reply{std::istringstream(out)};

  // Glyphs FreeType and fontTools lay out differently (a composite's
  // component offsets) are left out; the box of all points tells them.
  std::vector<bool> skip(count, false);
  int loaderDiffers = 0;
  int boundsBad = 0, areaBad = 0, directionBad = 0, directionUndecided = 0, contoursCompared = 0;
  std::vector<std::vector<double>> contourAreas(count);
  for (int g = 0; g < count; ++g) {
    bool empty = false;
    const std::vector<double> v = reply.Next("B", &empty);
    if (empty) continue;
    // The line holds the curve's box in 0 to 3, the box of all points in 4 to 7, the total area in
    // 8, the contour count in 9 and one area per contour from 10 on.
    ASSERT_GE(v.size(), 10u);
    const GeomRect& pb = font.pointBoxes[g];
    if (pb.xMin != v[4] || pb.yMin != v[5] || pb.xMax != v[6] || pb.yMax != v[7]) {
      skip[g] = true;
      ++loaderDiffers;
      continue;
    }
    const GeomRect& b = built[g].path->bounds;
    const double e = 1e-9 * (1 + std::fabs(b.xMax) + std::fabs(b.yMax) + std::fabs(b.xMin) + std::fabs(b.yMin));
    // The boxes must nest: the oracle's curve box inside the engine's bounds, and those inside the
    // box of all points. The engine's bounds may thus be looser than the curve itself.
    const bool boundsOk = v[0] >= b.xMin - e && v[1] >= b.yMin - e && v[2] <= b.xMax + e &&
                          v[3] <= b.yMax + e && b.xMin >= v[4] - e && b.yMin >= v[5] - e &&
                          b.xMax <= v[6] + e && b.yMax <= v[7] + e;
    // The counter goes up on every mismatch but only the first few print a message; the totals are
    // asserted at the end. The later checks use the same pattern, where the order of the
    // conditions decides what is counted.
    if (!boundsOk && ++boundsBad <= 5) ADD_FAILURE() << "bounds of glyph " << g;
    const double area = v[8];
    const size_t n = static_cast<size_t>(v[9]);
    contourAreas[g].assign(v.begin() + 10, v.end());
    double absSum = 0;
    for (double a : contourAreas[g]) absSum += std::fabs(a);
    const double ours = PolyArea(Flatten(built[g].path, 200));
    // The tolerance follows the sum of absolute areas because holes cancel in the net area:
    // contours of 1000 and -990 leave only 10, yet allow an error of about 0.2.
    if (std::fabs(ours - area) > 1e-4 * absSum + 1e-6 && ++areaBad <= 5) {
      ADD_FAILURE() << "area of glyph " << g << ": " << ours << " against " << area;
    }
    (void)n;
  }
  int simpleBad = 0, simpleCompared = 0, touchOnly = 0;
  for (int g = 0; g < count; ++g) {
    bool dash = false;
    const std::vector<double> v = reply.Next("F", &dash);
    const auto& cs = built[g].contours;
    // Contours are compared by index, so both the flag list and the area list must have as many
    // entries as the font has contours. Null entries keep their place for this reason.
    const bool lined = !dash && !skip[g] && v.size() >= 2 && size_t(v[1]) == cs.size() &&
                       contourAreas[g].size() == cs.size();
    for (size_t i = 0; lined && i < cs.size(); ++i) {
      if (!cs[i]) continue;
      const bool selfIntersects = v[2 + i] != 0;
      const bool simple = GeomContourIsSimple(cs[i]) != 0;
      ++simpleCompared;
      // FontForge counts a contour that passes through one of its vertices
      // twice as self-intersecting even where it only touches itself there
      // (a chequerboard's corners); the engine asks whether it crosses.
      if (simple && selfIntersects && PassesAVertexTwice(cs[i])) {
        ++touchOnly;
        continue;
      }
      // The two flags have opposite meanings, so being equal is the disagreement.
      if (simple == selfIntersects && ++simpleBad <= 10) {
        ADD_FAILURE() << "glyph " << g << " contour " << i << ": simple " << simple
                      << " but FontForge's selfIntersects " << selfIntersects;
      }
      const double a = contourAreas[g][i];
      const int dir = GeomContourDirection(cs[i]);
      ++contoursCompared;
      const GeomRect& r = cs[i]->bounds;
      // The sign of a tiny area says little about direction. A contour in a 100 by 200 box counts
      // as near zero up to an area of about 20.
      const bool nearZero = std::fabs(a) <= 1e-3 * (r.xMax - r.xMin) * (r.yMax - r.yMin) + 1e-6;
      // Direction 1 means undecided, accepted only for a near-zero area or a self-intersecting
      // contour. Otherwise 0 must go with a positive area and 2 with a negative one.
      if (dir == 1) {
        ++directionUndecided;
        if (!nearZero && !selfIntersects && ++directionBad <= 10) {
          ADD_FAILURE() << "glyph " << g << " contour " << i << ": direction undecided, area " << a;
        }
      } else if (dir != (a > 0 ? 0 : 2) && !nearZero && ++directionBad <= 10) {
        ADD_FAILURE() << "glyph " << g << " contour " << i << ": direction " << dir << ", area " << a;
      }
    }
  }
  int windingBad = 0;
  for (const auto& [g, q] : samples) {
    // The reply is read before the skip test, since leaving a line unread would shift every later
    // answer.
    const std::vector<double> v = reply.Next("W");
    ASSERT_EQ(v.size(), 1u);
    if (skip[g]) continue;
    const int32_t ours = GeomPathWindingAt(built[g].path, q.x, q.y);
    // The engine's winding has the opposite sign, so a reply of 1 must match -1 here.
    if (ours != -int32_t(v[0]) && ++windingBad <= 10) {
      ADD_FAILURE() << "glyph " << g << " at " << q.x << " " << q.y << ": " << ours
                    << " against fontTools' " << v[0];
    }
  }
  int relationBad = 0;
  for (const RelationCase& rc : relations) {
    const bool iInJ = reply.Next("C")[0] != 0;
    const bool jInI = reply.Next("C")[0] != 0;
    if (skip[rc.glyph] || contourAreas[rc.glyph].size() != built[rc.glyph].contours.size()) continue;
    const int expected = iInJ ? GEOM_REL_A_IN_B : (jInI ? GEOM_REL_B_IN_A : GEOM_REL_APART);
    const GeomContour* a = built[rc.glyph].contours[rc.i];
    const GeomContour* b = built[rc.glyph].contours[rc.j];
    // The search flag must not change the answer, so each pair is checked with both values.
    for (bool search : {false, true}) {
      const int got = GeomContourRelation(a, b, search);
      if (got != expected && ++relationBad <= 10) {
        ADD_FAILURE() << "glyph " << rc.glyph << " contours " << rc.i << ", " << rc.j << " search "
                      << search << ": " << got << " expected " << expected;
      }
    }
  }
  int splitBad = 0;
  for (const Split& s : splits) {
    const std::vector<double> v = reply.Next("S");
    ASSERT_EQ(v.size(), 16u);
    const GeomPoint mine[8] = {s.first.p0, s.first.p1, s.first.p2, s.first.p3,
                               s.second.p0, s.second.p1, s.second.p2, s.second.p3};
    bool same = true;
    for (int k = 0; k < 8; ++k) {
      // Point k sits at v[2k] and v[2k + 1], the first piece's four points before the second's; k
      // = 5, the second piece's p1, is at 10 and 11.
      same = same && std::fabs(mine[k].x - v[2 * k]) <= 1e-9 && std::fabs(mine[k].y - v[2 * k + 1]) <= 1e-9;
    }
    if (!same && ++splitBad <= 5) ADD_FAILURE() << "split at " << s.t;
  }
  int crossingsMissed = 0, crossingsChecked = 0;
  for (const CrossCase& cc : crosses) {
    const std::vector<double> v = reply.Next("I");
    // Each crossing is four numbers: x, y and the parameter on either curve.
    for (size_t k = 0; k + 3 < v.size(); k += 4) {
      const double t1 = v[k + 2], t2 = v[k + 3];
      // Crossings near an end of either curve are passed over, because the engine does not count a
      // shared end point as a crossing.
      if (!(t1 > 0.01 && t1 < 0.99 && t2 > 0.01 && t2 < 0.99)) continue;
      ++crossingsChecked;
      bool found = false;
      for (GeomPoint p : cc.ours) {
        // The same 0.01 within which AllCrossings merges points, so a crossing merged into a
        // neighbour can still be matched.
        found = found || (std::fabs(p.x - v[k]) <= 0.01 && std::fabs(p.y - v[k + 1]) <= 0.01);
      }
      if (!found && ++crossingsMissed <= 10) {
        ADD_FAILURE() << "missed the crossing at " << v[k] << " " << v[k + 1];
      }
    }
  }
  EXPECT_LT(loaderDiffers, count / 50 + 1);
  EXPECT_EQ(boundsBad, 0);
  EXPECT_EQ(areaBad, 0);
  EXPECT_EQ(directionBad, 0);
  EXPECT_EQ(simpleBad, 0);
  EXPECT_EQ(windingBad, 0);
  EXPECT_EQ(relationBad, 0);
  EXPECT_EQ(splitBad, 0);
  EXPECT_EQ(crossingsMissed, 0);
  // These minimums keep the test from passing when skips or empty replies have left little to
  // compare.
  EXPECT_GT(contoursCompared, 100);
  EXPECT_GT(simpleCompared, 100);
  EXPECT_GT(samples.size(), 1000u);
  EXPECT_GT(relations.size(), 4u);
  EXPECT_GT(crossingsChecked, 4);
  std::printf("%s: %d glyphs (%d laid out differently by the two loaders), %d contours (%d undecided), %zu winding samples, %zu relations, "
              "%zu splits, %d crossings, %d contours touching themselves at a vertex\n",
              GetParam(), count, loaderDiffers, contoursCompared, directionUndecided, samples.size(),
              relations.size(), splits.size(), crossingsChecked, touchOnly);
}

INSTANTIATE_TEST_SUITE_P(Fonts, GeomFonts,
                         ::testing::Values("DejaVuSans.ttf", "LiberationSans-Regular.ttf",
                                           "NimbusSans-Regular.otf"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the file name is cut at its first hyphen, or at the dot if
                           // it has none. Names must stay unique after the cut.
                           return n.substr(0, n.find('-') == std::string::npos ? n.find('.')
                                                                                  : n.find('-'));
                         });

}  // namespace
}  // namespace kip
