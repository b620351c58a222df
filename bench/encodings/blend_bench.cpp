// Blending DejaVu Sans with a copy of it that fontTools scaled by 1.2 (the
// encodings tests' scale_font.py) at 50 % into a new font against
// FontForge's interpolateFonts on the same two fonts in the same run (its
// interpolation of DejaVu Sans with DejaVu Sans Bold crashes) (the ratio, ours over FontForge's time, is printed: the goal is at
// most 1), and loading the Unicode names from the unicode-data package's
// file (goal: at most 30 ms).  The fontTools dumps run once, untimed; a
// smoke run takes the first 30 glyphs and leaves FontForge out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "common/smoke.h"
#include "kip/encodings/blend.h"
#include "kip/encodings/unicode_data.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace {

using namespace kip;

// The source font, its scaled copy and the document built from each. The documents may be used
// only when ok is true, which is set once both have been built.
struct Pair {
  std::string a, b, error;
  Obj docA = nullptr, docB = nullptr;
  bool ok = false;
};

// The setup runs on the first call only, outside the timed loop. Later calls get the same Pair,
// and a failed setup is not tried again.
Pair& Fonts() {
  static Pair p = [] {
    Pair p;
    InstallModelClasses();
    SetModelClock(&kip::testing::FixedTestClock);
    p.a = kip::testing::FindFont("DejaVuSans.ttf");
    if (p.a.empty()) {
      p.error = "DejaVuSans.ttf is missing (fonts-dejavu-core)";
      return p;
    }
    // mkstemp writes the chosen name over the X's, so this has to be a writable array. The script
    // is then given that name, so the descriptor can be closed at once.
    char scaled[] = "/tmp/kip_blend_benchXXXXXX";
    const int fd = ::mkstemp(scaled);
    if (fd < 0) return p;
    ::close(fd);
    p.b = scaled;
    bool ran = false;
    kip::testing::RunCommand(std::string(kip::testing::Python()) + " " KIP_SOURCE_ROOT
                             "/encodings/tests/support/scale_font.py '" + p.a + "' 1.2 '" + p.b + "'", &ran);
    if (!ran) {
      p.error = "scale_font.py failed (fontTools)";
      return p;
    }
    // A full run's limit lies above the 65,535 glyphs a TrueType font can hold, so it cuts nothing
    // off.
    const int limit = kip::bench::SmokeLimit(100000, 30);
    kip::testing::FontDump da, db;
    if (!kip::testing::DumpFont(p.a, 0, limit, &da, &p.error, true, false)) return p;
    if (!kip::testing::DumpFont(p.b, 0, limit, &db, &p.error, true, false)) return p;
    p.docA = kip::testing::BuildFontDocument(da);
    p.docB = kip::testing::BuildFontDocument(db);
    p.ok = true;
    return p;
  }();
  return p;
}

// Returns 0 when there is no measurement; the caller then reports a ratio of 0.
double FontForgeSeconds(const Pair& p) {
  if (kip::bench::SmokeRun() || !kip::testing::HavePythonModule("fontforge")) return 0;
  char out[] = "/tmp/kip_blend_peerXXXXXX";
  const int fd = ::mkstemp(out);
  if (fd < 0) return 0;
  ::close(fd);
  bool ran = false;
  kip::testing::RunCommand(std::string(kip::testing::Python()) + " " KIP_BENCH_ENCODINGS_DIR "/fontforge_blend.py '" +
                               p.a + "' '" + p.b + "' 0.5 '" + out + "'",
                           &ran);
  // The script leaves its time in the file named by its last argument. If no number can be read
  // there, seconds stays 0.
  double seconds = 0;
  std::ifstream(out) >> seconds;
  ::unlink(out);
  return ran ? seconds : 0;
}

// The loop is never paused, so the benchmark's own time column also counts building and releasing
// the document. The ours_s counter covers BlendFontsExecute alone and is the figure set against
// FontForge.
void BM_BlendDejaVuWithItsScaledCopy(benchmark::State& state) {
  Pair& p = Fonts();
  if (!p.ok) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  FailFrame frame;
  double seconds = 0;
  for (auto _ : state) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj destination = TagDictGet(doc, tag::font);
    Obj a = TagDictGet(p.docA, tag::font), b = TagDictGet(p.docB, tag::font);
    // A clone, so the destination does not share the encoding object of docA, which every
    // iteration uses again.
    TagDictPutObj(destination, tag::Encoding, 0, Send<sel::Clone_t>(TagDictGet(a, tag::Encoding)));
    BlendChoices& c = BlendRemembered();
    BlendSetChoice(&c.blend, a);
    BlendSetChoice(&c.with, b);
    BlendSetChoice(&c.destination, destination);
    // No setting is changed here, so the blend runs at the defaults, while FontForge is passed 0.5
    // explicitly. The two must agree for the ratio to mean anything.
    BlendSettings settings;
    BlendJob job;
    job.settings = &settings;
    const auto start = std::chrono::steady_clock::now();
    BlendFontsExecute(&job);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The links and the remembered choices refer to destination, so both are cleared before its
    // document is released.
    InterpLinksRemove(destination);
    BlendForgetChoices();
    ObjectRelease(doc);
  }
  // Mean per blend: 0.6 s over 3 iterations gives 0.2 s, and against a peer of 0.4 s the ratio is
  // 0.5.
  seconds /= static_cast<double>(state.iterations());
  // Has to come before the unlink, because the script opens the scaled copy by its path.
  const double peer = FontForgeSeconds(p);
  ::unlink(p.b.c_str());
  state.counters["ours_s"] = seconds;
  state.counters["fontforge_s"] = peer;
  state.counters["ratio_ours_over_fontforge"] = peer > 0 ? seconds / peer : 0;
  std::printf("blend DejaVu Sans with its scaled copy at 50 %%: ours %.4f s, FontForge %.4f s, ratio %.3f (goal <= 1)\n",
              seconds, peer, peer > 0 ? seconds / peer : 0.0);
}
BENCHMARK(BM_BlendDejaVuWithItsScaledCopy)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

void BM_LoadUnicodeNames(benchmark::State& state) {
  const std::string path = SystemUnicodeDataPath();
  if (::access(path.c_str(), R_OK) != 0) {
    state.SkipWithError("UnicodeData.txt is missing (unicode-data)");
    return;
  }
  for (auto _ : state) {
    if (LoadUnicodeData(path) != 0) state.SkipWithError("UnicodeData.txt cannot be read");
    // The lookup sits inside the timed loop, so work put off until the first lookup would be
    // counted too.
    benchmark::DoNotOptimize(UnicodeDataCharName(0xC5));
  }
  // Outside the loop, so this last unload is not part of the reported time.
  UnloadUnicodeData();
}
BENCHMARK(BM_LoadUnicodeNames)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

}  // namespace
