// Whether bytes of any content (inner NULs included) are valid UTF-8, for
// the targets of the text conversions.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kip/app/text_convert.h"

namespace kip::fuzzing {

inline bool ValidUtf8(std::string_view s) {
  return IsValidUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

}  // namespace kip::fuzzing
