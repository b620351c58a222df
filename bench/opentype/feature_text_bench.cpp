// Feature text of a layout: BuildFeatureInfo plus WriteFeatureText on
// DejaVuSans.ttf and member 0 of NotoSansCJK-Regular.ttc, beside FontForge's
// generateFeatureFile on the same font in the same run (counters
// "fontforge_ms" and "ratio" = our time / FontForge's); and WriteKernFeature
// of 50,000 glyph pairs with 300 kerning classes.  A smoke run takes
// NimbusSans-Regular.otf with 1,000 glyphs, 500 pairs and 10 classes, and
// leaves FontForge out.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/engine/bytestream.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "kip/engine/opentype/feature_text.h"
#include "kip/engine/opentype/ot_data.h"
#include "kip/engine/opentype/sfnt.h"
#include "kip/engine/truetype/streams.h"
#include "kip/testing/oracles.h"

namespace {

// FontForge opens the font (untimed), then writes its feature file.
const char* kPeer = R"PY(
import sys, time, fontforge
path, runs = sys.argv[1], int(sys.argv[2])
if path.endswith(".ttc"):
    path = path + "(" + fontforge.fontsInFile(path)[0] + ")"
font = fontforge.open(path)
total = 0.0
for _ in range(runs):
    start = time.perf_counter()
    font.generateFeatureFile("/tmp/kip_feature_text_peer.fea")
    total += time.perf_counter() - start
print(total / runs)
)PY";

// Writes the script to a fixed path, replacing an earlier copy, and runs it for three rounds. The
// script prints the mean seconds of one round, which is the number read back. Error output is
// dropped so that it cannot mix with that number.
double PeerSeconds(const std::string& path) {
  const std::string script = "/tmp/kip_feature_text_peer.py";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python opens it.
  std::ofstream(script) << kPeer;
  return kip::bench::PeerLastNumber(std::string(kip::testing::Python()) + " " + script + " '" + path + "' 3 2>/dev/null");
}

void WriteText(benchmark::State& state, const char* file) {
  const std::string path = kip::testing::FindFont(kip::bench::SmokeRun() ? "NimbusSans-Regular.otf" : file);
  if (path.empty()) {
    state.SkipWithError("the font is missing (scripts/deps.sh installs it)");
    return;
  }
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(f), {});
  eng::TTF_FILE_BUFFERED in(path.c_str(), eng::kOpenRead);
  eng::OTF_FONT sfnt;
  sfnt.source = &in;
  // The first member of a collection.
  sfnt.fontOffset = eng::OTF_FONT::MemberOffsets(&in)[0];
  sfnt.ReadDirectory();
  // Copies one table out of the file bytes. Directory offsets count from the start of the file, in
  // a collection too, so they index bytes directly. A table the font lacks comes back empty, and
  // the callers test for that.
  auto table = [&](const char* tag) {
    const eng::OTF_TABLE* t = sfnt.FindTable(tag);
    return t ? std::vector<uint8_t>(bytes.begin() + t->offset, bytes.begin() + t->offset + t->length)
             : std::vector<uint8_t>();
  };
  const auto gpos = table("GPOS"), gsub = table("GSUB"), maxp = table("maxp");
  // The glyph count is a big-endian 16-bit number at byte 4 of maxp: 0xFF, 0xFF gives 65,535. A
  // table too short to hold it counts as no glyphs.
  const int count = maxp.size() >= 6 ? (maxp[4] << 8 | maxp[5]) : 0;
  const int glyphs = kip::bench::SmokeLimit(count, 1000);
  eng::FONT font(0);
  font.glyphs.Reserve(glyphs);
  for (int i = 0; i < glyphs; ++i) {
    auto* g = new eng::GLYPH(1);
    g->SetName(("g" + std::to_string(i)).c_str(), 0);
    font.AppendGlyph(g);
  }
  eng::OT_DATA data;
  // One model takes both tables in turn, and each read must follow the Attach of its own bytes.
  // The number passed is 1 for GPOS and 2 for GSUB.
  if (!gpos.empty()) {
    data.Attach(gpos.data(), static_cast<uint32_t>(gpos.size()));
    data.ReadLayoutTable(1, &font);
  }
  if (!gsub.empty()) {
    data.Attach(gsub.data(), static_cast<uint32_t>(gsub.size()));
    data.ReadLayoutTable(2, &font);
  }
  // Runs once both tables are in, so that classes from either can be merged, and before any text
  // is built.
  data.MergeClasses();
  double seconds = 0;
  size_t size = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    data.BuildFeatureInfo(1);
    // A new string on each pass, so that size is the length of one text and not of several
    // appended.
    std::string text;
    data.WriteFeatureText(&text, "");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  const double ours = seconds / static_cast<double>(state.iterations());
  const double peer = kip::bench::SmokeRun() ? 0 : PeerSeconds(path);
  state.counters["text_kb"] = static_cast<double>(size) / 1024.0;
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["fontforge_ms"] = peer * 1e3;
  // A peer time of 0, from a smoke run or a failed peer, gives a ratio of 0, to be read as not
  // measured.
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

void BM_FeatureTextDejaVuSans(benchmark::State& state) { WriteText(state, "DejaVuSans.ttf"); }
void BM_FeatureTextCjk(benchmark::State& state) { WriteText(state, "NotoSansCJK-Regular.ttc"); }

// Builds a synthetic font with kerning pairs and classes and times the writer alone, by the
// benchmark's own clock.
void BM_WriteKernFeature(benchmark::State& state) {
  const bool smoke = kip::bench::SmokeRun();
  // Each further 1,000 pairs return to the same first glyphs but move the partner on by 7: pair 1
  // joins g1 with g1, pair 1,001 joins g1 with g8. Over 50 such rounds the shift reaches 343, so
  // no pair repeats. The kerning values run from -1 to -50.
  const int pairs = smoke ? 500 : 50000, classCount = smoke ? 10 : 300;
  const int glyphs = 1000;
  eng::FONT font(0);
  for (int i = 0; i < glyphs; ++i) {
    auto* g = new eng::GLYPH(1);
    g->SetName(("g" + std::to_string(i)).c_str(), 0);
    font.AppendGlyph(g);
  }
  // Pairs spread over the glyphs; every class has a key glyph and three
  // members, half of them left-hand, half right-hand.
  for (int p = 0; p < pairs; ++p) font.GetGlyph(p % glyphs)->SetKernPair((p / glyphs * 7 + p) % glyphs, -1 - p % 50, 0, 1);
  eng::BYTESTREAM flags;
  flags.Allocate(2048);
  flags.SetGrowable(true);
  // The stream starts with the class count, followed for each class by its name and two integers.
  // The count and the order must match font.classes.
  flags.PutInt(classCount);
  for (int c = 0; c < classCount; ++c) {
    const std::string name = "_k" + std::to_string(c);
    // Class 5 reads "_k5: g5' g305 g605". With at most 300 classes the three ranges do not
    // overlap, so no glyph is in two classes, and the highest, g899, stays below the 1,000 glyphs
    // made.
    font.classes.push_back(name + ": g" + std::to_string(c) + "' g" + std::to_string(300 + c) + " g" +
                           std::to_string(600 + c));
    flags.PutString(name.c_str());
    flags.PutInt(c % 2 == 0 ? 1024 : 2048);
    flags.PutInt(0);
  }
  // Copies up to the write position, not the whole allocated buffer.
  font.classFlagsA.assign(flags.Data(), flags.Data() + flags.Tell());
  size_t size = 0;
  for (auto _ : state) {
    std::string text;
    eng::WriteKernFeature(&font, text);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_kb"] = static_cast<double>(size) / 1024.0;
}

BENCHMARK(BM_FeatureTextDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_FeatureTextCjk)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));
BENCHMARK(BM_WriteKernFeature)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace
