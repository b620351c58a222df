// Coverage comparison of two renderings (kip/testing/freetype_area.h).
#include <algorithm>
#include <cstdint>
#include <vector>

namespace kip::testing {

double InkIoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double lo = 0, hi = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    lo += std::min(a[i], b[i]);
    hi += std::max(a[i], b[i]);
  }
  return hi == 0 ? 1.0 : lo / hi;
}

}  // namespace kip::testing
