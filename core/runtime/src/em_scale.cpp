// The current em pair and the conversions between internal and user units.
#include "kip/runtime/em_scale.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"

namespace kip {

namespace {

// The pair is one 64-bit atomic (internal em in the high half, user em in the
// low half), so every reader sees a pair that some writer stored; the ratios
// are computed from that one snapshot.
std::atomic<uint64_t> gPair{(static_cast<uint64_t>(static_cast<uint32_t>(FixedFromInt(125))) << 32) |
                            static_cast<uint32_t>(FixedFromInt(1000))};

uint64_t Pack(Fixed em, Fixed userEm) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(em)) << 32) | static_cast<uint32_t>(userEm);
}

EmScalePair Snapshot() {
  const uint64_t v = gPair.load(std::memory_order_acquire);
  return {static_cast<Fixed>(static_cast<uint32_t>(v >> 32)), static_cast<Fixed>(static_cast<uint32_t>(v))};
}

}  // namespace

void EmScaleSetPair(Fixed em, Fixed userEm) { gPair.store(Pack(em, userEm), std::memory_order_release); }

EmScalePair EmScaleGetPair() { return Snapshot(); }

void EmScaleSetEm(Fixed em) {
  uint64_t old = gPair.load(std::memory_order_relaxed);
  while (!gPair.compare_exchange_weak(old, Pack(em, static_cast<Fixed>(static_cast<uint32_t>(old))),
                                      std::memory_order_acq_rel)) {
  }
}

void EmScaleSetUserEm(Fixed userEm) {
  uint64_t old = gPair.load(std::memory_order_relaxed);
  while (!gPair.compare_exchange_weak(old, Pack(static_cast<Fixed>(static_cast<uint32_t>(old >> 32)), userEm),
                                      std::memory_order_acq_rel)) {
  }
}

Fixed EmScaleGetEm() { return Snapshot().em; }
Fixed EmScaleGetUserEm() { return Snapshot().userEm; }
Fixed EmScaleGetRatio() {
  const EmScalePair p = Snapshot();
  return FixedDiv(p.em, p.userEm);
}
Fixed EmScaleGetInverseRatio() {
  const EmScalePair p = Snapshot();
  return FixedDiv(p.userEm, p.em);
}

Fixed EmScaleFromUser(Fixed value) {
  const EmScalePair p = Snapshot();
  if (p.em == p.userEm) return value;
  return FixedMulDivClamp(value, p.em, p.userEm);
}

Fixed EmScaleToUser(Fixed value) {
  const EmScalePair p = Snapshot();
  if (p.em == p.userEm) return value;
  return FixedMulDivClamp(value, p.userEm, p.em);
}

// Halves away from zero; a value that rounds beyond the 16-bit range (the
// clamp at +32767.0 rounds up to 32768) saturates instead of wrapping.
int16_t EmScaleToUserRounded(Fixed value) {
  const int64_t v = EmScaleToUser(value);
  const int64_t rounded = v >= 0 ? (v + 0x8000) >> 16 : -((-v + 0x8000) >> 16);
  return static_cast<int16_t>(std::clamp<int64_t>(rounded, -32768, 32767));
}

double EmScaleFromUserDouble(Fixed value) {
  const EmScalePair p = Snapshot();
  if (p.em == p.userEm) return FixedToDouble(value);
  return FixedToDouble(value) * FixedToDouble(p.em) / FixedToDouble(p.userEm);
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
