// Renumbering GSUB, GPOS and GDEF in place: glyph ids, sorted coverages
// and ranges, single-substitution deltas and pair sets follow the new
// order; a lookup naming a glyph the output lacks, or glyphs the new order
// puts out of order, is emptied with its reason, and so is a contextual
// lookup calling it; damaged tables never read past their bytes.
#include "kip/engine/opentype/layout_remap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace eng {
namespace {

// A table written word by word, with offsets patched once their target is
// known.
struct Table {
  std::vector<uint8_t> b;
  size_t Here() const { return b.size(); }
  size_t W(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return b.size() - 2;
  }
  void Patch(size_t at, size_t value) {
    b[at] = static_cast<uint8_t>(value >> 8);
    b[at + 1] = static_cast<uint8_t>(value);
  }
};
uint16_t R16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Where each glyph id of the hand-made tables lies.
struct Gsub {
  Table t;
  size_t lookup[3] = {};
  size_t cover0 = 0, delta0 = 0, ligGlyph = 0, ligComponent = 0, cover2 = 0;
};

// GSUB: lookup 0 single substitution by delta (10 11 -> 15 16), lookup 1
// a ligature (10 11 -> 20), lookup 2 a chained context on 10 calling 0.
Gsub MakeGsub() {
  Gsub g;
  Table& t = g.t;
  t.W(1), t.W(0);
  t.W(10), t.W(12);
  const size_t listOffset = t.W(0);
  t.W(0), t.W(0);  // empty script and feature lists
  t.Patch(listOffset, t.Here());
  const size_t list = t.Here();
  t.W(3);
  size_t offsets[3];
  for (size_t& o : offsets) o = t.W(0);
  auto lookup = [&](int i, uint32_t type) {
    t.Patch(offsets[i], t.Here() - list);
    g.lookup[i] = t.Here();
    t.W(type), t.W(0), t.W(1), t.W(8);
    return t.Here();
  };
  size_t sub = lookup(0, 1);
  t.W(1), t.W(6), g.delta0 = t.W(5);
  g.cover0 = t.Here();
  t.W(1), t.W(2), t.W(10), t.W(11);
  sub = lookup(1, 4);
  t.W(1), t.W(8), t.W(1), t.W(14);
  t.W(1), t.W(1), t.W(10);  // coverage
  t.W(1), t.W(4);           // ligature set
  g.ligGlyph = t.W(20), t.W(2), g.ligComponent = t.W(11);
  sub = lookup(2, 6);
  t.W(3), t.W(0), t.W(1), t.W(16), t.W(0), t.W(1), t.W(0), t.W(0);
  g.cover2 = t.Here();
  t.W(1), t.W(1), t.W(10);
  (void)sub;
  return g;
}

// GPOS: lookup 0 pairs (10 with 11 and 12), lookup 1 mark-to-mark (marks
// 30-32 as one range on 33).
struct Gpos {
  Table t;
  size_t lookup[2] = {};
  size_t second[2] = {}, rangeFirst = 0, rangeLast = 0, base = 0;
};
Gpos MakeGpos() {
  Gpos g;
  Table& t = g.t;
  t.W(1), t.W(0), t.W(10), t.W(12);
  const size_t listOffset = t.W(0);
  t.W(0), t.W(0);
  t.Patch(listOffset, t.Here());
  const size_t list = t.Here();
  t.W(2);
  const size_t o0 = t.W(0), o1 = t.W(0);
  t.Patch(o0, t.Here() - list);
  g.lookup[0] = t.Here();
  t.W(2), t.W(0), t.W(1), t.W(8);
  const size_t pair = t.Here();
  t.W(1), t.W(12), t.W(4), t.W(0), t.W(1), t.W(18);
  t.W(1), t.W(1), t.W(10);  // coverage at +12
  t.W(2);                   // pair set at +18
  g.second[0] = t.W(11), t.W(static_cast<uint16_t>(-40));
  g.second[1] = t.W(12), t.W(static_cast<uint16_t>(-20));
  (void)pair;
  t.Patch(o1, t.Here() - list);
  g.lookup[1] = t.Here();
  t.W(6), t.W(0), t.W(1), t.W(8);
  t.W(1), t.W(12), t.W(22), t.W(0), t.W(0), t.W(0);  // class count and arrays unread
  t.W(2), t.W(1);                                   // mark coverage, one range
  g.rangeFirst = t.W(30), g.rangeLast = t.W(32), t.W(0);
  t.W(1), t.W(1), g.base = t.W(33);
  return g;
}

// GDEF 1.0: glyph classes as ranges (10-20 base, 30-33 mark).
std::vector<uint8_t> MakeGdef(size_t* first) {
  Table t;
  t.W(1), t.W(0), t.W(12), t.W(0), t.W(0), t.W(0);
  t.W(2), t.W(2);
  *first = t.W(10), t.W(20), t.W(1);
  t.W(30), t.W(33), t.W(3);
  return t.b;
}

std::vector<int32_t> Shift(int32_t from, int32_t by, int32_t count = 40) {
  std::vector<int32_t> map;
  for (int32_t g = 0; g < count; ++g) map.push_back(g >= from ? g + by : g);
  return map;
}

TEST(LayoutRemapTest, GlyphIdsFollowAnOrderWithGlyphsInserted) {
  const Gsub s = MakeGsub();
  const Gpos p = MakeGpos();
  size_t gdefFirst = 0;
  const std::vector<uint8_t> gdef = MakeGdef(&gdefFirst);
  // Two glyphs inserted before glyph 12.
  const LayoutRemapResult r = RemapLayoutTables(s.t.b, p.t.b, {}, Shift(12, 2));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.notes.empty()) << r.notes.front();
  EXPECT_EQ(r.lookupsKept, 5);
  EXPECT_EQ(r.maxContext, 2);  // the ligature's two glyphs, the pairs
  ASSERT_EQ(r.gsub.size(), s.t.b.size());
  EXPECT_EQ(R16(r.gsub, s.cover0 + 4), 10);
  EXPECT_EQ(R16(r.gsub, s.cover0 + 6), 11);
  EXPECT_EQ(R16(r.gsub, s.delta0), 7);  // 10 -> 17, 11 -> 18
  EXPECT_EQ(R16(r.gsub, s.ligGlyph), 22);
  EXPECT_EQ(R16(r.gsub, s.ligComponent), 11);
  EXPECT_EQ(R16(r.gpos, p.second[0]), 11);
  EXPECT_EQ(R16(r.gpos, p.second[1]), 14);
  EXPECT_EQ(R16(r.gpos, p.rangeFirst), 32);
  EXPECT_EQ(R16(r.gpos, p.rangeLast), 34);
  EXPECT_EQ(R16(r.gpos, p.base), 35);
  // A range across the insertion cannot stay one range: GDEF's glyph
  // classes are the font's, so nothing is carried without them.
  const LayoutRemapResult across = RemapLayoutTables(s.t.b, p.t.b, gdef, Shift(15, 1));
  EXPECT_FALSE(across.ok);
  EXPECT_TRUE(across.gsub.empty() && across.gpos.empty() && across.gdef.empty());
  EXPECT_TRUE(RemapLayoutTables({}, {}, gdef, Shift(21, 1)).ok);
  EXPECT_EQ(R16(RemapLayoutTables({}, {}, gdef, Shift(21, 1)).gdef, gdefFirst + 6), 31);
  // A glyph a coverage lists twice in a row (Noto Looped Lao's chained
  // positioning does) stays twice; the lookup is kept.
  Gsub twice = MakeGsub();
  twice.t.Patch(twice.cover0 + 6, 10);
  const LayoutRemapResult repeated = RemapLayoutTables(twice.t.b, {}, {}, Shift(5, 2));
  ASSERT_TRUE(repeated.ok);
  EXPECT_TRUE(repeated.notes.empty()) << repeated.notes.front();
  EXPECT_EQ(R16(repeated.gsub, twice.cover0 + 4), 12);
  EXPECT_EQ(R16(repeated.gsub, twice.cover0 + 6), 12);
}

TEST(LayoutRemapTest, LookupsTheOutputCannotHoldAreEmptiedWithTheirReason) {
  const Gsub s = MakeGsub();
  struct Case {
    const char* name;
    std::vector<int32_t> map;
    std::vector<int> emptied;  // GSUB lookups
    const char* reason;
  };
  std::vector<int32_t> lacking = Shift(99, 0), swapped = Shift(99, 0);
  lacking[20] = -1;  // the ligature glyph
  swapped[10] = 11, swapped[11] = 10;
  const std::vector<Case> cases = {
      {"the ligature lacks its glyph", lacking, {1}, "names a glyph the output lacks"},
      // The sorted coverage of lookup 0 would be out of order; lookup 2
      // calls it, so it goes too; lookup 1's unsorted glyphs may swap.
      {"two covered glyphs swap", swapped, {0, 2}, "not keep in order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutRemapResult r = RemapLayoutTables(s.t.b, {}, {}, c.map);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.lookupsEmptied, static_cast<int>(c.emptied.size()));
    ASSERT_EQ(r.notes.size(), c.emptied.size());
    EXPECT_NE(r.notes[0].find(c.reason), std::string::npos) << r.notes[0];
    for (int i = 0; i < 3; ++i) {
      const bool emptied = std::find(c.emptied.begin(), c.emptied.end(), i) != c.emptied.end();
      EXPECT_EQ(R16(r.gsub, s.lookup[i] + 4), emptied ? 0 : 1) << "lookup " << i;
    }
  }
  // Without the ligature the longest context is one glyph.
  EXPECT_EQ(RemapLayoutTables(s.t.b, {}, {}, lacking).maxContext, 1);
  const LayoutRemapResult r = RemapLayoutTables(s.t.b, {}, {}, swapped);
  EXPECT_NE(r.notes[1].find("calls a lookup that is left out"), std::string::npos) << r.notes[1];
  EXPECT_EQ(R16(r.gsub, s.ligGlyph), 20);
  EXPECT_EQ(R16(r.gsub, s.ligComponent), 10);
}

// MATH: an italics-correction coverage of 10 and 12, a vertical variants
// coverage of 10 whose construction names variant 20 and an assembly of
// parts 21 and 22.
struct Math {
  Table t;
  size_t italics = 0, variants = 0, variant = 0, parts = 0;
};

Math MakeMath() {
  Math m;
  Table& t = m.t;
  t.W(1), t.W(0);
  t.W(0);  // no constants
  const size_t infoOffset = t.W(0), variantsOffset = t.W(0);
  t.Patch(infoOffset, t.Here());
  const size_t info = t.Here();
  const size_t italicsOffset = t.W(0);
  t.W(0), t.W(0), t.W(0);
  t.Patch(italicsOffset, t.Here() - info);
  const size_t italics = t.Here();
  const size_t coverageOffset = t.W(0);
  t.W(2), t.W(5), t.W(0), t.W(6), t.W(0);  // two MathValueRecords
  t.Patch(coverageOffset, t.Here() - italics);
  t.W(1), t.W(2);
  m.italics = t.W(10);
  t.W(12);
  t.Patch(variantsOffset, t.Here());
  const size_t variants = t.Here();
  t.W(0);
  const size_t vertCoverage = t.W(0);
  t.W(0), t.W(1), t.W(0);
  const size_t construction = t.W(0);
  t.Patch(vertCoverage, t.Here() - variants);
  t.W(1), t.W(1);
  m.variants = t.W(10);
  t.Patch(construction, t.Here() - variants);
  const size_t c = t.Here();
  const size_t assembly = t.W(0);
  t.W(1);
  m.variant = t.W(20);
  t.W(500);
  t.Patch(assembly, t.Here() - c);
  t.W(0), t.W(0), t.W(2);
  m.parts = t.W(21);
  t.W(0), t.W(0), t.W(100), t.W(0);
  t.W(22), t.W(0), t.W(0), t.W(100), t.W(1);
  return m;
}

TEST(LayoutRemapTest, MathGlyphsFollowTheOrderOrTheTableIsLeftOutWithItsReason) {
  const Math m = MakeMath();
  std::vector<uint8_t> out;
  std::string why;
  ASSERT_TRUE(RemapMathTable(m.t.b, Shift(11, 3), &out, &why)) << why;
  ASSERT_EQ(out.size(), m.t.b.size());
  EXPECT_EQ(R16(out, m.italics), 10);
  EXPECT_EQ(R16(out, m.italics + 2), 15);
  EXPECT_EQ(R16(out, m.variants), 10);
  EXPECT_EQ(R16(out, m.variant), 23);
  EXPECT_EQ(R16(out, m.parts), 24);
  EXPECT_EQ(R16(out, m.parts + 10), 25);
  std::vector<int32_t> lacking = Shift(99, 0), swapped = Shift(99, 0);
  lacking[22] = -1;
  swapped[10] = 12, swapped[12] = 10;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> map;
    const char* reason;
  };
  std::vector<uint8_t> cut(m.t.b.begin(), m.t.b.begin() + static_cast<std::ptrdiff_t>(m.parts));
  const std::vector<Case> cases = {
      {"a part the output lacks", m.t.b, lacking, "its variants names a glyph the output lacks"},
      {"covered glyphs swapped", m.t.b, swapped, "its italics corrections names glyphs the output's glyph order does not keep in order"},
      {"cut before the parts", cut, Shift(99, 0), "its variants cannot be read"},
      {"no header", {0, 1}, Shift(99, 0), "its header cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(RemapMathTable(c.bytes, c.map, &out, &why));
    EXPECT_EQ(why, c.reason);
  }
}

TEST(LayoutRemapTest, DamagedTablesAreRefusedOrTheirLookupsEmptied) {
  const Gsub s = MakeGsub();
  const Gpos p = MakeGpos();
  const std::vector<int32_t> same = Shift(99, 0);
  // Every cut of the tables: never a read past the end (the sanitizer
  // watches), a header cut short refuses the table (none stays none).
  for (size_t n = 0; n < s.t.b.size(); ++n) {
    const std::vector<uint8_t> cut(s.t.b.begin(), s.t.b.begin() + static_cast<long>(n));
    const LayoutRemapResult r = RemapLayoutTables(cut, {}, {}, same);
    if (n > 0 && n < 22) EXPECT_FALSE(r.ok) << n;
    if (r.ok) EXPECT_EQ(r.gsub.size(), n);
  }
  for (size_t n = 0; n < p.t.b.size(); ++n) {
    const std::vector<uint8_t> cut(p.t.b.begin(), p.t.b.begin() + static_cast<long>(n));
    RemapLayoutTables({}, cut, {}, same);
  }
  // A coverage offset pointing past the end empties only its lookup.
  std::vector<uint8_t> bad = s.t.b;
  bad[s.lookup[1] + 8 + 2] = 0xFF;
  const LayoutRemapResult r = RemapLayoutTables(bad, {}, {}, same);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.lookupsEmptied, 1);
  EXPECT_NE(r.notes[0].find("lookup 1 (ligature substitution) cannot be read"), std::string::npos) << r.notes[0];
}

}  // namespace
}  // namespace eng
