// Freeing on a thread of its own what a finished step no longer needs.
#pragma once

#include <functional>
#include <memory>

namespace eng {

// Runs `release` on the engine's disposal thread, after every release
// handed over before it, and returns at once: a generation's copy of the
// font or a built font's tables are freed while the program goes on.  What
// `release` frees must be its own alone (nothing another thread reads or
// calls back into).  When no thread can be had, and once the process is
// ending, it runs on the calling thread.  The process waits for every
// release handed over before it exits.
void DisposeLater(std::function<void()> release);

template <typename T>
void DisposeLater(std::unique_ptr<T> object) {
  if (object == nullptr) return;
  T* owned = object.release();
  DisposeLater(std::function<void()>([owned] { delete owned; }));
}

// Waits until every release handed over so far has run.
void FinishDisposals();

}  // namespace eng
