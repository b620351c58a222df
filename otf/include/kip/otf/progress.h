// Progress of a font read, the clock of the 'head' dates and the text form
// of a table tag.
//
// `ProgressReporter` forwards to a sink installed per thread (formats
// installs one that drives the "Please Wait" window, dialog 146); without a
// sink it does nothing.  When the sink reports that the user pressed Stop,
// `CheckCancel` throws `eng::Error(eng::kErrCancelled)`, which formats
// turns into the silent cancel.
#pragma once

#include <cstdint>

namespace otf {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Opens (or re-arms) the progress window with total steps on its bar.
  virtual void Begin(int32_t total) = 0;
  virtual void Advance(int32_t steps) = 0;
  virtual void SetFraction(int32_t done, int32_t total) = 0;
  // Lets the window run; true when the user asked to stop.
  virtual bool StopRequested() = 0;
};

class ProgressReporter {
 public:
  // The dialog of the progress window.
  static constexpr int32_t kPleaseWaitDialog = 146;

  static ProgressReporter& Instance();
  // Installs the calling thread's sink (null: none); answers the previous.
  static ProgressSink* InstallSink(ProgressSink* sink);

  // Each forwards to the sink, then checks for cancellation.
  void Begin(int32_t total);
  void Advance(int32_t steps);
  void SetFraction(int32_t done, int32_t total);
  // Throws eng::Error(kErrCancelled) when the sink reports Stop.
  void CheckCancel();

 private:
  ProgressReporter() = default;
};

// Whole seconds from 1904-01-01 00:00:00 UTC to now, from the engine
// clock (which tests replace), as two 32-bit words, low word first.
void HeadDateNow(uint32_t out[2]);
int64_t HeadDateNow();

// The tag as its four characters between double quotes ("OS/2" with the
// quotes); a zero byte ends the text early.  The buffer belongs to the
// calling thread and the next call overwrites it.
const char* TagText(uint32_t tag);

}  // namespace otf
