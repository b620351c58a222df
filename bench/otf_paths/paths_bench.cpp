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

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/otf/cff_table.h"
#include "kip/otf/layout_tables.h"
#include "kip/otf/path_builder.h"

namespace {

constexpr const char* kCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kSmall = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

std::string Script() {
  for (const char* path : {KIP_OTF_PATHS_BENCH_SCRIPT, "bench/otf_paths/peer.py", "../../bench/otf_paths/peer.py"})
    if (::access(path, R_OK) == 0) return path;
  return KIP_OTF_PATHS_BENCH_SCRIPT;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3]
                            : 0;
}

bool Find(const std::vector<uint8_t>& b, uint32_t tag, otf::TableEntry* entry) {
  const uint32_t start = U32(b, 0) == otf::TagOf("ttcf") ? U32(b, 12) : 0;
  const uint32_t count = start + 6 <= b.size() ? (uint32_t{b[start + 4]} << 8) | b[start + 5] : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t r = start + 12 + 16 * size_t{i};
    if (U32(b, r) != tag) continue;
    *entry = {U32(b, r), U32(b, r + 4), U32(b, r + 8), U32(b, r + 12)};
    return true;
  }
  return false;
}

double Peer(const std::string& job, const std::string& path) {
  if (kip::bench::SmokeRun()) return 0;
  return kip::bench::PeerLastNumber("/usr/bin/python3 '" + Script() + "' " + job + " '" + path + "'");
}

void BM_BuildAllGlyphs(benchmark::State& state) {
  const std::string path = kip::bench::SmokeRun() ? kSmall : kCollection;
  const std::vector<uint8_t> bytes = FileBytes(path);
  otf::TableEntry entry;
  if (bytes.empty() || !Find(bytes, otf::TagOf("CFF "), &entry)) {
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
    otf::PathBuilder builder(stream, *table.FontAt(0));
    otf::GlyphOutline outline;
    size_t contours = 0;
    for (uint32_t g = 0; g < builder.GlyphCount(); ++g) {
      builder.Build(g, outline);
      contours += outline.contours.size();
    }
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
BENCHMARK(BM_BuildAllGlyphs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ClassPairs(benchmark::State& state) {
  const std::string path = kip::bench::SmokeRun() ? kSmall : kCollection;
  const std::vector<uint8_t> bytes = FileBytes(path);
  otf::TableEntry entry;
  if (bytes.empty() || !Find(bytes, otf::TagOf("GPOS"), &entry)) {
    state.SkipWithError("font missing: install fonts-noto-cjk");
    return;
  }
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

