// The interpreter reading the 35 URW Type 1 programs through XBatch, against
// fontTools' t1Lib parsing the same files in the same run (fonts per second
// of both and the ratio are printed); and InitEncodings on the shipped data
// (goal: 50 ms or less).  A smoke run reads three programs once, without
// fontTools.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/model/encoding.h"
#include "kip/model/model.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/stream.h"
#include "kip/testing/oracles.h"

namespace {

using namespace kip;
using kip::bench::SmokeRun;
namespace fs = std::filesystem;

std::vector<std::string> UrwPrograms() {
  std::vector<std::string> paths;
  const std::string sample = kip::testing::FindFont("NimbusSans-Regular.t1");
  if (sample.empty()) return paths;
  for (const auto& e : fs::directory_iterator(fs::path(sample).parent_path())) {
    if (e.path().extension() == ".t1") paths.push_back(e.path().string());
  }
  if (SmokeRun() && paths.size() > 3) paths.resize(3);
  return paths;
}

// fontTools' t1Lib reading and parsing the same programs, in fonts per
// second; 0 when the peer is skipped or fails.
double PeerFontsPerSecond(const std::vector<std::string>& paths) {
  if (SmokeRun()) return 0;
  std::string command = std::string(kip::testing::Python()) + " " KIP_SOURCE_DIR "/bench/postscript/t1_peer.py";
  for (const std::string& p : paths) command += " '" + p + "'";
  const auto [peerSeconds, peerFonts] = kip::bench::PeerSecondsAndCount(command);
  return peerSeconds > 0 ? peerFonts / peerSeconds : 0;
}

void BM_UrwProgramsThroughXBatch(benchmark::State& state) {
  InstallPostScriptClasses();
  FailFrame frame;
  const std::vector<std::string> paths = UrwPrograms();
  if (paths.empty()) {
    state.SkipWithError("fonts-urw-base35 is missing");
    return;
  }
  double seconds = 0;
  size_t undefined = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : paths) {
      Obj x = ObjectRetain(NewXecutive());
      Obj stream = ObjectRetain(NewFileStreamForPath(path));
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      Obj filter = ObjectRetain(NewFilterOn(kClass_Filter, stream));
      XBatch(x, filter);
      // A program that stops early must not pass for a fast one.
      if (XLastDefinedFont(x) == nullptr) ++undefined;
      Send<sel::MStreamClose_t>(stream);
      ObjectRelease(filter);
      ObjectRelease(stream);
      ObjectRelease(x);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (undefined != 0) {
    state.SkipWithError("a program did not define its font");
    return;
  }
  const double ours = static_cast<double>(paths.size()) / (seconds / static_cast<double>(state.iterations()));
  const double peer = PeerFontsPerSecond(paths);
  state.counters["fonts_per_s"] = ours;
  state.counters["fontTools_fonts_per_s"] = peer;
  state.counters["ours_over_fontTools"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_UrwProgramsThroughXBatch)->Unit(benchmark::kMillisecond)->Iterations(SmokeRun() ? 1 : 3);

// FontForge opening the same fonts, in seconds; 0 when skipped or failed.
double FontForgeSeconds(const std::vector<std::string>& paths) {
  if (SmokeRun()) return 0;
  std::string command = std::string(kip::testing::Python()) + " " KIP_SOURCE_DIR "/bench/postscript/ff_peer.py";
  for (const std::string& p : paths) command += " '" + p + "'";
  command += " 2>/dev/null";
  const auto [peerSeconds, peerFonts] = kip::bench::PeerSecondsAndCount(command);
  return peerFonts == static_cast<double>(paths.size()) ? peerSeconds : 0;
}

// The font reader opening the 35 URW .t1 fonts into editor fonts, against
// FontForge opening them in the same run (goal: our time at most 0.2 of
// FontForge's).  A smoke run reads one font, without FontForge.
void BM_UrwFontsThroughPSFontRead(benchmark::State& state) {
  InstallModelClasses();
  InitShippedEncodings();
  InstallPostScriptClasses();
  BuildStandardEncodingLiterals();
  InstallFontReadClasses();
  FailFrame frame;
  std::vector<std::string> paths = UrwPrograms();
  if (paths.empty()) {
    state.SkipWithError("fonts-urw-base35 is missing");
    return;
  }
  if (SmokeRun()) paths.resize(1);
  double seconds = 0;
  size_t unread = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : paths) {
      Obj stream = ObjectRetain(NewFileStreamForPath(path));
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      Obj font = PSFontRead(stream);
      if (!font) ++unread;
      ObjectRetain(font);
      ObjectRelease(font);
      Send<sel::MStreamClose_t>(stream);
      ObjectRelease(stream);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (unread != 0) {
    state.SkipWithError("a font was not read");
    return;
  }
  const double ours = seconds / static_cast<double>(state.iterations());
  const double peer = FontForgeSeconds(paths);
  state.counters["fonts"] = static_cast<double>(paths.size());
  state.counters["seconds"] = ours;
  state.counters["fontforge_seconds"] = peer;
  state.counters["ours_over_fontforge"] = peer > 0 ? ours / peer : 0;
  if (peer > 0) std::printf("PSFontRead %.3f s, FontForge %.3f s, ratio %.3f (goal 0.2)\n", ours, peer, ours / peer);
}
BENCHMARK(BM_UrwFontsThroughPSFontRead)->Unit(benchmark::kMillisecond)->Iterations(SmokeRun() ? 1 : 3);

void BM_InitEncodingsOnShippedData(benchmark::State& state) {
  InstallModelClasses();
  InstallEncodingLoader();
  FailFrame frame;
  const std::string data = ShippedEncodingDataDir();
  SetEncodingRoots({data});
  for (auto _ : state) {
    // A new reader each time: the lists are read from disk as at start-up.
    SetResListReader(FolderListReader(data + "/lists"));
    InitEncodings();
  }
  state.counters["unicode_id"] = EncIdUnicode();
}
BENCHMARK(BM_InitEncodingsOnShippedData)->Unit(benchmark::kMillisecond);

}  // namespace
