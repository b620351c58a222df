// Contours of triples, composites and component references, bounds,
// direction and contour order, on small hand-made outlines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/model/bezier.h"
#include "kip/model/contour_builder.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip {
inline bool operator==(const FixRect& a, const FixRect& b) {
  return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}
}  // namespace kip

namespace kip::testing {
namespace {

using ::kip::testing::F;

// What a walk produced, as text: "m x y", "l x y", "c ...", "z".
struct Trace {
  std::vector<std::string> ops;
};
std::string Num(Fixed v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", FixedToDouble(v));
  return b;
}
std::vector<std::string> Segments(Obj path, bool flatten = false) {
  Trace t;
  PathProcs p;
  PathIterInit(path, &p, nullptr);
  p.data = &t;
  p.move = [](Fixed x, Fixed y, PathProcs* q) {
    static_cast<Trace*>(q->data)->ops.push_back("m " + Num(x) + " " + Num(y));
  };
  p.line = [](Fixed x, Fixed y, PathProcs* q) {
    static_cast<Trace*>(q->data)->ops.push_back("l " + Num(x) + " " + Num(y));
  };
  if (!flatten) {
    p.curve = [](Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, PathProcs* q) {
      static_cast<Trace*>(q->data)->ops.push_back("c " + Num(x1) + " " + Num(y1) + " " + Num(x2) + " " + Num(y2) +
                                                  " " + Num(x3) + " " + Num(y3));
    };
  }
  p.close = [](PathProcs* q) { static_cast<Trace*>(q->data)->ops.push_back("z"); };
  Send<sel::PathForAll_t>(path, &p);
  return t.ops;
}

// A closed polygon contour through the points, closed with Close.
Obj PolygonPaths(std::initializer_list<std::pair<double, double>> pts) {
  Obj c = NewCubicPath();
  bool first = true;
  for (auto [x, y] : pts) {
    if (first) {
      Send<sel::Moveto_t>(c, F(x), F(y));
    } else {
      Send<sel::Lineto_t>(c, F(x), F(y));
    }
    first = false;
  }
  Send<sel::Close_t>(c);
  Send<sel::PathCleanup_t>(c);
  return c;
}
Obj Square(double x, double y, double s, bool clockwise = true) {
  return clockwise ? PolygonPaths({{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}})
                   : PolygonPaths({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}});
}
std::vector<PathPoint> Records(Obj c) {
  const PathPoint* r = PointArrayRecords(c);
  return std::vector<PathPoint>(r, r + PointArrayCount(c));
}

class PathsTest : public ModelTest {};

TEST_F(PathsTest, BuildersKeepTheTripleLayout) {
  Obj c = NewCubicPath();
  // Lines and quadratics on an empty contour start it at their end point.
  Send<sel::Lineto_t>(c, F(10), F(0));
  ASSERT_EQ(PointArrayCount(c), 1);
  EXPECT_EQ(Records(c)[0], (PathPoint{F(10), 0, 0, kPointAnchor, 0}));
  Obj q = NewCubicPath();
  Send<sel::Quadto_t>(q, F(5), F(5), F(10), F(0));
  EXPECT_EQ(Records(q), (std::vector<PathPoint>{{F(10), 0, 0, kPointAnchor, 0}}));
  ObjectFree(q);
  Send<sel::Curveto_t>(c, F(20), F(10), F(20), F(20), F(10), F(30));
  Send<sel::Lineto_t>(c, F(10), F(10));
  ASSERT_EQ(PointArrayCount(c), 7);  // 3k + 1 while building
  EXPECT_EQ(Send<sel::PathCountTriples_t>(c), 2);
  const std::vector<uint8_t> kinds{3, 4, 4, 3, 2, 2, 3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Records(c)[i].kind, kinds[i]) << i;
  // Close draws back to the start, then clean-up drops the repeated anchor.
  Send<sel::Close_t>(c);
  EXPECT_TRUE(Send<sel::IsDoubleTriple_t>(c));
  const std::vector<std::string> before = Segments(c);
  Send<sel::PathCleanup_t>(c);
  EXPECT_EQ(PointArrayCount(c), 9);
  EXPECT_EQ(before, (std::vector<std::string>{"m 10 0", "c 20 10 20 20 10 30", "l 10 10", "l 10 0", "z"}));
  // The same shape: the closing line is now drawn by close.
  EXPECT_EQ(Segments(c), (std::vector<std::string>{"m 10 0", "c 20 10 20 20 10 30", "l 10 10", "z"}));
  // Triple 0's incoming control is the last record.
  PathTriple t;
  Send<sel::PathGetTriple_t>(c, 0, &t);
  EXPECT_EQ(t.in, Records(c)[8]);
  // A second clean-up changes nothing; reversing twice restores the records.
  const std::vector<PathPoint> clean = Records(c);
  Send<sel::PathCleanup_t>(c);
  EXPECT_EQ(Records(c), clean);
  Send<sel::Reverse_t>(c);
  EXPECT_EQ(Records(c)[0], clean[0]);  // A0 stays first
  Send<sel::Reverse_t>(c);
  EXPECT_EQ(Records(c), clean);
  ObjectFree(c);
}

TEST_F(PathsTest, AGatheredContourHasTheRecordsOfOneBuiltCallByCall) {
  // Each call: 'm' move, 'l' line, 'c' curve, at the step's own points.
  const std::vector<std::string> cases{"mlcl", "mcclm", "l", "cl", "m", "mmcl", "lc"};
  CubicContourBuilder builder;
  for (const std::string& calls : cases) {
    Obj direct = NewCubicPath();
    Obj gathered = NewCubicPath();
    Fixed v = F(3);
    for (char call : calls) {
      v += F(7);
      if (call == 'm') {
        Send<sel::Moveto_t>(direct, v, -v);
        builder.Moveto(v, -v);
      } else if (call == 'l') {
        Send<sel::Lineto_t>(direct, -v, v);
        builder.Lineto(-v, v);
      } else {
        Send<sel::Curveto_t>(direct, v, v, v + 1, v + 2, -v, v + 3);
        builder.Curveto(v, v, v + 1, v + 2, -v, v + 3);
      }
    }
    builder.AppendTo(gathered);
    EXPECT_EQ(builder.Count(), 0) << calls;  // ready for the next contour
    EXPECT_EQ(Records(gathered), Records(direct)) << calls;
    EXPECT_EQ(ObjectGetCount(gathered), ObjectGetCount(direct)) << calls;
    ObjectFree(direct);
    ObjectFree(gathered);
  }
}

TEST_F(PathsTest, CleanupOfOpenAndTinyContours) {
  struct Case {
    int segments;
    int records;
  } cases[] = {{0, 3}, {1, 6}, {3, 12}};
  for (const Case& k : cases) {
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, 0, 0);
    for (int i = 1; i <= k.segments; ++i) Send<sel::Lineto_t>(c, F(10 * i), F(i % 2 ? 5 : 0));
    Send<sel::PathCleanup_t>(c);
    EXPECT_EQ(PointArrayCount(c), k.records) << k.segments;
    EXPECT_EQ(Segments(c).size(), static_cast<size_t>(k.segments + 1)) << "a move, the lines, no close";
    if (k.segments == 0) {
      // One anchor: its controls are line controls on it.
      EXPECT_EQ(Records(c)[1].kind, kPointLine);
      EXPECT_EQ(Records(c)[2].kind, kPointLine);
    }
    ObjectFree(c);
  }
  Obj empty = NewCubicPath();
  Send<sel::PathCleanup_t>(empty);
  EXPECT_EQ(PointArrayCount(empty), 0);
  EXPECT_TRUE(Segments(empty).empty());
  ObjectFree(empty);
}

TEST_F(PathsTest, TripleStepsDeletionsAndIndexChecks) {
  Obj open = NewCubicPath();
  Send<sel::Moveto_t>(open, 0, 0);
  Send<sel::Lineto_t>(open, F(10), 0);
  Send<sel::Lineto_t>(open, F(20), 0);
  Send<sel::PathCleanup_t>(open);
  EXPECT_EQ(Send<sel::PathNextTriple_t>(open, 2, 1, nullptr), 0);
  EXPECT_EQ(Send<sel::PathNextConnectedTriple_t>(open, 2, 1, nullptr), -1);
  EXPECT_EQ(Send<sel::PathNextConnectedTriple_t>(open, 0, -1, nullptr), -1);
  // Records outside the array fail with -108 instead of touching memory.
  PathPoint p;
  for (int32_t i : {-1, 9, 100000}) {
    const CaughtFailure f = CatchFailure([&] { Send<sel::GetPoint_t>(open, i, &p); });
    EXPECT_TRUE(f.failed && f.code == kFailNoMemory) << i;
    const CaughtFailure g = CatchFailure([&] { Send<sel::SetPhysPoint_t>(open, i, &p); });
    EXPECT_TRUE(g.failed && g.code == kFailNoMemory) << i;
  }
  ObjectFree(open);

  Obj c = Square(0, 0, 100);
  Send<sel::PathDeleteTriple_t>(c, 0);
  EXPECT_TRUE(Send<sel::IsClosed_t>(c));
  EXPECT_EQ(PointArrayPointAt(c, 0), (FixPoint{0, F(100)}));
  Send<sel::PathDeleteTriple_t>(c, 0);
  Send<sel::PathDeleteTriple_t>(c, 0);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(c), 1);
  EXPECT_FALSE(Send<sel::IsClosed_t>(c)) << "one triple is open";
  ObjectFree(c);

  // Deletions asked for during a walk happen after it, so later triples
  // keep their indexes.
  Obj d = Square(0, 0, 100);
  std::vector<int32_t> seen;
  Send<sel::PathTripleForAll_t>(
      d,
      [](TripleVisit* v, void* data) {
        static_cast<std::vector<int32_t>*>(data)->push_back(v->index);
        v->remove = v->index % 2 == 0;
        return false;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Send<sel::PathCountTriples_t>(d), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_NE(Records(d)[3 * i].flags, 0xFFFF);
  ObjectFree(d);
}

TEST_F(PathsTest, DirectionIsCachedAndForgotten) {
  Obj c = Square(0, 0, 100);
  EXPECT_EQ(Send<sel::IsClockwise_t>(c), 1);
  EXPECT_TRUE(Send<sel::GetPathFlags_t>(c) & kPathDirectionKnown);
  PathPoint p = Records(c)[3];
  Send<sel::SetPoint_t>(c, 3, &p);  // same position: the cache stays
  EXPECT_TRUE(Send<sel::GetPathFlags_t>(c) & kPathDirectionKnown);
  Send<sel::Reverse_t>(c);
  EXPECT_TRUE(Send<sel::GetPathFlags_t>(c) & kPathDirectionKnown);
  EXPECT_EQ(Send<sel::IsClockwise_t>(c), 0);
  p = Records(c)[3];
  p.x += F(1);
  Send<sel::SetPoint_t>(c, 3, &p);
  EXPECT_FALSE(Send<sel::GetPathFlags_t>(c) & kPathDirectionKnown);
  EXPECT_EQ(Send<sel::IsClockwise_t>(c), 0);
  Send<sel::SetClosed_t>(c, true);
  EXPECT_FALSE(Send<sel::GetPathFlags_t>(c) & kPathDirectionKnown) << "SetClosed always forgets";
  Send<sel::SetClosed_t>(c, false);
  EXPECT_EQ(Send<sel::IsClockwise_t>(c), -1);
  EXPECT_FALSE(Send<sel::GetPathFlags_t>(c) & kPathDirectionKnown);
  ObjectFree(c);
  // A vertical edge back and forth: clockwise when the point after the
  // lowest one lies above the point before it.
  Obj v = PolygonPaths({{0, 0}, {0, 100}, {0, 50}});
  EXPECT_EQ(Send<sel::IsClockwise_t>(v), 1);
  ObjectFree(v);
}

TEST_F(PathsTest, ShapesOfTheDefaultHandlers) {
  struct Case {
    double rx, ry;
    bool closed;
    int lines, curves;
  } cases[] = {{0, 0, true, 4, 0}, {0, 0, false, 4, 0}, {50, 25, true, 0, 4}, {80, 80, true, 0, 4}, {10, 10, true, 4, 4}};
  for (const Case& k : cases) {
    struct Count {
      int moves = 0, lines = 0, curves = 0, closes = 0;
    } n;
    PathProcs p;
    PathIterInit(nullptr, &p, nullptr);
    p.pathFlags = k.closed ? kPathClosed : 0;
    p.data = &n;
    p.move = [](Fixed, Fixed, PathProcs* q) { ++static_cast<Count*>(q->data)->moves; };
    p.line = [](Fixed, Fixed, PathProcs* q) { ++static_cast<Count*>(q->data)->lines; };
    p.curve = [](Fixed, Fixed, Fixed, Fixed, Fixed, Fixed, PathProcs* q) { ++static_cast<Count*>(q->data)->curves; };
    p.close = [](PathProcs* q) { ++static_cast<Count*>(q->data)->closes; };
    p.roundRect(0, 0, F(100), F(50), F(k.rx), F(k.ry), &p);
    EXPECT_EQ(n.moves, 1);
    EXPECT_EQ(n.lines, k.lines) << k.rx;
    EXPECT_EQ(n.curves, k.curves) << k.rx;
    EXPECT_EQ(n.closes, k.closed ? 1 : 0);
  }
}

TEST_F(PathsTest, BoundsAndExtremes) {
  Obj comp = NewCompPathObject();
  FixRect box;
  PathBBoxCalc(comp, &box);
  EXPECT_EQ(box, kFixRectEmpty);
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, F(5), F(7));
  Send<sel::Lineto_t>(c, F(5), F(7));
  PathBBoxCalc(c, &box);
  EXPECT_EQ(box, (FixRect{F(5), F(7), F(5), F(7)}));
  // Controls sticking out: the box of the curve, not of its controls.
  Send<sel::Curveto_t>(c, F(5), F(107), F(105), F(107), F(105), F(7));
  PathBBoxCalc(c, &box);
  EXPECT_NEAR(FixedToDouble(box.top), 82, 0.01);
  EXPECT_EQ(box.right, F(105));
  ObjectFree(c);
  ObjectFree(comp);

  Obj sq = Square(0, 0, 100);
  const struct {
    int side;
    FixPoint anchor;
  } sides[] = {{1, {F(100), F(100)}}, {2, {0, F(100)}}, {3, {0, 0}}, {4, {F(100), 0}}, {9, {0, 0}}};
  for (const auto& s : sides) {
    PathTriple t;
    Send<sel::PathGetTriple_t>(sq, PathExtremeTriple(sq, s.side), &t);
    EXPECT_EQ((FixPoint{t.anchor.x, t.anchor.y}), s.anchor) << s.side;
  }
  ObjectFree(sq);
}

// Curves whose control points and ends come within a few units of the box
// the rest of the outline makes (inside and out, 1/65536 steps), on outlines
// small and near the largest coordinates: the box is always the union of
// every segment's measured box, also where a curve is left unmeasured.
TEST_F(PathsTest, BoundsEqualEveryCurveMeasured) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>((seed >> 4) % range);
  };
  for (int round = 0; round < 400; ++round) {
    const Fixed size = F(50 + next(round % 2 ? 200 : 32000));
    // A coordinate on an edge, just inside or outside it, or anywhere.
    auto coordinate = [&]() -> Fixed {
      const int32_t kind = next(5);
      const int32_t offset = next(16 << 16) - (4 << 16);
      if (kind == 0) return offset;
      if (kind == 1) return size - offset;
      if (kind == 2) return next(2) ? 0 : size;
      return next(static_cast<uint32_t>(size));
    };
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, 0, 0);
    Send<sel::Lineto_t>(c, 0, size);
    Send<sel::Lineto_t>(c, size, size);
    Send<sel::Lineto_t>(c, size, 0);
    FixRect expected{0, 0, size, size};
    FixPoint current{size, 0};
    for (int k = 0; k < 12; ++k) {
      const FixBezier seg{current, {coordinate(), coordinate()}, {coordinate(), coordinate()},
                          {next(2) ? size : next(static_cast<uint32_t>(size)), next(static_cast<uint32_t>(size))}};
      Send<sel::Curveto_t>(c, seg.p1.x, seg.p1.y, seg.p2.x, seg.p2.y, seg.p3.x, seg.p3.y);
      FixRect b;
      BezierBounds(seg, &b);
      FixRectUnion(expected, b, &expected);
      current = seg.p3;
    }
    FixRectExtendPoint(&expected, 0, 0);
    FixRect box;
    PathBBoxCalc(c, &box);
    ASSERT_EQ(box, expected) << "round " << round;
    ObjectFree(c);
  }
}

TEST_F(PathsTest, CorrectDirectionNestsAndOrders) {
  // Three nested rings, listed inside out and all counter-clockwise.
  Obj comp = NewCompPathObject();
  Obj inner = Square(40, 40, 20, false), middle = Square(20, 20, 60, false), outer = Square(0, 0, 100, false);
  for (Obj c : {inner, middle, outer}) CompPathAppend(comp, c);
  Obj dot = NewCubicPath();
  Send<sel::Moveto_t>(dot, F(500), F(500));
  Send<sel::PathCleanup_t>(dot);
  CompPathAppend(comp, dot);
  Obj ref = NewCharCompPath(nullptr, MatrixFixedIdentity(), 65);
  CompPathAppend(comp, ref);
  EXPECT_TRUE(PathCorrectDirection(comp));
  Obj list = Send<sel::GetPathList_t>(comp);
  ASSERT_EQ(MListSize(list), 5);
  EXPECT_EQ(MListAt(list, 0), ref) << "references first";
  EXPECT_EQ(MListAt(list, 1), outer);
  EXPECT_EQ(MListAt(list, 2), middle);
  EXPECT_EQ(MListAt(list, 3), inner);
  EXPECT_EQ(MListAt(list, 4), dot) << "single anchors last";
  EXPECT_EQ(Send<sel::IsClockwise_t>(outer), 1);
  EXPECT_EQ(Send<sel::IsClockwise_t>(middle), 0);
  EXPECT_EQ(Send<sel::IsClockwise_t>(inner), 1);
  EXPECT_FALSE(PathCorrectDirection(comp)) << "a corrected outline stays";
  ObjectFree(comp);

  // Same depth: the right one first side by side, the upper one stacked.
  for (const auto& [dx, dy] : {std::pair{50.0, 0.0}, std::pair{0.0, 50.0}}) {
    Obj pair = NewCompPathObject();
    Obj first = Square(0, 0, 10), second = Square(dx, dy, 10);
    CompPathAppend(pair, first);
    CompPathAppend(pair, second);
    EXPECT_TRUE(PathCorrectDirection(pair));
    EXPECT_EQ(MListAt(Send<sel::GetPathList_t>(pair), 0), second) << dx;
    ObjectFree(pair);
  }
  Obj refsOnly = NewCompPathObject();
  CompPathAppend(refsOnly, NewCharCompPath(nullptr, MatrixFixedIdentity(), 1));
  EXPECT_FALSE(PathCorrectDirection(refsOnly));
  ObjectFree(refsOnly);
}

TEST_F(PathsTest, ResumableSegmentWalk) {
  // Two squares in a composite; the walk stops on the second square's
  // second segment and leaves a resume record naming the segment after it.
  Obj comp = NewCompPathObject();
  Obj first = Square(0, 0, 10), second = Square(20, 0, 10);
  CompPathAppend(comp, first);
  CompPathAppend(comp, second);
  struct Walk {
    std::vector<int32_t> starts;
    int32_t stopAt = -1;
  } walk;
  SegmentResume resume;
  resume.data = &walk;
  const SegmentCallback record = [](SegmentVisit* v, void* data) {
    auto* r = static_cast<SegmentResume*>(data);
    auto* w = static_cast<Walk*>(r->data);
    w->starts.push_back(v->startIndex);
    if (v->startIndex != w->stopAt) return false;
    *r = SegmentResume{v->contour, v->startLocal + 1, true, w};
    return true;
  };
  walk.stopAt = 5;
  EXPECT_TRUE(Send<sel::PathTripleSegForAllSel_t>(comp, record, &resume));
  EXPECT_EQ(walk.starts, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(resume.resume);
  EXPECT_EQ(resume.contour, second);
  walk.starts.clear();
  walk.stopAt = -1;
  EXPECT_FALSE(Send<sel::PathTripleSegForAllSel_t>(comp, record, &resume));
  EXPECT_EQ(walk.starts, (std::vector<int32_t>{6, 7})) << "global indexes after the resume point";
  EXPECT_FALSE(resume.resume);
  // A contour asked to resume in another contour walks nothing; one asked
  // to resume beyond its triples walks nothing and clears the flag.
  walk.starts.clear();
  resume = SegmentResume{second, 1, true, &walk};
  EXPECT_FALSE(Send<sel::PathTripleSegForAllSel_t>(first, record, &resume));
  EXPECT_TRUE(walk.starts.empty());
  EXPECT_TRUE(resume.resume);
  resume.index = 9;
  EXPECT_FALSE(Send<sel::PathTripleSegForAllSel_t>(second, record, &resume));
  EXPECT_TRUE(walk.starts.empty());
  EXPECT_FALSE(resume.resume);
  // Without the flag a contour walks from its start.
  EXPECT_FALSE(Send<sel::PathTripleSegForAllSel_t>(second, record, &resume));
  EXPECT_EQ(walk.starts, (std::vector<int32_t>{0, 1, 2, 3}));
  ObjectFree(comp);
}

TEST_F(PathsTest, RectanglesStartAtTheirCorner) {
  // The first point drawn for each start corner; radii put eight arc ends
  // on the list (the anchors of the top, right, bottom and left edges).
  struct Case {
    double rx;
    uint32_t corner;
    bool reversed;
    std::string move;
    int lines, curves;
  } cases[] = {
      {0, 0, false, "m 0 50", 4, 0},   {0, 1, false, "m 100 50", 4, 0}, {0, 2, false, "m 100 0", 4, 0},
      {0, 3, false, "m 0 0", 4, 0},    {0, 5, false, "m 100 50", 4, 0}, {0, 1, true, "m 100 50", 4, 0},
      {10, 0, false, "m 10 50", 4, 4}, {10, 2, false, "m 100 40", 4, 4}, {10, 7, false, "m 0 40", 4, 4},
      {10, 3, true, "m 100 10", 4, 4},
  };
  for (const Case& k : cases) {
    struct Out {
      std::vector<std::string> ops;
      int lines = 0, curves = 0;
    } out;
    PathProcs p;
    PathIterInit(nullptr, &p, nullptr);
    p.pathFlags = kPathClosed | k.corner | (k.reversed ? kPathCounterClockwise : 0);
    p.data = &out;
    p.move = [](Fixed x, Fixed y, PathProcs* q) {
      static_cast<Out*>(q->data)->ops.push_back("m " + Num(x) + " " + Num(y));
    };
    p.line = [](Fixed x, Fixed y, PathProcs* q) {
      auto* o = static_cast<Out*>(q->data);
      ++o->lines;
      o->ops.push_back("l " + Num(x) + " " + Num(y));
    };
    p.curve = [](Fixed, Fixed, Fixed, Fixed, Fixed x, Fixed y, PathProcs* q) {
      auto* o = static_cast<Out*>(q->data);
      ++o->curves;
      o->ops.push_back("c " + Num(x) + " " + Num(y));
    };
    p.roundRect(0, 0, F(100), F(50), F(k.rx), F(k.rx), &p);
    const std::string where = std::to_string(k.rx) + " corner " + std::to_string(k.corner);
    ASSERT_FALSE(out.ops.empty());
    EXPECT_EQ(out.ops.front(), k.move) << where;
    EXPECT_EQ(out.ops.back().substr(2), k.move.substr(2)) << where << ": the figure ends where it started";
    EXPECT_EQ(out.lines, k.lines) << where;
    EXPECT_EQ(out.curves, k.curves) << where;
  }
}

TEST_F(PathsTest, PerspectiveMatricesReachEveryPoint) {
  // Shifted, turned about the y axis, then seen in perspective.
  Matrix3D persp, turn, shift;
  Matrix3DSetPerspective(&persp, 400);
  Matrix3DSetRotateY(&turn, 30);
  Matrix3DSetTranslateFixed(&shift, F(5), F(-3), 0);
  Matrix3DConcat(turn, &persp);
  Matrix3DConcat(shift, &persp);
  auto at = [&](double x, double y) {
    FixPoint q;
    Matrix3DTransformPointFixed(persp, F(x), F(y), &q);
    return q;
  };
  auto mapped = [&](double x, double y) { return "m " + Num(at(x, y).x) + " " + Num(at(x, y).y); };
  // Not an affine map: opposite edges of the square no longer match.
  EXPECT_NE(at(100, 100).y - at(0, 100).y, at(100, 0).y - at(0, 0).y);
  // The points each move and line receive, the record's matrix checked
  // after the walk.
  const AnyMatrix any = persp;
  auto points = [&](Obj path) {
    std::vector<std::string> seen;
    PathProcs p;
    PathIterInit(path, &p, &any);
    p.data = &seen;
    p.move = [](Fixed x, Fixed y, PathProcs* q) {
      static_cast<std::vector<std::string>*>(q->data)->push_back("m " + Num(x) + " " + Num(y));
    };
    p.line = p.move;
    Send<sel::PathForAll_t>(path, &p);
    EXPECT_FALSE(p.identity) << "the record's matrix stays the perspective";
    return seen;
  };
  Obj sq = Square(0, 0, 100);
  std::vector<std::string> seen = points(sq);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], mapped(0, 0));
  EXPECT_EQ(seen[2], mapped(100, 100));

  // Through a reference: the reference's matrix first, then the perspective.
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  CompPathAppend(TagDictGet(FontGetChar(font, 65, nullptr, 1), tag::path), Square(0, 0, 10));
  Obj outline = TagDictGet(FontGetChar(font, 66, nullptr, 1), tag::path);
  Matrix twice;
  MatrixSetScale(&twice, F(2), F(2));
  CompPathAppend(outline, NewCharCompPath(font, twice, 65));
  seen = points(outline);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], mapped(20, 20));
  ObjectRelease(doc);
  ObjectFree(sq);
}

TEST_F(PathsTest, PortBoundsMeasureThePathAlone) {
  const PortOps saved = ProcessPortOps();
  FillRecordingPortOps(&ProcessPortOps());
  RecordingPortReset();
  PortOps& ops = ProcessPortOps();
  // A path already in the port, under a scaled port transform.
  ops.scale(F(2), F(2));
  ops.moveTo(F(-500), F(-500));
  ops.lineTo(F(-400), F(-500));
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, F(5), F(7));
  Send<sel::Curveto_t>(c, F(5), F(107), F(105), F(107), F(105), F(7));
  Send<sel::Close_t>(c);
  FixRect port, segments;
  PathPortBounds(c, &port);
  PathBBoxCalc(c, &segments);
  EXPECT_NEAR(FixedToDouble(port.left), FixedToDouble(segments.left), 0.01);
  EXPECT_NEAR(FixedToDouble(port.right), FixedToDouble(segments.right), 0.01);
  EXPECT_NEAR(FixedToDouble(port.top), FixedToDouble(segments.top), 0.2) << "the curve, not its controls";
  EXPECT_NEAR(FixedToDouble(port.bottom), FixedToDouble(segments.bottom), 0.01);
  FixRect before;
  ops.pathBounds(&before);
  EXPECT_EQ(before, (FixRect{F(-500), F(-500), F(-400), F(-500)})) << "the port's own path comes back";
  Obj empty = NewCubicPath();
  PathPortBounds(empty, &port);
  EXPECT_EQ(port, kFixRectEmpty);
  ObjectFree(empty);
  ObjectFree(c);
  // Without a port table the segments give the box.
  ProcessPortOps() = PortOps{};
  Obj sq = Square(0, 0, 10);
  PathPortBounds(sq, &port);
  EXPECT_EQ(port, (FixRect{0, 0, F(10), F(10)}));
  ObjectFree(sq);
  ProcessPortOps() = saved;
  RecordingPortReset();
}

TEST_F(PathsTest, CorrectDirectionCanBeCancelled) {
  // A progress window whose Cancel is pressed at the n-th check.
  struct Cancelling : ProgressService {
    int checks = 0;
    int cancelAt = 0;
    void ProgressSetMax(int, int32_t, bool) override {}
    void ProgressSetValue(int, int32_t) override {}
    void ProgressAdvance(int, int32_t) override {}
    void ProgressCheckCancel() override {
      if (++checks == cancelAt) RaiseFailure(kFailStop, 0);
    }
  } progress;
  SetProgressService(&progress);
  for (int at : {1, 3}) {
    Obj comp = NewCompPathObject();
    Obj inner = Square(40, 40, 20, false), outer = Square(0, 0, 100, false);
    CompPathAppend(comp, inner);
    CompPathAppend(comp, outer);
    progress.checks = 0;
    progress.cancelAt = at;
    const CaughtFailure f = CatchFailure([&] { PathCorrectDirection(comp); });
    EXPECT_TRUE(f.failed && f.code == kFailStop) << at;
    EXPECT_EQ(Send<sel::IsClockwise_t>(outer), 1) << "turned before the cancel, stays turned";
    EXPECT_EQ(MListAt(Send<sel::GetPathList_t>(comp), 0), outer);
    ObjectFree(comp);
  }
  // Uncancelled, the checks come before each centre and each ordering step.
  Obj comp = NewCompPathObject();
  for (double x : {0.0, 20.0, 40.0}) CompPathAppend(comp, Square(x, 0, 10));
  progress.checks = 0;
  progress.cancelAt = -1;
  PathCorrectDirection(comp);
  EXPECT_EQ(progress.checks, 3 + 2);
  ObjectFree(comp);
  SetProgressService(nullptr);
}

// A font whose characters 1..n each hold a square and a reference to the
// next number (the last one to `last`).
Obj ChainDocument(int n, int last) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  for (int i = 1; i <= n; ++i) {
    Obj ch = FontGetChar(font, i, nullptr, 1);
    Obj comp = TagDictGet(ch, tag::path);
    CompPathAppend(comp, Square(i, 0, 1));
    Matrix m;
    MatrixSetTranslate(&m, F(1), 0);
    CompPathAppend(comp, NewCharCompPath(font, m, i == n ? last : i + 1));
  }
  return doc;
}

TEST_F(PathsTest, ComponentWalksAreGuarded) {
  // A -> B -> A and a self-reference: walks end, the check reports 11202.
  for (int n : {1, 2}) {
    Obj doc = ChainDocument(n, 1);
    Obj font = TagDictGet(doc, tag::font);
    Obj a = FontGetChar(font, 1, nullptr, 0);
    FixRect box;
    CharGetBBox(a, &box);
    EXPECT_EQ(box.left, F(1));
    EXPECT_GT(Send<sel::GetPointCount_t>(TagDictGet(a, tag::path)), 0);
    EXPECT_TRUE(Send<sel::IsClosed_t>(TagDictGet(a, tag::path)));
    int reached = 0;
    ForAllComps(a, [](Obj, void* d) { ++*static_cast<int*>(d); }, &reached);
    EXPECT_EQ(reached, n - 1);
    const CaughtFailure f = CatchFailure([&] { CharCheckComponents(a); });
    EXPECT_TRUE(f.failed && f.code == kFailSelfReference) << n;
    // And a document holding the cycle is refused on reading.
    int16_t failure = 0;
    Obj read = Read(Write(doc), &failure);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(failure, kFailSelfReference);
    ObjectRelease(doc);
  }
  // A chain 1,000 deep draws to the depth limit and no further.
  Obj doc = ChainDocument(1000, 0);
  Obj first = FontGetChar(TagDictGet(doc, tag::font), 1, nullptr, 0);
  FixRect box;
  CharGetBBox(first, &box);
  EXPECT_EQ(box.right, F(2 * kMaxComponentDepth));
  ObjectRelease(doc);
}

TEST_F(PathsTest, CompositeNumberingAndReferences) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  Obj base = FontGetChar(font, 65, nullptr, 1);
  CompPathAppend(TagDictGet(base, tag::path), Square(0, 0, 10));
  Obj ch = FontGetChar(font, 66, nullptr, 1);
  Obj comp = TagDictGet(ch, tag::path);
  CompPathAppend(comp, Square(0, 0, 100));
  Matrix m;
  MatrixSetScale(&m, F(2), F(2));
  Obj ref = NewCharCompPath(font, m, 65);
  CompPathAppend(comp, ref);
  CompPathAppend(comp, PolygonPaths({{200, 0}, {300, 0}, {250, 50}}));
  EXPECT_EQ(Send<sel::PathCountTriples_t>(comp), 7) << "references count no triples";
  EXPECT_EQ(Send<sel::PathNextTriple_t>(comp, 6, 1, nullptr), 0);
  EXPECT_EQ(Send<sel::PathNextConnectedTriple_t>(comp, 6, 1, nullptr), 4) << "stays in its contour";
  PathTriple t;
  Send<sel::PathGetTriple_t>(comp, 5, &t);
  EXPECT_EQ(t.anchor.x, F(300));
  TripleLocation at;
  EXPECT_NE(Send<sel::PathTripleInfo_t>(comp, 5, &at), nullptr);
  EXPECT_EQ(at.index, 1);
  EXPECT_EQ(at.ordinal, 1);
  EXPECT_EQ(at.tripleCount, 3);
  EXPECT_EQ(at.triple.anchor.x, F(300));
  EXPECT_EQ(Send<sel::PathTripleInfo_t>(comp, 7, &at), nullptr);
  EXPECT_EQ(Send<sel::GetPointCount_t>(ref), 12);
  FixRect box, moved;
  Send<sel::FindCompBBox_t>(ref, &box, &moved);
  EXPECT_EQ(moved, (FixRect{0, 0, F(20), F(20)}));
  // TransformComp with the identity keeps the matrix.
  Send<sel::TransformComp_t>(ref, &MatrixFixedIdentity());
  Matrix back;
  Send<sel::GetMatrix_t>(ref, &back, nullptr);
  EXPECT_TRUE(MatrixEqual(back, m));
  // SetFirstPath (n - 1) moves the last member to the front.
  Obj list = Send<sel::GetPathList_t>(comp);
  Obj last = MListAt(list, 2);
  Send<sel::SetFirstPath_t>(comp, 2);
  list = Send<sel::GetPathList_t>(comp);
  EXPECT_EQ(MListAt(list, 0), last);
  EXPECT_EQ(MListAt(list, 2), ref);
  EXPECT_EQ(CountCharComps(ch), 1);

  // The document round trip keeps every contour and the reference.
  const std::string bytes = Write(doc);
  Obj read = Read(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Write(read), bytes);
  Obj readComp = TagDictGet(FontGetChar(TagDictGet(read, tag::font), 66, nullptr, 0), tag::path);
  Obj readList = Send<sel::GetPathList_t>(readComp);
  ASSERT_EQ(MListSize(readList), 3);
  EXPECT_TRUE(PathsEqual(MListAt(readList, 0), MListAt(list, 0)));
  Obj readRef = MListAt(readList, 2);
  ASSERT_TRUE(ObjectIsKindOf(readRef, kClass_CharCompPath));
  EXPECT_EQ(Send<sel::GetCharCompChar_t>(readRef), FontGetChar(TagDictGet(read, tag::font), 65, nullptr, 0));
  ObjectRelease(read);
  ObjectRelease(doc);
}

TEST_F(PathsTest, HostileContoursReadSafely) {
  // Records written with kinds outside 1..5, or a stored count that is not
  // the records', make the document unreadable (4).
  struct Case {
    uint8_t kind;
    int32_t countDelta;
  } cases[] = {{0, 0}, {6, 0}, {0xFF, 0}, {kPointAnchor, 1}, {kPointAnchor, -1}};
  for (const Case& k : cases) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj ch = FontGetChar(TagDictGet(doc, tag::font), 65, nullptr, 1);
    Obj c = Square(0, 0, 100);
    CompPathAppend(TagDictGet(ch, tag::path), c);
    reinterpret_cast<PathPoint*>(ObjectGetElements(c))[0].kind = k.kind;
    SetField<int32_t>(c->data, 12, PointArrayCount(c) + k.countDelta);
    const std::string bytes = Write(doc);
    ObjectRelease(doc);
    int16_t failure = 0;
    Obj read = Read(bytes, &failure);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(failure, kFailBadDocument) << int(k.kind) << " " << k.countDelta;
    if (read) ObjectRelease(read);
  }
}

// A contour made of raw records, as a file may carry it.
Obj RawContour(std::initializer_list<PathPoint> records, bool closed) {
  Obj c = NewCubicPath();
  PointArraySetCount(c, static_cast<int32_t>(records.size()));
  std::copy(records.begin(), records.end(), reinterpret_cast<PathPoint*>(ObjectGetElements(c)));
  Send<sel::SetClosed_t>(c, closed);
  return c;
}

TEST_F(PathsTest, HostileShapesWalkSafely) {
  // Outlines a file may carry: record counts off the triple layout, points
  // all in one place, no area, a figure eight, the coordinate limits, a
  // list member that is no path and references without a font, a
  // character or a transform.  Each is read back, then measured, walked,
  // cleaned, corrected and reversed: the walks end and nothing is drawn
  // from outside the records.
  const Fixed big = F(32767), small = -F(32767);
  const PathPoint a{0, 0, 0, kPointAnchor, 0}, l{0, 0, 0, kPointLine, 0}, far{big, small, 0, kPointAnchor, 0};
  const PathPoint c1{small, big, 0, kPointCubic, 0}, q{big, big, 0, kPointQuad, 0};
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  Obj outline = TagDictGet(FontGetChar(font, 65, nullptr, 1), tag::path);
  for (bool closed : {true, false}) {
    CompPathAppend(outline, RawContour({}, closed));
    CompPathAppend(outline, RawContour({a}, closed));
    CompPathAppend(outline, RawContour({a, l}, closed));
    CompPathAppend(outline, RawContour({a, l, l, far}, closed));
    CompPathAppend(outline, RawContour({a, c1, q, far, l}, closed));
    CompPathAppend(outline, RawContour({far, c1, c1, far, q, q, far}, closed));
    CompPathAppend(outline, RawContour({a, l, l, a, l, l, a, l, l}, closed));  // all in one place
  }
  CompPathAppend(outline, PolygonPaths({{0, 0}, {100, 0}, {200, 0}}));                      // no area
  CompPathAppend(outline, PolygonPaths({{0, 0}, {100, 100}, {100, 0}, {0, 100}}));          // a figure eight
  CompPathAppend(outline, PolygonPaths({{-32767, -32767}, {-32767, 32767}, {32767, 32767}, {32767, -32767}}));
  MListInsLast(Send<sel::GetPathList_t>(outline), NewMStringValue("no path"));
  CompPathAppend(outline, NewCharCompPath(nullptr, MatrixFixedIdentity(), 66));
  CompPathAppend(outline, NewCharCompPath(font, MatrixFixedIdentity(), 4000));
  Obj bare = NewCharCompPath(font, MatrixFixedIdentity(), 65);
  ObjectRelease(GetObjField(bare->data, 12));  // the Xform
  SetObjField(bare->data, 12, nullptr);
  CompPathAppend(TagDictGet(FontGetChar(font, 67, nullptr, 1), tag::path), bare);
  int16_t failure = 0;
  Obj read = Read(Write(doc), &failure);
  ObjectRelease(doc);
  ASSERT_NE(read, nullptr) << failure;
  Obj readFont = TagDictGet(read, tag::font);
  for (int32_t number : {65, 67}) {
    Obj ch = FontGetChar(readFont, number, nullptr, 0);
    Obj path = TagDictGet(ch, tag::path);
    FixRect box;
    CharGetBBox(ch, &box);
    PathBBoxCalc(path, &box);
    PathPortBounds(path, &box);
    (void)Segments(path, true);
    (void)Send<sel::GetPointCount_t>(path);
    (void)Send<sel::IsClosed_t>(path);
    Obj list = Send<sel::GetPathList_t>(path);
    for (int32_t i = 0; i < MListSize(list); ++i) {
      Obj m = MListAt(list, i);
      if (ObjectIsKindOf(m, kClass_CubicPath)) (void)Send<sel::IsClockwise_t>(m);
    }
    int32_t visits = 0;
    Send<sel::PathTripleSegForAll_t>(
        path, [](SegmentVisit*, void* d) { return ++*static_cast<int32_t*>(d) > 1000; }, &visits);
    EXPECT_LT(visits, 1000);
    Send<sel::PathTripleForAll_t>(path, [](TripleVisit*, void*) { return false; }, nullptr);
    PathCorrectDirection(path);
    Send<sel::PathCleanup_t>(path);
    Send<sel::Reverse_t>(path);
    PathCorrectDirection(path);
    (void)Segments(path, true);
  }
  // The reference without a transform draws through the identity.
  Obj bareRead = MListAt(Send<sel::GetPathList_t>(TagDictGet(FontGetChar(readFont, 67, nullptr, 0), tag::path)), 0);
  Matrix m;
  Send<sel::GetMatrix_t>(bareRead, &m, nullptr);
  EXPECT_TRUE(MatrixEqual(m, MatrixFixedIdentity()));
  ObjectRelease(read);
}

TEST_F(PathsTest, OpenDocumentFinders) {
  Obj a = ObjectRetain(NewDocumentWithNewFont());
  Obj b = ObjectRetain(NewDocumentWithNewFont());
  TagDictPutPSString(TagDictGet(a, tag::font), tag::FamilyName, 0, "Alpha");
  Obj file = NewMStringValue("/fonts/a.kip");
  TagDictPutObj(a, tag::file, 0, file);
  TagDictPutObj(b, tag::importedfile, 0, NewMStringValue("/fonts/a.kip"));
  services_.fontWindowDocuments = {a, b};
  int count = 0;
  ForEachFontDocument([](Obj, void* d) { ++*static_cast<int*>(d); }, &count);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(FontDocWithFamilyName("Alpha"));
  EXPECT_FALSE(FontDocWithFamilyName("Alph"));
  EXPECT_EQ(FindDocByFile(file, nullptr), b) << "the last in window order";
  EXPECT_EQ(FindDocByFile(file, b), a) << "never the excluded one";
  services_.fontWindowDocuments.clear();
  EXPECT_EQ(FindDocByFile(file, nullptr), nullptr);
  ObjectRelease(a);
  ObjectRelease(b);
}

}  // namespace
}  // namespace kip::testing
