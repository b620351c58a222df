// Reading the 65,535 glyphs of member 0 of NotoSansCJK-Regular.ttc into an
// engine FONT with the CFF reader (outlines, stems, hint masks), against
// FreeType loading every glyph unscaled and fontTools drawing every glyph,
// in the same run.  Counters: processor milliseconds of each, the ratios
// (below 1: faster than the peer) and the bytes the FONT holds.  The goal
// is at most 1 s.  Under KIP_BENCH_SMOKE=1 a five-glyph table is read and
// the peers are skipped.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <malloc.h>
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

namespace {

const char* const kFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

bool Smoke() {
  const char* s = std::getenv("KIP_BENCH_SMOKE");
  return s != nullptr && std::strcmp(s, "0") != 0;
}

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<uint8_t> FileBytes(const char* path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path, "rb")) {
    std::fseek(f, 0, SEEK_END);
    out.resize(static_cast<size_t>(std::max(0L, std::ftell(f))));
    std::fseek(f, 0, SEEK_SET);
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
  }
  return out;
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3] : 0;
}

// The 'CFF ' table of member 0 of the collection.
std::vector<uint8_t> CffTable() {
  if (Smoke()) return FileBytes(KIP_CFF_SMOKE_TABLE);
  const std::vector<uint8_t> file = FileBytes(kFont);
  const size_t dir = Be32(file, 12);
  const uint32_t tables = Be32(file, dir + 4) >> 16;
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t rec = dir + 12 + 16 * static_cast<size_t>(i);
    if (rec + 16 <= file.size() && std::memcmp(file.data() + rec, "CFF ", 4) == 0) {
      const uint32_t offset = Be32(file, rec + 8), length = Be32(file, rec + 12);
      if (uint64_t{offset} + length <= file.size()) return {file.begin() + offset, file.begin() + offset + length};
    }
  }
  return {};
}

double FreeTypeAll() {
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return 0;
  double ms = 0;
  FT_Face face;
  if (FT_New_Face(lib, kFont, 0, &face) == 0) {
    const double start = CpuNow();
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
    }
    ms = CpuNow() - start;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return ms;
}

double FontToolsAll() {
  const std::string cmd = std::string("/usr/bin/python3 ") + KIP_CFF_PEER_SCRIPT + " 1 '" + kFont + "' 0 2>/dev/null";
  return kip::bench::PeerLastNumber(cmd) * 1000;
}

void ReadCjkCff(benchmark::State& state) {
  const std::vector<uint8_t> table = CffTable();
  double best = 1e300;
  int glyphs = 0;
  double bytes = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    const double start = CpuNow();
    auto font = std::make_unique<eng::FONT>(1);
    eng::CFF_READER reader;
    const int r = reader.ReadCffTable(table.data(), table.size(), font.get(), nullptr);
    best = std::min(best, CpuNow() - start);
    if (r != 0) state.SkipWithError("the table did not read");
    glyphs = font->GlyphCount();
    bytes = static_cast<double>(mallinfo2().uordblks - before);
  }
  state.counters["glyphs"] = glyphs;
  state.counters["kip_ms"] = best;
  state.counters["font_bytes"] = bytes;
  if (Smoke()) return;
  double freetype = 1e300;
  for (int i = 0; i < 2; ++i) freetype = std::min(freetype, FreeTypeAll());
  const double fonttools = FontToolsAll();
  state.counters["freetype_ms"] = freetype;
  state.counters["fonttools_ms"] = fonttools;
  state.counters["ratio_to_freetype"] = freetype > 0 ? best / freetype : 0;
  state.counters["ratio_to_fonttools"] = fonttools > 0 ? best / fonttools : 0;
}

BENCHMARK(ReadCjkCff)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
