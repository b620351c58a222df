// The direct TrueType writer as the user runs it: Generate with "Use the
// built-in writer" on a TrueType output (TrueType::GenerateFont with
// kGenerateBuiltInWriter: the whole file, checksums included, through a
// temporary renamed over the target, "direct_ms").  In the same run, on the
// same document: the engine road (TrueType::GenerateFont without the flag,
// "engine_ms") and FontForge generating a .ttf of the same file
// ("FontForge_generate_ms").  Ratios are ours / theirs (below 1: we are
// ahead).  Smoke runs take a subset of DejaVu Sans and leave FontForge out.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/fontforge_peer.h"
#include "common/formats_stage.h"
#include "common/smoke.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

double Generate(Obj font, const std::string& target, bool direct, int16_t* code) {
  GenerationRequest request;
  request.targetPath = target;
  request.flags = kGenerateTrueTypeName | (direct ? kGenerateBuiltInWriter : 0);
  const auto t0 = std::chrono::steady_clock::now();
  const CaughtFailure f = CatchFailure([&] { TrueType::GenerateFont(font, request); });
  const double seconds = bench::SecondsSince(t0);
  *code = f.failed ? (f.code != 0 ? f.code : -1) : 0;
  return seconds;
}

void BM_DirectTrueTypeWrite(benchmark::State& state) {
  bench::SetUpFormatsStage();
  FailFrame frame;
  const std::string source = bench::SmokeRun() ? KIP_DIRECT_SMOKE_FONT : kDejaVu;
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
  Obj font = nullptr;
  const CaughtFailure opened = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
  ObjectRelease(file);
  if (opened.failed || !font) {
    ObjectRelease(doc);
    state.SkipWithError("the source could not be opened");
    return;
  }
  if (Obj d = TagDictGet(font, tag::document); d != doc) {
    ObjectRelease(doc);
    doc = ObjectRetain(d);
  }
  char folder[] = "/tmp/kip_direct_truetype_benchXXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    ObjectRelease(doc);
    state.SkipWithError("no work folder");
    return;
  }
  const std::string target = std::string(folder) + "/out.ttf";
  double ours = 0;
  for (auto _ : state) {
    int16_t code = 0;
    ours += Generate(font, target, true, &code);
    if (code != 0) {
      state.SkipWithError(("the direct writer failed: " + std::to_string(code)).c_str());
      break;
    }
  }
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  int16_t code = 0;
  const double engine = Generate(font, std::string(folder) + "/engine.ttf", false, &code);
  const bool engineRan = code == 0;
  const bench::FontForgeTimes peer =
      bench::SmokeRun() ? bench::FontForgeTimes{} :
                          bench::FontForgeOpenAndGenerate(source, std::string(folder) + "/ff.ttf", "/tmp/kip_direct_tt_peer.py");
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  ObjectRelease(doc);
  state.counters["direct_ms"] = ours / n * 1e3;
  state.counters["engine_ms"] = engineRan ? engine * 1e3 : 0;
  state.counters["FontForge_generate_ms"] = peer.generate * 1e3;
  state.counters["ratio_engine"] = engineRan && engine > 0 ? ours / n / engine : 0;
  state.counters["ratio_FontForge"] = peer.generate > 0 ? ours / n / peer.generate : 0;
}
BENCHMARK(BM_DirectTrueTypeWrite)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(3));

}  // namespace
