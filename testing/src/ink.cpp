// Coverage comparison of two renderings (kip/testing/freetype_area.h).
#include <algorithm>
#include <cstdint>
#include <vector>

namespace kip::testing {

// The sums are of bytes, so whole numbers count them exactly (a double's
// sum of them is exact too, and the ratio the same).  Whole numbers of 32
// bits over runs of 2^23 pixels (at most 255 each, so no run overflows)
// let the compiler sum many pixels an instruction: the whole-font tests
// compare millions of pixels per font.
double InkIoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint64_t lo = 0, hi = 0;
  const size_t n = std::min(a.size(), b.size());
  const uint8_t* pa = a.data();
  const uint8_t* pb = b.data();
  for (size_t i = 0; i < n;) {
    const size_t end = std::min(n, i + (size_t{1} << 23));
    uint32_t runLo = 0, runHi = 0;
    for (; i < end; ++i) {
      const uint32_t x = pa[i], y = pb[i];
      runLo += x < y ? x : y;
      runHi += x < y ? y : x;
    }
    lo += runLo;
    hi += runHi;
  }
  return hi == 0 ? 1.0 : static_cast<double>(lo) / static_cast<double>(hi);
}

}  // namespace kip::testing
