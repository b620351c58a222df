// Contours over every glyph of member 0 of NotoSansCJK-Regular.ttc (65,535
// cubic glyphs, loaded once outside the timing into one-master contours):
// the walk through the render filter into the bar iterator and into the
// polyline iterator, the stream form; and appending 100,000 nodes to one
// contour.  A smoke run loads the first 50 glyphs and appends 1,000 nodes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "kip/engine/contour_iterator.h"
#include "support/freetype_face.h"

namespace {

using eng::BAR_ITERATOR;
using eng::CONTOUR;
using eng::NODE;
using eng::RENDER_CONTOUR_ITERATOR;

constexpr const char* kFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

struct Glyph {
  std::unique_ptr<CONTOUR> contour;
  int32_t bar = 0;  // the middle of the glyph's box
};

struct Font {
  std::vector<Glyph> glyphs;
  int64_t nodes = 0;
};

const Font& Cjk() {
  static const Font font = [] {
    Font f;
    eng::testsupport::FreeTypeFace loader(kFont, 0);
    const int count = kip::bench::SmokeLimit(loader.GlyphCount(), 50);
    for (int gid = 0; loader.ok() && gid < count; ++gid) {
      Glyph g{std::make_unique<CONTOUR>(1), 0};
      loader.LoadContour(gid, g.contour.get());
      g.contour->Compact(0);
      eng::SRECT box;
      g.contour->GetBounds(&box, 0);
      g.bar = box.IsEmpty() ? 0 : (box.min.y + box.max.y) / 2;
      f.nodes += g.contour->Count();
      f.glyphs.push_back(std::move(g));
    }
    if (f.glyphs.empty()) std::fprintf(stderr, "%s could not be loaded\n", kFont);
    return f;
  }();
  return font;
}

void Report(benchmark::State& state, const Font& f) {
  const double glyphs = static_cast<double>(f.glyphs.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.glyphs.size()));
  state.counters["glyphs"] = glyphs;
  state.counters["nodes"] = static_cast<double>(f.nodes);
  // Time per glyph (printed with its unit, e.g. "567ns").
  state.counters["per_glyph"] =
      benchmark::Counter(glyphs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Walk -> render filter (curves flattened) -> bar at the middle of the glyph.
void BM_RenderBarAllGlyphs(benchmark::State& state) {
  const Font& f = Cjk();
  int64_t crossed = 0;
  for (auto _ : state) {
    crossed = 0;
    for (const Glyph& g : f.glyphs) {
      BAR_ITERATOR bar(g.bar);
      RENDER_CONTOUR_ITERATOR render(&bar);
      g.contour->Iterate(&render, 0);
      crossed += bar.Crossed();
    }
    benchmark::DoNotOptimize(crossed);
  }
  Report(state, f);
  state.counters["crossed"] = static_cast<double>(crossed);
}
BENCHMARK(BM_RenderBarAllGlyphs)->Unit(benchmark::kMillisecond);

// Walk -> polyline iterator (every glyph flattened into one point list).
void BM_RenderPolylineAllGlyphs(benchmark::State& state) {
  const Font& f = Cjk();
  eng::DYNARRAY<eng::IPOINT> points;
  int64_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const Glyph& g : f.glyphs) {
      points.SetCount(0);
      eng::RENDER_ITERATOR render(&points);
      g.contour->Iterate(&render, 0);
      total += points.Count();
    }
    benchmark::DoNotOptimize(total);
  }
  Report(state, f);
  state.counters["points"] = static_cast<double>(total);
}
BENCHMARK(BM_RenderPolylineAllGlyphs)->Unit(benchmark::kMillisecond);

// Every glyph saved to its stream form and loaded back (validated).
void BM_StreamRoundTripAllGlyphs(benchmark::State& state) {
  const Font& f = Cjk();
  eng::BYTESTREAM out;
  out.Allocate(4096);
  out.SetGrowable(true);
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const Glyph& g : f.glyphs) {
      out.Rewind();
      g.contour->SaveToStream(&out);
      eng::BYTESTREAM in;
      in.Attach(out.Data(), out.Tell());
      CONTOUR back(1);
      back.LoadFromStream(&in);
      bytes += out.Tell();
    }
    benchmark::DoNotOptimize(bytes);
  }
  Report(state, f);
  state.counters["stream_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StreamRoundTripAllGlyphs)->Unit(benchmark::kMillisecond);

// 100,000 nodes appended one by one to one contour of 1 or 16 masters
// (lines and curves alternating); `reallocs` counts the buffer growths.
void BM_AppendNodes(benchmark::State& state) {
  const int kNodes = kip::bench::SmokeRun() ? 1000 : 100000;
  const int masters = static_cast<int>(state.range(0));
  NODE line(masters, eng::kNodeLine, nullptr);
  NODE curve(masters, eng::kNodeCurve, nullptr);
  int64_t reallocs = 0;
  for (auto _ : state) {
    CONTOUR c(masters);
    reallocs = 0;
    uint32_t capacity = 0;
    for (int i = 0; i < kNodes; ++i) {
      line.pts[0] = eng::SPOINT(i, -i);
      c.AppendNode((i & 1) ? &curve : &line);
      if (c.Capacity() != capacity) {
        capacity = c.Capacity();
        ++reallocs;
      }
    }
    benchmark::DoNotOptimize(c.GetNode(kNodes - 1));
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
  state.counters["masters"] = masters;
  state.counters["reallocs"] = static_cast<double>(reallocs);
}
BENCHMARK(BM_AppendNodes)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
