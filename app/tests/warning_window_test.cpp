#include "kip/app/warning_window.h"

#include <gtest/gtest.h>

namespace kip {
namespace {

// Fade-out ticks until a step would fall below the floor (that tick closes
// the window).
int ClosingTick(float total) {
  const WarningTiming t = WarningTimingFor(total);
  float opacity = WarningFullOpacity();
  for (int tick = 1;; ++tick) {
    const float next = opacity - t.opacityStep;
    if (next < WarningMinOpacity()) return tick;
    opacity = next;
  }
}

TEST(WarningWindow, SingleFloatValues) {
  EXPECT_EQ(WarningPhaseLength(7.0f), 2.33333325386f);
  EXPECT_EQ(WarningTimingFor(7.0f).hold, 2.3333335f);
  EXPECT_EQ(WarningTimingFor(7.0f).opacityStep, 0.0287142862f);
  EXPECT_NEAR(WarningPhaseLength(5.0f), 1.6666666f, 1e-7f);
  EXPECT_NEAR(WarningTimingFor(5.0f).opacityStep, 0.0402f, 1e-6f);
  EXPECT_EQ(ClosingTick(7.0f), 24);
  EXPECT_EQ(ClosingTick(5.0f), 17);
  EXPECT_EQ(WarningAlphaByte(WarningFullOpacity()), 178);
  EXPECT_EQ(WarningFadeOutInterval(), 0.1f);
  EXPECT_EQ(WarningFadeInInterval(), 0.04f);
  EXPECT_EQ(WarningScrollInterval(), 0.07f);
  EXPECT_EQ(WarningMargin(), 8);
}

}  // namespace
}  // namespace kip
