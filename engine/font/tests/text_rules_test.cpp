// Font-information text rules.
#include <gtest/gtest.h>

#include "kip/engine/font/text_rules.h"
#include "kip/testing/oracles.h"

namespace eng {
namespace {

TEST(FixedFromDouble, CeilOfTheScaledValue) {
  EXPECT_EQ(static_cast<uint32_t>(FixedFromDouble(-0.5)), 0xFFFF8000u);
  EXPECT_EQ(FixedFromDouble(1.25), 0x00014000);
}

}  // namespace
}  // namespace eng
