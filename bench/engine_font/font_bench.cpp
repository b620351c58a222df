// Glyph look-up of the engine font on DejaVuSans and member 0 of the Noto
// CJK collection (65,535 glyphs), beside fontTools on the same jobs in the
// same run (counters "fontTools_ms" and "ratio" = our time / fontTools'):
//   names:    the name order built anew, then every glyph found by name
//             (fontTools: the reverse glyph map rebuilt, then getGlyphID of
//             every name);
//   unicodes: Unicode values given to every glyph from its name through
//             the Adobe Glyph List (fontTools: agl.toUnicode of every name).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"

#include "../truetype/peer.h"

namespace {

using bench_truetype::Job;
using bench_truetype::kJobs;

// Takes the font path, the job and the number of runs, and prints the mean seconds per run.
// Opening the font and fetching the glyph order happen before the clock starts. Any job other than
// "names" runs the Unicode branch, so the words passed to Report must match.
const char* kPeer = R"(
import sys, time
from fontTools.ttLib import TTFont
from fontTools import agl
path, job, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
font = TTFont(path, fontNumber=0, lazy=True)
order = font.getGlyphOrder()
start = time.perf_counter()
for _ in range(runs):
    if job == "names":
        font.getReverseGlyphMap(rebuild=True)
        for n in order: font.getGlyphID(n)
    else:
        for n in order: agl.toUnicode(n)
print((time.perf_counter() - start) / runs)
)";

const char* kNames = R"(
import sys
from fontTools.ttLib import TTFont
sys.stdout.write("\n".join(TTFont(sys.argv[1], fontNumber=0, lazy=True).getGlyphOrder()))
)";

// Glyph names of font 0 in glyph order, so that a name's position is its glyph id. The result is
// empty when the script cannot be written or prints nothing, which the benchmarks turn into a
// skip.
std::vector<std::string> GlyphNames(const char* path) {
  FILE* script = std::fopen("/tmp/kip_font_bench_names.py", "w");
  if (script == nullptr) return {};
  std::fputs(kNames, script);
  std::fclose(script);
  std::vector<std::string> names;
  const std::string command = std::string("/usr/bin/python3 /tmp/kip_font_bench_names.py '") + path + "'";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    // The last name arrives without a newline; strcspn then stops at the terminating zero and the
    // name is kept whole.
    char line[1024];
    while (std::fgets(line, sizeof line, p) != nullptr) names.emplace_back(line, std::strcspn(line, "\n"));
    ::pclose(p);
  }
  return names;
}

// The glyphs get names but no outlines, since both jobs work from names alone. Appending in order
// makes glyph i carry names[i].
std::unique_ptr<eng::FONT> FontOf(const std::vector<std::string>& names) {
  auto font = std::make_unique<eng::FONT>(0);
  for (const std::string& n : names) {
    auto* g = new eng::GLYPH(1);
    g->SetName(n.c_str(), 0);
    font->AppendGlyph(g);
  }
  return font;
}

// Read once, on the first call. The table is static because fonts are given its address and it
// must outlive them.
const eng::NAMETABLE& Agl() {
  static const eng::NAMETABLE table = [] {
    eng::NAMETABLE t;
    t.Read(KIP_SOURCE_DIR "/engine/font/tests/data/agl.nam");
    return t;
  }();
  return table;
}

// Takes ours in seconds per iteration. With ours 0.02 and a peer of 0.1, the counters show 20 ms,
// 100 ms and a ratio of 0.2; a ratio of 0 means there is no peer time.
void Report(benchmark::State& state, const Job& job, const char* kind, double ours) {
  const double peer = bench_truetype::PeerSeconds(kPeer, job.path, kind, 3);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontTools_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

// Call it after the benchmark loop, when the iteration count is final.
double Seconds(std::chrono::steady_clock::time_point start, benchmark::State& state) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(state.iterations());
}

void BM_NameOrderAndLookUps(benchmark::State& state) {
  const Job& job = kJobs[state.range(0)];
  state.SetLabel(job.name);
  const std::vector<std::string> names = GlyphNames(job.path);
  if (names.empty()) {
    state.SkipWithError("font missing or fontTools missing");
    return;
  }
  auto font = FontOf(names);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Dropped in every iteration, so that each one pays for building the order as well as for the
    // look-ups, as the peer does with its rebuilt map.
    font->DiscardNameOrder();
    int index = -1;
    for (const std::string& n : names) font->FindGlyphByName(n.c_str(), &index, 1);
    benchmark::DoNotOptimize(index);
  }
  Report(state, job, "names", Seconds(start, state));
}

void BM_AssignUnicodesFromNames(benchmark::State& state) {
  const Job& job = kJobs[state.range(0)];
  state.SetLabel(job.name);
  const std::vector<std::string> names = GlyphNames(job.path);
  if (names.empty() || Agl().Count() == 0) {
    state.SkipWithError("font, fontTools or the AGL table missing");
    return;
  }
  auto font = FontOf(names);
  font->nameTable = &Agl();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    font->AssignUnicodesFromNames(0, nullptr);
    benchmark::DoNotOptimize(font->GetGlyph(0));
  }
  Report(state, job, "unicodes", Seconds(start, state));
}

// The arguments are indices into kJobs.
BENCHMARK(BM_NameOrderAndLookUps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignUnicodesFromNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
