// Opening and generating fonts as the user does: FontRW::FontOpen of a
// font file ("read_ms"), the editor font turned into the engine's
// (BuildKip2BVTransfer, "build_ms"), then TrueType::GenerateFont or
// OpenType::GenerateFont whole ("generate_ms", which includes its own
// build).  FontForge opens and generates the same file in the same run
// ("FontForge_open_ms", "FontForge_generate_ms"; "ratio_open" and
// "ratio_generate" are ours / theirs, below 1 when we are ahead).
//
// Jobs: DejaVu Sans to TrueType and to OpenType-CFF, Nimbus Sans (.otf) to
// OpenType-CFF, and member 0 of Noto Sans CJK cut to its first 32,767
// glyphs (the editor's limit; fontTools' subsetter makes the cut once, in
// /tmp) to TrueType and OpenType-CFF.  Smoke runs (KIP_BENCH_SMOKE) take a
// tiny fixture and leave FontForge out.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "common/formats_stage.h"
#include "common/cjk_cut.h"
#include "common/fontforge_peer.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/engine_convert.h"
#include "kip/formats/engine_open.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
using bench::kCjkCut;
using bench::MakeCjkCut;

enum Job { kDejaVuTT, kDejaVuOT, kNimbusOT, kCjkTT, kCjkOT };

std::string Source(Job job) {
  if (bench::SmokeRun()) return KIP_GENERATE_FIXTURE;
  switch (job) {
    case kDejaVuTT:
    case kDejaVuOT: return kDejaVu;
    case kNimbusOT: return kNimbus;
    default: return kCjkCut;
  }
}
bool TrueTypeJob(Job job) { return job == kDejaVuTT || job == kCjkTT; }

// FontForge opening and generating the same file: (open s, generate s).
struct PeerTimes {
  double open = 0, generate = 0;
};

PeerTimes FontForge(const std::string& source, const std::string& out) {
  const bench::FontForgeTimes t = bench::FontForgeOpenAndGenerate(source, out, "/tmp/kip_generate_peer.py");
  return {t.open, t.generate};
}

void BM_OpenAndGenerate(benchmark::State& state) {
  bench::SetUpFormatsStage();
  FailFrame frame;
  const Job job = static_cast<Job>(state.range(0));
  if ((job == kCjkTT || job == kCjkOT) && !bench::SmokeRun() && !MakeCjkCut()) {
    state.SkipWithError("the CJK cut could not be made (fontTools, fonts-noto-cjk)");
    return;
  }
  const std::string source = Source(job);
  char folder[] = "/tmp/kip_generate_benchXXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no work folder");
    return;
  }
  const std::string target = std::string(folder) + (TrueTypeJob(job) ? "/out.ttf" : "/out.otf");
  double read = 0, build = 0, generate = 0;
  for (auto _ : state) {
    Obj doc = ObjectRetain(NewDocumentWithNewFont());
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
    Obj font = nullptr;
    auto t0 = std::chrono::steady_clock::now();
    CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
    read += bench::SecondsSince(t0);
    ObjectRelease(file);
    if (f.failed || !font) {
      ObjectRelease(doc);
      state.SkipWithError(("the font did not open: " + std::to_string(f.code)).c_str());
      break;
    }
    Obj opened = TagDictGet(font, tag::document);
    if (opened != doc) {
      ObjectRelease(doc);
      doc = ObjectRetain(opened);
    }
    TransferOptions options;
    InitTransferOptions(&options);
    t0 = std::chrono::steady_clock::now();
    f = CatchFailure([&] { BuildKip2BVTransfer(font, options); });
    build += bench::SecondsSince(t0);
    GenerationRequest request;
    request.targetPath = target;
    request.flags = TrueTypeJob(job) ? kGenerateTrueTypeName : 0;
    t0 = std::chrono::steady_clock::now();
    if (!f.failed)
      f = CatchFailure([&] {
        if (TrueTypeJob(job)) {
          TrueType::GenerateFont(font, request);
        } else {
          OpenType::GenerateFont(font, request);
        }
      });
    generate += bench::SecondsSince(t0);
    ObjectRelease(doc);
    if (f.failed) {
      // The generator's problem report, when it wrote one, says why.
      std::string why;
      if (FILE* r = std::fopen((std::string(folder) + "/out.problems.txt").c_str(), "r")) {
        char line[400] = {};
        // Its errors, not the notes and warnings before them.
        while (why.size() < 600 && std::fgets(line, sizeof line, r) != nullptr)
          if (std::strstr(line, "[ERROR]") != nullptr || std::strstr(line, "[FATAL]") != nullptr) why += line;
        std::fclose(r);
      }
      state.SkipWithError(("generation failed: " + std::to_string(f.code) + " " + why).c_str());
      break;
    }
  }
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  const PeerTimes peer = FontForge(source, target);
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  state.counters["read_ms"] = read / n * 1e3;
  state.counters["build_ms"] = build / n * 1e3;
  state.counters["generate_ms"] = generate / n * 1e3;
  state.counters["FontForge_open_ms"] = peer.open * 1e3;
  state.counters["FontForge_generate_ms"] = peer.generate * 1e3;
  state.counters["ratio_open"] = peer.open > 0 ? read / n / peer.open : 0;
  state.counters["ratio_generate"] = peer.generate > 0 ? generate / n / peer.generate : 0;
}
BENCHMARK(BM_OpenAndGenerate)
    ->ArgName("job")
    ->Arg(kDejaVuTT)
    ->Arg(kDejaVuOT)
    ->Arg(kNimbusOT)
    ->Arg(kCjkTT)
    ->Arg(kCjkOT)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench::SmokeIterations(3));

}  // namespace
