// The character operations on the largest glyph of member 0 of
// NotoSansCJK-Regular.ttc: of the 20 glyphs with the longest charstrings,
// the one with the most points (fontTools' RecordingPen, run once, untimed;
// a smoke run takes the glyph of "A"):
//   - CharPick of a click in the middle of the glyph's box, every layer
//     asked (hints, width, fill, zones, vertical lines), with the selection
//     cleared before each pick;
//   - CharApplyEdit of the whole glyph moved (the deep copy, the transform
//     and the recorded command; the command is freed, not performed).
// The goal is 16 ms for each on the largest glyph.  No peer program has
// these operations, so there is no peer figure.
#include <benchmark/benchmark.h>

#include <locale>
#include <sstream>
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

// Prints "upem N", then the chosen glyph's outline as "m x y", "l x y",
// "c x1 y1 x2 y2 x3 y3" and "z" lines (font units).
constexpr const char* kLargestGlyphScript = R"PY(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.basePen import decomposeQuadraticSegment
f = TTFont(sys.argv[1], fontNumber=0, lazy=True)
gs = f.getGlyphSet()
if sys.argv[2] == "smoke":
    names = [f.getBestCmap()[0x41]]
else:
    top = f['CFF '].cff.topDictIndex[0]
    offs = top.CharStrings.charStringsIndex.offsets
    longest = sorted(range(len(offs) - 1), key=lambda i: offs[i] - offs[i + 1])[:20]
    names = [top.charset[i] for i in longest]
best = None
for n in names:
    p = RecordingPen()
    gs[n].draw(p)
    count = sum(1 for op, a in p.value if op in ("moveTo", "lineTo", "curveTo"))
    if best is None or count > best[0]:
        best = (count, n, p.value)
print("upem %d" % f['head'].unitsPerEm)
for op, a in best[2]:
    if op == "moveTo":
        print("m %r %r" % a[0])
    elif op == "lineTo":
        print("l %r %r" % a[0])
    elif op == "curveTo":
        print("c %r %r %r %r %r %r" % (a[0] + a[1] + a[2]))
    elif op in ("closePath", "endPath"):
        print("z")
)PY";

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
    bool ran = false;
    const std::string text = kip::testing::RunPythonScript(
        kLargestGlyphScript, {path, kip::bench::SmokeRun() ? "smoke" : "all"}, &ran);
    if (!ran) {
      m.error = "the glyph script failed: " + text;
      return m;
    }
    m.doc = ObjectRetain(NewDocumentWithNewFont());
    m.man = ObjectRetain(NewKipDocMan(m.doc));
    m.largest = FontGetChar(TagDictGet(m.doc, tag::font), 65, nullptr, 1);
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double k = 0;
    Obj contour = nullptr;
    for (std::string op; in >> op;) {
      if (op == "upem") {
        double upem = 0;
        in >> upem;
        k = upem > 0 ? 125.0 / upem : 0;
        EmScaleSetPair(125 << 16, static_cast<Fixed>(upem) << 16);
      } else if (op == "m") {
        double x, y;
        in >> x >> y;
        contour = NewCubicPath();
        Send<sel::Moveto_t>(contour, DoubleToFixed(x * k), DoubleToFixed(y * k));
      } else if (op == "l" && contour) {
        double x, y;
        in >> x >> y;
        Send<sel::Lineto_t>(contour, DoubleToFixed(x * k), DoubleToFixed(y * k));
      } else if (op == "c" && contour) {
        double v[6];
        for (double& d : v) in >> d;
        Send<sel::Curveto_t>(contour, DoubleToFixed(v[0] * k), DoubleToFixed(v[1] * k), DoubleToFixed(v[2] * k),
                             DoubleToFixed(v[3] * k), DoubleToFixed(v[4] * k), DoubleToFixed(v[5] * k));
      } else if (op == "z" && contour) {
        Send<sel::Close_t>(contour);
        Send<sel::PathCleanup_t>(contour);
        CompPathAppend(TagDictGet(m.largest, tag::path), contour);
        contour = nullptr;
      }
    }
    m.triples = Send<sel::PathCountTriples_t>(TagDictGet(m.largest, tag::path));
    m.ok = m.triples > 0;
    if (!m.ok) m.error = "no outline read: " + text.substr(0, 200);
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
