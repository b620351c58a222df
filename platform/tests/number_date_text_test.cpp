/*
 * Checks conversions between numbers, dates and text, mostly by running tables of inputs against
 * literal results. Dates go both ways between broken-down SystemTime fields and signed seconds
 * counted from the start of 1904, with Qt's calendar as an independent reference. The output scale
 * and the string reader are settings that outlast a test, so the tests that change them end by
 * setting a scale of 1.0 and a null reader. The text cleaners edit their argument in place, and
 * the tests look at the edited buffer as well as at the returned result.
 */
#include "kip/platform/number_date_text.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <cstring>

namespace kip {
namespace {

// Base 16 is marked with "$" and base 8 with "o", and the minus sign goes before the mark. Digits
// above 9 are capital letters, so 35 in base 36 is "Z". The bases 0, 1 and 37, just outside 2 to
// 36, give an empty string.
TEST(NumToBaseString, Cases) {
  struct Case {
    int32_t value;
    int32_t base;
    const char* text;
  } cases[] = {
      {255, 16, "$FF"},   {-8, 8, "-o10"},     {5, 2, "101"},       {35, 36, "Z"},
      {7, 37, ""},        {7, 1, ""},          {7, 0, ""},          {-31, 16, "-$1F"},
      {0, 10, "0"},       {0, 16, "$0"},       {123456, 10, "123456"},
      {0x7FFFFFFF, 2, "1111111111111111111111111111111"},
      {INT32_MIN, 16, "-$80000000"},  // the one value whose negation does not fit
      {INT32_MIN, 10, "-2147483648"},
      {36, 36, "10"},
      {255, 0x10010, "$FF"},  // the base is taken as 16 bits
  };
  for (const Case& c : cases) EXPECT_EQ(NumToBaseString(c.value, c.base), c.text) << c.value << " base " << c.base;
}

// An exact half is special only next to zero: 0.5 gives 0 while 2.5 gives 3, so neither rounding
// to even nor plain rounding away from zero would pass. 0x8001 is the smallest fixed value above a
// half.
TEST(FixToOutputUnits, HalfIsZeroAndAboveRounds) {
  SetOutputScale(0x10000);
  EXPECT_EQ(FixToOutputUnits(0x8000), 0);
  EXPECT_EQ(FixToOutputUnits(-0x8000), 0);
  EXPECT_EQ(FixToOutputUnits(0x8001), 1);
  EXPECT_EQ(FixToOutputUnits(-0x8001), -1);
  EXPECT_EQ(FixToOutputUnits(0x28000), 3);  // 2.5 rounds away from zero
  EXPECT_EQ(FixToOutputUnits(-0x28000), -3);
  // 1000/2048 scale: 1024 units become 500.
  SetOutputScale(0x10000 * 1000 / 2048);
  // The scale is exactly 32000/65536, so 1024 units come to 500 with no rounding involved.
  EXPECT_EQ(FixToOutputUnits(1024 << 16), 500);
  // This one stays in fixed point, hence the shifted result, where FixToOutputUnits returns whole
  // units.
  EXPECT_EQ(FixMulOutputScale(2048 << 16), 1000 << 16);
  SetOutputScale(0x10000);
}

TEST(LongDateTime, EpochAndDays) {
  int64_t zero = 0;
  SystemTime t;
  ASSERT_TRUE(LongDateTimeToSystemTime(&zero, &t));
  EXPECT_EQ(t.year, 1904);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.dayOfWeek, 5);  // a Friday

  // The third field is the day of the week. It is left at 0 although this day was a Saturday, and
  // the conversion must succeed regardless.
  SystemTime jan2{1904, 1, 0, 2, 0, 0, 0, 0};
  int64_t s = -1;
  ASSERT_TRUE(SystemTimeToLongDateTime(&jan2, &s));
  EXPECT_EQ(s, 86400);
}

TEST(LongDateTime, AgreesWithQtCalendar) {
  // Dates on both sides of 1904, leap days and the end of centuries.
  const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);
  // Years 1601 and 30827 stand at the two ends of the dates tried. 1900 and 2100 are not leap
  // years but 2000 is, so a plain rule of every fourth year would miscount days.
  const SystemTime dates[] = {
      {1601, 1, 0, 1, 0, 0, 0, 0},   {1900, 2, 0, 28, 23, 59, 59, 0}, {1903, 12, 0, 31, 12, 0, 0, 0},
      {2000, 2, 0, 29, 6, 30, 15, 0}, {2024, 10, 0, 3, 17, 45, 1, 0}, {2100, 3, 0, 1, 0, 0, 0, 0},
      {30827, 12, 0, 31, 23, 59, 59, 0},
  };
  for (const SystemTime& d : dates) {
    int64_t s = 0;
    ASSERT_TRUE(SystemTimeToLongDateTime(&d, &s)) << d.year;
    const QDateTime q(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second), Qt::UTC);
    // Dates before 1904 give negative seconds: noon on 31 December 1903 is -43200.
    EXPECT_EQ(s, epoch.secsTo(q)) << d.year;
    SystemTime back;
    ASSERT_TRUE(LongDateTimeToSystemTime(&s, &back));
    EXPECT_EQ(back.year, d.year);
    EXPECT_EQ(back.month, d.month);
    EXPECT_EQ(back.day, d.day);
    EXPECT_EQ(back.hour, d.hour);
    EXPECT_EQ(back.second, d.second);
    // Qt counts Monday as 1 to Sunday as 7, while SystemTime has Sunday as 0. The remainder turns
    // 7 into 0 and leaves the other days alone.
    EXPECT_EQ(back.dayOfWeek, q.date().dayOfWeek() % 7) << d.year;
  }
}

TEST(LongDateTime, OutOfRangeIsRefused) {
  // Each row breaks one field: a year before 1601, 29 February in a common year, month 13, hour 24
  // and day 0.
  const SystemTime bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
      {2024, 1, 0, 1, 24, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0, 0},
  };
  for (const SystemTime& d : bad) {
    int64_t s = 42;
    EXPECT_FALSE(SystemTimeToLongDateTime(&d, &s)) << d.year << "-" << d.month << "-" << d.day;
    // A refused date must leave the caller's value as it was, here the 42 set beforehand.
    EXPECT_EQ(s, 42);
  }
  SystemTime t;
  // The negated constant stands for the first second of 1601, so one less falls just before the
  // accepted range.
  const int64_t before1601 = -kEpoch1904 - 1;
  EXPECT_FALSE(LongDateTimeToSystemTime(&before1601, &t));
  const int64_t huge = INT64_MAX;
  EXPECT_FALSE(LongDateTimeToSystemTime(&huge, &t));
  EXPECT_EQ(t.year, 0);
}

TEST(LongDateTime, PairsMidnightAndYear) {
  // Needs more than 32 bits, so both halves of the pair are non-zero and swapping them would show.
  const int64_t v = (int64_t{1} << 32) + 5;
  const LongDateTimePair p = GetLongDateTime(&v);
  EXPECT_EQ(p.high, 1u);
  EXPECT_EQ(p.low, 5u);
  EXPECT_EQ(LongDateTimeFromPair(&p), v);

  SystemTime noon{2024, 10, 0, 3, 12, 34, 56, 0};
  int64_t s = 0;
  ASSERT_TRUE(SystemTimeToLongDateTime(&noon, &s));
  const LongDateTimePair m = LongDateTimeMidnight(GetLongDateTime(&s));
  // 12:34:56 is 45296 seconds into the day, which is what going back to midnight has to take off.
  EXPECT_EQ(LongDateTimeFromPair(&m), s - (12 * 3600 + 34 * 60 + 56));
  EXPECT_EQ(LongDateTimeYear(m), 2024);

  // The current time is after 2020 and agrees with TimeNow to a day.
  const int64_t now = LongDateTimeFromPair(nullptr);
  EXPECT_GT(now, int64_t{3786825600});  // 2024-01-01
  const int64_t unixFrom1904 = 2082844800;
  // The allowance is wider than any time zone offset, so the check holds whether either clock
  // counts in local time or UTC.
  EXPECT_LT(std::llabs(now - (TimeNow() + unixFrom1904)), 86400 + 60);
}

TEST(FormatDateTimeText, FlagsChooseParts) {
  const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 33));
  const QLocale c = QLocale::c();
  const std::string date = c.toString(when.date(), QLocale::ShortFormat).toStdString();
  const std::string time = "14:05";
  EXPECT_EQ(FormatDateTimeText(when, c, kNowTime), time);
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const std::string usTime = FormatDateTimeText(when, us, kNowTime);
  // Finding the text at position 0 means the string starts with it. Only the start and "PM" are
  // checked because the space between them can differ with Qt's locale data.
  EXPECT_EQ(usTime.rfind("2:05", 0), 0u) << usTime;
  EXPECT_NE(usTime.find("PM"), std::string::npos) << usTime;
  EXPECT_EQ(FormatDateTimeText(when, c, kNowDate), date);
  EXPECT_EQ(FormatDateTimeText(when, c, kNowDate | kNowTime), date + " at " + time);
  const QLocale de(QLocale::German, QLocale::Germany);
  EXPECT_EQ(FormatDateTimeText(when, de, kNowDate), "09.03.24");
  EXPECT_EQ(FormatDateTimeText(when, de, kNowTime), "14:05");
  EXPECT_EQ(FormatNowText(0), "");
}

// Empty pieces are dropped. Text without the separator gives no result at all, whereas text made
// only of separators gives a list that is present but empty, so callers have to tell the two
// apart.
TEST(SplitToNames, Cases) {
  auto pieces = SplitToNames("a,,b", ',');
  ASSERT_TRUE(pieces);
  EXPECT_EQ(*pieces, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(SplitToNames("ab", ','));
  pieces = SplitToNames(",x,", ',');
  ASSERT_TRUE(pieces);
  EXPECT_EQ(*pieces, (std::vector<std::string>{"x"}));
  pieces = SplitToNames(",,", ',');
  ASSERT_TRUE(pieces);
  EXPECT_TRUE(pieces->empty());
}

// Drops spaces, control characters, brackets and the like, capitalises a leading letter and
// returns whether anything is left. The braces, bar and tilde have codes 123 to 126 and so go with
// the bytes above 122.
TEST(CleanNameToken, Cases) {
  struct Case {
    const char* in;
    const char* out;
    bool result;
  } cases[] = {
      {"bold-face 2", "Bold-face2", true},
      {"(*)", "", false},
      {"caf\xC3\xA9 noir", "Cafnoir", true},  // bytes above 122 go
      {"a{b}|c~d", "Abcd", true},
      {"\tx\ny", "Xy", true},
      {"9lives", "9lives", true},
      {"", "", false},
      {"-", "-", true},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    EXPECT_EQ(CleanNameToken(buf), c.result) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
    std::string s = c.in;
    EXPECT_EQ(CleanNameToken(s), c.result);
    EXPECT_EQ(s, c.out);
  }
  // The cast picks the char* overload, which must answer false for null.
  EXPECT_FALSE(CleanNameToken(static_cast<char*>(nullptr)));
}

TEST(TrimSpaces, LeadingAndTrailing) {
  char buf[32] = "   a b  ";
  TrimSpaces(buf);
  EXPECT_STREQ(buf, "a b");
  char blank[8] = "    ";
  TrimSpaces(blank);
  EXPECT_STREQ(blank, "");
  std::string s = "\t x ";
  TrimSpaces(s);
  EXPECT_EQ(s, "\t x");  // only blanks count
  // The round trip must cancel out whichever decimal point the running locale uses.
  char num[8] = "1.5";
  DecimalPointToLocale(num);
  DecimalPointFromLocale(num);
  EXPECT_STREQ(num, "1.5");
}

TEST(LoadStartupFaceNames, ReadsEntriesThroughTheReader) {
  SetIndStringReader([](int16_t number, int16_t index) -> std::string {
    // Any other list number reads as empty, so loading from the wrong list would fail the checks
    // below.
    if (number != 105) return "";
    switch (index) {
      case 1: return "Arial";
      case 2: return "IconFont";
      case 6: return "Courier";
      case 7: return "0MetricFont";
      default: return "x";
    }
  });
  LoadStartupFaceNames();
  EXPECT_EQ(FaceNames().defaultFace, "Arial");
  EXPECT_EQ(FaceNames().icon, "IconFont");
  EXPECT_EQ(FaceNames().metrics, "Courier");
  EXPECT_EQ(FaceNames().metricsText, "");  // an entry beginning with "0" is emptied
  SetIndStringReader(nullptr);
  // Loading again without a reader empties the shared names, so the ones made up here do not
  // linger.
  LoadStartupFaceNames();
  EXPECT_EQ(FaceNames().defaultFace, "");
}

}  // namespace
}  // namespace kip
