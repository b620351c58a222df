// Number, date and string helpers of the toolbox layer.
#include "kip/platform/number_date_text.h"

#include <sys/time.h>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "kip/runtime/fixed.h"

namespace kip {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Counts days from 1 March without a month table. For 1970-01-01 the year is 1969 and the
  // shifted month 10, so this gives (153 * 10 + 2) / 5 + 0 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4, year-of-era 369 and day 306 make doe 135080, and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same March-based 400-year eras of 146097 days.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. For doe 135080, (135080 - 92 + 3 - 0) / 365 =
  // 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted in the previous March-based year, so the civil year is one
  // higher.
  y += m <= 2;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table unchecked, so callers must pass 1 to 12; SecondsSince1601 tests the
// month before it gets here.
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 369 years of 365 days plus 89 leap days.
constexpr int64_t kDays1601To1970 = 134774;
constexpr int kLastYear = 30827;  // the last year a system time can hold

// Seconds since 1601 of a broken-down time; false when it is not valid.
bool SecondsSince1601(const SystemTime& t, int64_t& out) {
  if (t.year < 1601 || t.year > kLastYear || t.month < 1 || t.month > 12) return false;
  // The month has to be checked first, because DaysInMonth uses it as an index.
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.milliseconds > 999) return false;
  // dayOfWeek is neither checked nor used, and milliseconds are range-checked but dropped from the
  // result.
  const int64_t days = DaysFromCivil(t.year, t.month, t.day) + kDays1601To1970;
  out = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return true;
}

// Inverse of SecondsSince1601. It fails for times before 1601 or after kLastYear and then leaves
// the output untouched.
bool TimeFromSeconds1601(int64_t s, SystemTime& out) {
  if (s < 0) return false;
  const int64_t days = s / 86400;
  const int64_t rest = s % 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - kDays1601To1970, y, m, d);
  if (y > kLastYear) return false;
  out.year = static_cast<uint16_t>(y);
  out.month = static_cast<uint16_t>(m);
  out.day = static_cast<uint16_t>(d);
  // 1601-01-01 was a Monday.
  out.dayOfWeek = static_cast<uint16_t>((days + 1) % 7);
  out.hour = static_cast<uint16_t>(rest / 3600);
  out.minute = static_cast<uint16_t>(rest / 60 % 60);
  out.second = static_cast<uint16_t>(rest % 60);
  out.milliseconds = 0;
  return true;
}

// Counts local wall-clock seconds, not UTC, because it starts from LocalTimeNow.
int64_t NowSince1904() {
  const SystemTime now = LocalTimeNow();
  int64_t s = 0;
  SecondsSince1601(now, s);
  return s - kEpoch1904;
}

// Null until SetIndStringReader installs a reader.
std::atomic<IndStringReader> gIndStringReader{nullptr};

// The object is never deleted, so references handed out by FaceNames stay valid even while statics
// are destroyed at exit.
StartupFaceNames& FaceNameStore() {
  static StartupFaceNames* names = new StartupFaceNames;  // lives until exit
  return *names;
}

// Leaves only ASCII letters, digits and '-'. Bytes above 122 count as junk, so every byte of a
// multi-byte UTF-8 character is dropped.
bool IsNameJunk(unsigned char c) {
  if (c == '-') return false;
  if (c < 32 || c == 32) return true;
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || c > 122) return true;
  return false;
}

}  // namespace

// ---- numbers ----

std::string NumToBaseString(int32_t value, int32_t base) {
  // Only the low 16 bits of the base count, so 65552 acts as base 16.
  const int16_t b = static_cast<int16_t>(base);
  if (b < 2 || b > 36) return "";
  // Negating in 64 bits keeps the most negative value valid, as its magnitude does not fit in
  // int32_t.
  uint64_t mag = value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  // The longest case is base 2 with 32 digits; sign and prefix are added later, outside this
  // buffer.
  char digits[40];
  int n = 0;
  // Digits come out lowest first and are reversed below. The test at the end makes zero yield "0".
  do {
    const unsigned d = static_cast<unsigned>(mag % b);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    mag /= b;
  } while (mag != 0);
  std::string out;
  if (value < 0) out += '-';
  // The prefix follows the sign: -255 in base 16 becomes "-$FF".
  if (b == 16) out += '$';
  if (b == 8) out += 'o';
  while (n > 0) out += digits[--n];
  return out;
}


// ---- dates and times ----

SystemTime LocalTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const time_t secs = tv.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  SystemTime t;
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint16_t>(local.tm_mon + 1);
  t.day = static_cast<uint16_t>(local.tm_mday);
  t.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(std::min(local.tm_sec, 59));  // a leap second counts as :59
  t.milliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
  return t;
}

// A null time means the current local time. On failure *out keeps its old value; milliseconds are
// lost.
bool SystemTimeToLongDateTime(const SystemTime* time, int64_t* out) {
  if (!out) return false;
  const SystemTime t = time ? *time : LocalTimeNow();
  int64_t s = 0;
  if (!SecondsSince1601(t, s)) return false;
  *out = s - kEpoch1904;
  return true;
}

bool LongDateTimeToSystemTime(const int64_t* seconds, SystemTime* out) {
  if (!out) return false;
  if (!seconds) {
    *out = LocalTimeNow();
    return true;
  }
  *out = SystemTime{};
  // Keeps the addition below from overflowing. Values too far in the past give a negative sum,
  // which TimeFromSeconds1601 rejects, leaving *out in its default state.
  if (*seconds > std::numeric_limits<int64_t>::max() - kEpoch1904) return false;
  return TimeFromSeconds1601(*seconds + kEpoch1904, *out);
}

// A null pair means now. The halves are joined as unsigned bits, so high 1 and low 0 give
// 4294967296, and all bits set gives -1.
int64_t LongDateTimeFromPair(const LongDateTimePair* pair) {
  if (!pair) return NowSince1904();
  return static_cast<int64_t>((static_cast<uint64_t>(pair->high) << 32) | pair->low);
}

LongDateTimePair GetLongDateTime(const int64_t* value) {
  const uint64_t v = static_cast<uint64_t>(value ? *value : NowSince1904());
  return LongDateTimePair{static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
}

// Goes through the calendar fields to find the start of the day; a pair outside the supported
// range is returned unchanged.
LongDateTimePair LongDateTimeMidnight(LongDateTimePair pair) {
  const int64_t v = LongDateTimeFromPair(&pair);
  SystemTime t;
  if (!LongDateTimeToSystemTime(&v, &t)) return pair;
  // Clearing dayOfWeek does no harm, since the conversion back ignores it.
  t.dayOfWeek = t.hour = t.minute = t.second = t.milliseconds = 0;
  int64_t midnight = 0;
  SystemTimeToLongDateTime(&t, &midnight);
  return GetLongDateTime(&midnight);
}

// Returns 0 when the value cannot be converted.
int LongDateTimeYear(LongDateTimePair pair) {
  const int64_t v = LongDateTimeFromPair(&pair);
  SystemTime t;
  if (!LongDateTimeToSystemTime(&v, &t)) return 0;
  return t.year;
}

// Unix time in UTC, so it cannot be mixed with the local-time long dates above.
int64_t TimeNow() { return static_cast<int64_t>(std::time(nullptr)); }

std::string FormatDateTimeText(const QDateTime& when, const QLocale& locale, int flags) {
  std::string out;
  if (flags & kNowDate) out = locale.toString(when.date(), QLocale::ShortFormat).toStdString();
  if ((flags & kNowDate) && (flags & kNowTime)) out += " at ";
  if (flags & kNowTime) {
    // The user's short time form without its seconds field (and the
    // separator before it).
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Turns "HH:mm:ss" into "HH:mm" and "h:mm:ss AP" into "h:mm AP".
    format.remove(QRegularExpression(QStringLiteral("[.:,]?\\s*s{1,2}")));
    out += locale.toString(when.time(), format.trimmed()).toStdString();
  }
  return out;
}

std::string FormatNowText(int flags) { return FormatDateTimeText(QDateTime::currentDateTime(), QLocale(), flags); }

// ---- strings ----

std::optional<std::vector<std::string>> SplitToNames(const std::string& text, char separator) {
  // No separator at all gives nullopt, while text made only of separators gives an empty list.
  if (text.find(separator) == std::string::npos) return std::nullopt;
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    // Empty pieces are skipped, so "a,,b," split at ',' gives "a" and "b".
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Works in place, as the write pointer never passes the read pointer. "my font!" becomes "Myfont";
// the result is false for null or when nothing is left.
bool CleanNameToken(char* name) {
  if (!name) return false;
  char* w = name;
  for (const char* r = name; *r; ++r) {
    if (!IsNameJunk(static_cast<unsigned char>(*r))) *w++ = *r;
  }
  *w = '\0';
  if (name[0] == '\0') return false;
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  return true;
}

bool CleanNameToken(std::string& name) {
  std::string kept;
  for (char c : name) {
    // Stops at an embedded null, as the char buffer version does.
    if (c == '\0') break;
    if (!IsNameJunk(static_cast<unsigned char>(c))) kept += c;
  }
  name = kept;
  if (name.empty()) return false;
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
  return true;
}

void TrimSpaces(char* text) {
  if (!text) return;
  size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  size_t len = std::strlen(text + lead);
  // The ranges overlap, hence memmove; the extra byte carries the terminator.
  std::memmove(text, text + lead, len + 1);
  while (len > 0 && text[len - 1] == ' ') text[--len] = '\0';
}

void TrimSpaces(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  // A non-space character is known to remain here, so the search always finds one.
  text.erase(text.find_last_not_of(' ') + 1);
}

void DecimalPointToLocale(char*) {}
void DecimalPointFromLocale(char*) {}

// ---- start-up ----

const StartupFaceNames& FaceNames() { return FaceNameStore(); }

// Has to run before LoadStartupFaceNames, which otherwise resets the names to their defaults.
void SetIndStringReader(IndStringReader reader) { gIndStringReader.store(reader); }

void LoadStartupFaceNames() {
  StartupFaceNames& names = FaceNameStore();
  const IndStringReader read = gIndStringReader.load();
  if (!read) {
    names = StartupFaceNames{};
    return;
  }
  names.defaultFace = read(105, 1);
  names.icon = read(105, 2);
  names.metrics = read(105, 6);
  names.metricsText = read(105, 7);
  // Text beginning with '0' is treated as no text, so both "0" and "012" end up empty.
  if (!names.metricsText.empty() && names.metricsText[0] == '0') names.metricsText.clear();
}

// Runs exit handlers and static destructors, but not the destructors of objects on the stack.
void ExitNow() { std::exit(0); }

}  // namespace kip
