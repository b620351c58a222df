// WriteFont of member 0 of NotoSansCJK-Regular.ttc into memory, and reading
// every Coverage, ClassDef and ValueRecord of its GDEF, GSUB and GPOS,
// each beside fontTools in the same run (counters "fontTools_ms" and
// "ratio" = our time / fontTools' time).  fontTools' peers: saving the
// lazily loaded font (untouched tables copied as read), and decompiling
// GDEF, GSUB and GPOS whole (it has no coverage-only reader).  A smoke run
// runs each job once, without fontTools, on NimbusSans-Regular.otf (a small
// CFF font with GSUB and GPOS) and 1,000 named glyphs.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/font/font.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/testing/oracles.h"
#include "support/layout_walk.h"

namespace {

const char* kPeer = R"(
import io, sys, time
from fontTools.ttLib import TTFont
path, job, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
total = 0.0
for _ in range(runs):
    start = time.perf_counter()
    font = TTFont(path, fontNumber=0, lazy=True)
    if job == "write":
        font.save(io.BytesIO())
    else:
        for tag in ("GDEF", "GSUB", "GPOS"):
            if tag in font: font[tag].ensureDecompiled()
    total += time.perf_counter() - start
print(total / runs)
)";

double PeerSeconds(const std::string& path, const char* job) {
  const std::string script = "/tmp/kip_opentype_peer.py";
  std::ofstream(script) << kPeer;
  const std::string command =
      std::string(kip::testing::Python()) + " " + script + " '" + path + "' " + job + " 3";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return 0;
  char line[64] = {};
  const bool ok = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  return ok ? std::atof(line) : 0;
}

std::string CjkPath() {
  return kip::testing::FindFont(kip::bench::SmokeRun() ? "NimbusSans-Regular.otf" : "NotoSansCJK-Regular.ttc");
}

void Report(benchmark::State& state, const std::string& path, const char* job, double ours) {
  const double peer = kip::bench::SmokeRun() ? 0 : PeerSeconds(path, job);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontTools_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

void BM_WriteFontCjk(benchmark::State& state) {
  const std::string path = CjkPath();
  if (path.empty()) {
    state.SkipWithError(kip::bench::SmokeRun() ? "NimbusSans-Regular.otf is missing (fonts-urw-base35)"
                                                : "NotoSansCJK-Regular.ttc is missing (fonts-noto-cjk)");
    return;
  }
  eng::TTF_FILE_BUFFERED in(path.c_str(), eng::kOpenRead);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    eng::OTF_FONT font;
    font.source = &in;
    font.fontOffset = eng::OTF_FONT::MemberOffsets(&in)[0];
    font.ReadDirectory();
    eng::TTF_FILE_RAM out(20 << 20);
    font.output = &out;
    font.WriteFont(0);
    benchmark::DoNotOptimize(out.Size());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  Report(state, path, "write", seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WriteFontCjk)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

void BM_ReadCoveragesCjk(benchmark::State& state) {
  const std::string path = CjkPath();
  if (path.empty()) {
    state.SkipWithError(kip::bench::SmokeRun() ? "NimbusSans-Regular.otf is missing (fonts-urw-base35)"
                                                : "NotoSansCJK-Regular.ttc is missing (fonts-noto-cjk)");
    return;
  }
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
  eng::TTF_FILE_BUFFERED in(path.c_str(), eng::kOpenRead);
  eng::OTF_FONT sfnt;
  sfnt.source = &in;
  sfnt.fontOffset = eng::OTF_FONT::MemberOffsets(&in)[0];
  sfnt.ReadDirectory();
  auto table = [&](const char* tag) {
    const eng::OTF_TABLE* t = sfnt.FindTable(tag);
    return t ? std::vector<uint8_t>(bytes.begin() + t->offset, bytes.begin() + t->offset + t->length)
             : std::vector<uint8_t>();
  };
  const eng::testing::LayoutTables tables{table("GDEF"), table("GSUB"), table("GPOS")};
  // The glyphs the references resolve against: 65,535 named glyphs (1,000
  // in a smoke run).
  const int glyphs = kip::bench::SmokeLimit(65535, 1000);
  eng::FONT font(0);
  font.glyphs.Reserve(glyphs);
  for (int i = 0; i < glyphs; ++i) {
    auto* g = new eng::GLYPH(1);
    g->SetName(("cid" + std::to_string(i)).c_str(), 0);
    font.AppendGlyph(g);
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(eng::testing::WalkLayout(tables, &font).size());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["tables"] = eng::testing::LastWalkTableCount();
  Report(state, path, "coverages", seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ReadCoveragesCjk)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace
