// Contour walking and curve flattening over every glyph of member 0 of
// NotoSansCJK-Regular.ttc (65,535 cubic glyphs), and the single-curve
// operations they are built from.  The outlines are loaded once, outside
// the timing, into one-master contours (the first 50 in a smoke run).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common/smoke.h"
#include "kip/engine/contour.h"
#include "kip/engine/extremes_iterator.h"
#include "kip/engine/simple_iterator.h"
#include "support/freetype_face.h"

namespace {

using eng::CONTOUR;
using eng::CURVE;
using eng::IPOINT;

constexpr const char* kFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

struct Font {
  std::vector<std::unique_ptr<CONTOUR>> glyphs;
  int64_t nodes = 0;
};

const Font& Cjk() {
  static const Font font = [] {
    Font f;
    eng::testsupport::FreeTypeFace face(kFont, 0);
    const int count = kip::bench::SmokeLimit(face.GlyphCount(), 50);
    for (int gid = 0; face.ok() && gid < count; ++gid) {
      eng::testsupport::RawOutline raw;
      auto c = std::make_unique<CONTOUR>(1);
      if (face.LoadRaw(gid, &raw)) eng::testsupport::FreeTypeFace::BuildContour(raw, c.get());
      f.nodes += c->Count();
      f.glyphs.push_back(std::move(c));
    }
    if (f.glyphs.empty()) std::fprintf(stderr, "%s could not be loaded\n", kFont);
    return f;
  }();
  return font;
}

// Counts what it receives; the cheapest possible end of a chain.
class Counter : public eng::CONTOUR_ITERATOR {
 public:
  void Begin() override {}
  void MoveTo(const IPOINT*, int) override { ++calls; }
  void SplineTo(const eng::SHORTSPLINE*, int) override { ++calls; }
  void CurveTo(const CURVE* c) override { calls += c->p3.x & 1; }
  void VectorTo(const eng::VECTOR*) override { ++calls; }
  void LineTo(const IPOINT* p) override { calls += 1 + (p->x & 1); }
  void ClosePath() override { ++calls; }
  void End() override {}
  int64_t calls = 0;
};

void Report(benchmark::State& state, const Font& f, int64_t calls) {
  const double glyphs = static_cast<double>(f.glyphs.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.glyphs.size()));
  state.counters["glyphs"] = glyphs;
  state.counters["nodes"] = static_cast<double>(f.nodes);
  state.counters["calls"] = static_cast<double>(calls);
  // Time per glyph (printed with its unit, e.g. "567ns").
  state.counters["per_glyph"] =
      benchmark::Counter(glyphs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The walk alone: one call per segment into a counting iterator.
void BM_WalkAllGlyphs(benchmark::State& state) {
  const Font& f = Cjk();
  Counter counter;
  for (auto _ : state) {
    counter.calls = 0;
    for (const auto& c : f.glyphs) c->Iterate(&counter, 0);
    benchmark::DoNotOptimize(counter.calls);
  }
  Report(state, f, counter.calls);
}
BENCHMARK(BM_WalkAllGlyphs)->Unit(benchmark::kMillisecond);

// Walking and flattening: every cubic flattened in up to 20 steps.
void BM_WalkAndFlattenAllGlyphs(benchmark::State& state) {
  const Font& f = Cjk();
  Counter counter;
  eng::RENDER_CONTOUR_ITERATOR render(&counter);
  for (auto _ : state) {
    counter.calls = 0;
    for (const auto& c : f.glyphs) c->Iterate(&render, 0);
    benchmark::DoNotOptimize(counter.calls);
  }
  Report(state, f, counter.calls);
}
BENCHMARK(BM_WalkAndFlattenAllGlyphs)->Unit(benchmark::kMillisecond);

// Walking into the contour builder (a copy with the builder's tidying).
void BM_WalkIntoBuilderAllGlyphs(benchmark::State& state) {
  const Font& f = Cjk();
  int64_t nodes = 0;
  for (auto _ : state) {
    nodes = 0;
    for (const auto& c : f.glyphs) {
      CONTOUR out(1);
      eng::SIMPLE_ITERATOR sink(&out);
      c->Iterate(&sink, 0);
      nodes += out.Count();
    }
    benchmark::DoNotOptimize(nodes);
  }
  Report(state, f, nodes);
}
BENCHMARK(BM_WalkIntoBuilderAllGlyphs)->Unit(benchmark::kMillisecond);

// The extremes pass of every glyph: walk, split at extremes, rebuild.
void BM_ExtremesAllGlyphs(benchmark::State& state) {
  const Font& f = Cjk();
  int64_t nodes = 0;
  for (auto _ : state) {
    nodes = 0;
    for (const auto& c : f.glyphs) {
      CONTOUR out(1);
      eng::SIMPLE_ITERATOR sink(&out);
      eng::MAKE_EXTREMES_ITERATOR ext(&sink);
      c->Iterate(&ext, 0);
      nodes += out.Count();
    }
    benchmark::DoNotOptimize(nodes);
  }
  Report(state, f, nodes);
}
BENCHMARK(BM_ExtremesAllGlyphs)->Unit(benchmark::kMillisecond);

// --- single curves ---------------------------------------------------------

const CURVE kQuarter({1000, 0}, {1000, 552}, {552, 1000}, {0, 1000});

void BM_CurveFlatten40(benchmark::State& state) {
  IPOINT out[eng::kMaxFlatPoints];
  for (auto _ : state) {
    benchmark::DoNotOptimize(kQuarter.Flatten(out, 40));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CurveFlatten40);

void BM_CurveExactBounds(benchmark::State& state) {
  const CURVE s({0, 0}, {100, 300}, {200, -300}, {300, 0});
  for (auto _ : state) benchmark::DoNotOptimize(s.ExactBounds());
}
BENCHMARK(BM_CurveExactBounds);

void BM_CurveSegment(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kQuarter.Segment(0.25, 0.75));
}
BENCHMARK(BM_CurveSegment);

}  // namespace
