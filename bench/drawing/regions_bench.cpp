// The region converter, hit tests, flattening and text measuring:
//  * the fill region of U+9F98 of NotoSansCJK-Regular.ttc at 1000 pixels
//    (coarsened as records past 20,000 bytes are), beside FreeType's mono
//    render of the same glyph (the peer; region_per_freetype is the ratio);
//  * MPathInStroke and PortFlattenPath on a path of 10,000 segments;
//  * 10,000 MFontStringWidth calls.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRegion>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/clip_font.h"
#include "kip/platform/path.h"
#include "kip/platform/port.h"
#include "kip/platform/region.h"
#include "kip/runtime/failure.h"
#include "support/glyph_outlines.h"

namespace {

using kip::FixRect;
using kip::Obj;
using kip::testing::GlyphElement;

constexpr const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr char32_t kCharacter = 0x9F98;
constexpr int kPixels = 1000;
constexpr int kSide = 1100;

kip::Fixed F(double v) { return kip::DoubleToFixed(v); }

// One application, one port over a window canvas.
Obj Stage() {
  static int argc = 1;
  static char name[] = "kip_regions_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  static kip::FailFrame frame;
  static QWidget window;
  static Obj canvas = [] {
    kip::PortInit(32);
    kip::StartGdiplus();
    window.resize(kSide, kSide);
    Obj c = kip::ObjectRetain(kip::NewWindowCanvas(&window));
    kip::PortSetCanvas(c);
    kip::PortSync();
    return c;
  }();
  (void)app;
  return canvas;
}

struct Glyph {
  std::vector<GlyphElement> outline;
  double scale = 0;
  int gid = 0;
};

const Glyph& Cjk() {
  static const Glyph g = [] {
    Glyph out;
    kip::testing::GlyphFont font(kCjk);
    out.gid = font.GlyphIndex(kCharacter);
    if (!font.ok() || out.gid == 0 || !font.Outline(out.gid, &out.outline))
      std::fprintf(stderr, "%s: no outline for U+%X\n", kCjk, static_cast<unsigned>(kCharacter));
    out.scale = static_cast<double>(kPixels) / (font.ok() ? font.UnitsPerEm() : 1000);
    return out;
  }();
  return g;
}

// The glyph as a path in device pixels (y down), 40 pixels in.
Obj GlyphPath(const Glyph& g) {
  Obj path = kip::ObjectRetain(kip::NewMPath());
  kip::testing::MPathSink sink(path);
  kip::testing::SendOutline(g.outline, &sink, g.scale, 40, 120, kSide);
  return path;
}

double gRegionNs = 0;

// Upright (straight strokes: a small record) and turned by 30 degrees about
// the canvas's centre (every edge slants: a record past 20,000 bytes that is
// coarsened).
void BM_CjkGlyphRegion(benchmark::State& state) {
  Stage();
  Obj path = GlyphPath(Cjk());
  kip::Matrix turn;
  kip::MatrixSetRotate(&turn, F(static_cast<double>(state.range(0))));
  kip::FixPoint c;
  kip::MatrixTransformPoint(turn, F(kSide / 2), F(kSide / 2), &c);
  turn.setFx(kip::kMtx, F(kSide / 2) - c.x);
  turn.setFx(kip::kMty, F(kSide / 2) - c.y);
  kip::MatrixSetFlags(&turn, true);
  const kip::Matrix* m = state.range(0) ? &turn : nullptr;
  uint32_t bytes = 0;
  int rects = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const kip::RegionRecord record = kip::PathRegionRecord(path, kip::kWindingRule, m, kip::PixelBox{0, 0, kSide, kSide});
    const QRegion region = kip::RegionRecordToRegion(record);
    bytes = record.Size();
    rects = region.rectCount();
    benchmark::DoNotOptimize(rects);
  }
  if (state.range(0) == 0) gRegionNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(state.iterations());
  int64_t area = 0;
  for (const QRect& r : kip::RegionRecordToRegion(
           kip::PathRegionRecord(path, kip::kWindingRule, m, kip::PixelBox{0, 0, kSide, kSide})))
    area += int64_t{r.width()} * r.height();
  state.counters["record_bytes"] = bytes;
  state.counters["rects"] = rects;
  state.counters["pixels"] = static_cast<double>(area);
  state.counters["elements"] = static_cast<double>(Cjk().outline.size());
  kip::ObjectRelease(path);
}
BENCHMARK(BM_CjkGlyphRegion)->ArgName("degrees")->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond);

// The peer: FreeType's mono render of the same glyph at the same size.
void BM_FreeTypeMonoRendersTheGlyph(benchmark::State& state) {
  const Glyph& g = Cjk();
  kip::testing::GlyphFont font(kCjk);
  std::vector<uint8_t> raster;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) font.Render(g.gid, g.scale, 40, 120, kSide, kSide, true, &raster);
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  if (gRegionNs > 0) state.counters["region_per_freetype"] = gRegionNs / ns;
  int64_t ink = 0;
  for (uint8_t v : raster) ink += v != 0;
  state.counters["pixels"] = static_cast<double>(ink);
}
BENCHMARK(BM_FreeTypeMonoRendersTheGlyph)->Unit(benchmark::kMillisecond);

// A closed zigzag of 10,000 segments, every fourth a curve, in device units.
Obj LongPath() {
  Obj path = kip::ObjectRetain(kip::NewMPath());
  kip::Send<kip::sel::MPathMove_t>(path, F(10), F(10));
  for (int i = 1; i <= 10000; ++i) {
    const double x = 10 + (i % 100) * 9, y = 10 + (i / 100) * 9 + (i % 2) * 4;
    if (i % 4 == 0) {
      kip::Send<kip::sel::MPathCurve_t>(path, F(x - 6), F(y + 8), F(x - 3), F(y - 8), F(x), F(y));
    } else {
      kip::Send<kip::sel::MPathLine_t>(path, F(x), F(y));
    }
  }
  kip::Send<kip::sel::MPathClose_t>(path);
  return path;
}

void BM_InStroke10kSegments(benchmark::State& state) {
  Stage();
  Obj path = LongPath();
  int i = 0;
  for (auto _ : state) {
    // A miss walks every segment.
    benchmark::DoNotOptimize(kip::Send<kip::sel::MPathInStroke_t>(path, F(2000 + i % 7), F(2000), nullptr));
    ++i;
  }
  kip::ObjectRelease(path);
}
BENCHMARK(BM_InStroke10kSegments)->Unit(benchmark::kMicrosecond);

void BM_FlattenPath10kSegments(benchmark::State& state) {
  Stage();
  Obj path = LongPath();
  kip::PortSave();
  kip::PortSetMatrix(kip::MatrixFixedIdentity());
  // The path becomes the port's: identity transform, so device units.
  kip::testing::PortPathSink sink;
  kip::Send<kip::sel::MPathForAll_t>(path, nullptr, &sink);
  size_t points = 0;
  for (auto _ : state) {
    const std::unique_ptr<kip::FlatPath> flat = kip::PortFlattenPath();
    points = flat->points.size();
    benchmark::DoNotOptimize(flat->length);
  }
  state.counters["points"] = static_cast<double>(points);
  kip::PortNewPath();
  kip::PortRestore();
  kip::ObjectRelease(path);
}
BENCHMARK(BM_FlattenPath10kSegments)->Unit(benchmark::kMicrosecond);

void BM_StringWidth10k(benchmark::State& state) {
  Stage();
  Obj font = kip::ObjectRetain(kip::PortScaleFont(
      kip::Send<kip::sel::DefaultMFont_t>(static_cast<kip::ClassIndex>(kip::kClass_MFont)), F(12)));
  kip::FixPoint w;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) kip::Send<kip::sel::MFontStringWidth_t>(font, 13, "Hamburgefonts", &w);
    benchmark::DoNotOptimize(w);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  kip::ObjectRelease(font);
}
BENCHMARK(BM_StringWidth10k)->Unit(benchmark::kMillisecond);

}  // namespace
