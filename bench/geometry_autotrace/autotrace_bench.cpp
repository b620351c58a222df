// Auto trace of 100 DejaVu Sans glyphs (every 20th from glyph 20) rendered
// in mono by FreeType at 300 and 1,000 ppem, traced with "CFit" 1001 scaled
// to the font (2048 units to the em); potrace traces the same bitmaps (one
// run over all the PBM files) in the same run and the ratio ours / potrace
// is printed (goal: at most 3).  Under KIP_BENCH_SMOKE=1 five glyphs at
// 300 ppem are traced once, without the peer.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/geometry/fitting/autotrace.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/failure.h"
#include "kip/testing/oracles.h"

namespace {

using Clock = std::chrono::steady_clock;

// The picture borrows the pixels of the vector beside it. Moving a Glyph keeps that pointer good,
// but a copy's picture would still point into the source's rows.
struct Glyph {
  std::vector<uint8_t> rows;
  kip::AutotracePicture pic;
};

// Answers an empty list when FreeType cannot start or the font cannot be opened, and fewer than
// count glyphs when the font runs out first.
std::vector<Glyph> Render(const std::string& file, int ppem, int count) {
  std::vector<Glyph> out;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return out;
  FT_Face face;
  if (FT_New_Face(lib, file.c_str(), 0, &face) == 0) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    // The limit counts glyphs kept, not indices tried: a glyph that fails to load or has no pixels
    // is passed over and the next 20th takes its place.
    for (long gi = 20; gi < face->num_glyphs && static_cast<int>(out.size()) < count; gi += 20) {
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(gi), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
        continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      if (bm.width == 0 || bm.rows == 0) continue;
      Glyph g;
      // FreeType reuses the glyph slot on the next load, so the pixels are copied here, row
      // padding included.
      g.rows.assign(bm.buffer, bm.buffer + static_cast<size_t>(bm.pitch) * bm.rows);
      g.pic.width = static_cast<int32_t>(bm.width);
      g.pic.height = static_cast<int32_t>(bm.rows);
      g.pic.rowBytes = bm.pitch;
      g.pic.left = face->glyph->bitmap_left;
      // FreeType gives the top edge measured up from the baseline, so the bottom edge is top less
      // height: top 200 with 210 rows gives -10.
      g.pic.bottom = face->glyph->bitmap_top - static_cast<int32_t>(bm.rows);
      out.push_back(std::move(g));
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  for (Glyph& g : out) {
    g.pic.rows = g.rows.data();
    g.pic.size = static_cast<int64_t>(g.rows.size());
  }
  return out;
}

// potrace's seconds for one run over every glyph's PBM file, or -1.
double Peer(const std::string& tool, const std::vector<Glyph>& glyphs) {
  std::string files;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const std::string name = "/tmp/kip_autotrace_bench_" + std::to_string(i) + ".pbm";
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return -1;
    const kip::AutotracePicture& p = glyphs[i].pic;
    std::fprintf(f, "P4\n%d %d\n", p.width, p.height);
    // Raw PBM rows end at the next whole byte, while the bitmap's rows may be padded further. At
    // width 17 only 3 bytes are written, whatever rowBytes is.
    for (int y = 0; y < p.height; ++y) std::fwrite(p.rows + y * p.rowBytes, 1, static_cast<size_t>((p.width + 7) / 8), f);
    std::fclose(f);
    files += " '" + name + "'";
  }
  bool ok = false;
  const auto start = Clock::now();
  // One process handles all the files, so its start-up is paid once, but that, reading the bitmaps
  // and writing the SVGs all count in potrace's time.
  kip::testing::RunCommand("'" + tool + "' -b svg" + files, &ok);
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  kip::testing::RunCommand("rm -f /tmp/kip_autotrace_bench_*");
  return ok ? s : -1;
}

void BM_AutotraceDejaVu(benchmark::State& state) {
  // Static, because the function is entered again for each ppem argument and the classes need
  // installing only once per process.
  static const bool ready = [] {
    kip::InstallModelClasses();
    return true;
  }();
  (void)ready;
  const std::string file = kip::testing::FindFont("DejaVuSans.ttf");
  if (file.empty()) {
    state.SkipWithError("DejaVuSans.ttf is missing (fonts-dejavu-core)");
    return;
  }
  const int ppem = static_cast<int>(state.range(0));
  const std::vector<Glyph> glyphs = Render(file, ppem, kip::bench::SmokeLimit(100, 5));
  // The same pair scales the fitting parameters and goes to each trace, so the two must be changed
  // together.
  const uint32_t pair = kip::AutotraceScalePair(2048, static_cast<uint16_t>(ppem));
  int32_t size = 0;
  const kip::CFitParams params =
      kip::CFitScaleParams(kip::CFitParamsFromBytes(kip::CFitResource(1001, &size), size), pair);
  double seconds = 0;
  int contours = 0, failed = 0;
  kip::FailFrame frame;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const Glyph& g : glyphs) {
      kip::Obj traced = nullptr;
      // Failures are caught per glyph, so one refusal is counted and the pass goes on; traced then
      // stays null and adds no contours.
      if (kip::CatchFailure([&] { traced = kip::AutotraceTrace(g.pic, params, pair, kip::Matrix{}); }).failed) ++failed;
      if (traced) {
        contours += kip::Send<kip::sel::MListSize_t>(kip::Send<kip::sel::GetPathList_t>(traced));
        kip::ObjectFree(traced);
      }
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
  state.counters["ms"] = seconds * 1000;
  if (kip::bench::SmokeRun()) return;
  const std::string tool = kip::testing::FindTool("potrace");
  const double peer = tool.empty() ? -1 : Peer(tool, glyphs);
  state.counters["potrace_ms"] = peer * 1000;
  // Without a potrace time the peer is -1, which prints as -1000.0 ms with a ratio of 0.00.
  // Otherwise 0.6 s against 0.3 s prints 2.00, within the goal.
  std::printf("Auto trace of %zu DejaVu Sans glyphs at %d ppem: %.1f ms (%d contours, %d refused); potrace %.1f ms; "
              "ours / potrace %.2f (goal: at most 3)\n",
              glyphs.size(), ppem, seconds * 1000, contours, failed, peer * 1000, peer > 0 ? seconds / peer : 0.0);
}
// One iteration is a full pass over the glyphs. The contour and refusal counts are not reset
// between passes, so more iterations would add them up.
BENCHMARK(BM_AutotraceDejaVu)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
