// Number, date and string helpers of the toolbox layer: integers in any
// base, scaling to the output em, Macintosh-style dates (seconds since
// 1904-01-01 00:00:00), the current date and time as text, name clean-up,
// and the default face names loaded at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kip/runtime/output_scale.h"

class QDateTime;
class QLocale;

namespace kip {

// ---- numbers ----

// value in base 2 to 36 (digits above 9 as "A" to "Z"); base 16 is written
// with "$" and base 8 with "o" in front of the digits, a negative value with
// "-" in front of everything (-31 in base 16 is "-$1F").  The base is taken
// as a 16-bit value; any other base gives "".  The most negative value is
// written in full ("-$80000000").
std::string NumToBaseString(int32_t value, int32_t base);

// The output scale and FixToOutputUnits live in core/runtime (output_scale.h,
// included here) so that the Qt-free writers share the one value.

// ---- dates and times ----

// The broken-down time of the system (as SYSTEMTIME): month 1-12, day of
// week 0 (Sunday) to 6.
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// A LongDateTime passed as two 32-bit words, high word first.
struct LongDateTimePair {
  uint32_t high = 0;
  uint32_t low = 0;
};

// Seconds since 1601-01-01 of 1904-01-01 00:00:00.
constexpr int64_t kEpoch1904 = 9561628800LL;

// The current local time.
SystemTime LocalTimeNow();
// Seconds since 1904 of a time (null: the current local time).  False, and
// out untouched, for a time that is not a valid date from 1601 on.
bool SystemTimeToLongDateTime(const SystemTime* time, int64_t* out);
// The time of a count of seconds since 1904 (null: the current local time).
// False, and out zeroed, for a count before 1601-01-01 or after 30827.
bool LongDateTimeToSystemTime(const int64_t* seconds, SystemTime* out);
// The 64-bit value of a {high, low} pair (null: the current time).
int64_t LongDateTimeFromPair(const LongDateTimePair* pair);
// A 64-bit value (null: the current time) as a {high, low} pair.
LongDateTimePair GetLongDateTime(const int64_t* value);
// The same calendar day at 00:00:00.
LongDateTimePair LongDateTimeMidnight(LongDateTimePair pair);
// The year of the date (0 when the value is out of range).
int LongDateTimeYear(LongDateTimePair pair);
// Seconds since 1970 (the runtime's calendar time).
int64_t TimeNow();

// The current local time as text: flag 1 the date in the user's short date
// form, flag 2 the time without seconds, both: date " at " time.
enum NowTextFlags : int { kNowDate = 1, kNowTime = 2 };
std::string FormatNowText(int flags);
inline std::string FormatNowDateTime() { return FormatNowText(kNowDate | kNowTime); }
inline std::string FormatNowDate() { return FormatNowText(kNowDate); }
// The same for a given time and locale.
std::string FormatDateTimeText(const QDateTime& when, const QLocale& locale, int flags);

// ---- strings ----

// The pieces of text between separators (runs of separators count as one,
// empty pieces are dropped); none when the separator does not occur.  The
// callers turn each piece into a name.
std::optional<std::vector<std::string>> SplitToNames(const std::string& text, char separator);
// Removes control characters, blanks and punctuation (bytes 33-47, 58-64,
// 91-96 and above 122) except "-", in place; when something is left,
// upper-cases its first character and answers true.
bool CleanNameToken(char* name);
bool CleanNameToken(std::string& name);
// Removes leading and trailing blanks in place.
void TrimSpaces(char* text);
void TrimSpaces(std::string& text);
// Exchange "." and the decimal separator of number text.  The separator of
// file and dialog numbers is ".", so the text stays as it is.
void DecimalPointToLocale(char* text);
void DecimalPointFromLocale(char* text);

// ---- start-up ----

// The default face names, entries 1, 2, 6 and 7 of the string list "STR"
// 105.  metricsText is empty when its entry begins with "0".
struct StartupFaceNames {
  std::string defaultFace;  // FaceNameDefault
  std::string icon;         // FaceNameIcon
  std::string metrics;      // FaceNameMetrics
  std::string metricsText;  // FaceNameMetricsText
};
const StartupFaceNames& FaceNames();
// Reads the four face names through the installed string-list reader.
void LoadStartupFaceNames();

// The platform layer reads numbered string lists through the application
// shell, which installs this reader at start-up: entry index (from 1) of
// the "STR" resource of the given number, "" when missing.
using IndStringReader = std::string (*)(int16_t resourceNumber, int16_t index);
void SetIndStringReader(IndStringReader reader);

// Ends the process with status 0; exit handlers run.
[[noreturn]] void ExitNow();

}  // namespace kip
