// Undoable edits on the model of the first 32,767 glyphs of member 0 of
// NotoSansCJK-Regular.ttc (outlines included), with an undo depth of 100:
//   - the font window's edit of every character: one edit command per
//     character (its outline moved and its width changed on the working
//     copy), each performed on its character's own history;
//   - undo of all of them, then redo of all of them, each through its
//     character's history as a character window would;
//   - the first change notification of a document (the users and
//     components maps built over every character).
// Each runs over the first 4,096, 16,384 and 32,767 characters, so the
// complexity line shows whether the cost grows linearly; the memory the
// histories hold is reported (resident size growth, in MiB).  No peer
// program keeps undo histories of a font this way, so there is no peer
// figure.  The fontTools dump runs once, untimed.  A smoke run builds the
// model of the first 40 glyphs (each job then covers those 40).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/model/char_edit.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/command.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace {

using namespace kip;

class DepthPrefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 100 : 0; }
};

struct Cjk {
  std::string error;
  bool ok = false;
  Obj doc = nullptr;
  Obj man = nullptr;
  std::vector<Obj> chars;
};

Cjk& CjkModel() {
  static DepthPrefs prefs;
  static Cjk cjk = [] {
    Cjk c;
    FailFrame frame;
    InstallModelClasses();
    InstallKipDocMan();
    SetModelClock(&kip::testing::FixedTestClock);
    SetPreferenceService(&prefs);
    const std::string path = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
    if (path.empty()) {
      c.error = "NotoSansCJK-Regular.ttc is missing (fonts-noto-cjk)";
      return c;
    }
    kip::testing::FontDump dump;
    c.ok = kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(kMaxFontGlyphs, 40), &dump, &c.error, true,
                                  false);
    if (!c.ok) return c;
    c.doc = kip::testing::BuildFontDocument(dump);
    c.man = ObjectRetain(NewKipDocMan(c.doc));
    Send<sel::LODictForAll_t>(
        TagDictGet(TagDictGet(c.doc, tag::font), tag::chars),
        [](int32_t, Obj ch, intptr_t arg, Obj) { reinterpret_cast<std::vector<Obj>*>(arg)->push_back(ch); },
        reinterpret_cast<intptr_t>(&c.chars), true);
    return c;
  }();
  return cjk;
}

#define NEED_CJK(state)                        \
  Cjk& cjk = CjkModel();                       \
  if (!cjk.ok) {                               \
    (state).SkipWithError(cjk.error.c_str());  \
    return;                                    \
  }

double ResidentMiB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// The edit a tool makes on the working copy.
void MoveAndWiden(Obj cmd, intptr_t, int32_t position) {
  Matrix m;
  MatrixSetTranslate(&m, (position % 7 + 1) * kFixedOne, 0);
  if (Obj path = TagDictGet(cmd, tag::path)) {
    Send<sel::Transform_t>(path, &m);
    TagDictPutObj(cmd, tag::path, 0, path);
    Send<sel::TagDictChanged_t>(cmd, tag::path);
  }
  TagDictPutMReal(cmd, tag::width, 0, TagDictGetMReal(cmd, tag::width) + 10 * kFixedOne);
  Send<sel::TagDictChanged_t>(cmd, tag::width);
}

std::vector<Obj> First(const Cjk& cjk, int64_t n) {
  return {cjk.chars.begin(), cjk.chars.begin() + std::min<int64_t>(n, static_cast<int64_t>(cjk.chars.size()))};
}

void EditAll(const Cjk& cjk, const std::vector<Obj>& chars) { DoCharCommand(cjk.man, chars, &MoveAndWiden, 0, 1016); }

// Undo (or redo) on every character's history, last edited first for undo.
void UndoAll(const Cjk& cjk, const std::vector<Obj>& chars, bool undo) {
  for (size_t k = 0; k < chars.size(); ++k) {
    Obj ch = chars[undo ? chars.size() - 1 - k : k];
    Send<sel::DMAttachCharBB_t>(cjk.man, ch);
    Send<sel::DMCharBBsPush_t>(cjk.man, ch);
    if (undo) {
      Send<sel::DMCmdUndoIt_t>(cjk.man);
    } else {
      Send<sel::DMCmdRedoIt_t>(cjk.man);
    }
    Send<sel::DMCharBBsPop_t>(cjk.man, ch);
    Send<sel::DMDetachCharBB_t>(cjk.man, ch);
  }
}

void FreeHistories(const Cjk& cjk, const std::vector<Obj>& chars) {
  for (Obj ch : chars) {
    DocManFreeCharUndos(cjk.man, ch);
    Send<sel::DMDetachCharBB_t>(cjk.man, ch);
  }
}

void BM_CjkEditEveryCharacter(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  const std::vector<Obj> chars = First(cjk, state.range(0));
  double grown = 0;
  for (auto _ : state) {
    const double before = ResidentMiB();
    EditAll(cjk, chars);
    state.PauseTiming();
    grown = ResidentMiB() - before;
    UndoAll(cjk, chars, true);
    FreeHistories(cjk, chars);
    state.ResumeTiming();
  }
  state.counters["chars"] = static_cast<double>(chars.size());
  state.counters["history_MiB"] = grown;
  state.SetComplexityN(static_cast<int64_t>(chars.size()));
}
BENCHMARK(BM_CjkEditEveryCharacter)->Arg(4096)->Arg(16384)->Arg(32767)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Undo of all the edits, or redo of all of them once undone.
void BM_CjkHistories(benchmark::State& state, bool undo) {
  NEED_CJK(state);
  FailFrame frame;
  const std::vector<Obj> chars = First(cjk, state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    EditAll(cjk, chars);
    if (!undo) UndoAll(cjk, chars, true);
    state.ResumeTiming();
    UndoAll(cjk, chars, undo);
    state.PauseTiming();
    if (!undo) UndoAll(cjk, chars, true);
    FreeHistories(cjk, chars);
    state.ResumeTiming();
  }
  state.counters["chars"] = static_cast<double>(chars.size());
  state.SetComplexityN(static_cast<int64_t>(chars.size()));
}
BENCHMARK_CAPTURE(BM_CjkHistories, UndoAll, true)
    ->Arg(4096)->Arg(16384)->Arg(32767)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CjkHistories, RedoAll, false)
    ->Arg(4096)->Arg(16384)->Arg(32767)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The first notification after opening builds both reference maps.
void BM_CjkFirstDictChanged(benchmark::State& state) {
  NEED_CJK(state);
  FailFrame frame;
  Obj target = cjk.chars.front();
  Obj pathName = TagNameOf(tag::path);
  for (auto _ : state) {
    state.PauseTiming();
    Send<sel::DMReleaseRefs_t>(cjk.man);
    state.ResumeTiming();
    Send<sel::DMDictChanged_t>(cjk.man, target, pathName, 3);
  }
  state.counters["chars"] = static_cast<double>(cjk.chars.size());
}
BENCHMARK(BM_CjkFirstDictChanged)->Unit(benchmark::kMillisecond);

}  // namespace
