// Joins, extraction, deletion, list additions and reordering on hand-made
// outlines.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/path_select.h"
#include "kip/model/path_structure.h"
#include "kip/model/paths.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"
#include "path_structure_test_support.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;
double DPathStructure(Fixed v) { return FixedToDouble(v); }

// The helpers build contours by index, and Outline hands back a retained outline that the test
// must release. A contour passed to Outline is not released separately by the tests, while one
// that stays outside is retained and released, or freed, on its own.
class PathStructureTest : public ModelTest {
 protected:
  static Obj Contour(const std::vector<std::pair<double, double>>& pts, bool closed) {
    return PolygonContour(pts, closed);
  }
  // A closed contour of six anchors, the selected ones given.
  static Obj Hexagon(std::initializer_list<int> selected) {
    // By index the x values read 0, 10, 20, 20, 10, 0. Neighbours partly share an x, so a list
    // from Xs identifies anchors only by its order around the contour.
    Obj c = Contour({{0, 0}, {10, 0}, {20, 5}, {20, 15}, {10, 20}, {0, 10}}, true);
    for (int i : selected) Select(c, i, true);
    return c;
  }
  static Obj Outline(std::initializer_list<Obj> members) {
    Obj o = ObjectRetain(NewCompPathObject());
    for (Obj m : members) CompPathAppend(o, m);
    return o;
  }
  static void Select(Obj c, int32_t i, bool on) {
    // Triple returns a copy, so the changed flags take effect only once the triple is sent back.
    // Only the selected bit changes; the point type in the same word must survive, since other
    // tests compare it.
    PathTriple t = Triple(c, i);
    t.anchor.flags = static_cast<uint16_t>(on ? (t.anchor.flags | kPointSelected) : (t.anchor.flags & ~kPointSelected));
    Send<sel::PathSetTriple_t>(c, i, &t);
  }
  static PathTriple Triple(Obj c, int32_t i) { return TripleOf(c, i); }
  static int32_t Count(Obj c) { return TripleCount(c); }
  static Obj Member(Obj o, int32_t i) { return MListAt(Send<sel::GetPathList_t>(o), i); }
  static int32_t Members(Obj o) { return MListSize(Send<sel::GetPathList_t>(o)); }
  // The anchors' x of a contour, in order.
  static std::vector<double> Xs(Obj c) {
    std::vector<double> xs;
    for (int32_t i = 0; i < Count(c); ++i) xs.push_back(DPathStructure(Triple(c, i).anchor.x));
    return xs;
  }
};

// The nearest pair of ends decides the code, and each code names the end of the first contour
// before that of the second. Every case places B so that a different pair is nearest, with
// distances 1 to 4 to tell them apart.
TEST_F(PathStructureTest, JoinDistanceCodesAndTheSelectionRule) {
  // A: (0,0) -> (10,0); B's ends lie at different distances from A's ends.
  struct Case {
    std::vector<std::pair<double, double>> b;
    int32_t code;
    double distance;
  };
  // A runs from 0 to 10. In the last case B's end at -4 is 4 from A's start, while its start at
  // -30 is 30 away, so start to end wins.
  const Case cases[] = {
      {{{11, 0}, {30, 0}}, kJoinEndToStart, 1},
      {{{30, 0}, {12, 0}}, kJoinEndToEnd, 2},
      {{{-3, 0}, {-30, 0}}, kJoinStartToStart, 3},
      {{{-30, 0}, {-4, 0}}, kJoinStartToEnd, 4},
  };
  for (const Case& c : cases) {
    // Neither contour goes into an outline here, so both need their own retain and release.
    Obj a = ObjectRetain(Contour({{0, 0}, {10, 0}}, false));
    Obj b = ObjectRetain(Contour(c.b, false));
    Fixed d = 0;
    EXPECT_EQ(PathJoinDistance(a, b, false, &d), c.code);
    EXPECT_EQ(d, F(c.distance));
    // With the rule, only pairs with exactly one selected end count.
    EXPECT_EQ(PathJoinDistance(a, b, true, &d), 0);
    // Index 1 is A's end. With nothing selected on B, both pairs that use A's end now have exactly
    // one selected anchor, and the pairs at A's start have none.
    Select(a, 1, true);
    // The rule can change the winner. For B from -3 to -30 the unruled answer is start to start,
    // but with the rule only A's end counts, so the code must be one of the two that begin there.
    const int32_t ruled = PathJoinDistance(a, b, true, &d);
    EXPECT_TRUE(ruled == kJoinEndToStart || ruled == kJoinEndToEnd) << ruled;
    // Only B is closed, which is enough: one closed contour in the pair gives code 0.
    Send<sel::SetClosed_t>(b, true);
    EXPECT_EQ(PathJoinDistance(a, b, false, &d), 0) << "closed contours have no ends";
    ObjectRelease(a);
    ObjectRelease(b);
  }
}

// The tolerance decides between two kinds of join: ends within it become one anchor, ends beyond
// it are both kept and linked by a new segment.
TEST_F(PathStructureTest, JoinsMergeNearEndsAndBridgeFarOnes) {
  // Two curved open contours whose ends lie 0.5 and 2 units apart, joined
  // with tolerance 1.
  for (const double gap : {0.5, 2.0}) {
    Obj a = NewCubicPath();
    Send<sel::Moveto_t>(a, 0, 0);
    Send<sel::Curveto_t>(a, 0, F(10), F(10), F(20), F(20), F(20));
    Obj b = NewCubicPath();
    Send<sel::Moveto_t>(b, F(20 + gap), F(20));
    Send<sel::Curveto_t>(b, F(30), F(20), F(40), F(10), F(40), 0);
    Send<sel::PathCleanup_t>(a);
    Send<sel::PathCleanup_t>(b);
    // Only B's first anchor is selected. The merged anchor takes its position from A, so finding
    // it selected below shows that the selection of B's end is carried over.
    Select(b, 0, true);
    Fixed d = 0;
    const int32_t code = PathJoinDistance(a, b, false, &d);
    EXPECT_EQ(code, kJoinEndToStart);
    // The joined result is built in the first contour. The second is left to the caller, which is
    // why it is freed here before any of the anchors are checked.
    PathJoinContours(a, b, code, F(1));
    Obj o = Outline({a});
    ObjectFree(b);
    Obj j = a;
    EXPECT_FALSE(Send<sel::IsClosed_t>(j));
    if (gap < 1) {
      // Two anchors each, with one shared after merging: 2 + 2 - 1 = 3.
      ASSERT_EQ(Count(j), 3);
      const PathTriple t = Triple(j, 1);
      EXPECT_EQ(t.anchor.x, F(20));
      EXPECT_EQ(t.anchor.flags, kPointCorner | kPointSelected);
      EXPECT_EQ(t.in.x, F(10)) << "the incoming control keeps its place";
      // B's first anchor moves from 20.5 to 20, and its outgoing control moves by the same -0.5,
      // from 30 to 29.5. Leaving the control at 30 would alter the curve's handle.
      EXPECT_EQ(t.out.x, F(30) - F(gap)) << "the outgoing control keeps its direction";
      EXPECT_EQ(t.out.y, F(20));
    } else {
      // The gap of 2 exceeds the tolerance of 1, so all 2 + 2 anchors stay, and triples 1 and 2
      // are the two sides of the bridge.
      ASSERT_EQ(Count(j), 4);
      const PathTriple l = Triple(j, 1), f = Triple(j, 2);
      EXPECT_EQ(l.anchor.flags & kPointTypeMask, kPointCorner);
      EXPECT_EQ(f.anchor.flags & kPointTypeMask, kPointCorner);
      // Controls lying on their own anchors are what makes a segment straight, so both sides of
      // the bridge need it.
      EXPECT_TRUE(l.out.x == l.anchor.x && l.out.y == l.anchor.y) << "a straight segment";
      EXPECT_TRUE(f.in.x == f.anchor.x && f.in.y == f.anchor.y);
      EXPECT_EQ(DPathStructure(f.anchor.x), 20 + gap);
    }
    ObjectRelease(o);
  }
}

// Joining works on the outline in place, both for the two ends of a single contour and for ends of
// different contours, and returns whether anything was joined.
TEST_F(PathStructureTest, JoinOpenContoursClosesTiesAndStops) {
  // One open contour whose ends lie within the tolerance closes; with the
  // selection rule only when exactly one end is selected.
  for (const bool rule : {false, true}) {
    for (const int selectedEnds : {0, 1, 2}) {
      // The first and last anchors are 0.5 apart, inside the tolerance of 1 used below, so only
      // the selection rule can prevent closing.
      Obj c = Contour({{0, 0}, {10, 0}, {10, 10}, {0, 0.5}}, false);
      if (selectedEnds >= 1) Select(c, 0, true);
      if (selectedEnds == 2) Select(c, 3, true);
      Obj o = Outline({c});
      const bool closes = !rule || selectedEnds == 1;
      EXPECT_EQ(PathJoinOpenContours(o, F(1), rule, false), closes) << rule << selectedEnds;
      EXPECT_EQ(Send<sel::IsClosed_t>(c), closes);
      // Closing merges the last anchor into the first, so 4 anchors become 3; a refused join
      // leaves all 4.
      EXPECT_EQ(Count(c), closes ? 3 : 4) << "the near ends merge";
      ObjectRelease(o);
    }
  }
  // Ignoring the tolerance joins everything, nearest pairs first; a
  // negative tolerance joins nothing.
  auto three = [&] {
    // The list order differs from the order along the axis. The gaps are 3 (10 to 13) and 10 (50
    // to 60), both above the tolerance of 1, so they join only when it is ignored.
    return Outline({Contour({{0, 0}, {10, 0}}, false), Contour({{60, 0}, {200, 0}}, false),
                    Contour({{13, 0}, {50, 0}}, false)});
  };
  Obj o = three();
  EXPECT_TRUE(PathJoinOpenContours(o, F(1), false, true));
  ASSERT_EQ(Members(o), 1);
  // All six anchors remain because the gaps are bridged, not merged. The third contour comes
  // before the second since its gap is the smaller one.
  EXPECT_EQ(Xs(Member(o, 0)), (std::vector<double>{0, 10, 13, 50, 60, 200}));
  EXPECT_TRUE(Send<sel::IsClosed_t>(Member(o, 0))) << "and last closes itself";
  ObjectRelease(o);
  o = three();
  EXPECT_FALSE(PathJoinOpenContours(o, F(-1), false, false));
  EXPECT_EQ(Members(o), 3);
  ObjectRelease(o);
}

TEST_F(PathStructureTest, ExtractionOfASixAnchorContour) {
  Obj o = Outline({Hexagon({2, 3})});
  // The two selected neighbours form one run, which comes out as an open contour although its
  // source is closed.
  Obj sel = ObjectRetain(PathCopySelection(o));
  ASSERT_EQ(Members(sel), 1);
  EXPECT_EQ(Xs(Member(sel, 0)), (std::vector<double>{20, 20}));
  EXPECT_FALSE(Send<sel::IsClosed_t>(Member(sel, 0)));
  // Extraction keeps an empty contour in the result, unlike deletion below, so a caller has to
  // cope with members that have no triples.
  Obj unsel = ObjectRetain(PathExtract(o, kExtractUnselected));
  ASSERT_EQ(Members(unsel), 2) << "an empty run starts at the selected anchor";
  EXPECT_EQ(Count(Member(unsel, 0)), 0);
  // The run crosses the closed contour's start: anchors 5 and 0 stay adjacent instead of being
  // split where the indices wrap.
  EXPECT_EQ(Xs(Member(unsel, 1)), (std::vector<double>{10, 0, 0, 10}));  // anchors 4, 5, 0, 1
  Obj deleted = ObjectRetain(PathDeleteSelection(o, true));
  ASSERT_EQ(Members(deleted), 1) << "deletion drops the empty contour";
  EXPECT_EQ(Count(Member(deleted, 0)), 4);
  // Removing the anchors by merging segments keeps a closed contour.
  Obj merged = ObjectRetain(PathDeleteSelection(o, false));
  ASSERT_EQ(Members(merged), 1);
  EXPECT_EQ(Count(Member(merged, 0)), 4);
  EXPECT_TRUE(Send<sel::IsClosed_t>(Member(merged, 0)));
  EXPECT_EQ(Count(Member(o, 0)), 6) << "the source outline is untouched";
  // Each operation returned a separate outline that was retained above, so each needs its own
  // release besides the source's.
  for (Obj r : {sel, unsel, deleted, merged}) ObjectRelease(r);
  ObjectRelease(o);

  // Cutting a closed contour at one anchor: one open contour from it back
  // to it; cutting an open one at an inner anchor: two pieces sharing it.
  o = Outline({Hexagon({4}), Contour({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false)});
  // With anchor 4 of the hexagon also selected, one call covers both kinds of cut and should give
  // 1 + 2 = 3 contours.
  Select(Member(o, 1), 2, true);
  Obj cut = ObjectRetain(PathCutAtSelection(o));
  ASSERT_EQ(Members(cut), 3);
  // Starting and ending at anchor 4 repeats it, so six anchors become seven: 4, 5, 0, 1, 2, 3, 4.
  EXPECT_EQ(Xs(Member(cut, 0)), (std::vector<double>{10, 0, 0, 10, 20, 20, 10}));
  EXPECT_EQ(Xs(Member(cut, 1)), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(Xs(Member(cut, 2)), (std::vector<double>{2, 3}));
  ObjectRelease(cut);
  ObjectRelease(o);

  // The only selected anchor of a two-anchor open contour, cut away, leaves
  // a one-point contour.
  Obj two = Contour({{0, 0}, {5, 0}}, false);
  Select(two, 0, true);
  o = Outline({two});
  Obj left = ObjectRetain(PathDeleteSelection(o, true));
  ASSERT_EQ(Members(left), 1);
  EXPECT_EQ(Xs(Member(left, 0)), (std::vector<double>{5}));
  ObjectRelease(left);
  ObjectRelease(o);
}

TEST_F(PathStructureTest, Reordering) {
  // Each contour starts at an x equal to its original position, so reading the first anchors' x
  // afterwards gives the new order directly. One selected anchor is enough to make a contour count
  // as selected.
  auto make = [&](std::initializer_list<bool> selected) {
    Obj o = ObjectRetain(NewCompPathObject());
    double x = 0;
    for (bool s : selected) {
      Obj c = Contour({{x, 0}, {x + 1, 0}}, false);
      if (s) Select(c, 0, true);
      CompPathAppend(o, c);
      ++x;
    }
    return o;
  };
  auto order = [&](Obj o) {
    std::vector<double> xs;
    for (int32_t i = 0; i < Members(o); ++i) xs.push_back(DPathStructure(Triple(Member(o, i), 0).anchor.x));
    return xs;
  };
  // Forward means towards index 0. Only one unselected element lies on either side of the selected
  // pair, so a single step and a move all the way give the same order here.
  struct Case {
    bool (*op)(Obj);
    std::vector<double> expected;
  };
  // Elements 0 and 3 unselected, 1 and 2 selected.
  const Case cases[] = {
      {&PathSelectedForward, {1, 2, 0, 3}},
      {&PathSelectedBackward, {0, 3, 1, 2}},
      {&PathSelectedToFront, {1, 2, 0, 3}},
      {&PathSelectedToBack, {0, 3, 1, 2}},
  };
  for (const Case& c : cases) {
    Obj o = make({false, true, true, false});
    EXPECT_TRUE(c.op(o));
    EXPECT_EQ(order(o), c.expected);
    ObjectRelease(o);
  }
  // The selected contours already lead the list, so nothing can move and both calls must report
  // false.
  Obj o = make({true, true, false});
  EXPECT_FALSE(PathSelectedForward(o));
  EXPECT_FALSE(PathSelectedToFront(o));
  ObjectRelease(o);
}

// An addition may be a whole outline, whose contours are taken one by one, or a single contour.
// The count is 1 + 2 + 1 = 4.
TEST_F(PathStructureTest, ListAdditionsAndContourEnds) {
  Obj o = Outline({Contour({{0, 0}, {1, 0}}, false)});
  Obj more = NewCompPathObject();
  CompPathAppend(more, Contour({{5, 0}, {6, 0}, {7, 0}}, false));
  CompPathAppend(more, Contour({{9, 9}}, false));
  PathListAddPaths(o, more);  // frees more
  PathListAddPaths(o, Contour({{3, 3}, {4, 4}}, true));
  ASSERT_EQ(Members(o), 4);
  // Given one end's index, the result is the opposite end: 0 gives 2 and 2 gives 0 in this
  // three-anchor contour. An index outside the contour gives -1.
  EXPECT_EQ(PathContourEnd(Member(o, 1), 0), 2);
  EXPECT_EQ(PathContourEnd(Member(o, 1), 2), 0);
  EXPECT_EQ(PathContourEnd(Member(o, 2), 0), 0) << "a one-point contour is its own end";
  EXPECT_EQ(PathContourEnd(Member(o, 1), 7), -1);
  ObjectRelease(o);
}

TEST_F(PathStructureTest, DecomposingComponents) {
  // 65: a square; 66: a triangle, 65 scaled by 2, and 67; 67: 65 moved by
  // (100, 0); 68 refers to itself, 69 and 70 to each other.
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  auto outline = [&](int32_t n) { return TagDictGet(FontGetChar(font, n, nullptr, 1), tag::path); };
  CompPathAppend(outline(65), Contour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true));
  Matrix twice, moved;
  MatrixSetScale(&twice, F(2), F(2));
  MatrixSetTranslate(&moved, F(100), 0);
  CompPathAppend(outline(66), Contour({{0, 0}, {5, 5}, {0, 5}}, true));
  CompPathAppend(outline(66), NewCharCompPath(font, twice, 65));
  CompPathAppend(outline(66), NewCharCompPath(font, MatrixFixedIdentity(), 67));
  CompPathAppend(outline(67), NewCharCompPath(font, moved, 65));
  CompPathAppend(outline(68), NewCharCompPath(font, MatrixFixedIdentity(), 68));
  CompPathAppend(outline(69), NewCharCompPath(font, MatrixFixedIdentity(), 70));
  CompPathAppend(outline(70), NewCharCompPath(font, MatrixFixedIdentity(), 69));

  // Nothing selected: every component, nested ones too.
  Obj all = ObjectRetain(Send<sel::Clone_t>(outline(66)));
  // Starting from false makes the check below prove that the call itself reported every component
  // as decomposed.
  bool every = false;
  EXPECT_TRUE(PathDecomposeComponents(all, &every));
  EXPECT_TRUE(every);
  // The triangle, 65 scaled directly, and 65 reached through 67 give three plain contours. The
  // nested reference leaves no component of its own.
  ASSERT_EQ(Members(all), 3);
  EXPECT_EQ(PathCountComponents(all), 0);
  // The square's x values 0, 10, 10, 0 are doubled by the component's matrix.
  EXPECT_EQ(Xs(Member(all, 1)), (std::vector<double>{0, 20, 20, 0}));
  EXPECT_EQ(Xs(Member(all, 2)), (std::vector<double>{100, 110, 110, 100}));
  ObjectRelease(all);

  // One selected component: only it.
  Obj some = ObjectRetain(Send<sel::Clone_t>(outline(66)));
  // Flag 1 marks the component as selected. Member 0 is the triangle, so this picks the scaled
  // square and leaves the reference to 67 alone.
  Send<sel::SetUserPathFlags_t>(Member(some, 1), 1u);
  every = false;
  EXPECT_TRUE(PathDecomposeComponents(some, &every));
  EXPECT_FALSE(every);
  ASSERT_EQ(Members(some), 3);
  // The square turns into exactly one contour in the selected component's place, so the untouched
  // component is still at index 2.
  EXPECT_TRUE(ObjectIsKindOf(Member(some, 2), kClass_CharCompPath));
  ObjectRelease(some);

  // References that lead back to their own character: 11202, nothing changed.
  for (int32_t n : {68, 69}) {
    Obj copy = ObjectRetain(Send<sel::Clone_t>(outline(n)));
    every = false;
    EXPECT_EQ(CatchFailure([&] { PathDecomposeComponents(copy, &every); }).code, kFailSelfReference);
    EXPECT_EQ(Members(copy), 1);
    ObjectRelease(copy);
  }
  ObjectRelease(doc);
}

TEST_F(PathStructureTest, NewPointsAndThePen) {
  // Fixed tolerances of 1 unit make the clicks below independent of preferences. The previous
  // hooks are kept and put back at the end so that later tests do not inherit these.
  PickToleranceHooks hooks;
  hooks.tolerance = [](bool) { return F(1); };
  hooks.toleranceXY = [](bool, FixPoint* out) { *out = FixPoint{F(1), F(1)}; };
  const PickToleranceHooks saved = SetPickToleranceHooks(hooks);
  auto line = [&](int selected) {
    Obj c = Contour({{0, 0}, {10, 0}, {20, 0}}, false);
    if (selected >= 0) Select(c, selected, true);
    return Outline({c});
  };
  PointEditResult r;

  // A new one-point contour at the end; the old anchors deselected.
  Obj o = line(1);
  // The request flag goes in together with the point type, but must not be stored: the new
  // anchor's flags below are only corner and selected.
  Obj fresh = ObjectRetain(PathNewContourAt(o, F(5), F(5), kPointCorner | kRequestFlag, &r));
  ASSERT_EQ(Members(fresh), 2);
  // The index counts triples across the whole outline, so the new contour's only anchor follows 0,
  // 1 and 2 of the old one.
  EXPECT_EQ(r.index, 3);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.key, PathPartKey());
  EXPECT_EQ(PathCountSelected(fresh), 1);
  EXPECT_EQ(Triple(Member(fresh, 1), 0).anchor.flags, kPointCorner | kPointSelected);
  EXPECT_EQ(PathCountSelected(o), 1) << "the source keeps its selection";
  ObjectRelease(fresh);

  // A point on the segment under the click, or nothing away from it.
  Obj on = ObjectRetain(PathInsertPointOnSegment(o, F(15), F(0.5), kPointCurve, &r));
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(Count(Member(on, 0)), 4);
  // The click at 15 falls between anchors 1 and 2 at x 10 and 20, so the new point takes index 2
  // and the old last anchor becomes 3.
  EXPECT_EQ(r.index, 2);
  EXPECT_NEAR(DPathStructure(Triple(Member(on, 0), 2).anchor.x), 15, 0.01);
  ObjectRelease(on);
  // The click is 5 units from the segment, beyond the tolerance of 1, and a miss returns null
  // instead of an unchanged copy.
  EXPECT_EQ(PathInsertPointOnSegment(o, F(15), F(5), kPointCurve, &r), nullptr);
  ObjectRelease(o);

  // The pen: grows after the last anchor or before the first, retracts on
  // the selected anchor, closes on the other end; nothing for an inner or
  // a closed contour's anchor, or two selected anchors.
  struct Case {
    int selected;
    double x, y;
    bool retract;
    int32_t index, triples;
    bool closed;
  };
  // Growing gives 4 triples, and a point added before the start becomes index 0. Retracting and
  // closing add none: a click at 0.5 is within 1 unit of the anchor at 0, so the contour closes
  // with its 3 triples.
  const Case cases[] = {
      {2, 30, 0, true, 3, 4, false},  // after the end
      {0, -10, 0, true, 0, 4, false}, // before the start
      {2, 20, 0.5, true, 2, 3, false},  // retract
      {2, 0.5, 0, true, 0, 3, true},  // close
      {2, 0.5, 0, false, 0, 3, true},
  };
  for (const Case& c : cases) {
    o = line(c.selected);
    Obj grown = ObjectRetain(PathExtendContour(o, F(c.x), F(c.y), kPointCorner, c.retract, &r));
    ASSERT_NE(grown, nullptr) << c.x;
    EXPECT_EQ(r.index, c.index) << c.x;
    EXPECT_EQ(Count(Member(grown, 0)), c.triples) << c.x;
    EXPECT_EQ(Send<sel::IsClosed_t>(Member(grown, 0)), c.closed) << c.x;
    EXPECT_EQ(Count(Member(o, 0)), 3) << "the source is untouched";
    ObjectRelease(grown);
    ObjectRelease(o);
  }
  // Index 1 is an inner anchor and -1 leaves nothing selected; neither gives the pen an end to
  // grow from.
  for (int sel : {1, -1}) {
    o = line(sel);
    EXPECT_EQ(PathExtendContour(o, F(30), 0, kPointCorner, true, &r), nullptr);
    ObjectRelease(o);
  }
  o = line(0);
  Select(Member(o, 0), 2, true);
  EXPECT_EQ(PathExtendContour(o, F(30), 0, kPointCorner, true, &r), nullptr) << "two selected";
  ObjectRelease(o);
  o = Outline({Hexagon({0})});
  EXPECT_EQ(PathExtendContour(o, F(30), 0, kPointCorner, true, &r), nullptr) << "a closed contour";
  ObjectRelease(o);
  SetPickToleranceHooks(saved);
}

TEST_F(PathStructureTest, BadOutlinesChangeNothingAndNeverFail) {
  // Empty outlines, empty and one-point contours, components with nothing
  // behind them.
  Obj o = Outline({NewCubicPath(), Contour({{1, 1}}, false), Contour({{1, 1}}, true),
                   NewCharCompPath(nullptr, MatrixFixedIdentity(), 7)});
  Select(Member(o, 1), 0, true);
  Obj empty = ObjectRetain(NewCompPathObject());
  for (Obj x : {o, empty}) {
    const CaughtFailure f = CatchFailure([&] {
      // The results were never retained, so they are freed directly rather than released.
      for (int32_t mode : {0, 1, 2}) ObjectFree(PathExtract(x, mode));
      ObjectFree(PathCutAtSelection(x));
      ObjectFree(PathDeleteSelection(x, true));
      ObjectFree(PathDeleteSelection(x, false));
      // Joining and reordering edit the outline itself, even with the tolerance ignored. The count
      // of 4 below shows that no degenerate member was merged or dropped.
      PathJoinOpenContours(x, F(5), true, true);
      PathSelectedForward(x);
      PathSelectedToBack(x);
    });
    EXPECT_FALSE(f.failed) << f.code;
  }
  EXPECT_EQ(Members(o), 4);
  ObjectRelease(empty);
  ObjectRelease(o);
}

}  // namespace
}  // namespace kip::testing
