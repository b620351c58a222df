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
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kip/formats/engine_open.h"
#include "kip/formats/engine_transfer.h"

namespace kip {

class HintPass {
 public:
  // Starts the read of the font file at path.  `finished` (may be empty)
  // runs on the pass's thread once the read has ended, however it ended:
  // it may only hand the news to the UI thread (a queued event).
  // With `digest`, the read counts only if the file's bytes have that
  // digest (FontFileDigest) before and after it: a file changed since the
  // open fails the pass rather than giving its hints to other glyphs.
  explicit HintPass(std::string path, std::function<void()> finished = {}, std::optional<uint64_t> digest = {});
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
  bool Succeeded() const { return Done() && outcome_.code == 0 && outcome_.status == 0 && !fileChanged_; }
  // Once Done: the file's bytes were not those the open read.
  bool FileChanged() const { return fileChanged_; }

  // For tests: runs on each pass's thread before its read (a latch there
  // holds the pass).  Empty: none.
  static void SetStartHook(std::function<void()> hook);

 private:
  void ReadWithPass(std::stop_token stop);

  std::string path_;
  std::function<void()> finished_;
  std::optional<uint64_t> digest_;
  bool fileChanged_ = false;
  EngineOutcome outcome_;
  HintPassResult result_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::jthread thread_;  // last: started once everything above exists
};

// The passes of open fonts.  UI thread, except where told.
//
// Opens defer the pass only while a notifier is installed (the program
// installs one that posts FinishReadyHintPasses to its UI thread); without
// one (tests, benchmarks, command-line tools) the open waits for the pass
// as the engine reads.
void SetHintPassNotifier(void (*notify)());
bool HintPassesDeferred();
// Runs on the UI thread once a font has its pass's hints (the program's
// redraws its windows and previews).  Null: none.
void SetHintsArrivedHook(void (*arrived)(Obj font));
// Starts the pass for a font opened from path with `target` (its kept
// characters); the font is held until its hints are in or the pass is
// cancelled.  A target without characters starts nothing; one without a
// file digest (the file changed while the open read it) starts none either
// and the user hears that the hints could not be made.
void BeginFontHintPass(Obj font, std::unique_ptr<DeferredHintTarget> target, const std::string& path);
// Gives every font whose pass has ended its hints (or reports the pass's
// failure; the font stays usable without them) and refreshes its windows.
void FinishReadyHintPasses();
// Fonts whose hints are still to come.
size_t PendingHintPassCount();
// Installs the model's pending-hints routines (font_file_hooks.h) over the
// passes above: pending, wait (the pass is waited for, then finished) and
// cancel (the pass is stopped and joined, its font released).
void InstallPendingHints();

}  // namespace kip
