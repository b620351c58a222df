// The psautohint pass of a TrueType open, run apart from the open.
//
// An open made with a DeferredHintTarget (engine_open.h) reads the font
// without the pass, so the editor has the glyphs at once.  A HintPass then
// reads the same file again through the engine's open dispatcher, with the
// pass, on a thread of its own, and keeps only what the pass gave: each
// glyph's stems and the zone edges (HintPassResult).  Back on the UI
// thread, BV2KipTransfer::ApplyHintPass gives them to the characters the
// open kept, as the hinted open would have built them.  The second read
// makes no editor object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kip/formats/engine_transfer.h"

namespace kip {

class HintPass {
 public:
  // Starts the read of the font file at path.  `finished` (may be empty)
  // runs on the pass's thread once the read has ended, however it ended:
  // it may only hand the news to the UI thread (a queued event).
  explicit HintPass(std::string path, std::function<void()> finished = {});
  // Asks the read to stop and joins its thread.
  ~HintPass();
  HintPass(const HintPass&) = delete;
  HintPass& operator=(const HintPass&) = delete;

  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Blocks until the read has ended.
  void Wait();
  // Any thread: the read stops at its next progress check.
  void RequestStop();

  // Once Done: the dispatcher's status and any failure that escaped the
  // read (a cancel among them), and what the pass sent.
  const EngineOutcome& Outcome() const { return outcome_; }
  const HintPassResult& Result() const { return result_; }
  // Whether the read ended with its status 0 and nothing escaped.
  bool Succeeded() const { return Done() && outcome_.code == 0 && outcome_.status == 0; }

  // For tests: runs on each pass's thread before its read (a latch there
  // holds the pass).  Empty: none.
  static void SetStartHook(std::function<void()> hook);

 private:
  void ReadWithPass(std::stop_token stop);

  std::string path_;
  std::function<void()> finished_;
  EngineOutcome outcome_;
  HintPassResult result_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::jthread thread_;  // last: started once everything above exists
};

}  // namespace kip
