// Timing and layout numbers of the font-licence warning window.  Opacities
// are fractions of opaque, intervals and lengths seconds, all single
// precision.
#pragma once

#include <cstdint>

namespace kip {

// total / 3, divided in double precision and rounded to single: the length
// of the fade-out and the pause before each scroll cycle.
inline float WarningPhaseLength(float total) { return static_cast<float>(static_cast<double>(total) / 3.0); }
inline float WarningFadeOutInterval() { return 0.1f; }
inline float WarningFadeInInterval() { return 0.04f; }
inline float WarningFullOpacity() { return 0.7f; }
inline float WarningMinOpacity() { return 0.03f; }
inline float WarningScrollInterval() { return 0.07f; }
inline int32_t WarningMargin() { return 8; }

// Derived once per window from its total display time; the sums are taken
// in double precision and rounded to single once.
struct WarningTiming {
  float phase;        // WarningPhaseLength(total)
  float hold;         // total - phase - phase: time at full opacity
  float opacityStep;  // (full - min) * (fade-out interval / phase)
};
inline WarningTiming WarningTimingFor(float total) {
  const float phase = WarningPhaseLength(total);
  const double p = phase;
  return {phase, static_cast<float>(double{total} - p - p),
          static_cast<float>((double{WarningFullOpacity()} - double{WarningMinOpacity()}) *
                             (double{WarningFadeOutInterval()} / p))};
}
// The layered window's alpha byte: opacity * 255, truncated.
inline uint8_t WarningAlphaByte(float opacity) { return static_cast<uint8_t>(opacity * 255.0f); }

}  // namespace kip
