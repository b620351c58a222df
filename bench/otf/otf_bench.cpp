// ReadRaw followed by Write of a whole font, from and to memory, beside
// fontTools opening the same file lazily with every table's bytes and
// saving it (counters "fontTools_ms" and "ratio" = our time / theirs);
// reading the font's 'cmap' and asking CodesForGlyph for every glyph,
// beside fontTools' getBestCmap and the reverse map built from it.
// The font is member 0 of Noto Sans CJK saved as a 16 MB .otf, made once
// in /tmp by make_cjk_member.py; a smoke run takes DejaVu Sans and no peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/otf/cmap_table.h"
#include "kip/otf/header_tables.h"
#include "kip/otf/open_type_font.h"

namespace {

constexpr const char* kCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kMember = "/tmp/kip_bench_NotoSansCJK-Regular-0.otf";
constexpr const char* kSmall = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const char* kPeer = R"(
import io, sys, time
from fontTools.ttLib import TTFont
path, runs = sys.argv[1], int(sys.argv[2])
def job():
    font = TTFont(path, lazy=True, recalcBBoxes=False, recalcTimestamp=False)
    for tag in font.reader.keys():
        font.reader[tag]
    font.save(io.BytesIO(), reorderTables=False)
job()  # table modules imported once, untimed
start = time.perf_counter()
for _ in range(runs):
    job()
print((time.perf_counter() - start) / runs)
)";

const char* kCmapPeer = R"(
import sys, time
from fontTools.ttLib import TTFont
path, runs = sys.argv[1], int(sys.argv[2])
def job():
    font = TTFont(path, lazy=True)
    best = font.getBestCmap()
    order = {name: i for i, name in enumerate(font.getGlyphOrder())}
    codes = {}
    for code, name in best.items():
        codes.setdefault(order[name], []).append(code)
    return len(codes)
job()
start = time.perf_counter()
for _ in range(runs):
    job()
print((time.perf_counter() - start) / runs)
)";

// The committed script: where the build put it, else beside the working
// folder (the repository or its build folder).
std::string Script() {
  for (const char* path : {KIP_OTF_BENCH_SCRIPT, "bench/otf/make_cjk_member.py", "../../bench/otf/make_cjk_member.py"})
    if (::access(path, R_OK) == 0) return path;
  return KIP_OTF_BENCH_SCRIPT;
}

std::string FontPath() {
  if (kip::bench::SmokeRun()) return kSmall;
  if (::access(kMember, R_OK) != 0) {
    const std::string command = "/usr/bin/python3 '" + Script() + "' '" + kCollection + "' '" + kMember +
                                "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "";
  }
  return kMember;
}

double PeerSeconds(const char* peer, const std::string& path, int runs) {
  if (kip::bench::SmokeRun()) return 0;
  const std::string file = "/tmp/kip_otf_peer_" + std::to_string(::getpid()) + ".py";
  FILE* script = std::fopen(file.c_str(), "w");
  if (script == nullptr) return 0;
  std::fputs(peer, script);
  std::fclose(script);
  const double seconds = kip::bench::PeerLastNumber("/usr/bin/python3 " + file + " '" + path + "' " + std::to_string(runs));
  std::remove(file.c_str());
  return seconds;
}

// The peer's time for the same job and our mean time over it.
void PeerCounters(benchmark::State& state, const char* peer, const std::string& path, double total, int64_t runs) {
  const double seconds = PeerSeconds(peer, path, 3);
  if (seconds > 0 && runs > 0) {
    state.counters["fontTools_ms"] = seconds * 1000;
    state.counters["ratio"] = (total / static_cast<double>(runs)) / seconds;
  }
}

void BM_ReadRawWrite(benchmark::State& state) {
  const std::string path = FontPath();
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    state.SkipWithError("font missing: install fonts-noto-cjk and python3-fonttools");
    return;
  }
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    otf::IORamStream source(bytes.data(), static_cast<int64_t>(bytes.size()));
    otf::OpenTypeFont font;
    otf::IORamStream out;
    if (!font.ReadRaw(source) || !font.Write(out)) {
      state.SkipWithError("ReadRaw or Write failed");
      return;
    }
    benchmark::DoNotOptimize(out.Size());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  PeerCounters(state, kPeer, path, total, runs);
}
BENCHMARK(BM_ReadRawWrite)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

void BM_CmapCodesForEveryGlyph(benchmark::State& state) {
  const std::string path = FontPath();
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<uint8_t> cmap, maxp;
  {
    otf::IORamStream source(bytes.data(), static_cast<int64_t>(bytes.size()));
    otf::OpenTypeFont raw;
    if (bytes.empty() || !raw.ReadRaw(source)) {
      state.SkipWithError("font missing: install fonts-noto-cjk and python3-fonttools");
      return;
    }
    for (auto [tag, out] : {std::pair{otf::TagOf("cmap"), &cmap}, std::pair{otf::TagOf("maxp"), &maxp}})
      if (auto* t = dynamic_cast<otf::DefaultTable*>(raw.Find(tag, false)); t != nullptr && t->Data() != nullptr)
        out->assign(t->Data(), t->Data() + t->DataSize());
  }
  if (cmap.empty() || maxp.size() < 6) {
    state.SkipWithError("no cmap or maxp");
    return;
  }
  const auto glyphs = static_cast<uint16_t>((maxp[4] << 8) | maxp[5]);
  otf::OpenTypeFont counts;
  static_cast<otf::MAXPTable*>(counts.Find(otf::TagOf("maxp"), true))->SetNumGlyphs(glyphs);
  // The table at offset 4 of its own stream (offset 0 is no table to the
  // base class), padded, with its true checksum.
  std::vector<uint8_t> padded(4, 0);
  padded.insert(padded.end(), cmap.begin(), cmap.end());
  padded.resize((padded.size() + 3) / 4 * 4, 0);
  uint32_t sum = 0;
  for (size_t i = 4; i < padded.size(); i += 4)
    sum += (uint32_t{padded[i]} << 24) | (uint32_t{padded[i + 1]} << 16) | (uint32_t{padded[i + 2]} << 8) | padded[i + 3];
  double total = 0;
  int64_t runs = 0;
  size_t mapped = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    otf::IORamStream source(padded.data(), static_cast<int64_t>(padded.size()));
    otf::CMAPTable table;
    table.SetEntry(sum, 4, static_cast<uint32_t>(cmap.size()));
    if (!table.Read(source)) {
      state.SkipWithError("cmap read failed");
      return;
    }
    mapped = 0;
    for (uint32_t g = 0; g < glyphs; ++g) {
      std::vector<uint32_t> codes;
      if (table.CodesForGlyph(static_cast<uint16_t>(g), codes)) ++mapped;
    }
    benchmark::DoNotOptimize(mapped);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["glyphs"] = glyphs;
  state.counters["mapped"] = static_cast<double>(mapped);
  PeerCounters(state, kCmapPeer, path, total, runs);
}
BENCHMARK(BM_CmapCodesForEveryGlyph)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace
