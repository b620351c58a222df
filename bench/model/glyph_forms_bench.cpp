// The TrueType glyph forms: CharToGlyph (clean-up, quadratic conversion,
// marks) over the model of the first 32,767 glyphs of member 0 of
// NotoSansCJK-Regular.ttc against fontTools' compiled cu2qu on the same
// outlines at the same tolerance (0.25 internal units, 2 of its 1000), and
// GlyphToChar over DejaVuSans against fontTools drawing the same glyphs
// into a RecordingPen.  Glyphs per second of both, and the ratio, are
// printed.  The fontTools dumps run once, untimed.  A smoke run takes the
// first 30 glyphs of each font and leaves fontTools out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/model/glyph_forms.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"
#include "model_support.h"

namespace {

using namespace kip;

struct Font {
  std::string path;
  kip::testing::FontDump dump;
  std::string error;
  bool ok = false;
  Obj doc = nullptr;
  std::vector<Obj> chars;
};

Font Load(const char* file, int limit) {
  Font f;
  InstallModelClasses();
  SetModelClock(&kip::testing::FixedTestClock);
  f.path = kip::testing::FindFont(file);
  if (f.path.empty()) {
    f.error = std::string(file) + " is missing";
    return f;
  }
  f.ok = kip::testing::DumpFont(f.path, 0, limit, &f.dump, &f.error, true, false);
  if (!f.ok) return f;
  f.doc = kip::testing::BuildFontDocument(f.dump);
  for (const auto& g : f.dump.glyphs) {
    bool created = false;
    if (Obj ch = FontGetChar(TagDictGet(f.doc, tag::font), g.number, &created, 0)) f.chars.push_back(ch);
  }
  return f;
}

Font& Cjk() {
  static Font f = Load("NotoSansCJK-Regular.ttc", kip::bench::SmokeLimit(kMaxFontGlyphs, 30));
  return f;
}
Font& DejaVu() {
  static Font f = Load("DejaVuSans.ttf", kip::bench::SmokeLimit(kMaxFontGlyphs, 30));
  return f;
}

double Peer(const std::string& kind, const Font& f, double maxErr, double* glyphs) {
  std::string out, error;
  double seconds = 0;
  *glyphs = 0;
  if (kip::bench::SmokeRun()) return 0;
  if (kip::testing::RunModelScript("cu2qu_peer.py", kind + " " + f.path + " 0 " + std::to_string(kMaxFontGlyphs) +
                                                        " " + std::to_string(maxErr),
                                   &out, &error)) {
    std::istringstream(out) >> seconds >> *glyphs;
  }
  return seconds;
}

void Report(benchmark::State& state, double oursSeconds, size_t glyphs, double peerSeconds, double peerGlyphs) {
  oursSeconds /= static_cast<double>(state.iterations());
  state.counters["glyphs_per_s"] = oursSeconds > 0 ? static_cast<double>(glyphs) / oursSeconds : 0;
  state.counters["fontTools_glyphs_per_s"] = peerSeconds > 0 ? peerGlyphs / peerSeconds : 0;
  state.counters["ours_over_fontTools"] =
      peerSeconds > 0 && oursSeconds > 0 ? (static_cast<double>(glyphs) / oursSeconds) / (peerGlyphs / peerSeconds) : 0;
}

void BM_CjkCharToGlyph(benchmark::State& state) {
  Font& f = Cjk();
  if (!f.ok) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  FailFrame frame;
  EmScaleSetPair(125 << 16, f.dump.unitsPerEm << 16);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (Obj ch : f.chars) {
      TrueTypeState s;
      Obj g = Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &s);
      if (g) ObjectRelease(ObjectRetain(g));
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double peerGlyphs = 0;
  const double peer = Peer("cu2qu", f, 0.25 * f.dump.unitsPerEm / 125.0, &peerGlyphs);
  Report(state, seconds, f.chars.size(), peer, peerGlyphs);
}
BENCHMARK(BM_CjkCharToGlyph)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DejaVuGlyphToChar(benchmark::State& state) {
  Font& f = DejaVu();
  if (!f.ok) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  FailFrame frame;
  // The glyphs, made once from the model of the font in its own units.
  EmScaleSetPair(125 << 16, f.dump.unitsPerEm << 16);
  std::vector<Obj> glyphs;
  for (Obj ch : f.chars) {
    TrueTypeState s;
    if (Obj g = Send<sel::CharToGlyph_t>(kClass_BasicGlyph, ch, &s)) glyphs.push_back(ObjectRetain(g));
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    TrueTypeState s;
    for (Obj g : glyphs) ObjectRelease(ObjectRetain(Send<sel::GlyphToChar_t>(g, &s)));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  for (Obj g : glyphs) ObjectRelease(g);
  double peerGlyphs = 0;
  const double peer = Peer("draw", f, 0, &peerGlyphs);
  Report(state, seconds, glyphs.size(), peer, peerGlyphs);
}
BENCHMARK(BM_DejaVuGlyphToChar)->Unit(benchmark::kMillisecond);

}  // namespace

