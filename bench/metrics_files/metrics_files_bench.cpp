// FMRW::FMRead of NimbusSans-Regular.afm (widths and kerning) into a font
// whose encoding holds every glyph name of the file, and AFMWrite's text of
// DejaVu Sans (every used character, every pair), beside fontTools' afmLib
// reading the same AFM and writing our DejaVu Sans AFM, each in the same
// run (counters "afmLib_read_ms", "afmLib_write_ms", ratios our CPU time /
// theirs; the goal is 0.5 or less).  Smoke runs (KIP_BENCH_SMOKE) leave the
// peers out.
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/metrics_files.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

const char* kAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
const char* kTtf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void Setup() {
  static const bool ready = [] {
    FailFrame frame;
    InstallModelClasses();
    InitShippedEncodings();
    return true;
  }();
  (void)ready;
}

// CPU seconds of this thread: benchmarks run on shared machines, so both
// sides are timed by the CPU time they use (the peer by Python's
// thread_time), which other work on the machine does not lengthen.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ImportNimbusAfm(benchmark::State& state) {
  Setup();
  FailFrame frame;
  std::vector<std::string> names;
  {
    std::ifstream in(kAfm);
    for (std::string line; std::getline(in, line);) {
      const size_t n = line.find("; N ");
      if (n == std::string::npos) continue;
      std::istringstream words(line.substr(n + 4));
      std::string w;
      words >> w;
      names.push_back(w);
    }
  }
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
    TagDictPutObj(font, tag::kernPairs, kTagPutAdopt, NewKerning());
    const double start = ThreadSeconds();
    const bool ok = FMRW::FMRead(font, kAfm, 3);
    ours += ThreadSeconds() - start;
    ++runs;
    benchmark::DoNotOptimize(ok);
  }
  state.counters["pairs"] = KerningPairCount(TagDictGet(font, tag::kernPairs));
  ObjectRelease(doc);
  const double mine = runs ? ours / runs : 0;
  state.counters["ours_ms"] = mine * 1000;
  if (kip::bench::SmokeRun()) return;
  const double afmlib = kip::bench::PeerLastNumber(
      "/usr/bin/python3 -c \"import sys,time\nfrom fontTools import afmLib\nn=5\nt=time.thread_time()\n"
      "for i in range(n): afmLib.AFM(sys.argv[1])\nprint((time.thread_time()-t)/n)\" '" +
      std::string(kAfm) + "' 2>/dev/null");
  state.counters["afmLib_read_ms"] = afmlib * 1000;
  state.counters["ratio_afmLib"] = afmlib > 0 ? mine / afmlib : 0;
}
BENCHMARK(BM_ImportNimbusAfm)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

void BM_ExportDejaVuAfm(benchmark::State& state) {
  Setup();
  FailFrame frame;
  Obj stream = ObjectRetain(NewFileStreamForPath(kTtf));
  Send<sel::MStreamOpen_t>(stream, kOpenRead);
  Obj font = TrueType::FontRead(stream);
  Send<sel::MStreamClose_t>(stream);
  ObjectRelease(stream);
  if (!font) {
    state.SkipWithError("DejaVuSans.ttf did not open");
    return;
  }
  Obj doc = ObjectRetain(NewDocument(font));
  EncodingRegister(1000, TagDictGet(font, tag::Encoding));
  const int32_t savedDefault = EncodingGetDefault();
  EncodingSetDefault(1000);
  PSFontOutputSetup(font, 1000, kPSDescentNegated);
  EncodingRegister(1000, TagDictGet(font, tag::Encoding));
  EncodingSetDefault(1000);
  std::string text;
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    text = AFMWrite::FMStreamWrite(font, 3);
    ours += ThreadSeconds() - start;
    ++runs;
  }
  EncodingSetDefault(savedDefault);
  EncodingRegister(1000, nullptr);
  ObjectRelease(doc);
  const std::string path = "/tmp/kip_metrics_files_bench.afm";
  std::ofstream(path, std::ios::binary) << text;
  const double mine = runs ? ours / runs : 0;
  state.counters["ours_ms"] = mine * 1000;
  state.counters["bytes"] = static_cast<double>(text.size());
  if (kip::bench::SmokeRun()) return;
  const double afmlib = kip::bench::PeerLastNumber(
      "/usr/bin/python3 -c \"import sys,time\nfrom fontTools import afmLib\na=afmLib.AFM(sys.argv[1])\nn=5\n"
      "t=time.thread_time()\nfor i in range(n): a.write(sys.argv[1]+'.out')\nprint((time.thread_time()-t)/n)\" '" +
      path + "' 2>/dev/null");
  state.counters["afmLib_write_ms"] = afmlib * 1000;
  state.counters["ratio_afmLib"] = afmlib > 0 ? mine / afmlib : 0;
}
BENCHMARK(BM_ExportDejaVuAfm)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace
