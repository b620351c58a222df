// Small integer helpers the font model and its neighbours share.
#pragma once

#include <cstdint>

namespace eng {

inline uint32_t UMin(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline uint32_t UMax(uint32_t a, uint32_t b) { return a > b ? a : b; }
// The larger of a and the low 16 bits of b read unsigned.
inline int32_t IMaxU16(int32_t a, int32_t b) {
  const int32_t v = static_cast<uint16_t>(b);
  return a > v ? a : v;
}
// The larger / smaller of a and the low 16 bits of b read signed.
inline int32_t IMaxShort(int32_t a, int32_t b) {
  const int32_t v = static_cast<int16_t>(b);
  return a > v ? a : v;
}
inline int32_t IMinShort(int32_t a, int32_t b) {
  const int32_t v = static_cast<int16_t>(b);
  return a < v ? a : v;
}
// From the low 16 bits of v (two's complement): high word 0xFFFF when
// negative, else 0; low word the magnitude.
inline uint32_t ShortToSignMagnitude(int32_t v) {
  const int32_t s = static_cast<int16_t>(v);
  return s < 0 ? 0xFFFF0000u | static_cast<uint32_t>(-s) : static_cast<uint32_t>(s);
}
inline int32_t ShortMaxValue() { return 32767; }
inline void SwapInts(int32_t* a, int32_t* b) {
  const int32_t t = *a;
  *a = *b;
  *b = t;
}
// Byte-wise comparison of two strings as unsigned values: -1, 0 or 1.
inline int CompareStringPointers(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
    if (*x == 0) return 0;
  }
}

}  // namespace eng
