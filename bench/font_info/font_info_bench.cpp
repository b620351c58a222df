// The UPM change of Font Information with "Retain path coordinates": the
// whole apply step (snapshot, every outline scaled, the metrics written)
// on member 0 of Noto Sans CJK cut to its first 32,767 glyphs, opened once.
// Beside it FontForge opens the same file, flattens its CID keying (outside
// the timing) and sets `em` (which scales every glyph) in the same run.  Counters: "apply_ms", "FontForge_ms" and
// "FontForge_ratio" (FontForge / ours: above 1 when we are ahead).  A smoke
// run applies to a new font of a few glyphs and leaves the peer out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>

#include "common/cjk_cut.h"
#include "common/smoke.h"
#include "kip/dialogs/font_info_dialog.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace {

const char kFontForge[] =
    "import sys, time, fontforge\n"
    "f = fontforge.open(sys.argv[1])\n"
    "if f.cidfontname: f.cidFlatten()  # em of a CID-keyed font scales nothing\n"
    "t = time.perf_counter()\n"
    "f.em = int(sys.argv[2])\n"
    "print((time.perf_counter() - t) * 1000)\n";

void Setup() {
  static const bool ready = [] {
    kip::InstallModelClasses();
    kip::InitShippedEncodings();
    kip::InstallFontFileClasses();
    return true;
  }();
  (void)ready;
}

void BM_UpmRetain(benchmark::State& state) {
  using namespace kip;
  Setup();
  FailFrame frame;
  const bool smoke = bench::SmokeRun();
  std::string path;
  if (!smoke) {
    if (!bench::MakeCjkCut()) {
      state.SkipWithError("the CJK cut cannot be made (fonts-noto-cjk, fontTools)");
      return;
    }
    path = bench::kCjkCut;
  }
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  if (!smoke) {
    Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, path.c_str(), nullptr));
    const CaughtFailure f = CatchFailure([&] { font = FontRW::FontOpen(doc, file); });
    ObjectRelease(file);
    if (f.failed || !font) {
      state.SkipWithError("the cut did not open");
      ObjectRelease(doc);
      return;
    }
    if (TagDictGet(font, tag::document) != doc) {
      Obj opened = TagDictGet(font, tag::document);
      ObjectRelease(doc);
      doc = ObjectRetain(opened);
    }
  }
  FontInfoValues values = FontInfoReadFont(font);
  const FontInfoValues opened = values;
  const int32_t from = values.upm;
  const int32_t to = from == 2048 ? 1000 : 2048;
  values.retain = true;
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    values.upm = runs % 2 == 0 ? to : from;  // there and back: the same work each time
    const auto start = std::chrono::steady_clock::now();
    FontInfoApply(font, values, opened);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["apply_ms"] = total / runs;
  if (!smoke) {
    bool ran = false;
    const std::string printed = kip::testing::RunPythonScript(kFontForge, {path, std::to_string(to)}, &ran);
    // The last line: FontForge prints its warnings first.
    double peer = 0;
    std::string line, last;
    for (std::istringstream lines(printed); std::getline(lines, line);)
      if (!line.empty()) last = line;
    std::istringstream(last) >> peer;
    if (ran && peer > 0) {
      state.counters["FontForge_ms"] = peer;
      state.counters["FontForge_ratio"] = peer / (total / runs);
    }
  }
  ObjectRelease(doc);
}
BENCHMARK(BM_UpmRetain)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(2));

}  // namespace
