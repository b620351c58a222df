#include "kip/app/threads.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>

#include "kip/runtime/failure.h"

namespace kip::Utils {
namespace {

struct App {
  // Stopped timers are deleted later: that happens before the application
  // goes, or a later test's application would drop them.
  ~App() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  int argc = 1;
  char name[16] = "threads_test";
  char* argv[2] = {name, nullptr};
  QCoreApplication app{argc, argv};
};

// Runs the UI thread's loop until done() or a time-out.
void SpinUntil(const std::function<bool()>& done, int ms = 10000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Counter {
  int a = 0, b = 0;
  std::thread::id where;
  void IncA() {
    ++a;
    where = std::this_thread::get_id();
  }
  void IncB() { ++b; }
  void Raise() { RaiseFailure(-108, 0); }
};

class FnThread : public Thread {
 public:
  explicit FnThread(std::function<void(FnThread&)> fn) : fn_(std::move(fn)) {}
  ~FnThread() override { Terminate(); }
  void Run() override { fn_(*this); }

 private:
  std::function<void(FnThread&)> fn_;
};

TEST(Threads, WaitStopAndJoin) {
  std::atomic<bool> go{false};
  FnThread t([&](FnThread& self) {
    while (!self.StopFlag() && !go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_FALSE(t.Wait(1));  // never started
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.IsRunning());
  EXPECT_FALSE(t.Start());   // one run at a time
  EXPECT_FALSE(t.Wait(0));   // running: a zero wait fails at once
  go = true;
  EXPECT_TRUE(t.Wait(-1));
  EXPECT_FALSE(t.IsRunning());
  EXPECT_FALSE(t.Wait(5));   // finished
  // Deleting a running worker stops it cooperatively and joins it.
  std::atomic<bool> ended{false};
  {
    FnThread busy([&](FnThread& self) {
      while (!self.StopFlag()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ended = true;
    });
    ASSERT_TRUE(busy.Start());
  }
  EXPECT_TRUE(ended);
}

TEST(Threads, TenThousandBlockingRoundTrips) {
  App app;
  Counter counter;
  CommandCentre<Counter> centre;
  centre.SetTarget(&counter).SetMethod(&Counter::IncA);
  std::atomic<int> ok{0};
  FnThread worker([&](FnThread&) {
    for (int i = 0; i < 10000; ++i) {
      centre.Post();
      if (centre.Wait(-1)) ++ok;
    }
  });
  ASSERT_TRUE(worker.Start());
  SpinUntil([&] { return !worker.IsRunning(); }, 60000);
  EXPECT_EQ(ok.load(), 10000);
  EXPECT_EQ(counter.a, 10000);
  EXPECT_EQ(counter.where, std::this_thread::get_id());
}

TEST(Threads, EachPostRunsTheMethodSetWhenItWasPosted) {
  App app;
  Counter counter;
  CommandCentre<Counter> centre;
  EXPECT_TRUE(centre.Wait(0));  // never posted: ready at once
  centre.SetTarget(&counter).SetMethod(&Counter::IncA);
  centre.Post();
  centre.SetMethod(&Counter::IncB);
  centre.Post();
  EXPECT_EQ(SystemCommandCentre::PendingCount(), 1u);
  EXPECT_FALSE(centre.Wait(0));
  SpinUntil([&] { return centre.Wait(0); });
  EXPECT_EQ(counter.a, 1);
  EXPECT_EQ(counter.b, 1);
  // A failing method is reported by the loop and the centre still completes.
  centre.SetMethod(&Counter::Raise);
  centre.Post();
  SpinUntil([&] { return centre.Wait(0); });
  EXPECT_TRUE(centre.Wait(0));
}

TEST(Threads, CentreDestroyedWhilePostedNeverRunsAndWakesItsWaiter) {
  App app;
  Counter counter;
  auto* centre = new CommandCentre<Counter>;
  centre->SetTarget(&counter).SetMethod(&Counter::IncA);
  std::atomic<bool> woke{false};
  std::atomic<bool> posted{false};
  std::thread waiter([&] {
    centre->Post();
    posted = true;
    woke = centre->Wait(-1);
  });
  while (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The waiter is blocked in Wait; destroying the centre wakes it.
  delete centre;
  waiter.join();
  EXPECT_TRUE(woke);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.a, 0);
  // A stray event for an unknown centre does nothing.
  SystemCommandCentre::ExecutePosted(0xFFFFFFFFull, [&] { counter.a = 99; });
  EXPECT_EQ(counter.a, 0);
}

struct TimerCount {
  int fired = 0;
  void Fire() { ++fired; }
};

TEST(Threads, TimersFireByCount) {
  App app;
  TimerCount c;
  Timer<TimerCount> once;
  once.SetTarget(&c).SetMethod(&TimerCount::Fire);
  once.SetInterval(0.001f);
  once.SetInterval(0);   // ignored
  once.SetInterval(-1);  // ignored
  EXPECT_FLOAT_EQ(once.Interval(), 0.001f);
  once.Start(0);
  SpinUntil([&] { return c.fired > 0 && once.Id() == 0; }, 5000);
  SpinUntil([] { return false; }, 30);
  EXPECT_EQ(c.fired, 1);

  TimerCount d;
  Timer<TimerCount> endless;
  endless.SetTarget(&d).SetMethod(&TimerCount::Fire);
  endless.SetInterval(0.001f);
  endless.Start(-1);
  SpinUntil([&] { return d.fired >= 5; }, 5000);
  EXPECT_GE(d.fired, 5);
  EXPECT_NE(endless.Id(), 0);
  endless.Stop();
  endless.Stop();  // stopped: nothing
  const int seen = d.fired;
  SpinUntil([] { return false; }, 30);
  EXPECT_EQ(d.fired, seen);

  TimerCount e;
  Timer<TimerCount> three;
  three.SetTarget(&e).SetMethod(&TimerCount::Fire);
  three.SetInterval(0.001f);
  three.Start(3);
  SpinUntil([&] { return three.Id() == 0; }, 5000);
  EXPECT_EQ(e.fired, 3);
  SystemTimer::TimerProc(123456);  // unknown id: nothing
  Timer<TimerCount> empty;         // no target, no method: safe
  empty.Tick();
}

}  // namespace
}  // namespace kip::Utils
