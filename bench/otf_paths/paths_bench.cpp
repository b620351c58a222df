// The path builder and the GPOS class-pair extraction beside fontTools
// (counters "fontTools_ms" and "ratio" = our time / theirs):
// - BM_BuildAllGlyphs: PathBuilder over all 65,535 glyphs of member 0 of
//   Noto Sans CJK (subroutines loaded once), against fontTools drawing
//   every glyph into a RecordingPen;
// - BM_ClassPairs: GPOSTable::Read of the member's GPOS and its 'kern'
//   class pairs, against fontTools decompiling the GPOS and collecting the
//   same class pairs.
// A smoke run takes Nimbus Sans and no peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/sfnt_entry.h"
#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/otf/cff_table.h"
#include "kip/otf/layout_tables.h"
#include "kip/otf/path_builder.h"

namespace {

constexpr const char* kCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kSmall = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// Looks for the peer script at the build's path first, then relative to the working folder, and
// returns the build's path if none can be read.
std::string Script() {
  for (const char* path : {KIP_OTF_PATHS_BENCH_SCRIPT, "bench/otf_paths/peer.py", "../../bench/otf_paths/peer.py"})
    if (::access(path, R_OK) == 0) return path;
  return KIP_OTF_PATHS_BENCH_SCRIPT;
}

// The job word tells the script which comparison to time. A smoke run returns 0 without starting
// python, and the callers add their counters only for a time above 0.
double Peer(const std::string& job, const std::string& path) {
  if (kip::bench::SmokeRun()) return 0;
  return kip::bench::PeerLastNumber("/usr/bin/python3 '" + Script() + "' " + job + " '" + path + "'");
}

// Reading the table is setup and stays outside the clock; only the path building is measured. The
// stream and the table are declared outside the loop because each pass's builder works from both
// of them.
void BM_BuildAllGlyphs(benchmark::State& state) {
  const std::string path = kip::bench::SmokeRun() ? kSmall : kCollection;
  const std::vector<uint8_t> bytes = kip::bench::FileBytes(path);
  otf::TableEntry entry;
  if (bytes.empty() || !kip::bench::FindTableEntry(bytes, otf::TagOf("CFF "), &entry)) {
    state.SkipWithError("font missing: install fonts-noto-cjk");
    return;
  }
  otf::IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  otf::CFFTable table;
  table.SetEntry(entry.checksum, entry.offset, entry.length);
  if (!table.Read(stream)) {
    state.SkipWithError("the table did not read");
    return;
  }
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The builder is made inside the timed part, so its setup is counted once per pass, not once
    // per glyph.
    otf::PathBuilder builder(stream, *table.FontAt(0));
    // One outline serves all glyphs of a pass. The sum below adds its whole contour count after
    // each Build, so it is right only while Build replaces the contours of the glyph before.
    otf::GlyphOutline outline;
    size_t contours = 0;
    for (uint32_t g = 0; g < builder.GlyphCount(); ++g) {
      builder.Build(g, outline);
      contours += outline.contours.size();
    }
    // The sum gives the loop a result that is used, so that the compiler cannot drop the work as
    // dead code.
    benchmark::DoNotOptimize(contours);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double peer = Peer("outlines", path);
  if (peer > 0 && runs > 0) {
    state.counters["fontTools_ms"] = peer * 1000;
    state.counters["ratio"] = (total / static_cast<double>(runs)) / peer;
  }
}
// One iteration is a pass over every glyph of the font, so a single timing already averages over
// many outlines. The total divided by runs is then just the time of that pass.
BENCHMARK(BM_BuildAllGlyphs)->Unit(benchmark::kMillisecond)->Iterations(1);

// Unlike the outline benchmark, this one times the parsing too: each pass reads a new GPOSTable
// and then asks it for the pairs, since the peer's job also covers both steps.
void BM_ClassPairs(benchmark::State& state) {
  const std::string path = kip::bench::SmokeRun() ? kSmall : kCollection;
  const std::vector<uint8_t> bytes = kip::bench::FileBytes(path);
  otf::TableEntry entry;
  if (bytes.empty() || !kip::bench::FindTableEntry(bytes, otf::TagOf("GPOS"), &entry)) {
    state.SkipWithError("font missing: install fonts-noto-cjk");
    return;
  }
  // Holds the whole file, as the GPOS entry's offset counts from its start. The same stream serves
  // every pass.
  otf::IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    otf::GPOSTable gpos;
    gpos.SetEntry(entry.checksum, entry.offset, entry.length);
    if (!gpos.Read(stream)) {
      state.SkipWithError("the table did not read");
      return;
    }
    // The pairs are asked for before the clock stops, so their extraction counts towards our time.
    benchmark::DoNotOptimize(gpos.KerningClassPairs().size());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double peer = Peer("classpairs", path);
  if (peer > 0 && runs > 0) {
    state.counters["fontTools_ms"] = peer * 1000;
    state.counters["ratio"] = (total / static_cast<double>(runs)) / peer;
  }
}
BENCHMARK(BM_ClassPairs)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace

