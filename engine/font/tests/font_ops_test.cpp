// Naming, adding glyphs, font-wide kerning and widths, and the design
// space: the cases of each operation as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kip/engine/errors.h"
#include "kip/engine/font/font.h"

namespace eng {
namespace {

// Checks font-level operations on small fonts built in memory: naming glyphs, adding them under
// different code maps, trimming kerning, averaging widths, and converting between design
// coordinates and master weights. NamedFontOps makes the starting font; a name's place in the list
// is the glyph index asserted later, and a null entry leaves its glyph unnamed. Tests that look up
// slots first set encoding names or Unicode values and then build the code map, because added
// glyphs are placed through that map. The design tests compare with formulas and worked numbers
// instead.
std::unique_ptr<FONT> NamedFontOps(std::initializer_list<const char*> names) {
  auto font = std::make_unique<FONT>(1);
  for (const char* n : names) {
    auto* g = new GLYPH(1);
    if (n != nullptr) g->SetName(n, 0);
    font->AppendGlyph(g);
  }
  return font;
}

std::string NameOf(const FONT& f, int g) { return f.GetGlyph(g)->GetName() != nullptr ? f.GetGlyph(g)->GetName() : ""; }

// MakeUniqueName appends .001 and counts up past taken names. A three-digit suffix is continued,
// so a.005 gives a.006 and x.999 grows to x.1000, while .5 stays part of the name and gives
// a.5.001. A suffix is added even when the name is free, as ab in an empty font shows.
TEST(Naming, UniqueNames) {
  struct Case {
    std::initializer_list<const char*> font;
    const char* name;
    const char* expected;
  } cases[] = {
      {{"a"}, "a", "a.001"},
      {{"a", "a.001"}, "a", "a.002"},
      {{"a.005"}, "a.005", "a.006"},
      {{"a.5"}, "a.5", "a.5.001"},
      {{}, "ab", "ab.001"},
      {{}, "", ".001"},
      {{"x.999"}, "x.999", "x.1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(NamedFontOps(c.font)->MakeUniqueName(c.name), c.expected) << c.name;
  // A 255-byte name keeps 255 bytes with its suffix.
  const std::string longName(255, 'n');
  auto font = NamedFontOps({longName.c_str()});
  const std::string unique = font->MakeUniqueName(longName.c_str());
  EXPECT_EQ(unique.size(), 255u);
  // The base is cut to make room: 251 bytes of n and the 4 of .001 make 255 again.
  EXPECT_EQ(unique.substr(251), ".001");
}

// The second argument picks the form: index 65 is _65 in decimal with 0 and _0041h in hexadecimal
// with 1. Indices 0 to 2 have fixed names, but index 0 falls back to _0 when .notdef is already
// taken.
TEST(Naming, DefaultNames) {
  auto empty = NamedFontOps({});
  EXPECT_EQ(empty->DefaultGlyphName(0, 0), ".notdef");
  EXPECT_EQ(empty->DefaultGlyphName(1, 0), "NULL");
  EXPECT_EQ(empty->DefaultGlyphName(2, 0), "CR");
  EXPECT_EQ(empty->DefaultGlyphName(65, 0), "_65");
  EXPECT_EQ(empty->DefaultGlyphName(65, 1), "_0041h");
  EXPECT_EQ(NamedFontOps({".notdef"})->DefaultGlyphName(0, 0), "_0");
  auto font = NamedFontOps({"_65", "_66"});
  int next = 0;
  // _65 and _66 are taken, so _67 is chosen and next receives the number after it.
  EXPECT_EQ(font->UniqueDefaultName(65, 0, &next), "_67");
  EXPECT_EQ(next, 68);
  // A format read from a file never reaches printf unchecked.
  std::strcpy(font->defaultNameFormat, "%s");
  EXPECT_EQ(font->DefaultGlyphName(7, 0), "_7");
  std::strcpy(font->defaultNameFormat, "g%u");
  EXPECT_EQ(font->DefaultGlyphName(7, 0), "g7");
}

TEST(Naming, RandomNamesEndWhenEveryNameIsTaken) {
  // Every name a random source can give is taken: the search ends with a
  // numbered name instead of looping.
  auto font = NamedFontOps({});
  for (int i = 0; i <= 4200; ++i) font->AppendGlyph(new GLYPH(1)), font->GetGlyph(i)->SetName(("_" + std::to_string(i)).c_str(), 0);
  // The names were set through glyphs already in the font, so a name order it may hold is dropped
  // before the searches.
  font->DiscardNameOrder();
  int calls = 0;
  // The source counts instead of being random: call n returns n, so fewer than 1000 calls give
  // numbers from 1 to 999, and the names _1 to _999 are taken.
  font->SetRandomSource([](void* c) { return ++*static_cast<int*>(c) % 32768; }, &calls);
  const std::string name = font->UniqueDefaultName(3, 0);
  int index = -1;
  EXPECT_FALSE(font->FindGlyphByName(name.c_str(), &index, 0)) << name;
  EXPECT_GT(calls, 0);
  EXPECT_LT(calls, 1000);
}

TEST(Naming, RepairsAndRenames) {
  auto font = NamedFontOps({"x", "x", "x"});
  // The result is 1 when something was renamed and 0 on the second run. The names are sorted
  // below, so the test does not fix which glyph keeps x.
  EXPECT_EQ(font->MakeNamesUnique(), 1);
  std::vector<std::string> names = {NameOf(*font, 0), NameOf(*font, 1), NameOf(*font, 2)};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"x", "x.001", "x.002"}));
  EXPECT_EQ(font->MakeNamesUnique(), 0);

  auto three = NamedFontOps({"p", "q", "r", "keep"});  // no name table
  // One bit per glyph: 0x7 selects glyphs 0 to 2, so glyph 3 keeps its name. The selected glyphs
  // have no Unicode values and get the default names of their indices.
  const uint32_t selection = 0x7;
  three->RenameFromUnicodes(0, &selection);
  EXPECT_EQ(NameOf(*three, 0), ".notdef");
  EXPECT_EQ(NameOf(*three, 1), "NULL");
  EXPECT_EQ(NameOf(*three, 2), "CR");
  EXPECT_EQ(NameOf(*three, 3), "keep");
  auto twice = NamedFontOps({"x", "x"});
  // With 0x04 the existing names are kept where possible: the first x stays and the second becomes
  // x.001.
  twice->RenameFromUnicodes(0x04, nullptr);
  EXPECT_EQ(NameOf(*twice, 0), "x");
  EXPECT_EQ(NameOf(*twice, 1), "x.001");
}

TEST(Naming, ApplyEncodingNames) {
  // Slot 65 shows glyph 8, named X, while the list asks for A, which glyph 7 holds. Glyph 8
  // becomes A in both rounds; glyph 7 receives the freed X when swap is 1, and otherwise the
  // default name of its index, _7.
  for (int swap : {1, 0}) {
    auto font = NamedFontOps({"a", "b", "c", "d", "e", "f", "g", "A", "X"});
    font->encoding->SetName(65, "X");
    font->BuildCodeMap();
    ASSERT_EQ(font->GlyphAtSlotIndex(65), 8);
    STRINGLIST names;
    names.SetName(65, "A");
    EXPECT_EQ(font->ApplyEncodingNames(&names, swap), 1);
    EXPECT_EQ(NameOf(*font, 8), "A");
    EXPECT_EQ(NameOf(*font, 7), swap ? "X" : "_7");
  }
  EXPECT_EQ(NamedFontOps({})->ApplyEncodingNames(nullptr, 1), 0);
}

TEST(AddingGlyphs, EncodingOrder) {
  auto font = NamedFontOps({".notdef"});
  font->encoding->SetName(65, "A");
  font->BuildCodeMap();
  auto* a = new GLYPH(1);
  a->SetName("A", 0);
  const int first = font->AddGlyph(a);
  EXPECT_EQ(font->GlyphAtSlotIndex(65), first);
  auto* again = new GLYPH(1);
  again->SetName("A", 0);
  // The newcomer wins slot 65 and keeps the name A. The earlier glyph is renamed A.001 and moved
  // to the last slot, so it is still shown.
  const int second = font->AddGlyph(again);
  EXPECT_EQ(font->GlyphAtSlotIndex(65), second);
  EXPECT_EQ(NameOf(*font, second), "A");
  EXPECT_EQ(NameOf(*font, first), "A.001");
  EXPECT_EQ(font->GlyphAtSlotIndex(font->lastSlot), first);
  EXPECT_EQ(font->AddGlyph(nullptr), -1);
}

TEST(AddingGlyphs, NamesFromValues) {
  auto font = NamedFontOps({});  // no name table
  auto* g = new GLYPH(1);
  g->AddUnicode(0xE9);
  g->AddUnicode(0xC9);
  font->AddGlyph(g);  // no code map: only appended
  // The name comes from 0xC9 although 0xE9 was added first.
  EXPECT_EQ(NameOf(*font, 0), "uni00C9");
  EXPECT_EQ(font->GlyphCount(), 1);
}

TEST(AddingGlyphs, UnicodeRangeMovesTheFormerHolderAside) {
  auto font = NamedFontOps({"a", "b", "c", "d", "e", "five"});
  font->GetGlyph(5)->AddUnicode(0x41);
  font->BuildUnicodeCodeMap(0x20, 0x7E, nullptr);
  auto* g = new GLYPH(1);
  g->SetName("A", 0);
  g->AddUnicode(0x41);
  const int n = font->AddGlyph(g);
  // The range starts at 0x20, so 0x41 is shown in slot 0x41 - 0x20 = 0x21.
  EXPECT_EQ(font->GlyphAtSlotIndex(0x21), n);
  EXPECT_EQ(font->GetGlyph(5)->GetUnicodeCount(), 0);
  EXPECT_EQ(font->GlyphAtSlotIndex(font->lastSlot), 5);
}

TEST(AddingGlyphs, GlyphOrder) {
  auto font = NamedFontOps({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
  font->GetGlyph(0)->AddUnicode(0x41);
  font->BuildGlyphOrderCodeMap();
  auto* clash = new GLYPH(1);
  clash->AddUnicode(0x41);
  clash->SetName("a", 0);
  // In glyph order the newcomer yields instead: glyph 0 already holds 0x41 and the name a, so the
  // added glyph loses its value and becomes a.001.
  const int c = font->AddGlyph(clash);
  EXPECT_EQ(font->GetGlyph(c)->GetUnicodeCount(), 0);
  EXPECT_EQ(NameOf(*font, c), "a.001");
  // The new glyph takes index 5. The former f goes to the end rather than to 6: eleven glyphs
  // stood before, so its new index is 11.
  font->PlaceGlyphRun(5, 1, [](int) { return new GLYPH(1); }, 0);
  EXPECT_EQ(NameOf(*font, 5), "_5");
  EXPECT_EQ(NameOf(*font, 11), "f");
}

TEST(AddingGlyphs, The65536thGlyphIsRefused) {
  auto font = NamedFontOps({});
  font->glyphs.Reserve(FONT::kMaxGlyphs);
  // Null entries count as glyphs, so the limit is reached without allocating one for each place.
  for (int i = 0; i < FONT::kMaxGlyphs; ++i) font->AppendGlyph(nullptr);
  EXPECT_THROW(font->AddGlyph(new GLYPH(1)), Error);
  EXPECT_EQ(font->GlyphCount(), FONT::kMaxGlyphs);
}

TEST(Kerning, CountsLimitsAndSmallValues) {
  auto font = NamedFontOps({"a", "b", "c", "d", "e", "f", "g", "h"});
  font->GetGlyph(0)->SetKernPair(1, 30, 0, 1);
  font->GetGlyph(0)->SetKernPair(2, -80, 0, 1);
  font->GetGlyph(3)->SetKernPair(1, 10, 0, 1);
  EXPECT_EQ(font->CountKerningPairs(0), 3);
  EXPECT_EQ(font->HasKerning(), 1);
  EXPECT_EQ(font->HasSecondKerning(), 0);
  EXPECT_EQ(font->CountKernReferences(1), 2);
  EXPECT_EQ(font->LimitKerningPairs(5, 0), 3);
  // Pairs are ranked by absolute value: -80 and 30 stay, and glyph 3 loses its 10.
  font->LimitKerningPairs(2, 0);
  EXPECT_EQ(font->CountKerningPairs(0), 2);
  EXPECT_EQ(font->GetGlyph(3)->KernPairCount(), 0);
  // Ties keep the lower glyph, then the lower pair.
  auto ties = NamedFontOps({"a", "b", "c"});
  ties->GetGlyph(2)->SetKernPair(0, 50, 0, 1);
  ties->GetGlyph(1)->SetKernPair(0, -50, 0, 1);
  ties->GetGlyph(1)->SetKernPair(2, 50, 0, 1);
  ties->LimitKerningPairs(1, 0);
  EXPECT_EQ(ties->GetGlyph(1)->KernPairCount(), 1);
  EXPECT_EQ(ties->GetGlyph(1)->GetKernValue(0, 0), -50);
  EXPECT_EQ(ties->GetGlyph(2)->KernPairCount(), 0);

  auto small = NamedFontOps({"a", "b", "c", "d", "e"});
  int i = 1;
  for (int v : {-8, 9, -10, 12}) small->GetGlyph(0)->SetKernPair(i++, v, 0, 1);
  // Signs are ignored and a value equal to the limit stays: -8 and 9 go, -10 and 12 remain.
  small->DropSmallKerning(10, -1);
  EXPECT_EQ(small->GetGlyph(0)->KernPairCount(), 2);
  DYNARRAY<int32_t> list;
  std::vector<std::vector<int16_t>> rows;
  EXPECT_EQ(small->CollectKerningWith(3, &list, &rows), 1);
  EXPECT_EQ(rows[0][0], -10);
  // The list still holds the glyph found by the previous call, so nothing new is counted.
  EXPECT_EQ(small->CollectKerningWith(3, &list, nullptr), 0);
  small->ClearAllKerning();
  EXPECT_EQ(small->HasKerning(), 0);
}

TEST(Widths, AverageAndMonospace) {
  const char* letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
                           "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "space"};
  const int weights[] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56, 56, 17, 4, 49, 56, 71, 31, 10, 18, 3, 18, 2, 166};
  auto font = NamedFontOps({});
  int64_t weighted = 0, sum = 0;
  for (int i = 0; i < 27; ++i) {
    auto* g = new GLYPH(1);
    g->SetName(letters[i], 0);
    // Widths of 300 to 638 keep the two kinds of mean apart: weighted, 473953 / 1000 gives 473;
    // plain, 12663 / 27 would give 469.
    g->Metrics(0).x = static_cast<int16_t>(300 + 13 * i);
    weighted += (300 + 13 * i) * weights[i];
    sum += 300 + 13 * i;
    font->AppendGlyph(g);
  }
  font->masters.Get(0).maxAdvance = 5000;
  font->ComputeAverageWidths(0);
  EXPECT_EQ(font->masters.Get(0).averageWidth, weighted / 1000);
  EXPECT_EQ(font->masters.Get(0).maxAdvance, 5000);
  auto* extra = new GLYPH(1);
  extra->SetName("a", 0);
  extra->Metrics(0).x = 700;
  font->AppendGlyph(extra);
  font->ComputeAverageWidths(-1);
  // The 28th glyph brings in the plain mean: 13363 / 28 truncates to 477.
  EXPECT_EQ(font->masters.Get(0).averageWidth, (sum + 700) / 28);

  // Zero widths are ignored wherever they stand, so {0, 500, 500} is monospaced. No widths, or
  // zeros alone, also count as monospaced.
  struct Case {
    std::vector<int> widths;
    int mono;
  } cases[] = {{{0, 500, 500}, 1}, {{500, 0, 500}, 1}, {{500, 600}, 0}, {{}, 1}, {{0, 0}, 1}, {{500, 500, 0, 501}, 0}};
  for (const Case& c : cases) {
    auto f = NamedFontOps({});
    for (int w : c.widths) {
      auto* g = new GLYPH(1);
      g->Metrics(0).x = static_cast<int16_t>(w);
      f->AppendGlyph(g);
    }
    EXPECT_EQ(f->IsMonospaced(), c.mono);
  }
}

TEST(Design, AxesMastersAndNames) {
  MMDESIGN d;
  EXPECT_EQ(d.MasterCount(), 1);
  EXPECT_STREQ(d.masters[0].name, "Untitled");
  ASSERT_TRUE(d.AddAxis("Weight"));
  EXPECT_STREQ(d.Axis(0)->tag, "Wt");
  EXPECT_STREQ(d.masters[0].name, "Wt0 ");
  EXPECT_STREQ(d.masters[1].name, "Wt1 ");
  BLENDVECTOR w;
  const double at250[4] = {250, 0, 0, 0};
  d.DesignToWeights(at250, &w);
  // A new axis maps 0 to 1000 onto 0 to 1, so 250 lies a quarter of the way towards master 1.
  EXPECT_DOUBLE_EQ(w.weightsX[0], 0.75);
  EXPECT_DOUBLE_EQ(w.weightsX[1], 0.25);
  EXPECT_NEAR(d.MapThroughAxis(0, 0.1234), 0.123, 1e-12);
  EXPECT_DOUBLE_EQ(d.NormalToDesign(0, 1.5), 1500);  // extrapolated
  EXPECT_TRUE(d.AddAxis("width"));
  EXPECT_EQ(d.MasterCount(), 4);
  EXPECT_TRUE(d.AddAxis("c"));
  EXPECT_TRUE(d.AddAxis("d"));
  EXPECT_FALSE(d.AddAxis("e"));  // a fifth axis
  EXPECT_EQ(d.MasterCount(), 16);
  double corner[4] = {1, 1, 1, 1};
  EXPECT_FALSE(d.AddMaster(corner));  // a 17th master

  MMDESIGN two;
  two.AddAxis("Weight");
  two.AddAxis("Width");
  const double at[4] = {700, 500, 0, 0};
  BLENDVECTOR b;
  two.DesignToWeights(at, &b);
  EXPECT_EQ(two.InstanceName("MyFont", b, " "), "MyFont_700 wt 500 wd");
  EXPECT_EQ(MMDESIGN().InstanceName("MyFont", b, " "), "MyFont");
  int pairs[16][2];
  EXPECT_EQ(two.FindAxisPairs(1, pairs), 2);
  EXPECT_EQ(pairs[0][0], 0);
  EXPECT_EQ(pairs[0][1], 2);
  EXPECT_EQ(two.RemoveAxis(1), 2);
  two.DropMastersOnAxis(1);
  EXPECT_EQ(two.MasterCount(), 2);
  EXPECT_EQ(two.AxisCount(), 1);
}

// Design values must rise strictly, since the conversion divides by their differences: flat
// repeats 100 and back falls from 300 to 200. The map called many does rise, so its 11 points are
// what gets it refused.
TEST(Design, SettersRefuseMapsThatCannotInterpolate) {
  MMDESIGN d;
  d.AddAxis("Weight");
  const DESIGNPOINT flat[2] = {{100, 0}, {100, 1}};
  const DESIGNPOINT back[3] = {{100, 0}, {300, 0.5}, {200, 1}};
  const DESIGNPOINT good[3] = {{100, 0}, {300, 0.4}, {900, 1}};
  DESIGNPOINT many[11];
  for (int i = 0; i < 11; ++i) many[i] = {100.0 * i, i / 10.0};
  EXPECT_FALSE(d.SetDesignMap(0, flat, 2));
  EXPECT_FALSE(d.SetDesignMap(0, back, 3));
  EXPECT_FALSE(d.SetDesignMap(0, many, 11));
  EXPECT_FALSE(d.SetDesignMap(1, good, 3));
  EXPECT_TRUE(d.SetDesignMap(0, good, 3));
  EXPECT_DOUBLE_EQ(d.DesignToNormal(0, 300), 0.4);
  EXPECT_FALSE(d.SetUserMap(0, {{0, 0}, {0, 1000}}));
  EXPECT_FALSE(d.SetUserMap(0, {{500, 0}, {100, 1000}}));
  EXPECT_TRUE(d.SetUserMap(0, {{0, 0}, {500, 800}, {1000, 1000}}));
  // 0.25 is read as 250 in the user map; halfway from 0 to 500 gives 400, returned as 0.4.
  EXPECT_DOUBLE_EQ(d.MapThroughAxis(0, 0.25), 0.4);
  const double bad[1][4] = {{0.5, 0, 0, 0}};
  EXPECT_FALSE(d.SetMasters(1, bad));
  EXPECT_FALSE(d.SetMasters(17, nullptr));
  // A map filled around the setters still never divides by zero.
  d.designMap[0][1] = d.designMap[0][0];
  EXPECT_TRUE(std::isfinite(d.DesignToNormal(0, 100)));
  d.axes[0]->userMap = {{0, 0}, {0, 5}};
  EXPECT_TRUE(std::isfinite(d.MapThroughAxis(0, 0.0)));
}

TEST(Design, ConversionsAndInstanceNamesFollowTheFormulas) {
  // Random designs of 1 to 4 axes against the formulas written out here.
  std::mt19937 random(50);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 40; ++trial) {
    const int axes = 1 + trial % 4;
    MMDESIGN d;
    for (int a = 0; a < axes; ++a) d.AddAxis(a == 0 ? "Weight" : a == 1 ? "Width" : a == 2 ? "opticalsize" : "Serif");
    double lo[4], hi[4], coords[4] = {};
    for (int a = 0; a < axes; ++a) {
      lo[a] = std::floor(unit(random) * 400);
      // A span of at least 100 keeps the map acceptable to the setter and the division below away
      // from zero.
      hi[a] = lo[a] + 100 + std::floor(unit(random) * 800);
      const DESIGNPOINT map[2] = {{lo[a], 0}, {hi[a], 1}};
      ASSERT_TRUE(d.SetDesignMap(a, map, 2));
      coords[a] = lo[a] + unit(random) * (hi[a] - lo[a]);
    }
    BLENDVECTOR w;
    d.DesignToWeights(coords, &w);
    double total = 0;
    for (int j = 0; j < d.MasterCount(); ++j) {
      double expected = 1;
      for (int a = 0; a < axes; ++a) {
        const double t = (coords[a] - lo[a]) / (hi[a] - lo[a]);
        // A master's weight is a product over the axes. With t of 0.25 and 0.5, the master at the
        // low end of both weighs 0.75 * 0.5 = 0.375.
        expected *= d.masters[j].position[a] != 0 ? t : 1 - t;
      }
      EXPECT_NEAR(w.weightsX[j], expected, 1e-9);
      total += w.weightsX[j];
    }
    EXPECT_NEAR(total, 1.0, 1e-9);
    double back[4];
    EXPECT_EQ(d.WeightsToDesign(w, back), axes);
    std::string name = "F";
    const char* tags[] = {"wt", "wd", "op", "sr"};
    for (int a = 0; a < axes; ++a) {
      EXPECT_NEAR(back[a], coords[a], 1e-6);
      char part[64];
      std::snprintf(part, sizeof part, "%s%.0f-%s", a == 0 ? "_" : "-", back[a], tags[a]);
      name += part;
    }
    EXPECT_EQ(d.InstanceName("F", w, "-"), name);
  }
}

}  // namespace
}  // namespace eng

namespace eng {
namespace {

// The style name follows the design value at the removed position: weight 200 to 800 at 0.5 is
// 500, hence Medium and class 500. A weightClass of -1 marks rows that do not check the class.
TEST(RemoveAxis, InstancesGlyphsAndNamesTheStyle) {
  struct Case {
    const char* axis;
    double lo, hi, position;
    const char* name;
    int weightClass;
  } cases[] = {{"weight", 200, 800, 0.5, "Medium", 500},
               {"width", 300, 900, 0.5, "Normal", -1},
               {"width", 300, 900, 0.0, "Condensed", -1},
               {"width", 300, 900, 1.0, "Expanded", -1}};
  for (const Case& c : cases) {
    FONT font(0);
    EXPECT_EQ(font.RemoveAxis(0, 0.5), 0);  // no axis
    auto* g = new GLYPH(1);
    g->SetName("a", 0);
    g->Metrics(0).x = 400;
    font.AppendGlyph(g);
    ASSERT_EQ(font.AddAxis(c.axis), 1);
    ASSERT_EQ(font.MasterCount(), 2);
    font.GetGlyph(0)->Metrics(1).x = 600;
    const DESIGNPOINT map[2] = {{c.lo, 0}, {c.hi, 1}};
    ASSERT_TRUE(font.design->SetDesignMap(0, map, 2));
    INSTANCE instance;
    instance.coordinates[0] = 500;
    instance.coordinates[1] = 7;
    font.instances.push_back(instance);
    const int pairs[1][2] = {{0, 1}};
    // Taken before the removal, while the glyph still has both masters to interpolate.
    std::unique_ptr<GLYPH> expected(font.GetGlyph(0)->MakeInterpolated(1, pairs, c.position));
    EXPECT_EQ(font.RemoveAxis(0, c.position), 1);
    EXPECT_EQ(font.MasterCount(), 1);
    EXPECT_EQ(font.design->AxisCount(), 0);
    EXPECT_EQ(font.GetGlyph(0)->Masters(), 1);
    EXPECT_EQ(font.GetGlyph(0)->Metrics(0).x, expected->Metrics(0).x);
    EXPECT_STREQ(std::strcmp(c.axis, "weight") == 0 ? font.info.weightName : font.info.widthName, c.name);
    if (c.weightClass > 0) EXPECT_EQ(font.info.weightClass, c.weightClass);
    EXPECT_EQ(font.instances[0].coordinates[0], 7);  // the other axes keep their coordinates
    EXPECT_STREQ(font.design->masters[0].name, "Untitled");
  }
}

}  // namespace
}  // namespace eng
