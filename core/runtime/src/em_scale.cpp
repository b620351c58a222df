// The current em pair and the conversions between internal and user units.
#include "kip/runtime/em_scale.h"

#include <atomic>
#include <charconv>
#include <cmath>

#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"

namespace kip {

namespace {

struct EmPair {
  std::atomic<Fixed> userEm{FixedFromInt(1000)};
  std::atomic<Fixed> em{FixedFromInt(125)};
  std::atomic<Fixed> ratio{kFixedOne / 8};
  std::atomic<Fixed> inverseRatio{FixedFromInt(8)};
};

EmPair& Pair() {
  static EmPair pair;  // constant-initialised atomics: no start-up order issue
  return pair;
}

Fixed Load(const std::atomic<Fixed>& v) { return v.load(std::memory_order_relaxed); }

void UpdateRatios() {
  EmPair& p = Pair();
  const Fixed userEm = Load(p.userEm);
  const Fixed em = Load(p.em);
  p.ratio.store(FixedDiv(em, userEm), std::memory_order_relaxed);
  p.inverseRatio.store(FixedDiv(userEm, em), std::memory_order_relaxed);
}

}  // namespace

void EmScaleSetEm(Fixed em) {
  Pair().em.store(em, std::memory_order_relaxed);
  UpdateRatios();
}

void EmScaleSetUserEm(Fixed userEm) {
  Pair().userEm.store(userEm, std::memory_order_relaxed);
  UpdateRatios();
}

Fixed EmScaleGetEm() { return Load(Pair().em); }
Fixed EmScaleGetUserEm() { return Load(Pair().userEm); }
Fixed EmScaleGetRatio() { return Load(Pair().ratio); }
Fixed EmScaleGetInverseRatio() { return Load(Pair().inverseRatio); }

Fixed EmScaleFromUser(Fixed value) {
  const Fixed em = EmScaleGetEm();
  const Fixed userEm = EmScaleGetUserEm();
  if (em == userEm) return value;
  return FixedMulDivClamp(value, em, userEm);
}

Fixed EmScaleToUser(Fixed value) {
  const Fixed em = EmScaleGetEm();
  const Fixed userEm = EmScaleGetUserEm();
  if (em == userEm) return value;
  return FixedMulDivClamp(value, userEm, em);
}

int16_t EmScaleToUserRounded(Fixed value) { return FixedRound(EmScaleToUser(value)); }

double EmScaleFromUserDouble(Fixed value) {
  const Fixed em = EmScaleGetEm();
  const Fixed userEm = EmScaleGetUserEm();
  if (em == userEm) return FixedToDouble(value);
  return FixedToDouble(value) * FixedToDouble(em) / FixedToDouble(userEm);
}

void EmScalePointFromUser(const FixPoint& p, FixPoint* out) {
  *out = {EmScaleFromUser(p.x), EmScaleFromUser(p.y)};
}

void EmScalePointToUser(const FixPoint& p, FixPoint* out) { *out = {EmScaleToUser(p.x), EmScaleToUser(p.y)}; }

void EmScaleRectFromUser(const FixRect& r, FixRect* out) {
  *out = {EmScaleFromUser(r.left), EmScaleFromUser(r.bottom), EmScaleFromUser(r.right),
          EmScaleFromUser(r.top)};
}

void EmScaleRectToUser(const FixRect& r, FixRect* out) {
  *out = {EmScaleToUser(r.left), EmScaleToUser(r.bottom), EmScaleToUser(r.right), EmScaleToUser(r.top)};
}

void TextTrimLeadingSpaces(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
}

std::string FixFormatShort(Fixed value) {
  // "%g" as the C locale writes it, whatever the process locale: to_chars
  // with the general format and six digits is specified as that.
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, FixedToDouble(value), std::chars_format::general, 6);
  std::string text(buffer, result.ptr);
  TextTrimLeadingSpaces(text);
  if (text.find('e') == std::string::npos) TextTrimTrailingZeros(text);  // never into an exponent
  TextToUserDecimal(text);
  return text;
}

std::string EmScaleFormatUser(Fixed value) { return FixFormatShort(EmScaleToUser(value)); }

bool EmScaleParseUser(const std::string& text, Fixed* out) {
  std::string plain = text;
  TextFromUserDecimal(plain);
  int32_t value = 0;
  if (TextToFix(plain.c_str(), &value) == kFixNotANumber) return false;
  *out = EmScaleFromUser(value);
  return true;
}

}  // namespace kip
