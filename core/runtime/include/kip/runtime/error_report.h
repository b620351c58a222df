// The texts of failure reports: actions by index, reasons by code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kip {

inline constexpr const char* kMessageWithAction = "Could not %@, because %@.";
inline constexpr const char* kMessageWithoutAction = "Could not complete your request because %@.";
inline constexpr const char* kMessageWithCommand = "Could not complete the \"%@\" command because %@.";

struct ErrorTextRow {
  int16_t lowest;
  int16_t highest;
  const char* reason;
  const char* explanation;  // null when none
};

// The action text of a failure value, or null when it names none.
const char* ErrorActionText(int32_t value);
// The first row whose range holds the code, or null (only for -32768).
const ErrorTextRow* ErrorRowForCode(int16_t code);

struct ErrorMessage {
  std::string messageKey;
  bool hasExplanation = false;
  std::string explanation;
  std::vector<std::string> arguments;
};
// What ReportError passes to the alert.  A file failure (2 or 5) with a
// noted cause names that cause instead of the code's row.
ErrorMessage ErrorMessageFor(int16_t code, int32_t value);

// Where the reports that send the user to the log (an error during
// blending, incompatible masters, an error in the set-up file) find the
// log's path: the answer is named in their explanation ("The log file is
// ...").  Unset, or an empty answer: the report says no path.
void SetReportLogPath(std::string (*logPath)());

// The system's cause (an errno value) of a file failure about to be raised
// with code 2 or 5: the next report of that code names it ("permission was
// denied", "it is a folder, not a file", ...).  Kept for any thread until a
// report of that code takes it or another cause is noted.
void NoteFailureCause(int16_t code, int err);
[[noreturn]] void RaiseFailureWithCause(int16_t code, int32_t value, int err);
// What the next report of the failure (code and value) is about and why
// it failed, in place of the code's own reason: the subject (a file's
// name) follows the action ("Could not read the file \"a.ttf\", because
// the file is empty.").  Kept until a report of that code takes it or
// another detail is noted.
void NoteFailureDetail(int16_t code, int32_t value, const std::string& subject, const std::string& reason);
// The reason and explanation (null when none) of an errno value; null for
// one without a text of its own.
const char* FailureCauseText(int err, const char** explanation);

}  // namespace kip
