// Hint editing: enable bits, stems and serifs from the selection, merging
// and splitting, drag reordering, picking and the undoable commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "hint_test_support.h"
#include "kip/model/hint_edit.h"
#include "kip/model/hints.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/testing/fixed_number.h"
#include "test_autohinter.h"

namespace kip {
namespace {

using ::kip::testing::F;

using Edges = std::vector<std::pair<double, double>>;
using testing::StemEdges;

class HintEditTest : public testing::HintCommandTest {
 protected:
  void SetUp() override {
    HintCommandTest::SetUp();
    Manage(NewDocumentWithNewFont());
    TagDictPutMReal(font_, tag::UserEm, 0, FixedFromInt(125));
  }
  void TearDown() override {
    SetHintViewHooks({});
    HintCommandTest::TearDown();
  }
  Obj Char(int n) { return FontGetChar(font_, n, nullptr, 1); }
  // A character whose outline is one closed contour through the points; the
  // points listed in `selected` (all when empty) are selected.
  Obj WithPoints(int n, const std::vector<std::pair<double, double>>& points, std::vector<int> selected = {}) {
    Obj ch = Char(n);
    Obj contour = NewCubicPath();
    for (size_t i = 0; i < points.size(); ++i) {
      if (i == 0) {
        Send<sel::Moveto_t>(contour, F(points[i].first), F(points[i].second));
      } else {
        Send<sel::Lineto_t>(contour, F(points[i].first), F(points[i].second));
      }
    }
    Send<sel::Close_t>(contour);
    CompPathAppend(TagDictGet(ch, tag::path), contour);
    struct Walk {
      std::vector<int> selected;
      int at;
    } walk{selected, 0};
    Send<sel::PathTripleForAll_t>(
        TagDictGet(ch, tag::path),
        [](TripleVisit* v, void* data) {
          auto* w = static_cast<Walk*>(data);
          const bool on = w->selected.empty() ||
                          std::find(w->selected.begin(), w->selected.end(), w->at) != w->selected.end();
          ++w->at;
          if (on) {
            v->triple.anchor.flags |= kPointSelected;
            v->changed = 1;
          }
          return false;
        },
        &walk);
    return ch;
  }
  Obj List(Obj ch, int32_t type) { return Send<sel::GetHintOfType_t>(CharGetHints(ch), type, 0); }
  void Stems(Obj ch, int32_t type, const Edges& edges, std::vector<int> selected = {}) {
    Obj list = List(ch, type);
    for (const auto& e : edges) {
      StemPut(list, HintListCount(list), {type == 0 ? kHintVertical : kHintHorizontal, F(e.first), F(e.second)});
    }
    for (int i : selected) HintSetFlags(list, i, kHintSelected, 0);
  }
};

TEST_F(HintEditTest, SelectionFlagsFromAnchorsAndHints) {
  struct Case {
    std::vector<std::pair<double, double>> points;
    int32_t bits;  // of 0x000F
  };
  // em 125: distances from 0.625 to 187.5 inclusive.
  const std::vector<Case> cases = {
      {{{0, 0}, {0.5, 50}}, kEnableStemV},
      {{{0, 0}, {200, 0}}, 0},
      {{{0, 0}, {0.625, 187.5}}, kEnableStemH | kEnableStemV},
      {{{0, 0}, {10, 10}, {20, 20}}, 0},
      {{{0, 0}, {10, 5}, {20, 6}, {30, 7}}, kEnableSerifX | kEnableSerifY},
      {{{0, 0}, {0, 10}, {20, 20}, {30, 30}}, kEnableSerifY},  // two equal x values
      {{{0, 0}, {10, 1}, {20, 2}, {200, 3}}, kEnableSerifY},  // x spread too wide
  };
  int n = 40;
  for (const Case& c : cases) {
    Obj ch = WithPoints(n++, c.points);
    const int32_t bits = CharSelectionFlags(ch);
    EXPECT_EQ(bits & 0x000F, c.bits) << "case " << n - 41;
    EXPECT_EQ(bits & (kEnableAlways | kEnableHasHints), kEnableAlways | kEnableHasHints);
  }

  // Two selected stems of one direction that overlap strictly can merge.
  struct Merge {
    Edges stems;
    std::vector<int> selected;
    bool merge;
  };
  for (const Merge& m : {Merge{{{10, 20}, {5, 40}}, {0, 1}, true}, Merge{{{10, 30}, {40, 20}}, {0, 1}, true},
                         Merge{{{10, 20}, {30, 40}}, {0, 1}, false}, Merge{{{10, 20}, {10, 40}}, {0, 1}, false},
                         Merge{{{10, 20}, {5, 40}, {0, 50}}, {0, 1, 2}, false}}) {
    Obj ch = Char(n++);
    Stems(ch, 0, m.stems, m.selected);
    const int32_t bits = CharSelectionFlags(ch);
    EXPECT_EQ((bits & kEnableMerge) != 0, m.merge);
    EXPECT_TRUE(bits & kEnableStemSelected);
    EXPECT_FALSE(bits & kEnableSerifSelected);
  }
  // One selected stem in each direction: no merge.
  Obj mixed = Char(n++);
  Stems(mixed, 0, {{10, 20}}, {0});
  Stems(mixed, 1, {{5, 40}}, {0});
  EXPECT_FALSE(CharSelectionFlags(mixed) & kEnableMerge);
  // A hidden hint layer counts no selected hint.
  SetHintViewHooks({.layerInfo = [](int32_t) { return 0; }});
  EXPECT_EQ(CharSelectionFlags(mixed) & (kEnableStemSelected | kEnableMerge), 0);
  SetHintViewHooks({});
  Send<sel::SetCharHintFlags_t>(CharGetHints(mixed), kHintStateEdited);
  EXPECT_TRUE(CharSelectionFlags(mixed) & kEnableEdited);
}

TEST_F(HintEditTest, StemsAndSerifsFromSelectedPoints) {
  // The character's box runs from 0 to 100 both ways; the defaults orient
  // the edge farther from the middle first.
  const std::vector<std::pair<double, double>> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {20, 30}, {35, 80}};
  Obj ch = WithPoints(65, square, {4, 5});
  Obj hints = CharGetHints(ch);
  const int32_t word = CharGetHintDefaults(ch);
  EXPECT_EQ(word, kHintDefaultWord);
  HintAddStemFromSelection(ch, hints, word, kCmdAddVStem);
  HintAddStemFromSelection(ch, hints, word, kCmdAddHStem);
  EXPECT_EQ(StemEdges(CharHintList(hints, 0)), (Edges{{20, 35}}));  // 20 lies farther from 50
  EXPECT_EQ(StemEdges(CharHintList(hints, 1)), (Edges{{80, 30}}));
  // Nearer first, reference the box's right side (x) and bottom (y).
  HintAddStemFromSelection(ch, hints, 0xC0000, kCmdAddVStem);
  EXPECT_EQ(StemEdges(CharHintList(hints, 0)).size(), 1u);  // the same stem: not added again

  // One or three selected points add nothing.
  for (std::vector<int> sel : {std::vector<int>{4}, std::vector<int>{0, 4, 5}}) {
    Obj other = WithPoints(sel.size() == 1 ? 66 : 67, square, sel);
    HintAddStemFromSelection(other, CharGetHints(other), word, kCmdAddVStem);
    EXPECT_EQ(CharHintCount(CharGetHints(other), 0), 0);
  }

  // Four anchors make a serif: inner pair the middle values.
  Obj serif = WithPoints(68, {{5, 0}, {40, 1}, {10, 2}, {20, 3}});
  HintAddSerifFromSelection(serif, CharGetHints(serif), word, kCmdAddVSerif);
  const SerifRecord r = SerifAt(CharHintList(CharGetHints(serif), 2), 0);
  EXPECT_EQ(r.flags, kHintVertical);
  EXPECT_EQ(std::make_tuple(r.inner1, r.inner2, r.outer1, r.outer2), std::make_tuple(F(10), F(20), F(5), F(40)));
  // The y values 0..3 lie within range too; x values of two points only do not.
  Obj three = WithPoints(69, {{5, 0}, {40, 1}, {10, 2}});
  HintAddSerifFromSelection(three, CharGetHints(three), word, kCmdAddVSerif);
  EXPECT_EQ(CharHintCount(CharGetHints(three), 2), 0);
}

TEST_F(HintEditTest, MergeAndSplitSerifs) {
  struct Case {
    Edges stems;
    SerifRecord serif;
    Edges left;
  };
  const std::vector<Case> cases = {
      {{{10, 20}, {5, 40}}, {kHintVertical, F(10), F(20), F(5), F(40)}, {{10, 20}}},
      {{{10, 30}, {20, 40}}, {kHintVertical, F(20), F(30), F(10), F(40)}, {}},
  };
  int n = 65;
  for (const Case& c : cases) {
    Obj ch = Char(n++);
    Stems(ch, 0, c.stems, {0, 1});
    Stems(ch, 0, {{100, 110}});  // not selected: stays
    Obj hints = CharGetHints(ch);
    HintMergeStemsToSerif(hints, ch, CharGetHintDefaults(ch));
    const SerifRecord s = SerifAt(CharHintList(hints, 2), 0);
    EXPECT_EQ(std::make_tuple(s.flags, s.inner1, s.inner2, s.outer1, s.outer2),
              std::make_tuple(c.serif.flags, c.serif.inner1, c.serif.inner2, c.serif.outer1, c.serif.outer2));
    Edges left = c.left;
    left.emplace_back(100, 110);
    EXPECT_EQ(StemEdges(CharHintList(hints, 0)), left);
  }
  // Split: three stems in place of each selected serif, in list order.
  Obj ch = Char(n++);
  Obj serifs = List(ch, kHintHSerif);
  SerifPut(serifs, 0, {kHintHorizontal | kHintSelected, F(10), F(20), F(5), F(40)});
  SerifPut(serifs, 1, {kHintHorizontal, F(60), F(70), F(50), F(90)});
  HintSplitSerifs(CharGetHints(ch), ch, 0);
  Edges split = StemEdges(CharHintList(CharGetHints(ch), 1));
  std::sort(split.begin(), split.end());
  EXPECT_EQ(split, (Edges{{10, 20}, {10, 40}, {20, 5}}));
  EXPECT_EQ(HintListCount(serifs), 1);
  EXPECT_EQ(SerifAt(serifs, 0).inner1, F(60));
  EXPECT_EQ(StemAt(CharHintList(CharGetHints(ch), 1), 0).flags, kHintHorizontal | 0);
}

TEST_F(HintEditTest, DragReordersByWholeRows) {
  Obj ch = Char(65);
  Stems(ch, 0, {{0, 1}, {10, 11}, {20, 21}, {30, 31}, {40, 41}}, {0});
  Stems(ch, 1, {{0, 1}, {10, 11}}, {0});
  const Fixed s = HintMarkerStep();
  ASSERT_EQ(s, FixedFromInt(8));
  auto firsts = [&](int32_t type) {
    std::vector<double> out;
    for (const auto& e : StemEdges(CharHintList(CharGetHints(ch), type))) out.push_back(e.first);
    return out;
  };
  EXPECT_FALSE(HintDrag(ch, 0, FixedMulDiv(s, F(0.4), kFixedOne)));
  EXPECT_EQ(firsts(0), (std::vector<double>{0, 10, 20, 30, 40}));
  EXPECT_TRUE(HintDrag(ch, 0, FixedMulDiv(s, F(2.4), kFixedOne)));
  EXPECT_EQ(firsts(0), (std::vector<double>{10, 20, 0, 30, 40}));
  EXPECT_EQ(CharHintState(CharGetHints(ch)), kHintStateEdited);
  // Never past the last place.
  EXPECT_TRUE(HintDrag(ch, 0, 10 * s));
  EXPECT_EQ(firsts(0), (std::vector<double>{10, 20, 30, 40, 0}));
  // Mostly sideways: the horizontal hints move.
  EXPECT_TRUE(HintDrag(ch, 3 * s, -s));
  EXPECT_EQ(firsts(1), (std::vector<double>{10, 0}));
  EXPECT_EQ(firsts(0), (std::vector<double>{10, 20, 30, 40, 0}));
  // No drag mark is left behind.
  for (int32_t i = 0; i < 5; ++i) EXPECT_FALSE(Send<sel::HintNdxFlags_t>(List(ch, 0), i) & kHintDragMark);

  // At a zoom where 8 pixels are no length at all nothing moves.
  SetHintViewHooks({.deviceToUserDelta = [](Fixed, Fixed, FixPoint* out) { *out = {0, 0}; }});
  EXPECT_EQ(HintMarkerStep(), 0);
  EXPECT_FALSE(HintDrag(ch, 0, F(50)));
  EXPECT_EQ(firsts(0), (std::vector<double>{10, 20, 30, 40, 0}));
  EXPECT_FALSE(HintListDragReorder(List(ch, 0), F(-50), F(100), F(140), 0));
}

TEST_F(HintEditTest, ClicksPickMarkersAndHandles) {
  Obj ch = WithPoints(65, {{0, 0}, {50, 0}, {50, 50}, {10, 60}}, {0});
  Stems(ch, 0, {{10, 30}, {5, 45}});
  Stems(ch, 1, {{0, 20}});
  const Fixed s = HintMarkerStep();
  const Fixed v = HintMarkerBase(ch, kHintDirVertical);
  EXPECT_EQ(v, F(100));  // the font's ascent lies above the outline
  auto click = [&](double x, Fixed y, int32_t options) {
    HintPickResult pick;
    const bool hit = HintPick(ch, {F(x), y, F(x), y}, options, &pick);
    return std::make_pair(hit, pick);
  };
  // Near the second edge of the first stem: its handle.
  auto [hit, pick] = click(28, v + 2 * s, 0);
  EXPECT_TRUE(hit);
  EXPECT_EQ(pick.kind, HintPickKind());
  EXPECT_EQ(pick.mode, kHintPickHandle);
  EXPECT_EQ(pick.index, 0);
  EXPECT_EQ(pick.type, 0);
  EXPECT_TRUE(Send<sel::HintNdxFlags_t>(List(ch, 0), 0) & kHintSelected);
  EXPECT_FALSE(Send<sel::HintNdxFlags_t>(List(ch, 0), 1) & kHintSelected);
  // Far from it: selected, no handle.
  std::tie(hit, pick) = click(12, v + 2 * s, 0);
  EXPECT_TRUE(hit);
  EXPECT_EQ(pick.kind, -1);
  // Extend toggles; a miss without extend clears every selection.
  std::tie(hit, pick) = click(12, v + 2 * s, kHintPickExtend);
  EXPECT_FALSE(Send<sel::HintNdxFlags_t>(List(ch, 0), 0) & kHintSelected);
  std::tie(hit, pick) = click(40, v + 3 * s, 0);
  EXPECT_TRUE(Send<sel::HintNdxFlags_t>(List(ch, 0), 1) & kHintSelected);
  EXPECT_EQ(CharHintHitTest(ch, nullptr, kHintKinds), 1);
  std::tie(hit, pick) = click(40, v - s, 0);
  EXPECT_FALSE(hit);
  EXPECT_EQ(CharHintCountSelected(CharGetHints(ch)), 0);
  // With points: the anchors on the picked hint's edges become selected,
  // the others deselected.
  std::tie(hit, pick) = click(40, v + 3 * s, kHintPickPoints);
  FixPoint p[4];
  EXPECT_EQ(CharSelectedAnchors(ch, p), 0);  // nothing lies on x 5 or 45
  std::tie(hit, pick) = click(20, v + 2 * s, kHintPickPoints);
  EXPECT_EQ(CharSelectedAnchors(ch, p), 1);
  EXPECT_EQ(p[0].x, F(10));
  // Horizontal markers stand right of max(the box, the advance width).
  const Fixed h = HintMarkerBase(ch, kHintDirHorizontal);
  std::tie(hit, pick) = click(FixedToDouble(h + 2 * s), F(18), 0);
  EXPECT_TRUE(hit);
  EXPECT_EQ(pick.type, 1);
  EXPECT_EQ(pick.mode, kHintPickHandle);

  // Counting and bounds of every marker; the hidden layer hides them.
  FixRect bounds = kFixRectEmpty;
  EXPECT_EQ(CharHintHitTest(ch, &bounds, kHintKinds | kCountEvery), 3);
  EXPECT_EQ(bounds.top, v + 3 * s);
  EXPECT_EQ(bounds.right, h + 2 * s);
  FixRect dirty;
  CharHintInvalidate(ch, {F(12), v + 2 * s, F(12), v + 2 * s}, false, &dirty);
  EXPECT_FALSE(FixRectIsEmptyStrict(&dirty));
  EXPECT_TRUE(Send<sel::HintNdxFlags_t>(List(ch, 1), 0) & kHintSelected);  // looked at, not changed
  SetHintViewHooks({.layerInfo = [](int32_t) { return 0; }});
  EXPECT_EQ(CharHintHitTest(ch, nullptr, kHintKinds), 0);
  EXPECT_EQ(CharHintHitTest(ch, nullptr, kHintKinds | kCountEvery), 3);
  CharHintInvalidate(ch, {F(12), v + 2 * s, F(12), v + 2 * s}, false, &dirty);
  EXPECT_TRUE(FixRectIsEmptyStrict(&dirty));
}

// Every command, done and undone, gives back the hints it found, and the
// statistics always equal a fresh computation.
TEST_F(HintEditTest, CommandsDoAndUndo) {
  testing::TestAutohinter autohinter;
  autohinter.fallback = {{true, 10, 20}, {false, 0, 30}, {false, 50, 12}};
  const std::vector<std::pair<double, double>> points = {{0, 0}, {10, 20}, {30, 40}, {45, 50}, {60, 70}};
  Obj ch = WithPoints(65, points, {1, 2});
  WithPoints(66, points, {0, 1, 2, 3});
  CharEnsureHints(ch);
  CharEnsureHints(Char(66));
  ASSERT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_));
  struct Case {
    int ch;
    uint16_t number;
    int32_t value;
    bool built;
  };
  for (const Case& c : {Case{65, kCmdAutohint, 1, false}, Case{65, kCmdAddVStem, 0, true}, Case{65, kCmdAddHStem, 0, true},
                        Case{66, kCmdAddVSerif, 0, true}, Case{66, kCmdAddHSerif, 0, true},
                        Case{65, kCmdBuildSerif, 0, true}, Case{65, kCmdSplitSerif, 0, true},
                        Case{65, kCmdFlipStems, 0, true}, Case{65, kCmdAutohint, 0, false}}) {
    Obj target = Char(c.ch);
    Obj hints = CharGetHints(target);
    if (c.number == kCmdBuildSerif || c.number == kCmdFlipStems) {
      // Merging takes two overlapping stems; flipping every selected one.
      Obj list = CharHintList(hints, 1);
      for (int32_t i = 0; i < CharHintCount(hints, 1); ++i) {
        const StemRecord r = StemAt(list, i);
        const bool pick = c.number == kCmdFlipStems || r.e1 == F(0) || r.e1 == F(20);
        HintSetFlags(list, i, pick ? kHintSelected : 0, pick ? 0 : kHintSelected);
      }
    }
    if (c.number == kCmdSplitSerif) {
      FontStatsRemoveHints(font_, hints);
      Obj serifs = Send<sel::GetHintOfType_t>(hints, kHintHSerif, 0);
      SerifPut(serifs, 0, {kHintHorizontal | kHintSelected, F(10), F(20), F(5), F(40)});
      FontStatsAddHints(font_, hints);
    }
    const testing::HintSnapshot before = testing::Snapshot(hints);
    Obj cmd = HintCommand(nullptr, target, man_, c.number, c.value);
    EXPECT_EQ(cmd != nullptr, c.built) << c.number;
    if (!cmd) continue;
    HeldRef hold(cmd);
    Send<sel::DMPerformCommand_t>(man_, cmd);
    const testing::HintSnapshot after = testing::Snapshot(CharGetHints(target));
    EXPECT_EQ(after.state, kHintStateEdited);
    EXPECT_NE(after, before) << c.number;
    EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_)) << c.number;
    Undo();
    EXPECT_EQ(testing::Snapshot(CharGetHints(target)), before) << c.number;
    EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_)) << c.number;
    Redo();
    EXPECT_EQ(testing::Snapshot(CharGetHints(target)), after) << c.number;
    EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_)) << c.number;
  }
  // Autohint with value 1 on edited hints makes them again from the outline.
  Obj target = Char(65);
  HintCommandRun(nullptr, target, man_, kCmdAutohint, 1);
  EXPECT_EQ(CharHintState(CharGetHints(target)), kHintStateFromOutline);
  EXPECT_TRUE(TagDictGetLong(target, tag::flags) & kCharHintsCurrent);
  EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_));
  Undo();
  EXPECT_EQ(CharHintState(CharGetHints(target)), kHintStateEdited);
  EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_));
}

}  // namespace
}  // namespace kip
