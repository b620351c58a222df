// The built-in OpenType-CFF reader and writer as the user runs them: File >
// Open under "OpenType PS, built-in reader" (FontRW::FontOpen with the
// built-in scope, "open_ms") and Generate with "Use the built-in writer"
// (OpenType::GenerateFont with kGenerateBuiltInWriter, "write_ms").  In the
// same run: FontForge opening and generating the same .otf
// ("FontForge_open_ms", "FontForge_generate_ms") and the engine road with
// the font development kit ("engine_open_ms", "engine_generate_ms").
// Ratios are ours / theirs (below 1: we are ahead).
//
// Jobs: Nimbus Sans, and member 0 of Noto Sans CJK cut to 30,000 glyphs by
// make_cjk_cut.py (made once, in /tmp).  Smoke runs take a subset of Nimbus
// Sans and leave the peers out.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/formats_stage.h"
#include "common/fontforge_peer.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/otf_bridges.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

constexpr const char* kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kCut = "/tmp/kip_bench_NotoSansCJK-first30000.otf";

enum Job { kNimbusJob, kCjkJob };

bool MakeCut() {
  if (::access(kCut, R_OK) == 0) return true;
  const std::string command =
      std::string("/usr/bin/python3 '") + KIP_OTF_CUT_SCRIPT + "' '" + kNotoCjk + "' '" + kCut + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0 && ::access(kCut, R_OK) == 0;
}

std::string Source(Job job) {
  if (bench::SmokeRun()) return KIP_OTF_SMOKE_FONT;
  return job == kNimbusJob ? kNimbus : kCut;
}

struct Times {
  double open = 0, write = 0;
};

Times FontForge(const std::string& source, const std::string& out) {
  const bench::FontForgeTimes t = bench::FontForgeOpenAndGenerate(source, out, "/tmp/kip_otf_bridges_peer.py");
  return {t.open, t.generate};
}

// One open and one generation; false (with the failure) when either failed.
bool OpenAndWrite(const std::string& source, const std::string& target, bool builtIn, Times* t, int16_t* code) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
  Obj font = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  CaughtFailure f = CatchFailure([&] {
    if (builtIn) {
      BuiltInOpenTypeOpenScope scope;
      font = FontRW::FontOpen(doc, file);
    } else {
      font = FontRW::FontOpen(doc, file);
    }
  });
  t->open += bench::SecondsSince(t0);
  ObjectRelease(file);
  if (f.failed || !font) {
    ObjectRelease(doc);
    *code = f.code;
    return false;
  }
  if (Obj opened = TagDictGet(font, tag::document); opened != doc) {
    ObjectRelease(doc);
    doc = ObjectRetain(opened);
  }
  GenerationRequest request;
  request.targetPath = target;
  request.flags = builtIn ? kGenerateBuiltInWriter : 0;
  t0 = std::chrono::steady_clock::now();
  f = CatchFailure([&] { OpenType::GenerateFont(font, request); });
  t->write += bench::SecondsSince(t0);
  ObjectRelease(doc);
  *code = f.code;
  return !f.failed;
}

void BM_BuiltInOpenAndWrite(benchmark::State& state) {
  bench::SetUpFormatsStage();
  FailFrame frame;
  const Job job = static_cast<Job>(state.range(0));
  if (job == kCjkJob && !bench::SmokeRun() && !MakeCut()) {
    state.SkipWithError("the CJK cut could not be made (fontTools, fonts-noto-cjk)");
    return;
  }
  const std::string source = Source(job);
  char folder[] = "/tmp/kip_otf_bridges_benchXXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no work folder");
    return;
  }
  const std::string target = std::string(folder) + "/out.otf";
  Times ours;
  for (auto _ : state) {
    int16_t code = 0;
    if (!OpenAndWrite(source, target, true, &ours, &code)) {
      state.SkipWithError(("the built-in road failed: " + std::to_string(code)).c_str());
      break;
    }
  }
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  Times engine;
  int16_t code = 0;
  const bool engineRan = !bench::SmokeRun() && OpenAndWrite(source, target, false, &engine, &code);
  const Times peer = FontForge(source, target);
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  state.counters["open_ms"] = ours.open / n * 1e3;
  state.counters["write_ms"] = ours.write / n * 1e3;
  state.counters["FontForge_open_ms"] = peer.open * 1e3;
  state.counters["FontForge_generate_ms"] = peer.write * 1e3;
  state.counters["engine_open_ms"] = engineRan ? engine.open * 1e3 : 0;
  state.counters["engine_generate_ms"] = engineRan ? engine.write * 1e3 : 0;
  state.counters["ratio_open_FontForge"] = peer.open > 0 ? ours.open / n / peer.open : 0;
  state.counters["ratio_write_FontForge"] = peer.write > 0 ? ours.write / n / peer.write : 0;
  state.counters["ratio_open_engine"] = engineRan && engine.open > 0 ? ours.open / n / engine.open : 0;
  state.counters["ratio_write_engine"] = engineRan && engine.write > 0 ? ours.write / n / engine.write : 0;
}
BENCHMARK(BM_BuiltInOpenAndWrite)
    ->ArgName("job")
    ->Arg(kNimbusJob)
    ->Arg(kCjkJob)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeIterations(3));

}  // namespace
