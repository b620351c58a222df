// The output scale and the conversions to output units.
#include "kip/runtime/output_scale.h"

#include <atomic>
#include <cmath>

#include "kip/runtime/fixed.h"

namespace kip {

namespace {
// Keeps one process-wide 16.16 scale and multiplies fixed or double values by it, loading it
// afresh on each call.
std::atomic<int32_t> gOutputScale{0x10000};
}  // namespace

void SetOutputScale(int32_t scale) { gOutputScale.store(scale); }
int32_t OutputScale() { return gOutputScale.load(); }

int16_t FixToOutputUnits(int32_t v) {
  const int32_t w = FixedMul(v, gOutputScale.load());
  // Products up to half a unit in magnitude, bounds included, give 0 without reaching FixedRound.
  if (w >= -0x8000 && w <= 0x8000) return 0;
  return FixedRound(w);
}

int32_t FixMulOutputScale(int32_t v) { return FixedMul(v, gOutputScale.load()); }

double ScaleToOutputReal(int32_t v) {
  return static_cast<double>(v) / 65536.0 * (static_cast<double>(gOutputScale.load()) / 65536.0);
}

double ScaleDoubleToOutput(double v) { return static_cast<double>(gOutputScale.load()) / 65536.0 * v; }

int32_t OutputSnap(int32_t v) {
  const int32_t scale = gOutputScale.load();
  if (scale == 0) return 0;
  const int32_t units = FixToOutputUnits(v);
  // At scale 0x20000, 1.2 becomes 2.4, rounds to 2 units and returns as 1.0.
  return FixedDiv(units * 65536, scale);
}

}  // namespace kip
