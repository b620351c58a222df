// Handler frames, raising, clean-up records.
#include "kip/runtime/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kip/runtime/object.h"

namespace kip {
namespace {

// Counts the FailFrame objects alive on this thread; a frame on one thread does not cover a raise
// on another.
thread_local int tFrameDepth = 0;
thread_local int16_t tLastCode = 0;
thread_local int32_t tLastValue = 0;

void DefaultFatalFailure(int16_t code, int32_t value) {
  std::fprintf(stderr, "Kipwriter: failure %d (value 0x%X) raised outside any handler frame\n", code,
               static_cast<unsigned>(value));
  std::abort();
}

FatalFailureHandler gFatalHandler = &DefaultFatalFailure;

}  // namespace

FailFrame::FailFrame() noexcept { ++tFrameDepth; }
FailFrame::~FailFrame() { --tFrameDepth; }

int FailFrameDepth() noexcept { return tFrameDepth; }

// With no frame on this thread the fatal handler runs instead of a throw. Otherwise the code and
// value are remembered before the throw, so they can already be read while the stack unwinds.
void RaiseFailure(int16_t code, int32_t value) {
  if (tFrameDepth == 0) {
    gFatalHandler(code, value);
    std::abort();  // a handler that returns still ends the program
  }
  tLastCode = code;
  tLastValue = value;
  throw Failure(code, value);
}

void RaiseOSError(int code) {
  if (code == 8203 || code == -108) RaiseFailure(kFailNoMemory, 0);
  RaiseFailure(static_cast<int16_t>(code), 0);
}

void RaiseUnimplemented(const char* format, ...) {
  (void)format;  // names the missing operation for a debugger; never shown
  RaiseFailure(kFailNoMemory, 0);
}

int16_t FailureLastCode() noexcept { return tLastCode; }
int32_t FailureLastValue() noexcept { return tLastValue; }
void FailureSetLast(int16_t code, int32_t value) noexcept {
  tLastCode = code;
  tLastValue = value;
}

// The frame makes a raise inside the body throw instead of being fatal. Only Failure is caught;
// other exceptions pass through.
CaughtFailure CatchFailure(const std::function<void()>& body) {
  FailFrame frame;
  try {
    body();
  } catch (const Failure& f) {
    return CaughtFailure{f.code(), f.value(), true};
  }
  return {};
}

// The second raise happens after the frame in CatchFailure is gone, so the caller needs a frame of
// its own for failures other than a stop.
void RunStoppable(const std::function<void()>& body) {
  const CaughtFailure caught = CatchFailure(body);
  if (caught.failed && caught.code != kFailStop) RaiseFailure(caught.code, caught.value);
  if (caught.failed) FailureSetLast(0, 0);
}

void SetFatalFailureHandler(FatalFailureHandler handler) noexcept {
  gFatalHandler = handler ? handler : &DefaultFatalFailure;
}

CleanupRecord::~CleanupRecord() { Run(); }

void CleanupRecord::AddRef(ObjectRec** variable) {
  *variable = nullptr;
  // The address is kept, not the object, so the variable must outlive this record. Run skips it
  // while it is still null.
  refs_.push_back(variable);
}

// If prepare raises, the routine is not registered and will not run.
void CleanupRecord::AddRoutine(const std::function<void()>& prepare, std::function<void()> routine) {
  if (prepare) prepare();
  routines_.push_back(std::move(routine));
}

// References go first, in the order added, then the routines in reverse order.
void CleanupRecord::Run() noexcept {
  // Releasing may itself raise (a Free method that fails); such a failure is
  // dropped here, since the clean-up runs while another one may be passing.
  FailFrame frame;
  for (ObjectRec** variable : refs_) {
    if (*variable) {
      try {
        ObjectReleaseRef(variable);
      } catch (const Failure&) {
      }
    }
  }
  // The list is emptied before the first routine runs, so a nested Run cannot repeat them.
  auto routines = std::move(routines_);
  routines_.clear();
  for (auto it = routines.rbegin(); it != routines.rend(); ++it) {
    try {
      if (*it) (*it)();
    } catch (const Failure&) {
    }
  }
}

}  // namespace kip
