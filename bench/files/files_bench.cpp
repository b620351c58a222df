// LoadFontFile into the engine's font builder on DejaVuSans, the URW
// NimbusSans Type 1 font and member 0 of the Noto CJK collection (its
// TrueType side: PostScript outlines are left to the installed loader),
// beside FontForge opening the same font in the same run (counters
// "FontForge_ms" and "ratio_FontForge", ours / theirs).  Smoke runs read
// the small edge-case fixture and leave FontForge out.  BM_BvtWriteRead
// writes DejaVuSans as the sibling editor's file and reads it back, beside
// FontForge saving and reopening its own ".sfd" of the font.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "common/smoke.h"
#include "kip/engine/files/bvt.h"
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

// A MacBinary LWFN font (t1mac's output of NimbusSans-Regular.t1, made
// once in /tmp) opened through LoadFontFile beside opening the .t1 itself
// in the same run (counter "ratio_t1", goal at most 1.2) and beside
// FontForge opening the MacBinary file ("ratio_FontForge").  A smoke run
// reads it once and leaves FontForge out.
void BM_LoadLwfn(benchmark::State& state) {
  const std::string t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  const std::string mac = "/tmp/kip_files_bench_NimbusSans-Regular.bin";
  if (std::system(("t1mac '" + t1 + "' '" + mac + "' 2>/dev/null").c_str()) != 0) {
    state.SkipWithError("t1mac (t1utils) is missing");
    return;
  }
  auto timeOpen = [](const std::string& path, int64_t times) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < times; ++i) {
      eng::bv2kip_transfer_send receiver;
      if (eng::LoadFontFile(eng::kOpenFromPath, path.c_str(), 0, nullptr, &receiver) != 0) return -1.0;
      benchmark::DoNotOptimize(receiver.get_font());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(times);
  };
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    eng::bv2kip_transfer_send receiver;
    if (eng::LoadFontFile(eng::kOpenFromPath, mac.c_str(), 0, nullptr, &receiver) != 0) {
      state.SkipWithError("the LWFN font did not load");
      return;
    }
    benchmark::DoNotOptimize(receiver.get_font());
  }
  const double ours =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  const double plain = timeOpen(t1, state.iterations());
  const double fontForge = FontForgeSeconds(mac);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["t1_ms"] = plain * 1e3;
  state.counters["ratio_t1"] = plain > 0 ? ours / plain : 0;
  state.counters["FontForge_ms"] = fontForge * 1e3;
  state.counters["ratio_FontForge"] = fontForge > 0 ? ours / fontForge : 0;
}

BENCHMARK(BM_LoadLwfn)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

// FontForge opening a suitcase reads only its bitmap strikes (257 glyphs
// without outlines) and leaves the printer font beside it alone; to do the
// same job as ours it opens the LWFN (outlines) and the suitcase (strikes
// 12 and 24), the two times added, each the mean of five opens.  Both sides
// are timed by the CPU time of their process (the machines that run
// benchmarks are shared).  Printed: seconds, the LWFN's outlined glyphs and
// the suitcase's strike count.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const char* kSuitcasePeer = R"PY(
import sys, time
import fontforge
suitcase, printer = sys.argv[1], sys.argv[2]
n = 5
start = time.process_time()
for i in range(n):
    outlines = fontforge.open(printer)
    strikes = fontforge.open(suitcase)
    glyphs = sum(1 for g in outlines.glyphs() if len(g.foreground) > 0)
    sizes = len(strikes.bitmapSizes)
    outlines.close()
    strikes.close()
print((time.process_time() - start) / n, glyphs, sizes)
)PY";

// FontForge's FFIL suitcase of NimbusSans-Regular (the fixture script of
// engine/files' tests, made once in /tmp) with its LWFN beside it: the
// member opened through LoadFontFile with its outlines from the LWFN and the
// family's kerning, metrics and strikes, beside FontForge opening the LWFN
// and the suitcase in the same run ("ratio_FontForge"; glyph and strike
// counts of both sides printed).  A smoke run reads it once and leaves
// FontForge out.
void BM_LoadSuitcase(benchmark::State& state) {
  const std::string dir = "/tmp/kip_files_bench_suitcase";
  const std::string suitcase = dir + "/NimbusSans.bmap.bin";
  if (std::system(("mkdir -p '" + dir + "' && { [ -f '" + suitcase + "' ] || /usr/bin/python3 " KIP_SUITCASE_SCRIPT
                   " '" + dir + "' >/dev/null 2>&1; }").c_str()) != 0) {
    state.SkipWithError("FontForge's suitcase could not be made");
    return;
  }
  int glyphs = 0, outlined = 0, strikes = 0;
  const double start = ProcessSeconds();
  for (auto _ : state) {
    eng::bv2kip_transfer_send receiver;
    if (eng::LoadFontFile(eng::kOpenFromPath | eng::kOpenSuitcaseBitmaps, suitcase.c_str(), 0, nullptr, &receiver) !=
            0 ||
        receiver.get_font() == nullptr) {
      state.SkipWithError("the suitcase's member did not load");
      return;
    }
    const eng::FONT* font = receiver.get_font();
    glyphs = font->GlyphCount();
    outlined = 0;
    strikes = 0;
    for (int i = 0; i < glyphs; ++i) {
      const eng::GLYPH* g = font->GetGlyph(i);
      if (g && !g->IsEmpty()) ++outlined;
      if (g) strikes = std::max(strikes, g->bitmaps.Count());
    }
  }
  const double ours = (ProcessSeconds() - start) / static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["glyphs"] = glyphs;
  state.counters["outlined"] = outlined;
  state.counters["strikes"] = strikes;
  if (kip::bench::SmokeRun()) return;
  FILE* script = std::fopen("/tmp/kip_files_suitcase_peer.py", "w");
  if (script == nullptr) return;
  std::fputs(kSuitcasePeer, script);
  std::fclose(script);
  double fontForge = 0;
  int peerOutlined = 0, peerStrikes = 0;
  if (FILE* p = ::popen(("/usr/bin/python3 /tmp/kip_files_suitcase_peer.py '" + suitcase + "' '" + dir +
                         "/NimbuSanReg.bin' 2>/dev/null")
                            .c_str(),
                        "r")) {
    if (std::fscanf(p, "%lf %d %d", &fontForge, &peerOutlined, &peerStrikes) != 3) fontForge = 0;
    ::pclose(p);
  }
  state.counters["FontForge_ms"] = fontForge * 1e3;
  state.counters["FontForge_outlined"] = peerOutlined;
  state.counters["FontForge_strikes"] = peerStrikes;
  state.counters["ratio_FontForge"] = fontForge > 0 ? ours / fontForge : 0;
}

BENCHMARK(BM_LoadSuitcase)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

const char* kSfdPeer = R"PY(
import sys, time
import fontforge
path = sys.argv[1]
f = fontforge.open(path)
start = time.perf_counter()
f.save("/tmp/kip_files_peer.sfd")
written = time.perf_counter() - start
f.close()
start = time.perf_counter()
fontforge.open("/tmp/kip_files_peer.sfd").close()
print(written, time.perf_counter() - start)
)PY";

void BM_BvtWriteRead(benchmark::State& state) {
  const bool smoke = kip::bench::SmokeRun();
  const std::string path = smoke ? KIP_FILES_FIXTURE : kCases[0].path;
  eng::bv2kip_transfer_send loaded;
  if (eng::LoadFontFile(eng::kOpenFromPath, path.c_str(), 0, nullptr, &loaded) != 0 || !loaded.get_font()) {
    state.SkipWithError("the font did not load");
    return;
  }
  double write = 0, read = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> file;
    auto t0 = std::chrono::steady_clock::now();
    eng::ComposeBvtFile(loaded.get_font(), nullptr, &file);
    write += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::unique_ptr<eng::FONT> first, second;
    t0 = std::chrono::steady_clock::now();
    if (eng::ReadBvtFile(file.data(), file.size(), nullptr, &first, &second, 0) == 0) {
      state.SkipWithError("the file did not read");
      return;
    }
    read += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bytes = file.size();
  }
  const double n = static_cast<double>(state.iterations());
  double peerWrite = 0, peerRead = 0;
  if (!smoke) {
    if (FILE* script = std::fopen("/tmp/kip_files_sfd_peer.py", "w")) {
      std::fputs(kSfdPeer, script);
      std::fclose(script);
      if (FILE* p = ::popen(("/usr/bin/python3 /tmp/kip_files_sfd_peer.py '" + path + "' 2>/dev/null").c_str(), "r")) {
        if (std::fscanf(p, "%lf %lf", &peerWrite, &peerRead) != 2) peerWrite = peerRead = 0;
        ::pclose(p);
      }
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["write_ms"] = write / n * 1e3;
  state.counters["read_ms"] = read / n * 1e3;
  state.counters["FontForge_write_ms"] = peerWrite * 1e3;
  state.counters["FontForge_read_ms"] = peerRead * 1e3;
  state.counters["ratio_write_FontForge"] = peerWrite > 0 ? write / n / peerWrite : 0;
  state.counters["ratio_read_FontForge"] = peerRead > 0 ? read / n / peerRead : 0;
}
BENCHMARK(BM_BvtWriteRead)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
