// Em scaling: conversions between the internal em and the user's units,
// and the text of user values whatever the process locale.
#include "kip/testing/oracles.h"
#include "kip/runtime/em_scale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <memory>
#include <thread>
#include <string>

#include "kip/runtime/services.h"
#include "kip/testing/fixed_number.h"
#include "recording_services.h"

namespace kip {
namespace {

using ::kip::testing::F;

// Sets the em pair for a test and restores the defaults afterwards.
class EmScaleTest : public ::testing::Test {
 protected:
  void SetEms(double em, double userEm) {
    EmScaleSetEm(F(em));
    EmScaleSetUserEm(F(userEm));
  }
  void TearDown() override {
    SetEms(125, 1000);
    services_.reset();
  }
  // The user's decimal separator becomes a comma until the test ends.
  void UseCommaSeparator() {
    services_ = std::make_unique<testing::RecordingServices>();
    services_->decimalSeparator = ',';
  }
  std::unique_ptr<testing::RecordingServices> services_;
};

TEST_F(EmScaleTest, DefaultPairAndRatios) {
  EXPECT_EQ(EmScaleGetEm(), F(125));
  EXPECT_EQ(EmScaleGetUserEm(), F(1000));
  EXPECT_EQ(EmScaleGetRatio(), F(0.125));
  EXPECT_EQ(EmScaleGetInverseRatio(), F(8));
  SetEms(2048, 1000);
  EXPECT_EQ(EmScaleGetRatio(), F(2.048));
  EXPECT_EQ(EmScaleGetInverseRatio(), FixedDiv(F(1000), F(2048)));
  EmScaleSetUserEm(0);  // ratios saturate, conversions clamp
  EXPECT_EQ(EmScaleGetRatio(), kFixedMax);
  EXPECT_EQ(EmScaleFromUser(F(3)), F(32767));
  EXPECT_EQ(EmScaleFromUser(0), 0);
}

TEST_F(EmScaleTest, Conversions) {
  EXPECT_EQ(EmScaleToUser(F(62.5)), F(500));
  EXPECT_EQ(EmScaleFromUser(F(500)), F(62.5));
  EXPECT_EQ(EmScaleToUserRounded(F(0.0625)), 1);  // 0.5 rounds away from zero
  EXPECT_EQ(EmScaleToUserRounded(F(-0.0625)), -1);
  EXPECT_EQ(EmScaleToUser(F(10000)), F(32767));  // clamped
  EXPECT_EQ(EmScaleToUser(F(-10000)), F(-32767));
  // Rounding never wraps to the other sign: the clamp's +32767.0 and a value
  // of +32767.5 or more with equal ems saturate.
  EXPECT_EQ(EmScaleToUserRounded(F(10000)), 32767);
  EXPECT_EQ(EmScaleToUserRounded(F(-10000)), -32767);
  SetEms(1000, 1000);
  EXPECT_EQ(EmScaleToUserRounded(F(32767.5)), 32767);
  EXPECT_EQ(EmScaleToUserRounded(kFixedMax), 32767);
  EXPECT_EQ(EmScaleToUserRounded(static_cast<Fixed>(0x80000000)), -32768);
  SetEms(125, 1000);
  EXPECT_DOUBLE_EQ(EmScaleFromUserDouble(F(1000)), 125.0);
  FixPoint p;
  EmScalePointToUser({F(1), F(-2)}, &p);
  EXPECT_EQ(p, (FixPoint{F(8), F(-16)}));
  FixRect r;
  EmScaleRectFromUser(FixRect{F(-8), 0, F(80), F(800)}, &r);
  EXPECT_EQ(r.left, F(-1));
  EXPECT_EQ(r.right, F(10));
  EXPECT_EQ(r.top, F(100));

  // Equal ems: every conversion gives back its argument, bit for bit.
  SetEms(1000, 1000);
  for (Fixed v : {0, 1, -1, 0x12345, kFixedMax, kFixedOutOfRange, F(40000 / 2.0)}) {
    EXPECT_EQ(EmScaleToUser(v), v);
    EXPECT_EQ(EmScaleFromUser(v), v);
    EmScalePointFromUser({v, v}, &p);
    EXPECT_EQ(p, (FixPoint{v, v}));
  }
  EXPECT_DOUBLE_EQ(EmScaleFromUserDouble(3), 3 / 65536.0);
}

TEST_F(EmScaleTest, FormatAndParse) {
  EXPECT_EQ(EmScaleFormatUser(F(62.5)), "500");
  EXPECT_EQ(EmScaleFormatUser(F(0.0625)), "0.5");
  EXPECT_EQ(EmScaleFormatUser(F(-1.25)), "-10");
  EXPECT_EQ(FixFormatShort(F(1234.5)), "1234.5");
  EXPECT_EQ(FixFormatShort(1), "1.52588e-05");
  EXPECT_EQ(FixFormatShort(F(32767.99)), "32768");  // six significant digits

  Fixed out = 77;
  EXPECT_TRUE(EmScaleParseUser("500", &out));
  EXPECT_EQ(out, F(62.5));
  EXPECT_TRUE(EmScaleParseUser(" -12.5", &out));
  EXPECT_EQ(out, F(-1.5625));
  // Bad texts: false and out untouched, never a crash.
  out = 77;
  for (const char* bad : {"abc", "1e5", "--1", "1,2,3", "1.2.3", "12a", "+-3", "3-", "0x10"}) {
    EXPECT_FALSE(EmScaleParseUser(bad, &out)) << bad;
    EXPECT_EQ(out, 77) << bad;
  }
  // A 200-digit number saturates as number fields accept it: the largest
  // value, converted (and clamped) to internal units.
  const std::string huge(200, '9');
  EXPECT_TRUE(EmScaleParseUser(huge, &out));
  EXPECT_EQ(out, FixedMulDivClamp(kFixedMax, F(125), F(1000)));
  EXPECT_TRUE(EmScaleParseUser("-" + huge, &out));
  EXPECT_EQ(out, FixedMulDivClamp(kFixedMinusMax, F(125), F(1000)));
}

// A fraction of 200 digits: only the first six digits count (the seventh
// and later once overflowed the numerator and divided by zero).
TEST_F(EmScaleTest, LongFractionsReadTheirFirstSixDigits) {
  SetEms(1000, 1000);
  Fixed out = 0;
  EXPECT_TRUE(EmScaleParseUser("0." + std::string(200, '9'), &out));
  EXPECT_EQ(out, 0xFFFF);  // 0.999999
  EXPECT_TRUE(EmScaleParseUser("0.12345678", &out));
  EXPECT_EQ(out, F(0.123456));
}

TEST_F(EmScaleTest, CommaSeparatorOfTheUser) {
  UseCommaSeparator();
  EXPECT_EQ(EmScaleFormatUser(F(0.0625)), "0,5");
  EXPECT_EQ(EmScaleFormatUser(F(62.5)), "500");
  Fixed out = 0;
  EXPECT_TRUE(EmScaleParseUser("0,5", &out));
  EXPECT_EQ(out, F(0.0625));
  EXPECT_FALSE(EmScaleParseUser("1,2,3", &out));
  EXPECT_FALSE(EmScaleParseUser("1.2,3", &out));  // both read as points
}

// Formats a grid of internal values and parses them back.
std::string FormatAll() {
  std::string all;
  for (int32_t raw = -0x7FFF0000; raw < 0x7FFF0000; raw += 0x0001F3A7) {
    all += EmScaleFormatUser(raw);
    all += ' ';
  }
  return all;
}

TEST_F(EmScaleTest, TextIsTheSameUnderACommaDecimalLocale) {
  const std::string underC = FormatAll();
  // The same texts as the C library's "%g" writes them under the C locale.
  for (int32_t raw = -0x7FFF0000; raw < 0x7FFF0000; raw += 0x0003A7F1) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%g", FixedToDouble(EmScaleToUser(raw)));
    ASSERT_EQ(EmScaleFormatUser(raw), expected);
  }
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_ALL, name)) {
      comma = name;
      break;
    }
  }
  if (comma) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    EXPECT_STREQ(probe, "0,5");  // the locale really writes a comma
    EXPECT_EQ(FormatAll(), underC);
    Fixed out = 0;
    EXPECT_TRUE(EmScaleParseUser("0.5", &out));
    EXPECT_EQ(out, F(0.0625));
    std::setlocale(LC_ALL, saved.c_str());
  }
  // With the user's separator a comma (as a comma locale's user has it),
  // the texts differ from C only by that separator, and read back.
  UseCommaSeparator();
  std::string expected = underC;
  for (char& c : expected) {
    if (c == '.') c = ',';
  }
  EXPECT_EQ(FormatAll(), expected);
  for (int32_t raw = -0x0FFF0000; raw < 0x0FFF0000; raw += 0x000F3A71) {
    Fixed back = 0;
    const std::string text = EmScaleFormatUser(raw);
    if (text.find('e') != std::string::npos) continue;  // below 1e-4: written with an exponent
    ASSERT_TRUE(EmScaleParseUser(text, &back)) << text;
    // Six significant digits of the user value, then the conversion back.
    const double user = std::fabs(FixedToDouble(EmScaleToUser(raw)));
    ASSERT_NEAR(back, raw, 2 + (user * 5e-6 / 8) * 65536) << text;
  }
  if (!comma) KIP_ORACLE_MISSING("a comma-decimal locale (de_DE.UTF-8; checked with the user's separator only)", "locales");
}

// A reader on another thread sees one of the pairs that were set, never half
// of one with half of the other.
TEST_F(EmScaleTest, ReadersSeeWholePairsWhileAnotherThreadSwitches) {
  const EmScalePair a{F(125), F(1000)}, b{F(2048), F(2048)};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      const EmScalePair& p = (i & 1) ? b : a;
      EmScaleSetPair(p.em, p.userEm);
    }
  });
  int torn = 0;
  for (int i = 0; i < 200000; ++i) {
    const EmScalePair p = EmScaleGetPair();
    const bool whole = (p.em == a.em && p.userEm == a.userEm) || (p.em == b.em && p.userEm == b.userEm);
    if (!whole) ++torn;
    // A conversion uses one pair throughout: 8 user units per unit or 1.
    const Fixed user = EmScaleToUser(F(2));
    if (user != F(16) && user != F(2)) ++torn;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace kip
