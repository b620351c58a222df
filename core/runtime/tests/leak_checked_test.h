// A test base that opens a failure frame for the test and checks at its end
// that the test left no object alive it did not find.  A fixture that makes
// lasting objects in SetUp takes the count again there (live_).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "kip/runtime/failure.h"
#include "kip/runtime/object.h"

namespace kip::testing {

class LeakCheckedTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(ObjectLiveCount(), live_) << "objects leaked"; }

  FailFrame frame_;
  size_t live_ = ObjectLiveCount();
};

}  // namespace kip::testing
