// Progress of a font read, the clock of the 'head' dates, tag text.
#include "kip/otf/progress.h"

#include <cstdio>

#include "kip/engine/errors.h"
#include "kip/engine/font/text_rules.h"

namespace otf {
namespace {
// Forwards progress to a sink installed per thread and turns its stop request into a thrown
// kErrCancelled, checked after each report. Without a sink, reports do nothing. It also shifts
// engine time to 'head' dates and formats tags for messages.
thread_local ProgressSink* tSink = nullptr;
}  // namespace

ProgressReporter& ProgressReporter::Instance() {
  static ProgressReporter reporter;
  return reporter;
}

// Returns the sink it replaces, so the caller can install that one again later.
ProgressSink* ProgressReporter::InstallSink(ProgressSink* sink) {
  ProgressSink* previous = tSink;
  tSink = sink;
  return previous;
}

void ProgressReporter::Begin(int32_t total) {
  if (tSink != nullptr) tSink->Begin(total);
  CheckCancel();
}

void ProgressReporter::Advance(int32_t steps) {
  if (tSink != nullptr) tSink->Advance(steps);
  CheckCancel();
}

void ProgressReporter::SetFraction(int32_t done, int32_t total) {
  if (tSink != nullptr) tSink->SetFraction(done, total);
  CheckCancel();
}

void ProgressReporter::CheckCancel() {
  if (tSink != nullptr && tSink->StopRequested()) eng::Throw(eng::kErrCancelled);
}

int64_t HeadDateNow() { return eng::EngineNow() + eng::kMacTimeOffset; }

// Low word first: out[0] takes bits 0 to 31.
void HeadDateNow(uint32_t out[2]) {
  const auto date = static_cast<uint64_t>(HeadDateNow());
  out[0] = static_cast<uint32_t>(date);
  out[1] = static_cast<uint32_t>(date >> 32);
}

// The next call on the same thread overwrites the text.
const char* TagText(uint32_t tag) {
  thread_local char text[8];
  std::snprintf(text, sizeof text, "\"%c%c%c%c\"", static_cast<char>(tag >> 24), static_cast<char>(tag >> 16),
                static_cast<char>(tag >> 8), static_cast<char>(tag));
  return text;
}

}  // namespace otf
