// DejaVu Sans written as a compressed Type 3 program (the output set-up and
// the program, in memory), beside FontForge writing the same font as
// ".pt3" in the same run; the times per font and the ratio ours / FontForge
// are printed (goal: 1 or less).  A smoke run writes the font once, without
// FontForge.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "common/formats_stage.h"
#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/ps_font_generator.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/postscript/font_write.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace {

using namespace kip;

// FontForge's seconds per font, 0 when skipped or failed.
double FontForgeSeconds(const std::string& source, int rounds) {
  if (bench::SmokeRun()) return 0;
  char folder[] = "/tmp/kip_ps_output_benchXXXXXX";
  if (::mkdtemp(folder) == nullptr) return 0;
  const std::string out = std::string(folder) + "/out.pt3";
  const std::string command = std::string(kip::testing::Python()) + " " KIP_SOURCE_DIR "/bench/ps_output/ff_pt3.py '" +
                              source + "' '" + out + "' " + std::to_string(rounds) + " 2>/dev/null";
  const auto [seconds, done] = bench::PeerSecondsAndCount(command);
  std::remove(out.c_str());
  ::rmdir(folder);
  return done > 0 ? seconds / done : 0;
}

void BM_DejaVuSansAsType3(benchmark::State& state) {
  FailFrame frame;
  InstallModelClasses();
  InitShippedEncodings();
  for (int32_t id : {EncIdUnicode(), EncIdWindows(), EncIdMacintosh(), EncIdNotdef()})
    EncodingGetCode(EncodingNotdef(), id);
  InstallFontFileClasses();
  InstallPSFontGenerator();
  bench::InstallQuietProgressRunner();
  const std::string source = kip::testing::FindFont("DejaVuSans.ttf");
  if (source.empty()) {
    state.SkipWithError("fonts-dejavu-core is missing");
    return;
  }
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
  Obj font = nullptr;
  const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
  ObjectRelease(file);
  if (f.failed || !font) {
    state.SkipWithError("DejaVuSans.ttf did not open");
    return;
  }
  double seconds = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    PSFontOutputSetup(font, FontUserEmWhole(font), 0);
    bytes = PSFontProgram(font, kPSType3Dialog).size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double ours = seconds / static_cast<double>(state.iterations());
  const double peer = FontForgeSeconds(source, 3);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ours_s"] = ours;
  state.counters["fontforge_s"] = peer;
  state.counters["ours_over_fontforge"] = peer > 0 ? ours / peer : 0;
  if (Obj d = TagDictGet(font, tag::document); d && d != doc) ObjectRelease(d);
  ObjectRelease(doc);
}
BENCHMARK(BM_DejaVuSansAsType3)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeRun() ? 1 : 3);

}  // namespace

