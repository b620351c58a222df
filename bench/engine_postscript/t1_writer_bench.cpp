// Writing fonts as PFB with the Type 1 writer, against FontForge generating
// the same fonts as PFB (after opening them, untimed), in the same run:
// NimbusSans-Regular 20 times, DejaVuSans once (through the engine's test
// font loader), member 0 of NotoSansCJK-Regular.ttc (65,535 glyphs, read by
// the CFF reader) once.  Counters: processor milliseconds of each and the
// ratio (below 1: faster than FontForge); the goal is a ratio of at most
// 0.1.  Under KIP_BENCH_SMOKE=1 five NimbusSans glyphs are written once and
// the peer is skipped.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "kip/engine/postscript/cff_reader.h"
#include "kip/engine/postscript/t1_writer.h"
#include "kip/engine/postscript/t1reader.h"
#ifdef KIP_HAVE_TEST_FONT
#include "support/test_font.h"
#endif

namespace {

const char* const kNimbus = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// An unset variable or exactly "0" gives the full run; every other value, the empty one included,
// gives the smoke run.
bool Smoke() {
  const char* s = std::getenv("KIP_BENCH_SMOKE");
  return s != nullptr && std::strcmp(s, "0") != 0;
}

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Passes the repeat count on to the script, so its figure covers the same number of writes as
// ours; the factor 1000 turns the result into milliseconds.
double Peer(int times, const char* font) {
  const std::string cmd =
      std::string("/usr/bin/python3 ") + KIP_T1W_PEER_SCRIPT + " " + std::to_string(times) + " '" + font + "' 2>/dev/null";
  return kip::bench::PeerLastNumber(cmd) * 1000;
}

// Writes font `times` times into memory; the processor milliseconds.
double WriteTimes(eng::FONT* font, int times, std::vector<int32_t> selection = {}) {
  const double start = CpuNow();
  for (int i = 0; i < times; ++i) {
    // A fresh buffer and writer each round keep outputs from piling up in one vector; the buffer's
    // growth and release are therefore part of the measured time.
    std::vector<uint8_t> out;
    eng::T1ESTREAM w(&out, eng::kT1Pfb);
    // An empty selection means that SetSelection is not called at all.
    if (!selection.empty()) w.SetSelection(selection);
    w.WriteFont(font, eng::T1_FULL_OTHERSUBRS | 2);
  }
  return CpuNow() - start;
}

// A peer time of 0 or less stands for no measurement: only kip_ms is reported, which also keeps
// the ratio from dividing by zero. Both times must cover the same number of writes.
void Report(benchmark::State& state, double kip, double peer) {
  state.counters["kip_ms"] = kip;
  if (peer <= 0) return;
  state.counters["fontforge_ms"] = peer;
  state.counters["ratio_to_fontforge"] = kip / peer;
}

void WriteNimbusSans(benchmark::State& state) {
  eng::T1READER reader(kNimbus);
  eng::FONT* raw = nullptr;
  reader.ReadFont(&raw, nullptr, 0);
  // The reader hands the font over as a raw pointer; from here the unique_ptr frees it on each way
  // out. It stays null if ReadFont set nothing.
  std::unique_ptr<eng::FONT> font(raw);
  if (!font) {
    state.SkipWithError("NimbusSans-Regular.t1 did not read");
    return;
  }
  double best = 1e300;
  for (auto _ : state) {
    // The figure is the total of all 20 writes, not the time of one, and matches the 20 passed to
    // Peer below.
    best = std::min(best, Smoke() ? WriteTimes(font.get(), 1, {0, 1, 2, 3, 4}) : WriteTimes(font.get(), 20));
  }
  Report(state, best, Smoke() ? 0 : Peer(20, kNimbus));
}
BENCHMARK(WriteNimbusSans)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef KIP_HAVE_TEST_FONT
void WriteDejaVuSans(benchmark::State& state) {
  if (Smoke()) {
    // The empty loop still uses up the iterations: Google Benchmark does not accept a benchmark
    // that returns without running its loop or reporting a skip.
    for (auto _ : state) {
    }
    return;
  }
  auto font = eng::testsupport::LoadTestFont(kDejaVu, 0, eng::testsupport::kWithOutlines);
  if (!font) {
    state.SkipWithError("DejaVuSans.ttf did not load");
    return;
  }
  double best = 1e300;
  for (auto _ : state) best = std::min(best, WriteTimes(font.get(), 1));
  Report(state, best, Peer(1, kDejaVu));
}
BENCHMARK(WriteDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// Reads a big-endian 32-bit number, or 0 when the four bytes do not all lie inside the buffer, so
// a short or empty file yields zeros instead of a read past the end.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3] : 0;
}

void WriteNotoSansCjk(benchmark::State& state) {
  if (Smoke()) {
    for (auto _ : state) {
    }
    return;
  }
  std::vector<uint8_t> file;
  if (FILE* f = std::fopen(kCjk, "rb")) {
    std::fseek(f, 0, SEEK_END);
    // ftell gives -1 on failure; clamping to 0 first keeps that from becoming a huge size.
    file.resize(static_cast<size_t>(std::max(0L, std::ftell(f))));
    std::fseek(f, 0, SEEK_SET);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
  }
  // In a TrueType collection the offset of member 0's table directory is at byte 12.
  const size_t dir = Be32(file, 12);
  // The table count is the 16-bit number at dir + 4; the shift drops the two bytes after it. Bytes
  // 00 10 01 00 give 16.
  const uint32_t tables = Be32(file, dir + 4) >> 16;
  auto font = std::make_unique<eng::FONT>(1);
  for (uint32_t i = 0; i < tables; ++i) {
    // Table records of 16 bytes follow the 12-byte directory header, so record 2 starts at dir +
    // 44.
    const size_t rec = dir + 12 + 16 * static_cast<size_t>(i);
    if (rec + 16 <= file.size() && std::memcmp(file.data() + rec, "CFF ", 4) == 0) {
      const uint32_t offset = Be32(file, rec + 8), length = Be32(file, rec + 12);
      eng::CFF_READER reader;
      // Table offsets in a collection count from the start of the file, not from dir. The sum is
      // taken in 64 bits because a 32-bit one could wrap around and pass the check.
      if (uint64_t{offset} + length <= file.size()) reader.ReadCffTable(file.data() + offset, length, font.get(), nullptr);
    }
  }
  if (font->GlyphCount() == 0) {
    state.SkipWithError("NotoSansCJK member 0 did not read");
    return;
  }
  double best = 1e300;
  for (auto _ : state) best = std::min(best, WriteTimes(font.get(), 1));
  state.counters["glyphs"] = font->GlyphCount();
  Report(state, best, Peer(1, kCjk));
}
BENCHMARK(WriteNotoSansCjk)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
