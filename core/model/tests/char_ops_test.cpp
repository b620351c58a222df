// Character operations on hand-made characters: layer codes, edits applied
// and recorded layer by layer (undone and redone through the document
// manager), picking on every layer, snapping, zone handles and moves,
// bitmap objects and feedback bounds on the recording port.
#include "kip/model/char_ops.h"

#include <gtest/gtest.h>

#include <set>

#include "kip/model/bitmap_objects.h"
#include "kip/model/char_edit.h"
#include "kip/model/clusters.h"
#include "kip/model/feedback.h"
#include "kip/model/hints.h"
#include "kip/model/kip_docman.h"
#include "kip/runtime/array.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict_command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/mstring.h"
#include "hint_test_support.h"
#include "path_test_support.h"

namespace kip {
namespace {

using testing::F;
using testing::Finished;

// Fixture over the document, font and preferences of PathOpsTest. SetUp makes the document manager
// and Glyph makes the one character under test and points the manager at its history, so Glyph has
// to run before Perform, Undo or Redo. Call it once per test, since home_ remembers a single
// character for TearDown.
class CharOpsTest : public testing::PathOpsTest {
 protected:
  static void SetUpTestSuite() {
    PathOpsTest::SetUpTestSuite();
    InstallKipDocMan();
    for (const char* n : {"CmdStack", "RefsChanged", "Font", "KeyNotPresent", "DictChanged"})
      ObjectRelease(InternMName(n));
  }
  void SetUp() override {
    PathOpsTest::SetUp();
    prefs_.values[24] = 100;  // undo depth
    // The fixture holds its own reference here and gives it back in TearDown.
    man_ = ObjectRetain(NewKipDocMan(doc_));
    // An em of 1000 with a 1000 to 1000 scale pair makes one font unit one coordinate unit, so the
    // numbers in the tests can be read directly as units.
    TagDictPutLong(font_, tag::em, 0, 1000);
    EmScaleSetPair(F(1000), F(1000));
  }
  // The order matters: the character's history is popped and its undos freed while man_ still
  // exists, and the base class goes last because the document belongs to it. A test that never
  // calls Glyph leaves home_ null and skips the first step.
  void TearDown() override {
    if (home_) {
      Send<sel::DMCharBBsPop_t>(man_, home_);
      DocManFreeCharUndos(man_, home_);
    }
    ObjectRelease(man_);
    PathOpsTest::TearDown();
  }
  // Character 65: a 100-unit square from (0, 0), width 500.
  Obj Glyph() {
    // The square is one contour of four points, indexes 0 to 3, with point 0 at x = 0. Tests rely
    // on those indexes and on the count of four.
    Obj ch = Char(65);
    CompPathAppend(PathOf(ch), Finished(Square(0, 0, 100)));
    TagDictPutMReal(ch, tag::width, 0, F(500));
    // The character's own history, as its window shows it.
    home_ = ch;
    // Perform, Undo and Redo name no character when they call the manager, so this attach and push
    // decide whose history they work on. TearDown pops it again.
    Send<sel::DMAttachCharBB_t>(man_, ch);
    Send<sel::DMCharBBsPush_t>(man_, ch);
    return ch;
  }
  // The document's bytes with the edit marks set aside (the written bit of
  // "flags" and the "changed" counter count edits, undos included) and the
  // cached boxes measured (a cache is filled whenever someone asks).
  std::string Bytes() {
    // This writes to the document it measures, so two snapshots compare fairly only when both are
    // taken through this function.
    Send<sel::LODictForAll_t>(
        TagDictGet(font_, tag::chars),
        [](int32_t, Obj ch, intptr_t, Obj) {
          FixRect box;
          // The box itself is thrown away; the call is made so that the cache is filled in every
          // snapshot.
          CharGetBBox(ch, &box);
          // The bit is forced on rather than cleared, so a character that was edited and one that
          // was not yield the same flags.
          TagDictPutLong(ch, tag::flags, kTagOpOr, kCharFlagWritten);
          if (TagDictKnown(ch, tag::changed)) TagDictRemove(ch, tag::changed);
        },
        0, true);
    return Write(doc_);
  }
  // Where two documents' bytes first differ past the packed header.
  static std::string Difference(const std::string& whole, const std::string& other) {
    // Offsets count from the "Kip4" marker, not from the start of the string. When the marker is
    // missing, find gives npos; the min turns that into the length, so substr returns an empty
    // string instead of throwing.
    const std::string a = whole.substr(std::min(whole.find("Kip4"), whole.size()));
    const std::string b = other.substr(std::min(other.find("Kip4"), other.size()));
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // Prints up to 40 bytes before the difference and 40 from it on: a difference at 100 shows
    // bytes 60 to 139, and one at 10 starts at 0 rather than wrapping below it. If one string is a
    // prefix of the other, the position is the shorter length.
    const size_t from = i > 40 ? i - 40 : 0;
    return "at " + std::to_string(i) + ": " + ::testing::PrintToString(a.substr(from, 80)) + " vs " +
           ::testing::PrintToString(b.substr(from, 80));
  }
  void Perform(Obj cmd) {
    // A null command ends only this helper, not the calling test. Tests that need the command
    // beforehand assert on it themselves.
    ASSERT_NE(cmd, nullptr);
    // Keeps the command alive until the send has returned. Commands that a test only inspects are
    // passed to ObjectFree instead.
    HeldRef hold(cmd);
    Send<sel::DMPerformCommand_t>(man_, cmd);
  }
  void Undo() { Send<sel::DMCmdUndoIt_t>(man_); }
  void Redo() { Send<sel::DMCmdRedoIt_t>(man_); }
  static Matrix Move(double dx, double dy) {
    Matrix m;
    MatrixSetTranslate(&m, F(dx), F(dy));
    return m;
  }
  // Edits, performs, undoes and redoes, checking the bytes each way.
  void RoundTrip(Obj ch, int32_t layer, uint32_t word, const Matrix& m) {
    // The redo comes last, so the edit is still in force on return and callers can test the moved
    // values. Pointers to the outline, hints or bitmap list taken before the call may be out of
    // date by then; fetch them from the character again.
    const std::string before = Bytes();
    Obj cmd = CharApplyEdit(ch, nullptr, layer, word, m, kNoJoin, man_, nullptr, 1016);
    Perform(cmd);
    const std::string after = Bytes();
    Undo();
    const std::string undone = Bytes();
    EXPECT_TRUE(undone == before) << "undo: " << Difference(before, undone);
    Redo();
    EXPECT_TRUE(Bytes() == after) << "redo";
  }
  // Gives the font a new zone list with the bands in the order passed, so a band's position is its
  // zone index. The font adopts the list and the returned pointer is only borrowed; a second call
  // puts another list under the same key, after which the first pointer must not be used.
  Obj AddZones(std::initializer_list<std::pair<double, double>> bands) {
    Obj zones = NewBlueZone();
    TagDictPutObj(font_, tag::yZones, kTagPutAdopt, zones);
    for (const auto& [b, t] : bands) {
      // The sign of the bottom edge chooses the kind: {-20, 0} is a zone below, while {0, 50}
      // counts as above.
      BlueZoneRecord z{b >= 0 ? kZoneAbove : kZoneBelow, F(b), F(t)};
      ArrayAppend(zones, &z);
    }
    return zones;
  }
  static Obj NewImage(const FixRect& box, int rows, int columns) {
    return BMNewInBox(kClass_Bitmap, box, rows, columns);
  }
  Obj Images(Obj ch) {
    Obj list = Send<sel::NewMList_t>(kClass_MList);
    // The character adopts the list, so callers add images through a borrowed pointer and must not
    // release it.
    TagDictPutObj(ch, tag::bits, kTagPutAdopt, list);
    return list;
  }

  Obj man_ = nullptr;
  // Null until Glyph runs; TearDown reads that as "no history to pop".
  Obj home_ = nullptr;
};

TEST_F(CharOpsTest, LayerCodesAreDistinct) {
  // Thirteen codes go into the set, and two equal ones would collapse into one entry and make the
  // size fall short.
  std::set<int32_t> codes{kLayerSelection, kLayerWhole, LayerOutlineAndBitmaps(), LayerPath(), LayerBits(),
                          LayerGuidelines(), LayerBasePoint(), LayerWidth(), LayerVertOrigin(), LayerVertWidth(),
                          LayerHints(), LayerZones(), kKeyNothing};
  EXPECT_EQ(codes.size(), 13u);
  // Picking reports these keys and the edit functions take them as layers, so the path and hint
  // pickers' own codes have to be the same values.
  EXPECT_EQ(LayerPath(), PathPartKey());
  EXPECT_EQ(LayerHints(), HintPickKind());
}

TEST_F(CharOpsTest, WidthAndVerticalLinesAreClampedAndUndone) {
  Obj ch = Glyph();
  // 500 - 600 would be -100; the width stops at 0, and undo must still bring back 500, not the
  // clamped sum.
  RoundTrip(ch, LayerWidth(), 0, Move(-600, 0));
  EXPECT_EQ(TagDictGetMReal(ch, tag::width), 0);

  TagDictPutMReal(font_, tag::ascent, 0, F(800));
  TagDictPutMReal(font_, tag::descent, 0, F(200));
  // Read before the move, because the test needs the old bottom line both as the limit for the top
  // one and to show that it did not move itself.
  const Fixed bottom = CharVertBottom(ch);
  RoundTrip(ch, LayerVertOrigin(), 0, Move(0, -5000));
  EXPECT_EQ(CharVertTop(ch), bottom);
  EXPECT_EQ(CharVertBottom(ch), bottom) << "the bottom line stays";
  // The previous round trip left both lines at the same height, so this upward drag has no room at
  // all and the bottom line must stay on the top one.
  RoundTrip(ch, LayerVertWidth(), 0, Move(0, 5000));
  EXPECT_EQ(CharVertBottom(ch), CharVertTop(ch));
}

TEST_F(CharOpsTest, WhatEachLayerRecords) {
  Obj ch = Glyph();
  TagDictPutPoint(ch, tag::basePoint, 0, {F(10), F(10)});
  // The base point alone: one put and one notice with a null key.
  Obj cmd = CharApplyEdit(ch, nullptr, LayerBasePoint(), 0, Move(5, 5), kNoJoin, man_, nullptr, 1016);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(DictCmdRecordCount(cmd), 2);
  // Built but not performed, so nothing else takes the command and the test frees it.
  ObjectFree(cmd);
  // Layer 1 with the identity: outline, guidelines, base point, bitmaps and
  // hints, with notices for the outline and the hints.
  Images(ch);
  TagDictPutObj(ch, tag::guidelines, kTagPutAdopt, Send<sel::New_t>(kClass_Guidelines));
  Obj hints = NewCharHintObject();
  TagDictPutObj(ch, tag::hints, kTagPutAdopt, hints);
  cmd = CharApplyEdit(ch, nullptr, kLayerWhole, 0, Matrix{}, kNoJoin, man_, nullptr, 1016);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(DictCmdRecordCount(cmd), 7);  // path, notice, guidelines, base point, bits, hints, notice
  ObjectFree(cmd);
  // The base point ends at (13, 14), which is (10, 10) plus (3, 4). The (5, 5) of the first,
  // discarded command is not in it: building a command leaves the character as it was until the
  // command is performed.
  RoundTrip(ch, kLayerWhole, 0, Move(3, 4));
  FixPoint p;
  ASSERT_TRUE(TagDictGetPoint(ch, tag::basePoint, &p));
  EXPECT_EQ(p, (FixPoint{F(13), F(14)}));
}

TEST_F(CharOpsTest, UserHintsFollowOnlyAWhollySelectedOutline) {
  Obj ch = Glyph();
  Obj hints = NewCharHintObject();
  TagDictPutObj(ch, tag::hints, kTagPutAdopt, hints);
  Obj stems = Send<sel::GetHintOfType_t>(hints, kHintVStem, 0);
  // Stem 0 spans 0 to 100, the same as the square, so its first edge shows directly how far the
  // hints have moved.
  StemPut(stems, 0, {kHintVertical, F(0), F(100)});
  Send<sel::SetCharHintFlags_t>(hints, kHintStateEdited);
  Obj path = PathOf(ch);
  // Points 0 to 2 are selected and point 3 is left out, so the selection is one short of the whole
  // outline.
  for (int i = 0; i < 3; ++i) SetSelected(path, i, true);
  RoundTrip(ch, kLayerSelection, 0, Move(10, 0));
  EXPECT_EQ(StemAt(CharHintList(CharGetHints(ch), 0), 0).e1, 0) << "three of four points: hints stay";
  EXPECT_EQ(Triple(PathOf(ch), 0).anchor.x, F(10));
  // The outline is fetched again because the edit may have replaced it. The other three points are
  // still selected in it, so adding point 3 completes the selection.
  SetSelected(PathOf(ch), 3, true);
  RoundTrip(ch, kLayerSelection, 0, Move(10, 0));
  // The hint goes from 0 to 10 although the outline has by now moved by 20 in total: the first
  // move did not carry it and is not made up for later.
  EXPECT_EQ(StemAt(CharHintList(CharGetHints(ch), 0), 0).e1, F(10)) << "every point: hints follow";
}

TEST_F(CharOpsTest, ZonesMoveDirectlyWithinTheirLimits) {
  Obj ch = Glyph();
  Obj zones = AddZones({{-20, 0}, {500, 520}, {700, 720}});
  // Cleared first, so that the dirty mark checked below can only come from the drag.
  DocMakeDirty(doc_, false);
  // A drag of the selected top zone: no command, the document dirty.
  BlueZoneRecord z = BlueZoneAt(zones, 2);
  z.kind |= kZoneTopSelected | kZoneBottomSelected;
  // BlueZoneAt hands out a copy, so a changed record has to be written back into the array to take
  // effect.
  std::memcpy(ArrayElementAt(zones, 2), &z, sizeof z);
  EXPECT_EQ(CharApplyEdit(ch, nullptr, LayerZones(), 0, Move(0, 5000), kNoJoin, man_, nullptr, 1016), nullptr);
  EXPECT_TRUE(DocIsDirty(doc_));
  EXPECT_EQ(Send<sel::GetFlags_t>(zones) & kZonesSetByUser, kZonesSetByUser);
  // 720 + 5000 is far past the limit of 2 x 1000. The bottom, 700 + 5000, is held at the same
  // 2000, so the zone collapses to no height instead of keeping its 20 units.
  EXPECT_EQ(BlueZoneAt(zones, 2).top, F(2000)) << "the top zone stops at 2 em";
  EXPECT_EQ(BlueZoneAt(zones, 2).bottom, F(2000));
  Obj stack = Send<sel::DMGetCmdStack_t>(man_);
  // Either no command stack was made or it has no command to undo; both mean that the drag was not
  // recorded.
  EXPECT_TRUE(!stack || !Send<sel::CmdStkGetUndoCmd_t>(stack)) << "nothing to undo";

  // A lone bottom edge stops at its own top; a move down keeps 3 units.
  z = BlueZoneAt(zones, 1);
  // The kind is assigned, not or-ed, so no other selection bit survives and only the bottom edge
  // moves.
  z.kind = kZoneAbove | kZoneBottomSelected;
  std::memcpy(ArrayElementAt(zones, 1), &z, sizeof z);
  z = BlueZoneAt(zones, 2);
  z.kind = kZoneAbove;
  std::memcpy(ArrayElementAt(zones, 2), &z, sizeof z);
  // 500 + 100 would pass the zone's own top, so the edge stops at 520.
  ZonesMoveSelected(font_, F(100));
  EXPECT_EQ(BlueZoneAt(zones, 1).bottom, F(520));
  // From 520 the edge would go to -480. It stops at 3, three units above zone 0, whose top at 0 is
  // not selected and stays.
  ZonesMoveSelected(font_, F(-1000));
  EXPECT_EQ(BlueZoneAt(zones, 1).bottom, F(3));
  EXPECT_EQ(BlueZoneAt(zones, 0).top, 0);
  ZonesMove(nullptr, F(1000), F(5));  // nothing

  // Overlapping zones from a file: edges never cross, never move against
  // the drag.
  Obj bad = AddZones({{0, 50}, {40, 60}});
  for (int i = 0; i < 2; ++i) {
    BlueZoneRecord r = BlueZoneAt(bad, i);
    r.kind |= kZoneTopSelected | kZoneBottomSelected;
    std::memcpy(ArrayElementAt(bad, i), &r, sizeof r);
  }
  // The zones are not reset between drags, so each step starts from wherever the last one left
  // them. The steps go both ways, and the last two are large enough to run into the limits.
  for (double d : {30.0, -30.0, 5.0, -500.0, 4000.0}) {
    ZonesMoveSelected(font_, F(d));
    for (int i = 0; i < 2; ++i) EXPECT_LE(BlueZoneAt(bad, i).bottom, BlueZoneAt(bad, i).top) << d;
  }
}

TEST_F(CharOpsTest, UnknownLayersAndWordsPastTheirLists) {
  Obj ch = Glyph();
  Obj list = Images(ch);
  MListInsLast(list, NewImage(FixRect{0, 0, F(10), F(10)}, 1, 1));
  Obj hints = NewCharHintObject();
  TagDictPutObj(ch, tag::hints, kTagPutAdopt, hints);  // empty lists
  // Taken after all the setup, since the calls below work on the character directly and must leave
  // no trace.
  const std::string before = Bytes();
  // An unknown layer changes nothing and records only a notice.
  Obj cmd = CharApplyEdit(ch, nullptr, 0x12345, 0, Move(5, 5), kNoJoin, man_, nullptr, 1016);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(DictCmdRecordCount(cmd), 1);
  ObjectFree(cmd);
  // Words naming elements that do not exist.
  BitsTransform(list, LayerBits(), MakeSelectionWord(kBitsIndexFlag | 999, 1), Move(5, 5));
  FixPoint a, p;
  // The list holds one image, so index 999 is past its end; the function reports failure rather
  // than reading there.
  EXPECT_FALSE(CharSelectionPosition(ch, LayerBits(), MakeSelectionWord(kBitsIndexFlag | 999, 0), &a, &p, nullptr));
  EXPECT_FALSE(CharSelectionPosition(ch, 0x12345, 0, &a, &p, nullptr));
  CharTransformLayer(ch, LayerHints(), MakeSelectionWord(999, 0, kPickFlagFlipStem), Move(0, 0), nullptr);
  // Word 0 names the first element, which in an empty hint list is already one past the end. The
  // matrix is a real move here, so any hint or outline touched would show in the bytes.
  CharTransformLayer(ch, LayerHints(), 0, Move(40, 40), nullptr);
  const std::string after = Bytes();
  EXPECT_TRUE(after == before) << Difference(before, after);
}

TEST_F(CharOpsTest, ZoneHandlesAreClickedAndToggled) {
  Obj ch = Glyph();
  Obj zones = AddZones({{-20, 0}, {500, 520}});
  FixRect box{0, 0, F(100), F(100)};
  // The box is put in place by hand so that the handle positions follow from these numbers.
  TagDictPutRect(ch, tag::bbox, 0, box);
  const Fixed x1 = ZoneHandleX(ch, 1, box);
  EXPECT_EQ(x1, F(-32));  // 16 pixels left of 0, and 16 more for odd zones
  // A band around the handle's x at heights 509 to 511, midway between the zone's edges at 500 and
  // 520. It is close to neither edge, so the click takes both.
  const FixRect band{x1 - F(1), F(509), x1 + F(1), F(511)};
  EXPECT_TRUE(ZonesPick(ch, band, 0));
  // The mask 0xC keeps the two edge selection bits and drops the rest of the kind, such as above
  // or below.
  EXPECT_EQ(BlueZoneAt(zones, 1).kind & 0xC, kZoneTopSelected | kZoneBottomSelected);
  EXPECT_EQ(BlueZoneAt(zones, 0).kind & 0xC, 0u);
  EXPECT_TRUE(ZonesPick(ch, band, kSelectToggle));
  EXPECT_EQ(BlueZoneAt(zones, 1).kind & 0xC, 0u);
  // At the top edge only the top is hit.
  EXPECT_TRUE(ZonesPick(ch, FixRect{x1 - F(1), F(519), x1 + F(1), F(525)}, 0));
  EXPECT_EQ(BlueZoneAt(zones, 1).kind & 0xC, kZoneTopSelected);
  FixRect handles = kFixRectEmpty;
  // The rectangle starts empty and is grown by the selected handles, so its top of 520 shows that
  // the top edge was the one counted.
  EXPECT_EQ(ZonesCountSelected(ch, &handles, 0), 1);
  EXPECT_EQ(handles.top, F(520));
  // With kCountEvery the selection does not matter and both zones count; the rectangle may be
  // null.
  EXPECT_EQ(ZonesCountSelected(ch, nullptr, kCountEvery), 2);
  // A miss without toggling clears.
  EXPECT_FALSE(ZonesPick(ch, FixRect{F(300), F(300), F(301), F(301)}, 0));
  EXPECT_EQ(ZonesCountSelected(ch, nullptr, 0), 0);
}

TEST_F(CharOpsTest, SnappingToLinesAnchorsAndNothing) {
  Obj ch = Glyph();
  TagDictPutMReal(font_, tag::ascent, 0, F(700));
  struct Case {
    double x, y, wantX, wantY;
    // With a tolerance of 4 the cases reach, in turn, the line at x = 0, the width line at 500 and
    // the ascent at 700. The last point is far from all three.
    bool snapped;
  } cases[] = {{3, 300, 0, 300, true}, {498, 300, 500, 300, true}, {250, 698, 250, 700, true},
               {250, 300, 250, 300, false}};
  for (const Case& c : cases) {
    FixPoint p{F(c.x), F(c.y)};
    Fixed distance = 0;
    // The point goes in by value and comes back through the same variable. A snap to a line
    // changes one coordinate only: (3, 300) becomes (0, 300).
    EXPECT_EQ(CharSnapToLines(ch, F(4), p.x, p.y, &p, &distance), c.snapped) << c.x;
    EXPECT_EQ(p, (FixPoint{F(c.wantX), F(c.wantY)})) << c.x;
    // On a miss the distance comes back as the tolerance, so a caller can go on comparing other
    // candidates against it.
    if (!c.snapped) EXPECT_EQ(distance, F(4));
  }
  FixPoint p{F(98), F(102)};
  // (98, 102) is 2 off the square's corner in both directions, and unlike a line snap this one
  // corrects both coordinates.
  EXPECT_TRUE(CharSnapPoint(ch, nullptr, F(4), p.x, p.y, &p, kSnapAnchors | kSnapLines));
  EXPECT_EQ(p, (FixPoint{F(100), F(100)})) << "an anchor first";
}

TEST_F(CharOpsTest, PickingGoesThroughTheLayersInOrder) {
  Obj ch = Glyph();
  TagDictPutPoint(ch, tag::basePoint, 0, {F(0), F(0)});
  PointEditResult r;
  // The anchor at the base point wins.
  EXPECT_TRUE(CharPick(ch, FixRect{F(-1), F(-1), F(1), F(1)}, 0, 3, kPickWidth, &r));
  // The base point and the square's corner both lie at (0, 0) inside the rectangle, so only the
  // order of the layers decides.
  EXPECT_EQ(r.key, LayerPath());
  // The base point away from the outline.
  TagDictPutPoint(ch, tag::basePoint, 0, {F(300), F(300)});
  EXPECT_TRUE(CharPick(ch, FixRect{F(299), F(299), F(301), F(301)}, 0, 3, 0, &r));
  EXPECT_EQ(r.key, LayerBasePoint());
  EXPECT_FALSE(CharPick(ch, FixRect{F(299), F(299), F(301), F(301)}, 0, 5, 0, &r)) << "a marquee skips it";
  EXPECT_FALSE(CharPick(ch, FixRect{F(299), F(299), F(301), F(301)}, 0, 6, 0, &r)) << "code 6: outline only";
  // The width line only with mode 0x2.
  EXPECT_FALSE(CharPick(ch, FixRect{F(499), F(200), F(501), F(202)}, 0, 3, 0, &r));
  // Heights 200 to 202 are clear of the square, which ends at 100, so nothing else can answer the
  // click.
  EXPECT_TRUE(CharPick(ch, FixRect{F(499), F(200), F(501), F(202)}, 0, 3, kPickWidth, &r));
  EXPECT_EQ(r.key, LayerWidth());
  FixPoint anchor, point, previous;
  // The key of a pick serves as the layer and SelectionWord packs the rest of the result, which is
  // how a pick is handed on to the position and edit functions.
  ASSERT_TRUE(CharSelectionPosition(ch, r.key, SelectionWord(r), &anchor, &point, &previous));
  // The position is the line's foot at height 0, not the place of the click.
  EXPECT_EQ(point, (FixPoint{F(500), 0}));
  EXPECT_FALSE(CharSelectionPosition(ch, LayerZones(), 0, &anchor, &point, nullptr));
  // Empty and huge rectangles, unknown codes.
  EXPECT_FALSE(CharPick(ch, kFixRectEmpty, 0, 3, 0x1F, &r));
  EXPECT_TRUE(CharPick(ch, FixRect{-kFixedCoordMax, -kFixedCoordMax, kFixedCoordMax, kFixedCoordMax}, 0, 3, 0, &r));
  // The corner anchor at (0, 0) lies on this rectangle, so the miss comes from the code 99 and not
  // from the place.
  EXPECT_FALSE(CharPick(ch, FixRect{0, 0, F(1), F(1)}, 0, 99, 0x1F, &r));
}

TEST_F(CharOpsTest, BitmapObjectsArePickedScaledAndDeleted) {
  Obj ch = Glyph();
  Obj list = Images(ch);
  // Two overlapping images: 10 x 10 pixels of 10 units; the second has its
  // top-right pixel clear and the rest set.
  Obj a = NewImage(FixRect{F(200), F(0), F(300), F(100)}, 10, 10);
  Obj b = NewImage(FixRect{F(250), F(0), F(350), F(100)}, 10, 10);
  for (int row = 0; row < 10; ++row)
    for (int col = 0; col < 10; ++col) {
      BMSetPixel(a, row, col, true);
      // Row 0 is the top row, so the clear pixel covers x 340 to 350 and y 90 to 100. Image a ends
      // at 300 and cannot fill the gap.
      BMSetPixel(b, row, col, row != 0 || col != 9);
    }
  MListInsLast(list, a);
  MListInsLast(list, b);
  PointEditResult r;
  EXPECT_TRUE(CharPick(ch, FixRect{F(270), F(50), F(272), F(52)}, 0, 3, 0, &r));
  EXPECT_EQ(r.key, LayerBits());
  // At x 270 both images have a set pixel; index 1 wins, so the list runs from back to front.
  EXPECT_EQ(r.index, kBitsIndexFlag | 1) << "the later object is in front";
  EXPECT_EQ(r.code, kPickCodeObject);
  EXPECT_EQ(r.flag, kPickFlagObject);
  // A clear pixel of b with a not under it: nothing.
  EXPECT_FALSE(BitsPick(list, FixRect{F(344), F(94), F(346), F(96)}, 0, 3, 0, &r));
  // A corner: code 3 (left-bottom), flag 0.
  EXPECT_TRUE(BitsPick(list, FixRect{F(249), F(-1), F(251), F(1)}, 0, 3, 0, &r));
  // The point (250, 0) is b's left-bottom corner and also lies within a. The corner of the front
  // image is reported, with a flag that tells it from a hit on the whole object.
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.flag, 0);
  EXPECT_EQ(BitsCountSelected(list, nullptr, nullptr), 1);

  // Dragging the right-top corner of a (100 wide) by +10 scales by 1.1
  // about its left-bottom corner.
  RoundTrip(ch, LayerBits(), MakeSelectionWord(kBitsIndexFlag | 0, 1), Move(10, 0));
  FixRect box;
  BMGetBBox(MListAt(TagDictGet(ch, tag::bits), 0), &box, true, false);
  EXPECT_EQ(box.left, F(200));
  EXPECT_EQ(box.bottom, 0);
  // The two directions scale separately: (100 + 10) / 100 = 1.1 across gives 200 + 110 = 310,
  // while the height has a factor of 1 and stays at 100. The factor 1.1 has no exact fixed-point
  // value, hence the tolerance.
  EXPECT_NEAR(FixedToDouble(box.right), 310, 1e-3);
  EXPECT_NEAR(FixedToDouble(box.top), 100, 1e-3);

  // Deletion: nothing selected gives null, flag 0 empties.
  list = TagDictGet(ch, tag::bits);
  // An empty rectangle with code 0 picks nothing and clears the selection left by the earlier
  // picks.
  BitsPick(list, kFixRectEmpty, 0, 0, 0, nullptr);
  EXPECT_EQ(BitsDeleteSelected(list, true), nullptr);
  Obj none = BitsDeleteSelected(list, false);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(MListSize(none), 0);
  // No one else owns the new list; taking and dropping a reference disposes of it.
  ObjectRelease(ObjectRetain(none));
}

TEST_F(CharOpsTest, FeedbackReportsWhatItDrew) {
  Obj ch = Glyph();
  FixRect bounds;
  // 500 - 900 is held at 0, the same limit that the edit itself keeps, so the drawing matches what
  // the drop will do.
  CharDragFeedback(ch, LayerWidth(), 0, Move(-900, 0), false, &bounds, nullptr);
  EXPECT_EQ(bounds.left, 0) << "never left of 0";
  EXPECT_EQ(bounds.right, 0);
  EXPECT_EQ(bounds.top, F(1000));
  TagDictPutMReal(font_, tag::ascent, 0, F(800));
  TagDictPutMReal(font_, tag::descent, 0, F(200));
  CharDragFeedback(ch, LayerVertOrigin(), 0, Move(0, -5000), false, &bounds, nullptr);
  // The dragged top line is drawn no lower than the bottom line, as in the edit of this layer.
  EXPECT_EQ(bounds.top, CharVertBottom(ch));
  // No base point, no bitmaps: the selection's bounds are the outline's.
  SetSelected(PathOf(ch), 0, true);
  FixRect outline = kFixRectEmpty;
  FeedbackSelection(PathOf(ch), 0, &outline);
  CharSelectionFeedback(ch, 0, false, &bounds);
  EXPECT_TRUE(FixRectEqual(bounds, outline));
  // A selected bitmap object adds its grown frame on a layer-0 drag.
  Obj list = Images(ch);
  Obj image = NewImage(FixRect{F(200), F(0), F(300), F(100)}, 10, 10);
  // Selected by its flag directly, without a pick, so the outline's selection is not disturbed.
  Send<sel::BMSetFlags_t>(image, kBitmapSelected);
  MListInsLast(list, image);
  CharDragFeedback(ch, kLayerSelection, 0, Move(10, 0), false, &bounds, nullptr);
  // The image's right side at 300 moves by 10 to 310, and the frame adds the pick tolerance and
  // one unit more. The square lies well to the left, so the image alone sets this bound.
  EXPECT_EQ(bounds.right, F(310) + PickTolerance(false) + kFixedOne);
}

TEST_F(CharOpsTest, PenClickMakesACopy) {
  Obj ch = Glyph();
  PointEditResult hit;
  // Starts as true so that the false expected below must have been written by the call.
  bool inserted = true;
  // No end point is selected and the click is far from the outline, so without leave to start a
  // new contour there is nothing to do and no copy is made.
  EXPECT_EQ(CharPenAddPoint(ch, F(400), F(400), 0, 0, false, &hit, &inserted), nullptr);
  Obj copy = CharPenAddPoint(ch, F(400), F(400), 0, 0, true, &hit, &inserted);
  ASSERT_NE(copy, nullptr);
  HeldRef hold(copy);
  EXPECT_FALSE(inserted);
  // The new point makes 4 + 1 = 5 in the copy, while the character keeps its 4 until the copy is
  // put to use.
  EXPECT_EQ(Send<sel::PathCountTriples_t>(PathOf(copy)), 5);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(PathOf(ch)), 4);
  // (50, 100) is the middle of the square's top edge, so the point goes into that segment; this
  // needs no leave to start a contour.
  Obj on = CharPenAddPoint(ch, F(50), F(100), 0, 0, false, &hit, &inserted);
  ASSERT_NE(on, nullptr);
  HeldRef holdOn(on);
  EXPECT_TRUE(inserted);
}

// Guidelines through the guides owner's routines: one vertical guide at x.
struct GuideLog {
  // Static, because the hooks are plain functions and have no other way to reach the guide. A test
  // sets it before installing them.
  static inline Fixed x = 0;
  static inline int moved = 0;
};
bool GuidePick(Obj, const FixRect& r, int32_t* index) {
  *index = 0;
  // Height plays no part for a vertical guide; both ends of the rectangle count as a hit.
  return GuideLog::x >= r.left && GuideLog::x <= r.right;
}
bool GuideSnap(Obj, Fixed tolerance, Fixed x, Fixed, FixPoint* p) {
  // A guide exactly at the tolerance is a miss. On a hit only x is written, so the caller's y
  // stays as it was.
  if (std::abs(x - GuideLog::x) >= tolerance) return false;
  p->x = GuideLog::x;
  return true;
}
bool GuideIndex(Obj, int32_t, FixPoint* p) {
  *p = {GuideLog::x, 0};
  return true;
}
void GuideTransform(Obj, uint16_t, const Matrix& m) {
  FixPoint p;
  // Only x of the moved point is kept, so a vertical move leaves the guide where it is.
  MatrixTransformPoint(m, GuideLog::x, 0, &p);
  GuideLog::x = p.x;
  ++GuideLog::moved;
}

TEST_F(CharOpsTest, GuidelinesVerticalLinesAndThePen) {
  Obj ch = Glyph();
  TagDictPutObj(ch, tag::guidelines, kTagPutAdopt, Send<sel::New_t>(kClass_Guidelines));
  GuideLog::x = F(300);
  // The hooks are global to the process; the old set is kept and put back once the guide checks
  // are done.
  const GuidelineHooks old = SetGuidelineHooks({&GuidePick, &GuideSnap, &GuideIndex, &GuideTransform, nullptr});
  PointEditResult r;
  EXPECT_TRUE(CharPick(ch, FixRect{F(299), F(400), F(301), F(402)}, 0, 3, 0, &r));
  EXPECT_EQ(r.key, LayerGuidelines());
  FixPoint a, p;
  ASSERT_TRUE(CharSelectionPosition(ch, r.key, SelectionWord(r), &a, &p, nullptr));
  EXPECT_EQ(p.x, F(300));
  // A guideline wins only when nearer than the line snap.
  FixPoint s{F(302), F(300)};
  // The guide at 300 is 2 away from 302, inside the tolerance of 4, while the nearest character
  // lines are at 0 and 500.
  EXPECT_TRUE(CharSnapPoint(ch, ch, F(4), s.x, s.y, &s, kSnapLines));
  EXPECT_EQ(s.x, F(300));
  CharTransformLayer(ch, LayerGuidelines(), 0, Move(10, 0), nullptr);
  EXPECT_EQ(GuideLog::x, F(310));
  SetGuidelineHooks(old);
  // The vertical lines are picked only with preference 25.
  TagDictPutMReal(font_, tag::ascent, 0, F(800));
  // x 200 to 202 keeps the rectangle clear of the square and of the width line at 500, leaving
  // only the vertical line to hit.
  const FixRect atTop{F(200), CharVertTop(ch) - F(1), F(202), CharVertTop(ch) + F(1)};
  EXPECT_FALSE(CharPick(ch, atTop, 0, 3, kPickVertLines, &r));
  prefs_.values[25] = 1;
  EXPECT_TRUE(CharPick(ch, atTop, 0, 3, kPickVertLines, &r));
  EXPECT_EQ(r.key, LayerVertOrigin());
  // The pen continues a selected open end.
  Obj open = NewCubicPath();
  // The square has points 0 to 3, so this contour's points are 4 and 5, and 5 is its open end at x
  // = 250.
  Send<sel::Moveto_t>(open, F(200), 0);
  Send<sel::Lineto_t>(open, F(250), 0);
  CompPathAppend(PathOf(ch), Finished(open));
  PathSelectAt(PathOf(ch), kFixRectEmpty, 0, 0, 0, nullptr);
  SetSelected(PathOf(ch), 5, true);
  bool inserted = true;
  Obj copy = CharPenAddPoint(ch, F(280), F(40), 0, 0, false, &r, &inserted);
  ASSERT_NE(copy, nullptr);
  HeldRef hold(copy);
  EXPECT_FALSE(inserted);
  // The click adds one point to the six already there. It extends the contour and is not reported
  // as an insertion.
  EXPECT_EQ(Send<sel::PathCountTriples_t>(PathOf(copy)), 7);
}

TEST_F(CharOpsTest, AlignWidthToGridRoundsHalfUpAndRefusesBadGrids) {
  Obj ch = Glyph();
  struct Case {
    double width, grid, want;
  } cases[] = {{505, 10, 510}, {504.9, 10, 500}, {505, 0, 505}, {505, -10, 505},
               {505, std::nan(""), 505}, {505, INFINITY, 505}};
  // 505 / 10 = 50.5 rounds up to 51 and gives 510, while 504.9 / 10 = 50.49 gives 500. A grid that
  // is zero, negative, infinite or not a number leaves the width alone.
  for (const Case& c : cases) {
    TagDictPutMReal(ch, tag::width, 0, F(c.width));
    CharAlignWidthToGrid(ch, c.grid);
    EXPECT_NEAR(FixedToDouble(TagDictGetMReal(ch, tag::width)), c.want, 1e-4) << c.width << " on " << c.grid;
  }
}

TEST_F(CharOpsTest, DeletingPointsHintsAndBitmapsIsOneStep) {
  Obj ch = Glyph();
  Obj hints = NewCharHintObject();
  TagDictPutObj(ch, tag::hints, kTagPutAdopt, hints);
  Obj stems = Send<sel::GetHintOfType_t>(hints, kHintVStem, 0);
  // Only the first stem is selected, so the deletion has to leave the second one behind.
  StemPut(stems, 0, {kHintVertical | kHintSelected, F(0), F(100)});
  StemPut(stems, 1, {kHintVertical, F(20), F(60)});
  // The font's statistics must know these hints before the deletion takes them out again; the
  // width checks below compare the kept statistics with freshly counted ones.
  FontStatsAddHints(font_, hints);
  Obj list = Images(ch);
  Obj image = NewImage(FixRect{F(200), F(0), F(300), F(100)}, 10, 10);
  Send<sel::BMSetFlags_t>(image, kBitmapSelected);
  MListInsLast(list, image);
  SetSelected(PathOf(ch), 1, true);
  // Done before the first snapshot, so that making the clusters is not mistaken for an effect of
  // the edit.
  for (int32_t t = 0; t < 4; ++t) FontClustersOfType(font_, t);  // made on first use

  const std::string before = Bytes();
  Obj cmd = CharDeleteSelectionCmd(ch, true, man_, kCmdClear);
  ASSERT_NE(cmd, nullptr);
  EXPECT_TRUE(ObjectIsKindOf(cmd, kClass_MultiDoCommand));
  // The deletion is wrapped up as one command of several parts, so a single undo restores points,
  // hints and image together.
  EXPECT_EQ(MListSize(MultiCommandParts(cmd)), 4);
  Perform(cmd);
  EXPECT_EQ(CharHintCount(CharGetHints(ch), kHintVStem), 1);
  EXPECT_EQ(MListSize(TagDictGet(ch, tag::bits)), 0);
  // Checked after the command, its undo and its redo, since each of the three has to carry the
  // statistics along with the hints.
  EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_));
  const std::string after = Bytes();
  Undo();
  const std::string undone = Bytes();
  EXPECT_TRUE(undone == before) << Difference(before, undone);
  EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_));
  Redo();
  EXPECT_TRUE(Bytes() == after);
  EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_));

  // Hints alone: the outline is not touched, still four parts.
  HintSetFlags(CharHintList(CharGetHints(ch), kHintVStem), 0, kHintSelected, 0);
  PathSelectAt(PathOf(ch), kFixRectEmpty, 0, 0, 0, nullptr);
  Obj path = PathOf(ch);
  cmd = CharDeleteSelectionCmd(ch, false, man_, kCmdMergePoints);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(MListSize(MultiCommandParts(cmd)), 4);
  Perform(cmd);
  // The same object, not an equal copy: with no point selected the outline is not even replaced.
  EXPECT_EQ(PathOf(ch), path);
  EXPECT_EQ(CharHintCount(CharGetHints(ch), kHintVStem), 0);
}

// Clean up paths reaches the engine's clean-up service with the dialog's
// settings; the character changes only when the service answers.
PathCleanUpRequest gSeen;
int gServiceCalls = 0;
Obj FakeCleanUp(const std::vector<Obj>& contours, const PathCleanUpRequest& request) {
  // Keeps the request so that the test can see which settings the preferences were turned into.
  gSeen = request;
  ++gServiceCalls;
  // Holds for every row of the test: the first call gets the square and the later ones the
  // triangle of the call before, one contour each time.
  EXPECT_EQ(contours.size(), 1u);
  Obj list = Send<sel::NewMList_t>(kClass_MList);
  // A triangle of three points cannot be confused with the four-point square, so the count shows
  // whose contour the character has.
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, F(0), F(0));
  Send<sel::Lineto_t>(c, F(0), F(50));
  Send<sel::Lineto_t>(c, F(50), F(0));
  Send<sel::Close_t>(c);
  MListInsLast(list, Finished(c));
  return list;
}
// Fails before any list is returned, so the command under construction has nothing to put in
// place.
Obj BrokenCleanUp(const std::vector<Obj>&, const PathCleanUpRequest&) { RaiseOSError(8201); }

TEST_F(CharOpsTest, CleanUpUsesTheEngineService) {
  Obj ch = Glyph();
  prefs_.values[4] = 1;   // extrema
  prefs_.values[15] = 1;  // simplify
  struct Row {
    int32_t rigor;
    int32_t level;
    double tolerance;
  } rows[] = {{1, 1, 1.0}, {2, 2, 2.0}, {3, 3, 1000.0 / 300}, {4, 4, 5.0}, {5, 5, 0.0}, {0, 1, 1.0}};
  const PathCleanUpContours saved = SetPathCleanUpContours(&FakeCleanUp);
  // The last row asks for rigor 0, which is raised to 1 and gives the same level and tolerance as
  // the first. Rigor 5 has a tolerance of 0.
  for (const Row& r : rows) {
    prefs_.values[14] = r.rigor;
    gServiceCalls = 0;
    Obj cmd = CharCleanUpPathsCmd(ch, man_, 1);
    ASSERT_NE(cmd, nullptr);
    Perform(cmd);
    // Counted after the command was performed: the service runs once in all, and performing does
    // not call it a second time.
    EXPECT_EQ(gServiceCalls, 1);
    EXPECT_EQ(gSeen.level, r.level);
    EXPECT_NEAR(gSeen.tolerance, r.tolerance, 1e-4) << r.rigor;
    EXPECT_TRUE(gSeen.extrema && gSeen.simplify);
    Obj list = Send<sel::GetPathList_t>(PathOf(ch));
    ASSERT_EQ(MListSize(list), 1);
    EXPECT_EQ(Send<sel::PathCountTriples_t>(MListAt(list, 0)), 3) << "the service's contour";
  }
  // A failure of the service (a user break) leaves the character alone.
  SetPathCleanUpContours(&BrokenCleanUp);
  Obj before = PathOf(ch);
  const int32_t triples = Send<sel::PathCountTriples_t>(MListAt(Send<sel::GetPathList_t>(before), 0));
  const CaughtFailure f = CatchFailure([&] { ObjectFree(CharCleanUpPathsCmd(ch, man_, 1)); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, 8201);
  // Both the object and its point count are compared, so neither a replaced outline nor one
  // changed in place would pass.
  EXPECT_EQ(PathOf(ch), before);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(MListAt(Send<sel::GetPathList_t>(before), 0)), triples);
  SetPathCleanUpContours(saved);
}

TEST_F(CharOpsTest, OutlineCommandsAndArrangeSteps) {
  Obj ch = Glyph();
  SetSelected(PathOf(ch), 0, true);
  SetSelected(PathOf(ch), 2, true);
  // Align the selected points on x = 40.
  Obj cmd = CharAlignPointsCmd(ch, man_, 1, F(40));
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(DictCmdRecordCount(cmd), 2);
  Perform(cmd);
  // Points 0 and 2 are opposite corners at x 0 and 100; both have to land on 40.
  EXPECT_EQ(Triple(PathOf(ch), 0).anchor.x, F(40));
  EXPECT_EQ(Triple(PathOf(ch), 2).anchor.x, F(40));
  Perform(CharRetractBCPsCmd(ch, man_));
  // Clean-up with nothing selected and all off records the unchanged copy.
  PathSelectAt(PathOf(ch), kFixRectEmpty, 0, 0, 0, nullptr);
  prefs_.values[14] = 99;  // rigor outside 1 to 5: clamped
  prefs_.values[15] = 1;
  const int32_t triples = Send<sel::PathCountTriples_t>(PathOf(ch));
  cmd = CharCleanUpPathsCmd(ch, man_, 0);
  ASSERT_NE(cmd, nullptr);
  // The records are made even when nothing changes, so callers still get a command and not null.
  EXPECT_EQ(DictCmdRecordCount(cmd), 2);
  Perform(cmd);
  EXPECT_EQ(Send<sel::PathCountTriples_t>(PathOf(ch)), triples);
  cmd = CharCleanUpPathsCmd(ch, man_, 1);
  Perform(cmd);
  EXPECT_EQ(MListSize(Send<sel::GetPathList_t>(PathOf(ch))), 1) << "no contour lost";
  // Overlap removal waits for the geometry engine.
  EXPECT_TRUE(CatchFailure([&] { ObjectFree(CharRemoveOverlapCmd(ch, man_, 1)); }).failed);

  // Arrange: with only the last image selected, bring forward changes
  // nothing; with only the first, send backward changes nothing.
  Obj list = Images(ch);
  for (int i = 0; i < 3; ++i) MListInsLast(list, NewImage(FixRect{F(i), 0, F(i + 1), F(1)}, 1, 1));
  // The last image is the front one. It starts at index 2, goes to 1 with the step backward and to
  // 0 when sent to the back.
  Send<sel::BMSetFlags_t>(MListAt(list, 2), kBitmapSelected);
  EXPECT_FALSE(BitsBringForward(list));
  EXPECT_TRUE(BitsSendBackward(list));
  EXPECT_TRUE(Send<sel::BMGetFlags_t>(MListAt(list, 1)) & kBitmapSelected);
  EXPECT_TRUE(CharSendToBack(ch));
  // The list is fetched from the character again because the Char functions work through the
  // character and may put in another list.
  EXPECT_TRUE(Send<sel::BMGetFlags_t>(MListAt(TagDictGet(ch, tag::bits), 0)) & kBitmapSelected);
  // Already at index 0, so there is nothing behind it to pass and the call reports no change.
  EXPECT_FALSE(CharSendBackward(ch));
  EXPECT_TRUE(CharBringToFront(ch));
}

}  // namespace
}  // namespace kip
