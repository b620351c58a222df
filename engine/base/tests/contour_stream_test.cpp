// The contour's stream form, node flags, selection and reversal.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "support/contour_builder.h"

namespace eng {
namespace {

using testsupport::Build;
using testsupport::NodeBytes;

BYTESTREAM WriterContourStream() {
  BYTESTREAM s;
  s.Allocate(64);
  s.SetGrowable(true);
  return s;
}

std::vector<uint8_t> WrittenContourStream(const BYTESTREAM& s) { return {s.Data(), s.Data() + s.Tell()}; }

std::vector<uint8_t> Saved(const CONTOUR& c) {
  BYTESTREAM s = WriterContourStream();
  c.SaveToStream(&s);
  return WrittenContourStream(s);
}

// The stream of integers (PutInt) and bytes (PutByte) given in order.
std::vector<uint8_t> Encode(const std::vector<std::pair<bool, int>>& items) {
  BYTESTREAM s = WriterContourStream();
  for (const auto& [isByte, v] : items) {
    if (isByte) {
      s.PutByte(v);
    } else {
      s.PutInt(v);
    }
  }
  return WrittenContourStream(s);
}

bool Load(CONTOUR* c, const std::vector<uint8_t>& bytes) {
  BYTESTREAM s;
  s.Attach(bytes.data(), static_cast<int>(bytes.size()));
  return c->LoadFromStream(&s);
}

constexpr bool B = true;   // a byte
constexpr bool I = false;  // an integer

TEST(ContourStream, KnownForm) {
  CONTOUR c(1);
  Build(&c).Move(0, 0).Line(100, 0).Line(100, 100);
  const std::vector<uint8_t> expected =
      Encode({{I, 1}, {I, 18}, {I, 3}, {B, 0}, {I, 0}, {I, 0}, {B, 1}, {I, 100}, {I, 0}, {B, 1}, {I, 0}, {I, 100}});
  EXPECT_EQ(Saved(c), expected);
  CONTOUR back(1);
  ASSERT_TRUE(Load(&back, expected));
  EXPECT_EQ(NodeBytes(back), NodeBytes(c));
  EXPECT_EQ(back.Capacity(), 18u);
  EXPECT_EQ(back.GetNode(2)->pts[0], SPOINT(100, 100));

  // Header bits 12-15 ride in the high half of the kind byte; 8-11 are not
  // stored.
  CONTOUR flagged(1);
  Build(&flagged).Move(5, 5, 0, kNodeFlag | kNodeSmooth | kNodeSelected | kNodeMark8);
  EXPECT_EQ(Saved(flagged)[3], 0x90);
}

TEST(ContourStream, KindBytesReadBack) {
  // A move, a curve and an off-curve node with bits 12-13, the two kinds
  // that only stored contours hold.
  const std::vector<uint8_t> bytes = Encode({{I, 1},    {I, 6 + 14 + 6 + 6 + 2},
                                             {I, 5},    {B, 0},
                                             {I, 0},    {I, 0},
                                             {B, 0x33}, {I, 20},
                                             {I, 10},   {I, -5},
                                             {I, 0},    {I, 0},
                                             {I, -5},   {B, 0x34},
                                             {I, -5},   {I, -5},
                                             {B, 0x05}, {I, 1},
                                             {I, 1},    {B, 0x02}});
  CONTOUR c(1);
  ASSERT_TRUE(Load(&c, bytes));
  ASSERT_EQ(c.Count(), 5);
  EXPECT_EQ(c.GetNode(1)->header, 0x3023);
  EXPECT_EQ(c.GetNode(1)->pts[0], SPOINT(20, 10));
  EXPECT_EQ(c.GetNode(1)->pts[1], SPOINT(15, 10));
  EXPECT_EQ(c.GetNode(1)->pts[2], SPOINT(15, 5));
  EXPECT_EQ(c.GetNode(2)->header, 0x3041);
  EXPECT_EQ(c.GetNode(2)->pts[0], SPOINT(10, 0));
  EXPECT_EQ(c.GetNode(3)->header, kNodeStoredOne);
  EXPECT_EQ(c.GetNode(3)->pts[0], SPOINT(11, 1));
  EXPECT_EQ(c.GetNode(4)->header, kNodeEmpty);
  EXPECT_EQ(c.GetNode(4)->Size(1), 2);
  EXPECT_EQ(c.GetNode(4), c.GetNode(c.Count() - 1));
}

CONTOUR RandomContour(std::mt19937* rng, int masters) {
  CONTOUR c(masters);
  std::uniform_int_distribution<int> coord(-32768, 32767);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> bits(0, 15);
  const int subpaths = 1 + (*rng)() % 4;
  for (int p = 0; p < subpaths; ++p) {
    NODE n(masters, kNodeMove | (bits(*rng) << 12), nullptr);
    const int length = (*rng)() % 12;
    for (int i = 0; i <= length; ++i) {
      for (int k = 0; k < n.PointCount(); ++k) {
        for (int m = 0; m < masters; ++m) n.SetPoint(masters, SPOINT(coord(*rng), coord(*rng)), m, k);
      }
      c.AppendNode(&n);
      const int k = kind(*rng);
      const int type = k < 4 ? kNodeLine : (k < 7 ? kNodeCurve : kNodeOffCurve);
      n = NODE(masters, type | (bits(*rng) << 12), nullptr);
    }
  }
  c.NormaliseFlags();
  return c;
}

TEST(ContourStream, SaveLoadIsNodeIdenticalAndSavingTwiceByteIdentical) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    const int masters = 1 + round % 16;
    const CONTOUR c = RandomContour(&rng, masters);
    const std::vector<uint8_t> first = Saved(c);
    CONTOUR back(3);
    ASSERT_TRUE(Load(&back, first)) << round;
    EXPECT_EQ(back.Masters(), masters);
    EXPECT_EQ(back.Count(), c.Count());
    ASSERT_EQ(NodeBytes(back), NodeBytes(c)) << round;
    EXPECT_EQ(Saved(back), first) << round;
  }
}

TEST(ContourStream, EmptyContour) {
  CONTOUR c(4);
  const std::vector<uint8_t> bytes = Saved(c);
  EXPECT_EQ(bytes, Encode({{I, 4}, {I, 0}, {I, 0}}));
  CONTOUR back(1);
  Build(&back).Move(1, 1);
  ASSERT_TRUE(Load(&back, bytes));
  EXPECT_EQ(back.Count(), 0);
  EXPECT_EQ(back.Masters(), 4);
  EXPECT_EQ(back.Buffer(), nullptr);
}

// Contour streams come from files: every unsound stream is rejected and
// leaves the contour empty.
TEST(ContourStream, RejectsUnsoundStreams) {
  struct Case {
    const char* what;
    std::vector<std::pair<bool, int>> items;
  };
  const Case cases[] = {
      {"no masters", {{I, 0}, {I, 6}, {I, 1}, {B, 0}, {I, 0}, {I, 0}}},
      {"17 masters", {{I, 17}, {I, 70}, {I, 1}, {B, 0}}},
      {"negative masters", {{I, -1}, {I, 6}, {I, 1}, {B, 0}, {I, 0}, {I, 0}}},
      {"kind code 6", {{I, 1}, {I, 6}, {I, 1}, {B, 6}, {I, 0}, {I, 0}}},
      {"kind code 15", {{I, 1}, {I, 6}, {I, 1}, {B, 0x8F}, {I, 0}, {I, 0}}},
      {"bytes too few", {{I, 1}, {I, 10}, {I, 2}, {B, 0}, {I, 0}, {I, 0}, {B, 1}, {I, 0}, {I, 0}}},
      {"bytes too many", {{I, 1}, {I, 14}, {I, 2}, {B, 0}, {I, 0}, {I, 0}, {B, 1}, {I, 0}, {I, 0}}},
      {"bytes without nodes", {{I, 1}, {I, 6}, {I, 0}}},
      {"nodes without bytes", {{I, 1}, {I, 0}, {I, 1}, {B, 2}}},
      {"negative bytes", {{I, 1}, {I, -6}, {I, 1}, {B, 0}, {I, 0}, {I, 0}}},
      {"negative nodes", {{I, 1}, {I, 6}, {I, -1}, {B, 0}, {I, 0}, {I, 0}}},
      {"more nodes than stream", {{I, 1}, {I, 6}, {I, 1000}, {B, 0}, {I, 0}, {I, 0}}},
      {"huge byte count", {{I, 1}, {I, 0x7FFFFFF0}, {I, 1}, {B, 0}, {I, 0}, {I, 0}}},
      {"truncated point", {{I, 1}, {I, 6}, {I, 1}, {B, 0}, {I, 0}}},
      {"truncated header", {{I, 1}, {I, 6}}},
      {"missing node", {{I, 2}, {I, 10}, {I, 2}, {B, 0}, {I, 0}, {I, 0}, {I, 0}, {I, 0}}},
  };
  for (const Case& k : cases) {
    CONTOUR c(2);
    Build(&c).Move(1, 1).Line(2, 2);
    std::vector<uint8_t> bytes = Encode(k.items);
    EXPECT_FALSE(Load(&c, bytes)) << k.what;
    EXPECT_EQ(c.Count(), 0) << k.what;
    EXPECT_EQ(c.Used(), 0u) << k.what;
    EXPECT_EQ(c.Buffer(), nullptr) << k.what;
    EXPECT_EQ(c.Error(), kContourSound) << k.what;
    EXPECT_EQ(c.Masters(), 2) << k.what;
  }
  // Truncating a sound stream anywhere is rejected too.
  std::mt19937 rng(11);
  const CONTOUR c = RandomContour(&rng, 3);
  const std::vector<uint8_t> bytes = Saved(c);
  for (size_t n = 0; n < bytes.size(); ++n) {
    CONTOUR cut(1);
    EXPECT_FALSE(Load(&cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)))) << n;
    EXPECT_EQ(cut.Count(), 0);
  }
}

// Deltas are full 32-bit integers but coordinates are 16-bit: a sum that
// leaves the 32-bit range keeps its low 16 bits like any other.
TEST(ContourStream, ExtremeDeltasWrapToSixteenBits) {
  const std::vector<uint8_t> bytes = Encode({{I, 1},
                                             {I, 14},
                                             {I, 1},
                                             {B, 3},
                                             {I, 100},
                                             {I, -100},
                                             {I, INT32_MAX},
                                             {I, INT32_MIN},
                                             {I, INT32_MIN},
                                             {I, 65541}});
  CONTOUR c(1);
  ASSERT_TRUE(Load(&c, bytes));
  EXPECT_EQ(c.GetNode(0)->pts[0], SPOINT(100, -100));
  EXPECT_EQ(c.GetNode(0)->pts[1], SPOINT(99, -100));
  EXPECT_EQ(c.GetNode(0)->pts[2], SPOINT(99, -95));
  CONTOUR back(1);
  ASSERT_TRUE(Load(&back, Saved(c)));
  EXPECT_EQ(NodeBytes(back), NodeBytes(c));

  // A found stream: a curve whose second x delta reaches 1 + INT32_MAX,
  // cut short before its y delta.
  const std::vector<uint8_t> cut = {0x8c, 0x99, 0x8c, 0x03, 0x8c, 0x8b, 0xff, 0x7f, 0xff, 0xff, 0xff};
  EXPECT_FALSE(Load(&c, cut));
  EXPECT_EQ(c.Count(), 0);
}

TEST(ContourFlags, MarkSmoothNodesBetweenCurves) {
  struct Case {
    SPOINT in;   // the first curve's end minus its second control point
    SPOINT out;  // the second curve's first control point minus the joint
    uint16_t bits;
  };
  const Case cases[] = {
      {{0, 50}, {0, 40}, kNodeSmoothAxis},
      {{30, 40}, {60, 80}, kNodeSmooth},
      {{1, 0}, {0, 1}, 0},
      {{0, 50}, {0, 0}, kNodeSmoothAxis},  // axis tangents need no length
      {{30, 40}, {0, 0}, 0},               // but 0x1000 needs both vectors long
  };
  for (const Case& k : cases) {
    CONTOUR c(1);
    const SPOINT joint(500, 500);
    Build(&c)
        .Move(0, 0)
        .Curve(0, 200, joint.x - k.in.x, joint.y - k.in.y, joint.x, joint.y)
        .Curve(joint.x + k.out.x, joint.y + k.out.y, 900, 100, 1000, 0);
    c.GetNode(1)->header |= kNodeSmooth;  // stale bits are recomputed
    c.GetNode(0)->header |= kNodeFlag;
    c.MarkSmoothNodes(0);
    EXPECT_EQ(c.GetNode(1)->header & kNodeSmoothBits, k.bits) << k.in.x << "," << k.in.y;
    EXPECT_EQ(c.GetNode(0)->header, kNodeMove | kNodeFlag);
  }
}

TEST(ContourFlags, MarkSmoothNodesAtLinesAndClosings) {
  CONTOUR c(1);
  Build(&c)
      .Move(0, 0)
      .Curve(-50, 0, -100, 50, -100, 100)  // 1: tangent to the vertical line after it
      .Line(-100, 200)                     // 2: a line before a line
      .Line(0, 300)                        // 3: a diagonal into a horizontal tangent
      .Curve(100, 300, 0, 200, 0, 100)     // 4: tangent to the line after it
      .Line(0, 50)                         // 5: before an implicit closing line
      .Move(1000, 0)
      .Line(2000, 0)                       // 7: into the curve's tangent
      .Curve(2100, 0, 2000, 100, 1000, 0)  // 8: closes on its start after a line
      .Move(0, 5000)
      .Curve(0, 5100, 100, 5100, 50, 5000)  // 10: tangent to the next curve
      .Curve(0, 4900, 0, 4900, 0, 5000);    // 11: closes on its start, tangent to node 10
  c.MarkSmoothNodes(0);
  const uint16_t expected[] = {0,           kNodeSmooth,    0, 0, kNodeSmooth, 0, 0, kNodeSmooth, 0, kNodeSmoothAxis,
                               kNodeSmooth, kNodeSmoothAxis};
  for (int i = 0; i < c.Count(); ++i) EXPECT_EQ(c.GetNode(i)->header & kNodeSmoothBits, expected[i]) << i;
  c.MarkSmoothNodes(3);  // no such master: nothing
  EXPECT_EQ(c.GetNode(4)->header & kNodeSmoothBits, kNodeSmooth);
}

TEST(ContourFlags, NormaliseFlags) {
  CONTOUR c(1);
  Build(&c).Move(0, 0).Line(10, 0).Line(20, 0).Off(30, 10).Curve(40, 40, 50, 50, 60, 60).Line(0, 0);
  for (int i = 0; i < c.Count(); ++i) c.GetNode(i)->header |= kNodeSmooth;
  c.NormaliseFlags();
  const uint16_t expected[] = {
      kNodeMove,                 // a line follows it
      kNodeLine,                 // a line before a line
      kNodeLine,                 // before the off-curve point that becomes a line
      kNodeLine,                 // an off-curve node before a curve becomes a line
      kNodeCurve | kNodeSmooth,  // curves keep theirs
      kNodeLine | kNodeSmooth,   // returns to the start: no implicit closing line follows
  };
  for (int i = 0; i < c.Count(); ++i) EXPECT_EQ(c.GetNode(i)->header, expected[i]) << i;
  // A second pass changes nothing.
  const std::vector<uint8_t> once = NodeBytes(c);
  c.NormaliseFlags();
  EXPECT_EQ(NodeBytes(c), once);

  CONTOUR open(1);
  Build(&open).Move(0, 0).Line(10, 0).Line(10, 10).Move(50, 50).Curve(60, 50, 70, 60, 70, 70);
  for (int i = 0; i < open.Count(); ++i) open.GetNode(i)->header |= kNodeSmooth;
  open.NormaliseFlags();
  EXPECT_EQ(open.GetNode(2)->header, kNodeLine);                // an implicit closing line follows
  EXPECT_EQ(open.GetNode(0)->header, kNodeMove);                // its move node is followed by a line
  EXPECT_EQ(open.GetNode(3)->header, kNodeMove | kNodeSmooth);  // followed by a curve
}

TEST(ContourFlags, UpdateSmoothFlag) {
  CONTOUR c(1);
  Build(&c).Move(-100, 0).Line(0, 0).Line(100, 0).Curve(150, 0, 200, 50, 200, 100).Line(200, 200);
  EXPECT_EQ(c.UpdateSmoothFlag(0, 1), 0);  // a line followed by a line
  c.GetNode(1)->header |= kNodeSmooth;
  EXPECT_EQ(c.UpdateSmoothFlag(0, 1), 0);  // ... and the bits stay as they were
  EXPECT_EQ(c.GetNode(1)->header & kNodeSmoothBits, kNodeSmooth);
  EXPECT_EQ(c.UpdateSmoothFlag(0, 2), 1);  // the line into the curve's tangent
  EXPECT_EQ(c.GetNode(2)->header & kNodeSmoothBits, kNodeSmooth);
  EXPECT_EQ(c.UpdateSmoothFlag(0, 2), 0);
  EXPECT_EQ(c.UpdateSmoothFlag(0, 3), 1);  // the curve into the vertical line
  EXPECT_EQ(c.GetNode(3)->header & kNodeSmoothBits, kNodeSmooth);

  // A closed sub-contour whose last curve ends on its start: the move node
  // is marked with it.
  CONTOUR closed(1);
  Build(&closed).Move(0, 0).Curve(0, 100, 100, 100, 100, 0).Curve(100, -100, 0, -100, 0, 0);
  EXPECT_EQ(closed.UpdateSmoothFlag(0, 2), 1);
  EXPECT_EQ(closed.GetNode(2)->header & kNodeSmoothBits, kNodeSmooth);
  EXPECT_EQ(closed.GetNode(0)->header & kNodeSmoothBits, kNodeSmooth);

  // A flagged (open) sub-contour's ends are never smooth.
  CONTOUR open(1);
  Build(&open).Move(0, 0, 0, kNodeFlag | kNodeSmooth).Curve(0, 100, 100, 100, 100, 0);
  EXPECT_EQ(open.UpdateSmoothFlag(0, 0), 1);
  EXPECT_EQ(open.GetNode(0)->header, kNodeMove | kNodeFlag);
}

TEST(ContourFlags, SelectionQueriesAndStreams) {
  CONTOUR c(1);
  Build(&c).Move(0, 0).Line(1, 0).Line(2, 0).Move(5, 5).Line(6, 5).Line(7, 7);
  EXPECT_EQ(c.HasSelection(), 0);
  EXPECT_EQ(c.HasUnselected(), 1);
  c.GetNode(2)->Select();
  c.GetNode(5)->Select();
  int last = -1;
  EXPECT_EQ(c.CountSelected(&last), 2);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(c.SubpathHasSelection(0), 1);
  c.GetNode(5)->Deselect();
  EXPECT_EQ(c.SubpathHasSelection(4), 0);
  c.InvertSelection();
  EXPECT_EQ(c.CountSelected(nullptr), 5);
  c.SelectAll();
  EXPECT_EQ(c.HasUnselected(), 0);
  c.DeselectAll();
  EXPECT_EQ(c.HasSelection(), 0);
  CONTOUR empty(1);
  EXPECT_EQ(empty.HasUnselected(), 0);

  CONTOUR three(1);
  Build(&three).Move(0, 0).Line(1, 0).Line(2, 0);
  three.GetNode(1)->Select();
  BYTESTREAM s = WriterContourStream();
  EXPECT_EQ(three.SaveSelection(&s), 1);
  EXPECT_EQ(WrittenContourStream(s), Encode({{I, 2}}));
  three.SelectAll();
  BYTESTREAM r;
  const std::vector<uint8_t> bytes = WrittenContourStream(s);
  r.Attach(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(three.LoadSelection(&r), 1);
  EXPECT_EQ(three.CountSelected(&last), 1);
  EXPECT_EQ(last, 1);
  // A stream that runs short answers 0.
  BYTESTREAM none;
  EXPECT_EQ(three.LoadSelection(&none), 0);
}

TEST(ContourFlags, Bits8And9Stream) {
  CONTOUR c(1);
  Build(&c).Move(0, 0);
  for (int i = 1; i < 17; ++i) Build(&c).Line(i, 0);
  c.GetNode(16)->header |= kNodeMark8 | kNodeMark9;
  c.GetNode(1)->header |= kNodeMark9;
  BYTESTREAM s = WriterContourStream();
  EXPECT_EQ(c.SaveBits8And9(&s), 1);
  EXPECT_EQ(WrittenContourStream(s), Encode({{I, 8}, {I, 3}}));

  CONTOUR back(1);
  Build(&back).Move(0, 0);
  for (int i = 1; i < 17; ++i) Build(&back).Line(i, 0);
  back.GetNode(3)->header |= kNodeMark8;  // set bits are never cleared
  const std::vector<uint8_t> bytes = WrittenContourStream(s);
  BYTESTREAM r;
  r.Attach(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_EQ(back.LoadBits8And9(&r), 1);
  EXPECT_EQ(back.GetNode(16)->header & 0x300, 0x300);
  EXPECT_EQ(back.GetNode(1)->header & 0x300, kNodeMark9);
  EXPECT_EQ(back.GetNode(3)->header & 0x300, kNodeMark8);

  CONTOUR empty(1);
  BYTESTREAM e = WriterContourStream();
  EXPECT_EQ(empty.SaveBits8And9(&e), 1);
  EXPECT_EQ(e.Tell(), 0);
  // A fixed stream too small for the words reports it.
  BYTESTREAM tiny(1);
  EXPECT_EQ(c.SaveBits8And9(&tiny), 0);
}

struct NodeView {
  int type;
  int bit15;
  std::vector<SPOINT> points;
  bool operator==(const NodeView&) const = default;
};

std::vector<NodeView> View(const CONTOUR& c) {
  std::vector<NodeView> out;
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    NodeView v{n->Type(), n->header & kNodeFlag, {}};
    for (int k = 0; k < n->PointCount() * c.Masters(); ++k) v.points.push_back(n->pts[k]);
    out.push_back(v);
  }
  return out;
}

TEST(ContourReverse, KnownOutline) {
  CONTOUR c(2);
  Build(&c).Move(0, 0, 7).Line(100, 0, 7).Curve(150, 0, 200, 50, 200, 100, 7).Line(0, 100, 7);
  c.GetNode(2)->Select();
  c.GetNode(2)->header |= kNodeSmooth;
  c.GetNode(3)->header |= kNodeMark8;
  int newIndex[4] = {-9, -9, -9, -9};
  c.ReverseContours(newIndex);
  CONTOUR expected(2);
  Build(&expected).Move(0, 100, 7).Line(200, 100, 7).Curve(200, 50, 150, 0, 100, 0, 7).Line(0, 0, 7);
  ASSERT_EQ(c.Count(), 4);
  EXPECT_EQ(View(c), View(expected));
  // The selection and smoothness of a point travel with the point, the node
  // marks with the segment.
  EXPECT_EQ(c.GetNode(1)->header, kNodeLine | kNodeSelected | kNodeSmooth | kNodeMark8);
  EXPECT_EQ(c.GetNode(0)->header, kNodeMove);
  EXPECT_EQ(newIndex[0], 3);
  EXPECT_EQ(newIndex[1], 2);
  EXPECT_EQ(newIndex[2], 1);
  EXPECT_EQ(newIndex[3], 0);
}

TEST(ContourReverse, TwiceIsTheIdentity) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coord(-2000, 2000);
  for (int round = 0; round < 300; ++round) {
    const int masters = 1 + round % 5;
    CONTOUR c(masters);
    const int subpaths = 1 + rng() % 4;
    for (int p = 0; p < subpaths; ++p) {
      NODE move(masters, kNodeMove | (rng() % 2 ? kNodeFlag : 0) | (rng() % 2 ? kNodeSelected : 0), nullptr);
      for (int m = 0; m < masters; ++m) move.SetPoint(masters, SPOINT(coord(rng), coord(rng)), m, 0);
      c.AppendNode(&move);
      const int length = rng() % 8;
      for (int i = 0; i < length; ++i) {
        NODE n(masters, (rng() % 2 ? kNodeLine : kNodeCurve) | (rng() % 3 == 0 ? kNodeSmooth : 0), nullptr);
        for (int k = 0; k < n.PointCount(); ++k) {
          for (int m = 0; m < masters; ++m) n.SetPoint(masters, SPOINT(coord(rng), coord(rng)), m, k);
        }
        c.AppendNode(&n);
      }
    }
    const std::vector<uint8_t> before = NodeBytes(c);
    std::vector<int> once(static_cast<size_t>(c.Count()));
    c.ReverseContours(once.data());
    std::vector<int> twice(once.size());
    c.ReverseContours(twice.data());
    ASSERT_EQ(NodeBytes(c), before) << round;
    for (size_t i = 0; i < once.size(); ++i) EXPECT_EQ(twice[static_cast<size_t>(once[i])], static_cast<int>(i));
  }
  CONTOUR empty(1);
  empty.ReverseContours(nullptr);
  EXPECT_EQ(empty.Count(), 0);
}

TEST(ContourReverse, QuadraticRuns) {
  // Ending on off-curve points: the new sub-contour starts at the old start
  // and runs back through them; the quadratic closing stays implied.
  CONTOUR c(1);
  Build(&c).Move(0, 0).Off(100, 0).Line(100, 100).Off(0, 100);
  int newIndex[4];
  c.ReverseContours(newIndex);
  CONTOUR expected(1);
  Build(&expected).Move(0, 0).Off(0, 100).Line(100, 100).Off(100, 0);
  EXPECT_EQ(View(c), View(expected));
  EXPECT_EQ(newIndex[0], 0);
  EXPECT_EQ(newIndex[3], 1);
  EXPECT_EQ(newIndex[2], 2);
  EXPECT_EQ(newIndex[1], 3);

  // Closed explicitly on its start after a quadratic run.
  CONTOUR closed(1);
  Build(&closed).Move(0, 0).Off(100, 0).Off(100, 100).Line(0, 0);
  closed.ReverseContours(nullptr);
  CONTOUR closedExpected(1);
  Build(&closedExpected).Move(0, 0).Off(100, 100).Off(100, 0);
  EXPECT_EQ(View(closed), View(closedExpected));

  // Starting with an off-curve point after a line end: the old start
  // becomes an on-curve line node.
  CONTOUR open(1);
  Build(&open).Move(0, 0).Off(50, 50).Line(100, 0).Line(100, -50);
  open.ReverseContours(nullptr);
  CONTOUR openExpected(1);
  Build(&openExpected).Move(100, -50).Line(100, 0).Off(50, 50).Line(0, 0);
  EXPECT_EQ(View(open), View(openExpected));
}

}  // namespace
}  // namespace eng
