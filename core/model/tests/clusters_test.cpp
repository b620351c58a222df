// Statistics groups, measurement of characters, alignment zones and
// "BlueScale": hand-made cases, documents with damaged statistics and zones,
// and the zones of real fonts against their own figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kip/model/clusters.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

// Converts to 16.16. The cast cuts towards zero, so half a unit is added away from zero first:
// -0.125 gives -8192.5, which is cut to -8192.
constexpr Fixed FRound(double v) { return static_cast<Fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// A group copied out of the cluster with its 16.16 figures turned into doubles, so that the tests
// can compare against plain numbers.
struct Group {
  double minimum, maximum;
  int count;
  double mean;
};
// Reads groups by index from 0 until the send answers false, so the result keeps the cluster's own
// order.
std::vector<Group> Groups(Obj cluster) {
  std::vector<Group> out;
  ClusterGroup g;
  for (int32_t i = 0; Send<sel::GetNdxCluster_t>(cluster, i, &g); ++i) {
    out.push_back({FixedToDouble(g.minimum), FixedToDouble(g.maximum), g.count,
                   FixedToDouble(ClusterGroupMean(cluster, i))});
    // Each reading also checks that a group's count agrees with the length of its values array, so
    // every test that calls Groups covers this rule.
    EXPECT_EQ(ArrayGetCount(g.values), g.count);
  }
  return out;
}

class ClustersTest : public ModelDocumentTest {
 protected:
  // The base class goes first because font_ is used right after it. The scale pair takes 16.16
  // numbers while the font's entries take plain integers, and both must state the same 125 to
  // 1000: one user unit is 0.125 internal units.
  void SetUp() override {
    ModelDocumentTest::SetUp();
    EmScaleSetPair(125 << 16, 1000 << 16);
    TagDictPutLong(font_, tag::em, 0, 125);
    TagDictPutLong(font_, tag::UserEm, 0, 1000);
  }
  // A character numbered n whose outline is a box from y0 to y1.
  Obj Box(int32_t n, double y0, double y1) {
    bool created = false;
    Obj ch = FontGetChar(font_, n, &created, 1);
    Obj path = NewCompPathObject();
    Obj c = NewCubicPath();
    // The x range is fixed at 10 to 60, so boxes differ in height alone. Four corners are enough,
    // as the closed flag supplies the last side.
    Send<sel::Moveto_t>(c, FRound(10), FRound(y0));
    Send<sel::Lineto_t>(c, FRound(60), FRound(y0));
    Send<sel::Lineto_t>(c, FRound(60), FRound(y1));
    Send<sel::Lineto_t>(c, FRound(10), FRound(y1));
    Send<sel::SetClosed_t>(c, true);
    CompPathAppend(path, c);
    // The path is handed over with kTagPutAdopt and not released here, so a caller gets only the
    // character and has nothing to clean up.
    TagDictPutObj(ch, tag::path, kTagPutAdopt, path);
    return ch;
  }
  // The group means of one statistics type in cluster order; a type without groups gives an empty
  // vector.
  std::vector<double> Means(int32_t t) {
    std::vector<double> out;
    for (const Group& g : Groups(FontClustersOfType(font_, t))) out.push_back(g.mean);
    return out;
  }
};

TEST_F(ClustersTest, GroupsGatherNearValuesMostFrequentFirst) {
  for (double v : {10.0, 10.0, 10.0, 30.0}) FontClusterAdd(font_, FRound(v), kStatVStem);
  auto g = Groups(FontClustersOfType(font_, kStatVStem));
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].minimum, 10);
  EXPECT_EQ(g[0].maximum, 10);
  EXPECT_EQ(g[0].count, 3);
  EXPECT_EQ(g[1].count, 1);
  EXPECT_EQ(FontClusterValue(font_, kStatVStem, 1), FRound(30));
  // Only groups 0 and 1 exist, so index 2 is past the end and is answered with -1.
  EXPECT_EQ(FontClusterValue(font_, kStatVStem, 2), FRound(-1));

  // Tolerance 2 % of 125 = 2.5: a group takes values nearer than 1.25 to
  // its mean.
  Obj c = ObjectRetain(NewCluster());
  const Fixed tol = FontClusterTolerance(FRound(125), kStatVStem);
  EXPECT_EQ(tol, FRound(2.5));
  // 22 lies 2 from the mean 20, more than the 1.25 allowed, so it opens a second group instead of
  // joining the first.
  for (double v : {20.0, 20.0, 22.0}) ClusterAddValue(c, FRound(v), tol);
  g = Groups(c);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].count, 2);
  EXPECT_EQ(g[1].minimum, 22);
  // 21 lies 1 from both means: the earlier (more frequent) group takes it.
  EXPECT_EQ(ClusterFindGroup(c, FRound(21), tol), 0);
  ClusterAddValue(c, FRound(21), tol);
  g = Groups(c);
  EXPECT_EQ(g[0].count, 3);
  EXPECT_EQ(g[0].maximum, 21);
  // The group now holds 20, 20 and 21, so its mean moves from 20 to 61 / 3, about 20.33. Later
  // values are compared with this moved mean.
  EXPECT_NEAR(g[0].mean, 61.0 / 3, 1e-4);

  // Removing: a value in no group changes nothing; the last value of a group
  // takes the group away; an extreme is measured again.
  ClusterRemoveValue(c, FRound(40), tol);
  EXPECT_EQ(ClusterGroupCount(c), 2);
  ClusterRemoveValue(c, FRound(22), tol);
  EXPECT_EQ(ClusterGroupCount(c), 1);
  // 21 was the maximum. Finding 20 again needs the single values, since the count and the sum
  // alone can't give the next lower extreme.
  ClusterRemoveValue(c, FRound(21), tol);
  g = Groups(c);
  EXPECT_EQ(g[0].count, 2);
  EXPECT_EQ(g[0].maximum, 20);
  ClusterRemoveValue(c, FRound(20), tol);
  ClusterRemoveValue(c, FRound(20), tol);
  EXPECT_EQ(ClusterGroupCount(c), 0);
  ObjectRelease(c);

  // The two most frequent means, ascending.
  for (int i = 0; i < 5; ++i) FontClusterAdd(font_, FRound(30), kStatHStem);
  for (int i = 0; i < 2; ++i) FontClusterAdd(font_, FRound(10), kStatHStem);
  Obj top = ObjectRetain(FontClusterTopValues(font_, kStatHStem));
  ASSERT_EQ(ArrayGetCount(top), 2);
  EXPECT_EQ(MRealArrayGet(top, 0), FRound(10));
  EXPECT_EQ(MRealArrayGet(top, 1), FRound(30));
  ObjectRelease(top);
  EXPECT_EQ(FontClusterTopValues(font_, kStatHSerif), nullptr);
  // 30.5 is half a unit from the group at 30 and snaps to its mean; 50 is near no group and comes
  // back unchanged.
  EXPECT_EQ(FontClusterSnap(font_, FRound(30.5), kStatHStem), FRound(30));
  EXPECT_EQ(FontClusterSnap(font_, FRound(50), kStatHStem), FRound(50));
  EXPECT_EQ(FontClusterTolerance(FRound(125), 12), 0);
}

// Sums are 32.32: a group of many large values keeps an exact mean.
TEST_F(ClustersTest, LargeGroupsKeepTheirMean) {
  Obj c = ObjectRetain(NewCluster());
  // Even turns add 20001.5 and odd turns 20000.5, 25000 of each, so the mean is exactly 20001. The
  // running mean stays between the two, so no value is further than 1 from it, inside half the
  // tolerance of 4, and a single group results. The sum, about a thousand million, is far beyond
  // the whole part of a 16.16 number.
  for (int i = 0; i < 50000; ++i) ClusterAddValue(c, FRound(i % 2 ? 20000.5 : 20001.5), FRound(4));
  const auto g = Groups(c);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].count, 50000);
  EXPECT_DOUBLE_EQ(g[0].mean, 20001);
  ObjectRelease(c);
}

TEST_F(ClustersTest, MeasuringFeedsTheLetterSets) {
  // A letter and the types that its top and its bottom must feed. A type in neither list must stay
  // empty.
  struct Case {
    int32_t n;
    std::vector<int32_t> topTypes, bottomTypes;
  };
  const Case cases[] = {
      {'Q', {kStatTop, kStatCapHeight}, {kStatBottom}},
      {'J', {kStatTop, kStatCapHeight}, {kStatBottom}},
      {'g', {kStatTop, kStatXHeight}, {kStatBottom, kStatDescender}},
      {'[', {kStatTop}, {kStatBottom}},
      {'H', {kStatTop, kStatCapHeight}, {kStatBottom, kStatBaseline}},
      {'d', {kStatTop, kStatAscender}, {kStatBottom, kStatBaseline}},
  };
  // The letters share one font, so each round has to end with empty statistics or its heights
  // would show up in the next round.
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<char>(k.n));
    Obj ch = Box(k.n, -7, 77);
    CharMeasureZones(ch);
    // Goes through the unlisted types too, so a height that lands in a wrong type fails as well.
    // No type stands in both lists of a case, so at most one mean is expected.
    for (int32_t t = kStatTop; t < kStatTypeCount; ++t) {
      const bool top = std::count(k.topTypes.begin(), k.topTypes.end(), t) > 0;
      const bool bottom = std::count(k.bottomTypes.begin(), k.bottomTypes.end(), t) > 0;
      std::vector<double> want;
      if (top) want.push_back(77);
      if (bottom) want.push_back(-7);
      EXPECT_EQ(Means(t), want) << "type " << t;
    }
    // The extremes are kept on the character. Once the path is gone they still tell which values,
    // 77 and -7, have to leave the statistics.
    EXPECT_EQ(TagDictGetMReal(ch, tag::previousTop), FRound(77));
    EXPECT_EQ(TagDictGetMReal(ch, tag::previousBottom), FRound(-7));
    // A second measurement of the same outline changes nothing; an empty
    // outline takes its extremes out again.
    CharMeasureZones(ch);
    EXPECT_EQ(Means(kStatTop), std::vector<double>{77});
    TagDictRemove(ch, tag::path);
    CharMeasureZones(ch);
    for (int32_t t = kStatTop; t < kStatTypeCount; ++t) EXPECT_TRUE(Means(t).empty()) << t;
    EXPECT_FALSE(TagDictKnown(ch, tag::previousTop));
    EXPECT_FALSE(TagDictKnown(ch, tag::previousBottom));
  }
}

// Each zone becomes kind, bottom, top. The kind is turned into a double only so that one array can
// hold all three and whole lists compare at once.
std::vector<std::array<double, 3>> Zones(Obj zones) {
  std::vector<std::array<double, 3>> out;
  for (int32_t i = 0; i < BlueZoneCount(zones); ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    out.push_back({static_cast<double>(z.kind), FixedToDouble(z.bottom), FixedToDouble(z.top)});
  }
  return out;
}

// Gap 3 user units = 0.375 internal units at 125 / 1000; one user unit 0.125.
TEST_F(ClustersTest, ZoneListAddClipsAndRefuses) {
  struct Case {
    const char* what;
    double bottom, top;
    bool added;
    double wantBottom, wantTop;
  };
  // The cases build on each other in one list, so their order matters. The third is cut to 10 -
  // 0.375 = 9.625 and the fourth starts at 12 + 0.375 = 12.375. In the fifth the top is cut to
  // 9.625, below its bottom 9.75, so nothing is left to add; in the sixth the bottom rises to
  // 14.375, above its top 14.25.
  const Case cases[] = {
      {"first zone, no height: one user unit each way", 0, 0, true, -0.125, 0.125},
      {"above, clear of it", 10, 12, true, 10, 12},
      {"just under the next: clipped 3 units below it", 8, 9.9, true, 8, 9.625},
      {"just above the last: starts 3 units over it", 12.1, 14, true, 12.375, 14},
      {"nothing left under the next", 9.75, 9.875, false, 9.75, 9.625},
      {"nothing left over the last", 14.125, 14.25, false, 14.375, 14.25},
  };
  Obj zones = ObjectRetain(NewBlueZone());
  for (const Case& k : cases) {
    // The record is passed by address and clipped in place, also when the zone is refused. That is
    // why refused cases expect a bottom above the top.
    BlueZoneRecord z{kZoneAbove, FRound(k.bottom), FRound(k.top)};
    EXPECT_EQ(ZoneListAdd(zones, &z), k.added) << k.what;
    EXPECT_DOUBLE_EQ(FixedToDouble(z.bottom), k.wantBottom) << k.what;
    EXPECT_DOUBLE_EQ(FixedToDouble(z.top), k.wantTop) << k.what;
  }
  EXPECT_EQ(BlueZoneCount(zones), 4);
  // Accepted zones stay sorted from low to high and never touch, whatever order they were added
  // in.
  for (int32_t i = 1; i < BlueZoneCount(zones); ++i) {
    EXPECT_LT(BlueZoneAt(zones, i - 1).top, BlueZoneAt(zones, i).bottom);
  }
  ObjectRelease(zones);
}

TEST_F(ClustersTest, ZonesFromStatistics) {
  auto add = [&](int32_t t, std::initializer_list<double> values) {
    for (double v : values) FontClusterAdd(font_, FRound(v), t);
  };
  // Passed by address so that the first call can supply the list. Later calls reuse it, and the
  // checks show that zones of an earlier call don't remain in it.
  Obj zones = nullptr;
  // Nothing measured: the baseline zone is -3..3 user units.
  FontClusters(font_);
  ZonesFromClusters(font_, &zones);
  EXPECT_EQ(Zones(zones), (std::vector<std::array<double, 3>>{{2, -0.375, 0.375}}));

  // Zone edges are a group's extremes and not its mean: 65, 66, 66 gives a zone from 65 to 66.
  add(kStatBaseline, {0, 0, -1});
  add(kStatXHeight, {65, 66, 66});
  add(kStatAscender, {90, 91});
  add(kStatDescender, {-26, -27});
  // No capitals: the x-height zone has no upper limit and the ascender zone
  // keeps its edges.
  ZonesFromClusters(font_, &zones);
  EXPECT_EQ(Zones(zones), (std::vector<std::array<double, 3>>{
                              {0, -27, -26}, {2, -1, 0}, {1, 65, 66}, {1, 90, 91}}));

  // Capitals from 88 to 89: the ascender zone starts c = 3 internal units
  // above their top; an x-height zone reaching within c of the capitals is
  // left out.
  add(kStatCapHeight, {88, 89, 89});
  // The ascender zone may not start below 89 + 3 = 92, so the group from 90 to 91 yields none. The
  // x-height top of 66 is well under 88 - 3 = 85 and its zone stays.
  ZonesFromClusters(font_, &zones);
  EXPECT_EQ(Zones(zones), (std::vector<std::array<double, 3>>{
                              {0, -27, -26}, {2, -1, 0}, {1, 65, 66}, {1, 88, 89}}));
  // Three values outrank the two at 90 and 91, so this group now supplies the ascender zone. It
  // starts above 92 and keeps both edges.
  add(kStatAscender, {95, 95, 96});
  ZonesFromClusters(font_, &zones);
  EXPECT_EQ(Zones(zones).back(), (std::array<double, 3>{1, 95, 96}));
  FontUpdateBlueScale(font_, zones);
  EXPECT_EQ(TagDictGetMReal(font_, tag::BlueScale), FRound(2.75));  // 22 / 1000 of 125: more than any zone
  ObjectFree(zones);
}

// With the zones set by the user, measuring changes neither the zones nor
// "BlueScale"; otherwise every measurement rebuilds them.
TEST_F(ClustersTest, UserZonesStay) {
  Obj zones = TagDictGet(font_, tag::yZones);
  ASSERT_NE(zones, nullptr);
  CharMeasureZones(Box('x', 0, 66));
  // A single measured height has no extent, so each zone is widened by one user unit each way: 66
  // becomes 65.875 to 66.125.
  EXPECT_EQ(Zones(TagDictGet(font_, tag::yZones)),
            (std::vector<std::array<double, 3>>{{2, -0.125, 0.125}, {1, 65.875, 66.125}}));
  // The flag goes on the list fetched before the measurement, so this relies on the rebuild
  // filling that same list rather than putting a new one in the font.
  Send<sel::SetFlags_t>(zones, kZonesSetByUser);
  TagDictPutMReal(font_, tag::BlueScale, 0, FRound(7));
  // Without the flag the new height 90 would bring a further zone and BlueScale would be worked
  // out again, so a count of 2 and the value 7 show that both were left alone.
  CharMeasureZones(Box('H', 0, 90));
  EXPECT_EQ(BlueZoneCount(zones), 2);
  EXPECT_EQ(TagDictGetMReal(font_, tag::BlueScale), FRound(7));
}

// Statistics and zones damaged in a document are repaired when it is read.
TEST_F(ClustersTest, DamagedStatisticsAndZonesAreRepairedOnReading) {
  Obj cluster = FontClustersOfType(font_, kStatVStem);
  // Writes a group straight into the cluster, past ClusterAddValue. The extremes 1 and 2 and the
  // zero sum fit none of the values used below, so correct figures after reading must have been
  // worked out from the values.
  auto put = [&](int32_t i, uint16_t count, std::initializer_list<double> values, bool array = true) {
    ClusterGroup g;
    g.minimum = FRound(1);
    g.maximum = FRound(2);
    g.count = count;
    g.sumHigh = 0;
    g.sumLow = 0;
    if (array) {
      g.values = NewMRealArray();
      for (double v : values) MRealArrayAppend(g.values, FRound(v));
    }
    Send<sel::PutNdxCluster_t>(cluster, i, &g);
  };
  put(0, 0, {});               // count 0, no values
  put(1, 5, {12, 14});         // count disagrees with its values
  put(2, 3, {}, false);        // no values array
  put(3, 0, {30, 30, 31});     // count 0 with values
  // A type above 11.
  FontClusterAdd(font_, FRound(5), 13);
  Obj zones = TagDictGet(font_, tag::yZones);
  const BlueZoneRecord bad[] = {
      {kZoneAbove, FRound(70), FRound(66)},        // top below bottom
      {kZoneBaseline, FRound(-1), FRound(0)},      // out of order
      {3, FRound(20), FRound(21)},                 // unknown kind
      {kZoneBelow | 0x100, FRound(-30), FRound(-28)},  // unknown bits
      {kZoneBelow | kZoneTopSelected, FRound(-25), FRound(-24)},
  };
  // Appended directly, because ZoneListAdd would clip or refuse such records before they reached
  // the document.
  for (const BlueZoneRecord& z : bad) ArrayAppend(zones, &z);

  std::printf("live before %zu\n", ObjectLiveCount());
  Obj read = Read(Write(doc_));
  std::printf("live after %zu\n", ObjectLiveCount());
  ASSERT_NE(read, nullptr);
  Obj font = TagDictGet(read, tag::font);
  const auto g = Groups(FontClustersOfType(font, kStatVStem));
  // The two groups without values are dropped. The others get their count from their values, and
  // 30, 30, 31 moves ahead of 12, 14 because three values outrank two.
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].count, 3);
  EXPECT_EQ(g[0].minimum, 30);
  EXPECT_EQ(g[0].maximum, 31);
  EXPECT_NEAR(g[0].mean, 91.0 / 3, 1e-4);
  EXPECT_EQ(g[1].count, 2);
  EXPECT_EQ(g[1].mean, 13);
  EXPECT_EQ(FontClusterValue(font, 13, 0), FRound(5));
  FontClusterAdd(font, FRound(5), 13);  // tolerance 0: still joins its own value
  EXPECT_EQ(Groups(FontClustersOfType(font, 13))[0].count, 2);
  // Reversed edges are swapped, so 70 to 66 becomes 66 to 70, and the list is sorted by height.
  // Kind 3 and the record with bit 0x100 are gone, while the known kZoneTopSelected bit survives
  // as the 4.
  EXPECT_EQ(Zones(TagDictGet(font, tag::yZones)),
            (std::vector<std::array<double, 3>>{{4, -25, -24}, {2, -1, 0}, {1, 66, 70}}));
  ObjectRelease(read);
  std::printf("live end %zu\n", ObjectLiveCount());
}

// Real fonts: the automatic zones hold the font's own heights.
struct FontCase {
  const char* file;
};
class ClusterFontTest : public ModelTest, public ::testing::WithParamInterface<FontCase> {};

// Loads a font and measures all its characters. The caller owns the document put in doc and
// releases it; the returned font belongs to that document and must not outlive it. If loading
// fails the result is null.
Obj MeasuredFont(const std::string& path, Obj* doc, std::string* error) {
  *doc = LoadFontDocument(path, 0, kMaxFontGlyphs, error, true);
  if (!*doc) return nullptr;
  Obj font = TagDictGet(*doc, tag::font);
  Obj chars = TagDictGet(font, tag::chars);
  std::vector<Obj> all;
  // The characters are collected first and measured after the walk, so the dictionary isn't being
  // walked while CharMeasureZones works on the font. The vector travels through the integer
  // argument because the callback captures nothing.
  Send<sel::LODictForAll_t>(
      chars, [](int32_t, Obj ch, intptr_t arg, Obj) { reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
      reinterpret_cast<intptr_t>(&all), true);
  for (Obj ch : all) CharMeasureZones(ch);
  return font;
}

TEST_P(ClusterFontTest, ZonesHoldTheHeightsOfOS2) {
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  std::string path, error, text;
  KIP_REQUIRE_FONT(path, GetParam().file);
  ASSERT_TRUE(RunModelScript("os2_heights.py", path + " 0", &text, &error)) << error;
  std::istringstream in(text);
  double upem = 0, cap = 0, xh = 0;
  in >> upem >> cap >> xh;
  ASSERT_TRUE(NeedEncodings(&error)) << error;
  Obj doc = nullptr;
  Obj font = MeasuredFont(path, &doc, &error);
  ASSERT_NE(font, nullptr) << error;
  // The scale pair isn't tied to a font, so it is set to this font's em before any zone is
  // converted. With 2048 units per em, an internal 62.5 becomes 1024.
  EmScaleSetPair(125 << 16, FRound(upem));
  Obj zones = TagDictGet(font, tag::yZones);
  // Allows half a font unit at each edge for rounding: a zone starting at 1409.4 still holds a
  // height of 1409.
  auto contains = [&](double v) {
    for (int32_t i = 0; i < BlueZoneCount(zones); ++i) {
      const BlueZoneRecord z = BlueZoneAt(zones, i);
      const double lo = FixedToDouble(EmScaleToUser(z.bottom)), hi = FixedToDouble(EmScaleToUser(z.top));
      if (lo - 0.5 <= v && v <= hi + 0.5) return true;
    }
    return false;
  };
  std::string shown;
  for (int32_t i = 0; i < BlueZoneCount(zones); ++i) {
    const BlueZoneRecord z = BlueZoneAt(zones, i);
    char b[64];
    std::snprintf(b, sizeof b, " [%u %.1f %.1f]", z.kind, FixedToDouble(EmScaleToUser(z.bottom)),
                  FixedToDouble(EmScaleToUser(z.top)));
    shown += b;
  }
  std::printf("%s zones:%s (cap %.0f, x %.0f)\n", GetParam().file, shown.c_str(), cap, xh);
  EXPECT_TRUE(contains(cap)) << shown;
  EXPECT_TRUE(contains(xh)) << shown;
  ObjectRelease(doc);
}

INSTANTIATE_TEST_SUITE_P(Fonts, ClusterFontTest,
                         ::testing::Values(FontCase{"DejaVuSans.ttf"}, FontCase{"LiberationSans-Regular.ttf"}),
                         [](const auto& info) {
                           // Test names may not contain dots or hyphens, so the name ends before
                           // the first of them: LiberationSans-Regular.ttf becomes LiberationSans.
                           // Names must also be unique, so two files with the same leading part
                           // can't both be listed.
                           std::string n = info.param.file;
                           return n.substr(0, n.find_first_of("-."));
                         });

}  // namespace
}  // namespace kip::testing
