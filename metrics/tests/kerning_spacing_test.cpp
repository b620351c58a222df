// Kern zones, glyph sets, automatic kerning and spacing, and Set Metrics:
// the zone rules on hand-made zones (every glyph of DejaVu Sans in
// kern_zone_font_test.cpp), Auto kern on Nimbus Sans against its AFM's pairs,
// Auto space on Liberation Sans against its own widths, Set Metrics on
// Liberation Sans against fontTools' sidebearings, and the option records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "kip/metrics/auto_kern.h"
#include "kip/metrics/auto_space.h"
#include "kip/metrics/glyph_set.h"
#include "kip/metrics/kern_zone.h"
#include "kip/metrics/set_metrics.h"
#include "kip/model/char_edit.h"
#include "kip/model/glyph_text.h"
#include "kip/model/kerning.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model_arrays.h"
#include "kip/model/startup.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"
#include "recording_services.h"
#include "scripted_dialog.h"

namespace kip {
namespace {

using ::kip::testing::F;

// A box counts as empty only when its right edge lies left of its left edge. A box of zero width,
// such as that of a vertical stroke, still counts as ink.
bool EmptyBox(const FixRect& r) { return r.right < r.left; }

// The zones here are built by hand, so ModelTest's own set-up is enough and no font is loaded.
class KernZoneTest : public testing::ModelTest {};

TEST_F(KernZoneTest, BandsPointsLinesAndTheEdgeCases) {
  // The band rule: toward zero, one lower below 0 (exact multiples too).
  struct Case {
    double c, step;
    int32_t band;
  } cases[] = {{0, 1.953125, 0}, {-1.953125, 1.953125, -2}, {-0.5, 1.953125, -1}, {3.9, 1.953125, 1},
               {-4, 2, -3}, {4, 2, 2}};
  // With step 2, -4 divides to -2 and is then lowered to -3, while 4 gives plain 2. Band -1
  // therefore holds just the values strictly between minus one step and 0.
  for (const Case& k : cases) EXPECT_EQ(KZBandOf(F(k.c), F(k.step)), k.band) << k.c;
  {
    // The first argument is the height of a band, the second the advance of the glyph. Each zone
    // is retained here and must be released before the test ends.
    Obj z = ObjectRetain(NewKernZone(F(2), F(30)));
    KZAddPoint(z, F(1), F(10));  // band 5
    KZAddPoint(z, F(3), F(4));   // band 2
    EXPECT_EQ(KZBase(z), 2);
    // Heights 10 and 4 at step 2 fall in bands 5 and 2, so the zone spans bands 2 to 5. Indexes
    // count from the base: 1 and 2 are bands 3 and 4, which got no point and keep flags 0.
    ASSERT_EQ(KZCount(z), 4);
    EXPECT_EQ(KZBandAt(z, 1).flags, 0);
    EXPECT_EQ(KZBandAt(z, 2).flags, 0);
    EXPECT_EQ(KZMinExtent(z), F(1));
    EXPECT_EQ(KZMaxExtent(z), F(3));
    ObjectRelease(z);
  }
  {
    // A vertical segment crosses every band between its ends.
    Obj z = ObjectRetain(NewKernZone(F(2), F(30)));
    KZAddLine(z, F(10), 0, F(10), F(10));
    EXPECT_EQ(KZBase(z), 0);
    // The top end at height 10 falls exactly on the edge of band 5, and that band counts too:
    // bands 0 to 5 make six.
    ASSERT_EQ(KZCount(z), 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(KZBandAt(z, i).flags & 1, 1) << i;
      EXPECT_EQ(KZBandAt(z, i).min, F(10));
      EXPECT_EQ(KZBandAt(z, i).max, F(10));
    }
    KZBand b;
    // The result is the band number, not an index. Height 5 is in band 2; height -5 divides to -2
    // and is lowered to -3, a band the zone lacks, and its record comes back with flags 0.
    EXPECT_EQ(KZGetZone(z, F(5), &b), 2);
    EXPECT_EQ(b.max, F(10));
    EXPECT_EQ(KZGetZone(z, F(-5), &b), -3);
    EXPECT_EQ(b.flags, 0);
    ObjectRelease(z);
  }
  // Two zones of an "l" (a bar from 10 to 20, advance 30): every common band
  // gives 30 - 20 + 10.
  auto bar = [] {
    // The bar is drawn as its two sides, up at 10 and down at 20, so that every band has 10 as its
    // minimum and 20 as its maximum.
    Obj z = ObjectRetain(NewKernZone(F(2), F(30)));
    KZAddLine(z, F(10), 0, F(10), F(20));
    KZAddLine(z, F(20), F(20), F(20), 0);
    return z;
  };
  Obj l1 = bar(), l2 = bar();
  KZDistanceInfo info;
  // The distance is the first zone's advance less its right edge plus the second zone's left edge.
  // As all bands agree on 20, the minimum and the average are the same.
  EXPECT_EQ(KZDistance(l1, l2, &info), F(20));
  EXPECT_EQ(info.average, F(20));
  EXPECT_EQ(info.open, 0);
  EXPECT_EQ(KZAverageWidth(l1), F(10));
  // A zone without ink: width 0, the distance from the extents (step 4).
  Obj empty = ObjectRetain(NewKernZone(F(2), F(50)));
  EXPECT_EQ(KZAverageWidth(empty), 0);
  KZDistanceInfo open;
  // With no band of ink in common there is nothing to compare band by band. The ink-free zone
  // counts as ending at 0, so the result is 50 - 0 + 10 = 60, and open is set to 1 to mark it.
  EXPECT_EQ(KZDistance(empty, l1, &open), F(50) - 0 + F(10));  // its advance to l's leftmost ink
  EXPECT_EQ(open.open, 1);
  // No zone on either side: 0, the record untouched.
  KZDistanceInfo untouched{F(7), 7, 7};
  EXPECT_EQ(KZDistance(l1, nullptr, &untouched), 0);
  EXPECT_EQ(untouched.average, F(7));
  // Bands beyond a million (a step of 1/65536) are refused, never a crash.
  Obj fine = ObjectRetain(NewKernZone(1, F(50)));
  // The point at height 0 creates band 0. At this step a height of 30000 would be band
  // 1,966,080,000, so both later calls have to fail before they grow the zone.
  KZAddPoint(fine, 0, 0);
  EXPECT_EQ(CatchFailure([&] { KZAddPoint(fine, 0, F(30000)); }).code, kFailNoMemory);
  EXPECT_EQ(CatchFailure([&] { KZAddPoint(fine, 0, F(-30000)); }).code, kFailNoMemory);
  // A refused point must leave the zone as it was, with the single band from the first call.
  EXPECT_EQ(KZCount(fine), 1);
  for (Obj z : {l1, l2, empty, fine}) ObjectRelease(z);
}

TEST_F(KernZoneTest, FillingTheOpeningOfACShape) {
  // A "C" seen as its right profile: arms reaching 100 at bands 0 and 10, the
  // back at 20 between them.
  Obj z = ObjectRetain(NewKernZone(F(1), F(120)));
  const double right[] = {100, 60, 30, 20, 20, 20, 20, 20, 30, 60, 100};
  for (int i = 0; i < 11; ++i) {
    // At step 1 the height i + 0.5 is the middle of band i, which keeps each pair of points clear
    // of the band edges. The two points give the band its minimum 10 and its maximum from the
    // table.
    KZAddPoint(z, F(10), F(i + 0.5));
    KZAddPoint(z, F(right[i]), F(i + 0.5));
  }
  KZFillConcavities(z, F(0.125));
  // No band lies inside the line between the arms' ends anymore: each band
  // sits on or right of the line through its run's extremes, the arms stay.
  EXPECT_EQ(KZBandAt(z, 0).max, F(100));
  EXPECT_EQ(KZBandAt(z, 10).max, F(100));
  // Filling may push a band of the right profile outward but never pull it in, so the values of
  // the table are lower bounds.
  for (int i = 1; i < 10; ++i) EXPECT_GE(KZBandAt(z, i).max, F(right[i])) << i;
  EXPECT_GT(KZBandAt(z, 2).max, F(30)) << "the dent of the lower arm is filled";
  // The left profile (the back, straight) is left as it was.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(KZBandAt(z, i).min, F(10));
  ObjectRelease(z);
}

TEST_F(KernZoneTest, EdgesMeasureAsTheZonesDo) {
  // Zones of gapped bands (uninked bands between inked ones), shifted bases,
  // other steps, one point or none, each pair measured both ways.
  std::mt19937 random(3);
  // The generator has a fixed seed, so the same forty zones are built on each run and a failing
  // pair of indexes can be looked up again.
  std::vector<Obj> zones;
  for (int k = 0; k < 40; ++k) {
    // Every seventh zone has step 2 and the others step 1, so the pairs below include zones whose
    // bands differ in height.
    Obj z = ObjectRetain(NewKernZone(F(k % 7 == 0 ? 2 : 1), F(static_cast<int>(random() % 200))));
    // Each ninth zone is a special case: k % 2 gives no point for 0, 18 and 36 and one point for 9
    // and 27. The others get up to 29 points.
    const int points = k % 9 == 0 ? k % 2 : static_cast<int>(random() % 30);
    // The lowest height lies between -10 and 9, so bases fall on both sides of 0, where the band
    // rule changes.
    const int low = static_cast<int>(random() % 20) - 10;
    for (int p = 0; p < points; ++p)
      KZAddPoint(z, F(static_cast<int>(random() % 300) - 100), F(low + static_cast<int>(random() % 40)));
    zones.push_back(z);
  }
  // The edges are taken once for each zone and then reused for all pairs. That is how they are
  // meant to stand in for the zones, so taking them must not depend on the partner.
  std::vector<KZEdges> edges(zones.size());
  for (size_t i = 0; i < zones.size(); ++i) KZTakeEdges(zones[i], &edges[i]);
  for (size_t i = 0; i < zones.size(); ++i)
    for (size_t j = 0; j < zones.size(); ++j) {
      KZDistanceInfo want, got;
      const Fixed d = KZDistance(zones[i], zones[j], &want);
      // KZDistance is the reference: the distance and the three fields of the record must match
      // exactly, without tolerance, for all 1600 ordered pairs.
      ASSERT_EQ(KZEdgesDistance(edges[i], edges[j], &got), d) << i << " " << j;
      ASSERT_TRUE(got.average == want.average && got.bandIndex == want.bandIndex && got.open == want.open)
          << i << " " << j;
    }
  KZEdges none;
  // Edges taken from a null zone must be told apart from those of a zone without points. Here the
  // distance is 0 and the record stays as it was, whereas a zone without ink still gives a
  // distance from its advance.
  KZTakeEdges(nullptr, &none);
  KZDistanceInfo untouched{7, 8, 9};
  EXPECT_EQ(KZEdgesDistance(none, edges[0], &untouched), 0);
  EXPECT_EQ(untouched.average, 7) << "no zone: the information is left alone, as KZDistance leaves it";
  for (Obj z : zones) ObjectRelease(z);
}

// ---- fonts ----
// Undo keeps ten steps.
struct UndoDepth : PreferenceService {
  // Any other preference the code asks for reads as 0.
  int32_t PrefGetValue(int number) override { return number == 24 ? 10 : 0; }
};

// Load fills the document, its manager, the font and the table of glyph numbers, and TearDown lets
// them go in a fixed order. A derived suite calls WarmUp after this class's suite set-up, so that
// lasting objects exist before its tests start counting.
class KerningFontTest : public testing::ModelTest {
 protected:
  static void TearDownTestSuite() {
    // The hooks and the encoding are global to the program, so they are put back to empty for the
    // suites that follow.
    SetGlyphFontHooks(GlyphFontHooks{});
    EncodingRegister(kFontEncodingId, nullptr);
  }
  static void SetUpTestSuite() {
    ModelTest::SetUpTestSuite();
    InstallKipDocMan();
    InstallKernZones();
    SetGlyphFontHooks(ModelGlyphFontHooks());
    ClearDictChanged();
    // Interning a name and releasing the reference at once enters it in the name pool early, so
    // its first use inside a test does not look like an object left behind.
    for (const char* n : {"CmdStack", "RefsChanged", "Font", "KeyNotPresent", "DictChanged", "EmChanged"})
      ObjectRelease(InternMName(n));
  }
  void SetUp() override {
    // A font's encoding registered for look-ups by an earlier test is let
    // go before the count; this test's is let go before the check.
    EncodingRegister(kFontEncodingId, nullptr);
    // The encoding has to be let go before this call and the preferences set after it.
    ModelTest::SetUp();
    SetPreferenceService(&prefs_);
  }
  // What stays for the program once used (the name pool's buckets of the
  // font's glyph names, the fact board's entry) made before any count.
  static void WarmUp(const char* file) {
    const std::string path = kip::testing::FindFont(file);
    std::string error;
    // A missing font is passed over quietly here. The set-up of each test asks for the font itself
    // and deals with its absence.
    if (path.empty() || !NeedEncodings(&error)) return;
    FailFrame frame;
    Obj doc = kip::testing::LoadFontDocument(path, 0, 100000, &error, true);
    if (!doc) return;
    Obj font = TagDictGet(doc, tag::font);
    // Failures are caught and dropped, since only the lasting objects made on the way matter. The
    // calls cover typed text, text clean-up, the reference search and a kerning run, the paths the
    // tests take later.
    CatchFailure([&] {
      std::string ascii;
      for (char c = 32; c < 127; ++c) ascii += c;
      CollectTypedGlyphs(ascii + "/A B/A /B/nosuchname/space", font);
      NormalizeGlyphText("A/nosuchname", font);
      SetMetricsReference ref;
      int32_t count = 0;
      SetMetricsFindReference(font, "HO", &ref, &count);
      AutoKernContext c;
      AutoKernOptions o;
      // A low limit on pairs is enough, because the run is made for its side effects and not for
      // its result.
      o.maxPairs = 5;
      AutoKernContextInit(&c, font);
      AutoKernRun(&c, o);
    });
    // The fact and the registered encoding may still refer to this font, so both are replaced
    // before the document is released.
    ClearDictChanged();
    EncodingRegister(kFontEncodingId, nullptr);
    ObjectRelease(doc);
  }
  // Posts a lasting placeholder as "DictChanged" so that the fact board
  // keeps no pairs of a test's font.
  static void ClearDictChanged() {
    // Both statics are made on the first call and kept for the life of the program, so later calls
    // create nothing that a test's count would notice.
    static Obj placeholder = ObjectRetain(NewKerning());
    static Obj name = InternMName("DictChanged");
    PostFact(name, placeholder);
  }
  void TearDown() override {
    if (font_) {
      // The glyphs are collected first and their undo records freed afterwards, so the dictionary
      // is not being walked while that happens.
      std::vector<Obj> all;
      Send<sel::LODictForAll_t>(
          TagDictGet(font_, tag::chars),
          [](int32_t, Obj ch, intptr_t arg, Obj) { reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
          reinterpret_cast<intptr_t>(&all), false);
      for (Obj ch : all) DocManFreeCharUndos(man_, ch);
    }
    // The manager's entry comes out of the document while both are still alive; the two references
    // held by the fixture are released further down. A test that ended before Load has null in all
    // three members.
    if (doc_) TagDictRemove(doc_, tag::DocMan);
    EncodingRegister(kFontEncodingId, nullptr);
    // The last "DictChanged" fact lets go of the font's pairs.
    ClearDictChanged();
    ObjectRelease(man_);
    ObjectRelease(doc_);
    // prefs_ is a member of the test object and goes away with it, so the service must be unset
    // here.
    SetPreferenceService(nullptr);
    ModelTest::TearDown();
  }
  // Problems are reported as test failures and the result may be null, so callers assert on it.
  // The document belongs to the fixture through doc_ and is released in TearDown, not by the
  // caller.
  Obj Load(const std::string& path, int limit = 100000) {
    std::string error;
    if (!NeedEncodings(&error)) ADD_FAILURE() << error;
    Obj doc = kip::testing::LoadFontDocument(path, 0, limit, &error, true);
    if (!doc) ADD_FAILURE() << error;
    doc_ = doc;
    if (doc) {
      man_ = ObjectRetain(NewKipDocMan(doc));
      DocSetDM(doc, man_);
      font_ = TagDictGet(doc, tag::font);
      // The font starts with an empty pair table whatever the file holds, so all pairs found later
      // were stored by the code under test.
      TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
      em_ = FixedToDouble(TagDictGetMReal(font_, tag::em));
      upm_ = static_cast<double>(TagDictGetLong(font_, tag::UserEm));
      // This sets the scale that EmScaleFromUser and its counterparts work with. It must match em_
      // and upm_, or User() and the code under test would disagree about the size of a unit.
      EmScaleSetPair(TagDictGetMReal(font_, tag::em), FixedFromInt(static_cast<int>(upm_)));
      Obj encoding = TagDictGet(font_, tag::Encoding);
      // The index in the encoding is the glyph number used throughout these tests. Entries that
      // are null or not strings are passed over, and if a name occurs twice the later number wins.
      for (int32_t code = 0, n = PsOpLength(encoding); code < n; ++code)
        if (Obj name = PsOpGet(encoding, code); name && ObjectIsKindOf(name, kClass_MString))
          numbers_[MStrText(name)] = code;
    }
    return doc;
  }
  // Converts the program's internal units to the font's own. With an em of 125 internal and 1000
  // font units, 12.5 becomes 100.
  double User(Fixed internal) const { return FixedToDouble(internal) * upm_ / em_; }
  // Gives null for a name that the font's encoding lacks.
  Obj Char(const std::string& name) const {
    auto it = numbers_.find(name);
    return it == numbers_.end() ? nullptr : FontGetChar(font_, it->second, nullptr, 0);
  }
  UndoDepth prefs_;
  Obj doc_ = nullptr;
  Obj man_ = nullptr;
  Obj font_ = nullptr;
  // These are only starting values; Load replaces both with the font's own.
  double em_ = 125, upm_ = 1000;
  std::map<std::string, int32_t> numbers_;
};

// The AFM's pairs by glyph name.
std::map<std::pair<std::string, std::string>, int> ReadAfmPairs(const std::string& path) {
  std::map<std::pair<std::string, std::string>, int> pairs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kpx, a, b;
    int v = 0;
    // Only lines with two names and a whole number after the keyword get through, so headers and
    // glyph metrics drop out. A file that cannot be opened gives an empty map, and a repeated pair
    // keeps its last value.
    if (words >> kpx >> a >> b >> v && kpx == "KPX") pairs[{a, b}] = v;
  }
  return pairs;
}

// The reader is installed as a plain function and cannot capture anything, so the test hands it
// the path and the number table through these two globals. gNumbers points into the running test
// object and must not be used after that test.
std::string gAfmPath;
std::map<std::string, int32_t>* gNumbers = nullptr;
// The test's metrics-file reader: the AFM's pairs under the font's numbers.
Obj ReadAfmForTest(Obj, const std::string& path) {
  // Any path other than the expected one fails with 12050, which is how the test produces a file
  // that cannot be read.
  if (path != gAfmPath) RaiseFailure(12050, 0);
  // The result is returned with a reference held, which the caller has to release.
  Obj k = ObjectRetain(NewKerning());
  for (const auto& [pair, v] : ReadAfmPairs(path)) {
    auto a = gNumbers->find(pair.first), b = gNumbers->find(pair.second);
    // Pairs that name a glyph outside the font's encoding are left out, and so are pairs with
    // value 0.
    if (a != gNumbers->end() && b != gNumbers->end() && v != 0) Send<sel::PutPair_t>(k, a->second, b->second, F(v));
  }
  return k;
}

// Copies the table into a sorted map, so that it can be compared after the font's pairs have been
// replaced. The key keeps just the low 16 bits of the first number, so lookups with plain glyph
// numbers match.
std::map<std::pair<int32_t, int32_t>, Fixed> PairsOf(Obj kerning) {
  std::map<std::pair<int32_t, int32_t>, Fixed> out;
  Send<sel::PairForAll_t>(
      kerning,
      [](int32_t a, int32_t b, Fixed v, void* data, Obj) {
        (*static_cast<std::map<std::pair<int32_t, int32_t>, Fixed>*>(data))[{a & 0xFFFF, b}] = v;
      },
      &out, false);
  return out;
}

class AutoKernNimbusTest : public KerningFontTest {
 protected:
  static void SetUpTestSuite() {
    KerningFontTest::SetUpTestSuite();
    WarmUp("NimbusSans-Regular.otf");
  }
  void SetUp() override {
    KerningFontTest::SetUp();
    std::string path;
    KIP_REQUIRE_FONT(path, "NimbusSans-Regular.otf");
    KIP_REQUIRE_FONT(afm_, "NimbusSans-Regular.afm");
    ASSERT_NE(Load(path), nullptr);
  }
  // The base settings for these tests: classes on both sides, no limit on the count and a medium
  // amount. Each test changes only the fields it is about.
  AutoKernOptions Classes() {
    AutoKernOptions o;
    o.mode = 6;
    o.first = 27;
    o.second = 33;
    o.countMode = 9;
    o.amount = 50;
    return o;
  }
  // The context is set up afresh for each run, so c->examined counts that run alone. False means
  // that the run was refused because the font already has more pairs than the limit allows.
  bool Run(const AutoKernOptions& o, AutoKernContext* c) {
    AutoKernContextInit(c, font_);
    return AutoKernRun(c, o);
  }
  std::string afm_;
};

TEST_F(AutoKernNimbusTest, ClassesAgainstTheAfmsImportantPairs) {
  AutoKernContext c;
  ASSERT_TRUE(Run(Classes(), &c));
  EXPECT_TRUE(DocIsDirty(doc_));
  const auto ours = PairsOf(TagDictGet(font_, tag::kernPairs));
  EXPECT_GT(ours.size(), 200u);
  const auto afm = ReadAfmPairs(afm_);
  Obj encoding = TagDictGet(font_, tag::Encoding);
  int considered = 0, agreed = 0;
  std::set<std::pair<int, int>> seen;
  for (const CharPair& p : ImportantKerningPairs()) {
    // A pair that the list names more than once is counted once, so repeats cannot weigh on the
    // share.
    if (!seen.insert({p.first, p.second}).second) continue;
    Obj a = EncodingObjGetName(encoding, p.first), b = EncodingObjGetName(encoding, p.second);
    if (!a || !b) continue;
    auto it = afm.find({MStrText(a), MStrText(b)});
    // Only pairs that the AFM really kerns are compared; a missing or zero entry gives no sign to
    // agree with.
    if (it == afm.end() || it->second == 0) continue;
    ++considered;
    auto o = ours.find({p.first, p.second});
    const Fixed v = o == ours.end() ? 0 : o->second;
    // Only the direction is compared, not the size. Against an AFM value of -70, a result of -12
    // agrees, while 5 or no pair at all does not.
    if ((v < 0) == (it->second < 0) && v != 0) ++agreed;
  }
  const double share = considered ? static_cast<double>(agreed) / considered : 0;
  std::printf("Auto kern, classes x classes, amount 50: %d of %d of the AFM's important pairs with its sign (%.2f)\n",
              agreed, considered, share);
  EXPECT_GT(considered, 60);
  EXPECT_GE(share, 0.85);
  // Lower then upper case and two digits are never examined.
  for (const auto& [pair, v] : ours) {
    // The ranges are the ASCII codes of a to z, A to Z and 0 to 9, which serve as glyph numbers
    // here.
    EXPECT_FALSE(pair.first >= 97 && pair.first <= 122 && pair.second >= 65 && pair.second <= 90);
    EXPECT_FALSE(pair.first >= 48 && pair.first <= 57 && pair.second >= 48 && pair.second <= 57);
  }
}

TEST_F(AutoKernNimbusTest, LimitsKeepTheLargestAndRefuseBelowTheCount) {
  AutoKernContext c;
  ASSERT_TRUE(Run(Classes(), &c));
  const auto unlimited = PairsOf(TagDictGet(font_, tag::kernPairs));
  ASSERT_GT(unlimited.size(), 100u);
  // No more than 40, the largest collected first: the 40 largest of the
  // unlimited run.
  TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
  AutoKernOptions o = Classes();
  // With count mode 10 the limit in maxPairs applies; with the 9 of the base settings it does not.
  o.countMode = 10;
  o.maxPairs = 40;
  o.importantMode = 4;
  ASSERT_TRUE(Run(o, &c));
  const auto limited = PairsOf(TagDictGet(font_, tag::kernPairs));
  ASSERT_EQ(limited.size(), 40u);
  // Ends as the smallest absolute value among the kept pairs, which is the cut that no dropped
  // pair may exceed.
  Fixed smallest = kFixedMax;
  for (const auto& [pair, v] : limited) {
    auto it = unlimited.find(pair);
    ASSERT_NE(it, unlimited.end());
    // The limit selects pairs but must not alter their values.
    EXPECT_EQ(it->second, v);
    smallest = std::min(smallest, std::abs(v));
  }
  for (const auto& [pair, v] : unlimited)
    if (!limited.count(pair)) EXPECT_LE(std::abs(v), smallest);
  // A limit below the pairs the font has: nothing computed, document clean.
  Obj many = NewKerning();
  TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, many);
  // The 600 pairs have first numbers from 1000 to 1599, all followed by 65. They need not belong
  // to glyphs of the font, as only their count matters.
  for (int i = 0; i < 600; ++i) Send<sel::PutPair_t>(many, 1000 + i, 65, F(-5));
  // Storing the pairs may have marked the document, so the mark is cleared just before the run it
  // is meant to observe.
  DocMakeDirty(doc_, false);
  // The limit of 500 is below the 600 pairs present, so the run must return before it examines
  // anything and leave the table whole.
  o.maxPairs = 500;
  EXPECT_FALSE(Run(o, &c));
  EXPECT_EQ(c.examined, 0);
  EXPECT_EQ(KerningPairCount(many), 600);
  EXPECT_FALSE(DocIsDirty(doc_));
  // Limit 0 on an empty font: nothing stored.
  TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
  o.maxPairs = 0;
  // An empty table against a limit of 0 is not over the limit, so the return value is left
  // unchecked and only the stored count is tested.
  Run(o, &c);
  EXPECT_EQ(KerningPairCount(TagDictGet(font_, tag::kernPairs)), 0);
}

TEST_F(AutoKernNimbusTest, PairsFromAFile) {
  // The globals have to be set before the reader is installed and used, since it reads both on
  // each call.
  gAfmPath = afm_;
  gNumbers = &numbers_;
  SetKernPairsFileReader(&ReadAfmForTest);
  // With the AFM as the source exactly its pairs whose glyphs have ink are
  // examined (numerals and case exclusions off).
  AutoKernOptions o = Classes();
  // Source 22 takes the candidate pairs from the chosen file and not from the glyph sets.
  o.source = 22;
  o.noNumerals = 0;
  o.noLowerUpper = 0;
  AutoKernSetChosenFile(afm_);
  AutoKernContext c;
  ASSERT_TRUE(Run(o, &c));
  // The expected count is worked out separately: the reader's pairs, less those where either glyph
  // has an empty box.
  int inked = 0;
  Obj file = ReadAfmForTest(nullptr, afm_);
  for (const auto& [pair, v] : PairsOf(file)) {
    FixRect a, b;
    CharGetBBox(FontGetChar(font_, pair.first, nullptr, 0), &a);
    CharGetBBox(FontGetChar(font_, pair.second, nullptr, 0), &b);
    if (!EmptyBox(a) && !EmptyBox(b)) ++inked;
  }
  ObjectRelease(file);
  EXPECT_EQ(c.examined, inked);
  for (const auto& [pair, v] : PairsOf(TagDictGet(font_, tag::kernPairs)))
    EXPECT_TRUE(Send<sel::PairKnown_t>(TagDictGet(font_, tag::kernPairs), pair.first, pair.second));
  // A file that cannot be read: 12050, nothing changed.
  AutoKernSetChosenFile("/nonexistent.afm");
  // The table is emptied first, so that a count of 0 after the failure shows that nothing was
  // stored.
  TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
  EXPECT_EQ(CatchFailure([&] { Run(o, &c); }).code, 12050);
  EXPECT_EQ(KerningPairCount(TagDictGet(font_, tag::kernPairs)), 0);
  // The chosen file and the reader outlive the test, so both are cleared for the tests that
  // follow.
  AutoKernSetChosenFile(std::string());
  SetKernPairsFileReader(nullptr);
}

TEST_F(AutoKernNimbusTest, TypedGlyphsAndTheExclusions) {
  AutoKernContext c;
  // Typed glyphs: which pairs are examined.
  struct Case {
    const char* first;
    const char* second;
    bool noNumerals, noLowerUpper;
    int16_t direction;
    // examined counts the pairs that pass the exclusions and get measured, while anyPair tells
    // whether one was stored. V o with direction 1 is the case that separates them: it is
    // examined, but the tightening it needs is not allowed.
    int examined;
    bool anyPair;
  } cases[] = {
      {"1", "7", true, true, 3, 0, false},   // two digits
      {"1", "7", false, true, 3, 1, true},
      {"o", "V", true, true, 3, 0, false},   // lower then upper
      {"V", "o", true, true, 3, 1, true},
      {"V", "o", true, true, 1, 1, false},   // spread only: V o wants tightening
      {"o", "V", true, false, 3, 1, true},
  };
  for (const Case& k : cases) {
    // Each case starts with an empty table, or a pair stored by an earlier case would pass for one
    // of its own.
    TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
    AutoKernOptions t = Classes();
    t.first = 28;
    t.second = 34;
    t.firstText = k.first;
    t.secondText = k.second;
    t.noNumerals = k.noNumerals;
    t.noLowerUpper = k.noLowerUpper;
    t.direction = k.direction;
    ASSERT_TRUE(Run(t, &c));
    EXPECT_EQ(c.examined, k.examined) << k.first << k.second;
    EXPECT_EQ(KerningPairCount(TagDictGet(font_, tag::kernPairs)) > 0, k.anyPair) << k.first << k.second;
  }
}

// A progress window whose Cancel is pressed at the n-th step.
struct CancellingProgress : ProgressService {
  int steps = 0;
  // At 0 nothing is cancelled, because the step count is raised before it is compared.
  int cancelAt = 0;
  void ProgressSetMax(int, int32_t, bool) override {}
  void ProgressSetValue(int, int32_t) override {}
  void ProgressAdvance(int, int32_t) override {
    // A cancel reaches the running code as a failure raised out of the progress call, and it is
    // raised only at that one step.
    if (++steps == cancelAt) RaiseFailure(kFailStop, 0);
  }
  void ProgressCheckCancel() override {}
};

TEST_F(AutoKernNimbusTest, ACancelKeepsThePairsAndMarksTheDocument) {
  CancellingProgress progress;
  // Late enough for some pairs to be stored already, which the checks below rely on.
  progress.cancelAt = 2000;
  SetProgressService(&progress);
  AutoKernContext c;
  DocMakeDirty(doc_, false);
  const CaughtFailure f = CatchFailure([&] { Run(Classes(), &c); });
  // The progress object is local to the test, so the service is unset as soon as the run is over
  // and before any check.
  SetProgressService(nullptr);
  EXPECT_TRUE(f.failed && f.code == kFailStop);
  EXPECT_GT(KerningPairCount(TagDictGet(font_, tag::kernPairs)), 0);
  EXPECT_TRUE(DocIsDirty(doc_)) << "pairs were stored before the cancel";
  // A cancel before any pair leaves it clean.
  progress.steps = 0;
  progress.cancelAt = 1;
  SetProgressService(&progress);
  TagDictPutObj(font_, tag::kernPairs, kTagPutAdopt, NewKerning());
  DocMakeDirty(doc_, false);
  CatchFailure([&] { Run(Classes(), &c); });
  SetProgressService(nullptr);
  EXPECT_FALSE(DocIsDirty(doc_));
}

TEST_F(AutoKernNimbusTest, GlyphSets) {
  GlyphSet s;
  s.font = font_;
  s.mode = kGlyphSetClasses;
  GlyphSetStart(&s, {}, true);
  std::vector<int32_t> codes;
  while (GlyphSetNext(&s)) codes.push_back(s.resolved);
  GlyphSetEnd(&s);
  // At least the two alphabets and the ten digits must be there. The capitals come first, so
  // codes[0] and codes[25] are A and Z.
  ASSERT_GE(codes.size(), 26u + 26u + 10u);
  EXPECT_EQ(codes[0], 65);
  EXPECT_EQ(codes[25], 90);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 39), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 40), 1) << "only with class 9";
  // The iterators compare by position, so 40 has to come later in the set than 33. The counts
  // above have shown that 40 is present.
  EXPECT_EQ(std::find(codes.begin(), codes.end(), 40) > std::find(codes.begin(), codes.end(), 33), true);
  // Typed text: the space after an escaped glyph is dropped unless an
  // escape follows it.
  struct Case {
    const char* text;
    std::vector<int32_t> codes;
  } cases[] = {{"AV", {65, 86}}, {"/A B", {65, 66}}, {"/A /B", {65, 32, 66}}, {"A B", {65, 32, 66}}, {"\xE2\x98\x83", {}}};
  for (const Case& k : cases) {
    std::vector<int32_t> got;
    for (Obj ch : CollectTypedGlyphs(k.text, font_)) got.push_back(TagDictGetLong(ch, tag::charNum));
    EXPECT_EQ(got, k.codes) << k.text;
  }
  // Without a font window the selection set is empty.
  GlyphSet selected;
  selected.font = font_;
  selected.mode = kGlyphSetSelected;
  GlyphSet typed;
  typed.font = font_;
  typed.mode = kGlyphSetTyped;
  typed.text = "\xE2\x98\x83";
  // One empty set is enough for a true result. The other set, s, has glyphs and may be passed
  // again although its walk has ended.
  EXPECT_TRUE(GlyphSetsEitherEmpty(selected, s));
  EXPECT_TRUE(GlyphSetsEitherEmpty(typed, s));
  // Characters and escaped names without a glyph in the font are dropped, and the rest keeps its
  // order.
  EXPECT_EQ(NormalizeGlyphText("A\xE2\x98\x83V/nosuchname", font_), "AV");
}

// ---- Auto space ----
class AutoSpaceLiberationTest : public KerningFontTest {
 protected:
  static void SetUpTestSuite() {
    KerningFontTest::SetUpTestSuite();
    WarmUp("LiberationSans-Regular.ttf");
  }
  void SetUp() override {
    KerningFontTest::SetUp();
    std::string path;
    KIP_REQUIRE_FONT(path, "LiberationSans-Regular.ttf");
    path_ = path;
    // The limit of 400 keeps the number of glyphs loaded small. The pointers collected below are
    // borrowed from the font and hold only while the document lives.
    ASSERT_NE(Load(path, 400), nullptr);
    Obj chars = TagDictGet(font_, tag::chars);
    Send<sel::LODictForAll_t>(
        chars, [](int32_t, Obj ch, intptr_t arg, Obj) { reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
        reinterpret_cast<intptr_t>(&glyphs_), false);
    // The widths are noted before any test changes them, and serve as the target that the spacing
    // is measured against.
    for (Obj g : glyphs_) original_[g] = TagDictGetMReal(g, tag::width);
  }
  // Every sidebearing 0.
  void Squeeze() {
    for (Obj g : glyphs_) {
      FixRect b;
      CharGetBBox(g, &b);
      // Glyphs without ink have no sidebearings to remove and keep their widths.
      if (EmptyBox(b)) continue;
      if (Obj path = TagDictGet(g, tag::path)) Send<sel::Translate_t>(path, -b.left, 0);
      // The outline was moved in place, so the glyph has to be told that its path changed;
      // otherwise a box worked out earlier could still be used.
      Send<sel::TagDictChanged_t>(g, tag::path);
      // The box was read before the move, but its width is the same after it. A glyph with ink
      // from 10 to 60 ends up at 0 to 50 with width 50.
      TagDictPutMReal(g, tag::width, 0, b.right - b.left);
    }
  }
  std::vector<Obj> glyphs_;
  std::map<Obj, Fixed> original_;
  std::string path_;
};

TEST_F(AutoSpaceLiberationTest, EasyFromZeroSidebearings) {
  Squeeze();
  AutoSpaceOptions o;
  AutoKernContext c;
  AutoKernContextInit(&c, font_);
  // Squeeze changes the glyphs too, so the mark is cleared after it and shows the effect of the
  // run alone.
  DocMakeDirty(doc_, false);
  const AutoSpaceOutcome out = AutoSpaceRun(&c, o);
  EXPECT_GT(out.changed, 50);
  EXPECT_TRUE(DocIsDirty(doc_));
  double sum = 0;
  int n = 0;
  std::set<Obj> inked;
  for (Obj g : glyphs_) {
    FixRect b;
    CharGetBBox(g, &b);
    // The run marks glyphs in their flags while it works, and no mark may remain on any glyph,
    // blank ones included.
    EXPECT_EQ(static_cast<uint32_t>(TagDictGetLong(g, tag::flags)) & kCharEquivalenceMark, 0u) << "marks cleared";
    const double width = User(TagDictGetMReal(g, tag::width));
    EXPECT_NEAR(width, std::round(width), 1e-3) << "widths are whole units";
    if (EmptyBox(b)) continue;
    EXPECT_NEAR(User(b.left), std::round(User(b.left)), 1e-3) << "outlines move by whole units";
    // The error of a glyph is the distance between its new width and the width in the font file,
    // in font units. Blank glyphs are left out of the mean.
    sum += std::abs(User(TagDictGetMReal(g, tag::width)) - User(original_[g]));
    ++n;
    inked.insert(g);
  }
  const double mean = sum / n;
  // FontForge's autoWidth on the same glyphs, squeezed the same way, with
  // the separation a vertical bar keeps: the font's own "l"'s two
  // sidebearings.  Its figure is printed beside ours; ours is the ceiling.
  std::string names;
  // Only glyphs that entered our own mean are named for the script, joined by commas as it expects
  // them, so that both means cover the same glyphs.
  for (const auto& [name, code] : numbers_)
    if (inked.count(Char(name))) names += (names.empty() ? "" : ",") + name;
  KIP_REQUIRE_PYTHON_MODULE("fontTools");
  KIP_REQUIRE_PYTHON_MODULE("fontforge");
  bool ran = false;
  const std::string peer = kip::testing::RunPythonScript(R"(
import sys, fontforge
from fontTools.ttLib import TTFont
path, names = sys.argv[1], sys.argv[2].split(",")
hmtx = TTFont(path)["hmtx"]
font = fontforge.open(path)
l = font["l"]
separation = int(round(l.left_side_bearing + l.right_side_bearing))
font.selection.none()
used = [n for n in names if n in font]
for n in used:
    g = font[n]
    g.left_side_bearing = 0
    g.right_side_bearing = 0
    font.selection.select(("more",), n)
font.autoWidth(separation)
print("autoWidth %d %r %d" % (len(used), sum(abs(font[n].width - hmtx[n][0]) for n in used) / len(used), separation))
)",
                                                         {path_, names},
                                                         &ran);
  // The result line is searched for by its keyword, since other output may stand before it. The 10
  // added below is the length of the keyword with its space.
  const size_t at = peer.find("autoWidth ");
  ASSERT_TRUE(ran && at != std::string::npos) << peer;
  int peerCount = 0, separation = 0;
  double peerMean = 0;
  std::istringstream(peer.substr(at + 10)) >> peerCount >> peerMean >> separation;
  EXPECT_EQ(peerCount, n) << "FontForge spaced other glyphs";
  std::printf(
      "Auto space, Easy, amount 50, from zero sidebearings: mean |width - hmtx| %.1f units over %d glyphs; "
      "FontForge's autoWidth (separation %d) %.1f units over %d\n",
      mean, n, separation, peerMean, peerCount);
  // The bound is a fixed figure. The mean of FontForge is printed for comparison and decides
  // nothing.
  EXPECT_LT(mean, 100.0);
  // Digits end equal; glyphs without ink get n's width / 2.
  const Fixed zero = TagDictGetMReal(Char("zero"), tag::width);
  for (const char* d : {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"})
    EXPECT_EQ(TagDictGetMReal(Char(d), tag::width), zero) << d;
  // Half of n's width is rounded to a whole unit, with halves going away from zero: a width of
  // 1001 would give 501.
  EXPECT_NEAR(User(TagDictGetMReal(Char("space"), tag::width)),
              std::round(User(TagDictGetMReal(Char("n"), tag::width)) / 2), 1e-3);
}

TEST_F(AutoSpaceLiberationTest, SpreadNeverNarrowsTightenNeverWidens) {
  // The second pass starts from the widths that the first one left, so the widths to compare with
  // are taken anew in each pass.
  for (int16_t direction : {1, 2}) {
    std::map<Obj, Fixed> before;
    for (Obj g : glyphs_) before[g] = TagDictGetMReal(g, tag::width);
    AutoSpaceOptions o;
    o.mode = 6;
    o.first = 11;
    o.adjustLSB = 1;
    o.monospaceNumerals = 0;
    o.direction = direction;
    AutoKernContext c;
    AutoKernContextInit(&c, font_);
    AutoSpaceRun(&c, o);
    for (Obj g : glyphs_) {
      FixRect b;
      CharGetBBox(g, &b);
      if (EmptyBox(b)) continue;
      const Fixed w = TagDictGetMReal(g, tag::width);
      // Direction 1 only spreads and direction 2 only tightens. Unchanged widths pass in both, as
      // a glyph may already be where it should be.
      if (direction == 1) EXPECT_GE(w, before[g]);
      else EXPECT_LE(w, before[g]);
    }
  }
}

TEST_F(AutoSpaceLiberationTest, FitWidthChoosesAsFromTheWholeSortedHistogram) {
  // A glyph's pair values, some with no value shared between k - t, k and
  // k + t and some with (values a whole number of t apart, or t = 0),
  // against the width chosen from the histogram sorted whole.
  Obj g = Char("n");
  ASSERT_NE(g, nullptr);
  const int32_t number = TagDictGetLong(g, tag::charNum);
  const Fixed width = TagDictGetMReal(g, tag::width);
  FixRect b;
  CharGetBBox(g, &b);
  // Rounds an internal value to the nearest whole font unit and converts it back, as widths are
  // stored only in whole units.
  const auto whole = [](Fixed v) { return EmScaleFromUser(FixedFromInt(EmScaleToUserRounded(v))); };
  std::mt19937 random(5);
  for (int round = 0; round < 400; ++round) {
    // Every fifth round has t = 0, where the three entries of a value fall on the same key.
    // Otherwise t is 1 to 30 font units.
    const Fixed t = round % 5 == 0 ? 0 : EmScaleFromUser(F(1 + static_cast<int>(random() % 30)));
    const bool apart = round % 2 == 0;  // values a whole number of t (or of t / 2) apart
    std::vector<Fixed> values(1 + random() % 80);
    for (Fixed& v : values) {
      const int32_t step = static_cast<int32_t>(random() % 41) - 20;
      // In the even rounds the values are multiples of t, or of t / 2 in every fourth round, so
      // that entries of different values meet on one key. With t = 0 they are multiples of 3
      // units. The odd rounds add a random remainder, which makes meetings unlikely.
      v = apart ? step * (t > 0 ? (round % 4 == 0 ? t / 2 : t) : EmScaleFromUser(F(3)))
                : EmScaleFromUser(F(step)) + static_cast<Fixed>(random() % 5000);
    }
    for (bool negative : {true, false}) {
      // Both settings of negative have to start from the same width, so the result of the one
      // before is undone first.
      TagDictPutMReal(g, tag::width, 0, width);
      AutoKernContext c;
      AutoKernContextInit(&c, font_);
      c.minChange = t;
      c.allowNegativeRSB = negative;
      AutoSpaceFitWidth(number, values, &c);
      AnnounceGlyphChange(g, nullptr);
      // The histogram as a frequency list, sorted whole twice.
      Obj list = ObjectRetain(NewFLArray());
      for (Fixed k : values) {
        // Each value enters three keys, each under its own slot: for a value of 10 and t = 3 these
        // are 7, 10 and 13.
        FLAdd(list, k - t, 2);
        FLAdd(list, k, 0);
        FLAdd(list, k + t, 1);
      }
      // The order matters: the list is sorted by order 0 before the frequencies are gathered, and
      // again by order 1 before a value is chosen from it.
      FLSort(list, 0);
      GetFrequency(list, t);
      FLSort(list, 1);
      Fixed change = 0;
      const Fixed now = FLChooseValue(list, width, b.right, &change, negative ? 0x1111 : 0);
      ObjectRelease(list);
      // The width changes only if the choice asks for a change and its rounded value differs from
      // the present width. In all other cases the old width stays exactly as it was.
      const Fixed want = change != 0 && whole(now) != width ? whole(now) : width;
      ASSERT_EQ(TagDictGetMReal(g, tag::width), want) << "round " << round << (negative ? ", negative" : "");
    }
  }
  TagDictPutMReal(g, tag::width, 0, width);
}

TEST_F(AutoSpaceLiberationTest, ACancelClearsTheMarksAndAnnounces) {
  Squeeze();
  CancellingProgress progress;
  // Late enough for some widths to have changed, which the check of out.changed needs.
  progress.cancelAt = 3000;
  SetProgressService(&progress);
  AutoKernContext c;
  AutoKernContextInit(&c, font_);
  DocMakeDirty(doc_, false);
  AutoSpaceOptions o;
  o.mode = 6;
  o.first = 10;
  o.adjustLSB = 1;
  AutoSpaceOutcome out;
  // A cancel is part of the outcome here and not a failure passed on, so out is assigned even
  // though the run was cut short.
  const CaughtFailure f = CatchFailure([&] { out = AutoSpaceRun(&c, o); });
  SetProgressService(nullptr);
  EXPECT_FALSE(f.failed) << "a cancel ends quietly";
  EXPECT_TRUE(out.cancelled);
  EXPECT_GT(out.changed, 0);
  EXPECT_TRUE(DocIsDirty(doc_));
  for (Obj g : glyphs_) EXPECT_EQ(static_cast<uint32_t>(TagDictGetLong(g, tag::flags)) & kCharEquivalenceMark, 0u);
}

// ---- Set Metrics ----
TEST_F(AutoSpaceLiberationTest, SetMetricsGroupsAndValues) {
  Obj h = Char("H");
  FixRect hb;
  // H is itself one of the capitals that get changed, so its box is kept from before the run.
  CharGetBBox(h, &hb);
  std::map<Obj, std::pair<Fixed, Fixed>> before;  // lsb, rsb
  for (char c = 'A'; c <= 'Z'; ++c) {
    Obj g = Char(std::string(1, c));
    FixRect b;
    CharGetBBox(g, &b);
    // The right sidebearing is what remains of the width beyond the ink, so it has to be worked
    // out before the width changes.
    before[g] = {b.left, TagDictGetMReal(g, tag::width) - b.right};
  }
  SetMetricsOptions o;
  // The first group alone is chosen, the capitals. Metric 4 sets the left sidebearing, and source
  // 1 takes the value from a reference letter, to which the offset of 10 units is added.
  o.groups = {1, 0, 0, 0, 0, 0, 0};
  o.metric = 4;
  o.mode = 16;
  o.source = 1;
  o.offset = F(10);
  SetMetricsReference ref;
  int32_t count = 0;
  ASSERT_TRUE(SetMetricsFindReference(font_, "H", &ref, &count));
  EXPECT_FALSE(SetMetricsFindReference(font_, "HO", &ref, &count));
  EXPECT_EQ(count, 2);
  // A reference must be exactly one glyph; HO is refused with a count of 2. H is then looked up
  // again, so that ref does not depend on what the refused call left in it.
  ASSERT_TRUE(SetMetricsFindReference(font_, "H", &ref, &count));
  EXPECT_GE(SetMetricsApply(font_, o, ref), 25);
  for (auto& [g, lr] : before) {
    FixRect b;
    CharGetBBox(g, &b);
    EXPECT_NEAR(User(b.left), User(hb.left) + 10, 1.0 / 64);
    // Moving the outline has to move the width along with it: when the left sidebearing grows by
    // 10, so does the width.
    EXPECT_NEAR(User(TagDictGetMReal(g, tag::width) - b.right), User(lr.second), 1.0 / 64) << "right sidebearing kept";
  }
  // Decrease by 10 % on widths, set once although two groups name them.
  std::map<Obj, Fixed> widths;
  for (auto& [g, lr] : before) widths[g] = TagDictGetMReal(g, tag::width);
  o = SetMetricsOptions{};
  o.groups = {1, 0, 0, 0, 0, 0, 0};
  // A, B and C are named by the group and by the text. If they were changed twice they would end
  // at 0.81 of their width and not at 0.9.
  o.glyphText = "ABC";
  o.metric = 6;
  o.mode = 17;
  o.direction = 2;
  o.amountUnit = 2;
  o.amount = F(10);
  // The change is relative to each glyph's own width, so no reference letter is needed and an
  // empty one is passed.
  SetMetricsApply(font_, o, SetMetricsReference{});
  for (auto& [g, w] : widths) EXPECT_NEAR(FixedToDouble(TagDictGetMReal(g, tag::width)), FixedToDouble(w) * 0.9, 0.01);
  // A glyph without outline: right sidebearing 20 gives width 20.
  o = SetMetricsOptions{};
  o.groups = {0, 0, 0, 0, 0, 0, 0};
  // The escaped name is needed to ask for the space glyph. It has no ink, so its whole width
  // counts as right sidebearing.
  o.glyphText = "/space";
  o.metric = 5;
  o.source = 2;
  o.equalText = "20";
  SetMetricsApply(font_, o, SetMetricsReference{});
  EXPECT_NEAR(User(TagDictGetMReal(Char("space"), tag::width)), 20, 1.0 / 64);
}

TEST_F(AutoSpaceLiberationTest, SetMetricsDialogValidation) {
  kip::testing::ScriptedWorld world;
  // The scripted dialog has just the items listed here, so a number that the code uses has to
  // appear in the list. The strings below fill its popups.
  world.templates[kSetMetricsTemplate] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  world.strs[80] = {"Letter", "Value"};
  world.strs[81] = {"+", "-"};
  world.strs[82] = {"em", "%"};
  world.strs[83] = {"Increase", "Decrease"};
  kip::testing::InstallScriptedDialogs(world);
  kip::testing::RecordingServices services;
  SetMetricsOptions o;
  // Two glyphs: refused with "The value is bad.", then cancelled.
  SetDialogRunHook([&](int) {
    // Item 20 is the text field, command 1 confirms and command 2 cancels. A refused entry leaves
    // the dialog open, so the script has to cancel to get out.
    testing::Type(world, 20, "HO");
    DlgCommand(1);
    DlgCommand(2);
  });
  EXPECT_FALSE(RunSetMetrics(font_, &o, false));
  // The check has to stop the test when it fails, because back() must not be called on an empty
  // list.
  ASSERT_FALSE(services.alerts.empty());
  EXPECT_EQ(services.alerts.back().messageKey, "The value is bad.");
  // A value past the internal limit (1000 internal units: 16384 units of
  // Liberation's em of 2048) is replaced by the limit.
  o.source = 2;
  SetDialogRunHook([&](int) {
    // With an em of 125 internal units to 2048 font units, 17000 comes to about 1037 internal
    // units, past the limit of 1000. The limit converts back to 1000 * 2048 / 125 = 16384.
    testing::Type(world, 20, "17000");
    DlgCommand(1);
    EXPECT_EQ(world.open.back()->at(20).text, "16384");
    DlgCommand(2);
  });
  EXPECT_FALSE(RunSetMetrics(font_, &o, true));
  EXPECT_EQ(services.alerts.back().messageKey, "The value was out of bounds.");
  // The hook and the factory refer to objects local to this test, so both are removed before it
  // returns.
  SetDialogRunHook(nullptr);
  SetDialogBackendFactory(nullptr);
}

TEST_F(AutoKernNimbusTest, AutoKernDialogPagesAndDefaults) {
  kip::testing::ScriptedWorld world;
  // The first template is the frame with its buttons and the tab control, and the other four are
  // the pages. Visibility is checked on items of different pages.
  world.templates[150] = {1, 2, 5, 6, 7};
  world.templates[196] = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 59, 63};
  world.templates[195] = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 60};
  world.templates[197] = {43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 61};
  world.templates[198] = {54, 55, 56, 57, 58, 62, 64};
  world.lists["AutoKernTabControl"] = {"Kerning", "Glyphs", "Technique", "Exceptions"};
  world.strs[165] = {"Any", "Most common pairs first", "Largest pairs first", "Most common then largest"};
  world.strs[166] = {"Fast (uses more memory)", "Slow (uses less memory)"};
  world.strs[167] = {"Examine minimum distance|256", "Examine average distance|257", "Examine weighted average|258"};
  world.strs[168] = {"Spread glyphs", "Tighten glyphs", "Spread and tighten glyphs"};
  kip::testing::InstallScriptedDialogs(world);
  AutoKernOptions o;
  // Set as the last statement of the hook, so that the test can tell that the script was run to
  // its end.
  bool checked = false;
  SetDialogRunHook([&](int) {
    auto& c = *world.open.back();
    // The stored 5 lies past the list: the entry used in its place shows.
    EXPECT_EQ(DItemPopupGetSelection(45), 2);
    // Easy: the Kerning page only, "Change existing kerning pairs" mirrored.
    EXPECT_TRUE(c.at(18).visible);
    EXPECT_FALSE(c.at(30).visible);
    EXPECT_TRUE(c.at(59).visible);
    // Advanced: the Exceptions tab shows its items and hides the first page's.
    DlgCommand(6);
    EXPECT_EQ(DItemTabGetSelection(7), 1);
    // Selecting the tab by itself sends no notification, so the script sends the tab change that
    // makes the dialog swap its pages.
    DItemSelectTab(7, 4);
    DlgCommand(7, kNotifyTabChange);
    EXPECT_TRUE(c.at(58).visible);
    EXPECT_FALSE(c.at(18).visible);
    EXPECT_FALSE(c.at(59).visible);
    // Farther sets the amount to 200.
    DlgCommand(17);
    EXPECT_EQ(c.at(18).position, 200);
    testing::Type(world, 30, "AV/nosuchname");
    DlgCommand(1);
    checked = true;
  });
  EXPECT_TRUE(AutoKernDialog(&o, font_));
  EXPECT_TRUE(checked);
  // The mode follows the button for Advanced pressed in the script, and the important mode is the
  // entry that was shown in place of the stored 5.
  EXPECT_EQ(o.mode, 6);
  EXPECT_EQ(o.amount, 200);
  EXPECT_EQ(o.importantMode, 2);
  EXPECT_EQ(o.firstText, "AV") << "texts keep what names glyphs of the font";
  SetDialogRunHook(nullptr);
  SetDialogBackendFactory(nullptr);
}

// ---- records ----
TEST(KerningRecords, DefaultsRoundTripAndClampedGarbage) {
  uint8_t record[558];
  // Defaults written and read back must come out the same, which checks that both directions agree
  // on the place of each field.
  AutoKernOptionsWrite(AutoKernOptions{}, record, sizeof record);
  AutoKernOptions k;
  AutoKernOptionsRead(record, sizeof record, &k);
  EXPECT_EQ(k.importantMode, 5);
  EXPECT_EQ(k.maxPairs, 500);
  EXPECT_EQ(k.first, 27);
  // Garbage: popups out of range and unterminated texts are clamped.
  std::memset(record, 0xFF, sizeof record);
  // The 260 bytes from offset 23 are filled with letters, leaving no end mark inside the text. The
  // check makes room for one, hence 259 characters below.
  std::memset(record + 23, 'a', 260);
  // The check repairs the record in place and has to come before the read.
  AutoKernRecordCheck(record, sizeof record);
  AutoKernOptionsRead(record, sizeof record, &k);
  EXPECT_EQ(k.mode, 5);
  EXPECT_EQ(k.technique, 2);
  // Bytes of all ones read as -1 in a signed field, and values below the range are raised to 0.
  EXPECT_EQ(k.amount, 0);
  EXPECT_EQ(k.maxPairs, 0);
  EXPECT_EQ(k.firstText.size(), 259u);
  AutoSpaceOptions s;
  std::memset(record, 0x7F, sizeof record);
  AutoSpaceRecordCheck(record, sizeof record);
  AutoSpaceOptionsRead(record, sizeof record, &s);
  EXPECT_EQ(s.first, 11);
  // This filler gives large positive numbers, so here the upper limits are tested: the amount
  // stops at 200.
  EXPECT_EQ(s.amount, 200);
  uint8_t sm[550];
  std::memset(sm, 0x7F, sizeof sm);
  SetMetricsRecordCheck(sm, sizeof sm);
  SetMetricsOptions m;
  SetMetricsOptionsRead(sm, sizeof sm, &m);
  EXPECT_EQ(m.metric, 4);
  // The offset is a Fixed; the filler bytes would make it about 32639, and it is cut to 8000.
  EXPECT_EQ(m.offset, 8000 * kFixedOne);
  EXPECT_EQ(m.glyphText.size(), 259u);
  SetMetricsOptionsWrite(SetMetricsOptions{}, sm, sizeof sm);
  SetMetricsOptionsRead(sm, sizeof sm, &m);
  // By default the last group is on and the first is off, which is why the tests of Set Metrics
  // set all seven groups themselves.
  EXPECT_EQ(m.groups[6], 1);
  EXPECT_EQ(m.groups[0], 0);
  // At amount 50 the target is a tenth of the em: 125 / 10 = 12.5.
  EXPECT_EQ(AutoKernTarget(125 * kFixedOne, 50), F(12.5));
}

}  // namespace
}  // namespace kip
