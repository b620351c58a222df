// Freeing beside the caller: releases run in the order handed over, on
// another thread, and FinishDisposals returns only after all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kip/engine/dispose.h"

namespace eng {
namespace {

TEST(DisposeLater, ReleasesRunInOrderOnAnotherThreadAndAreAllWaitedFor) {
  std::mutex mutex;
  std::condition_variable handed;
  bool returned = false;  // DisposeLater has returned to the caller
  bool sawReturn = false;
  std::vector<int> order;
  std::atomic<bool> onCaller{false};
  const std::thread::id caller = std::this_thread::get_id();
  // The first release waits for the caller to go on: run on the caller's
  // own thread, it would give up after the wait and see no return.
  DisposeLater(std::function<void()>([&] {
    if (std::this_thread::get_id() == caller) onCaller = true;
    std::unique_lock<std::mutex> lock(mutex);
    sawReturn = handed.wait_for(lock, std::chrono::seconds(10), [&] { return returned; });
    order.push_back(0);
  }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    returned = true;
  }
  handed.notify_all();
  for (int i = 1; i <= 100; ++i)
    DisposeLater(std::function<void()>([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    }));
  FinishDisposals();
  EXPECT_FALSE(onCaller);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(sawReturn);
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(DisposeLater, AnObjectHandedOverIsDeletedOnceAndNullIsIgnored) {
  struct Counted {
    explicit Counted(std::atomic<int>* counter) : deleted(counter) {}
    ~Counted() { ++*deleted; }
    std::atomic<int>* deleted;
  };
  std::atomic<int> deleted{0};
  DisposeLater(std::make_unique<Counted>(&deleted));
  DisposeLater(std::unique_ptr<Counted>());
  DisposeLater(std::function<void()>());
  // A release that throws costs only itself.
  DisposeLater(std::function<void()>([] { throw 1; }));
  DisposeLater(std::make_unique<Counted>(&deleted));
  FinishDisposals();
  EXPECT_EQ(deleted.load(), 2);
}

}  // namespace
}  // namespace eng
