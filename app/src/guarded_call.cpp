// Failure guards at the boundary between Qt and the editor core.
#include "kip/app/guarded_call.h"

#include <atomic>
#include <new>

#include "kip/runtime/failure.h"

namespace kip {
namespace {

std::atomic<FailureNotifier> gNotifier{nullptr};

void Notify(int16_t code, int32_t value) {
  FailureNotifier n = gNotifier.load();
  if (n) {
    n(code, value);
    return;
  }
  // Reporting may itself raise (an alert that cannot be made): never let it
  // escape.
  try {
    FailFrame frame;
    ReportError(code, value);
  } catch (...) {
  }
}

}  // namespace

bool LoopReportsCode(int16_t code) { return code != 0 && code != 8201; }

void SetFailureNotifier(FailureNotifier notifier) { gNotifier.store(notifier); }

GuardResult GuardedCall(GuardPolicy policy, const std::function<void()>& fn) noexcept {
  GuardResult r;
  try {
    FailFrame frame;
    fn();
    return r;
  } catch (const Failure& f) {
    r = {true, f.code(), f.value()};
  } catch (const std::bad_alloc&) {
    r = {true, kFailNoMemory, 0};
  } catch (...) {
    r = {true, kFailNoMemory, 0};
  }
  switch (policy) {
    case GuardPolicy::kLoop:
      if (LoopReportsCode(r.code)) Notify(r.code, r.value);
      break;
    case GuardPolicy::kClose:
      if (r.code != 0) Notify(r.code, r.value);
      break;
    case GuardPolicy::kQuiet:
      break;
  }
  return r;
}

}  // namespace kip
