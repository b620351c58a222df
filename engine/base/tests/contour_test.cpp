// Nodes and the contour's node store.
#include "kip/engine/contour.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kip/engine/blend.h"
#include "kip/engine/memory.h"
#include "support/contour_builder.h"

namespace eng {
namespace {

using testsupport::Build;
using testsupport::NodeBytes;

TEST(NODE, LayoutIsPointMajorWithMastersSideBySide) {
  // Two masters, a curve node: 2 + 4·2·3 bytes; point 2 of master 1 at byte
  // 2 + 4·(2·2 + 1).
  NODE n(2, kNodeCurve, nullptr);
  EXPECT_EQ(n.Size(2), 26);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(n.PointAt(2, 1, 2)) - reinterpret_cast<const uint8_t*>(&n), 22);
  // A move node of one master is 6 bytes and the next node starts behind it.
  NODE move(1, kNodeMove, nullptr);
  EXPECT_EQ(move.Size(1), 6);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(move.Next(1)) - reinterpret_cast<const uint8_t*>(&move), 6);
  EXPECT_EQ(NODE().header, kNodeLine);
}

TEST(NODE, ConstructionCopiesOnlyTheHeadersPoints) {
  const NODE blank(3, 0x9023, nullptr);
  EXPECT_EQ(blank.header, 0x9023);
  for (const SPOINT& p : blank.pts) EXPECT_EQ(p, SPOINT());

  std::vector<SPOINT> points;
  for (int i = 0; i < NODE::kMaxPoints; ++i) points.emplace_back(i + 1, -i - 1);
  const NODE line(3, kNodeLine, points.data());  // 1 point × 3 masters
  EXPECT_EQ(line.pts[2], SPOINT(3, -3));
  EXPECT_EQ(line.pts[3], SPOINT());
  EXPECT_EQ(line.Type(), kNodeLine);
  EXPECT_EQ(line.PointCount(), 1);

  EXPECT_EQ(line.SamePoints(3, nullptr), 0);
  NODE other = line;
  EXPECT_EQ(line.SamePoints(3, &other), 1);
  other.pts[2] = SPOINT(0, 0);
  EXPECT_EQ(line.SamePoints(2, &other), 1);
  EXPECT_EQ(line.SamePoints(3, &other), 0);
}

TEST(NODE, MasterOperations) {
  NODE n(2, kNodeCurve, nullptr);
  for (int k = 0; k < 3; ++k) {
    n.SetPoint(2, SPOINT(10 * k + 5, -7), 0, k);
    n.SetPoint(2, SPOINT(100 + k, 200 + k), 1, k);
  }
  n.SetPoint(2, SPOINT(9, 9), 2, 0);  // outside the masters: ignored
  EXPECT_EQ(*n.PointAt(2, 1, 0), SPOINT(100, 200));

  EXPECT_EQ(n.OffsetMaster(2, 1, SPOINT(1, -1)), 3);
  EXPECT_EQ(*n.PointAt(2, 1, 2), SPOINT(103, 201));
  EXPECT_EQ(*n.PointAt(2, 0, 2), SPOINT(25, -7));

  // Halves go down: 2.5 -> 2, -3.5 -> -4.
  n.ScaleMaster(2, 0, 0.5, 0.5);
  EXPECT_EQ(*n.PointAt(2, 0, 0), SPOINT(2, -4));
  n.ScaleMasterUniform(2, 0, 2.0);
  EXPECT_EQ(*n.PointAt(2, 0, 0), SPOINT(4, -8));

  n.SpreadMaster(2, 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(*n.PointAt(2, 0, k), *n.PointAt(2, 1, k));

  n.Select();
  EXPECT_TRUE(n.IsSelected());
  n.ToggleSelected();
  EXPECT_FALSE(n.IsSelected());
}

TEST(NODE, GetPointsOfOneMasterOrOfABlend) {
  NODE n(2, kNodeLine, nullptr);
  n.SetPoint(2, SPOINT(100, 10), 0, 0);
  n.SetPoint(2, SPOINT(200, 21), 1, 0);
  SPOINT out[kMaxMasters];
  std::fill(out, out + kMaxMasters, SPOINT(7, 7));
  n.GetPoints(2, 1, out, nullptr);
  EXPECT_EQ(out[0], SPOINT(200, 21));
  EXPECT_EQ(out[1], SPOINT());  // cleared

  BLENDVECTOR blend(2);
  blend.weightsX[0] = 0.25;
  blend.weightsX[1] = 0.75;
  blend.weightsY[0] = 0.5;
  blend.weightsY[1] = 0.5;
  n.GetPoints(2, -1, out, &blend);
  EXPECT_EQ(out[0], SPOINT(175, 15));  // 15.5 rounds down
  n.GetPoints(2, -1, out, nullptr);
  EXPECT_EQ(out[0], SPOINT());
}

TEST(NODE, DuplicateMastersRefusesMoreThanEight) {
  NODE src(2, kNodeCurve, nullptr);
  for (int k = 0; k < 3; ++k) {
    src.SetPoint(2, SPOINT(k, 1), 0, k);
    src.SetPoint(2, SPOINT(k, 2), 1, k);
  }
  NODE dup;
  ASSERT_EQ(dup.DuplicateMasters(2, &src), 1);
  EXPECT_EQ(dup.header, kNodeCurve);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(*dup.PointAt(4, 0, k), SPOINT(k, 1));
    EXPECT_EQ(*dup.PointAt(4, 2, k), SPOINT(k, 1));
    EXPECT_EQ(*dup.PointAt(4, 1, k), SPOINT(k, 2));
    EXPECT_EQ(*dup.PointAt(4, 3, k), SPOINT(k, 2));
  }
  // Duplicating in place works too.
  ASSERT_EQ(src.DuplicateMasters(2, &src), 1);
  EXPECT_EQ(src.SamePoints(12, &dup), 1);

  NODE nine(9, kNodeCurve, nullptr);
  NODE target(1, kNodeMove, nullptr);
  EXPECT_EQ(target.DuplicateMasters(9, &nine), 0);
  EXPECT_EQ(target.header, kNodeMove);
  EXPECT_EQ(target.DuplicateMasters(0, &nine), 0);
  EXPECT_EQ(target.DuplicateMasters(8, nullptr), 0);
}

TEST(CONTOUR, GrowsByOneStepForSmallNodes) {
  CONTOUR c(2);
  EXPECT_EQ(c.Step(), 72u);
  NODE line(2, kNodeLine, nullptr);
  ASSERT_NE(c.AppendNode(&line), nullptr);
  EXPECT_EQ(c.Capacity(), 72u);
  EXPECT_EQ(c.Used(), 10u);
  for (int i = 1; i < 7; ++i) c.AppendNode(&line);
  EXPECT_EQ(c.Capacity(), 72u);
  c.AppendNode(&line);  // the eighth: 80 bytes
  EXPECT_EQ(c.Capacity(), 144u);
  EXPECT_EQ(c.Count(), 8);
  // A request larger than the step is met exactly.
  EXPECT_EQ(c.ReserveBytes(1000), 1);
  EXPECT_EQ(c.Capacity(), 1144u);
  EXPECT_EQ(c.ReserveBytes(10), 0);
}

TEST(CONTOUR, GetNodeAtTheEdges) {
  CONTOUR c(1);
  EXPECT_EQ(c.GetNode(0), nullptr);
  EXPECT_EQ(c.GetNode(-1), nullptr);
  Build(&c).Move(0, 0).Line(1, 0).Curve(2, 0, 3, 1, 3, 2).Off(5, 5).Line(9, 9);
  EXPECT_EQ(c.GetNode(-1), c.GetNode(0));
  EXPECT_EQ(c.GetNode(c.Count()), nullptr);
  // Every look-up route (walk from the start, the index, the last node)
  // gives the same node.
  const uint8_t* base = c.Buffer();
  const int offsets[] = {0, 6, 12, 26, 32};
  for (int i = 0; i < c.Count(); ++i) {
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(c.GetNode(i)), base + offsets[i]) << i;
    EXPECT_EQ(c.IndexOf(c.GetNode(i)), i);
  }
  EXPECT_TRUE(c.IndexValid());
  NODE line(1, kNodeLine, nullptr);
  c.AppendNode(&line);  // appending keeps the index
  EXPECT_TRUE(c.IndexValid());
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(c.GetNode(5)), c.Buffer() + 38);
  c.RemoveLastNode();
  EXPECT_EQ(c.Count(), 5);
  EXPECT_EQ(c.Used(), 38u);
  EXPECT_EQ(c.GetNode(4)->Type(), kNodeLine);
}

TEST(CONTOUR, CompactKeepsOneStepOfSlack) {
  struct Case {
    uint32_t reserve;
    int batched;
    uint32_t capacity;
  };
  // Two masters, ten line nodes (100 bytes), reserved up front.
  const Case cases[] = {{300, 1, 144}, {150, 1, 150}, {300, 0, 100}, {100, 0, 100}};
  for (const Case& k : cases) {
    CONTOUR c(2);
    c.ReserveBytes(k.reserve);
    NODE line(2, kNodeLine, nullptr);
    for (int i = 0; i < 10; ++i) c.AppendNode(&line);
    ASSERT_EQ(c.Capacity(), k.reserve);
    c.Compact(k.batched);
    EXPECT_EQ(c.Capacity(), k.capacity) << k.reserve << " " << k.batched;
    EXPECT_EQ(c.Used(), 100u);
    EXPECT_EQ(c.Count(), 10);
  }
  CONTOUR empty(2);
  empty.ReserveBytes(500);
  empty.Compact(1);
  EXPECT_EQ(empty.Capacity(), 0u);
  EXPECT_EQ(empty.Buffer(), nullptr);
}

// The node store keeps its old buffer when growth fails, instead of losing
// the pointer while the count and used bytes still describe nodes.
TEST(CONTOUR, FailedGrowthKeepsTheNodes) {
  CONTOUR c(1);
  Build(&c).Move(0, 0).Line(10, 0).Line(10, 10);
  c.Compact(0);
  const std::vector<uint8_t> before = NodeBytes(c);
  const uint8_t* buffer = c.Buffer();
  NODE line(1, kNodeLine, nullptr);
  {
    AllocFailureScope fail;
    EXPECT_EQ(c.AppendNode(&line), nullptr);
  }
  EXPECT_EQ(c.Error(), kContourNoMemory);
  EXPECT_EQ(c.Buffer(), buffer);
  EXPECT_EQ(NodeBytes(c), before);
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.GetNode(2)->pts[0], SPOINT(10, 10));
  // The error state is sticky: nothing more is appended until Init.
  EXPECT_EQ(c.AppendNode(&line), nullptr);
  EXPECT_EQ(c.Count(), 3);
  c.Init(1);
  EXPECT_EQ(c.Error(), kContourSound);
  EXPECT_NE(c.AppendNode(&line), nullptr);

  // A request whose size passes the block limit fails the same way.
  CONTOUR big(1);
  Build(&big).Move(1, 2);
  EXPECT_EQ(big.ReserveBytes(0xFFFFFFFFu), 0);
  EXPECT_EQ(big.Error(), kContourNoMemory);
  EXPECT_EQ(big.Count(), 1);
  EXPECT_EQ(big.GetNode(0)->pts[0], SPOINT(1, 2));
}

TEST(CONTOUR, AppendNodeRefusesUnknownHeaders) {
  CONTOUR c(16);
  // Point counts other than 0, 1 and 3 (a node of 15 points per master would
  // read past a full-size node) and unknown types are refused.
  for (int header : {0x02, 0x0F, 0x13, 0x21, 0x33, 0x42, 0x5F, 0xFF}) {
    NODE n(16, header, nullptr);
    EXPECT_EQ(c.AppendNode(&n), nullptr) << header;
  }
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.Error(), kContourSound);
  for (int header : {0x00, 0x01, 0x11, 0x23, 0x41, 0x51, 0xF423}) {
    NODE n(16, header, nullptr);
    EXPECT_NE(c.AppendNode(&n), nullptr) << header;
  }
  EXPECT_EQ(c.Used(), 2u + 66 + 66 + 194 + 66 + 66 + 194);
  EXPECT_EQ(c.AppendNode(nullptr), nullptr);
}

TEST(CONTOUR, AppendNodeFromItsOwnBuffer) {
  CONTOUR c(1);
  Build(&c).Move(3, 4);
  for (int i = 0; i < 40; ++i) ASSERT_NE(c.AppendNode(c.GetNode(0)), nullptr);  // grows while copying
  for (int i = 0; i < c.Count(); ++i) EXPECT_EQ(c.GetNode(i)->pts[0], SPOINT(3, 4));
}

TEST(CONTOUR, AppendNodes) {
  CONTOUR src(2);
  for (int i = 0; i < 5; ++i) Build(&src).Line(i, i);
  CONTOUR dst(2);
  Build(&dst).Move(-1, -1);
  dst.BuildIndex();
  dst.AppendNodes(&src, 2, 10);  // nodes 2, 3 and 4
  ASSERT_EQ(dst.Count(), 4);
  EXPECT_EQ(dst.Used(), 4u * 10);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(dst.GetNode(i)->pts[0], SPOINT(i + 1, i + 1));
  EXPECT_TRUE(dst.IndexValid());

  // Into an empty contour, the first node goes through AppendNode.
  CONTOUR empty(2);
  empty.AppendNodes(&src, 3, 2);
  ASSERT_EQ(empty.Count(), 2);
  EXPECT_EQ(empty.GetNode(1)->pts[0], SPOINT(4, 4));
  CONTOUR last(2);
  last.AppendNodes(&src, 4, 5);  // one node exists: appended, no error
  EXPECT_EQ(last.Count(), 1);
  EXPECT_EQ(last.Error(), kContourSound);

  // A contour appended to itself.
  dst.AppendNodes(&dst, 0, 4);
  ASSERT_EQ(dst.Count(), 8);
  EXPECT_EQ(NodeBytes(dst, 0, 4), NodeBytes(dst, 4, 8));

  // Different master counts: error 4, nothing appended.
  CONTOUR three(3);
  Build(&three).Move(0, 0).Line(1, 1).Line(2, 2);
  const std::vector<uint8_t> before = NodeBytes(dst);
  dst.AppendNodes(&three, 0, 2);
  EXPECT_EQ(dst.Error(), kContourMasterMismatch);
  EXPECT_EQ(NodeBytes(dst), before);

  CONTOUR missing(2);
  Build(&missing).Move(0, 0);
  missing.AppendNodes(&src, 7, 2);
  EXPECT_EQ(missing.Error(), kContourMissingNodes);
  EXPECT_EQ(missing.Count(), 1);
}

TEST(CONTOUR, CopyAdoptAndMasters) {
  CONTOUR three(3);
  Build(&three).Move(0, 0).Curve(1, 2, 3, 4, 5, 6).Off(7, 8).Line(9, 10);
  CONTOUR copy(&three);
  EXPECT_EQ(copy.Masters(), 3);
  EXPECT_EQ(copy.Count(), 4);
  EXPECT_EQ(NodeBytes(copy), NodeBytes(three));
  EXPECT_FALSE(copy.IndexValid());
  EXPECT_EQ(copy.Step(), 40u);  // the step stays that of its construction

  const std::vector<uint8_t> before = NodeBytes(copy);
  copy.CopyFrom(nullptr);
  EXPECT_EQ(NodeBytes(copy), before);

  // After Adopt, the source no longer refers to the buffer: destroying it
  // leaves the nodes intact.
  CONTOUR taker(1);
  taker.BuildIndex();
  {
    CONTOUR giver(&three);
    const uint8_t* buffer = giver.Buffer();
    taker.Adopt(&giver);
    EXPECT_EQ(taker.Buffer(), buffer);
    EXPECT_EQ(giver.Buffer(), nullptr);
    EXPECT_EQ(giver.Count(), 0);
  }
  EXPECT_EQ(taker.Masters(), 3);
  EXPECT_EQ(NodeBytes(taker), NodeBytes(three));
  taker.Adopt(nullptr);
  EXPECT_EQ(taker.Count(), 0);

  // CopyMaster into a contour of another master count: every master takes
  // the source's master 1.
  CONTOUR two(2);
  Build(&two).Move(0, 0, /*step*/ 100).Curve(1, 1, 2, 2, 3, 3, 100);
  CONTOUR spread(3);
  spread.CopyMaster(&two, 1);
  ASSERT_EQ(spread.Count(), 2);
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(*spread.GetNode(1)->PointAt(3, m, 0), SPOINT(103, 103));
    EXPECT_EQ(*spread.GetNode(1)->PointAt(3, m, 1), SPOINT(101, 101));
  }

  // The one-master instance of a master, of a blend, and of nothing.
  CONTOUR second(&two, 1, nullptr);
  EXPECT_EQ(second.Masters(), 1);
  EXPECT_EQ(second.GetNode(1)->pts[2], SPOINT(102, 102));
  BLENDVECTOR half(2);
  half.weightsX[0] = half.weightsX[1] = 0.5;
  half.weightsY[0] = half.weightsY[1] = 0.5;
  CONTOUR blended(&two, -1, &half);
  EXPECT_EQ(blended.GetNode(1)->pts[0], SPOINT(53, 53));
  CONTOUR none(&two, 5, nullptr);
  EXPECT_EQ(none.GetNode(1)->pts[0], SPOINT());
  EXPECT_EQ(none.GetNode(1)->header, kNodeCurve);
}

TEST(CONTOUR, EditsAndQueries) {
  CONTOUR c(2);
  Build(&c).Move(0, 0, 10).Line(100, 0, 10).Curve(100, 0, 50, 50, 50, 50, 10);
  c.GetNode(0)->header |= kNodeFlag;
  EXPECT_EQ(c.HasCurves(), 1);
  EXPECT_EQ(c.HasQuadraticPoints(), 0);
  EXPECT_EQ(c.HasFlaggedContour(), 1);
  SRECT box;
  c.GetBounds(&box, 1);
  EXPECT_EQ(box, SRECT(SPOINT(10, 10), SPOINT(110, 60)));
  c.GetBounds(&box, 2);
  EXPECT_TRUE(box.IsEmpty());

  c.OffsetPoints(0, SPOINT(1, 2), 1, -1);
  EXPECT_EQ(*c.GetNode(0)->PointAt(2, 0, 0), SPOINT(0, 0));
  EXPECT_EQ(*c.GetNode(2)->PointAt(2, 0, 2), SPOINT(51, 52));
  EXPECT_EQ(*c.GetNode(2)->PointAt(2, 1, 2), SPOINT(60, 60));
  c.OffsetPoints(-1, SPOINT(-1, -2), 1, 1);
  EXPECT_EQ(*c.GetNode(1)->PointAt(2, 1, 0), SPOINT(109, 8));

  const int swap[] = {1, 0};
  c.PermuteMasters(swap);
  EXPECT_EQ(*c.GetNode(0)->PointAt(2, 0, 0), SPOINT(10, 10));
  EXPECT_EQ(*c.GetNode(0)->PointAt(2, 1, 0), SPOINT(0, 0));

  // A curve whose first control repeats the line's end and whose second
  // repeats its own end point, in both masters, becomes a line.
  CONTOUR d(2);
  Build(&d).Move(0, 0, 10).Line(100, 0, 10).Curve(100, 0, 50, 50, 50, 50, 10);
  d.FlattenDegenerateCurves();
  EXPECT_EQ(d.HasCurves(), 0);
  EXPECT_EQ(d.GetNode(2)->header, kNodeLine);
  EXPECT_EQ(*d.GetNode(2)->PointAt(2, 1, 0), SPOINT(60, 60));
  EXPECT_EQ(d.Used(), 30u);

  // Degenerate in one master only, or not at all: untouched, same buffer.
  CONTOUR one(2);
  Build(&one).Move(0, 0, 10).Line(100, 0, 10).Curve(100, 0, 50, 50, 50, 50, 10);
  one.GetNode(2)->PointAt(2, 1, 1)->x = 111;
  CONTOUR sound(1);
  Build(&sound).Move(0, 0).Curve(1, 0, 2, 2, 3, 3);
  for (CONTOUR* k : {&one, &sound}) {
    const uint8_t* buffer = k->Buffer();
    k->FlattenDegenerateCurves();
    EXPECT_EQ(k->Buffer(), buffer);
    EXPECT_EQ(k->HasCurves(), 1);
  }
}

TEST(CONTOUR, SubpathsWithAndWithoutIndex) {
  CONTOUR c(1);
  Build(&c).Move(0, 0).Line(1, 0).Line(1, 1).Move(5, 5).Off(6, 5).Line(6, 6).Line(5, 5).Move(9, 9);
  const int starts[] = {0, 0, 0, 3, 3, 3, 3, 7};
  const int ends[] = {2, 2, 2, 6, 6, 6, 6, 7};
  for (bool indexed : {false, true}) {
    if (indexed) {
      c.BuildIndex();
    } else {
      c.DropIndex();
    }
    for (int i = 0; i < c.Count(); ++i) {
      EXPECT_EQ(c.SubpathStart(i), starts[i]) << i << " " << indexed;
      EXPECT_EQ(c.SubpathEnd(i), ends[i]) << i;
    }
  }
  // The second sub-contour ends on its start point; the first does not; the
  // third is a single node.
  EXPECT_EQ(c.ClosingHeader(0, 4, nullptr), kNodeLine);
  EXPECT_EQ(c.ClosingHeader(-1, 1, nullptr), 0);
  EXPECT_EQ(c.ClosingHeader(0, 7, nullptr), 0);
  EXPECT_EQ(c.ClosingHeader(0, 0, c.GetNode(3)), kNodeLine);  // named by its move node
  EXPECT_EQ(c.ClosingHeader(0, 0, c.GetNode(5)), 0);          // node 5 taken as the last node
}

}  // namespace
}  // namespace eng
