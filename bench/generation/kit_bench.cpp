// The OpenType-CFF export through makeotfexe, beside FontForge generating
// an .otf from the same font in the same run.  Jobs: NimbusSans-Regular.otf
// (outlines and .afm kerning through the test reader) with and without
// subroutinization (-S); DejaVuSans.ttf and member 0 of Noto Sans CJK cut
// to its first 32,767 glyphs (the editor's limit; kerning behind extension
// lookups, vertical tables) through the engine's font reader, their own
// layout features included.  Counters: "export_ms"; "kit_share", the kit
// programs' part of the export; "FontForge_ms", FontForge's generate alone
// (the font opened beforehand), "FontForge_open_ms"; "FontForge_ratio" =
// FontForge's generate / the export (above 1 when we are ahead).  A smoke
// run exports a few empty glyphs and leaves the peer out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/cjk_cut.h"
#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "kip/engine/files/files.h"
#include "kip/engine/font/transfer.h"
#include "kip/engine/font/transfer_builder.h"
#include "kip/engine/generation/kit.h"
#include "kip/engine/glyph.h"
#include "kip/testing/oracles.h"
#include "kit_internal.h"
#include "support/test_font.h"

namespace {

// FontForge's open and generate seconds on one line.
const char* kFontForge = R"(
import sys, time, os, tempfile, shutil, fontforge
path = sys.argv[1]
folder = tempfile.mkdtemp()
start = time.perf_counter()
f = fontforge.open(path)
opened = time.perf_counter()
f.generate(os.path.join(folder, "out.otf"))
done = time.perf_counter()
shutil.rmtree(folder)
print(opened - start, done - opened)
)";

enum Job { kNimbusSubroutines, kNimbusPlain, kDejaVu, kCjkCut };

class FontTransfer : public eng::bv2kip_transfer {
 public:
  explicit FontTransfer(eng::FONT* font) : font_(font) {}
  eng::FONT* get_font() override { return font_; }

 private:
  eng::FONT* font_;
};

std::unique_ptr<eng::FONT> SmallFont() {
  auto font = std::make_unique<eng::FONT>(1);
  font->info.unitsPerEm = 1000;
  for (const char* n : {".notdef", "A", "B", "C"}) {
    auto* g = new eng::GLYPH(1);
    g->SetName(n, 0);
    font->AppendGlyph(g);
  }
  return font;
}

// The job's font: the test reader for NimbusSans (with its .afm
// kerning), the engine's reader for the others (their layout too).
struct JobFont {
  std::unique_ptr<eng::FONT> own;
  eng::bv2kip_transfer_send read;
  std::string path;
  eng::FONT* font = nullptr;
};

bool LoadJobFont(Job job, JobFont* out, std::string* why) {
  if (kip::bench::SmokeRun()) {
    out->own = SmallFont();
    out->font = out->own.get();
    return true;
  }
  switch (job) {
    case kNimbusSubroutines:
    case kNimbusPlain:
      out->path = kip::testing::FindFont("NimbusSans-Regular.otf");
      if (!out->path.empty()) out->own = eng::testsupport::LoadTestFont(out->path);
      out->font = out->own.get();
      break;
    case kDejaVu:
      out->path = kip::testing::FindFont("DejaVuSans.ttf");
      break;
    case kCjkCut:
      if (kip::bench::MakeCjkCut()) out->path = kip::bench::kCjkCut;
      break;
  }
  if (out->path.empty()) {
    *why = "the job's font is missing (fonts-urw-base35, fonts-dejavu-core, fonts-noto-cjk with fontTools)";
    return false;
  }
  if (out->font == nullptr && eng::LoadFontFile(eng::kOpenFromPath, out->path.c_str(), 0, nullptr, &out->read) == 0)
    out->font = out->read.get_font();
  if (out->font == nullptr) *why = "the font did not read: " + out->path;
  return out->font != nullptr;
}

void BM_ExportOpenType(benchmark::State& state) {
  const bool smoke = kip::bench::SmokeRun();
  const Job job = static_cast<Job>(state.range(0));
  std::string missing;
  if (!eng::KitAvailable(&missing)) {
    state.SkipWithError(("the kit is missing: " + missing).c_str());
    return;
  }
  JobFont source;
  std::string why;
  if (!LoadJobFont(job, &source, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  char folder[] = "/tmp/kip_kit_bench_XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no work folder");
    return;
  }
  const std::string target = std::string(folder) + "/Book.otf";
  FontTransfer transfer(source.font);
  double total = 0;
  int64_t kit = 0;
  int runs = 0;
  for (auto _ : state) {
    eng::FontSaveParams params;
    params.subroutinize = job == kNimbusPlain ? 0 : 1;
    const int64_t before = eng::KitChildMicroseconds();
    const auto start = std::chrono::steady_clock::now();
    const int result = eng::ExportOpenTypeCFF(target.c_str(), {}, &transfer, &params);
    if (result != 0) {
      // The report's errors say why.
      std::string why = "the export failed (" + std::to_string(result) + ") ";
      if (FILE* r = std::fopen((target + ".problems.txt").c_str(), "r")) {
        char line[400] = {};
        while (why.size() < 800 && std::fgets(line, sizeof line, r) != nullptr)
          if (std::strstr(line, "[ERROR]") != nullptr || std::strstr(line, "[FATAL]") != nullptr) why += line;
        std::fclose(r);
      }
      state.SkipWithError(why.c_str());
      break;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kit += eng::KitChildMicroseconds() - before;
    ++runs;
  }
  std::system((std::string("rm -rf '") + folder + "'").c_str());
  const double ours = runs > 0 ? total / runs : 0;
  state.counters["glyphs"] = source.font->GlyphCount();
  state.counters["export_ms"] = ours * 1e3;
  state.counters["kit_share"] = total > 0 ? kit / 1e6 / total : 0;
  if (!smoke) {
    double open = 0, generate = 0;
    const std::string command =
        std::string(kip::testing::Python()) + " -c '" + kFontForge + "' '" + source.path + "' 2>/dev/null";
    if (FILE* p = ::popen(command.c_str(), "r")) {
      if (std::fscanf(p, "%lf %lf", &open, &generate) != 2) open = generate = 0;
      ::pclose(p);
    }
    state.counters["FontForge_open_ms"] = open * 1e3;
    state.counters["FontForge_ms"] = generate * 1e3;
    state.counters["FontForge_ratio"] = ours > 0 ? generate / ours : 0;
  }
}

}  // namespace

BENCHMARK(BM_ExportOpenType)
    ->ArgName("job")
    ->Arg(kNimbusSubroutines)
    ->Arg(kNimbusPlain)
    ->Arg(kDejaVu)
    ->Arg(kCjkCut)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kip::bench::SmokeIterations(3));

BENCHMARK_MAIN();
