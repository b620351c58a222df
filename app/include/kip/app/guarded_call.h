// Every entry from Qt into the editor core (an event, a slot, a timer, a
// posted call) runs inside GuardedCall: a failure raised by the core ends
// that one call, is reported by the policy, and the caller goes on.
#pragma once

#include <cstdint>
#include <functional>

namespace kip {

enum class GuardPolicy {
  // The event loop: failures are reported through the application's
  // notification routine; codes 0 (cancel) and 8201 are never shown.
  kLoop,
  // Closing a window: every code but 0 is reported.
  kClose,
  // Nothing is reported.
  kQuiet,
};

// What a caught failure was; failed false when the call ended normally.
struct GuardResult {
  bool failed = false;
  int16_t code = 0;
  int32_t value = 0;
};

// Runs fn inside a failure frame.  A kip::Failure, std::bad_alloc (-108) or
// any other exception (-108) is caught and handled by the policy; nothing
// escapes into Qt.
GuardResult GuardedCall(GuardPolicy policy, const std::function<void()>& fn) noexcept;

// Whether the loop policy shows a failure of this code.
bool LoopReportsCode(int16_t code);

// The routine that reports failures; the default is the core's ReportError.
// The application object installs its notification routine here.
using FailureNotifier = void (*)(int16_t code, int32_t value);
void SetFailureNotifier(FailureNotifier notifier);

}  // namespace kip
