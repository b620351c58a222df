// The glyph finisher (glyph_finisher.h).
#include "kip/engine/glyph_finisher.h"

#include <utility>

#include "kip/engine/processors.h"

namespace eng {

GLYPHFINISHER::GLYPHFINISHER(int32_t count, Step step, const void* context) : step_(step), context_(context) {
  if (count < kThreadFrom || count > static_cast<int32_t>(kCountMask) || UsableProcessorCount() < 2) return;
  // The queue gets its full size before the worker starts and is not resized afterwards, so both
  // threads can index it without a lock. Where the constructor returns early there is no worker,
  // and Add runs the step itself.
  queue_.resize(static_cast<size_t>(count));
  worker_ = std::thread([this] { Run(); });
}

GLYPHFINISHER::~GLYPHFINISHER() { Close(); }

void GLYPHFINISHER::Add(GLYPH* glyph) {
  const uint32_t added = state_.load(std::memory_order_relaxed) & kCountMask;
  if (worker_.joinable() && added >= queue_.size()) Close();  // more than announced: the rest here, in order
  if (!worker_.joinable()) {
    step_(glyph, context_);
    return;
  }
  queue_[added] = glyph;
  // The release pairs with the acquire load in Run: a worker that sees the new count also sees the
  // slot written just before it.
  state_.fetch_add(1, std::memory_order_release);
  state_.notify_one();
}

void GLYPHFINISHER::Finish() {
  Close();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void GLYPHFINISHER::Run() {
  uint32_t done = 0;
  for (uint32_t s = state_.load(std::memory_order_acquire);; s = state_.load(std::memory_order_acquire)) {
    for (; done < (s & kCountMask); ++done) {
      if (failure_) continue;  // the rest goes with the failed read
      try {
        step_(queue_[done], context_);
      } catch (...) {
        failure_ = std::current_exception();
      }
    }
    // Count and closing flag come from one snapshot, and the flag is tested after the drain, so
    // glyphs added before Close are still handled.
    if ((s & kClosing) != 0) return;
    state_.wait(s, std::memory_order_acquire);
  }
}

void GLYPHFINISHER::Close() {
  if (!worker_.joinable()) return;
  state_.fetch_or(kClosing, std::memory_order_release);
  state_.notify_one();
  worker_.join();
}

}  // namespace eng
