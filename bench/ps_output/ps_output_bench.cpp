// DejaVu Sans written as a compressed Type 3 program (the output set-up and
// the program, in memory), beside FontForge writing the same font as
// ".pt3" in the same run; the times per font and the ratio ours / FontForge
// are printed (goal: 1 or less), with the glyph procedures each program
// holds.  The first output of the freshly opened font is timed on its own
// beside FontForge's first generation (`first_s`, `first_over_fontforge`):
// Type 3 procedures carry no hints, so that output makes none for a font
// opened from TrueType, and its program must equal the later ones byte for
// byte; the glyph procedures of both programs must agree.
// KIP_BENCH_KEEP=folder keeps our program there ("DejaVuSans.t3").  A smoke
// run writes the font once, without FontForge.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

struct PeerRun {
  double seconds = 0;  // per font, 0 when skipped or failed
  double glyphs = 0;   // glyph procedures of its program
  double first = 0;    // the first generation alone
};

PeerRun FontForgeRun(const std::string& source, int rounds) {
  if (bench::SmokeRun()) return {};
  char folder[] = "/tmp/kip_ps_output_benchXXXXXX";
  if (::mkdtemp(folder) == nullptr) return {};
  const std::string out = std::string(folder) + "/out.pt3";
  const std::string command = std::string(kip::testing::Python()) + " " KIP_SOURCE_DIR "/bench/ps_output/ff_pt3.py '" +
                              source + "' '" + out + "' " + std::to_string(rounds) + " 2>/dev/null";
  const std::vector<double> printed = bench::PeerNumbers(command);  // seconds, rounds, glyphs, first
  std::remove(out.c_str());
  ::rmdir(folder);
  if (printed.size() < 4 || printed[1] <= 0) return {};
  return {printed[0] / printed[1], printed[2], printed[3]};
}

// The glyph procedures of a compressed program: a line "/name<hex..." each.
size_t GlyphProcedures(const std::string& program) {
  size_t n = 0;
  for (size_t at = program.find('/'); at != std::string::npos; at = program.find('/', at + 1)) {
    if (at == 0 || (program[at - 1] != '\n' && program[at - 1] != '\r')) continue;
    const size_t open = program.find_first_of("< \r\n{[(/", at + 1);
    if (open != std::string::npos && program[open] == '<' && open + 1 < program.size() &&
        std::isxdigit(static_cast<unsigned char>(program[open + 1])))
      ++n;
  }
  return n;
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
  // The first output of the font as the Type 3 generation makes it.
  const auto firstStart = std::chrono::steady_clock::now();
  PSFontOutputSetup(font, FontUserEmWhole(font), 0, false);
  const std::string firstProgram = PSFontProgram(font, kPSType3Dialog);
  const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstStart).count();
  double seconds = 0;
  std::string program;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    PSFontOutputSetup(font, FontUserEmWhole(font), 0, false);
    program = PSFontProgram(font, kPSType3Dialog);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (const char* keep = std::getenv("KIP_BENCH_KEEP"))
    std::ofstream(std::string(keep) + "/DejaVuSans.t3", std::ios::binary) << program;
  const double ours = seconds / static_cast<double>(state.iterations());
  const PeerRun peer = FontForgeRun(source, 3);
  state.counters["bytes"] = static_cast<double>(program.size());
  state.counters["glyphs"] = static_cast<double>(GlyphProcedures(program));
  state.counters["first_s"] = first;
  state.counters["fontforge_first_s"] = peer.first;
  state.counters["first_over_fontforge"] = peer.first > 0 ? first / peer.first : 0;
  state.counters["ours_s"] = ours;
  state.counters["fontforge_s"] = peer.seconds;
  state.counters["fontforge_glyphs"] = peer.glyphs;
  state.counters["ours_over_fontforge"] = peer.seconds > 0 ? ours / peer.seconds : 0;
  if (program != firstProgram) state.SkipWithError("the first program differs from the later ones");
  if (!bench::SmokeRun() && peer.glyphs != state.counters["glyphs"])
    state.SkipWithError("the glyph procedures differ from FontForge's");
  if (!bench::SmokeRun())
    std::printf("DejaVu Sans as Type 3: first output %.3f s (FontForge %.3f s, ratio %.2f), later %.3f s (FontForge "
                "%.3f s, ratio %.2f), %.0f glyph procedures each\n",
                first, peer.first, peer.first > 0 ? first / peer.first : 0.0, ours, peer.seconds,
                peer.seconds > 0 ? ours / peer.seconds : 0.0, peer.glyphs);
  if (Obj d = TagDictGet(font, tag::document); d && d != doc) ObjectRelease(d);
  ObjectRelease(doc);
}
BENCHMARK(BM_DejaVuSansAsType3)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeRun() ? 1 : 5);

}  // namespace

