// The base64 alphabet shared by the base64 streams and the MIME coders.
#pragma once

#include <cstdint>

namespace sign::detail {

inline constexpr int kBase64Pad = 64;  // '='

// 0..63 for an alphabet character, kBase64Pad for '=', -1 for anything else
// (units above 0x7F included).
inline int Base64Value(uint32_t unit) {
  if (unit >= 'A' && unit <= 'Z') return static_cast<int>(unit - 'A');
  if (unit >= 'a' && unit <= 'z') return static_cast<int>(unit - 'a') + 26;
  if (unit >= '0' && unit <= '9') return static_cast<int>(unit - '0') + 52;
  if (unit == '+') return 62;
  if (unit == '/') return 63;
  if (unit == '=') return kBase64Pad;
  return -1;
}

}  // namespace sign::detail
