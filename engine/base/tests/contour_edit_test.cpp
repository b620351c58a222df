// Node-by-node contour editing and the compatibility test: one table of
// small cases, each showing the contour text (or a result) afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/contour.h"
#include "support/contour_builder.h"

namespace eng {
namespace {

using testsupport::Build;

// "M0,0 L10,0 C1,1/2,2/3,3 O5,5" with masters joined by '|', then " e<error>"
// when the contour carries an error state.
std::string Text(const CONTOUR& c) {
  std::string s;
  const int masters = c.Masters();
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    if (!s.empty()) s += ' ';
    // A flagged move prints as F, and a node that is neither move, line nor curve prints as O.
    s += n->IsMove() ? ((n->header & kNodeFlag) ? "F" : "M") : n->IsLine() ? "L" : n->IsCurve() ? "C" : "O";
    for (int m = 0; m < masters; ++m) {
      if (m > 0) s += '|';
      const int order[3] = {1, 2, 0};  // drawing order: controls, then the end
      for (int j = 0; j < n->PointCount(); ++j) {
        // Three-point nodes store their end at index 0 and the controls at 1 and 2, so the indices
        // are remapped to print the end last.
        const int k = n->PointCount() == 3 ? order[j] : j;
        const SPOINT* p = n->PointAt(masters, m, k);
        if (j > 0) s += '/';
        s += std::to_string(p->x) + "," + std::to_string(p->y);
      }
    }
  }
  // The error goes into the text, so a case that expects none also proves that none was set.
  if (c.Error() != 0) s += " e" + std::to_string(c.Error());
  return s;
}

// The side back to the start is left implied, so there are four nodes. A step shifts the second
// master's points by that amount in x and y.
CONTOUR Square(int masters = 1, int step = 0) {
  CONTOUR c(masters);
  Build(&c).Move(0, 0, step).Line(100, 0, step).Line(100, 100, step).Line(0, 100, step);
  return c;
}

// Each node's x equals its index, so the resulting text shows which nodes were kept, moved or
// copied.
CONTOUR Five() {
  CONTOUR c(1);
  Build(&c).Move(0, 0).Line(1, 0).Line(2, 0).Line(3, 0).Line(4, 0);
  return c;
}

struct Case {
  const char* name;
  // Each function builds its own contours, so no case depends on the state or order of another.
  std::function<std::string()> run;
  const char* expected;
};

TEST(ContourEdit, Cases) {
  const std::vector<Case> cases = {
      {"DeleteNodes clips to the contour",
       [] {
         CONTOUR c = Five();
         // Starts at node 2 and asks for ten, but only nodes 2, 3 and 4 exist.
         c.DeleteNodes(2, 10);
         return Text(c);
       },
       "M0,0 L1,0"},
      {"DeleteNodes with a missing first node: error 2, unchanged",
       [] {
         CONTOUR c = Five();
         c.DeleteNodes(5, 1);
         c.DeleteNodes(0, 2);  // refused while the error stands
         return Text(c);
       },
       "M0,0 L1,0 L2,0 L3,0 L4,0 e2"},
      {"DeleteNode of the last node",
       [] {
         CONTOUR c = Five();
         c.GetNode(4);
         const int done = c.DeleteNode(4);
         // The answers are 1 for the deleted node and 0 for the missing index 9. That miss leaves
         // no error on the contour, unlike DeleteNodes with a missing first node.
         return std::to_string(done) + std::to_string(c.DeleteNode(9)) + " " +
                std::to_string(c.GetNode(c.Count() - 1)->PointAt(1, 0, 0)->x) + " " + Text(c);
       },
       "10 3 M0,0 L1,0 L2,0 L3,0"},
      {"InsertNodes puts a clipped range in front",
       [] {
         CONTOUR c = Square();
         CONTOUR src = Five();
         // The arguments are the place, the first source node and the count. Only source nodes 3
         // and 4 exist, and they land before the move: insertion does not insist that a contour
         // start with one.
         c.InsertNodes(&src, 0, 3, 10);
         return Text(c);
       },
       "L3,0 L4,0 M0,0 L100,0 L100,100 L0,100"},
      {"InsertNodes from itself, in the middle",
       [] {
         CONTOUR c = Square();
         // The index is built before the insertion so that the lookup of node 5 afterwards shows
         // it is not stale: the old node 3, with y 100, has moved there.
         c.BuildIndex();
         c.InsertNodes(&c, 2, 0, 2);
         return Text(c) + " " + std::to_string(c.GetNode(5)->PointAt(1, 0, 0)->y);
       },
       "M0,0 L100,0 M0,0 L100,0 L100,100 L0,100 100"},
      {"InsertNodes with a first outside the source: error 2, unchanged",
       [] {
         CONTOUR c = Square();
         CONTOUR src = Five();
         // The source has nodes 0 to 4, so 5 is outside it. The error is recorded on the receiving
         // contour.
         c.InsertNodes(&src, 1, 5, 1);
         return Text(c);
       },
       "M0,0 L100,0 L100,100 L0,100 e2"},
      {"InsertNodes across master counts: error 4, unchanged",
       [] {
         CONTOUR c = Square();
         CONTOUR src = Square(2, 5);
         c.InsertNodes(&src, 1, 0, 2);
         return Text(c);
       },
       "M0,0 L100,0 L100,100 L0,100 e4"},
      {"InsertNode before a node and at the end",
       [] {
         CONTOUR c = Five();
         NODE n(1, kNodeLine, nullptr);
         n.pts[0] = SPOINT(9, 9);
         c.InsertNode(&n, 1);
         // The node passed in lies in the contour being changed, and its copy must still come out
         // as 0,0. An index past the end appends.
         c.InsertNode(c.GetNode(0), 99);
         return Text(c);
       },
       "M0,0 L9,9 L1,0 L2,0 L3,0 L4,0 M0,0"},
      {"CountSubpaths and CountSegments",
       [] {
         CONTOUR open(1);
         Build(&open).Move(0, 0).Line(10, 0).Line(10, 10);
         CONTOUR closed(1);
         Build(&closed).Move(0, 0).Line(10, 0).Line(10, 10).Line(0, 0).Move(50, 50);
         CONTOUR empty(1);
         // The open contour has two lines and an implied closing one, which makes 3. The closed
         // one has three lines and needs no closing, and its lone move adds a sub-contour but no
         // segment: 3 and 2. The empty contour gives 0.
         return std::to_string(open.CountSegments()) + std::to_string(closed.CountSegments()) +
                std::to_string(closed.CountSubpaths()) + std::to_string(empty.CountSegments());
       },
       "3320"},
      {"CountSegments counts a closing line missing in one master",
       [] {
         CONTOUR c(2);
         // The last line returns to the start in the first master but ends at 3,3 in the second,
         // so the implied closing line is counted as well.
         Build(&c).Move(0, 0).Line(10, 0).Line(0, 0, 3);
         return std::to_string(c.CountSegments());
       },
       "3"},
      {"RemoveClosingLines, then CloseSubpathsWithLines",
       [] {
         CONTOUR c(1);
         Build(&c).Move(0, 0).Line(100, 0).Line(0, 0);
         const int removed = c.RemoveClosingLines();
         std::string s = std::to_string(removed) + " " + Text(c);
         const int added = c.CloseSubpathsWithLines();
         // A second pass finds the sub-contour already closed and adds nothing.
         const int again = c.CloseSubpathsWithLines();
         return s + " / " + std::to_string(added) + std::to_string(again) + " " + Text(c);
       },
       "1 M0,0 L100,0 / 10 M0,0 L100,0 L0,0"},
      {"RemoveClosingLines keeps a line that closes nothing in another master",
       [] {
         CONTOUR c(2);
         Build(&c).Move(0, 0).Line(100, 0).Line(0, 0, 7);
         // The last line ends on the start in master 0 but at 7,7 in master 1. Removing it would
         // lose that point, so it must close in all masters to go.
         const int removed = c.RemoveClosingLines();
         return std::to_string(removed) + " " + Text(c);
       },
       "0 M0,0|0,0 L100,0|100,0 L0,0|7,7"},
      {"CloseSubpathsWithLines closes where any master stays open",
       [] {
         CONTOUR c(2);
         Build(&c).Move(0, 0).Line(100, 0).Line(0, 0, 7).Move(5, 5).Line(6, 6).Line(5, 5);
         // The first sub-contour gets a closing line for master 1's sake, although it has no
         // length in master 0. The second is closed in both masters and is left alone.
         const int added = c.CloseSubpathsWithLines();
         return std::to_string(added) + " " + Text(c);
       },
       "1 M0,0|0,0 L100,0|100,0 L0,0|7,7 L0,0|0,0 M5,5|5,5 L6,6|6,6 L5,5|5,5"},
      {"CurveToLine across masters",
       [] {
         CONTOUR c(2);
         Build(&c).Move(0, 0).Curve(0, 0, 50, 50, 50, 50);
         NODE* n = c.GetNode(1);
         n->SetPoint(2, SPOINT(1, 1), 1, 1);  // master 1: first control off its end
         std::string s = std::to_string(c.CurveToLine(1)) + " " + Text(c);
         n = c.GetNode(1);
         // Puts the control back on the curve's start, so each control now lies on an end of the
         // curve in both masters and the conversion succeeds.
         n->SetPoint(2, SPOINT(0, 0), 1, 1);
         // Selected before the conversion so that the header printed at the end shows the
         // selection surviving the change from curve to line.
         n->Select();
         const int done = c.CurveToLine(1);
         return s + " / " + std::to_string(done) + " " + Text(c) + " " + std::to_string(c.GetNode(1)->header);
       },
       "0 M0,0|0,0 C0,0/50,50/50,50|1,1/50,50/50,50 / 1 M0,0|0,0 L50,50|50,50 1025"},
      {"RemoveReturnSegments drops lines and straight curves back to the start",
       [] {
         CONTOUR c(1);
         Build(&c).Move(0, 0).Line(100, 0).Line(100, 100).Curve(60, 60, 30, 30, 0, 0);
         CONTOUR bent(1);
         Build(&bent).Move(0, 0).Line(100, 0).Curve(100, 100, 0, 100, 0, 0);
         // The controls 60,60 and 30,30 lie on the diagonal from 100,100 to 0,0, so that curve
         // counts as straight and goes. The curve in the other contour bulges away from its chord
         // and stays.
         const int a = c.RemoveReturnSegments();
         const int b = bent.RemoveReturnSegments();
         return std::to_string(a) + std::to_string(b) + " " + Text(c);
       },
       "10 M0,0 L100,0 L100,100"},
      {"ScalePoints rounds half down, one master or all",
       [] {
         CONTOUR c(2);
         Build(&c).Move(3, -3).Curve(5, 1, -5, -1, 7, 7, 1);
         // Halves x in master 1 only, over all nodes: the move's 3 becomes 1.5 and rounds to 1,
         // and y keeps its value.
         c.ScalePoints(1, 0.5, 1.0, 0, -1);
         std::string s = Text(c);
         // Master -1 means all masters. Only node 1 is doubled, so the move stays as the first
         // call left it.
         c.ScalePoints(-1, 2.0, 1, 1);
         return s + " / " + Text(c);
       },
       "M3,-3|1,-3 C5,1/-5,-1/7,7|3,2/-2,0/4,8 / M3,-3|1,-3 C10,2/-10,-2/14,14|6,4/-4,0/8,16"},
      {"ScalePoints beyond 16 bits refuses the whole scaling",
       [] {
         CONTOUR c(1);
         Build(&c).Move(100, 0).Line(20000, 5);
         // 100 would fit as 200, but 20000 would become 40000, above 32767. The move keeps its 100
         // too, so nothing is left half scaled.
         c.ScalePoints(-1, 2.0, 0, -1);
         return Text(c);
       },
       "M100,0 L20000,5 e2"},
      {"RemoveSmallSubpaths",
       [] {
         CONTOUR c(1);
         Build(&c).Move(0, 0).Line(9, 0).Curve(9, 9, 0, 9, 0, 9);
         Build(&c).Move(50, 50).Line(60, 50).Line(60, 59);
         Build(&c).Move(90, 90).Line(99, 99);
         // The first and last sub-contours are 9 by 9 and both go; the middle one is 10 wide,
         // which is not below the limit, and stays. The answer is 1 although two are removed, so
         // it is not a count.
         const int removed = c.RemoveSmallSubpaths(0, 10);
         return std::to_string(removed) + " " + Text(c);
       },
       "1 M50,50 L60,50 L60,59"},
      {"ExtractFlaggedSubpaths copies a move-only flagged sub-contour once",
       [] {
         CONTOUR c(1);
         Build(&c).Move(0, 0).Line(5, 5).Move(10, 10, 0, kNodeFlag).Move(20, 20).Line(30, 30);
         Build(&c).Move(40, 40, 0, kNodeFlag).Line(50, 50);
         // The caller owns the returned contour, and the source keeps all seven nodes.
         std::unique_ptr<CONTOUR> out(c.ExtractFlaggedSubpaths());
         return Text(*out) + " / " + std::to_string(c.Count());
       },
       "F10,10 F40,40 L50,50 / 7"},
      {"SameStructure, SamePointsAs and CopyMasterToAll",
       [] {
         CONTOUR a = Square(2, 3);
         CONTOUR b = Square(2, 0);
         // Master 0 of the first contour matches the second contour, while its master 1 is shifted
         // by 3. Comparing all masters therefore fails, 0 against 1 succeeds and 1 against 1
         // fails.
         std::string s = std::to_string(a.SameStructure(&b)) + std::to_string(a.SamePointsAs(&b, -1, 0)) +
                         std::to_string(a.SamePointsAs(&b, 0, 1)) + std::to_string(a.SamePointsAs(&b, 1, 1));
         // Overwrites the shifted master, after which the comparison over all masters succeeds.
         a.CopyMasterToAll(0);
         return s + std::to_string(a.SamePointsAs(&b, -1, -1)) + std::to_string(a.SetStep(7) > 0);
       },
       "101011"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(ContourEdit, IsCompatible) {
  CONTOUR empty1(1);
  CONTOUR empty2(2);
  CONTOUR two(1);
  Build(&two).Move(0, 0).Line(100, 0).Line(100, 100).Move(200, 0).Line(300, 0).Line(300, 100);
  CONTOUR twoMore(1);
  // One extra node in the first sub-contour gives seven nodes against six, which only mode 0
  // accepts.
  Build(&twoMore).Move(0, 0).Line(100, 0).Line(100, 100).Line(50, 150).Move(200, 0).Line(300, 0).Line(300, 100);
  // A line facing a gently bent curve, otherwise the same square.
  CONTOUR square = Square();
  CONTOUR bent(1);
  Build(&bent).Move(0, 0).Curve(30, 2, 70, 2, 100, 0).Line(100, 100).Line(0, 100);
  // An off-curve node takes the place of a line's end; the rows try it from both sides because the
  // refusal must not depend on which contour asks.
  CONTOUR quad(1);
  Build(&quad).Move(0, 0).Off(100, 0).Line(100, 100).Line(0, 100);
  // The same node kinds, but one corner turned inside out.
  CONTOUR dented(1);
  // Moving 100,100 to 30,30 reverses the turn at that corner while the node kinds stay equal, so
  // mode 1 accepts it and mode 3 does not.
  Build(&dented).Move(0, 0).Line(100, 0).Line(30, 30).Line(0, 100);
  struct Row {
    const char* name;
    const CONTOUR* a;
    const CONTOUR* b;
    int modes[3];  // modes 0, 1, 3
  };
  const Row rows[] = {
      {"empty contours", &empty1, &empty2, {1, 1, 1}},
      {"same sub-contour count, different node counts", &two, &twoMore, {1, 0, 0}},
      {"a line facing a curve", &square, &bent, {1, 1, 1}},
      {"an off-curve node", &square, &quad, {1, 0, 0}},
      {"an off-curve node, reversed", &quad, &square, {1, 0, 0}},
      {"a corner turned inside out", &square, &dented, {1, 1, 0}},
      {"against itself", &twoMore, &twoMore, {1, 1, 1}},
  };
  // Must stay in the same order as the three results in each row, which are matched by position.
  const int modes[3] = {0, 1, 3};
  for (const Row& r : rows) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(r.a->IsCompatible(r.b, modes[k]), r.modes[k]) << r.name << " mode " << modes[k];
  }
  EXPECT_EQ(square.IsCompatible(nullptr, 1), 0);
}

}  // namespace
}  // namespace eng
