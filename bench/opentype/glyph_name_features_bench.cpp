// The glyph-name feature generator on the 65,535 glyph names and code
// points of member 0 of NotoSansCJK-Regular.ttc: the glyph set, the
// analysis and the writer (GenerateFeatureText with the shipped standard
// names).  The names come from fontTools once, untimed.  No peer: the goal
// is under a second in a release build.  A smoke run takes the first 1,000
// names of NimbusSans-Regular.otf.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/opentype/glyph_name_features.h"
#include "kip/testing/oracles.h"

namespace {

const char kNames[] = R"PY(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], fontNumber=0, lazy=True)
cmap = {}
for code, name in sorted(font.getBestCmap().items()):
    cmap.setdefault(name, code)
for n in font.getGlyphOrder()[:int(sys.argv[2])]:
    print(n, "%X" % cmap[n] if n in cmap else "-")
)PY";

const std::string kStandardNames = KIP_SOURCE_DIR "/formats/data/Mapping/standard.nam";

void GlyphNameFeatures(benchmark::State& state) {
  const std::string path =
      kip::testing::FindFont(kip::bench::SmokeRun() ? "NimbusSans-Regular.otf" : "NotoSansCJK-Regular.ttc");
  if (path.empty()) {
    state.SkipWithError("the font is missing (scripts/deps.sh installs it)");
    return;
  }
  const int limit = kip::bench::SmokeLimit(65535, 1000);
  const std::string out = kip::testing::RunPythonScript(kNames, {path, std::to_string(limit)});
  std::vector<OTFeatures::GlyphRecord> records;
  std::istringstream in(out);
  std::string name, code;
  while (in >> name >> code)
    records.emplace_back(name, std::vector<int32_t>{code == "-" ? -1 : static_cast<int32_t>(std::stol(code, nullptr, 16))});
  size_t bytes = 0;
  for (auto _ : state) {
    const OTFeatures::GlyphSet set(records);
    OTFeatures::CollectingErrorHandler handler;
    std::string text;
    OTFeatures::Generator().GenerateFeatureText(set, kStandardNames, &handler, &text);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["names"] = static_cast<double>(records.size());
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(GlyphNameFeatures)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace


