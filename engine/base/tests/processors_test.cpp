// Work spread over the processors: every item runs once, whatever the
// chunk and thread counts, and the call returns only after all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kip/engine/processors.h"

namespace eng {
namespace {

TEST(RunInParallel, EveryItemRunsOnceBeforeTheCallReturns) {
  struct Case {
    size_t count, chunk;
    int threads;
  };
  const Case cases[] = {{0, 16, 4},   {1, 16, 4},  {15, 16, 8}, {16, 16, 8}, {17, 16, 8},
                        {1000, 1, 3}, {1000, 0, 2}, {999, 7, 0}, {64, 16, 1}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> runs(c.count);
    std::atomic<int> ranges{0};
    std::atomic<bool> badRange{false};
    RunInParallel(
        c.count, c.chunk,
        [&](size_t from, size_t to) {
          if (from >= to || to > c.count || to - from > std::max<size_t>(c.chunk, 1)) badRange = true;
          for (size_t i = from; i < to && i < c.count; ++i) runs[i].fetch_add(1);
          ++ranges;
        },
        c.threads);
    SCOPED_TRACE(testing::Message() << c.count << " items, chunks of " << c.chunk << ", " << c.threads << " threads");
    EXPECT_FALSE(badRange);
    for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i;
    const size_t chunk = std::max<size_t>(c.chunk, 1);
    EXPECT_EQ(static_cast<size_t>(ranges.load()), (c.count + chunk - 1) / chunk);
  }
}

TEST(RunInParallel, OtherThreadsTakePartWhenProcessorsAllow) {
  if (UsableProcessorCount() < 2) GTEST_SKIP() << "one processor: the calling thread runs every range";
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  // Each range waits briefly for another thread to have run one, so the
  // calling thread cannot take them all before the others start.
  RunInParallel(
      64, 1,
      [&](size_t, size_t) {
        if (std::this_thread::get_id() != caller) elsewhere = true;
        for (int i = 0; i < 2000 && !elsewhere; ++i) std::this_thread::yield();
      },
      2);
  EXPECT_TRUE(elsewhere);
}

}  // namespace
}  // namespace eng
