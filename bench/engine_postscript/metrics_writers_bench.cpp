// Writing the AFM and PFM files of a record with 20,000 kerning pairs (500
// glyphs, 256 of them encoded, 40 pairs each) with WriteAFM and WritePFM,
// beside fontTools' afmLib writing the same AFM (read from ours first, not
// timed), in the same run.  Counters: processor milliseconds of each (the
// best of the iterations), the file sizes and ratio_afm_to_afmlib (goal at
// most 0.5).  Under KIP_BENCH_SMOKE=1 a record of 100 pairs is written and
// the peer is skipped.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/peer_run.h"
#include "kip/engine/font/fontinfo.h"
#include "kip/engine/postscript/metrics_writers.h"

namespace {

// Full size runs when the variable is unset or exactly "0"; any other value, even an empty one,
// selects the smoke run.
bool Smoke() {
  const char* s = std::getenv("KIP_BENCH_SMOKE");
  return s != nullptr && std::strcmp(s, "0") != 0;
}

// Counts only the processor time of the calling thread, so time spent blocked on the disk stays
// out of the figures. Only the difference of two calls has a meaning.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Builds the record in two passes: glyph entries with name, width, box and code first, then the
// kerning pairs. The returned record owns every entry through glyphMetrics.
std::unique_ptr<eng::FONTINFO> Record(int glyphs, int pairsEach) {
  auto info = std::make_unique<eng::FONTINFO>();
  info->encoding = std::make_unique<eng::ENCODING>();
  info->encoding->Clear();
  info->encodingKind = 0;
  char name[32];
  for (int g = 0; g < glyphs; ++g) {
    std::snprintf(name, sizeof name, "glyph%03d", g);
    auto entry = std::make_unique<eng::GLYPHMETRICS>();
    entry->SetName(name);
    entry->width = 300 + g % 400;
    entry->bbox.Set(10, -20, 200 + g % 300, 700);
    if (g < 256) info->encoding->SetName(g, name);
    info->glyphMetrics.push_back(std::move(entry));
  }
  for (int g = 0; g < glyphs; ++g) {
    for (int k = 0; k < pairsEach; ++k) {
      eng::KERNPAIR p;
      // The step of 13 shares no factor with 500 or 20, so one glyph never gets the same
      // right-hand partner twice. Glyph 499 with k = 39 gives (3493 + 507 + 1) % 500 = 1; its
      // value is -1 - 538 % 90 = -89. Values stay within -90 to -1, so no pair is zero.
      p.right = (g * 7 + k * 13 + 1) % glyphs;
      p.value = -1 - (g + k) % 90;
      info->glyphMetrics[static_cast<size_t>(g)]->kernPairs.pairs.Append(&p, 1);
    }
  }
  eng::AssignString(&info->fontName, "Bench-Regular");
  eng::AssignString(&info->familyName, "Bench");
  return info;
}

void WriteMetricsFiles(benchmark::State& state) {
  const bool smoke = Smoke();
  auto info = smoke ? Record(20, 5) : Record(500, 40);
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/kip_metrics_bench_XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string afm = std::string(folder) + "/b.afm";
  const std::string pfm = std::string(folder) + "/b.pfm";
  double bestAfm = 1e300, bestPfm = 1e300;
  for (auto _ : state) {
    double t = CpuNow();
    if (eng::WriteAFM(info.get(), afm.c_str(), 0) != 0) state.SkipWithError("WriteAFM failed");
    bestAfm = std::min(bestAfm, CpuNow() - t);
    // The clock restarts here so that the PFM time does not include the AFM write.
    t = CpuNow();
    if (eng::WritePFM(info.get(), pfm.c_str(), 0, nullptr) != 0) state.SkipWithError("WritePFM failed");
    bestPfm = std::min(bestPfm, CpuNow() - t);
  }
  // A file that cannot be opened counts as 0 bytes. Both returns must be long, or the lambda's
  // return type could not be deduced.
  auto size = [](const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0L;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
  };
  // These are the products of the Record arguments above, 20 * 5 and 500 * 40, and must change
  // with them.
  state.counters["pairs"] = smoke ? 100 : 20000;
  state.counters["afm_ms"] = bestAfm;
  state.counters["pfm_ms"] = bestPfm;
  state.counters["afm_bytes"] = static_cast<double>(size(afm));
  state.counters["pfm_bytes"] = static_cast<double>(size(pfm));
  if (!smoke) {
    // The peer reads the AFM left by the last iteration and writes its own copy into the same
    // folder, so this has to run before the folder is removed.
    const std::string command = "/usr/bin/python3 '" KIP_METRICS_PEER_SCRIPT "' '" + afm + "' '" + std::string(folder) +
                                "/peer.afm' 5";
    const double peer = kip::bench::PeerLastNumber(command) * 1000;
    state.counters["afmlib_ms"] = peer;
    state.counters["ratio_afm_to_afmlib"] = peer > 0 ? bestAfm / peer : 0;
    std::printf("WriteAFM %.2f ms, WritePFM %.2f ms, afmLib writing the same AFM %.2f ms: ratio %.3f (goal <= 0.5)\n",
                bestAfm, bestPfm, peer, peer > 0 ? bestAfm / peer : 0.0);
  }
  std::system((std::string("rm -rf '") + folder + "'").c_str());
}

}  // namespace

BENCHMARK(WriteMetricsFiles)->Unit(benchmark::kMillisecond)->Iterations(5);
