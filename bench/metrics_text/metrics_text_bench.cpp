// AFMReadMetrics on NimbusSans-Regular's character metrics followed by
// 100,000 KPX lines over its glyph names, into a font with NimbusSans'
// encoding, beside fontTools' afmLib parsing the same file and FontForge
// merging it into NimbusSans-Regular.otf (mergeFeature), each in the same
// run (counters "afmLib_ms", "fontforge_ms", ratios our time / theirs).
// Smoke runs (KIP_BENCH_SMOKE) read 100 pairs and leave the peers out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/afm_metrics.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

const char* kAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
const char* kOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// The test file: the source's header and character metrics, then n pairs.
std::string MakeAfm(int pairs, std::vector<std::string>* names) {
  // If the file cannot be read, the loop below never runs, names stays empty, and the text gets a
  // pair count but no KPX lines.
  std::ifstream in(kAfm);
  std::string line, head;
  while (std::getline(in, line)) {
    head += line + "\n";
    std::istringstream words(line);
    std::string w;
    // The glyph name is the word after a lone "N", so "C 65 ; WX 667 ; N A ;" yields "A"; header
    // lines without such a word add nothing.
    while (words >> w) {
      if (w == "N") {
        words >> w;
        names->push_back(w);
        break;
      }
    }
    // The test comes after the append, so the EndCharMetrics line is kept while the source's own
    // kerning is left out.
    if (line.rfind("EndCharMetrics", 0) == 0) break;
  }
  std::string text = head + "StartKernData\nStartKernPairs " + std::to_string(pairs) + "\n";
  // The 1 keeps n from being a zero divisor when no names were found.
  const size_t n = names->empty() ? 1 : names->size();
  for (int i = 0; i < pairs && !names->empty(); ++i) {
    const std::string& l = (*names)[static_cast<size_t>(i) % n];
    // For a fixed left name, i / n moves the right name one place on with each round, so no pair
    // of indices recurs before n * n pairs. With n = 10, i = 2 gives names 2 and 4, and i = 12
    // gives 2 and (1 + 84) % 10 = 5.
    const std::string& r = (*names)[(static_cast<size_t>(i) / n + static_cast<size_t>(i) * 7) % n];
    // Values run from 0 down to -119 and start over: i = 250 gives -10.
    text += "KPX " + l + " " + r + " " + std::to_string(-(i % 120)) + "\n";
  }
  text += "EndKernPairs\nEndKernData\nEndFontMetrics\n";
  return text;
}

void BM_AfmKpx(benchmark::State& state) {
  FailFrame frame;
  InstallModelClasses();
  InitShippedEncodings();
  const int pairs = kip::bench::SmokeRun() ? 100 : 100000;
  std::vector<std::string> names;
  const std::string text = MakeAfm(pairs, &names);
  const std::string path = "/tmp/kip_metrics_text_bench.afm";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the peers open it.
  std::ofstream(path, std::ios::binary) << text;
  // A font whose encoding holds every glyph name of the file.
  Obj font = NewDefaultFont(kClass_OutlineFont);
  Obj doc = ObjectRetain(NewDocument(font));
  Obj vector = NewPSArray(static_cast<int32_t>(names.size()));
  TagDictPutObj(font, tag::Encoding, kTagPutAdopt, vector);
  for (size_t i = 0; i < names.size(); ++i) {
    Obj name = InternMName(names[i].c_str());
    Send<sel::PsOpPut_t>(vector, static_cast<int32_t>(i), name);
    ObjectRelease(name);
  }
  TagDictPutLong(font, tag::maxChars, 0, static_cast<int32_t>(names.size()));
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    // Each pass fills a new stream before the clock starts, so ours_ms covers the parse alone,
    // while the library's own time includes the filling. The font is not reset between passes.
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    auto n = static_cast<int32_t>(text.size());
    StreamWrite(heap, &n, text.data());
    // Writing leaves the position at the end; the reader has to start from the first byte.
    Send<sel::MStreamSetPosition_t>(heap, 0);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = AFMReadMetrics(font, heap, kMetricsWidths | kMetricsKerning);
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    benchmark::DoNotOptimize(ok);
    ObjectRelease(heap);
  }
  ObjectRelease(doc);
  state.counters["ours_ms"] = runs ? ours / runs * 1000 : 0;
  if (kip::bench::SmokeRun()) return;
  // Only the parse is timed, not Python's start or the import.
  const double afmlib = kip::bench::PeerLastNumber(
      "/usr/bin/python3 -c \"import sys,time\nfrom fontTools import afmLib\nt=time.perf_counter()\n"
      "afmLib.AFM(sys.argv[1])\nprint(time.perf_counter()-t)\" '" +
      path + "' 2>/dev/null");
  // The font is opened before the clock starts, so only the merge counts.
  const double fontforge = kip::bench::PeerLastNumber(
      std::string("/usr/bin/python3 -c \"import sys,time,fontforge\nf=fontforge.open(sys.argv[2])\n"
                  "t=time.perf_counter()\nf.mergeFeature(sys.argv[1])\nprint(time.perf_counter()-t)\" '") +
      path + "' '" + kOtf + "' 2>/dev/null");
  const double mine = runs ? ours / runs : 0;
  state.counters["afmLib_ms"] = afmlib * 1000;
  state.counters["fontforge_ms"] = fontforge * 1000;
  // Both sides are in seconds: 0.05 against 0.5 gives 0.1, and below 1 means ours is faster. A 0
  // stands for a peer without a usable time.
  state.counters["ratio_afmLib"] = afmlib > 0 ? mine / afmlib : 0;
  state.counters["ratio_fontforge"] = fontforge > 0 ? mine / fontforge : 0;
}
BENCHMARK(BM_AfmKpx)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace
