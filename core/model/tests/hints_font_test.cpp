// Hints on a real font: Nimbus Sans with the stems of its Type 1 edition
// (t1disasm) as edited hints, the width statistics against the Private
// dictionary's StdVW and StdHW, and every hint command done and undone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "hint_test_support.h"
#include "kip/model/hint_edit.h"
#include "kip/model/hints.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "test_autohinter.h"

namespace kip {
namespace {

struct Type1Stem {
  bool vertical;
  int32_t position;  // font units
  int32_t width;
};
struct Type1Hints {
  std::map<std::string, std::vector<Type1Stem>> stems;  // by glyph name
  int32_t stdVW = 0;
  int32_t stdHW = 0;
};

std::string RunTool(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The stems of every charstring of a disassembled Type 1 font: hstem y dy,
// vstem x dx (x from the side bearing of hsbw), and the three-stem forms.
Type1Hints ParseDisassembly(const std::string& text) {
  Type1Hints out;
  std::istringstream in(text);
  std::string line, glyph;
  int32_t sbx = 0;
  const std::regex start(R"(^/(\S+) \{\s*$)");
  const std::regex stdw(R"(^/Std([HV])W \[(\d+)\])");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, stdw)) {
      (m[1] == "V" ? out.stdVW : out.stdHW) = std::stoi(m[2]);
      continue;
    }
    if (std::regex_match(line, m, start)) {
      glyph = m[1];
      sbx = 0;
      continue;
    }
    if (glyph.empty()) continue;
    std::istringstream words(line);
    std::vector<int32_t> numbers;
    std::string word;
    while (words >> word) {
      if (word == "hsbw" && numbers.size() == 2) {
        sbx = numbers[0];
      } else if ((word == "hstem" || word == "vstem") && numbers.size() == 2) {
        const bool v = word == "vstem";
        out.stems[glyph].push_back({v, numbers[0] + (v ? sbx : 0), numbers[1]});
      } else if ((word == "hstem3" || word == "vstem3") && numbers.size() == 6) {
        const bool v = word == "vstem3";
        for (int k = 0; k < 3; ++k) out.stems[glyph].push_back({v, numbers[2 * k] + (v ? sbx : 0), numbers[2 * k + 1]});
      } else if (word.starts_with("}")) {
        glyph.clear();
      }
      char* end = nullptr;
      const long v = std::strtol(word.c_str(), &end, 10);
      if (end && *end == '\0') {
        numbers.push_back(static_cast<int32_t>(v));
      } else {
        numbers.clear();
      }
    }
  }
  return out;
}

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
    type1_ = ParseDisassembly(RunTool("'" + disasm + "' '" + t1 + "'"));
    EXPECT_GT(type1_.stems.size(), 500u);
    testing::FontDump dump;
    std::string error;
    EXPECT_TRUE(testing::DumpFont(otf, 0, kMaxFontGlyphs, &dump, &error, true, false)) << error;
    Obj doc = testing::BuildFontDocument(dump);
    EXPECT_NE(doc, nullptr);
    if (!doc) return false;
    Manage(doc);
    ObjectRelease(doc);
    const EmScalePair saved = EmScaleGetPair();
    EmScaleSetPair(TagDictGetMReal(font_, tag::em), TagDictGetMReal(font_, tag::UserEm));
    for (const testing::DumpGlyph& g : dump.glyphs) {
      auto it = type1_.stems.find(g.name);
      Obj ch = FontGetChar(font_, g.number, nullptr, 0);
      if (it == type1_.stems.end() || !ch) continue;
      Obj hints = NewCharHintObject();
      Send<sel::SetCharHintFlags_t>(hints, kHintStateEdited);
      Send<sel::SetCharHintDefaults_t>(hints, kHintDefaultWord);
      Obj h = Send<sel::GetHintOfType_t>(hints, kHintHStem, 0);
      Obj v = Send<sel::GetHintOfType_t>(hints, kHintVStem, 0);
      for (const Type1Stem& s : it->second) {
        // Stems 20 or 21 units wide mark the edge of a flat shape at an
        // alignment zone (the Type 1 edge hints): no stem width.
        if (std::abs(s.width) == 20 || std::abs(s.width) == 21) continue;
        AddStem(s.vertical ? v : h, nullptr, 0,
                {s.vertical ? kHintVertical : kHintHorizontal, EmScaleFromUser(FixedFromInt(s.position)),
                 EmScaleFromUser(FixedFromInt(s.position + s.width))});
      }
      TagDictPutObj(ch, tag::hints, kTagPutAdopt, hints);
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

  Type1Hints type1_;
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
  for (const auto& [t, standard] : {std::pair{0, type1_.stdVW}, std::pair{1, type1_.stdHW}}) {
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
