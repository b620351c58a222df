// Shared by the hint tests: a document with a document manager (commands
// done and undone on the font's history), snapshots of a character's hints
// and of the font's width statistics.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "model_fixture.h"

namespace kip::testing {

class UndoDepth : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 20 : 0; }
};

// The edges of a stem list in list order, as numbers.
inline std::vector<std::pair<double, double>> StemEdges(Obj list) {
  std::vector<std::pair<double, double>> out;
  for (int32_t i = 0; i < HintListCount(list); ++i) {
    const StemRecord r = StemAt(list, i);
    out.emplace_back(FixedToDouble(r.e1), FixedToDouble(r.e2));
  }
  return out;
}

// Every record of every list with the state and option word.
struct HintSnapshot {
  uint16_t state = 0;
  int32_t word = 0;
  std::vector<std::vector<std::tuple<uint16_t, Fixed, Fixed, Fixed, Fixed>>> lists;
  bool operator==(const HintSnapshot&) const = default;
};
inline void PrintTo(const HintSnapshot& s, std::ostream* os) {
  *os << "state " << s.state << " word " << std::hex << s.word << std::dec;
  for (size_t t = 0; t < s.lists.size(); ++t) {
    *os << " [" << t << ":";
    for (const auto& [f, a, b, c, d] : s.lists[t]) {
      *os << " " << f << "{" << FixedToDouble(a) << "," << FixedToDouble(b);
      if (t >= 2) *os << "," << FixedToDouble(c) << "," << FixedToDouble(d);
      *os << "}";
    }
    *os << "]";
  }
}
inline HintSnapshot Snapshot(Obj hints) {
  HintSnapshot s;
  s.state = CharHintState(hints);
  s.word = CharHintWord(hints);
  s.lists.resize(kHintTypeCount);
  for (int32_t t = 0; t < kHintTypeCount; ++t) {
    Obj list = CharHintList(hints, t);
    for (int32_t i = 0; i < HintListCount(list); ++i) {
      if (t < 2) {
        const StemRecord r = StemAt(list, i);
        s.lists[t].emplace_back(r.flags, r.e1, r.e2, 0, 0);
      } else {
        const SerifRecord r = SerifAt(list, i);
        s.lists[t].emplace_back(r.flags, r.inner1, r.inner2, r.outer1, r.outer2);
      }
    }
  }
  return s;
}

// The values of each width statistic (types 0 to 3), sorted.
inline std::vector<std::vector<Fixed>> StatWidths(Obj font) {
  std::vector<std::vector<Fixed>> out(4);
  for (int32_t t = 0; t < 4; ++t) {
    Obj cluster = FontClustersOfType(font, t);
    for (int32_t g = 0; g < ClusterGroupCount(cluster); ++g) {
      ClusterGroup group;
      if (!Send<sel::GetNdxCluster_t>(cluster, g, &group) || !group.values) continue;
      for (int32_t k = 0; k < ArrayGetCount(group.values); ++k) out[t].push_back(MRealArrayGet(group.values, k));
    }
    std::sort(out[t].begin(), out[t].end());
  }
  return out;
}

// The widths a fresh computation gives: every numbered character's current
// hints, counted as the bookkeeping counts them.
inline std::vector<std::vector<Fixed>> FreshWidths(Obj font) {
  std::vector<std::vector<Fixed>> out(4);
  std::vector<Obj> characters;
  Send<sel::LODictForAll_t>(
      TagDictGet(font, tag::chars),
      [](int32_t, Obj value, intptr_t list, Obj) { reinterpret_cast<std::vector<Obj>*>(list)->push_back(value); },
      reinterpret_cast<intptr_t>(&characters), false);
  for (Obj ch : characters) {
    if (!ch || TagDictGetLong(ch, tag::charNum) < 0) continue;
    Obj hints = CharGetHints(ch);
    for (int32_t t = 0; t < 4; ++t) {
      Obj list = CharHintList(hints, t);
      for (int32_t k = 0; k < HintListCount(list); ++k) {
        if (t == 1 && (Send<sel::HintNdxFlags_t>(list, k) & kHintStoredMark)) continue;
        out[t].push_back(Send<sel::HintNdxWidth_t>(list, k));
      }
    }
  }
  for (auto& v : out) std::sort(v.begin(), v.end());
  return out;
}

// A fixture with a document manager for a document the test provides.
class HintCommandTest : public ModelTest {
 protected:
  void SetUp() override {
    InstallKipDocMan();
    SetPreferenceService(&prefs_);
    AppBaseBlackBoard();
    ObjectRelease(InternMName("CmdStack"));
    ModelTest::SetUp();
  }
  void Manage(Obj doc) {
    doc_ = ObjectRetain(doc);
    font_ = TagDictGet(doc_, tag::font);
    man_ = ObjectRetain(NewKipDocMan(doc_));
    // The font window is active: its history takes the commands.
    Send<sel::DMAttachFontBB_t>(man_);
    AppPushBB(KipDocManFontBB(man_));
  }
  void TearDown() override {
    if (man_) AppPopBB();
    ObjectRelease(man_);
    ObjectRelease(doc_);
    SetPreferenceService(nullptr);
    ModelTest::TearDown();
  }
  void Undo() { Send<sel::DMCmdUndoIt_t>(man_); }
  void Redo() { Send<sel::DMCmdRedoIt_t>(man_); }

  UndoDepth prefs_;
  Obj doc_ = nullptr, font_ = nullptr, man_ = nullptr;
};

}  // namespace kip::testing
