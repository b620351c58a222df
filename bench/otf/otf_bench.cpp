// ReadRaw followed by Write of a whole font, from and to memory, beside
// fontTools opening the same file lazily with every table's bytes and
// saving it (counters "fontTools_ms" and "ratio" = our time / theirs).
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

double PeerSeconds(const std::string& path, int runs) {
  if (kip::bench::SmokeRun()) return 0;
  FILE* script = std::fopen("/tmp/kip_otf_peer.py", "w");
  if (script == nullptr) return 0;
  std::fputs(kPeer, script);
  std::fclose(script);
  return kip::bench::PeerLastNumber("/usr/bin/python3 /tmp/kip_otf_peer.py '" + path + "' " + std::to_string(runs));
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
  const double peer = PeerSeconds(path, 3);
  if (peer > 0 && runs > 0) {
    state.counters["fontTools_ms"] = peer * 1000;
    state.counters["ratio"] = (total / static_cast<double>(runs)) / peer;
  }
}
BENCHMARK(BM_ReadRawWrite)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace
