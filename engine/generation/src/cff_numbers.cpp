// Number writers of CFF data: DICT integers and reals, Type 2 charstring
// operands.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kip/engine/generation/kit.h"

namespace eng {

// Encodes numbers as the byte sequences of CFF data, appending to the caller's buffer; a null
// buffer is left alone. The integer writer picks the shortest form that holds the value, and the
// other two writers hand it every whole number in their reach. They differ in the fallback for
// fractions: charstring operands become 16.16 fixed point and can be refused, DICT reals become
// packed decimal digits.
void AppendCffInteger(std::vector<uint8_t>* out, int32_t v) {
  if (out == nullptr) return;
  if (v >= -107 && v <= 107) {
    out->push_back(static_cast<uint8_t>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    const int32_t w = v - 108;
    // The prefix carries the high bits of the offset: 1000 gives w = 892, written 250 124.
    out->push_back(static_cast<uint8_t>((w >> 8) + 247));
    out->push_back(static_cast<uint8_t>(w & 0xFF));
  } else if (v >= -1131 && v <= -108) {
    const int32_t w = -v - 108;
    // The magnitude is stored, so -1000 also gives w = 892, written 254 124.
    out->push_back(static_cast<uint8_t>((w >> 8) + 251));
    out->push_back(static_cast<uint8_t>(w & 0xFF));
  } else if (v >= -32768 && v <= 32767) {
    out->push_back(28);
    out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    out->push_back(static_cast<uint8_t>(v & 0xFF));
  } else {
    // Unsigned, so that the shifts below take plain two's complement bytes, high byte first.
    const uint32_t u = static_cast<uint32_t>(v);
    out->push_back(29);
    out->push_back(static_cast<uint8_t>(u >> 24));
    out->push_back(static_cast<uint8_t>(u >> 16));
    out->push_back(static_cast<uint8_t>(u >> 8));
    out->push_back(static_cast<uint8_t>(u));
  }
}

// False means nothing was appended, so a caller must check it or the charstring lacks an operand.
bool AppendType2Number(std::vector<uint8_t>* out, double value) {
  if (out == nullptr || !std::isfinite(value)) return false;
  // Integers a charstring carries directly; prefix 29 is a callgsubr in a
  // charstring, so larger magnitudes go through the 16.16 form or are
  // refused.
  if (value == std::floor(value) && value >= -32768.0 && value <= 32767.0) {
    AppendCffInteger(out, static_cast<int32_t>(value));
    return true;
  }
  const double scaled = std::round(value * 65536.0);  // half away from zero
  if (scaled < -2147483648.0 || scaled > 2147483647.0) return false;
  const int32_t fixed = static_cast<int32_t>(scaled);
  // Rounding can land on a whole number: 2.000001 scales to 131072 and is written as the integer
  // 2. The shifted value fits 16 bits, so prefix 29 cannot arise here.
  if ((fixed & 0xFFFF) == 0) {
    AppendCffInteger(out, fixed >> 16);
    return true;
  }
  const uint32_t u = static_cast<uint32_t>(fixed);
  out->push_back(255);
  out->push_back(static_cast<uint8_t>(u >> 24));
  out->push_back(static_cast<uint8_t>(u >> 16));
  out->push_back(static_cast<uint8_t>(u >> 8));
  out->push_back(static_cast<uint8_t>(u));
  return true;
}

void AppendCffReal(std::vector<uint8_t>* out, double value) {
  if (out == nullptr) return;
  if (std::isfinite(value) && value == std::floor(value) && value >= -2147483648.0 && value <= 2147483647.0) {
    AppendCffInteger(out, static_cast<int32_t>(value));
    return;
  }
  // Six significant digits as "%g" gives them, without the locale.
  char text[64];
  // One byte is held back for the terminator the loop below stops at.
  const auto r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 6);
  *r.ptr = 0;
  std::vector<uint8_t> nibbles;
  for (const char* p = text; *p != 0; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      if (c == '0' && p == text) continue;  // "0.5" is written ".5"
      nibbles.push_back(static_cast<uint8_t>(c - '0'));
    } else if (c == '.') {
      nibbles.push_back(0xA);
    } else if (c == 'e' || c == 'E') {
      // An exponent's sign merges into its marker nibble: "1e-05" becomes 1, C, 0, 5.
      if (p[1] == '-') {
        nibbles.push_back(0xC);
        ++p;
      } else {
        nibbles.push_back(0xB);
        if (p[1] == '+') ++p;
      }
    } else if (c == '-') {
      nibbles.push_back(0xE);
    }
  }
  out->push_back(30);
  for (size_t i = 0; i < nibbles.size(); i += 2) {
    const uint8_t hi = nibbles[i];
    const uint8_t lo = i + 1 < nibbles.size() ? nibbles[i + 1] : 0xF;
    out->push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  // The number must end with an F nibble. An odd count got it as padding above (0.25: 30, A2, 5F);
  // an even count needs a whole byte (0.5: 30, A5, FF).
  if (nibbles.size() % 2 == 0) out->push_back(0xFF);
}

}  // namespace eng
