// The drawing layer's speed: canvas primitives (copy and xor), every glyph
// of DejaVuSans.ttf filled at 64 pixels through the port beside FreeType
// rendering the same unhinted glyphs (the peer; the ratio is printed as
// port_per_freetype, and ms_per_500_cells is the time of one glyph
// overview of 500 cells), and MCanvasShiftBits and MCanvasCopy on a
// 3840 x 2160 window canvas.  A smoke run fills the first 100 glyphs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/smoke.h"
#include "kip/platform/antialias.h"
#include "kip/platform/canvas.h"
#include "kip/platform/port.h"
#include "kip/runtime/failure.h"
#include "support/glyph_outlines.h"

namespace {

using kip::DoubleToFixed;
using kip::FixRect;
using kip::Obj;
using kip::testing::GlyphElement;

// Measures port and canvas drawing on window canvases that StageOf makes once per size and keeps.
// A drawing benchmark fetches its Stage, calls Use to make that canvas current with known pen
// settings, and then loops. DejaVu() loads the outlines before the timed loop, so no font parsing
// is timed. The port benchmark leaves its time per glyph in gPortNsPerGlyph for the FreeType
// benchmark to divide by its own, so it has to run first.
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kPixels = 64;

kip::Fixed F(double v) { return DoubleToFixed(v); }

// One application, one port and one window canvas per size, made once.
struct Stage {
  std::unique_ptr<QWidget> window;
  Obj canvas = nullptr;
};

// The first call sets up the application, the fail frame and the port, in that order, before any
// widget is made. Later calls only look for a stage of the size or add one.
Stage& StageOf(int width, int height) {
  static int argc = 1;
  static char name[] = "kip_drawing_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  static kip::FailFrame frame;
  static bool port = [] {
    kip::PortInit(32);
    kip::StartGdiplus();
    return true;
  }();
  (void)app;
  (void)port;
  // Held by pointer, so the references handed out stay valid when the vector grows.
  static std::vector<std::unique_ptr<Stage>> stages;
  for (auto& s : stages)
    if (s->window->width() == width && s->window->height() == height) return *s;
  auto s = std::make_unique<Stage>();
  s->window = std::make_unique<QWidget>();
  s->window->resize(width, height);
  s->canvas = kip::ObjectRetain(kip::NewWindowCanvas(s->window.get()));
  stages.push_back(std::move(s));
  return *stages.back();
}

// The port is shared by the benchmarks, so each sets all of this again and does not rely on what
// the last one left.
void Use(const Stage& s, int16_t mode) {
  kip::PortSetCanvas(s.canvas);
  kip::PortSetPenMode(mode);
  kip::PortSetForeColorRef(0x3070B0);
  kip::PortSetLineWidth(F(1));
  kip::PortFocus(true);
}

enum Primitive { kFill, kStroke, kLine, kOval };

void BM_CanvasPrimitive(benchmark::State& state) {
  Stage& s = StageOf(1024, 768);
  Use(s, static_cast<int16_t>(state.range(1)));
  int i = 0;
  for (auto _ : state) {
    // Moves the shape about but keeps it on the 1024 x 768 canvas: x is at most 899 and y at most
    // 649, so the far edges reach 999 and 729. For i = 30 they are 210 and 290.
    const double x = (i * 37) % 900, y = (i * 53) % 650;
    const FixRect r{F(x), F(y), F(x + 100), F(y + 80)};
    switch (state.range(0)) {
      case kFill: kip::Send<kip::sel::MCanvasGrafRectFill_t>(s.canvas, r); break;
      case kStroke: kip::Send<kip::sel::MCanvasGrafRectStroke_t>(s.canvas, r); break;
      case kLine:
        kip::Send<kip::sel::MCanvasMoveTo_t>(s.canvas, r.left, r.bottom);
        kip::Send<kip::sel::MCanvasLineTo_t>(s.canvas, r.right, r.top);
        break;
      default: kip::Send<kip::sel::MCanvasGrafOvalFill_t>(s.canvas, r);
    }
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  // Leaves copy mode behind after an xor run.
  kip::PortSetPenMode(0);
}
BENCHMARK(BM_CanvasPrimitive)
    ->ArgNames({"shape", "xor"})
    ->ArgsProduct({{kFill, kStroke, kLine, kOval}, {0, 1}});

struct Glyphs {
  std::vector<std::vector<GlyphElement>> outlines;
  int unitsPerEm = 0;
};

const Glyphs& DejaVu() {
  static const Glyphs g = [] {
    Glyphs out;
    kip::testing::GlyphFont font(kFont);
    out.unitsPerEm = font.UnitsPerEm();
    std::vector<GlyphElement> e;
    const int count = kip::bench::SmokeLimit(font.GlyphCount(), 100);
    for (int gid = 0; font.ok() && gid < count; ++gid) {
      // A glyph whose outline cannot be read is left out, so the port's figures divide by
      // outlines.size() and not by the font's glyph count.
      if (font.Outline(gid, &e)) out.outlines.push_back(e);
    }
    if (out.outlines.empty()) std::fprintf(stderr, "%s could not be loaded\n", kFont);
    return out;
  }();
  return g;
}

// Zero until the port benchmark has run; the FreeType benchmark then leaves its ratio out, as when
// a filter picks it alone.
double gPortNsPerGlyph = 0;

void BM_FillGlyphsThroughThePort(benchmark::State& state) {
  Stage& s = StageOf(128, 128);
  Use(s, 0);
  const Glyphs& g = DejaVu();
  // At 2048 units per em this is 64 / 2048 = 0.03125, so 1024 units become 32 pixels.
  const double scale = static_cast<double>(kPixels) / g.unitsPerEm;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const auto& outline : g.outlines) {
      // Save and restore enclose each glyph, or the translation and scale would pile up from one
      // to the next.
      kip::PortSave();
      kip::PortSetForeGray(kip::kFixedOne);
      kip::PortFillRect(FixRect{0, 0, F(128), F(128)});
      kip::PortSetForeGray(0);
      // Set before the scale, so that the offset counts in pixels like the 20, 30 given to
      // FreeType.
      kip::PortTranslate(F(20), F(30));
      kip::PortScale(F(scale), F(scale));
      for (const GlyphElement& e : outline) {
        switch (e.kind) {
          case GlyphElement::Move: kip::PortMoveTo(F(e.x[0]), F(e.y[0])); break;
          case GlyphElement::Line: kip::PortLineTo(F(e.x[0]), F(e.y[0])); break;
          case GlyphElement::Curve:
            kip::PortCurveTo(F(e.x[0]), F(e.y[0]), F(e.x[1]), F(e.y[1]), F(e.x[2]), F(e.y[2]));
            break;
          case GlyphElement::Close: kip::PortClosePath(); break;
        }
      }
      // One fill for all the contours together, so that inner ones can cut holes.
      kip::PortFill();
      kip::PortRestore();
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  gPortNsPerGlyph = ns / (static_cast<double>(state.iterations()) * static_cast<double>(g.outlines.size()));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.outlines.size()));
  state.counters["glyphs"] = static_cast<double>(g.outlines.size());
  // Nanoseconds to milliseconds: 20000 ns a glyph gives 10 ms for 500 cells.
  state.counters["ms_per_500_cells"] = gPortNsPerGlyph * 500 / 1e6;
}
BENCHMARK(BM_FillGlyphsThroughThePort)->Unit(benchmark::kMillisecond);

// The peer: FreeType loads and renders the same glyphs, unhinted, at the
// same size.
void BM_FreeTypeRendersTheGlyphs(benchmark::State& state) {
  kip::testing::GlyphFont font(kFont);
  const double scale = static_cast<double>(kPixels) / font.UnitsPerEm();
  std::vector<uint8_t> raster;
  const auto start = std::chrono::steady_clock::now();
  int64_t glyphs = 0;
  for (auto _ : state) {
    // Same scale, offset and 128 x 128 cell as the port's glyphs.
    for (int gid = 0; gid < font.GlyphCount(); ++gid) font.Render(gid, scale, 20, 30, 128, 128, false, &raster);
    glyphs += font.GlyphCount();
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.SetItemsProcessed(glyphs);
  // Both sides are per glyph, so differing glyph counts do not matter: 30000 ns against 20000 ns
  // gives 1.5, the port being slower.
  if (gPortNsPerGlyph > 0 && glyphs > 0) state.counters["port_per_freetype"] = gPortNsPerGlyph / (ns / glyphs);
}
BENCHMARK(BM_FreeTypeRendersTheGlyphs)->Unit(benchmark::kMillisecond);

void BM_ShiftBits4K(benchmark::State& state) {
  Stage& s = StageOf(3840, 2160);
  Use(s, 0);
  int i = 0;
  for (auto _ : state) {
    // Shifts by -17 first, then 17, and so on, so the picture goes back and forth and does not
    // drift off the canvas.
    kip::Send<kip::sel::MCanvasShiftBits_t>(s.canvas, 0, (i++ & 1) ? F(17) : F(-17), false);
  }
  // Four bytes a pixel, 33177600 a pass; starting from the 64-bit iteration count keeps the
  // product from overflowing an int.
  state.SetBytesProcessed(state.iterations() * 3840 * 2160 * 4);
}
BENCHMARK(BM_ShiftBits4K)->Unit(benchmark::kMillisecond);

void BM_Copy4K(benchmark::State& state) {
  Stage& src = StageOf(3840, 2160);
  // Made after StageOf above has created the application, which a QWidget needs.
  static QWidget other;
  static Obj target = [] {
    other.resize(3840, 2160);
    return kip::ObjectRetain(kip::NewWindowCanvas(&other));
  }();
  Use(src, 0);
  const FixRect all{0, 0, F(3839), F(2159)};
  for (auto _ : state) {
    kip::Send<kip::sel::MCanvasCopy_t>(src.canvas, target, all, 0, 0, static_cast<int16_t>(state.range(0)));
  }
  state.SetBytesProcessed(state.iterations() * 3840 * 2160 * 4);
}
BENCHMARK(BM_Copy4K)->ArgName("mode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
