// LoadFontFile into the engine's font builder on DejaVuSans, the URW
// NimbusSans Type 1 font and member 0 of the Noto CJK collection (its
// TrueType side: PostScript outlines are left to the installed loader),
// beside FontForge opening the same font in the same run (counters
// "FontForge_ms" and "ratio_FontForge", ours / theirs).  Smoke runs read
// the small edge-case fixture and leave FontForge out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "common/smoke.h"
#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer_builder.h"

namespace {

struct Case {
  const char* name;
  const char* path;
};

const Case kCases[] = {
    {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"NimbusSans-Regular.t1", "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"},
    {"NotoSansCJK member 0 (TrueType side)", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
};

const char* kPeer = R"PY(
import sys, time
import fontforge
path = sys.argv[1]
start = time.perf_counter()
f = fontforge.open(path if not path.endswith(".ttc") else path + "(" + fontforge.fontsInFile(path)[0] + ")")
f.close()
print(time.perf_counter() - start)
)PY";

double FontForgeSeconds(const std::string& path) {
  if (kip::bench::SmokeRun()) return 0;
  FILE* script = std::fopen("/tmp/kip_files_peer.py", "w");
  if (script == nullptr) return 0;
  std::fputs(kPeer, script);
  std::fclose(script);
  double seconds = 0;
  if (FILE* p = ::popen(("/usr/bin/python3 /tmp/kip_files_peer.py '" + path + "' 2>/dev/null").c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
  }
  return seconds;
}

// Only member 0 is read.
class FirstMember : public eng::bv2kip_transfer_send {
 public:
  bool choice(int32_t index) override { return index == 0; }
};

void BM_LoadFontFile(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const bool smoke = kip::bench::SmokeRun();
  const std::string path = smoke ? KIP_FILES_FIXTURE : c.path;
  state.SetLabel(c.name);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    FirstMember receiver;
    if (eng::LoadFontFile(eng::kOpenFromPath, path.c_str(), 0, nullptr, &receiver) != 0) {
      state.SkipWithError("the font did not load");
      return;
    }
    benchmark::DoNotOptimize(receiver.get_font());
  }
  const double ours =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  const double fontForge = FontForgeSeconds(path);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["FontForge_ms"] = fontForge * 1e3;
  state.counters["ratio_FontForge"] = fontForge > 0 ? ours / fontForge : 0;
}

BENCHMARK(BM_LoadFontFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(2));

}  // namespace
