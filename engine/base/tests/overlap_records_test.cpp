// The block pool, the one-based lists and heaps of overlap removal, the
// segment links, the outline collector and the OVERLAP's collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kip/engine/blockpool.h"
#include "kip/engine/contour.h"
#include "kip/engine/memory.h"
#include "kip/engine/overlap.h"
#include "support/call_log_iterator.h"
#include "support/contour_builder.h"
#include "support/thrown.h"

namespace eng {
namespace {

using test::Thrown;
using testsupport::CallLog;
using Calls = std::vector<std::string>;

bool AllZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
}

TEST(BLOCKPOOL, OpensBlocksOnDemand) {
  BLOCKPOOL pool;
  EXPECT_EQ(pool.Usable(), 4092u);
  EXPECT_EQ(pool.BlockCount(), 0);
  EXPECT_NE(pool.Alloc(0), nullptr);  // even an empty request opens a block
  EXPECT_EQ(pool.BlockCount(), 1);

  BLOCKPOOL full;
  void* whole = full.Alloc(4092);
  EXPECT_TRUE(AllZero(whole, 4092));
  EXPECT_EQ(full.BlockCount(), 1);
  EXPECT_EQ(Thrown([&] { full.Alloc(4093); }), kErrPoolRequest);
  EXPECT_EQ(full.BlockCount(), 1);
  full.Alloc(1);
  EXPECT_EQ(full.BlockCount(), 2);

  // 10 bytes left in the head block: 11 open a new block and the 10 are
  // never handed out.
  BLOCKPOOL tail;
  tail.Alloc(4082);
  EXPECT_EQ(tail.Used(), 4082u);
  uint8_t* a = static_cast<uint8_t*>(tail.Alloc(11));
  EXPECT_EQ(tail.BlockCount(), 2);
  uint8_t* b = static_cast<uint8_t*>(tail.Alloc(8));
  EXPECT_EQ(b, a + 16);  // requests start on 8-byte boundaries
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % BLOCKPOOL::kAlign, 0u);
}

TEST(BLOCKPOOL, FreeAllAndReuseGiveZeroedMemory) {
  BLOCKPOOL pool(64);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 50; ++i) {
      uint8_t* p = static_cast<uint8_t*>(pool.Alloc(static_cast<uint32_t>(1 + i % 60)));
      ASSERT_TRUE(AllZero(p, static_cast<size_t>(1 + i % 60)));
      std::fill(p, p + 1 + i % 60, uint8_t{0xAB});
    }
    EXPECT_GT(pool.BlockCount(), 1);
    pool.FreeAll();
    EXPECT_EQ(pool.BlockCount(), 0);
    EXPECT_EQ(pool.Used(), 64u);
  }
  pool.FreeAll();  // on an empty pool: nothing
  EXPECT_EQ(pool.BlockCount(), 0);

  // A block that cannot be had throws 10001 and leaves the pool as it was.
  pool.Alloc(60);
  {
    AllocFailureScope fail;
    EXPECT_EQ(Thrown([&] { pool.Alloc(60); }), kErrPoolExhausted);
  }
  EXPECT_EQ(pool.BlockCount(), 1);
  EXPECT_EQ(pool.Used(), 60u);
}

TEST(OLARRAY, OneBasedGrowthBy1024) {
  OLARRAY<int32_t> list;
  list.Add(7);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Capacity(), 1024);
  EXPECT_EQ(*list.ItemAt(0), 0);
  EXPECT_EQ(*list.ItemAt(1), 7);
  for (int i = 2; i <= 1023; ++i) list.Add(i);
  EXPECT_EQ(list.Capacity(), 1024);  // entries 0 .. 1023
  list.Add(1024);
  EXPECT_EQ(list.Capacity(), 2048);
  EXPECT_EQ(*list.ItemAt(0), 0);
  EXPECT_EQ(*list.ItemAt(1024), 1024);
  EXPECT_EQ(Thrown([&] { list.ItemAt(1025); }), kErrRange);
  EXPECT_EQ(Thrown([&] { list.ItemAt(-1); }), kErrRange);

  // Refused storage: 10001, the list unchanged.
  OLARRAY<int32_t> refused;
  {
    AllocFailureScope fail;
    EXPECT_EQ(Thrown([&] { refused.Add(1); }), kErrPoolExhausted);
  }
  EXPECT_EQ(refused.Count(), 0);
  EXPECT_EQ(refused.Capacity(), 0);

  EXPECT_EQ(OLARRAY<int32_t>::Limit(), 0x3FFFFFFF);
  EXPECT_EQ(OLARRAY<OLHEAPENTRY>::Limit(), static_cast<int>(0xFFFFFFFFu / sizeof(OLHEAPENTRY)));
  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(OLHEAP, SweepKeysOrderPointsByXThenY) {
  EXPECT_EQ(SweepKey(IPOINT(0, 0)), 0x8000);
  EXPECT_EQ(SweepKey(IPOINT(1, -1)), 0x17FFF);
  EXPECT_LT(SweepKey(IPOINT(-32768, 32767)), SweepKey(IPOINT(-32767, -32768)));
  EXPECT_LT(SweepKey(IPOINT(5, -32768)), SweepKey(IPOINT(5, 32767)));
  // Beyond the exact range keys alias: (0, 32768) and (1, -32768) share one.
  EXPECT_EQ(SweepKey(IPOINT(0, 32768)), SweepKey(IPOINT(1, -32768)));

  OLHEAP heap;
  EXPECT_EQ(Thrown([&] { heap.InsertAtPoint(IPOINT(0, 32768), nullptr); }), kErrDegenerate);
  EXPECT_EQ(Thrown([&] { heap.InsertAtPoint(IPOINT(-32769, 0), nullptr); }), kErrDegenerate);
  EXPECT_TRUE(heap.IsEmpty());
  EXPECT_EQ(Thrown([&] { heap.Pop(); }), kErrHeapEmpty);
  EXPECT_EQ(Thrown([&] { heap.TopKey(); }), kErrHeapEmpty);

  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coord(-32768, 32767);
  std::vector<IPOINT> points(3000);
  for (IPOINT& p : points) {
    p = IPOINT(coord(rng) / 64, coord(rng));
    heap.InsertAtPoint(p, &p);
    EXPECT_LE(heap.TopKey(), SweepKey(p));
  }
  std::vector<IPOINT> popped;
  while (!heap.IsEmpty()) popped.push_back(*static_cast<IPOINT*>(heap.Pop()));
  ASSERT_EQ(popped.size(), points.size());
  EXPECT_TRUE(std::is_sorted(popped.begin(), popped.end(),
                             [](const IPOINT& a, const IPOINT& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }));
}

// Replays a collector into a log.
Calls Replay(const OLGLYPH& g) {
  CallLog log;
  g.Emit(&log);
  return log.calls;
}

TEST(OLGLYPH, SquareOfFourLinks) {
  BLOCKPOOL pool;
  OLGLYPH g(&pool);
  const IPOINT p[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  g.Begin();
  g.MoveTo(&p[0], 0);
  for (int i = 1; i < 4; ++i) g.LineTo(&p[i]);
  g.ClosePath();
  g.End();
  ASSERT_EQ(g.PathCount(), 1);
  int links = 0;
  for (const LINK* l = g.paths->links; l != nullptr; l = l->next) {
    EXPECT_NE(dynamic_cast<const VECTORLINK*>(l), nullptr);
    EXPECT_EQ(*l->StartPoint(), p[links] * 2);
    EXPECT_EQ(*l->EndPoint(), p[(links + 1) % 4] * 2);
    ++links;
  }
  EXPECT_EQ(links, 4);
  // The fourth (closing) link emits nothing: ClosePath draws it.
  EXPECT_EQ(Replay(g), (Calls{"Begin", "MoveTo 0,0 0", "VectorTo 0,0 100,0", "VectorTo 100,0 100,100",
                              "VectorTo 100,100 0,100", "ClosePath", "End"}));
}

TEST(OLGLYPH, CollectingRules) {
  BLOCKPOOL pool;
  OLGLYPH g(&pool);
  const IPOINT a(10, 10), b(10, 10), c(50, 10), d(20, 30);
  g.Begin();
  g.MoveTo(&a, 0x8000);
  g.MoveTo(&a, 0);  // a second move without segments reuses the path
  g.LineTo(&b);     // zero length: no link
  g.LineTo(&c);
  // A cubic whose controls lie on the line through its ends (even beyond
  // the chord) is straight.
  const CURVE straight(c, IPOINT(90, 10), IPOINT(-10, 10), IPOINT(60, 10));
  g.CurveTo(&straight);
  // A cubic that ends at its start is nothing.
  const CURVE loop(IPOINT(60, 10), IPOINT(70, 40), IPOINT(40, 40), IPOINT(60, 10));
  g.CurveTo(&loop);
  const CURVE real(IPOINT(60, 10), IPOINT(70, 20), IPOINT(70, 30), d);
  g.CurveTo(&real);
  // Quadratic pieces arrive doubled: a tiny one is a line, a real one a link.
  const SHORTSPLINE tiny(d * 2, d * 2 + IPOINT(1, 1), d * 2 + IPOINT(3, 2));
  g.SplineTo(&tiny, 0);
  const SHORTSPLINE quad(d * 2 + IPOINT(3, 2), IPOINT(0, 100), IPOINT(20, 20));
  g.SplineTo(&quad, 1);
  g.ClosePath();  // (10, 10): the spline's end; no closing link
  const IPOINT e(500, 500);
  g.MoveTo(&e, 0);  // an empty contour at the end is dropped by End
  g.End();
  ASSERT_EQ(g.PathCount(), 1);
  EXPECT_EQ(Replay(g), (Calls{"Begin", "MoveTo 10,10 0", "VectorTo 10,10 50,10", "VectorTo 50,10 60,10",
                              "CurveTo 60,10 70,20 70,30 20,30", "VectorTo 20,30 21,31", "SplineTo 43,62 0,100 20,20 1",
                              "ClosePath", "End"}));

  // Points created on odd doubled coordinates are truncated toward zero on
  // replay.
  OLGLYPH odd(&pool);
  odd.Begin();
  const IPOINT o(-3, 3);
  odd.MoveTo(&o, 0);
  odd.AddLine(IPOINT(-7, 7));
  odd.AddLine(IPOINT(5, 5));
  odd.ClosePath();
  odd.End();
  EXPECT_EQ(Replay(odd),
            (Calls{"Begin", "MoveTo -3,3 0", "VectorTo -3,3 -3,3", "VectorTo -3,3 2,2", "ClosePath", "End"}));
}

TEST(OLGLYPH, ReplaysAWalkedContourExactly) {
  CONTOUR c(1);
  testsupport::Build(&c)
      .Move(0, 0)
      .Line(100, 0)
      .Curve(150, 0, 200, 50, 200, 100)
      .Off(200, 200)
      .Off(100, 250)
      .Line(0, 200)
      .Move(300, 300)
      .Line(400, 300)
      .Line(350, 400);
  BLOCKPOOL pool;
  OLGLYPH g(&pool);
  c.Iterate(&g, 0);
  CallLog direct;
  c.Iterate(&direct, 0);
  // The collector replays the same segments (lines come back as vectors).
  Calls expected;
  for (std::string call : direct.calls) {
    if (call.rfind("LineTo", 0) == 0) continue;
    expected.push_back(call);
  }
  Calls replayed;
  for (const std::string& call : Replay(g)) {
    if (call.rfind("VectorTo", 0) == 0) continue;
    replayed.push_back(call);
  }
  EXPECT_EQ(replayed, expected);
  EXPECT_EQ(g.PathCount(), 2);
}

TEST(OVERLAP, CollectsOneOutlineAndReplaysItsResults) {
  OVERLAP o;
  CONTOUR c(1);
  testsupport::Build(&c).Move(0, 0).Line(100, 0).Line(100, 100).Move(10, 10).Line(20, 10).Line(20, 20);
  c.Iterate(&o, 0);
  EXPECT_EQ(o.ended, 1u);
  EXPECT_EQ(o.open, 0u);
  EXPECT_EQ(o.input.PathCount(), 2);
  const IPOINT late(7, 7);
  o.MoveTo(&late, 0);  // after End: ignored
  o.LineTo(&late);
  o.End();
  EXPECT_EQ(o.input.PathCount(), 2);

  // The results are collectors on the second pool.
  o.kept.Begin();
  o.kept.MoveTo(&late, 0);
  const IPOINT far(70, 7);
  o.kept.LineTo(&far);
  o.kept.ClosePath();
  o.kept.End();
  CallLog first;
  o.EmitFirstResult(&first);
  EXPECT_EQ(first.calls, (Calls{"Begin", "MoveTo 7,7 0", "VectorTo 7,7 70,7", "ClosePath", "End"}));
  CallLog second;
  o.EmitSecondResult(&second);
  EXPECT_EQ(second.calls, (Calls{"Begin", "End"}));
  EXPECT_GT(o.outputPool.BlockCount(), 0);

  // Begin releases both pools and leaves no result pointing into them.
  o.Begin();
  EXPECT_EQ(o.edgePool.BlockCount(), 0);
  EXPECT_EQ(o.outputPool.BlockCount(), 0);
  EXPECT_EQ(o.kept.paths, nullptr);
  EXPECT_EQ(o.input.paths, nullptr);
  // Segments outside a contour are ignored; End closes an open contour.
  o.LineTo(&far);
  o.MoveTo(&late, 0);
  o.LineTo(&far);
  o.End();
  EXPECT_EQ(o.input.PathCount(), 1);
  EXPECT_NE(o.input.paths->links->next, nullptr);  // the closing link was added

  // The lists and heaps are the OVERLAP's own and go with it.
  o.events.InsertAtPoint(IPOINT(1, 1), nullptr);
  o.contours.Add(OLCONTOUR());
  EXPECT_TRUE(o.contours.ItemAt(1)->box.IsEmpty());
  OLEDGE* edge = new (o.edgePool) OLEDGE();
  o.edges.Add(edge);
  EXPECT_EQ(edge->flags, 0);
}

}  // namespace
}  // namespace eng
