// Whole-font edits and the Unicode code map of the engine font, beside
// fontTools doing the same jobs on the same font in the same run (counters
// "ours_ms", "fontTools_ms" and "ratio" = our time / fontTools'):
//   ScaleToEm:   DejaVuSans (em 2048) scaled to 1000: outlines, advances,
//                kerning and hint values (fontTools: scale_upem of the fully
//                decompiled font, every table it knows);
//   UnicodeMap:  the Unicode range code map 0 .. 0xFFFF of member 0 of the
//                Noto CJK collection (65,535 glyphs), rebuilt from the
//                glyphs' Unicode values (fontTools: the reverse glyph map
//                rebuilt, then the cmap's buildReversed);
//   Delete1000:  1,000 DejaVuSans glyphs deleted, every reference renumbered
//                (fontTools: the subsetter keeping all other glyph ids, every
//                table, name and hint kept; it keeps deleted glyphs that kept
//                composites use, where the engine decomposes them).
// Each timed job starts from a fresh copy of the font (made with the clock
// paused on our side, outside the timed part on fontTools'; neither side
// times reading the file).  A smoke run runs each job once, without
// fontTools, on smaller fonts: LiberationSans (em 2048, 2,620 glyphs) for
// DejaVuSans, NimbusSans for the CJK member.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "support/test_font.h"

namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The fonts of the jobs, with their names for the labels.
struct JobFont {
  const char* path;
  const char* name;
};
JobFont EditFont() {
  return kip::bench::SmokeRun() ? JobFont{"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                          "LiberationSans"}
                                : JobFont{kDejaVuSans, "DejaVuSans"};
}
JobFont CodeMapFont() {
  return kip::bench::SmokeRun() ? JobFont{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "NimbusSans"}
                                : JobFont{kNotoCjk, "NotoSansCJK member 0"};
}
constexpr int kDeleted = 1000;

// Prints fontTools' seconds per run of a job over `runs` fresh fonts.  The
// deleted glyph ids follow the same rule as DeletedGlyphs below.
const char* kPeer = R"(
import sys, time
from fontTools.ttLib import TTFont
path, job, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
total = 0.0
if job == "codemap":
    font = TTFont(path, fontNumber=0, lazy=True)
    cmap = font["cmap"]
    for t in cmap.tables: t.cmap
    font.getGlyphOrder()
    for _ in range(runs):
        start = time.perf_counter()
        font.getReverseGlyphMap(rebuild=True)
        cmap.buildReversed()
        total += time.perf_counter() - start
else:
    for _ in range(runs):
        font = TTFont(path)
        font.ensureDecompiled()
        if job == "scale":
            from fontTools.ttLib.scaleUpem import scale_upem
            start = time.perf_counter()
            scale_upem(font, 1000)
        else:
            from fontTools import subset
            n = len(font.getGlyphOrder())
            gone = {1 + k * (n - 1) // %d for k in range(%d)}
            keep = [g for g in range(n) if g not in gone]
            options = subset.Options(glyph_names=True, notdef_glyph=True, notdef_outline=True,
                                     layout_features=["*"], name_IDs=["*"], name_languages=["*"],
                                     name_legacy=True, legacy_kern=True, hinting=True,
                                     drop_tables=[], passthrough_tables=True,
                                     recalc_bounds=False, recalc_timestamp=False)
            start = time.perf_counter()
            subsetter = subset.Subsetter(options=options)
            subsetter.populate(gids=keep)
            subsetter.subset(font)
        total += time.perf_counter() - start
print(total / runs)
)";

// fontTools' seconds per run (cached per job), 0 under KIP_BENCH_SMOKE or
// when the peer fails.
double PeerSeconds(const char* path, const std::string& job, int runs) {
  if (kip::bench::SmokeRun()) return 0;
  static std::map<std::string, double> cache;
  if (auto it = cache.find(job); it != cache.end()) return it->second;
  char script[] = "/tmp/kip_font_edits_peer_XXXXXX";
  const int fd = ::mkstemp(script);
  if (fd < 0) return 0;
  ::close(fd);
  if (FILE* out = std::fopen(script, "w")) {
    std::fprintf(out, kPeer, kDeleted, kDeleted);
    std::fclose(out);
  }
  const std::string command =
      std::string("/usr/bin/python3 '") + script + "' '" + path + "' " + job + " " + std::to_string(runs);
  double seconds = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    if (::pclose(p) != 0) seconds = 0;
  }
  std::remove(script);
  return cache[job] = seconds;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ours: our seconds summed over the iterations.
void Report(benchmark::State& state, double ours, const char* path, const char* job, int runs) {
  ours = state.iterations() > 0 ? ours / static_cast<double>(state.iterations()) : 0;
  const double peer = PeerSeconds(path, job, runs);
  state.counters["ours_ms"] = ours * 1e3;
  if (peer > 0) {
    state.counters["fontTools_ms"] = peer * 1e3;
    state.counters["ratio"] = ours / peer;
  }
}

// The installed font read once per process (outlines, components, kerning
// and Unicode values); null when it or fontTools is missing.
eng::FONT* Loaded(const char* path, int options) {
  static std::map<std::string, std::unique_ptr<eng::FONT>> fonts;
  auto& font = fonts[path];
  if (font == nullptr) font = eng::testsupport::LoadTestFont(path, 0, options);
  return font.get();
}

std::unique_ptr<eng::FONT> CopyOf(const eng::FONT& source) {
  auto font = std::make_unique<eng::FONT>(1);
  font->info.unitsPerEm = source.info.unitsPerEm;
  font->info.isFixedPitch = source.info.isFixedPitch;
  font->glyphs.Reserve(source.GlyphCount());
  for (int g = 0; g < source.GlyphCount(); ++g) font->AppendGlyph(new eng::GLYPH(source.GetGlyph(g)));
  font->SetModified(0);
  return font;
}

// The slots (glyph order: slot = glyph index) of the deleted glyphs:
// 1,000 ids spread over the font, .notdef kept.
std::vector<uint32_t> DeletedGlyphs(int count) {
  std::vector<uint32_t> selection(static_cast<size_t>(count / 32 + 1), 0);
  for (int k = 0; k < kDeleted; ++k) {
    const int g = 1 + static_cast<int>(static_cast<int64_t>(k) * (count - 1) / kDeleted);
    selection[static_cast<size_t>(g / 32)] |= 1u << (g % 32);
  }
  return selection;
}

void BM_ScaleToEm(benchmark::State& state) {
  const JobFont job = EditFont();
  const eng::FONT* source = Loaded(job.path, eng::testsupport::kWithOutlines | eng::testsupport::kWithKerning);
  if (source == nullptr) {
    state.SkipWithError((std::string(job.name) + " or fontTools missing").c_str());
    return;
  }
  state.SetLabel(std::string(job.name) + " " + std::to_string(source->info.unitsPerEm) + " -> 1000");
  double ours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto font = CopyOf(*source);
    state.ResumeTiming();
    const auto start = Clock::now();
    font->ScaleToEm(1000, 0x5F);
    ours += Since(start);
    benchmark::DoNotOptimize(font->info.unitsPerEm);
    state.PauseTiming();
    font.reset();
    state.ResumeTiming();
  }
  Report(state, ours, job.path, "scale", 3);
}

void BM_UnicodeMap(benchmark::State& state) {
  const JobFont job = CodeMapFont();
  eng::FONT* font = Loaded(job.path, 0);  // only its code map changes
  if (font == nullptr) {
    state.SkipWithError((std::string(job.name) + " or fontTools missing").c_str());
    return;
  }
  state.SetLabel(std::string(job.name) + ", 0 .. 0xFFFF");
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    font->BuildUnicodeCodeMap(0, 0xFFFF, nullptr);
    ours += Since(start);
    benchmark::DoNotOptimize(font->lastSlot);
  }
  Report(state, ours, job.path, "codemap", 5);
}

void BM_Delete1000Glyphs(benchmark::State& state) {
  const JobFont job = EditFont();
  const eng::FONT* source = Loaded(job.path, eng::testsupport::kWithOutlines | eng::testsupport::kWithKerning);
  if (source == nullptr) {
    state.SkipWithError((std::string(job.name) + " or fontTools missing").c_str());
    return;
  }
  const std::vector<uint32_t> selection = DeletedGlyphs(source->GlyphCount());
  state.SetLabel(std::string(job.name) + ", 1,000 of " + std::to_string(source->GlyphCount()));
  double ours = 0;
  bool wrong = false;
  for (auto _ : state) {
    state.PauseTiming();
    auto font = CopyOf(*source);
    font->BuildGlyphOrderCodeMap();
    state.ResumeTiming();
    const auto start = Clock::now();
    font->DeleteCodedGlyphs(0, font->lastSlot, selection.data());
    ours += Since(start);
    wrong = wrong || font->GlyphCount() != source->GlyphCount() - kDeleted;
    state.PauseTiming();
    font.reset();
    state.ResumeTiming();
  }
  if (wrong) {
    state.SkipWithError("wrong number of glyphs deleted");
    return;
  }
  Report(state, ours, job.path, "delete", 3);
}

BENCHMARK(BM_ScaleToEm)->Iterations(kip::bench::SmokeIterations(20))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnicodeMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete1000Glyphs)->Iterations(kip::bench::SmokeIterations(20))->Unit(benchmark::kMillisecond);

}  // namespace
