// Window coordinates, pixel rounding and 32.32 arithmetic.
#include <gtest/gtest.h>

#include <QWidget>
#include <random>

#include "kip/platform/coords.h"
#include "kip/platform/wide.h"
#include "support/port_fixture.h"

namespace kip {
namespace {

using testing::F;

// Converts between pixels counted down from the top and 16.16 coordinates counted up from the
// bottom, and does arithmetic on Wide, a 32.32 number with a signed high half and an unsigned low
// half. Flipping subtracts y from the height, so in a client area 300 high y 0 becomes 300. Chosen
// cases pin down the edges, then a loop over random operands compares Wide operations with 128-bit
// integers.
TEST(Coords, ClientPointsCountUpFromTheBottom) {
  testing::EnsureQtApp();
  QWidget w;
  w.resize(400, 300);
  EXPECT_EQ(ClientPointToFix(&w, 10, 0), (FixPoint{F(10), F(300)}));
  EXPECT_EQ(ClientPointToFix(&w, 10, 300), (FixPoint{F(10), 0}));
  // The 16-bit pixel fills the integer half.
  EXPECT_EQ(ClientPointToFix(&w, 0xFFFF, 300).x, F(-1));
  FixRect client;
  WinClientFixRect(&w, &client);
  EXPECT_EQ(client.right, F(400));
  EXPECT_EQ(client.top, F(300));
}

// Edges are rounded and each pair is put in order: 5.5 and 2.0 become 6 and 2, stored as left 2
// and right 6.
TEST(Coords, RectanglesRoundAndOrder) {
  PixelRect r;
  FixRectToRect(FixRect{F(5.5), F(10.4), F(2.0), F(3.0)}, &r);
  EXPECT_EQ(r, (PixelRect{2, 3, 6, 10}));
  FixRectToRectFlipped(F(300), FixRect{0, 0, F(100), F(50)}, &r);
  EXPECT_EQ(r, (PixelRect{0, 250, 100, 300}));
  FixRect f;
  RectToFixRectFlipped(F(300), PixelRect{0, 250, 100, 300}, &f);
  EXPECT_EQ(f.bottom, 0);
  EXPECT_EQ(f.top, F(50));
  FixPoint p;
  IntPointToFixFlipped(F(300), 4, 0, &p);
  EXPECT_EQ(p, (FixPoint{F(4), F(300)}));
}

TEST(Coords, WholePixelsRoundHalvesAwayAndSaturate) {
  struct Case {
    double in;
    int32_t out;
  };
  // 32767.5 used to wrap through a 16-bit value to -32768.
  const Case cases[] = {{0.5, 1}, {-0.5, -1}, {1.49, 1}, {-1.5, -2}, {32767.4, 32767}, {32767.5, 32767},
                        {32767.99, 32767}, {-32767.5, -32767}, {-32768.0, -32767}};
  for (const Case& c : cases) {
    PixelPoint p;
    FixPtToPoint(F(c.in), F(c.in), &p);
    EXPECT_EQ(p.x, c.out) << c.in;
  }
  PixelPoint p;
  // The y is rounded before it is flipped: 100.5 becomes 101, and 300 - 101 = 199. Flipping first
  // would give 199.5, which rounds to 200.
  FixPtToPointFlipped(F(300), F(10), F(100.5), &p);
  EXPECT_EQ(p, (PixelPoint{10, 199}));
}

TEST(Wide, EdgeCases) {
  Wide w;
  FixedToWide(F(-1.5), &w);
  // The low half is a positive fraction even for negative numbers, so -1.5 is held as -2 plus a
  // half.
  EXPECT_EQ(w.hi, -2);
  EXPECT_EQ(w.lo, 0x80000000u);
  Fixed f;
  WideToFix(w, &f);
  EXPECT_EQ(f, F(-1.5));

  struct Neg {
    Wide in, out;
  };
  const Neg negs[] = {{{0, 0}, {0, 0}}, {{1, 0}, {-1, 0}}, {{0, 1}, {-1, 0xFFFFFFFFu}}};
  for (const Neg& n : negs) {
    Wide out;
    WideNegate(n.in, &out);
    EXPECT_EQ(out.hi, n.out.hi);
    EXPECT_EQ(out.lo, n.out.lo);
  }

  WidePoint big;
  FixedToWide(F(100), &big.y);
  big.x = Wide{40000, 0};
  FixPoint fp;
  // 40000 is beyond the 16.16 range, so the answer is false, yet both coordinates are written: x
  // wraps to 40000 - 65536 = -25536.
  EXPECT_FALSE(WidePointToFixPoint(big, &fp));
  EXPECT_EQ(fp.x, static_cast<Fixed>(static_cast<uint32_t>(40000) << 16));  // wrapped
  EXPECT_EQ(fp.y, F(100));

  Wide third;
  WideDivFix(Wide{1, 0}, F(3), &third);
  EXPECT_EQ(third.hi, 0);
  EXPECT_NEAR(static_cast<double>(third.lo), 0x55555555, 1.0);

  WideRect a, b, out;
  FixRectToWideRect(FixRect{F(10.25), 0, F(100), F(100)}, &a);
  FixRectToWideRect(FixRect{F(10.75), F(5), F(50), F(200)}, &b);
  WideRectIntersect(a, b, &out);
  FixRect back;
  WideRectToFixRect(out, &back);
  EXPECT_EQ(back.left, F(10.75));  // equal integer parts: the second's edge
  EXPECT_EQ(back.bottom, F(5));
  EXPECT_EQ(back.right, F(50));
  EXPECT_EQ(back.top, F(100));
}

// Against 128-bit arithmetic on random operands.
TEST(Wide, OperationsMatchExactArithmetic) {
  std::mt19937_64 rng(20);
  const auto value = [](const Wide& w) {
    return static_cast<__int128>(static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(w.hi)) << 32) | w.lo));
  };
  const auto wide = [](int64_t v) { return Wide{static_cast<int32_t>(v >> 32), static_cast<uint32_t>(v)}; };
  for (int i = 0; i < 20000; ++i) {
    // Operands of varied size: shift a random 64-bit value down.
    const int64_t av = static_cast<int64_t>(rng()) >> (rng() % 40 + 1);
    // A shift of at least 1 keeps both operands no larger than 2^62 in size, so their difference
    // still fits 64 bits.
    const int64_t bv = static_cast<int64_t>(rng()) >> (rng() % 40 + 1);
    Fixed d = static_cast<Fixed>(static_cast<int64_t>(rng()) >> (rng() % 31 + 33));
    // The shift can leave 0, and d is a divisor below.
    if (d == 0) d = 1;
    const Wide a = wide(av), b = wide(bv);

    Wide out;
    WideSub(a, b, &out);
    EXPECT_EQ(value(out), static_cast<__int128>(static_cast<int64_t>(static_cast<uint64_t>(av) - static_cast<uint64_t>(bv))));
    WideNegate(a, &out);
    EXPECT_EQ(value(out), static_cast<__int128>(static_cast<int64_t>(0 - static_cast<uint64_t>(av))));

    // Division: exact when the 16.16 quotient fits 32 bits.
    const __int128 q1 = static_cast<__int128>(av) / d;
    // Quotients outside this range are not compared, and those inside may be off by one unit of
    // the last place.
    if (q1 > INT32_MIN && q1 < INT32_MAX) {
      WideDivFix(a, d, &out);
      const __int128 exact = (static_cast<__int128>(av) << 16) / d;  // 32.32 quotient, truncated
      EXPECT_LE(value(out) - exact < 0 ? exact - value(out) : value(out) - exact, 1) << av << " / " << d;
    }

    // Multiplication ignores the lowest 16 fraction bits of w.
    const int64_t mag = av < 0 ? -av : av;
    if (mag < (int64_t{1} << 46)) {
      WideMulFix(a, d, &out);
      const __int128 trimmed = static_cast<__int128>(mag >> 16 << 16);
      __int128 exact = trimmed * (d < 0 ? -static_cast<__int128>(d) : d) / 65536;
      // The sign goes on last, so the trimming works on the magnitude and rounds toward zero: a
      // raw 0x18000 trims to 0x10000, and times 2.0 gives 0x20000, not 0x30000.
      if ((av < 0) != (d < 0)) exact = -exact;
      EXPECT_EQ(value(out), exact) << av << " * " << d;
    }
  }
}

}  // namespace
}  // namespace kip
