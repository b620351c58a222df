// Threads, timers and the command centre.
#include "kip/app/threads.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <algorithm>
#include <map>
#include <vector>

#include "kip/app/guarded_call.h"

namespace kip::Utils {
namespace {

// A wait of `seconds`: negative, NaN or beyond 2^32 ms means no limit.
bool Unbounded(float seconds) {
  return std::isnan(seconds) || seconds < 0 || static_cast<double>(seconds) * 1000 >= 4294967296.0;
}
// Call only after Unbounded has returned false: converting NaN or a huge value to an integer is
// undefined. Fractions of a millisecond are dropped.
std::chrono::milliseconds Millis(float seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(seconds) * 1000));
}

// ---- timers -----------------------------------------------------------------

std::map<int, SystemTimer*>& ActiveTimers() {
  static std::map<int, SystemTimer*> map;  // UI thread only
  return map;
}
// Raised before use, so ids start at 1 and 0 can mean "stopped". Each start gets a new id, so a
// late timeout from an earlier start finds no entry in ActiveTimers.
int gNextTimerId = 0;

// ---- the posted-call registry ------------------------------------------------

class PostedEvent : public QEvent {
 public:
  // Carries the centre's id instead of a pointer, as the centre may be destroyed while the event
  // is still queued.
  PostedEvent(uint64_t id, std::function<void()> call)
      : QEvent(static_cast<QEvent::Type>(kPostedCentreEvent)), id(id), call(std::move(call)) {}
  uint64_t id;
  std::function<void()> call;
};

class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != static_cast<QEvent::Type>(kPostedCentreEvent)) return QObject::event(e);
    auto* p = static_cast<PostedEvent*>(e);
    SystemCommandCentre::ExecutePosted(p->id, p->call);
    return true;
  }
};

}  // namespace

struct CentreRegistry {
  std::recursive_mutex lock;
  std::condition_variable_any idle;  // a running call ended
  std::vector<SystemCommandCentre*> pending;
  std::vector<uint64_t> running;     // centres whose calls run (nested loops nest them)
  std::thread::id runningThread;     // the UI thread, while any runs
  std::function<bool()> hold;
  Receiver* receiver = nullptr;
  uint64_t nextId = 1;

  static CentreRegistry& Get() {
    // Because it is never destroyed, centres that end during program exit can still take the lock.
    static CentreRegistry* r = new CentreRegistry;  // never destroyed
    return *r;
  }
  // Call with the lock held. Only centres that have posted are in pending; others are not found.
  SystemCommandCentre* Find(uint64_t id) {
    for (SystemCommandCentre* c : pending)
      if (c->id_ == id) return c;
    return nullptr;
  }
  // The object on the UI thread that receives posted events (lock held).
  Receiver* Target() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    if (!receiver) {
      receiver = new Receiver;  // lives as long as the registry
      // The first Post may come from a worker thread. Qt delivers events on the receiver's own
      // thread, so the object is moved to the application's.
      receiver->moveToThread(app->thread());
    }
    return receiver;
  }
};

// ---- Thread -------------------------------------------------------------------

Thread::Thread() = default;

// A derived class is already destroyed at this point, so one whose Run uses its own members must
// call Terminate in its own destructor.
Thread::~Thread() { Thread::Terminate(); }

bool Thread::Start() {
  if (running_.load() || thread_.joinable()) {
    if (running_.load()) return false;
    thread_.join();  // a finished run: its thread is joined before another starts
  }
  // Set before the thread exists, so that IsRunning or Wait directly after Start cannot see a run
  // that has not begun yet.
  running_.store(true);
  try {
    thread_ = std::jthread([this] {
      Run();
      {
        // Changing the flag under m_ prevents a lost wake-up: a waiter cannot test the old value
        // and then fall asleep after the notify.
        std::lock_guard lock(m_);
        running_.store(false);
      }
      done_.notify_all();
    });
  } catch (const std::system_error&) {
    running_.store(false);
    return false;
  }
  return true;
}

// Start does not clear this flag and Terminate sets it, so reset it before running the same object
// again.
void Thread::SetStopFlag(bool stop) { stop_.store(stop); }
bool Thread::StopFlag() const { return stop_.load(); }
bool Thread::IsRunning() const { return running_.load(); }

void Thread::Terminate() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) return;  // Run ending itself
  stop_.store(true);
  thread_.request_stop();
  // The join has no time limit: Run must watch StopFlag and return by itself.
  thread_.join();
}

bool Thread::Wait(float seconds) {
  std::unique_lock lock(m_);
  // False here means there was nothing to wait for; from the timed wait below it means the time
  // ran out.
  if (!running_.load()) return false;
  if (Unbounded(seconds)) {
    done_.wait(lock, [&] { return !running_.load(); });
    return true;
  }
  return done_.wait_for(lock, Millis(seconds), [&] { return !running_.load(); });
}

// ---- SystemTimer ----------------------------------------------------------------

SystemTimer::SystemTimer() = default;

SystemTimer::~SystemTimer() { SystemTimer::Stop(); }

void SystemTimer::SetInterval(float seconds) {
  // Zero, negative and NaN values are ignored. A running timer keeps its interval until the next
  // Start.
  if (seconds > 0) interval_ = seconds;
}

void SystemTimer::Start(int count) {
  if (id_ != 0) return;
  if (!QCoreApplication::instance()) return;  // no event loop: the timer stays stopped
  const int id = ++gNextTimerId;
  timer_ = std::make_unique<QTimer>();
  // Capped at 2.0e9 ms because QTimer takes an int, whose limit is 2147483647.
  timer_->setInterval(static_cast<int>(std::min(static_cast<double>(interval_) * 1000, 2.0e9)));
  // The handler holds the id, not this, so it never reaches a timer that has been stopped or
  // destroyed.
  QObject::connect(timer_.get(), &QTimer::timeout, [id] {
    GuardedCall(GuardPolicy::kLoop, [id] { SystemTimer::TimerProc(id); });
  });
  timer_->start();
  id_ = id;
  count_ = count;
  ActiveTimers()[id] = this;
}

void SystemTimer::Stop() {
  if (id_ == 0) return;
  timer_->stop();
  // Stop may run inside this timer's own timeout: delete the QTimer later.
  timer_.release()->deleteLater();
  count_ = 0;
  ActiveTimers().erase(id_);
  id_ = 0;
}

void SystemTimer::Tick() {
  if (count_ > 0) --count_;
  // A count of 3 gives three OnTimer calls and a negative count never runs out. Stop comes before
  // OnTimer so that OnTimer may start the timer again or delete the object; nothing touches the
  // object afterwards.
  if (count_ == 0) Stop();
  OnTimer();
}

void SystemTimer::TimerProc(int id) {
  auto it = ActiveTimers().find(id);
  if (it != ActiveTimers().end()) it->second->Tick();
}

// ---- SystemCommandCentre -------------------------------------------------------------

SystemCommandCentre::SystemCommandCentre() {
  CentreRegistry& r = CentreRegistry::Get();
  std::lock_guard lock(r.lock);
  id_ = r.nextId++;
}

SystemCommandCentre::~SystemCommandCentre() {
  CentreRegistry& r = CentreRegistry::Get();
  {
    std::unique_lock lock(r.lock);
    // Once out of pending, the centre is not found by ExecutePosted, so its queued events do
    // nothing.
    std::erase(r.pending, this);
    // A call of this centre running on another thread ends first.
    r.idle.wait(lock, [&] {
      return std::find(r.running.begin(), r.running.end(), id_) == r.running.end() ||
             r.runningThread == std::this_thread::get_id();
    });
  }
  {
    std::lock_guard lock(sync_->m);
    // Releases threads still in Wait; they hold their own reference to sync_.
    sync_->outstanding = 0;
  }
  sync_->cv.notify_all();
}

void SystemCommandCentre::Post() {
  CentreRegistry& r = CentreRegistry::Get();
  std::lock_guard lock(r.lock);
  Receiver* target = r.Target();
  if (!target) return;  // no application: nothing can run it, a waiter does not block
  if (std::find(r.pending.begin(), r.pending.end(), this) == r.pending.end())
    r.pending.push_back(this);
  {
    std::lock_guard own(sync_->m);
    // Counted per Post, so two posts need two Done calls before Wait returns.
    ++sync_->outstanding;
  }
  // Capture runs here, on the posting thread, and Qt takes ownership of the event.
  QCoreApplication::postEvent(target, new PostedEvent(id_, Capture()));
}

void SystemCommandCentre::Done() {
  {
    std::lock_guard lock(sync_->m);
    // Signal calls Done without a matching Post, so the count must stop at zero.
    if (sync_->outstanding > 0) --sync_->outstanding;
  }
  sync_->cv.notify_all();
}

void SystemCommandCentre::Signal() {
  Execute();
  Done();
}

// Posted calls run in the UI thread's event loop, so waiting there without a limit would block the
// loop that has to run them.
bool SystemCommandCentre::Wait(float seconds) {
  const std::shared_ptr<Sync> sync = sync_;  // stays valid if the centre is destroyed meanwhile
  std::unique_lock lock(sync->m);
  auto ready = [&] { return sync->outstanding == 0; };
  if (Unbounded(seconds)) {
    sync->cv.wait(lock, ready);
    return true;
  }
  return sync->cv.wait_for(lock, Millis(seconds), ready);
}

void SystemCommandCentre::ExecutePosted(uint64_t centreId, const std::function<void()>& call) {
  CentreRegistry& r = CentreRegistry::Get();
  {
    std::unique_lock lock(r.lock);
    if (!r.Find(centreId)) return;  // destroyed after posting
    // A held call still counts as outstanding, so waiters keep waiting. A call posted later may
    // run before it is retried.
    if (r.hold && r.hold()) {
      // A press is being tracked: try again shortly.
      QTimer::singleShot(10, r.receiver, [centreId, call] { ExecutePosted(centreId, call); });
      return;
    }
    r.running.push_back(centreId);
    r.runningThread = std::this_thread::get_id();
  }
  // Runs without the lock, so other threads can post meanwhile. The id in running makes a
  // destructor on another thread wait for the call to end.
  GuardedCall(GuardPolicy::kLoop, call);
  std::unique_lock lock(r.lock);
  // Nested calls end in reverse order on the one UI thread, so the last entry is this call's.
  r.running.pop_back();
  r.idle.notify_all();
  // Looked up again because the call may have destroyed its own centre.
  if (SystemCommandCentre* c = r.Find(centreId)) c->Done();
}

size_t SystemCommandCentre::PendingCount() {
  CentreRegistry& r = CentreRegistry::Get();
  std::lock_guard lock(r.lock);
  // Counts living centres that have posted at least once, not queued calls; an entry leaves only
  // in the destructor.
  return r.pending.size();
}

void SystemCommandCentre::SetHoldRoutine(std::function<bool()> hold) {
  CentreRegistry& r = CentreRegistry::Get();
  std::lock_guard lock(r.lock);
  // The routine is called with the registry lock held, so it should return quickly.
  r.hold = std::move(hold);
}

}  // namespace kip::Utils
