// Polylines, master matching and length equalising on hand-made contours.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/path_knife.h"
#include "kip/model/path_match.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"
#include "path_structure_test_support.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
double DPathMatch(Fixed v) { return FixedToDouble(v); }

using Points = std::vector<std::pair<double, double>>;

// Contours are closed unless a test passes false, because matching is exercised on closed
// outlines; the polyline test and the refusal cases ask for open ones.
Obj PolygonPathMatch(const Points& pts, bool closed = true) { return PolygonContour(pts, closed); }
int32_t CountPathMatch(Obj c) { return TripleCount(c); }
PathTriple TriplePathMatch(Obj c, int32_t i) { return TripleOf(c, i); }

// Distance from a point to a contour of straight segments.
double DistanceToPolygon(const Points& pts, double x, double y) {
  // An empty polygon leaves this huge start value as the answer, so any limit test on it fails
  // instead of passing by accident.
  double best = 1e300;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto [ax, ay] = pts[i];
    // The modulo joins the last point back to the first, so the closing edge counts as outline. A
    // one-point polygon becomes a single edge of zero length.
    const auto [bx, by] = pts[(i + 1) % pts.size()];
    const double ux = bx - ax, uy = by - ay, len2 = ux * ux + uy * uy;
    // Clamping keeps the nearest point on the edge itself: for the edge (0, 0) to (100, 0) and the
    // point (150, 10), t is 1.5, becomes 1, and the distance is hypot(50, 10), about 51. A
    // zero-length edge takes t = 0, which avoids dividing by zero and measures to its start point.
    const double t = len2 > 0 ? std::clamp(((x - ax) * ux + (y - ay) * uy) / len2, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(x - ax - t * ux, y - ay - t * uy));
  }
  return best;
}

// Matching edits the contours in place, so the tests keep pointers to them and read the result
// back after the call. Those pointers are for use before the list is released.
class PathMatchTest : public ModelTest {
 protected:
  // Matches the polygons; answers the contours (retained by the list).
  static bool Match(const std::vector<Points>& masters, std::vector<Obj>* contours, Obj* list) {
    *list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    for (const Points& p : masters) {
      Obj c = PolygonPathMatch(p);
      MListInsLast(*list, c);
      contours->push_back(c);
    }
    // The caller must release the list even when the match is refused, since it was retained
    // before this call.
    return MatchMasterContours(*list, nullptr);
  }
};

TEST_F(PathMatchTest, PolylineWalks) {
  Obj square = ObjectRetain(PolygonPathMatch({{0, 0}, {100, 0}, {100, 100}, {0, 100}}));
  PortPolyline p = PathFlatten(square);
  // Four sides of 100, the closing side included.
  EXPECT_EQ(p.total, F(400));
  // Fractions of the anchors, walking forward.
  EXPECT_EQ(PolylineFractionAt(&p, 0, 0), 0) << "the first point";
  EXPECT_EQ(PolylineFractionAt(&p, F(100), 0), F(0.25));
  EXPECT_EQ(PolylineFractionAt(&p, F(100), F(100)), F(0.5));
  EXPECT_EQ(PolylineFractionAt(&p, 0, F(100)), F(0.75));
  FixPoint at;
  // 0.625 of 400 is 250: 100 along the bottom, 100 up the right side and 50 back along the top,
  // which ends at (50, 100).
  PolylinePointAtFraction(&p, F(0.625), &at);
  EXPECT_EQ(at, (FixPoint{F(50), F(100)}));
  PolylinePointAtFraction(&p, F(0.125), &at);  // behind the walk: it restarts
  EXPECT_EQ(at, (FixPoint{F(50), 0}));
  ObjectRelease(square);

  // The walk stops on the last vertex without counting the piece to it.
  Obj open = ObjectRetain(PolygonPathMatch({{0, 0}, {30, 0}, {30, 10}}, false));
  p = PathFlatten(open);
  EXPECT_EQ(p.total, F(40));
  // The end point of an open contour therefore gives 30 / 40 = 0.75 and not 1.
  EXPECT_EQ(PolylineFractionAt(&p, F(30), F(10)), F(0.75));
  ObjectRelease(open);

  // Zero length: every fraction is 0 and every point the first.
  Obj dot = ObjectRetain(PolygonPathMatch({{5, 5}, {5, 5}, {5, 5}}));
  p = PathFlatten(dot);
  EXPECT_EQ(PolylineFractionAt(&p, F(5), F(5)), 0);
  PolylinePointAtFraction(&p, F(0.5), &at);
  EXPECT_EQ(at, (FixPoint{F(5), F(5)}));
  ObjectRelease(dot);

  // Each row holds the signs of x and y and the expected quadrant; the numbers run
  // counter-clockwise from the upper right.
  const int quadrants[4][3] = {{1, 1, 1}, {-1, 1, 2}, {-1, -1, 3}, {1, -1, 4}};
  for (const auto& q : quadrants) EXPECT_EQ(PointQuadrant(0, 0, F(q[0]), F(q[1])), q[2]);
  EXPECT_EQ(PointQuadrant(0, 0, 0, 0), 3) << "on the centre: neither right nor above";
}

TEST_F(PathMatchTest, CompatibleMastersGetNoPoint) {
  std::vector<Obj> c;
  Obj list = nullptr;
  // True means that the masters were matched, not that anything was inserted: here both keep their
  // five triples.
  EXPECT_TRUE(Match({{{0, 0}, {100, 0}, {100, 100}, {50, 130}, {0, 100}},
                     {{0, 0}, {120, 0}, {120, 110}, {60, 150}, {0, 110}}},
                    &c, &list));
  EXPECT_EQ(CountPathMatch(c[0]), 5);
  EXPECT_EQ(CountPathMatch(c[1]), 5);
  ObjectRelease(list);
}

TEST_F(PathMatchTest, AMasterLackingAnAnchorGetsACornerPoint) {
  // A house and a square: the square gains one selected corner point, on
  // its outline, between the neighbours of its place.
  const Points ref{{0, 0}, {100, 0}, {100, 100}, {50, 150}, {0, 100}};
  const Points small{{0, 0}, {120, 0}, {120, 120}, {0, 120}};
  std::vector<Obj> c;
  Obj list = nullptr;
  EXPECT_TRUE(Match({ref, small}, &c, &list));
  ASSERT_EQ(CountPathMatch(c[0]), 5);
  ASSERT_EQ(CountPathMatch(c[1]), 5);
  int32_t fresh = -1;
  for (int32_t k = 0; k < 5; ++k) {
    const PathTriple t = TriplePathMatch(c[1], k);
    // The flags tell the inserted point from the old ones: the polygon's own anchors carry none,
    // so an exact comparison also catches an old anchor that became selected.
    if (t.anchor.flags == (kPointCorner | kPointSelected)) {
      EXPECT_EQ(fresh, -1) << "one new point";
      fresh = k;
    } else {
      EXPECT_EQ(t.anchor.flags, 0);
    }
  }
  // This must stop the test on failure: it proves that a new point was found and that index fresh
  // - 1, used below, is valid.
  ASSERT_GT(fresh, 0);
  const PathTriple t = TriplePathMatch(c[1], fresh);
  EXPECT_LT(DistanceToPolygon(small, DPathMatch(t.anchor.x), DPathMatch(t.anchor.y)), 0.01);
  PortPolyline line = PathFlatten(c[1]);
  // The predecessor is looked up before the new point because the polyline remembers its walk, and
  // the two queries then follow the outline forward.
  const Fixed before = PolylineFractionAt(&line, TriplePathMatch(c[1], fresh - 1).anchor.x, TriplePathMatch(c[1], fresh - 1).anchor.y);
  const Fixed at = PolylineFractionAt(&line, t.anchor.x, t.anchor.y);
  EXPECT_GT(at, before);
  ObjectRelease(list);
}

TEST_F(PathMatchTest, EveryMasterFillsASlotMadeForAnExtraTriple) {
  // The second master has an anchor where neither the reference nor the
  // third has one; the reference lacks the second's top anchor, the third
  // both.  Every master ends with the same count, every point on its own
  // outline.
  const std::vector<Points> masters = {
      {{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}},
      {{0, 0}, {100, 0}, {100, 100}, {70, 100}, {0, 100}},
      {{0, 0}, {110, 0}, {110, 90}, {0, 90}},
  };
  std::vector<Obj> c;
  Obj list = nullptr;
  EXPECT_TRUE(Match(masters, &c, &list));
  const int32_t n = CountPathMatch(c[0]);
  // Five is a lower bound, as two of the masters start with five anchors; what matters is that all
  // three agree on the number.
  EXPECT_GE(n, 5);
  for (size_t m = 0; m < masters.size(); ++m) {
    EXPECT_EQ(CountPathMatch(c[m]), n) << m;
    for (int32_t k = 0; k < CountPathMatch(c[m]); ++k) {
      const PathTriple t = TriplePathMatch(c[m], k);
      // Each point is measured against its own master. The second master's anchor (70, 100) copied
      // unchanged into the third would lie 10 above that one's top edge at y = 90 and fail here.
      EXPECT_LT(DistanceToPolygon(masters[m], DPathMatch(t.anchor.x), DPathMatch(t.anchor.y)), 0.01) << m << " " << k;
    }
  }
  ObjectRelease(list);
}

TEST_F(PathMatchTest, StartPointsAreBroughtIntoOneQuadrant) {
  // The second master starts at its top right corner, the first at its
  // bottom left: both start at their top anchor afterwards.
  std::vector<Obj> c;
  Obj list = nullptr;
  EXPECT_TRUE(Match({{{0, 0}, {100, 0}, {100, 100}, {40, 140}, {0, 100}},
                     {{100, 100}, {50, 150}, {0, 100}, {0, 0}, {50, 0}, {100, 0}}},
                    &c, &list));
  // The first master is renumbered too, not just aligned to by the second: its triple 0 was (0, 0)
  // and is now (40, 140).
  EXPECT_EQ(TriplePathMatch(c[0], 0).anchor.y, F(140));
  EXPECT_EQ(TriplePathMatch(c[1], 0).anchor.y, F(150));
  // The masters began with five and six triples, so equal counts also show that points were added
  // after the start points moved or along with it.
  EXPECT_EQ(CountPathMatch(c[0]), CountPathMatch(c[1]));
  ObjectRelease(list);
}

TEST_F(PathMatchTest, ChangedCharactersAreAnnounced) {
  // Two characters of an open font document: only a change of points
  // reaches the document manager (the document's dirty count grows).
  InstallKipDocMan();
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  Obj man = ObjectRetain(NewKipDocMan(doc));
  TagDictPutObj(doc, tag::DocMan, kTagTransient, man);
  // The test lists the document among those with a font window, which is what makes it count as
  // open here.
  services_.fontWindowDocuments = {doc};
  Obj chars = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  MListInsLast(chars, FontGetChar(font, 65, nullptr, 1));
  MListInsLast(chars, FontGetChar(font, 66, nullptr, 1));
  // The round without a change comes first, and each round takes its own starting count, so one
  // round's edits cannot hide the other's result.
  for (const bool differ : {false, true}) {
    Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    MListInsLast(list, PolygonPathMatch({{0, 0}, {100, 0}, {100, 100}, {50, 150}, {0, 100}}));
    // The square lacks the house's top anchor and must gain a point; the other shape has an anchor
    // for each of the house's five and needs none.
    MListInsLast(list, PolygonPathMatch(differ ? Points{{0, 0}, {120, 0}, {120, 120}, {0, 120}}
                                      : Points{{0, 0}, {90, 0}, {90, 90}, {45, 140}, {0, 90}}));
    const int32_t before = DocDirtyCount(doc);
    EXPECT_TRUE(MatchMasterContours(list, chars));
    EXPECT_EQ(DocDirtyCount(doc) > before, differ);
    ObjectRelease(list);
  }
  // The service list, the manager's entry in the document and then the objects go in this order,
  // so that neither the services nor the document still names something already released.
  services_.fontWindowDocuments.clear();
  ObjectRelease(chars);
  TagDictRemove(doc, tag::DocMan);
  ObjectRelease(man);
  ObjectRelease(doc);
}

TEST_F(PathMatchTest, RefusedInputChangesNothing) {
  const Points square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const Points extra{{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}};
  struct Case {
    const char* what;
    std::vector<Points> masters;
    // Marks the masters to build open; an index past the end of this vector means closed, so an
    // empty one leaves them all closed.
    std::vector<bool> open;
  };
  // In the first case the contours are identical, so their number alone is the ground for refusal.
  const Case cases[] = {
      {"17 masters", std::vector<Points>(17, extra), {}},
      {"a one-point contour", {extra, {{3, 3}}}, {}},
      {"open and closed", {extra, square}, {false, true}},
  };
  for (const Case& k : cases) {
    Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    // Counts are taken before the call, since a refusal must leave every contour with the triples
    // it had.
    std::vector<int32_t> counts;
    for (size_t i = 0; i < k.masters.size(); ++i) {
      MListInsLast(list, PolygonPathMatch(k.masters[i], !(i < k.open.size() && k.open[i])));
      counts.push_back(CountPathMatch(MListAt(list, static_cast<int32_t>(i))));
    }
    EXPECT_FALSE(MatchMasterContours(list, nullptr)) << k.what;
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(CountPathMatch(MListAt(list, static_cast<int32_t>(i))), counts[i]);
    ObjectRelease(list);
  }
  EXPECT_FALSE(MatchMasterContours(nullptr, nullptr));
}

TEST_F(PathMatchTest, EqualizingByLength) {
  struct Case {
    Points a, b;
    // Zero skips the literal check; the count formula below still applies.
    int32_t expected;
  };
  const Case cases[] = {
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{0, 0}, {60, 0}, {120, 0}, {120, 90}, {60, 90}, {0, 90}}, 8},
      {{{7, 7}}, {{0, 0}, {60, 0}, {60, 60}}, 3},
      {{{5, 5}, {5, 5}, {5, 5}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}}, 0},  // zero length
  };
  for (const Case& k : cases) {
    Obj a = ObjectRetain(PolygonPathMatch(k.a)), b = ObjectRetain(PolygonPathMatch(k.b));
    const int32_t n = CountPathMatch(a), m = CountPathMatch(b);
    ContoursEqualizeByLength(a, b);
    // With 4 and 6 triples each contour ends with 4 + 6 - 2 = 8. A one-point contour needs the
    // other form: 1 + 3 - 1 = 3, whereas subtracting 2 would ask the triangle to end with fewer
    // triples than it has.
    const int32_t expected = n == 1 || m == 1 ? n + m - 1 : n + m - 2;
    if (k.expected) EXPECT_EQ(expected, k.expected);
    EXPECT_EQ(CountPathMatch(a), expected);
    EXPECT_EQ(CountPathMatch(b), expected);
    for (int32_t i = 0; i < CountPathMatch(b); ++i) {
      const PathTriple t = TriplePathMatch(b, i);
      // This includes the zero-length case, where the points added to b must still fall on b's own
      // outline.
      EXPECT_LT(DistanceToPolygon(k.b, DPathMatch(t.anchor.x), DPathMatch(t.anchor.y)), 0.01);
    }
    ObjectRelease(a);
    ObjectRelease(b);
  }
  // A composite is left alone.
  Obj comp = ObjectRetain(NewCompPathObject());
  Obj b = ObjectRetain(PolygonPathMatch({{0, 0}, {1, 0}, {1, 1}}));
  ContoursEqualizeByLength(comp, b);
  EXPECT_EQ(CountPathMatch(b), 3);
  ObjectRelease(comp);
  ObjectRelease(b);
}

TEST_F(PathMatchTest, ContoursTooLongToMeasureRaise11500) {
  // A zig-zag across the whole coordinate range: its length overflows.
  Points zig;
  // Eleven legs of about 60208 each make some 662000 before the closing edge is added, while the
  // single coordinates stay within 30000.
  for (int i = 0; i < 12; ++i) zig.push_back({i % 2 ? 30000.0 : -30000.0, -30000.0 + i * 5000});
  Points small{{0, 0}, {100, 0}, {100, 100}};
  Obj a = ObjectRetain(PolygonPathMatch(zig)), b = ObjectRetain(PolygonPathMatch(small));
  // Flattening reports the overflow as a marker in the total and does not raise; the failure comes
  // from the callers that need the length.
  EXPECT_EQ(PathFlatten(a).total, kPolylineOverflow);
  EXPECT_EQ(CatchFailure([&] { ContoursEqualizeByLength(a, b); }).code, kFailPathTooComplex);
  // Both argument orders are tried, so the overlong contour is caught on either side.
  EXPECT_EQ(CatchFailure([&] { ContoursEqualizeByLength(b, a); }).code, kFailPathTooComplex);
  Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  MListInsLast(list, a);
  MListInsLast(list, b);
  EXPECT_EQ(CatchFailure([&] { MatchMasterContours(list, nullptr); }).code, kFailPathTooComplex);
  // The failures must come before any insertion: after three failed calls both contours still have
  // their original counts.
  EXPECT_EQ(CountPathMatch(a), 12);
  EXPECT_EQ(CountPathMatch(b), 3);
  ObjectRelease(list);
  ObjectRelease(a);
  ObjectRelease(b);
}

}  // namespace
}  // namespace kip::testing
