// The outline, metrics and device tables on small fonts laid out here:
// flag runs and deltas, component flags, composite cycles, loca formats,
// long metrics, record sizes and offsets, and damaged tables kept raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/memory.h"
#include "kip/engine/processors.h"
#include "kip/engine/truetype/device_tables.h"
#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/ttf.h"
#include "support/sfnt_builder.h"
#include "support/sfnt_checks.h"

namespace eng {
namespace {

using testing::MakeSfnt;
using testing::SfntEntry;

// Big-endian bytes.
struct Be {
  std::vector<uint8_t> b;
  // Keeps the low eight bits of the value and drops the rest, so negative numbers can be passed as
  // they are. Returning the object lets a whole table be written as one chain.
  Be& u8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  // High byte first. Bits above 16 are dropped by u8, so 300 gives 01 2C and a converted −3 gives
  // FF FD.
  Be& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  Be& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  Be& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
};

// Builds the 54 bytes of a head table, with dates and box zero. The default locFormat 1 means
// 32-bit loca entries, which is what GlyphFont lays out; a test that passes another format must
// supply a matching loca.
std::vector<uint8_t> Head(uint16_t unitsPerEm = 2048, int16_t locFormat = 1) {
  return Be{}.u32(0x10000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(unitsPerEm).zeros(16).zeros(8).u16(0).u16(9)
      .u16(2).u16(uint16_t(locFormat)).u16(0).b;
}
// The full 32 bytes of version 1.0: only the glyph count is set and the maxima stay zero.
std::vector<uint8_t> Maxp(uint16_t numGlyphs) { return Be{}.u32(0x10000).u16(numGlyphs).zeros(26).b; }
// 36 bytes, of which only the version and the last field, the number of long metrics in hmtx, are
// set.
std::vector<uint8_t> Hhea(uint16_t longMetrics) { return Be{}.u32(0x10000).zeros(30).u16(longMetrics).b; }

// A glyph of one contour with the given points (all on the curve).
std::vector<uint8_t> SimpleGlyph(const std::vector<std::pair<int, int>>& pts) {
  // Needs at least one point, because the end point is written as the size minus one.
  Be g;
  // The box starts inside out, so the first point sets all four sides.
  int x0 = 0x7FFF, y0 = 0x7FFF, x1 = -0x8000, y1 = -0x8000;
  for (auto [x, y] : pts) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  g.u16(1).u16(x0).u16(y0).u16(x1).u16(y1).u16(pts.size() - 1).u16(0);
  // Flag 0x01 sets neither a short bit nor a same bit, so every coordinate below takes a full
  // two-byte delta, even a zero one. Four points thus take 14 + 4 + 16 = 34 bytes, padded to 36.
  for (size_t i = 0; i < pts.size(); ++i) g.u8(0x01);
  int px = 0, py = 0;
  // The format stores differences from the previous point, the first one from zero, and all x
  // deltas come before the y deltas. Negative differences survive because u16 keeps their two's
  // complement bits.
  for (auto [x, y] : pts) g.u16(x - px), px = x;
  for (auto [x, y] : pts) g.u16(y - py), py = y;
  while (g.b.size() % 4) g.u8(0);
  return g.b;
}

// A composite of (glyph index, dx, dy) components.
std::vector<uint8_t> CompositeGlyph(const std::vector<std::tuple<int, int, int>>& parts) {
  Be g;
  // A contour count of −1 marks a composite. The box is left zero, so a box other than zero after
  // reading and writing must have been measured.
  g.u16(0xFFFF).zeros(8);
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto [glyph, dx, dy] = parts[i];
    // The more-components bit is set on every part but the last; it is the only thing that tells a
    // reader where the list ends.
    g.u16(kArgsAreWords | kArgsAreXY | (i + 1 < parts.size() ? kMoreComponents : 0)).u16(glyph).u16(dx).u16(dy);
  }
  return g.b;
}

// A TrueType font of these glyphs (long loca), each with advance 500.
std::vector<uint8_t> GlyphFont(const std::vector<std::vector<uint8_t>>& glyphs, std::vector<SfntEntry> extra = {}) {
  Be glyf, loca, hmtx;
  // loca has one entry more than there are glyphs: a leading zero, then the end of each glyph. An
  // empty glyph repeats the previous offset, which is how the format says it has no data.
  loca.u32(0);
  for (const auto& g : glyphs) {
    glyf.b.insert(glyf.b.end(), g.begin(), g.end());
    loca.u32(glyf.b.size());
    // Each glyph gets its own long metric, so hhea below is given the glyph count as its number of
    // long metrics.
    hmtx.u16(500).u16(0);
  }
  std::vector<SfntEntry> entries = {{"head", Head()},   {"maxp", Maxp(uint16_t(glyphs.size()))},
                                    {"hhea", Hhea(uint16_t(glyphs.size()))}, {"hmtx", hmtx.b},
                                    {"loca", loca.b},   {"glyf", glyf.b}};
  // The extra tables are added beside the standard ones and do not replace them, so a tag passed
  // here should not be one of the six above.
  entries.insert(entries.end(), extra.begin(), extra.end());
  return MakeSfnt(entries);
}

struct Reader {
  // Must stay declared before stream: members are initialised in declaration order, and stream is
  // constructed from this vector's data pointer and size.
  std::vector<uint8_t> bytes;
  TTF_FILE_RAM stream;
  TTF font;
  explicit Reader(std::vector<uint8_t> b, int32_t flags = 0)
      : bytes(std::move(b)), stream(bytes.data(), int64_t(bytes.size())), font(flags) {}
  int32_t Read() { return font.ReadFrom(&stream); }
  glyfTABLE* glyf() { return dynamic_cast<glyfTABLE*>(font.glyf()); }
};

// A fixed time for head, so that two writes of the same font do not differ in their dates.
int64_t Clock() { return 0; }

// Writes the font with the fixed clock and expects no error, including for fonts whose reading
// failed, whose damaged tables are then written from their raw bytes.
std::vector<uint8_t> Write(TTF& font) {
  if (auto* head = dynamic_cast<headTABLE*>(font.head())) head->clock = Clock;
  TTF_FILE_RAM out;
  font.WriteTo(&out);
  EXPECT_EQ(font.errorCode, kTTNoError);
  const auto* p = static_cast<const uint8_t*>(out.Data());
  std::vector<uint8_t> bytes(p, p + out.Size());
  // The stream is a local of this function, so the font and its tables must not keep pointing at
  // it after the return.
  font.output = nullptr;
  for (int32_t i = 0; i < font.childCount; ++i) font.Table(i)->output = nullptr;
  return bytes;
}

std::vector<uint8_t> TableOf(const std::vector<uint8_t>& file, const std::string& tag) {
  const testing::WrittenSfnt w = testing::InspectWrittenSfnt(file);
  EXPECT_EQ(w.problem, "");
  // A missing table comes back as an empty vector, so a comparison with expected bytes fails with
  // a readable message where at() would throw.
  return w.tables.count(tag) ? w.tables.at(tag) : std::vector<uint8_t>{};
}

// The glyph's encoded bytes.
std::vector<uint8_t> Encode(TTGLYPH& g) {
  // The bytes are copied out before the stream that holds them is destroyed.
  TTF_FILE_RAM out;
  EXPECT_EQ(g.WriteTo(&out), 1);
  const auto* p = static_cast<const uint8_t*>(out.Data());
  return std::vector<uint8_t>(p, p + out.Size());
}

// ---------------------------------------------------------------------------
// Glyphs

TEST(TTGlyph, FlagRunsAndDeltasAsWrittenAndReadBack) {
  struct Case {
    const char* name;
    std::vector<TTPOINT> points;
    std::vector<uint8_t> flagsAndDeltas;  // the bytes after the instructions
  };
  auto on = [](int x, int y) {
    TTPOINT p;
    p.flags = kOnCurve;
    p.x = int16_t(x);
    p.y = int16_t(y);
    return p;
  };
  std::vector<TTPOINT> same(300, on(0, 0));
  // One flag byte with a repeat count covers at most 256 points, itself and 255 more. 300 equal
  // points therefore need two runs: 1 + 255 = 256 and 1 + 43 = 44. Flag 0x39 is on-curve 0x01,
  // repeat 0x08, x same 0x10 and y same 0x20, so no coordinate bytes follow.
  std::vector<uint8_t> runs = {0x39, 255, 0x39, 43};  // on, x and y same, repeat
  // The three flags of the second case: 0x23 is on-curve, short x and y same; 0x21 is on-curve and
  // y same with a two-byte x; 0x35 is on-curve, x same, and a short y whose 0x20 bit now means
  // positive. The deltas follow, x first: 255, then 01 00, then y 5.
  const Case cases[] = {
      {"300 equal flags", same, runs},
      // dx −255: one byte 255 with 0x10 clear; dx 256: two bytes; dx 0: none.
      {"deltas", {on(-255, 0), on(1, 0), on(1, 5)}, {0x23, 0x21, 0x35, 255, 0x01, 0x00, 5}},
  };
  for (const Case& c : cases) {
    TTGLYPH g;
    ASSERT_EQ(g.SetPoints(c.points.data(), int32_t(c.points.size())), 1);
    const uint16_t end = uint16_t(c.points.size() - 1);
    // With a single contour the last point's index is its only end point.
    ASSERT_EQ(g.SetEndPoints(&end, 1), 1);
    g.kind = TTGLYPH::kSimple;
    g.ComputeBoundingBox();
    const std::vector<uint8_t> bytes = Encode(g);
    // Skips the ten-byte header, the one end point and the instruction length, which is zero here
    // and so has no bytes behind it.
    const size_t body = 10 + 2 + 2;
    // A fatal check, because the range built below would run past the end of a shorter encoding.
    // The encoding may be longer through its padding to four bytes.
    ASSERT_GE(bytes.size(), body + c.flagsAndDeltas.size()) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + body, bytes.begin() + body + c.flagsAndDeltas.size()),
              c.flagsAndDeltas)
        << c.name;
    EXPECT_EQ(bytes.size() % 4, 0u);
    // Decoding into a fresh glyph shows that the compact form loses no position, apart from the
    // exact bytes checked above.
    TTGLYPH back;
    ASSERT_EQ(back.Decode(bytes.data(), uint32_t(bytes.size()), false), 1) << c.name;
    ASSERT_EQ(back.pointCount, int32_t(c.points.size()));
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(back.points[i].x, c.points[i].x);
      EXPECT_EQ(back.points[i].y, c.points[i].y);
    }
  }
}

TEST(TTGlyph, RepeatCountZeroIsOnePoint) {
  // Two points: the first flag 0x39 has its repeat bit set with a count of 0, so it covers point 0
  // alone, and 0x31 covers point 1. Both flags say x and y are unchanged, so no coordinates
  // follow. Taking a count of 0 for anything else would shift the flags.
  const std::vector<uint8_t> glyph = Be{}.u16(1).zeros(8).u16(1).u16(0).u8(0x39).u8(0).u8(0x31).b;
  TTGLYPH g;
  ASSERT_EQ(g.Decode(glyph.data(), uint32_t(glyph.size()), false), 1);
  EXPECT_EQ(g.pointCount, 2);
  // The repeat bit belongs to the encoding and is not kept on the decoded point.
  EXPECT_EQ(g.points[0].flags & kRepeat, 0u);
}

TEST(TTGlyph, ComponentMakeFlags) {
  struct Case {
    int16_t a1, a2;
    bool xy;
    int16_t xs, ys, s01, s10;
    // The smallest form that holds the values is chosen. Arguments from −127 to 127 may go as
    // bytes, while −128 and 128 already take words. A scale of 0x4000 is 1.0 and needs no flag;
    // equal scales take one value, differing ones two, and a nonzero off-diagonal value the full
    // matrix.
    uint16_t flags;
  } cases[] = {
      {-128, 5, true, 0x4000, 0x4000, 0, 0, kArgsAreXY | kArgsAreWords},
      {127, 0, false, 0x4000, 0x4000, 0, 0, 0},
      {128, 0, false, 0x4000, 0x4000, 0, 0, kArgsAreWords},
      {0, 0, true, 0x2000, 0x4000, 0x1000, 0, kArgsAreXY | kHaveTwoByTwo},
      {0, 0, true, 0x2000, 0x3000, 0, 0, kArgsAreXY | kHaveXYScale},
      {0, 0, true, 0x2000, 0x2000, 0, 0, kArgsAreXY | kHaveScale},
  };
  for (const auto& c : cases) {
    const TTCOMPONENT m = TTCOMPONENT::Make(3, c.a1, c.a2, c.xy, false, false, c.xs, c.ys, c.s01, c.s10);
    EXPECT_EQ(m.flags, c.flags) << c.a1 << " " << c.xs << " " << c.s01;
  }
  // The two booleans after the offset flag set rounding to the grid and the use of the component's
  // metrics, in that order.
  EXPECT_EQ(TTCOMPONENT::Make(1, 0, 0, true, true, true, 0x4000, 0x4000, 0, 0).flags,
            kArgsAreXY | kRoundXYToGrid | kUseMyMetrics);
  // −1 times 0x2000, which is one half, gives −0.5 units; rounding down makes it −1 where
  // truncation would give 0.
  EXPECT_EQ(F2Dot14Mul(-1, 0x2000), -1);  // toward minus infinity
}

TEST(TTGlyph, CompositesKeepMatricesMirrorAndSurviveCycles) {
  const auto square = SimpleGlyph({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
  // Glyph 1: mirrored two-by-two of glyph 0; 2 and 3 refer to each other;
  // 4 refers to itself and past the font; 5..22 nest 18 deep.
  Be mirrored;
  // The word-argument flag is absent, so the offsets 10 and 0 are single bytes.
  mirrored.u16(0xFFFF).zeros(8).u16(kArgsAreXY | kHaveTwoByTwo).u16(0).u8(10).u8(0);
  // In file order xScale, scale01, scale10 and yScale: −1.0, 0, 1/16384 and 1.0. The tiny scale10
  // is there to show that the two middle values are not swapped; on coordinates up to 100 it adds
  // nothing.
  mirrored.u16(0xC000).u16(0x0000).u16(0x0001).u16(0x4000);
  std::vector<std::vector<uint8_t>> glyphs = {square, mirrored.b, CompositeGlyph({{3, 0, 0}, {0, 1, 1}}),
                                              CompositeGlyph({{2, 0, 0}}), CompositeGlyph({{4, 0, 0}, {99, 0, 0}, {0, 5, 5}})};
  // Each glyph refers to the next and glyph 22 to the square, so the square could only be reached
  // from glyph 5 by following the whole chain.
  for (int i = 5; i < 23; ++i) glyphs.push_back(CompositeGlyph({{i == 22 ? 0 : i + 1, 1, 0}}));
  Reader r(GlyphFont(glyphs));
  ASSERT_EQ(r.Read(), 1);
  glyfTABLE* glyf = r.glyf();
  const TTCOMPONENT& c = glyf->Glyph(1)->GetComponent(0);
  EXPECT_EQ((std::vector<int16_t>{c.xScale, c.scale01, c.scale10, c.yScale}),
            (std::vector<int16_t>{int16_t(0xC000), 0, 1, 0x4000}));
  EXPECT_EQ(glyf->Glyph(1)->GetComponent(7).xScale, 0x4000);  // out of range: identity

  // Flatten hands over two arrays that the caller must release with MemFree; the points are copied
  // to plain pairs first so that they can be compared.
  auto flat = [&](int i) {
    TTPOINT* p = nullptr;
    uint16_t* e = nullptr;
    int32_t np = 0, nc = 0;
    EXPECT_EQ(glyf->Glyph(i)->Flatten(&p, &np, &e, &nc), 1);
    std::vector<std::pair<int, int>> out;
    for (int32_t k = 0; k < np; ++k) out.emplace_back(p[k].x, p[k].y);
    MemFree(p);
    MemFree(e);
    return out;
  };
  // x' = −x + 10, and the contour is reversed.
  EXPECT_EQ(flat(1), (std::vector<std::pair<int, int>>{{-90, 0}, {-90, 100}, {10, 100}, {10, 0}}));
  // The cycle 2 → 3 → 2 is broken: only glyph 0's square remains.
  EXPECT_EQ(flat(2).size(), 4u);
  // The reference to itself and the one to glyph 99 add nothing and do not fail the glyph; the
  // third part still gives the square moved by (5, 5).
  EXPECT_EQ(flat(4), (std::vector<std::pair<int, int>>{{5, 5}, {5, 105}, {105, 105}, {105, 5}}));
  EXPECT_TRUE(flat(5).empty());  // nested past 16 levels
  EXPECT_EQ(glyf->ComponentDepth(2), 1);
  EXPECT_EQ(glyf->ComponentDepth(5), kMaxComponentDepth);  // followed no deeper
  // Counted the same way as Flatten: the branch through glyph 3 adds no points and the square adds
  // four.
  EXPECT_EQ(glyf->CompositePointCount(2), 4);

  // Written back: the matrix keeps its order, the box follows the points.
  const std::vector<uint8_t> out = Write(r.font);
  Reader back(out);
  ASSERT_EQ(back.Read(), 1);
  const TTCOMPONENT& d = back.glyf()->Glyph(1)->GetComponent(0);
  EXPECT_EQ((std::vector<int16_t>{d.xScale, d.scale01, d.scale10, d.yScale}),
            (std::vector<int16_t>{int16_t(0xC000), 0, 1, 0x4000}));
  // CompositeGlyph stored a zero box, so 5 and 105 must come from measuring the moved square.
  EXPECT_EQ(back.glyf()->Glyph(4)->xMin, 5);
  EXPECT_EQ(back.glyf()->Glyph(4)->yMax, 105);
}

// A composite's box is measured without flattening it wherever its parts
// are placed by offsets; it must be the box of the flattened points (or
// empty) in every case: nested and scaled parts, matrices, scaled
// offsets, parts matched by points, cycles and parts past the font.
TEST(TTGlyph, CompositeBoxIsTheBoxOfTheFlattenedPoints) {
  struct Part {
    int glyph;
    bool xy;
    int a1, a2;
    uint16_t scaleFlag;  // 0, kHaveScale, kHaveXYScale or kHaveTwoByTwo
    int16_t m[4];
    bool scaledOffset;
  };
  auto composite = [](const std::vector<Part>& parts) {
    Be g;
    g.u16(0xFFFF).zeros(8);
    for (size_t i = 0; i < parts.size(); ++i) {
      const Part& p = parts[i];
      // 0x800 is the bit that asks for the offset to be scaled with the component. Arguments are
      // always words here, so their size does not vary with their values.
      g.u16(kArgsAreWords | (p.xy ? kArgsAreXY : 0) | p.scaleFlag | (p.scaledOffset ? 0x800 : 0) |
            (i + 1 < parts.size() ? kMoreComponents : 0));
      g.u16(uint16_t(p.glyph)).u16(uint16_t(p.a1)).u16(uint16_t(p.a2));
      // The number of 2.14 values that follow the arguments: one for a common scale, two for x and
      // y, four for a matrix. Writing another number than the flag promises would misplace every
      // later component.
      const int values = p.scaleFlag == kHaveScale ? 1 : p.scaleFlag == kHaveXYScale ? 2 : p.scaleFlag ? 4 : 0;
      for (int k = 0; k < values; ++k) g.u16(uint16_t(p.m[k]));
    }
    return g.b;
  };
  // A fixed seed makes the fonts the same on every run, so a failure named by its font and glyph
  // numbers can be repeated.
  uint32_t seed = 12345;
  auto next = [&](int n) {
    // Unsigned arithmetic wraps by definition. The low bits of such a generator repeat after few
    // steps, so they are shifted out before the remainder is taken.
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  const uint16_t scales[] = {0, kHaveScale, kHaveXYScale, kHaveTwoByTwo};
  for (int font = 0; font < 60; ++font) {
    // One to three simple glyphs, then two to seven composites.
    const int simple = 1 + next(3), total = simple + 2 + next(6);
    std::vector<std::vector<uint8_t>> glyphs;
    for (int i = 0; i < simple; ++i) {
      std::vector<std::pair<int, int>> pts;
      for (int k = 0, n = 1 + next(6); k < n; ++k) pts.emplace_back(next(2001) - 1000, next(2001) - 1000);
      glyphs.push_back(SimpleGlyph(pts));
    }
    for (int i = simple; i < total; ++i) {
      std::vector<Part> parts;
      for (int k = 0, n = 1 + next(3); k < n; ++k) {
        // The index may reach total + 1, two past the font, and may name the glyph itself or a
        // later one, which is where cycles come from. Braces evaluate their values from left to
        // right, so the sequence of draws is the same with every compiler; parentheses would not
        // promise that.
        Part p{next(total + 2), next(5) != 0, next(401) - 200, next(401) - 200, scales[next(4)], {}, next(4) == 0};
        if (!p.xy && next(3) == 0) p.a1 = p.a2 = 0;  // matched by points, no offset
        // For parts matched by points the arguments are point numbers, kept to 0 to 7. Simple
        // glyphs have one to six points, so some of the numbers name no point.
        if (!p.xy) p.a1 = std::abs(p.a1) % 8, p.a2 = std::abs(p.a2) % 8;
        // Covers the whole 2.14 range, from −2.0 to just under 2.0, so parts are mirrored,
        // enlarged and skewed. Values the scale flag does not use are drawn all the same and never
        // written.
        for (int16_t& v : p.m) v = int16_t(next(0x10000) - 0x8000);
        parts.push_back(p);
      }
      glyphs.push_back(composite(parts));
    }
    Reader r(GlyphFont(glyphs));
    ASSERT_EQ(r.Read(), 1) << font;
    glyfTABLE* glyf = r.glyf();
    for (int i = 0; i < total; ++i) {
      TTGLYPH* g = glyf->Glyph(i);
      TTPOINT* p = nullptr;
      uint16_t* e = nullptr;
      int32_t np = 0, nc = 0;
      // Starts inside out and stays so when Flatten fails or gives no points; that is recognised
      // below and turned into the all-zero box.
      int32_t box[4] = {0x7FFF, 0x7FFF, -0x7FFF, -0x7FFF};
      if (g->Flatten(&p, &np, &e, &nc)) {
        for (int32_t k = 0; k < np; ++k) {
          box[0] = std::min<int32_t>(box[0], p[k].x);
          box[1] = std::min<int32_t>(box[1], p[k].y);
          box[2] = std::max<int32_t>(box[2], p[k].x);
          box[3] = std::max<int32_t>(box[3], p[k].y);
        }
      }
      // Both arrays are released whatever Flatten returned, as the pointers start null and are
      // declared anew for each glyph.
      MemFree(p);
      MemFree(e);
      if (box[0] > box[2] || box[1] > box[3]) box[0] = box[1] = box[2] = box[3] = 0;
      // Measured after the expected box is complete, so the stored box cannot influence the value
      // it is compared with.
      g->ComputeBoundingBox();
      EXPECT_EQ((std::vector<int32_t>{g->xMin, g->yMin, g->xMax, g->yMax}), std::vector<int32_t>(box, box + 4))
          << "font " << font << " glyph " << i;
    }
  }
}

// A large glyf table is encoded over the processors: the file is the one
// the table written glyph after glyph gives (simple glyphs of short, long
// and repeated deltas, composites placed by offsets or points, scaled,
// nested, one glyph moved in memory so that its box is measured again),
// and a glyph that cannot be encoded fails the write with the same error.
TEST(TTGlyph, GlyphsEncodedOverTheProcessorsGiveTheTableOfOneThread) {
  uint32_t seed = 777;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  std::vector<std::vector<uint8_t>> glyphs;
  const int total = 300;
  for (int i = 0; i < total; ++i) {
    // The first twenty glyphs are simple so that the composites have something to refer to; after
    // that about one glyph in four is a composite.
    if (i < 20 || next(4) != 0) {
      std::vector<std::pair<int, int>> pts;
      // Zero and small coordinates are mixed with large ones so that the encoder meets repeated,
      // one-byte and two-byte deltas.
      for (int k = 0, n = 1 + next(12); k < n; ++k)
        pts.emplace_back(next(3) == 0 ? 0 : next(2001) - 1000, next(2) == 0 ? next(200) : next(2001) - 1000);
      glyphs.push_back(SimpleGlyph(pts));
      continue;
    }
    Be g;
    g.u16(0xFFFF).zeros(8);
    for (int k = 0, n = 1 + next(3); k < n; ++k) {
      const bool xy = next(4) != 0;
      const uint16_t scale = next(3) == 0 ? kHaveXYScale : 0;
      g.u16(kArgsAreWords | (xy ? kArgsAreXY : 0) | scale | (k + 1 < n ? kMoreComponents : 0));
      // Parts refer only to lower indices, so this font has no cycles and nothing past its end.
      // Parts matched by points use point 0 on both sides.
      g.u16(uint16_t(next(i))).u16(uint16_t(xy ? next(401) - 200 : 0)).u16(uint16_t(xy ? next(401) - 200 : 0));
      // The x scale lies between 0.75 and just under 1.25, the y scale between 1.0 and just above
      // −1.0, so some parts are mirrored.
      if (scale) g.u16(uint16_t(0x3000 + next(0x2000))).u16(uint16_t(0x4000 - next(0x8000)));
    }
    glyphs.push_back(g.b);
  }
  const std::vector<uint8_t> file = GlyphFont(glyphs);
  // Holds the glyph count from which encoding is spread for the length of a scope and sets it to 0
  // on leaving, so the value does not reach the tests that run afterwards.
  struct Spread {
    explicit Spread(size_t from) { SetSpreadGlyphsFrom(from); }
    ~Spread() { SetSpreadGlyphsFrom(0); }
  };
  // Reads the same file afresh for each call, so that neither the moved glyph nor the damage
  // carries over from one write to the next.
  auto written = [&](size_t spreadFrom, bool damage, int32_t* error) {
    Reader r(file);
    EXPECT_EQ(r.Read(), 1);
    // Glyph 3 is among the first twenty and therefore simple. Moving its points also moves every
    // composite that uses it, while the boxes stored in the file stay as they were.
    TTGLYPH* moved = r.glyf()->Glyph(3);
    for (int32_t k = 0; k < moved->pointCount; ++k) moved->points[k].x = int16_t(moved->points[k].x + 300);
    if (damage) {  // a composite of no components
      r.glyf()->Glyph(150)->kind = TTGLYPH::kComposite;
      r.glyf()->Glyph(150)->componentCount = 0;
    }
    // Must be a named object: a temporary would be destroyed at the end of this line, before the
    // write below.
    const Spread spread(spreadFrom);
    // The Write helper is not used because it expects the write to succeed, and the damaged case
    // must fail. The clock has to be fixed here as well, or the dates could differ between the two
    // files compared.
    if (auto* head = dynamic_cast<headTABLE*>(r.font.head())) head->clock = Clock;
    TTF_FILE_RAM out;
    r.font.WriteTo(&out);
    *error = r.font.errorCode;
    const auto* p = static_cast<const uint8_t*>(out.Data());
    return std::vector<uint8_t>(p, p + out.Size());
  };
  int32_t oneError = -1, spreadError = -1;
  // With 300 glyphs a threshold of 100000 is never reached and one thread encodes them all; 64 is
  // well below and spreads the work.
  const std::vector<uint8_t> one = written(100000, false, &oneError);
  const std::vector<uint8_t> spread = written(64, false, &spreadError);
  EXPECT_EQ(oneError, kTTNoError);
  EXPECT_EQ(spreadError, kTTNoError);
  EXPECT_EQ(spread, one);
  std::vector<uint8_t> read;
  for (const auto& g : glyphs) read.insert(read.end(), g.begin(), g.end());
  // Guards the comparison above: if both writes merely copied the bytes read, they would be equal
  // without encoding anything.
  EXPECT_NE(TableOf(one, "glyf"), read);  // the moved glyph is written anew

  // Only the error counts here, so the returned bytes are dropped.
  written(100000, true, &oneError);
  written(64, true, &spreadError);
  EXPECT_EQ(oneError, kTTBadArgument);
  EXPECT_EQ(spreadError, oneError);
}

TEST(TTGlyph, DamagedGlyphsFailAndTheTablesStayRaw) {
  // The ten-byte header with a valid box from (0, 0) to (10, 10), so that each case fails for its
  // own reason and not for the box.
  const auto header = [](int16_t contours) { return Be{}.u16(uint16_t(contours)).u16(0).u16(0).u16(10).u16(10); };
  struct Case {
    const char* name;
    std::vector<uint8_t> glyph;
    // Values that contradict each other give kTTBadArgument, data that ends too soon gives
    // kTTShortTransfer. A repeat count of 5 makes six flags for two points, which is the first
    // kind; four flags of 0x01 need 16 bytes of coordinates where two are left, which is the
    // second.
    int32_t error;
  } cases[] = {
      {"16001 contours", header(16001).zeros(40).b, kTTBadArgument},
      {"end points not increasing", header(2).u16(3).u16(3).u16(0).zeros(20).b, kTTBadArgument},
      {"65536 points", header(1).u16(0xFFFF).u16(0).zeros(8).b, kTTBadArgument},
      {"a run past the points", header(1).u16(1).u16(0).u8(0x39).u8(5).b, kTTBadArgument},
      {"instructions past the glyph", header(1).u16(0).u16(50).u8(1).b, kTTShortTransfer},
      {"coordinates cut", header(1).u16(3).u16(0).u8(1).u8(1).u8(1).u8(1).u16(5).b, kTTShortTransfer},
      {"inverted box", Be{}.u16(1).u16(10).u16(0).u16(0).u16(10).u16(0).u16(0).u8(0x31).b, kTTBadArgument},
      {"component cut", Be{}.u16(0xFFFF).zeros(8).u16(kMoreComponents).u16(0).u16(0).b, kTTShortTransfer},
  };
  for (const Case& c : cases) {
    // Padded before the font is built, so the bytes compared at the end are exactly those placed
    // in the file.
    std::vector<uint8_t> glyph = c.glyph;
    while (glyph.size() % 4) glyph.push_back(0);
    const std::vector<uint8_t> file = GlyphFont({glyph});
    Reader r(file);
    // A failed read still leaves a font that can be written: the table is marked as not parsed and
    // its original bytes go out unchanged.
    EXPECT_EQ(r.Read(), 0) << c.name;
    EXPECT_EQ(r.font.errorCode, c.error) << c.name;
    EXPECT_FALSE(r.glyf()->parsed) << c.name;
    EXPECT_EQ(TableOf(Write(r.font), "glyf"), glyph) << c.name;
  }
  // No contours with data is an empty simple glyph, never a composite.
  std::vector<uint8_t> zero = header(0).u16(0).u16(kHaveInstructions).b;
  Reader r(GlyphFont({zero}));
  ASSERT_EQ(r.Read(), 1);
  EXPECT_EQ(r.glyf()->Glyph(0)->kind, TTGLYPH::kSimple);
  EXPECT_EQ(r.glyf()->Glyph(0)->componentCount, 0);
}

TEST(TTGlyph, BuildingAndEditingKeepsEndPointsIncreasing) {
  TTGLYPH g;
  TTPOINT p[3];
  // Returns the index of the contour's last point: three points end at 2, two more at 4.
  EXPECT_EQ(g.AppendContour(p, 3), 2);
  EXPECT_EQ(g.AppendContour(p, 2), 4);
  // Index 3 is the first point of the second contour, so only that contour's end moves, from 4 to
  // 5.
  EXPECT_EQ(g.InsertPoint(3, p[0]), 1);
  EXPECT_EQ((std::vector<uint16_t>(g.endPoints, g.endPoints + g.contourCount)), (std::vector<uint16_t>{2, 5}));
  // Now the ends are 1 and 4. Deleting contour 0 then takes its two points along, and the
  // remaining three points end at 2.
  EXPECT_EQ(g.DeletePoint(0), 1);
  EXPECT_EQ(g.DeleteContour(0), 1);
  EXPECT_EQ((std::vector<uint16_t>(g.endPoints, g.endPoints + g.contourCount)), (std::vector<uint16_t>{2}));
  // The two points join the existing contour at its front and do not form a new one: its end goes
  // from 2 to 4 and the glyph has five points.
  EXPECT_EQ(g.InsertContourStart(0, p, 2), 1);
  EXPECT_EQ(g.endPoints[0], 4);
  EXPECT_EQ(g.pointCount, 5);
  // An empty list is refused, and the reason is left in errorCode.
  EXPECT_EQ(g.SetEndPoints(nullptr, 0), 0);
  EXPECT_EQ(g.errorCode, kTTBadArgument);

  // Names: inline up to 15 bytes, on the heap beyond.
  EXPECT_STREQ(g.GetName(), "null");
  EXPECT_FALSE(g.HasCustomName());  // a new glyph's name is standard name 1
  g.SetName("fifteen_bytes__");
  EXPECT_TRUE(g.nameRecord->Inline());
  g.SetName("sixteen_bytes___");
  EXPECT_FALSE(g.nameRecord->Inline());
  EXPECT_STREQ(g.GetName(), "sixteen_bytes___");
  g.SetStandardName(0);
  EXPECT_FALSE(g.HasCustomName());
  EXPECT_STREQ(g.GetName(), ".notdef");
  // Clone returns a new object that the caller owns, here released by the unique_ptr.
  std::unique_ptr<TTObject> copy(g.Clone());
  EXPECT_EQ(static_cast<TTGLYPH*>(copy.get())->pointCount, 5);
}

TEST(TTGlyph, RemovingGlyphsScalingAndPlacements) {
  const auto square = SimpleGlyph({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
  // Glyph 2 uses glyph 1 (removed below); glyph 3 uses glyph 4.
  Reader r(GlyphFont({square, square, CompositeGlyph({{1, 10, 0}}), CompositeGlyph({{4, 0, 7}}), square}));
  ASSERT_EQ(r.Read(), 1);
  glyfTABLE* glyf = r.glyf();
  // Room for one placement is enough because glyph 3 has a single component; the return value is
  // the number filled in.
  TTPlacement placements[1];
  ASSERT_EQ(glyf->Glyph(3)->ComponentPlacements(placements), 1);
  EXPECT_EQ(placements[0].glyphIndex, 4);
  EXPECT_EQ(placements[0].dy, 7);
  // The second argument is one past the last glyph removed, so only glyph 1 goes and five glyphs
  // become four. The former glyphs 2 and 3 are now 1 and 2.
  ASSERT_EQ(glyf->RemoveGlyphs(1, 2), 1);
  ASSERT_EQ(glyf->childCount, 4);
  // Every composite outside the range is decomposed first, so none refers
  // to a glyph that went or moved.
  EXPECT_EQ(glyf->Glyph(1)->kind, TTGLYPH::kSimple);
  EXPECT_EQ(glyf->Glyph(1)->points[0].x, 10);
  EXPECT_EQ(glyf->Glyph(2)->kind, TTGLYPH::kSimple);
  EXPECT_EQ(glyf->Glyph(2)->points[0].y, 7);

  // Scaling to the reader's em rounds half away from zero.
  TTGLYPH* g = glyf->Glyph(0);
  // Scaling multiplies by 1000/2048: 1024 gives exactly 500, −1025 gives about −500.49 and so
  // −500, −1026 gives about −500.98 and so −501.
  g->unitsPerEm = 2048;
  glyf->targetEm = 1000;
  EXPECT_EQ(g->ScaleToTargetEm(1024), 500);
  EXPECT_EQ(g->ScaleToTargetEm(-1025), -500);
  EXPECT_EQ(g->ScaleToTargetEm(-1026), -501);
  g->leftSideBearing = 20;  // points move so that xMin sits at the side bearing
  TTPOINT scaled[4];
  ASSERT_EQ(g->ScaledPoints(scaled, 4), 4);
  // Point 2 has x 100 and the glyph's xMin is 0, so a side bearing of 20 moves it to 120 before it
  // is scaled, giving 59.
  EXPECT_EQ(scaled[2].x, g->ScaleToTargetEm(120));
  // A buffer smaller than the point count is refused with 0 and not filled in part.
  EXPECT_EQ(g->ScaledPoints(scaled, 3), 0);
}

// ---------------------------------------------------------------------------
// loca

TEST(Loca, FormatFollowsTheEndOfTheGlyphData) {
  struct Case {
    // The short format stores half the offset in 16 bits. 0x1FFFC halves to 0xFFFE and fits;
    // 0x20000 halves to 0x10000, which does not, so the long format is needed.
    uint32_t end;
    int16_t format;
    std::vector<uint8_t> lastEntry;
  } cases[] = {{0x1FFFC, 0, {0xFF, 0xFE}}, {0x20000, 1, {0x00, 0x02, 0x00, 0x00}}};
  for (const Case& c : cases) {
    TTF font;
    auto* glyf = dynamic_cast<glyfTABLE*>(font.glyf());
    TTGLYPH* g = glyf->AddGlyph(TTGLYPH::kEmpty, 0, 0, 0, 0);
    ASSERT_NE(g, nullptr);
    // Only the offset and length are set, with no glyph data behind them: loca is worked out from
    // these two numbers.
    g->offset = 0;
    g->length = c.end;
    BytesOut bytes;
    TTF_FILE_RAM out;
    auto* loca = font.loca();
    loca->WriteTo(&out);
    // The format chosen while writing loca is recorded in head, since a reader cannot tell the
    // entry size from loca itself.
    EXPECT_EQ(dynamic_cast<headTABLE*>(font.head())->indexToLocFormat, c.format);
    const auto* p = static_cast<const uint8_t*>(out.Data());
    // One glyph gives two entries, the start and the end, each as long as the expected last entry.
    ASSERT_EQ(size_t(out.Size()), 2 * c.lastEntry.size());
    EXPECT_EQ(std::vector<uint8_t>(p + c.lastEntry.size(), p + out.Size()), c.lastEntry);
  }
}

TEST(Loca, BadLocationsKeepGlyfAndLocaRaw) {
  const auto square = SimpleGlyph({{0, 0}, {0, 100}, {100, 100}});
  struct Case {
    const char* name;
    // The glyf table is 32 bytes long. The first case steps back from 20 to 0, the second ends at
    // 4000, and the third would need 65536 entries where the table has two.
    std::vector<uint8_t> loca;
    uint16_t numGlyphs;
  } cases[] = {
      {"backwards", Be{}.u32(0).u32(20).u32(0).b, 2},
      {"past glyf", Be{}.u32(0).u32(4000).b, 1},
      {"numGlyphs 65535 over a short table", Be{}.u32(0).u32(20).b, 65535},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> glyf = square;
    const std::vector<uint8_t> file =
        MakeSfnt({{"head", Head()}, {"maxp", Maxp(c.numGlyphs)}, {"loca", c.loca}, {"glyf", glyf}});
    Reader r(file);
    EXPECT_EQ(r.Read(), 0) << c.name;
    EXPECT_NE(r.font.errorCode, kTTNoError) << c.name;
    const std::vector<uint8_t> out = Write(r.font);
    // The two tables are kept together, because the offsets in loca mean something only for the
    // glyf bytes they were read with.
    EXPECT_EQ(TableOf(out, "loca"), c.loca) << c.name;
    EXPECT_EQ(TableOf(out, "glyf"), glyf) << c.name;
  }
}

// ---------------------------------------------------------------------------
// head, hhea, maxp, metrics

TEST(Metrics, LongMetricsHeadersAndDamage) {
  const auto dot = SimpleGlyph({{0, 0}, {10, 10}});
  const uint32_t end = uint32_t(dot.size());
  // numberOfHMetrics 2 for 4 glyphs: the last advance repeats.
  const auto hmtx = Be{}.u16(600).u16(1).u16(700).u16(2).u16(3).u16(4).b;
  // The first glyph holds the outline and the repeated offsets make the other three empty; metrics
  // are expected for all four even so. After two long metrics hmtx has only the side bearings 3
  // and 4.
  Reader r(MakeSfnt({{"head", Head()}, {"maxp", Maxp(4)}, {"hhea", Hhea(2)}, {"hmtx", hmtx},
                     {"loca", Be{}.u32(0).u32(end).u32(end).u32(end).u32(end).b}, {"glyf", dot}}));
  ASSERT_EQ(r.Read(), 1);
  std::vector<std::pair<int, int>> metrics;
  for (int i = 0; i < 4; ++i) metrics.emplace_back(r.glyf()->Glyph(i)->advanceWidth, r.glyf()->Glyph(i)->leftSideBearing);
  EXPECT_EQ(metrics, (std::vector<std::pair<int, int>>{{600, 1}, {700, 2}, {700, 3}, {700, 4}}));
  // The written hmtx follows hhea as written.
  EXPECT_EQ(TableOf(Write(r.font), "hmtx"), hmtx);

  // numberOfHMetrics 0 or above the glyph count: kept raw.
  for (uint16_t longCount : {0, 5}) {
    Reader bad(MakeSfnt({{"head", Head()}, {"maxp", Maxp(4)}, {"hhea", Hhea(longCount)}, {"hmtx", hmtx},
                         {"loca", Be{}.u32(0).u32(end).u32(end).u32(end).u32(end).b}, {"glyf", dot}}));
    // The same hmtx is read with a count that cannot fit four glyphs. The read fails, yet the
    // bytes must come out as they went in.
    EXPECT_EQ(bad.Read(), 0);
    EXPECT_EQ(bad.font.errorCode, kTTBadArgument);
    EXPECT_EQ(TableOf(Write(bad.font), "hmtx"), hmtx);
  }

  // A maxp that does not decode makes no glyphs: the per-glyph tables stay
  // raw instead of being written for no glyphs.
  const auto maxp2 = Be{}.u32(0x20000).u16(4).zeros(26).b;
  const auto loca = Be{}.u32(0).u32(end).u32(end).u32(end).u32(end).b;
  Reader noGlyphs(MakeSfnt({{"head", Head()}, {"maxp", maxp2}, {"hhea", Hhea(2)}, {"hmtx", hmtx}, {"loca", loca},
                            {"glyf", dot}}));
  EXPECT_EQ(noGlyphs.Read(), 0);
  EXPECT_EQ(noGlyphs.font.errorCode, kTTBadArgument);
  const auto kept = Write(noGlyphs.font);
  // The first element names its type because the plain braces after it have none that could be
  // deduced.
  for (const auto& [tag, bytes] : {std::pair<std::string, std::vector<uint8_t>>{"maxp", maxp2}, {"hmtx", hmtx},
                                   {"loca", loca}, {"glyf", dot}})
    EXPECT_EQ(TableOf(kept, tag), bytes) << tag;

  // unitsPerEm 0 keeps head raw; a 6-byte maxp 0.5 is read and written as 6 bytes.
  const auto head0 = Head(0);
  const auto maxp05 = Be{}.u32(0x5000).u16(3).b;
  Reader cff(MakeSfnt({{"head", head0}, {"maxp", maxp05}}));
  // The damaged head makes the read fail, but maxp is still decoded and its three glyphs are
  // counted.
  EXPECT_EQ(cff.Read(), 0);
  EXPECT_EQ(cff.font.GlyphCount(), 3);
  const auto out = Write(cff.font);
  EXPECT_EQ(TableOf(out, "maxp"), maxp05);
  // The checksum adjustment depends on the whole file and can change although the table is raw, so
  // it is left out of the comparison.
  EXPECT_EQ(TableOf(out, "head"), testing::WithoutAdjustment(head0));
}

TEST(Metrics, ComputedHeadersAndMaxima) {
  TTF font;
  auto* glyf = dynamic_cast<glyfTABLE*>(font.glyf());
  // Vertical long metrics: trailing equal heights share one long metric.
  struct Case {
    std::vector<uint16_t> heights;
    // In the first case the trailing run of 900 starts at index 2, so glyphs 0, 1 and 2 need long
    // metrics. In the second the whole list is one run and a single long metric serves all five.
    uint16_t longMetrics;
  } cases[] = {{{1000, 1000, 900, 900, 900}, 3}, {{1000, 1000, 1000, 1000, 1000}, 1}};
  // Created with new and handed to the font through AddTable; the test does not delete it.
  auto* vhea = new vheaTABLE(&font, 0, 0, 0);
  vhea->Init();
  font.AddTable(kKindVhea, vhea);
  for (const Case& c : cases) {
    glyf->CreateGlyphs(int32_t(c.heights.size()));
    for (size_t i = 0; i < c.heights.size(); ++i) glyf->Glyph(int32_t(i))->advanceHeight = c.heights[i];
    glyf->Glyph(0)->topSideBearing = -50;
    ASSERT_EQ(vhea->Compute(), 1);
    EXPECT_EQ(vhea->numOfLongVerMetrics, c.longMetrics);
    EXPECT_EQ(vhea->version, 0x00011000u);
    EXPECT_EQ(vhea->minTopSideBearing, -50);
  }

  // maxp: a composite of glyphs with 10 and 12 points.
  glyf->CreateGlyphs(0);
  std::vector<TTPOINT> points(12);
  const uint8_t code[9] = {};
  for (int n : {10, 12}) {
    TTGLYPH* g = glyf->AddGlyph(TTGLYPH::kSimple, 0, 0, 100, 100);
    g->AppendContour(points.data(), n);
    // The simple glyphs get 7 and 9 bytes of instructions and the composite 5, so that the sums
    // expected below can come from only one way of counting.
    g->SetInstructions(code, n == 10 ? 7 : 9);
  }
  TTGLYPH* composite = glyf->AddGlyph(TTGLYPH::kComposite, 0, 0, 100, 100);
  composite->AddComponent(TTCOMPONENT::Make(0, 0, 0, true, false, false, 0x4000, 0x4000, 0, 0));
  composite->AddComponent(TTCOMPONENT::Make(1, 0, 0, true, false, false, 0x4000, 0x4000, 0, 0));
  composite->SetInstructions(code, 5);
  auto* maxp = dynamic_cast<maxpTABLE*>(font.maxp());
  // Returns the number of glyphs. The composite counts the points of both parts, 10 + 12 = 22, and
  // the instructions of the parts with its own, 7 + 9 + 5 = 21, while maxPoints is the largest
  // single simple glyph, 12.
  EXPECT_EQ(maxp->Compute(), 3);
  EXPECT_EQ(maxp->maxCompositePoints, 22);
  EXPECT_EQ(maxp->maxSizeOfInstructions, 21);
  EXPECT_EQ(maxp->maxComponentDepth, 1);
  EXPECT_EQ(maxp->maxComponentElements, 2);
  EXPECT_EQ(maxp->maxPoints, 12);

  // The font box: glyph 0 empty includes the origin.
  glyf->Glyph(0)->kind = TTGLYPH::kEmpty;
  // Both remaining boxes start at (50, 20), so minima of 0 can only come from the empty glyph.
  glyf->Glyph(1)->xMin = 50;
  glyf->Glyph(1)->yMin = 20;
  glyf->Glyph(2)->xMin = 50;
  glyf->Glyph(2)->yMin = 20;
  auto* head = dynamic_cast<headTABLE*>(font.head());
  head->clock = Clock;
  ASSERT_EQ(head->Compute(), 1);
  EXPECT_EQ((std::vector<int16_t>{head->xMin, head->yMin, head->xMax, head->yMax}),
            (std::vector<int16_t>{0, 0, 100, 100}));
  // The clock returns 0, so the date is the bare distance between the two epochs.
  EXPECT_EQ(head->created, kMacEpochOffset);
  // Dates are 64-bit: 2040 and later do not wrap.
  EXPECT_EQ(FromMacDate(ToMacDate(int64_t{1} << 33)), int64_t{1} << 33);
  // An unknown hint gives an empty string and not null, so the result can be printed without a
  // check.
  EXPECT_STREQ(headTABLE::DirectionHintName(-2), "Right to left and neutrals");
  EXPECT_STREQ(headTABLE::DirectionHintName(3), "");
}

// ---------------------------------------------------------------------------
// Device tables, programs and control values

TEST(DeviceTables, RecordSizesOffsetsAndDefaults) {
  // hdmx: 10 glyphs take records of 12 bytes, 11 glyphs 16 (3 pad bytes).
  for (int n : {10, 11}) {
    std::vector<std::vector<uint8_t>> glyphs(size_t(n), std::vector<uint8_t>{});
    // A record is the pixel size, the largest width and one byte per glyph, n + 2 bytes, rounded
    // up to a multiple of four.
    const uint32_t size = (n + 5) & ~3;
    Be hdmx;
    hdmx.u16(0).u16(1).u32(size).u8(12).u8(9);
    for (int i = 0; i < n; ++i) hdmx.u8(i);
    hdmx.zeros(size - n - 2);
    Reader r(GlyphFont(glyphs, {{"hdmx", hdmx.b}}));
    ASSERT_EQ(r.Read(), 1);
    auto* table = dynamic_cast<hdmxTABLE*>(r.font.hdmx());
    ASSERT_TRUE(table->parsed);
    EXPECT_EQ(table->records[0].widths[n - 1], n - 1);
    EXPECT_EQ(TableOf(Write(r.font), "hdmx"), hdmx.b);
  }
  // A record count of 3000 or records of 1000 bytes for 100 glyphs: raw.
  for (auto [count, size] : {std::pair<int, int>{3000, 104}, {1, 1000}}) {
    // A proper record for 100 glyphs is 104 bytes. 3000 of them would take 312000 bytes where 200
    // follow, and a record of 1000 bytes does not fit either.
    std::vector<std::vector<uint8_t>> glyphs(100, std::vector<uint8_t>{});
    const auto hdmx = Be{}.u16(0).u16(count).u32(size).zeros(200).b;
    Reader r(GlyphFont(glyphs, {{"hdmx", hdmx}}));
    // The result is not checked here; the test is whether the table was decoded and what is
    // written.
    r.Read();
    EXPECT_FALSE(dynamic_cast<hdmxTABLE*>(r.font.hdmx())->parsed);
    EXPECT_EQ(TableOf(Write(r.font), "hdmx"), hdmx);
  }

  // VDMX: two ratios and groups of 3 and 5 records sit at 18 and 40; a
  // ratio naming no group is dropped; an offset outside the table is damage.
  auto vdmx = [](uint16_t secondOffset, bool third) {
    // With two ratios the groups start at 6 + 2 × 4 + 2 × 2 = 18, and the first group of three
    // records takes 4 + 3 × 6 = 22 bytes, so the second starts at 40. A third ratio adds six
    // bytes, which gives 24 and 46.
    Be v;
    v.u16(1).u16(2).u16(third ? 3 : 2);
    v.u8(1).u8(1).u8(1).u8(1).u8(1).u8(2).u8(1).u8(2);
    if (third) v.u8(0).u8(4).u8(3).u8(3);
    v.u16(third ? 24 : 18).u16(secondOffset);
    // Offset 7 lies inside the table but in the middle of the ratios, where no group starts. That
    // ratio is dropped and the read still succeeds, unlike the offset of 900.
    if (third) v.u16(7);
    for (int records : {3, 5}) {
      v.u16(records).u8(8).u8(20);
      for (int e = 0; e < records; ++e) v.u16(8 + e).u16(10).u16(uint16_t(-3));
    }
    return v.b;
  };
  Reader r(GlyphFont({{}}, {{"VDMX", vdmx(40, false)}}));
  ASSERT_EQ(r.Read(), 1);
  EXPECT_EQ(TableOf(Write(r.font), "VDMX"), vdmx(40, false));
  Reader extra(GlyphFont({{}}, {{"VDMX", vdmx(46, true)}}));
  ASSERT_EQ(extra.Read(), 1);
  EXPECT_EQ(dynamic_cast<vdmxTABLE*>(extra.font.VDMX())->ratioCount, 2);
  Reader outside(GlyphFont({{}}, {{"VDMX", vdmx(900, false)}}));
  EXPECT_EQ(outside.Read(), 0);
  EXPECT_EQ(TableOf(Write(outside.font), "VDMX"), vdmx(900, false));

  // PCLT defaults of a 2048-unit font.
  TTF font;
  // Built on the stack and never added to the font, since only the values set by Init are looked
  // at.
  pcltTABLE pclt(&font, 0, 0, 0);
  pclt.Init();
  EXPECT_EQ(pclt.pitch, 1372);
  EXPECT_EQ(pclt.xHeight, 1024);
  EXPECT_EQ(pclt.capHeight, 1536);
  // Compared over a stated length of six bytes, so nothing depends on a terminating zero in the
  // field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pclt.fileName), 6), "   R00");

  // cvt: 7 bytes are 3 values and written as 6; −1 and 300 are FF FF 01 2C.
  Reader cvt(GlyphFont({{}}, {{"cvt ", {0xFF, 0xFF, 0x01, 0x2C, 0, 5, 9}}}));
  ASSERT_EQ(cvt.Read(), 1);
  const int16_t* values;
  // The values come back in the machine's byte order and the count is in values, not bytes: seven
  // bytes hold three whole ones.
  ASSERT_EQ(dynamic_cast<cvtTABLE*>(cvt.font.cvt())->Data(&values), 3u);
  EXPECT_EQ(values[0], -1);
  EXPECT_EQ(values[1], 300);
  EXPECT_EQ(TableOf(Write(cvt.font), "cvt "), (std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0x2C, 0, 5}));
  // Programs keep their full length past 65,535 bytes.
  std::vector<uint8_t> program(70000, 0xB0);
  Reader big(GlyphFont({{}}, {{"fpgm", program}}));
  ASSERT_EQ(big.Read(), 1);
  EXPECT_EQ(TableOf(Write(big.font), "fpgm"), program);
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// A font compiled by fontTools (data/make_device_fixture.py): the values
// read equal those fontTools read back, and the tables written equal
// fontTools' compiled bytes.
TEST(DeviceTables, FixtureCompiledByFontTools) {
  std::ifstream file(KIP_TEST_DATA_DIR "/device_fixture.ttf", std::ios::binary);
  // The braces on the second iterator keep the line from being read as a function declaration. A
  // missing file gives an empty vector.
  Reader r(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{}));
  ASSERT_EQ(r.Read(), 1);
  std::ostringstream out;
  glyfTABLE* glyf = r.glyf();
  out << "LTSH";
  // Small integer fields are converted to int for printing, as a byte-sized value would come out
  // as a character.
  for (int32_t i = 0; i < glyf->childCount; ++i) out << " " << int(glyf->Glyph(i)->yPel);
  out << "\n";
  const auto* hdmx = dynamic_cast<const hdmxTABLE*>(r.font.hdmx());
  for (int32_t k = 0; k < hdmx->recordCount; ++k) {
    out << "hdmx " << int(hdmx->records[k].pixelSize);
    for (int32_t i = 0; i < hdmx->widthCount; ++i) out << " " << int(hdmx->records[k].widths[i]);
    out << "\n";
  }
  const auto* vdmx = dynamic_cast<const vdmxTABLE*>(r.font.VDMX());
  for (int32_t k = 0; k < vdmx->ratioCount; ++k) {
    const VdmxRatio& q = vdmx->ratios[k];
    out << "VDMX ratio " << int(q.bCharSet) << " " << int(q.xRatio) << " " << int(q.yStartRatio) << " "
        << int(q.yEndRatio) << " " << q.group << "\n";
  }
  for (int32_t g = 0; g < vdmx->groupCount; ++g) {
    out << "VDMX group " << g;
    for (int32_t e = 0; e < vdmx->groups[g].recordCount; ++e) {
      const VdmxEntry& v = vdmx->groups[g].entries[e];
      out << " " << v.yPelHeight << ":" << v.yMax << ":" << v.yMin;
    }
    out << "\n";
  }
  const auto* vhea = dynamic_cast<const vheaTABLE*>(r.font.vhea());
  out << "vhea " << vhea->advanceHeightMax << " " << vhea->minTopSideBearing << " " << vhea->yMaxExtent << " "
      << vhea->numOfLongVerMetrics << "\nvmtx";
  for (int32_t i = 0; i < glyf->childCount; ++i)
    out << " " << glyf->Glyph(i)->advanceHeight << ":" << glyf->Glyph(i)->topSideBearing;
  out << "\n";
  std::ifstream expected(KIP_TEST_DATA_DIR "/device_fixture.txt");
  // The whole text is compared at once, so the order, spacing and line ends built above are part
  // of what the expected file must contain.
  EXPECT_EQ(out.str(), std::string(std::istreambuf_iterator<char>(expected), std::istreambuf_iterator<char>{}));

  // A second reader of the same bytes keeps the tables raw and serves as the reference. The bytes
  // are passed by value, so the first reader keeps its own.
  Reader raw(r.bytes, TTF::kLoadRawTables);
  ASSERT_EQ(raw.Read(), 1);
  const std::vector<uint8_t> written = Write(r.font);
  for (const char* tag : {"LTSH", "hdmx", "VDMX", "vhea", "vmtx", "gasp", "cvt ", "fpgm", "prep", "maxp"}) {
    // The raw tables are searched by tag. TTTag takes an array of five characters, so the pointer
    // is cast to one; this holds because each tag in the list has four characters and a
    // terminating zero, with a space filling up the shorter one.
    const TTF_TABLE* original = nullptr;
    for (int32_t i = 0; i < raw.font.childCount; ++i)
      if (raw.font.Table(i)->tag == TTTag(*reinterpret_cast<const char(*)[5]>(tag))) original = raw.font.Table(i);
    ASSERT_NE(original, nullptr) << tag;
    EXPECT_EQ(TableOf(written, tag), std::vector<uint8_t>(original->rawData, original->rawData + original->rawLength))
        << tag;
  }
}

}  // namespace
}  // namespace eng
