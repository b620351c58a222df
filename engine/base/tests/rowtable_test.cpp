#include "kip/engine/rowtable.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

#include "support/thrown.h"

namespace eng {
namespace {

// The nesting stack of an ASN.1 decoder: tag (two words), length, consumed.
using Cell16 = std::array<int32_t, 4>;

using test::Thrown;

TEST(ROWTABLE, GrowsInStepsAndShrinksBack) {
  ROWTABLE<Cell16> t;
  EXPECT_EQ(t.Flags(), 0xDFu);
  EXPECT_EQ(t.Step(), 16);
  Cell16* first = t.AppendRows(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, (Cell16{0, 0, 0, 0}));
  EXPECT_EQ(t.Capacity(), 16);
  for (int i = 1; i < 16; ++i) t.AppendRows(1);
  EXPECT_EQ(t.Capacity(), 16);
  t.AppendRows(1);
  EXPECT_EQ(t.Capacity(), 32);  // n + step - 1 with n = 17
  (*t.Last())[3] = 17;
  EXPECT_EQ((*t.Cell(16, 0))[3], 17);
  t.SetRows(40);
  EXPECT_EQ(t.Capacity(), 55);
  t.RemoveRows(2, 30);  // 10 rows: the capacity falls back to rows + step
  EXPECT_EQ(t.Rows(), 10);
  EXPECT_EQ(t.Capacity(), 26);
  t.RemoveRows(5, 1000);  // clipped to the end
  EXPECT_EQ(t.Rows(), 5);
  while (t.Rows() > 0) t.RemoveLast();
  EXPECT_GT(t.Capacity(), 0);  // emptied to 0 rows, the block stays
}

TEST(ROWTABLE, RemovalClosesTheGap) {
  ROWTABLE<int> t(2);
  t.SetRows(4);
  for (int r = 0; r < 4; ++r) *t.Cell(r, 1) = r;
  t.RemoveRows(1, 2);
  EXPECT_EQ(t.Rows(), 2);
  EXPECT_EQ(*t.Cell(1, 1), 3);
}

TEST(ROWTABLE, OutOfRangeByFlags) {
  ROWTABLE<Cell16> t;
  struct Case {
    const char* what;
    std::function<void()> op;
  };
  const Case cases[] = {
      {"last of an empty table", [&] { t.Last(); }},
      {"remove last of an empty table", [&] { t.RemoveLast(); }},
      {"cell at rows", [&] { t.Cell(0, 0); }},
      {"column beyond", [&] { t.Cell(0, 1); }},
      {"remove zero rows", [&] { t.RemoveRows(0, 0); }},
      {"append negative", [&] { t.AppendRows(-1); }},
  };
  for (const Case& c : cases) EXPECT_EQ(Thrown(c.op), kErrRange) << c.what;

  t.SetFlags(ROWTABLE<Cell16>::kDefaultFlags & ~ROWTABLE<Cell16>::kThrowOnRange);
  EXPECT_EQ(t.Cell(0, 0), nullptr);
  EXPECT_EQ(t.Last(), nullptr);
  t.RemoveLast();  // does nothing
  EXPECT_EQ(t.Rows(), 0);

  t.SetFlags(t.Flags() | ROWTABLE<Cell16>::kGrowOnAccess);
  EXPECT_NE(t.Cell(0, 0), nullptr);
  EXPECT_EQ(t.Rows(), 1);
  EXPECT_EQ(Thrown([&] { t.Cell(std::numeric_limits<int>::max(), 0); }), kErrNoMemory);
  EXPECT_EQ(Thrown([&] { t.Cell(200000000, 0); }), kErrNoMemory);  // 3.2 GB
  EXPECT_EQ(t.Rows(), 1);
}

TEST(ROWTABLE, RefusedGrowthKeepsRows) {
  ROWTABLE<Cell16> t;
  t.SetRows(16);
  t.SetRows(t.Capacity());  // full: the next row needs a growth
  (*t.Cell(15, 0))[0] = 42;
  {
    AllocFailureScope fail;
    EXPECT_EQ(Thrown([&] { t.AppendRows(1); }), kErrNoMemory);
  }
  EXPECT_EQ(t.Rows(), 31);
  EXPECT_EQ((*t.Cell(15, 0))[0], 42);
  t.SetStep(0);  // a step below 1 is taken as 1, so growth covers the row
  t.SetRows(32);
  EXPECT_EQ(t.Capacity(), 32);
  EXPECT_EQ(Thrown([] { ROWTABLE<int> bad(0); }), kErrRange);
}

}  // namespace
}  // namespace eng
