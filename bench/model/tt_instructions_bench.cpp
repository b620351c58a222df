// The statistics and the TrueType program generator: 50,000 ClusterAddValue
// calls into one Cluster (values spread so that a few hundred groups form,
// each call a linear search of them), and InstructGlyph over every glyph of
// Nimbus Sans with the stem hints of its Type 1 form and the test CVT (the
// glyphs converted once, untimed).  No peer makes these programs; the
// figures are glyphs and values per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hint_support.h"
#include "kip/model/clusters.h"
#include "kip/model/glyph_forms.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/model/paths.h"
#include "kip/model/tt_instructions.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace {

using namespace kip;

// Times the two halves of the hinting work. The first benchmark feeds a repeatable stream of
// pseudo-random values into a fresh cluster on each pass. The second draws on a fixture built
// once, on first use: it reads a font and its Type 1 hints, gathers the stem statistics, builds
// the CVT from them and converts the characters, so that the timed loop does nothing but make and
// free programs. Both share the process-wide model classes, which must be installed before an
// object is made.
void BM_ClusterAddValue(benchmark::State& state) {
  InstallModelClasses();
  FailFrame frame;
  const int32_t n = 50000;
  std::vector<Fixed> values(static_cast<size_t>(n));
  uint32_t seed = 12345;
  for (Fixed& v : values) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<Fixed>((seed >> 8) % (1000u << 16));  // 0 to 1000 units
  }
  // 5 units in 16.16 fixed point, that is 327,680.
  const Fixed tolerance = 5 << 16;
  int32_t groups = 0;
  for (auto _ : state) {
    Obj c = ObjectRetain(NewCluster());
    for (Fixed v : values) ClusterAddValue(c, v, tolerance);
    groups = ClusterGroupCount(c);
    // Releasing a cluster is left out of the time; the pause keeps the figure to creating it,
    // adding values and counting groups.
    state.PauseTiming();
    ObjectRelease(c);
    state.ResumeTiming();
  }
  state.counters["groups"] = groups;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ClusterAddValue)->Unit(benchmark::kMillisecond);

// Exactly one of two states holds: ok is true and the rest is filled, or ok is false and error
// tells why. The glyphs are retained here, the characters are not.
struct Hinted {
  std::string error;
  bool ok = false;
  Obj doc = nullptr;
  std::vector<std::pair<Obj, Obj>> glyphs;  // glyph, character
  TrueTypeState state;
};

// Builds the fixture inside a static initializer, so later calls return the same object at no
// cost. Each early return leaves ok false, which the caller must test before using glyphs or
// state.
Hinted& Nimbus() {
  static Hinted h = [] {
    Hinted r;
    InstallModelClasses();
    SetModelClock(&kip::testing::FixedTestClock);
    const std::string otf = kip::testing::FindFont("NimbusSans-Regular.otf");
    const std::string t1 = kip::testing::FindFont("NimbusSans-Regular.t1");
    const std::string tool = kip::testing::FindTool("t1disasm");
    if (otf.empty() || t1.empty() || tool.empty()) {
      r.error = "NimbusSans-Regular (fonts-urw-base35) or t1disasm (t1utils) is missing";
      return r;
    }
    kip::testing::Type1Hints hints;
    kip::testing::FontDump dump;
    if (!kip::testing::ReadType1Hints(tool, t1, &hints, &r.error) ||
        !kip::testing::DumpFont(otf, 0, kMaxFontGlyphs, &dump, &r.error, true, false)) {
      return r;
    }
    FailFrame frame;
    r.doc = kip::testing::BuildFontDocument(dump);
    Obj font = TagDictGet(r.doc, tag::font);
    Obj chars = TagDictGet(font, tag::chars);
    EmScaleSetPair(125 << 16, dump.unitsPerEm << 16);
    // Keeps the characters found in the document in dump order, because conversion has to wait
    // until the statistics of the whole font are in.
    std::vector<Obj> order;
    for (const auto& g : dump.glyphs) {
      Obj ch = Send<sel::LODictGet_t>(chars, g.number);
      if (!ch) continue;
      if (Obj path = TagDictGet(ch, tag::path)) PathCorrectDirection(path);
      auto it = hints.glyphs.find(g.name);
      // A glyph without Type 1 hints adds nothing to the statistics but is still measured and
      // converted.
      if (it != hints.glyphs.end()) FontStatsAddHints(font, kip::testing::PutType1Hints(ch, it->second));
      CharMeasureZones(ch);
      order.push_back(ch);
    }
    r.state.font = font;
    // Must follow the loop above: the CVT is built from the font after every character's hints
    // were added, and the conversion below already takes this state.
    kip::testing::BuildTestCvt(font, &r.state);
    for (Obj ch : order) {
      if (Obj g = Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &r.state)) r.glyphs.push_back({ObjectRetain(g), ch});
    }
    // Set only after the conversion, so the glyphs above are made with the default options and
    // only InstructGlyph sees this one.
    r.state.options = kTTInstructGlyphs;
    r.ok = true;
    return r;
  }();
  return h;
}

void BM_InstructGlyph(benchmark::State& state) {
  Hinted& h = Nimbus();
  if (!h.ok) {
    state.SkipWithError(h.error.c_str());
    return;
  }
  FailFrame frame;
  int32_t made = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter shows the programs of one pass and not a sum over the
    // iterations.
    made = 0;
    for (const auto& [glyph, ch] : h.glyphs) {
      Obj p = InstructGlyph(glyph, ch, &h.state);
      // A glyph may yield no program; it still counts as an item processed but not as a program
      // made.
      if (p) {
        ++made;
        ObjectFree(p);
      }
    }
  }
  state.counters["glyphs"] = static_cast<double>(h.glyphs.size());
  state.counters["programs"] = made;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(h.glyphs.size()));
}
BENCHMARK(BM_InstructGlyph)->Unit(benchmark::kMillisecond);

}  // namespace
