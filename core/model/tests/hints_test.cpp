// Hint lists, character hints and their bookkeeping on hand-made cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kip/model/autohint.h"
#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/services.h"
#include "kip/testing/fixed_number.h"
#include "hint_test_support.h"
#include "model_fixture.h"
#include "recording_services.h"
#include "test_autohinter.h"

namespace kip {
namespace {

using ::kip::testing::F;

StemRecord HStem(double a, double b, uint16_t extra = 0) {
  return {static_cast<uint16_t>(kHintHorizontal | extra), F(a), F(b)};
}
StemRecord VStem(double a, double b, uint16_t extra = 0) {
  return {static_cast<uint16_t>(kHintVertical | extra), F(a), F(b)};
}

using testing::StemEdges;

class HintsTest : public testing::ModelDocumentTest {
 protected:
  Obj Char(int n) { return FontGetChar(font_, n, nullptr, 1); }
  // A character with one square contour.
  Obj Square(int n, double size) {
    Obj ch = Char(n);
    Obj contour = NewCubicPath();
    Send<sel::Moveto_t>(contour, 0, 0);
    Send<sel::Lineto_t>(contour, F(size), 0);
    Send<sel::Lineto_t>(contour, F(size), F(size));
    Send<sel::Lineto_t>(contour, 0, F(size));
    Send<sel::Close_t>(contour);
    CompPathAppend(TagDictGet(ch, tag::path), contour);
    return ch;
  }
  Obj List(ClassIndex cls, std::initializer_list<StemRecord> records) {
    Obj list = ObjectRetain(Send<sel::New_t>(cls));
    for (const StemRecord& r : records) StemPut(list, HintListCount(list), r);
    held_.push_back(list);
    return list;
  }
  void TearDown() override {
    for (Obj o : held_) ObjectRelease(o);
    ModelDocumentTest::TearDown();
  }
  std::vector<Obj> held_;
};

// The five orderings of each axis: where a new stem goes among existing ones.
TEST_F(HintsTest, OrderingModesPlaceNewStemsPerAxis) {
  Obj ch = Char(65);
  // Widths 40 (three times) and 20 (once) in both width statistics.
  for (int32_t t : {0, 1}) {
    for (double w : {40.0, 40.0, 40.0, 20.0}) FontClusterAdd(font_, F(w), t);
  }
  struct Case {
    int32_t mode;  // horizontal bits; the vertical ones are these shifted by 5
    std::vector<std::pair<double, double>> existing;
    std::pair<double, double> added;
    size_t at;
  };
  const std::vector<Case> cases = {
      {0x0010, {{0, 20}, {0, 40}}, {100, 130}, 1},    // narrowest first: 30 between 20 and 40
      {0x0010, {{0, 20}, {0, 40}}, {100, 140}, 1},    // equal width goes before the first equal
      {0x0020, {{0, 40}, {0, 20}}, {100, 130}, 1},    // widest first
      {0x0040, {{0, 5}, {100, 105}}, {50, 60}, 1},    // lowest lower edge first
      {0x0080, {{190, 200}, {90, 100}}, {140, 150}, 1},  // highest upper edge first
      {0x0008, {{0, 40}, {0, 20}}, {100, 120}, 1},    // popularity: rank of 20 is 1
      {0x0008, {{0, 40}, {0, 20}}, {100, 140}, 0},    // 40 is the most frequent
      {0x0008, {{0, 40}, {0, 20}}, {100, 199}, 2},    // a width in no group ranks last
      {0x0000, {{0, 40}, {0, 20}}, {100, 199}, 0},    // no ordering bits: first
  };
  for (bool vertical : {false, true}) {
    for (const Case& c : cases) {
      Obj list = ObjectRetain(NewStemHint());
      auto make = [&](std::pair<double, double> e) { return vertical ? VStem(e.first, e.second) : HStem(e.first, e.second); };
      for (const auto& e : c.existing) StemPut(list, HintListCount(list), make(e));
      const int32_t mode = vertical ? c.mode << 5 : c.mode;
      AddStem(list, ch, mode, make(c.added));
      ASSERT_EQ(HintListCount(list), static_cast<int32_t>(c.existing.size() + 1));
      EXPECT_EQ(FixedToDouble(StemAt(list, static_cast<int32_t>(c.at)).e1), c.added.first)
          << "mode " << std::hex << mode << (vertical ? " vertical" : " horizontal");
      // The other axis's bits do not order this one: the record goes first.
      Obj other = ObjectRetain(NewStemHint());
      for (const auto& e : c.existing) StemPut(other, HintListCount(other), make(e));
      AddStem(other, ch, vertical ? c.mode : c.mode << 5, make(c.added));
      EXPECT_EQ(FixedToDouble(StemAt(other, 0).e1), c.added.first);
      ObjectRelease(other);
      ObjectRelease(list);
    }
  }
  // Without a character the record goes last (AppendHint).
  Obj list = List(kClass_StemHint, {HStem(0, 40), HStem(0, 20)});
  uint8_t packed[kStemRecordSize];
  PackStem(HStem(100, 130), packed);
  Send<sel::AppendHint_t>(list, packed);
  EXPECT_EQ(FixedToDouble(StemAt(list, 2).e1), 100);
}

TEST_F(HintsTest, NearDuplicatesWithinTwoUserUnitsAreDropped) {
  EmScaleSetPair(FixedFromInt(125), FixedFromInt(1000));  // two user units = 0.25
  Obj stems = List(kClass_StemHint, {HStem(10, 20)});
  uint8_t packed[kStemRecordSize];
  struct Case {
    StemRecord r;
    bool kept;
  };
  for (const Case& c : {Case{HStem(20.2, 10.2), false}, Case{HStem(10.24, 19.76), false},
                        Case{HStem(10.25, 20), true}, Case{HStem(10, 19.75), true}}) {
    Obj copy = ObjectRetain(Send<sel::Clone_t>(stems));
    PackStem(c.r, packed);
    Send<sel::AppendHint_t>(copy, packed);
    EXPECT_EQ(HintListCount(copy), c.kept ? 2 : 1) << FixedToDouble(c.r.e1) << " " << FixedToDouble(c.r.e2);
    ObjectRelease(copy);
  }
  // Serifs compare both pairs, each in either order.
  Obj serifs = ObjectRetain(NewSerifHint());
  AddSerif(serifs, nullptr, 0, {kHintVertical, F(10), F(20), F(5), F(40)});
  AddSerif(serifs, nullptr, 0, {kHintVertical, F(20.1), F(10), F(40.1), F(5)});
  EXPECT_EQ(HintListCount(serifs), 1);
  AddSerif(serifs, nullptr, 0, {kHintVertical, F(10), F(20), F(5), F(41)});
  EXPECT_EQ(HintListCount(serifs), 2);
  ObjectRelease(serifs);
  // Diagonals are never the same: identical records are both kept.
  Obj diagonals = ObjectRetain(NewDiagonalHint());
  DiagonalRecord d{kHintVertical, {{0, 0}, {F(10), F(10)}, {F(5), 0}, {F(15), F(10)}}};
  uint8_t dp[kDiagonalRecordSize];
  PackDiagonal(d, dp);
  Send<sel::AppendHint_t>(diagonals, dp);
  Send<sel::AppendHint_t>(diagonals, dp);
  EXPECT_EQ(HintListCount(diagonals), 2);
  // Width of a diagonal: the distance of p3 from the line p1 p2.
  EXPECT_NEAR(FixedToDouble(Send<sel::HintNdxWidth_t>(diagonals, 0)), 5 / std::sqrt(2.0), 1e-4);
  ObjectRelease(diagonals);
}

// Stems whose edges lie at the two ends of the range (a file can say so):
// the width saturates and comparing them with others overflows nothing.
TEST_F(HintsTest, EdgesAtTheEndsOfTheRange) {
  Obj stems = List(kClass_StemHint, {HStem(10, 20)});
  const StemRecord wide{kHintHorizontal, INT32_MIN, INT32_MAX};
  const StemRecord turned{kHintHorizontal, INT32_MAX, INT32_MIN};
  uint8_t packed[kStemRecordSize];
  for (const StemRecord& r : {wide, turned}) {
    PackStem(r, packed);
    Send<sel::AppendHint_t>(stems, packed);
  }
  ASSERT_EQ(HintListCount(stems), 2);  // the turned copy is the same stem
  Fixed widest = 0;
  for (int32_t i = 0; i < 2; ++i) widest = std::max(widest, Send<sel::HintNdxWidth_t>(stems, i));
  EXPECT_EQ(widest, INT32_MAX);
}

TEST_F(HintsTest, IndexedAccessAndTransform) {
  Obj stems = List(kClass_StemHint, {VStem(10, 20), HStem(30, 50)});
  uint8_t buffer[kStemRecordSize];
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_FALSE(Send<sel::GetNdxHint_t>(stems, 2, buffer));
  EXPECT_FALSE(Send<sel::GetNdxHint_t>(stems, -1, buffer));
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(Send<sel::HintNdxWidth_t>(stems, 1), F(20));
  PackStem(HStem(1, 2), buffer);
  Send<sel::PutNdxHint_t>(stems, 4, buffer);  // grows the list
  EXPECT_EQ(HintListCount(stems), 5);
  HintDelete(stems, 4);
  HintDelete(stems, 3);
  HintDelete(stems, 2);

  Matrix m = MatrixFixedIdentity();
  MatrixSetTranslate(&m, F(3), F(-7));
  Send<sel::Transform_t>(stems, &m);
  EXPECT_EQ(StemEdges(stems), (std::vector<std::pair<double, double>>{{13, 23}, {23, 43}}));
  Obj serifs = ObjectRetain(NewSerifHint());
  SerifPut(serifs, 0, {kHintHorizontal, F(10), F(20), F(5), F(40)});
  Send<sel::Transform_t>(serifs, &m);
  const SerifRecord s = SerifAt(serifs, 0);
  EXPECT_EQ(s.inner1, F(3));
  EXPECT_EQ(s.outer2, F(33));
  ObjectRelease(serifs);
}

TEST_F(HintsTest, OrientEdges) {
  struct Case {
    double e1, e2, reference;
    bool farFirst;
    double want1;
  };
  for (const Case& c : {Case{10, 20, 0, true, 20}, Case{10, 20, 0, false, 10}, Case{20, 10, 0, false, 10},
                        Case{10, 20, 15, true, 10}, Case{10, 20, 15, false, 10}, Case{20, 10, 100, true, 10}}) {
    Fixed a = F(c.e1), b = F(c.e2);
    HintOrientEdges(&a, &b, F(c.reference), c.farFirst);
    EXPECT_EQ(FixedToDouble(a), c.want1) << c.e1 << " " << c.e2 << " " << c.reference << " " << c.farFirst;
  }
}

TEST_F(HintsTest, ConflictsMarkOverlapsWithEarlierUnmarkedStems) {
  Obj hints = ObjectRetain(NewCharHintObject());
  Obj h = Send<sel::GetHintOfType_t>(hints, kHintHStem, 0);
  // A, B, C overlap; D touches C at one value; E is apart.
  for (const StemRecord& r : {HStem(0, 30), HStem(20, 50), HStem(40, 60), HStem(60, 70), HStem(100, 110)}) {
    StemPut(h, HintListCount(h), r);
  }
  HintSetFlags(h, 4, kHintConflict, 0);  // a stale mark is cleared
  CharHintMarkConflicts(hints);
  std::vector<bool> marked;
  for (int32_t i = 0; i < 5; ++i) marked.push_back(Send<sel::HintNdxFlags_t>(h, i) & kHintConflict);
  // B meets A; C meets only B, which is marked; D touches C at 60.
  EXPECT_EQ(marked, (std::vector<bool>{false, true, false, true, false}));
  // With B taking no part in output, C meets only A.
  HintSetFlags(h, 1, kHintNoOutput, 0);
  StemPut(h, 2, HStem(25, 60));
  CharHintMarkConflicts(hints);
  EXPECT_FALSE(Send<sel::HintNdxFlags_t>(h, 1) & kHintConflict);
  EXPECT_TRUE(Send<sel::HintNdxFlags_t>(h, 2) & kHintConflict);
  // Serif lists are not marked.
  Obj serifs = Send<sel::GetHintOfType_t>(hints, kHintHSerif, 0);
  SerifPut(serifs, 0, {kHintHorizontal, 0, F(10), 0, F(20)});
  SerifPut(serifs, 1, {kHintHorizontal, 0, F(10), 0, F(20)});
  CharHintMarkConflicts(hints);
  EXPECT_FALSE(Send<sel::HintNdxFlags_t>(serifs, 1) & kHintConflict);
  ObjectRelease(hints);
}

TEST_F(HintsTest, GetHintOfTypeGrowsAndCreatesByType) {
  Obj hints = ObjectRetain(NewCharHintObject());
  ArrayEnsureIndex(hints, 1);
  EXPECT_EQ(Send<sel::GetHintOfType_t>(hints, 3, 0x1), nullptr);
  EXPECT_EQ(ArrayGetCount(hints), 4);
  Obj s0 = Send<sel::GetHintOfType_t>(hints, 0, 0);
  Obj s3 = Send<sel::GetHintOfType_t>(hints, 3, 0);
  EXPECT_TRUE(ObjectIsClass(s0, kClass_StemHint));
  EXPECT_TRUE(ObjectIsClass(s3, kClass_SerifHint));
  EXPECT_EQ(Send<sel::GetHintOfType_t>(hints, 0, 0), s0);
  EXPECT_EQ(Send<sel::GetHintOfType_t>(hints, 4, 0), nullptr);
  EXPECT_EQ(Send<sel::GetHintOfType_t>(hints, -1, 0), nullptr);
  // A clone owns copies of its lists.
  StemPut(s0, 0, VStem(1, 2));
  Obj copy = ObjectRetain(Send<sel::Clone_t>(hints));
  EXPECT_NE(CharHintList(copy, 0), s0);
  StemPut(CharHintList(copy, 0), 0, VStem(5, 6));
  EXPECT_EQ(StemAt(s0, 0).e1, F(1));
  ObjectRelease(copy);
  ObjectRelease(hints);
}

TEST_F(HintsTest, HintsFromCharacterThroughTheAutohinter) {
  testing::TestAutohinter autohinter;
  TagDictPutMReal(font_, tag::UserEm, 0, FixedFromInt(1000));
  Obj square = Square(66, 80);
  Obj empty = Char(67);
  autohinter.stems[66] = {{true, 100, 80}, {false, 0, 40}, {true, 100, 81}, {true, 500, 60}};
  const EmScalePair before = EmScaleGetPair();

  Obj none = ObjectRetain(Send<sel::HintsFromCharacter_t>(kClass_CharHint, empty, 0x1234));
  EXPECT_EQ(CharHintState(none), kHintStateFromOutline);
  EXPECT_EQ(CharHintWord(none), 0x1234);
  EXPECT_EQ(CharHintCount(none, 0) + CharHintCount(none, 1), 0);
  EXPECT_EQ(autohinter.asked, 0);
  ObjectRelease(none);

  Obj made = ObjectRetain(Send<sel::HintsFromCharacter_t>(kClass_CharHint, square, 0x1234));
  EXPECT_EQ(CharHintWord(made), kHintDefaultWord);
  // User units of an em of 1000 in the internal em of 125; the stem one
  // unit wider lies within two units of the first and is dropped.
  EXPECT_EQ(StemEdges(CharHintList(made, 0)), (std::vector<std::pair<double, double>>{{12.5, 22.5}, {62.5, 70}}));
  EXPECT_EQ(StemEdges(CharHintList(made, 1)), (std::vector<std::pair<double, double>>{{0, 5}}));
  EXPECT_EQ(StemAt(CharHintList(made, 1), 0).flags, kHintHorizontal);
  EXPECT_EQ(EmScaleGetPair().em, before.em);
  EXPECT_EQ(EmScaleGetPair().userEm, before.userEm);
  ObjectRelease(made);
}

TEST_F(HintsTest, EnsureHintsKeepsStatisticsInStep) {
  testing::TestAutohinter autohinter;
  TagDictPutMReal(font_, tag::UserEm, 0, FixedFromInt(125));
  Obj a = Square(65, 50);
  Obj b = Square(66, 50);
  autohinter.stems[65] = {{true, 10, 20}, {false, 0, 30}};
  autohinter.stems[66] = {{true, 10, 20}, {false, 5, 12}};
  CharEnsureHints(a);
  CharEnsureHints(b);
  EXPECT_TRUE(TagDictGetLong(a, tag::flags) & kCharHintsCurrent);
  EXPECT_EQ(testing::StatWidths(font_)[0], (std::vector<Fixed>{F(20), F(20)}));
  EXPECT_EQ(testing::StatWidths(font_)[1], (std::vector<Fixed>{F(12), F(30)}));
  // A changed outline makes the hints again; the old widths leave.
  autohinter.stems[65] = {{true, 10, 25}};
  Send<sel::TagDictChanged_t>(a, tag::path);
  EXPECT_FALSE(TagDictGetLong(a, tag::flags) & kCharHintsCurrent);
  CharEnsureHints(a);
  EXPECT_EQ(testing::StatWidths(font_)[0], (std::vector<Fixed>{F(20), F(25)}));
  EXPECT_EQ(testing::StatWidths(font_)[1], (std::vector<Fixed>{F(12)}));
  // Edited hints stay, and the flags stay without the current bit.
  Obj edited = CharGetHints(b);
  Send<sel::SetCharHintFlags_t>(edited, kHintStateEdited);
  Matrix up = MatrixFixedIdentity();
  MatrixSetTranslate(&up, 0, F(10));
  Send<sel::Transform_t>(TagDictGet(b, tag::path), &up);
  Send<sel::TagDictChanged_t>(b, tag::path);
  const int32_t flags = TagDictGetLong(b, tag::flags);
  CharEnsureHints(b);
  EXPECT_EQ(CharGetHints(b), edited);
  EXPECT_EQ(TagDictGetLong(b, tag::flags), flags);
  EXPECT_EQ(TagDictGetMReal(b, tag::previousTop), F(60));  // the extremes are still measured
  // Horizontal stems flagged 0x0100 take no part, neither in nor out.
  HintSetFlags(CharHintList(edited, 1), 0, kHintStoredMark, 0);
  FontStatsRemoveHints(font_, edited);
  EXPECT_EQ(testing::StatWidths(font_)[1], (std::vector<Fixed>{F(12)}));
  EXPECT_EQ(testing::StatWidths(font_)[0], (std::vector<Fixed>{F(25)}));
  FontStatsAddHints(font_, edited);
  EXPECT_EQ(testing::StatWidths(font_)[0], (std::vector<Fixed>{F(20), F(25)}));
}

// Group means move as widths come and go: a width leaves the group that
// holds it even when another group's mean now lies nearer, and a width
// that was never added takes nothing away.
TEST_F(HintsTest, WidthsLeaveTheGroupThatHoldsThem) {
  for (double w : {10.0, 10.0, 10.0, 11.2, 12.4, 11.4}) FontClusterAdd(font_, F(w), 0);
  Obj cluster = FontClustersOfType(font_, 0);
  ASSERT_EQ(ClusterGroupCount(cluster), 2);
  FontClusterRemove(font_, F(11.2), 0);  // nearest now: the group of 12.4 and 11.4
  FontClusterRemove(font_, F(11.9), 0);  // never added
  EXPECT_EQ(testing::StatWidths(font_)[0], (std::vector<Fixed>{F(10), F(10), F(10), F(11.4), F(12.4)}));
  for (int32_t g = 0; g < ClusterGroupCount(cluster); ++g) {
    ClusterGroup group;
    ASSERT_TRUE(Send<sel::GetNdxCluster_t>(cluster, g, &group));
    EXPECT_EQ(group.count, ArrayGetCount(group.values));
  }
}

TEST_F(HintsTest, UpdateAllHintsUnderProgress) {
  testing::RecordingServices services;
  testing::TestAutohinter autohinter;
  autohinter.fallback = {{true, 10, 20}};
  for (int n = 65; n < 70; ++n) Square(n, 50);
  FontUpdateAllHints(font_, 0);
  EXPECT_EQ(autohinter.prepared, 5);
  EXPECT_EQ(autohinter.finished, 1);
  EXPECT_EQ(services.progressLog,
            "begin146=5 loc=Updating glyph hints... max0=5 adv0+1 adv0+1 adv0+1 adv0+1 adv0+1 end idle ");
  EXPECT_EQ(testing::StatWidths(font_)[0].size(), 5u);

  // Everything current: nothing happens, no window.
  services.progressLog.clear();
  FontUpdateAllHints(font_, 0);
  EXPECT_EQ(services.progressLog, "");
  EXPECT_EQ(autohinter.batches, 1);

  // Inside an open window: its state and message come back.
  services.progressOpen = true;
  services.progressText = "Saving";
  Send<sel::TagDictChanged_t>(Char(66), tag::path);
  FontUpdateAllHints(font_, 0);
  EXPECT_EQ(services.progressLog.substr(0, 5), "push ");
  EXPECT_NE(services.progressLog.find("pop text=Saving "), std::string::npos);
  EXPECT_EQ(services.progressLog.find("end"), std::string::npos);
  services.progressOpen = false;

  // A cancel closes the window this call opened and passes on.
  services.progressLog.clear();
  services.cancelAfter = 1;
  for (int n = 65; n < 70; ++n) Send<sel::TagDictChanged_t>(Char(n), tag::path);
  const CaughtFailure f = CatchFailure([&] { FontUpdateAllHints(font_, kUpdateHintsRemeasure); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 0);
  EXPECT_FALSE(services.progressOpen);
  EXPECT_EQ(autohinter.finished, 3);
  // The statistics still hold the widths of every character's current hints.
  services.cancelAfter = -1;
  FontUpdateAllHints(font_, 0);
  EXPECT_EQ(testing::StatWidths(font_)[0].size(), 5u);
}

TEST_F(HintsTest, EdgePairsSkipAndStopAtCapacity) {
  Obj stems = List(kClass_StemHint, {HStem(1, 2), HStem(3, 4, kHintNoBitmap), HStem(5, 6), HStem(7, 8)});
  HintEdgePair pairs[4];
  EXPECT_EQ(StemEdgePairs(stems, 2, pairs, kHintBitmapSkip), 2);
  EXPECT_EQ(pairs[1].e1, F(5));
  EXPECT_EQ(StemEdgePairs(nullptr, 2, pairs, 0), 0);
  Obj serifs = ObjectRetain(NewSerifHint());
  SerifPut(serifs, 0, {kHintHorizontal | kHintStoredMark, F(1), F(2), F(0), F(3)});
  SerifPut(serifs, 1, {kHintHorizontal, F(10), F(20), F(5), F(40)});
  SerifPut(serifs, 2, {kHintHorizontal, F(11), F(21), F(6), F(41)});
  // Capacity 3: two pairs of the first serif kept, one of the second.
  EXPECT_EQ(SerifEdgePairs(serifs, 3, pairs, kHintBitmapSkip), 3);
  EXPECT_EQ(pairs[0].e1, F(10));
  EXPECT_EQ(pairs[0].e2, F(40));
  EXPECT_EQ(pairs[1].e1, F(20));
  EXPECT_EQ(pairs[1].e2, F(5));
  EXPECT_EQ(pairs[2].e1, F(11));
  EXPECT_EQ(pairs[2].e2, F(41));
  ObjectRelease(serifs);
}

TEST_F(HintsTest, CommonStemWidthsMostFrequentFirst) {
  testing::TestAutohinter autohinter;
  TagDictPutMReal(font_, tag::UserEm, 0, FixedFromInt(125));
  autohinter.stems[65] = {{true, 0, 20}, {false, 0, 30}};
  autohinter.stems[66] = {{true, 0, 20}, {true, 40, 10}};
  autohinter.stems[67] = {{true, 0, 10}, {true, 40, 10}, {true, 80, 10}, {true, 120, 20}};
  for (int n : {65, 66, 67}) CharEnsureHints(Square(n, 200));
  int32_t h[6], v[6];
  CommonStemWidths(font_, h, v);
  EXPECT_EQ(std::vector<int32_t>(v, v + 6), (std::vector<int32_t>{10, 20, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int32_t>(h, h + 6), (std::vector<int32_t>{30, 0, 0, 0, 0, 0}));
}

// Hints come from documents: whatever a file holds, reading gives a
// CharHint of at most four lists of the classes their types take.
TEST_F(HintsTest, StoredHintsReadBackRepaired) {
  Obj ch = Char(65);
  Obj hints = CharGetHints(ch);
  ASSERT_NE(hints, nullptr);
  Obj v = Send<sel::GetHintOfType_t>(hints, 0, 0);
  StemPut(v, 0, VStem(10.5, -3.25, kHintSelected | kHintDragMark));
  Obj serif = Send<sel::GetHintOfType_t>(hints, 3, 0);
  SerifPut(serif, 0, {kHintHorizontal, F(1), F(2), F(3), F(4)});
  Send<sel::SetCharHintFlags_t>(hints, kHintStateEdited);
  Send<sel::SetCharHintDefaults_t>(hints, 0x1234);
  Obj doc = Read(Write(doc_));
  ASSERT_NE(doc, nullptr);
  Obj back = CharGetHints(FontGetChar(TagDictGet(doc, tag::font), 65, nullptr, 0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(CharHintState(back), kHintStateEdited);
  EXPECT_EQ(CharHintWord(back), 0x1234);
  const StemRecord r = StemAt(CharHintList(back, 0), 0);
  EXPECT_EQ(r.e1, F(10.5));
  EXPECT_EQ(r.e2, F(-3.25));
  EXPECT_EQ(r.flags, kHintVertical | kHintSelected);  // the drag mark never survives
  EXPECT_EQ(SerifAt(CharHintList(back, 3), 0).outer2, F(4));
  ObjectRelease(doc);

  // Five lists, a serif list in a stem slot, a non-hint element.
  OidArraySet(hints, 1, Send<sel::New_t>(kClass_SerifHint));
  ArrayEnsureIndex(hints, 4);
  OidArraySet(hints, 4, NewStemHint());
  OidArraySet(hints, 2, NewMRealArray());
  doc = Read(Write(doc_));
  ASSERT_NE(doc, nullptr);
  back = CharGetHints(FontGetChar(TagDictGet(doc, tag::font), 65, nullptr, 0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ArrayGetCount(back), 4);
  EXPECT_NE(CharHintList(back, 0), nullptr);
  EXPECT_EQ(CharHintList(back, 1), nullptr);
  EXPECT_EQ(CharHintList(back, 2), nullptr);
  EXPECT_NE(CharHintList(back, 3), nullptr);
  ObjectRelease(doc);
}

}  // namespace
}  // namespace kip
