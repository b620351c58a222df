// The EPS reader on a drawing of 5,000 points in 500 contours against
// FontForge's importOutlines on the same file in the same run (seconds of
// both and the ratio are printed; goal: ours at most FontForge's; both must
// find its 500 contours), and the
// EPS export of every DejaVu Sans glyph at 1000 pt.  A smoke run reads the
// drawing once and exports a few glyphs, without FontForge.
// KIP_BENCH_KEEP_48=path writes the export of every glyph at 48 pt (the
// page the export tests draw) to that file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/eps_generator.h"
#include "kip/formats/font_files.h"
#include "kip/formats/native_document.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/postscript/eps_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace {

using namespace kip;
using kip::bench::SmokeRun;

// 500 closed contours of ten points each (lines and curves), filled, in
// plain PostScript operators both readers know.
std::string Drawing() {
  std::string s = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1000 1000\n%%EndSetup\n";
  for (int c = 0; c < 500; ++c) {
    const int x = (c % 25) * 40, y = (c / 25) * 40;
    s += std::to_string(x) + " " + std::to_string(y) + " moveto\n";
    for (int k = 1; k < 10; ++k) {
      const int px = x + (k * 7) % 30, py = y + (k * 11) % 30;
      if (k % 3 == 0) {
        s += std::to_string(px - 2) + " " + std::to_string(py + 1) + " " + std::to_string(px + 1) + " " +
             std::to_string(py + 2) + " " + std::to_string(px) + " " + std::to_string(py) + " curveto\n";
      } else {
        s += std::to_string(px) + " " + std::to_string(py) + " lineto\n";
      }
    }
    s += "closepath fill\n";
  }
  return s + "%%EOF\n";
}

double FontForgeSeconds(const std::string& path, int rounds, double* peerContours) {
  if (SmokeRun() || !kip::testing::HavePythonModule("fontforge")) return 0;
  const std::string command = std::string(kip::testing::Python()) + " " KIP_SOURCE_DIR "/bench/eps/ff_import_peer.py '" +
                              path + "' " + std::to_string(rounds) + " 2>/dev/null";
  double seconds = 0, contours = 0;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256] = {0};
    const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    pclose(pipe);
    std::istringstream in(std::string(buffer, n));
    in.imbue(std::locale::classic());
    in >> seconds >> contours;
  }
  *peerContours = contours;
  return contours > 0 ? seconds : 0;
}

void Install() {
  InstallModelClasses();
  InitShippedEncodings();
  InstallPostScriptClasses();
  BuildStandardEncodingLiterals();
  InstallEPSReadClasses();
}

void BM_ReadDrawingOf5000Points(benchmark::State& state) {
  Install();
  FailFrame frame;
  const std::string drawing = Drawing();
  const std::string path = "/tmp/kip_eps_bench_drawing.eps";
  std::ofstream(path, std::ios::binary) << drawing;
  double seconds = 0;
  int32_t contours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FixRect rect{0, 0, 1000 << 16, 1000 << 16};
    Obj style = nullptr;
    Obj path = ReadEPSBytes(drawing, &style, &rect, kEPSCharPointLimit);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    contours = MListSize(Send<sel::GetPathList_t>(path));
    ObjectRelease(path);
    ObjectRelease(style);
  }
  const double ours = seconds / static_cast<double>(state.iterations());
  double peerContours = 0;
  const double peer = FontForgeSeconds(path, 20, &peerContours);
  // Both readers must find the drawing's 500 contours.
  if (peer > 0 && (peerContours != contours || contours != 500))
    state.SkipWithError(("contours: ours " + std::to_string(contours) + ", FontForge's " +
                         std::to_string(static_cast<int>(peerContours))).c_str());
  state.counters["contours"] = contours;
  state.counters["seconds"] = ours;
  state.counters["fontforge_seconds"] = peer;
  state.counters["ours_over_fontforge"] = peer > 0 ? ours / peer : 0;
  if (peer > 0) std::printf("EPS read %.4f s, FontForge importOutlines %.4f s, ratio %.3f (goal 1)\n", ours, peer, ours / peer);
}
BENCHMARK(BM_ReadDrawingOf5000Points)->Unit(benchmark::kMillisecond)->Iterations(SmokeRun() ? 1 : 20);

void BM_ExportEveryDejaVuGlyphAt1000Points(benchmark::State& state) {
  Install();
  InstallFontFileClasses();
  FailFrame frame;
  const std::string source = kip::testing::FindFont("DejaVuSans.ttf");
  if (source.empty()) {
    state.SkipWithError("fonts-dejavu-core is missing");
    return;
  }
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj file = ObjectRetain(Send<sel::NewMFile_t>(kClass_MFile, source.c_str(), nullptr));
  Obj font = FontRW::FontOpen(doc, file);
  ObjectRelease(file);
  EPSWriteOptions options;
  options.pointSize = 1000 << 16;
  if (SmokeRun()) {
    options.text = U"Hamb";
  }
  size_t bytes = 0;
  for (auto _ : state) bytes = EPSFontText(font, options).size();
  if (const char* keep = std::getenv("KIP_BENCH_KEEP_48")) {
    EPSWriteOptions o48;
    std::ofstream(keep, std::ios::binary) << EPSFontText(font, o48);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  ObjectRelease(doc);
}
BENCHMARK(BM_ExportEveryDejaVuGlyphAt1000Points)->Unit(benchmark::kMillisecond)->Iterations(SmokeRun() ? 1 : 3);

}  // namespace
