// Hints on a real font: Nimbus Sans with the stems of its Type 1 edition
// (t1disasm) as edited hints, the width statistics against the Private
// dictionary's StdVW and StdHW, and every hint command done and undone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hint_support.h"
#include "hint_test_support.h"
#include "kip/model/hint_edit.h"
#include "kip/model/hints.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "test_autohinter.h"

namespace kip {
namespace {

class HintsFontTest : public testing::HintCommandTest {
 protected:
  // The model of Nimbus Sans with the Type 1 stems as edited hints of every
  // character; false (with the test failed or skipped) without the oracles.
  bool Open() {
    std::string otf, t1, disasm;
    [&] {
      KIP_REQUIRE_FONT(otf, "NimbusSans-Regular.otf");
      KIP_REQUIRE_FONT(t1, "NimbusSans-Regular.t1");
      KIP_REQUIRE_TOOL(disasm, "t1disasm");
      KIP_REQUIRE_PYTHON_MODULE("fontTools");
    }();
    if (otf.empty() || t1.empty() || disasm.empty() || HasFatalFailure() || IsSkipped()) return false;
    std::string error;
    EXPECT_TRUE(testing::ReadType1Hints(disasm, t1, &type1_, &error)) << error;
    EXPECT_GT(type1_.glyphs.size(), 500u);
    testing::FontDump dump;
    EXPECT_TRUE(testing::DumpFont(otf, 0, kMaxFontGlyphs, &dump, &error, true, false)) << error;
    Obj doc = testing::BuildFontDocument(dump);
    EXPECT_NE(doc, nullptr);
    if (!doc) return false;
    Manage(doc);
    ObjectRelease(doc);
    const EmScalePair saved = EmScaleGetPair();
    EmScaleSetPair(TagDictGetMReal(font_, tag::em), TagDictGetMReal(font_, tag::UserEm));
    for (const testing::DumpGlyph& g : dump.glyphs) {
      auto it = type1_.glyphs.find(g.name);
      Obj ch = FontGetChar(font_, g.number, nullptr, 0);
      if (it == type1_.glyphs.end() || !ch) continue;
      // Stems 20 or 21 units wide mark the edge of a flat shape at an
      // alignment zone (the Type 1 edge hints): no stem width.
      std::vector<testing::Type1Stem> stems;
      for (const testing::Type1Stem& stem : it->second) {
        const double w = std::abs(stem.e2 - stem.e1);
        if (w != 20 && w != 21) stems.push_back(stem);
      }
      testing::PutType1Hints(ch, stems);
      TagDictPutLong(ch, tag::flags, kTagOpOr, kCharHintsCurrent);
      characters_.push_back(ch);
    }
    EmScaleSetPair(saved.em, saved.userEm);
    return true;
  }
  Fixed ToUser(Fixed v) {
    const EmScalePair saved = EmScaleGetPair();
    EmScaleSetPair(TagDictGetMReal(font_, tag::em), TagDictGetMReal(font_, tag::UserEm));
    const Fixed u = EmScaleToUser(v);
    EmScaleSetPair(saved.em, saved.userEm);
    return u;
  }

  testing::Type1Hints type1_;
  std::vector<Obj> characters_;
};

TEST_F(HintsFontTest, WidthStatisticsMeetStdVWAndStdHW) {
  if (!Open()) return;
  ASSERT_EQ(type1_.stdVW, 93);
  ASSERT_EQ(type1_.stdHW, 81);
  EXPECT_GT(characters_.size(), 500u);
  for (Obj ch : characters_) FontStatsAddHints(font_, CharGetHints(ch));
  EXPECT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_));
  // One of the two most frequent groups holds the standard width.  A group
  // gathers every width within the type's tolerance (2 % of the em: 10
  // units of 1000 either way of its mean), in the order the widths come, so
  // the common neighbouring widths (84, 87, 94 beside 93; 73, 77, 78 beside
  // 82) pull the means a few units away and may split them over two groups.
  for (const auto& [t, standard] : {std::pair{0, static_cast<int>(type1_.stdVW)}, std::pair{1, static_cast<int>(type1_.stdHW)}}) {
    int32_t holder = -1;
    for (int32_t i = 0; i < 2 && holder < 0; ++i) {
      ClusterGroup g;
      ASSERT_TRUE(Send<sel::GetNdxCluster_t>(FontClustersOfType(font_, t), i, &g));
      const double mean = FixedToDouble(ToUser(FontClusterValue(font_, t, i)));
      std::printf("statistics type %d: group %d mean %.2f from %.0f to %.0f (%d values), standard width %d\n", t, i,
                  mean, FixedToDouble(ToUser(g.minimum)), FixedToDouble(ToUser(g.maximum)), g.count, standard);
      if (FixedToDouble(ToUser(g.minimum)) <= standard && FixedToDouble(ToUser(g.maximum)) >= standard) {
        holder = i;
        EXPECT_NEAR(mean, standard, 10.0) << "type " << t;
      }
    }
    EXPECT_GE(holder, 0) << "type " << t;
  }
  // Every list is current and edited: the font-wide update leaves it alone.
  const testing::HintSnapshot o = testing::Snapshot(CharGetHints(characters_[0]));
  FontUpdateAllHints(font_, 0);
  EXPECT_EQ(testing::Snapshot(CharGetHints(characters_[0])), o);
}

// Selects the first n anchors of a character's outline (and no other).
void SelectAnchors(Obj ch, int n) {
  Send<sel::PathTripleForAll_t>(
      TagDictGet(ch, tag::path),
      [](TripleVisit* v, void* data) {
        int& left = *static_cast<int*>(data);
        const uint16_t before = v->triple.anchor.flags;
        if (left-- > 0) {
          v->triple.anchor.flags |= kPointSelected;
        } else {
          v->triple.anchor.flags &= ~kPointSelected;
        }
        v->changed = before != v->triple.anchor.flags;
        return false;
      },
      &n);
}

TEST_F(HintsFontTest, EveryCommandUndoesOnEveryKindOfGlyph) {
  if (!Open()) return;
  testing::TestAutohinter autohinter;
  autohinter.fallback = {{true, 80, 90}, {false, 0, 80}, {false, 500, 75}};
  for (Obj ch : characters_) FontStatsAddHints(font_, CharGetHints(ch));
  int commands = 0, changed = 0;
  for (size_t k = 0; k < characters_.size(); k += 12) {
    Obj ch = characters_[k];
    for (uint16_t number : {kCmdAddVStem, kCmdAddHStem, kCmdAddVSerif, kCmdAddHSerif, kCmdBuildSerif, kCmdSplitSerif,
                            kCmdFlipStems, kCmdAutohint}) {
      SelectAnchors(ch, number == kCmdAddVSerif || number == kCmdAddHSerif ? 4 : 2);
      Obj hints = CharGetHints(ch);
      CharHintSelectAll(ch, false);
      // Two stems of list 1 for merging and flipping, every serif for splitting.
      for (int32_t i = 0; i < std::min(2, CharHintCount(hints, 1)); ++i) {
        HintSetFlags(CharHintList(hints, 1), i, kHintSelected, 0);
      }
      for (int32_t t : {2, 3}) {
        for (int32_t i = 0; i < CharHintCount(hints, t); ++i) HintSetFlags(CharHintList(hints, t), i, kHintSelected, 0);
      }
      const testing::HintSnapshot before = testing::Snapshot(hints);
      const int32_t value = number == kCmdAutohint ? 1 : 0;
      Obj cmd = HintCommand(nullptr, ch, man_, number, value);
      ASSERT_NE(cmd, nullptr) << number;
      HeldRef hold(cmd);
      Send<sel::DMPerformCommand_t>(man_, cmd);
      ++commands;
      const testing::HintSnapshot after = testing::Snapshot(CharGetHints(ch));
      if (!(after == before)) ++changed;
      Undo();
      ASSERT_EQ(testing::Snapshot(CharGetHints(ch)), before) << number << " on character " << k;
      Redo();
      ASSERT_EQ(testing::Snapshot(CharGetHints(ch)), after) << number << " on character " << k;
    }
    ASSERT_EQ(testing::StatWidths(font_), testing::FreshWidths(font_)) << "character " << k;
  }
  EXPECT_GT(changed * 2, commands);
}

}  // namespace
}  // namespace kip
