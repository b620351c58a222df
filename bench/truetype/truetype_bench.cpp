// Raw read and raw write of DejaVuSans and of member 0 of the Noto CJK
// collection; an eager read and a write of DejaVuSans' outline and metrics
// tables and a lazy open of the CJK member with its hmtx and vmtx; each
// beside fontTools doing the same job in the same run (counters
// "fontTools_ms" and "ratio" = our time / fontTools' time), and appending up
// to 65,535 children, which must stay linear.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "kip/engine/truetype/ttf.h"

#include "peer.h"

namespace {

using bench_truetype::Job;
using bench_truetype::kJobs;

// fontTools on the same job: seconds per run, averaged over `runs`.
const char* kPeer = R"(
import io, sys, time
from fontTools.ttLib import TTFont
path, job, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def read():
    # Raw: no bounding boxes or timestamps recomputed on saving.
    font = TTFont(path, fontNumber=0, lazy=True, recalcBBoxes=False, recalcTimestamp=False)
    for tag in font.reader.keys():
        font.reader[tag]
    return font
font = read()
font.save(io.BytesIO(), reorderTables=False)  # table modules are imported once, untimed
start = time.perf_counter()
for _ in range(runs):
    if job == "read":
        read()
    else:
        font.save(io.BytesIO(), reorderTables=False)
print((time.perf_counter() - start) / runs)
)";

// Five runs per job. The script pointer is part of the cache key in the shared helper, which keeps
// the "read" and "write" jobs of the two scripts apart although their names are the same.
double PeerSeconds(const char* peer, const std::string& path, const std::string& job) {
  return bench_truetype::PeerSeconds(peer, path, job, 5);
}

// fontTools decoding, encoding and lazily opening the outline and metrics
// tables (the jobs "read", "write" and "lazy").
const char* kTablesPeer = R"(
import io, sys, time
from fontTools.ttLib import TTFont
path, job, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
OUTLINE = ("head", "hhea", "maxp", "loca", "glyf", "hmtx")
def read():
    font = TTFont(path, fontNumber=0, recalcTimestamp=False)
    for tag in OUTLINE:
        font[tag]
    for name in font.getGlyphOrder():
        font["glyf"][name].expand(font["glyf"])
    return font
def lazy():
    font = TTFont(path, fontNumber=0, lazy=True)
    font["hmtx"], font["vmtx"]
font = read() if job != "lazy" else None
if font is not None:
    font.save(io.BytesIO())  # table modules are imported once, untimed
start = time.perf_counter()
for _ in range(runs):
    if job == "read":
        read()
    elif job == "write":
        font.save(io.BytesIO())
    else:
        lazy()
print((time.perf_counter() - start) / runs)
)";

// Only the first offset is asked for, since the peer opens fontNumber=0. It has to be set before
// ReadFrom, and Good() is tested first so that a file that didn't open isn't parsed.
bool ReadFont(eng::TTF_FILE_BUFFERED& in, eng::TTF& font) {
  uint32_t offsets[1];
  if (eng::ReadCollectionOffsets(&in, offsets, 1) > 0) font.fontOffset = offsets[0];
  return in.Good() && font.ReadFrom(&in) == 1;
}

void Report(benchmark::State& state, const char* path, const char* kind, double ourSeconds,
            const char* script = kPeer) {
  // `kind` must be a job that `script` knows: both scripts end in an `else`, so a misspelt name
  // would quietly time their last job. A result of 0 stands for no peer figure and gives a ratio
  // of 0.
  const double peer = PeerSeconds(script, path, kind);
  state.counters["ours_ms"] = ourSeconds * 1e3;
  state.counters["fontTools_ms"] = peer * 1e3;
  state.counters["ratio"] = peer > 0 ? ourSeconds / peer : 0;
}

void BM_RawRead(benchmark::State& state) {
  const Job& job = kJobs[state.range(0)];
  state.SetLabel(job.name);
  const auto start = std::chrono::steady_clock::now();
  // The stream and the font are built and destroyed in each pass, so opening the file and tearing
  // the font down count as part of a read.
  for (auto _ : state) {
    eng::TTF_FILE_BUFFERED in(job.path, eng::kOpenRead);
    eng::TTF font(eng::TTF::kLoadRawTables);
    if (!ReadFont(in, font)) {
      state.SkipWithError("font missing or unreadable");
      return;
    }
    benchmark::DoNotOptimize(font.childCount);
  }
  // Taken before Report, which may spend seconds in Python; our figure would otherwise include the
  // peer's run.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(state, job.path, "read", seconds / static_cast<double>(state.iterations()));
}

// Times writing the font at path, read with the load flags, to memory.
void TimeWrites(benchmark::State& state, const char* path, int32_t flags, const char* peer) {
  // Reading happens once, ahead of the clock, and the same font object is then written in each
  // pass. The flags decide what is measured: raw tables for BM_RawWrite, 0 for BM_OutlineWrite.
  eng::TTF_FILE_BUFFERED in(path, eng::kOpenRead);
  eng::TTF font(flags);
  if (!ReadFont(in, font)) {
    state.SkipWithError("font missing or unreadable");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A new memory file per pass keeps disk speed out of the result and starts each write from an
    // empty output, like the peer's fresh BytesIO.
    eng::TTF_FILE_RAM out;
    font.WriteTo(&out);
    // Success is judged by the font's errorCode after the write, not by a return value.
    if (font.errorCode != eng::kTTNoError) {
      state.SkipWithError("write failed");
      return;
    }
    benchmark::DoNotOptimize(out.Size());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(state, path, "write", seconds / static_cast<double>(state.iterations()), peer);
}

void BM_RawWrite(benchmark::State& state) {
  const Job& job = kJobs[state.range(0)];
  state.SetLabel(job.name);
  // The flags and the script go together: kPeer copies table data without recomputing boxes, which
  // is the counterpart of raw loading. Pairing it with decoded tables would skew the ratio.
  TimeWrites(state, job.path, eng::TTF::kLoadRawTables, kPeer);
}

void BM_OutlineRead(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    eng::TTF_FILE_BUFFERED in(kJobs[0].path, eng::kOpenRead);
    // Built without kLoadRawTables, unlike BM_RawRead. The peer here expands each glyph, since
    // fontTools otherwise leaves glyph data packed until it is used.
    eng::TTF font;
    if (!ReadFont(in, font)) {
      state.SkipWithError("font missing or unreadable");
      return;
    }
    benchmark::DoNotOptimize(font.GlyphCount());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(state, kJobs[0].path, "read", seconds / static_cast<double>(state.iterations()), kTablesPeer);
}

// Measured on DejaVuSans alone, because kTablesPeer asks for loca and glyf, which the CFF-based
// CJK font does not have.
void BM_OutlineWrite(benchmark::State& state) { TimeWrites(state, kJobs[0].path, 0, kTablesPeer); }

void BM_LazyCjkMetrics(benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    eng::TTF_FILE_BUFFERED in(kJobs[1].path, eng::kOpenRead);
    eng::TTF font(eng::TTF::kLoadGlyphHeaders);
    uint32_t offsets[1];
    if (eng::ReadCollectionOffsets(&in, offsets, 1) > 0) font.fontOffset = offsets[0];
    // Stops at the directory instead of calling ReadFrom, so that just the tables listed below are
    // read.
    if (!in.Good() || !font.ReadDirectory(&in, 0)) {
      state.SkipWithError("font missing or unreadable");
      return;
    }
    // The order matters by the sfnt format: hmtx and vmtx can be split into full metrics and
    // trailing bearings only with the counts from hhea and vhea, together with the glyph count
    // from maxp.
    for (int32_t kind : {eng::kKindHead, eng::kKindMaxp, eng::kKindHhea, eng::kKindHmtx, eng::kKindVhea,
                         eng::kKindVmtx})
      font.ReadTableOfKind(kind);
    benchmark::DoNotOptimize(font.GlyphCount());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(state, kJobs[1].path, "lazy", seconds / static_cast<double>(state.iterations()), kTablesPeer);
}


void BM_AddChildren(benchmark::State& state) {
  for (auto _ : state) {
    // The parent lives for one pass, so its destruction is timed along with the appends. A new one
    // per pass also makes the list grow from empty to exactly range(0).
    eng::TTObject parent;
    for (int64_t i = 0; i < state.range(0); ++i) parent.AddChild(new eng::TTObject);
    benchmark::DoNotOptimize(parent.childCount);
  }
  // Hands the child count to the complexity fit as N; without it the fit requested at registration
  // has nothing to plot the times against.
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_RawRead)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutlineWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyCjkMetrics)->Unit(benchmark::kMillisecond);
// Runs with 1024, 4096, 16384 and 65535 children: powers of 4 from the lower bound, then the upper
// bound itself, as 65536 would pass it. The oN fit reports a coefficient and an RMS error; growth
// that isn't linear shows up as a large RMS and does not fail the run.
BENCHMARK(BM_AddChildren)->RangeMultiplier(4)->Range(1024, 65535)->Complexity(benchmark::oN);
