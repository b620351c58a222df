// Running part of a test on one processor: the calling thread's affinity
// set narrowed to its first processor while the scope lives, so that work
// spread over the usable processors (eng::UsableProcessorCount) runs on the
// calling thread alone; the whole set comes back at Release or at the end
// of the scope, whatever the test found meanwhile.
#pragma once

#include <sched.h>

namespace kip::testing {

class OneProcessorScope {
 public:
  OneProcessorScope() {
    saved_ = ::sched_getaffinity(0, sizeof all_, &all_) == 0;
    if (!saved_) return;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all_)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    narrowed_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneProcessorScope() { Release(); }
  OneProcessorScope(const OneProcessorScope&) = delete;
  OneProcessorScope& operator=(const OneProcessorScope&) = delete;

  // Whether the set was narrowed to one processor.
  bool Narrowed() const { return narrowed_; }
  // The whole set again; answers whether it was given back.
  bool Release() {
    if (!narrowed_) return saved_;
    narrowed_ = false;
    return ::sched_setaffinity(0, sizeof all_, &all_) == 0;
  }

 private:
  cpu_set_t all_{};
  bool saved_ = false;
  bool narrowed_ = false;
};

}  // namespace kip::testing
