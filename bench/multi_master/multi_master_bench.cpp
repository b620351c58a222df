// A multiple-master Type 1 program of two and of four NimbusSans masters
// (the source scaled in x and y, 855 glyphs each): the output set-up, the
// blended values and the program with its merged charstrings, in memory;
// beside FontForge writing each master as a Type 1 font (".pfb") in the
// same run.  The times per font and the ratio ours / FontForge are printed
// (goal: 1 or less).  A smoke run writes the font once, without FontForge.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/model/model.h"
#include "kip/postscript/font_read.h"
#include "kip/postscript/font_write.h"
#include "kip/postscript/multi_master.h"
#include "kip/postscript/xecutive.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"

namespace {

using namespace kip;

// Measures building one multiple-master font against a peer program that writes the same number of
// single fonts. Each master is the same source read again and scaled, then held by its own
// document. The set-up links them through the first font, whose document carries the
// multiple-master object, and output is asked of that font alone. The peer runs after the timed
// loop, and a peer time of 0 means that no measurement was made.
double FontForgeSeconds(const std::string& source, int masters, int rounds) {
  if (bench::SmokeRun()) return 0;
  // A writable array, because mkdtemp replaces the six X characters in place.
  char folder[] = "/tmp/kip_mm_benchXXXXXX";
  if (::mkdtemp(folder) == nullptr) return 0;
  const std::string out = std::string(folder) + "/out.pfb";
  const std::string command = std::string(kip::testing::Python()) + " " KIP_SOURCE_DIR
                              "/bench/multi_master/ff_type1.py '" + source + "' '" + out + "' " +
                              std::to_string(masters) + " " + std::to_string(rounds) + " 2>/dev/null";
  const auto [seconds, done] = bench::PeerSecondsAndCount(command);
  // Both outputs have to go first, since rmdir removes only an empty folder.
  std::remove(out.c_str());
  std::remove((std::string(folder) + "/out.afm").c_str());
  ::rmdir(folder);
  // Total seconds over the number of fonts done; a run that finished none gives 0 instead of a
  // division by zero.
  return done > 0 ? seconds / done : 0;
}

// Reads one font and wraps it in a retained document. A failure while reading is caught and leaves
// the font null, which is returned as such. The caller gets the font, finds the document under its
// document tag and must release that.
Obj Master(const std::string& source, float sx, float sy) {
  Obj font = nullptr;
  CatchFailure([&] {
    Obj stream = ObjectRetain(NewFileStreamForPath(source));
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    font = PSFontRead(stream);
    Send<sel::MStreamClose_t>(stream);
    ObjectRelease(stream);
  });
  if (!font) return nullptr;
  ObjectRetain(NewDocument(font));
  // The unscaled master skips the transform and keeps its coordinates exactly as read.
  if (sx != 1 || sy != 1) {
    Matrix m;
    MatrixSetScaleFloat(&m, sx, sy);
    Send<sel::Transform_t>(font, &m);
  }
  return font;
}

void BM_MultipleMaster(benchmark::State& state) {
  const int dimensions = static_cast<int>(state.range(0));
  FailFrame frame;
  InstallModelClasses();
  InitShippedEncodings();
  InstallPostScriptClasses();
  BuildStandardEncodingLiterals();
  InstallFontReadClasses();
  InstallMultiMasterClass();
  // An empty routine silences the log, so that no printing falls into the timed part.
  SetMMLogRoutine([](std::string_view) {});
  const std::string source = kip::testing::FindFont("NimbusSans-Regular.t1");
  if (source.empty()) {
    state.SkipWithError("fonts-urw-base35 is missing");
    return;
  }
  MMBuildRequest q;
  q.dimensions = dimensions;
  q.axes[0] = MMBuiltInAxisTexts(4);
  q.axes[1] = MMBuiltInAxisTexts(3);
  // One row per master, x scale then y scale: bit 0 of the index widens x, bit 1 raises y. Master
  // 3 therefore has 1.25 and 1.2, and a run with one axis uses rows 0 and 1, which differ in x
  // alone.
  const float scales[4][2] = {{1, 1}, {1.25f, 1}, {1, 1.2f}, {1.25f, 1.2f}};
  std::vector<Obj> fonts;
  // Twice the axis count equals the number of corners for one axis (2) and two axes (4), but not
  // for three, which would also run past the four rows of scales.
  for (int m = 0; m < 2 * dimensions; ++m) {
    Obj f = Master(source, scales[m][0], scales[m][1]);
    if (!f) {
      state.SkipWithError("NimbusSans-Regular.t1 did not read");
      return;
    }
    fonts.push_back(f);
    q.masters[m] = f;
    q.masterNames[m] = "Master " + std::to_string(m);
  }
  // Comes after the loop because the request must hold all masters and their names.
  MMBuildSetup(q);
  Obj mm = TagDictGet(TagDictGet(fonts[0], tag::document), tag::MultiMaster);
  double seconds = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The set-up is timed with the program, and both calls must name the same output kind.
    PSFontOutputSetup(fonts[0], 1000, kPSKindMMRaw);
    bytes = PSFontProgram(fonts[0], kPSKindMMRaw).size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Left-out characters would make the output smaller and the time too good, so such a run is
  // reported as an error.
  if (MMTakeIncompatible(mm)) state.SkipWithError("characters were left out");
  const double ours = seconds / static_cast<double>(state.iterations());
  const double peer = FontForgeSeconds(source, 2 * dimensions, 2);
  state.counters["masters"] = 2 * dimensions;
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ours_s"] = ours;
  state.counters["fontforge_s"] = peer;
  state.counters["ours_over_fontforge"] = peer > 0 ? ours / peer : 0;
  for (Obj f : fonts) {
    Obj doc = TagDictGet(f, tag::document);
    // Each document is detached from the multiple-master set before its release, while the other
    // masters may still be alive.
    MMDetachDocument(doc);
    ObjectRelease(doc);
  }
}
// The argument is the number of axes, so 1 stands for two masters and 2 for four.
BENCHMARK(BM_MultipleMaster)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeRun() ? 1 : 3);

}  // namespace
