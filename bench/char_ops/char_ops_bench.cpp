// The character operations on the glyph with the most anchors among the
// first 4,096 glyphs of member 0 of NotoSansCJK-Regular.ttc (outlines
// included; a smoke run takes the first 40):
//   - CharPick of a click in the middle of the glyph's box, every layer
//     asked (hints, width, fill, zones, vertical lines), with the selection
//     cleared before each pick;
//   - CharApplyEdit of the whole glyph moved (the deep copy, the transform
//     and the recorded command; the command is freed, not performed).
// The goal is 16 ms for each on the largest glyph.  No peer program has
// these operations, so there is no peer figure.  The fontTools dump runs
// once, untimed.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/model/char_ops.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace {

using namespace kip;

class Prefs : public PreferenceService {
 public:
  int32_t PrefGetValue(int n) override { return n == 24 ? 10 : n == 17 ? 3 : 0; }
};

struct Model {
  std::string error;
  bool ok = false;
  Obj doc = nullptr;
  Obj man = nullptr;
  Obj largest = nullptr;
  int32_t triples = 0;
};

Model& CjkLargest() {
  static Prefs prefs;
  static Model model = [] {
    Model m;
    FailFrame frame;
    InstallModelClasses();
    InstallKipDocMan();
    AppBaseBlackBoard();
    SetModelClock(&kip::testing::FixedTestClock);
    SetPreferenceService(&prefs);
    const std::string path = kip::testing::FindFont("NotoSansCJK-Regular.ttc");
    if (path.empty()) {
      m.error = "NotoSansCJK-Regular.ttc is missing (fonts-noto-cjk)";
      return m;
    }
    kip::testing::FontDump dump;
    m.ok = kip::testing::DumpFont(path, 0, kip::bench::SmokeLimit(4096, 40), &dump, &m.error, true, false);
    if (!m.ok) return m;
    m.doc = kip::testing::BuildFontDocument(dump);
    m.man = ObjectRetain(NewKipDocMan(m.doc));
    EmScaleSetPair(125 << 16, dump.unitsPerEm << 16);
    Obj font = TagDictGet(m.doc, tag::font);
    for (const auto& g : dump.glyphs) {
      Obj ch = FontGetChar(font, g.number, nullptr, 0);
      Obj outline = ch ? TagDictGet(ch, tag::path) : nullptr;
      const int32_t n = outline ? Send<sel::PathCountTriples_t>(outline) : 0;
      if (n > m.triples) {
        m.triples = n;
        m.largest = ch;
      }
    }
    m.ok = m.largest != nullptr;
    if (!m.ok) m.error = "no glyph with an outline";
    return m;
  }();
  return model;
}

#define NEED_MODEL(state)                        \
  Model& model = CjkLargest();                   \
  if (!model.ok) {                               \
    (state).SkipWithError(model.error.c_str());  \
    return;                                      \
  }

void BM_CharPickLargestGlyph(benchmark::State& state) {
  NEED_MODEL(state);
  FailFrame frame;
  FixRect box;
  CharGetBBox(model.largest, &box);
  const Fixed cx = box.left / 2 + box.right / 2, cy = box.bottom / 2 + box.top / 2;
  const FixRect pick{cx - kFixedOne / 4, cy - kFixedOne / 4, cx + kFixedOne / 4, cy + kFixedOne / 4};
  PointEditResult r;
  for (auto _ : state) {
    CharPick(model.largest, kFixRectEmpty, 0, 0, 0, nullptr);
    benchmark::DoNotOptimize(CharPick(model.largest, pick, 0, 3, 0x1F, &r));
  }
  state.counters["anchors"] = model.triples;
}
BENCHMARK(BM_CharPickLargestGlyph)->Unit(benchmark::kMillisecond);

void BM_CharApplyEditWholeGlyph(benchmark::State& state) {
  NEED_MODEL(state);
  FailFrame frame;
  Matrix m;
  MatrixSetTranslate(&m, 5 * kFixedOne, -3 * kFixedOne);
  for (auto _ : state) {
    Obj cmd = CharApplyEdit(model.largest, nullptr, LayerPath(), kSelWholePath, m, kNoJoin, model.man, nullptr, 1016);
    ObjectFree(cmd);
  }
  state.counters["anchors"] = model.triples;
}
BENCHMARK(BM_CharApplyEditWholeGlyph)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
