// A contour iterator that only counts the calls it receives: benchmarks walk
// an engine contour through it so the walk cannot be optimised away.
#pragma once

#include <cstdint>

#include "kip/engine/contour_iterator.h"

namespace kip::bench {

class CountingSink : public eng::CONTOUR_ITERATOR {
 public:
  void Begin() override {}
  void MoveTo(const eng::IPOINT*, int) override { ++calls; }
  void SplineTo(const eng::SHORTSPLINE*, int) override { ++calls; }
  void CurveTo(const eng::CURVE*) override { ++calls; }
  void VectorTo(const eng::VECTOR*) override { ++calls; }
  void LineTo(const eng::IPOINT*) override { ++calls; }
  void ClosePath() override { ++calls; }
  void End() override {}
  int64_t calls = 0;
};

}  // namespace kip::bench
