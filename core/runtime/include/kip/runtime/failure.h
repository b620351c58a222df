// Failure handling of the editor core.
//
// A routine that cannot go on raises a failure: a signed 16-bit code (what
// went wrong) and a 32-bit value (0, or 0x10000 plus the index of the user
// action that failed).  The failure unwinds to the innermost handler frame.
// Failures travel as a C++ exception (kip::Failure), so destructors run on
// the way out; a routine that holds resources keeps them in RAII holders or
// registers them with a CleanupRecord, whose destructor releases them both
// on the normal path and while a failure passes.
//
// Frames are counted per thread.  A failure raised while no frame is open on
// the calling thread is a programming error: it is reported through the
// installed fatal-failure handler and the program stops, it never returns
// silently to the caller.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace kip {

struct ObjectRec;

// Failure codes raised by the core.
enum FailureCode : int16_t {
  kFailStop = 0,              // stop a walk, user cancel
  kFailEndOfInput = -1,
  kFailNoMemory = -108,       // also unimplemented operations
  kFailShortInput = -201,     // short or malformed input
  kFailShortWrite = -202,
  kFailFileNotFound = 2,
  kFailAccessDenied = 5,
  kFailBadDocument = 4,
  kFailTempFile = 8,
  kFailHexTooLong = 11200,
  kFailSelfReference = 11202,
  kFailPathTooComplex = 11500,
  kFailUnknownFormat = 11501,
  kFailOutOfRange = 12060,
};

// Action indices carried in a failure value as 0x10000 + index.
enum FailureAction : int32_t {
  kActionInitialize = 1,
  kActionSaveDocument = 2,
  kActionReadFile = 3,
  kActionConvertFile = 4,
  kActionRevert = 5,
  kActionSplitElement = 6,
  kActionCreateComposite = 7,
  kActionCreateEquivalence = 8,
};
constexpr int32_t FailureValueForAction(int32_t action) { return 0x10000 + action; }

// The exception that carries a failure between frames.
class Failure : public std::exception {
 public:
  Failure(int16_t code, int32_t value) noexcept : code_(code), value_(value) {}
  int16_t code() const noexcept { return code_; }
  int32_t value() const noexcept { return value_; }
  const char* what() const noexcept override { return "Kipwriter core failure"; }

 private:
  int16_t code_;
  int32_t value_;
};

// A handler frame.  While one lives on the current thread, RaiseFailure
// throws; the code that owns the frame catches kip::Failure.  Frames nest.
class FailFrame {
 public:
  FailFrame() noexcept;
  ~FailFrame();
  FailFrame(const FailFrame&) = delete;
  FailFrame& operator=(const FailFrame&) = delete;
};

// Number of frames open on the calling thread.
int FailFrameDepth() noexcept;

// Raises a failure.  With no frame open, calls the fatal-failure handler,
// which does not return.
[[noreturn]] void RaiseFailure(int16_t code, int32_t value);
// Raises an operating-system error code with value 0; 8203 and -108 are both
// raised as -108.
[[noreturn]] void RaiseOSError(int code);
// Raises -108 with value 0; the printf-style arguments name the missing
// operation and are not shown.
[[noreturn]] void RaiseUnimplemented(const char* format, ...);

// The last failure raised on this thread.  A routine that handles a failure
// instead of passing it on sets the code back to 0.
int16_t FailureLastCode() noexcept;
int32_t FailureLastValue() noexcept;
void FailureSetLast(int16_t code, int32_t value) noexcept;

// Runs body inside its own frame; a failure is caught and returned as
// {code, value, true}; the normal end gives {0, 0, false}.
struct CaughtFailure {
  int16_t code = 0;
  int32_t value = 0;
  bool failed = false;
};
CaughtFailure CatchFailure(const std::function<void()>& body);

// Runs body inside a frame and treats a failure with code 0 (the stop of a
// walk) as a normal end; any other failure is raised again.
void RunStoppable(const std::function<void()>& body);

// Called for a failure raised with no frame open.  The default writes the
// code and value to standard error and aborts.  The application installs its
// own, which shows the report first.
using FatalFailureHandler = void (*)(int16_t code, int32_t value);
void SetFatalFailureHandler(FatalFailureHandler handler) noexcept;

// References and routines that a routine releases when it ends, normally or
// while a failure passes.  Unlike a fixed table, the record grows as needed.
// Declare the record after the variables it guards: its destructor runs the
// clean-up, and must run before they go out of scope.
class CleanupRecord {
 public:
  CleanupRecord() = default;
  ~CleanupRecord();
  CleanupRecord(const CleanupRecord&) = delete;
  CleanupRecord& operator=(const CleanupRecord&) = delete;

  // Appends the variable's address and sets the variable to null.
  void AddRef(ObjectRec** variable);
  // Calls prepare at once when given, then appends routine.
  void AddRoutine(const std::function<void()>& prepare, std::function<void()> routine);
  // Releases every registered variable that holds an object (in registration
  // order) and sets it to null, then calls the routines, last registered first.
  // Running twice releases nothing more.
  void Run() noexcept;

 private:
  std::vector<ObjectRec**> refs_;
  std::vector<std::function<void()>> routines_;
};

inline void CleanupAddRef(CleanupRecord& record, ObjectRec** variable) { record.AddRef(variable); }
inline void CleanupAddRoutine(CleanupRecord& record, const std::function<void()>& prepare,
                              std::function<void()> routine) {
  record.AddRoutine(prepare, std::move(routine));
}
inline void CleanupRun(CleanupRecord& record) { record.Run(); }

// Shows the alert for a failure (see error_report.h for the tables).
void ReportError(int16_t code, int32_t value);

}  // namespace kip
