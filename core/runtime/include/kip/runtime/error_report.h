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
// What ReportError passes to the alert.
ErrorMessage ErrorMessageFor(int16_t code, int32_t value);

}  // namespace kip
