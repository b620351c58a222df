#include "kip/engine/dispose.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace eng {
namespace {

// One thread, started by the first release and joined at exit (after the
// queue has run dry), so that nothing handed over is left unfreed.
struct Disposer {
  std::mutex mutex;
  std::condition_variable wake;  // a release queued, or the end
  std::condition_variable idle;  // the queue ran dry
  std::deque<std::function<void()>> queue;
  bool running = false;  // a release taken from the queue is running
  bool ending = false;
  std::thread thread;
  pid_t process = ::getpid();  // a forked child has no such thread

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return ending || !queue.empty(); });
      if (queue.empty()) return;  // ending, nothing left
      std::function<void()> release = std::move(queue.front());
      queue.pop_front();
      running = true;
      lock.unlock();
      try {
        release();
      } catch (...) {
        // A destructor that throws loses only what it was freeing.
      }
      release = nullptr;
      lock.lock();
      running = false;
      if (queue.empty()) idle.notify_all();
    }
  }
};

Disposer* gDisposer = nullptr;
std::once_flag gStarted;

void EndDisposals() {
  Disposer* d = gDisposer;
  if (d == nullptr || d->process != ::getpid()) return;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->ending = true;
  }
  d->wake.notify_all();
  if (d->thread.joinable()) d->thread.join();
}

Disposer* Started() {
  std::call_once(gStarted, [] {
    auto* d = new Disposer;  // lives to the end of the process
    try {
      d->thread = std::thread([d] { d->Run(); });
    } catch (const std::system_error&) {
      delete d;
      return;
    }
    gDisposer = d;
    std::atexit(&EndDisposals);
  });
  return gDisposer;
}

}  // namespace

void DisposeLater(std::function<void()> release) {
  if (!release) return;
  if (Disposer* d = Started(); d != nullptr && d->process == ::getpid()) {
    std::unique_lock<std::mutex> lock(d->mutex);
    if (!d->ending) {
      d->queue.push_back(std::move(release));
      lock.unlock();
      d->wake.notify_one();
      return;
    }
  }
  release();
}

void FinishDisposals() {
  Disposer* d = gDisposer;
  if (d == nullptr || d->process != ::getpid()) return;
  std::unique_lock<std::mutex> lock(d->mutex);
  d->idle.wait(lock, [d] { return d->queue.empty() && !d->running; });
}

}  // namespace eng
