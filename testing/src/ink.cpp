// Coverage comparison of two renderings (kip/testing/freetype_area.h).
#include <algorithm>
#include <cstdint>
#include <vector>

namespace kip::testing {

// The sums are of bytes, so whole numbers count them exactly (a double's
// sum of them is exact too, and the ratio the same); whole numbers let the
// compiler sum many pixels an instruction, and the whole-font tests compare
// millions of pixels per font.
double InkIoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint64_t lo = 0, hi = 0;
  const size_t n = std::min(a.size(), b.size());
  const uint8_t* pa = a.data();
  const uint8_t* pb = b.data();
  for (size_t i = 0; i < n; ++i) {
    lo += std::min(pa[i], pb[i]);
    hi += std::max(pa[i], pb[i]);
  }
  return hi == 0 ? 1.0 : static_cast<double>(lo) / static_cast<double>(hi);
}

}  // namespace kip::testing
