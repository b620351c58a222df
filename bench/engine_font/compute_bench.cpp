// Font computations of the engine font, beside fontTools doing the same
// jobs in the same run (counters "ours_ms", "fontTools_ms" and "ratio" =
// our time / fontTools'):
//   FontBox:        ComputeBoundingBox over member 0 of the Noto CJK
//                   collection (65,535 glyphs, exact curve bounds, in font
//                   units) against the union of fontTools' BoundsPen over
//                   every glyph of the same member;
//   MergeAfmWidths: MergeFontInfo (widths and kerning, flags 0x21) of
//                   NimbusSans-Regular.afm into NimbusSans-Regular.otf, the
//                   AFM read once beforehand by afmLib into the engine's
//                   record, against afmLib parsing the AFM and applying its
//                   widths to 'hmtx' and its 3,838 pairs to a kerning table.
//                   The engine side has no AFM parsing in it (the reader of
//                   metrics files is another library's), the peer's does:
//                   "fontTools_apply_ms" gives the peer's applying alone.
// Neither side times reading the font file.  A smoke run runs each job
// once, without fontTools, on the first 20 glyphs of NimbusSans.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/font/font_compute.h"
#include "support/test_font.h"

namespace {

const char* const kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* const kNimbusOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* const kNimbusAfm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
constexpr int kSmokeGlyphs = 20;

// Prints fontTools' seconds per run of a job (last line; "apply" jobs print
// the applying alone on the line before).
const char* kPeer = R"(
import sys, time
from fontTools.ttLib import TTFont
job, runs = sys.argv[1], int(sys.argv[2])
total = apply_total = 0.0
if job == "box":
    from fontTools.pens.boundsPen import BoundsPen
    font = TTFont(sys.argv[3], fontNumber=0, lazy=True)
    glyphs = font.getGlyphSet()
    order = font.getGlyphOrder()
    for _ in range(runs):
        start = time.perf_counter()
        box = None
        for name in order:
            pen = BoundsPen(glyphs)
            glyphs[name].draw(pen)
            b = pen.bounds
            if b is None: continue
            box = b if box is None else (min(box[0], b[0]), min(box[1], b[1]), max(box[2], b[2]), max(box[3], b[3]))
        total += time.perf_counter() - start
else:
    from fontTools import afmLib
    font = TTFont(sys.argv[3])
    hmtx = font["hmtx"]
    hmtx.metrics
    for _ in range(runs):
        start = time.perf_counter()
        afm = afmLib.AFM(sys.argv[4])
        middle = time.perf_counter()
        kerning = {}
        for name, (code, width, box) in afm._chars.items():
            if name in hmtx.metrics:
                hmtx.metrics[name] = (width, box[0])
        for pair, value in afm._kerning.items():
            if pair[0] in hmtx.metrics and pair[1] in hmtx.metrics:
                kerning[pair] = value
        end = time.perf_counter()
        total += end - start
        apply_total += end - middle
    print(apply_total / runs)
print(total / runs)
)";

// fontTools' seconds per run (and, for "merge", the applying alone), 0
// under KIP_BENCH_SMOKE or when the peer fails.
std::vector<double> PeerSeconds(const std::string& job, int runs, const std::vector<std::string>& args) {
  if (kip::bench::SmokeRun()) return {};
  char script[] = "/tmp/kip_font_compute_peer_XXXXXX";
  const int fd = ::mkstemp(script);
  if (fd < 0) return {};
  ::close(fd);
  if (FILE* out = std::fopen(script, "w")) {
    std::fputs(kPeer, out);
    std::fclose(out);
  }
  std::string command = std::string("/usr/bin/python3 '") + script + "' " + job + " " + std::to_string(runs);
  for (const std::string& a : args) command += " '" + a + "'";
  std::vector<double> seconds;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    double v = 0;
    while (std::fscanf(p, "%lf", &v) == 1) seconds.push_back(v);
    if (::pclose(p) != 0) seconds.clear();
  }
  std::remove(script);
  return seconds;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The font of a job read once per process; in a smoke run only its first
// glyphs are kept.  Null when the font or fontTools is missing.
eng::FONT* Loaded(const char* path, int options) {
  static std::map<std::string, std::unique_ptr<eng::FONT>> fonts;
  auto& font = fonts[path];
  if (font != nullptr) return font.get();
  font = eng::testsupport::LoadTestFont(path, 0, options);
  if (font != nullptr && kip::bench::SmokeRun()) {
    auto small = std::make_unique<eng::FONT>(1);
    small->info.unitsPerEm = font->info.unitsPerEm;
    for (int g = 0; g < font->GlyphCount() && g < kSmokeGlyphs; ++g) {
      small->AppendGlyph(new eng::GLYPH(font->GetGlyph(g)));
    }
    font = std::move(small);
  }
  return font.get();
}

void Report(benchmark::State& state, double ours, const std::vector<double>& peer) {
  ours = state.iterations() > 0 ? ours / static_cast<double>(state.iterations()) : 0;
  state.counters["ours_ms"] = ours * 1e3;
  if (!peer.empty() && peer.back() > 0) {
    state.counters["fontTools_ms"] = peer.back() * 1e3;
    state.counters["ratio"] = ours / peer.back();
    if (peer.size() > 1) state.counters["fontTools_apply_ms"] = peer.front() * 1e3;
  }
}

void BM_FontBox(benchmark::State& state) {
  const char* path = kip::bench::SmokeRun() ? kNimbusOtf : kNotoCjk;
  eng::FONT* font = Loaded(path, eng::testsupport::kWithOutlines);
  if (font == nullptr) {
    state.SkipWithError("font or fontTools missing");
    return;
  }
  state.SetLabel(std::to_string(font->GlyphCount()) + " glyphs");
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    font->ComputeBoundingBox(-1, 0, 0);
    ours += Since(start);
    benchmark::DoNotOptimize(font->masters.Get(0).bbox);
  }
  Report(state, ours, PeerSeconds("box", 1, {path}));
}
BENCHMARK(BM_FontBox)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

// afmLib's reading of the AFM as the engine's record: "C name width box"
// and "K left right value".
const char* kAfmScript = R"(
import sys
from fontTools import afmLib
afm = afmLib.AFM(sys.argv[1])
for name, (code, width, box) in afm._chars.items():
    print("C %s %d %d %d %d %d" % ((name, width) + tuple(box)))
for (left, right), value in afm._kerning.items():
    print("K %s %s %d" % (left, right, value))
)";

std::unique_ptr<eng::FONTINFO> ReadAfm(const char* path) {
  char script[] = "/tmp/kip_font_compute_afm_XXXXXX";
  const int fd = ::mkstemp(script);
  if (fd < 0) return nullptr;
  ::close(fd);
  if (FILE* out = std::fopen(script, "w")) {
    std::fputs(kAfmScript, out);
    std::fclose(out);
  }
  std::string text;
  const std::string command = std::string("/usr/bin/python3 '") + script + "' '" + path + "'";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
  }
  std::remove(script);
  auto info = std::make_unique<eng::FONTINFO>();
  info->unitsPerEm = 1000;
  std::map<std::string, int> entry;
  std::istringstream in(text);
  std::string kind;
  while (in >> kind) {
    if (kind == "C") {
      std::string name;
      int w = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      in >> name >> w >> x0 >> y0 >> x1 >> y1;
      auto e = std::make_unique<eng::GLYPHMETRICS>();
      e->SetName(name.c_str());
      e->width = w;
      e->bbox = eng::SRECT(eng::SPOINT(x0, y0), eng::SPOINT(x1, y1));
      entry[name] = static_cast<int>(info->glyphMetrics.size());
      info->glyphMetrics.push_back(std::move(e));
    } else {
      std::string a, b;
      int v = 0;
      in >> a >> b >> v;
      const auto ia = entry.find(a), ib = entry.find(b);
      if (ia != entry.end() && ib != entry.end()) info->glyphMetrics[ia->second]->kernPairs.Set(ib->second, v);
    }
  }
  return info->glyphMetrics.empty() ? nullptr : std::move(info);
}

void BM_MergeAfmWidths(benchmark::State& state) {
  eng::FONT* source = Loaded(kNimbusOtf, eng::testsupport::kWithOutlines);
  static std::unique_ptr<eng::FONTINFO> afm = ReadAfm(kNimbusAfm);
  if (source == nullptr || afm == nullptr) {
    state.SkipWithError("NimbusSans, its AFM or fontTools missing");
    return;
  }
  state.SetLabel(std::to_string(source->GlyphCount()) + " glyphs, " + std::to_string(afm->glyphMetrics.size()) +
                 " AFM entries");
  double ours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto font = std::make_unique<eng::FONT>(1);
    font->info.unitsPerEm = source->info.unitsPerEm;
    for (int g = 0; g < source->GlyphCount(); ++g) font->AppendGlyph(new eng::GLYPH(source->GetGlyph(g)));
    state.ResumeTiming();
    const auto start = Clock::now();
    font->MergeFontInfo(afm.get(), eng::kMergeWidths | eng::kMergeKerning, 0, 0);
    ours += Since(start);
    state.PauseTiming();
    font.reset();
    state.ResumeTiming();
  }
  Report(state, ours, PeerSeconds("merge", 20, {kNimbusOtf, kNimbusAfm}));
}
BENCHMARK(BM_MergeAfmWidths)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(20));

}  // namespace
