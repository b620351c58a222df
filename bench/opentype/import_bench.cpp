// The whole OpenType import (OTF_READER::Import with the open dispatcher's
// flags 0x2AE2, layout included) of member 0 of NotoSansCJK-Regular.ttc
// (65,535 glyphs) and of DejaVuSans.ttf, beside FontForge (python3-fontforge)
// opening the same file in the same run.  Counters: "ours_ms",
// "fontforge_ms", "speedup" = FontForge's time / ours, and "peak_rss_mb" of
// this process.  A smoke run imports NimbusSans-Regular.otf once and leaves
// FontForge out.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/otf_reader.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"

namespace {

// Times a full font import from memory against a peer that opens the same file from disk in its
// own process. The file is read once up front, and each pass then builds a new font, layout model
// and reader around those bytes. A private clock covers the work up to the end of the import and
// supplies the reported comparison, while tearing down the font is kept out of both clocks.
const char* kPeer = R"PY(
import sys, time
import fontforge
path = sys.argv[1]
name = path
if path.endswith(".ttc"):
    name = path + "(" + fontforge.fontsInFile(path)[0] + ")"
start = time.perf_counter()
f = fontforge.open(name)
f.close()
print(time.perf_counter() - start)
)PY";

// Returns the seconds of a single open and close. The clock starts inside the script, so starting
// Python and loading its modules do not count.
double FontForgeSeconds(const std::string& path) {
  const std::string script = "/tmp/kip_opentype_import_peer.py";
  std::ofstream(script) << kPeer;
  return kip::bench::PeerLastNumber(std::string(kip::testing::Python()) + " " + script + " '" + path + "' 2>/dev/null");
}

// Imports one file repeatedly and reports the mean. In a smoke run the file argument is ignored in
// favour of the small font.
void Import(benchmark::State& state, const char* file) {
  const bool smoke = kip::bench::SmokeRun();
  const std::string path = kip::testing::FindFont(smoke ? "NimbusSans-Regular.otf" : file);
  if (path.empty()) {
    state.SkipWithError("the font is missing (scripts/deps.sh installs it)");
    return;
  }
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    eng::TTF_FILE_RAM stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Held by pointer so that the font can be destroyed inside the pause below, ahead of the
    // layout and reader, which live until the end of the pass.
    auto font = std::make_unique<eng::FONT>(1);
    eng::OT_DATA layout;
    eng::OTF_READER reader(&layout);
    reader.fontOffset = eng::OTF_FONT::MemberOffsets(&stream).front();
    // Any result but 0 is a failure and ends the benchmark, before the peer is run.
    if (reader.Import(&stream, font.get(), nullptr, 0, eng::kImportOpenFlags) != 0) {
      state.SkipWithError("the import failed");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["glyphs"] = font->GlyphCount();
    state.PauseTiming();
    font.reset();
    state.ResumeTiming();
  }
  const double ours = seconds / static_cast<double>(state.iterations());
  const double peer = smoke ? 0 : FontForgeSeconds(path);
  // The peak covers this process since its start, without the peer's child process. It never
  // falls, so a benchmark that runs second reports at least the peak of the first. Linux gives it
  // in kilobytes, hence the division by 1,024.
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontforge_ms"] = peer * 1e3;
  // The peer's time over ours, so above 1 means that the import here is faster; 0 means not
  // measured.
  state.counters["speedup"] = peer > 0 && ours > 0 ? peer / ours : 0;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ImportCjk(benchmark::State& state) { Import(state, "NotoSansCJK-Regular.ttc"); }
void BM_ImportDejaVuSans(benchmark::State& state) { Import(state, "DejaVuSans.ttf"); }
BENCHMARK(BM_ImportCjk)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));
BENCHMARK(BM_ImportDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
