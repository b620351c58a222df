// Threads, timers and the command centre.
//
// The editor core runs on the UI thread.  Thread runs one operation on a
// worker; SystemTimer calls an operation on the UI thread after an interval,
// a number of times or until stopped; SystemCommandCentre lets a worker have
// an operation run on the UI thread and wait for it.
//
// A posted centre reaches the UI thread as a custom event (type 0x8001) to
// an object living there, so it runs in whatever event loop the UI thread is
// running (the main loop, a dialog's, a progress dialog's).  Each Post carries
// the method set at the moment of posting and runs it once.  A centre
// destroyed while posted never runs, and its waiter wakes.  The method runs
// outside the registry lock, so a worker may post while it runs; a centre
// being destroyed on another thread waits until its running method ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QTimer;

namespace kip::Utils {

// The custom event type of a posted centre.
inline constexpr int kPostedCentreEvent = 0x8001;

class Thread {
 public:
  Thread();
  // Asks the thread to stop (the stop flag) and joins it.  A subclass whose
  // Run uses its own members calls Terminate in its own destructor.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts Run on a new thread; false when the thread could not be made or
  // one is running already.
  virtual bool Start();
  virtual void SetStopFlag(bool stop);
  // Cooperative stop: sets the stop flag and joins the thread.
  virtual void Terminate();
  virtual bool IsRunning() const;
  virtual bool StopFlag() const;
  // Waits for Run to return: true only when it returned during the wait.
  // False at once when no thread runs.  Negative, NaN or huge: no limit.
  virtual bool Wait(float seconds);

 protected:
  virtual void Run() = 0;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::mutex m_;
  std::condition_variable done_;
  std::jthread thread_;
};

class SystemTimer {
 public:
  SystemTimer();
  virtual ~SystemTimer();
  SystemTimer(const SystemTimer&) = delete;
  SystemTimer& operator=(const SystemTimer&) = delete;

  virtual float Interval() const { return interval_; }
  // Values of 0 or less are ignored.
  virtual void SetInterval(float seconds);
  // Count n > 0 fires n times, 0 once, a negative count until Stop.  A
  // running timer is not restarted.  UI thread only.
  virtual void Start(int count);
  virtual void Stop();
  virtual int Count() const { return count_; }
  virtual void Tick();
  int Id() const { return id_; }

  // The timer procedure: ticks the timer with this id; unknown ids do nothing.
  static void TimerProc(int id);

 protected:
  virtual void OnTimer() = 0;

 private:
  float interval_ = 0;
  int count_ = 0;
  int id_ = 0;
  std::unique_ptr<QTimer> timer_;
};

class SystemCommandCentre {
 public:
  SystemCommandCentre();
  // Never runs after this: a pending post is dropped, a waiter wakes, and a
  // method running on the UI thread is waited for (unless it is this thread).
  virtual ~SystemCommandCentre();
  SystemCommandCentre(const SystemCommandCentre&) = delete;
  SystemCommandCentre& operator=(const SystemCommandCentre&) = delete;

  // Any thread: queues one run of the current method on the UI thread.
  virtual void Post();
  // Runs Execute now, then marks one post done.
  virtual void Signal();
  // Waits until every post has run (or the centre is destroyed); true when
  // they have.  Negative or NaN: no limit.
  virtual bool Wait(float seconds);
  virtual void Execute() {}

  // The UI thread's side of a posted event.
  static void ExecutePosted(uint64_t centreId, const std::function<void()>& call);
  // Centres posted and not yet destroyed.
  static size_t PendingCount();
  // While the routine answers true (a mouse press is tracked), posted calls
  // wait.
  static void SetHoldRoutine(std::function<bool()> hold);

  uint64_t Id() const { return id_; }

 protected:
  // The call a Post carries; a subclass binds its current method here.
  virtual std::function<void()> Capture() {
    return [this] { Execute(); };
  }

 private:
  friend struct CentreRegistry;
  void Done();
  uint64_t id_;
  // The synchroniser outlives the centre while a waiter still holds it.
  struct Sync {
    std::mutex m;
    std::condition_variable cv;
    int outstanding = 0;
  };
  std::shared_ptr<Sync> sync_ = std::make_shared<Sync>();
};

// Binds a target and one of its methods into a centre or a timer.
template <typename T, typename Base>
class Invocation : public Base {
 public:
  using Method = void (T::*)();
  T* Target() const { return target_.load(); }
  Method GetMethod() const {
    std::lock_guard lock(m_);
    return method_;
  }
  Invocation& SetTarget(T* target) {
    target_.store(target);
    return *this;
  }
  Invocation& SetMethod(Method method) {
    std::lock_guard lock(m_);
    method_ = method;
    return *this;
  }

 protected:
  void Call(T* target, Method method) {
    if (target && method) (target->*method)();
  }

 private:
  std::atomic<T*> target_{nullptr};
  mutable std::mutex m_;
  Method method_ = nullptr;
};

template <typename T>
class CommandCentre : public Invocation<T, SystemCommandCentre> {
 public:
  void Execute() override { this->Call(this->Target(), this->GetMethod()); }

 protected:
  std::function<void()> Capture() override {
    T* target = this->Target();
    auto method = this->GetMethod();
    return [target, method] {
      if (target && method) (target->*method)();
    };
  }
};

template <typename T>
class Timer : public Invocation<T, SystemTimer> {
 protected:
  void OnTimer() override { this->Call(this->Target(), this->GetMethod()); }
};

}  // namespace kip::Utils
