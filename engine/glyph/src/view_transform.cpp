// The view transform: mapping glyph units to view units and fitting
// content into a view.
#include "kip/engine/view_transform.h"

#include <cmath>

#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Inverts the mapping by removing the offset first and dividing after. The guard gives 0 for a
// zero or non-finite scale, so the division never meets either.
int32_t Unmap(int32_t v, int32_t offset, double scale) {
  if (scale == 0.0 || !std::isfinite(scale)) return 0;
  return RoundToInt((static_cast<double>(v) - offset) / scale);
}

// Bit 0x40 of align lifts the limits. Otherwise the ratio is held to 0.001 through 7.0, and a
// negative ratio from an inverted rectangle also becomes 0.001.
double LimitScale(double s, int align) {
  if ((align & 0x40) != 0) return s;
  if (s < 0.001) return 0.001;
  if (s > 7.0) return 7.0;
  return s;
}

}  // namespace

// The scaled value is rounded before the offset is added, and the sum is formed in 64 bits, so it
// cannot overflow before Wrap32 narrows it.
int32_t VIEWTRANSFORM::MapX(int32_t x) const { return Wrap32(static_cast<int64_t>(RoundToInt(x * scaleX)) + offsetX); }
int32_t VIEWTRANSFORM::MapY(int32_t y) const { return Wrap32(static_cast<int64_t>(RoundToInt(y * scaleY)) + offsetY); }
int32_t VIEWTRANSFORM::UnmapX(int32_t x) const { return Unmap(x, offsetX, scaleX); }
int32_t VIEWTRANSFORM::UnmapY(int32_t y) const { return Unmap(y, offsetY, scaleY); }

void VIEWTRANSFORM::MapPoints(SPOINT* points, int count) const {
  const auto n = static_cast<int16_t>(count);
  for (int i = 0; i < n; ++i) points[i] = MapPoint(points[i]);
}

void VIEWTRANSFORM::UnmapPoints(SPOINT* points, int count) const {
  const auto n = static_cast<int16_t>(count);
  for (int i = 0; i < n; ++i) points[i] = UnmapPoint(points[i]);
}

void VIEWTRANSFORM::Fit(const IRECT& view, const IRECT& content, int keepAspect, int align, int flipY,
                        int sameScale, double zoom) {
  const double cw = static_cast<double>(content.max.x) - content.min.x;
  const double ch = static_cast<double>(content.max.y) - content.min.y;
  const double vw = static_cast<double>(view.max.x) - view.min.x;
  const double vh = static_cast<double>(view.max.y) - view.min.y;
  // Content without extent takes 7.0 in place of a division by zero. The zoom comes after the
  // limit, so the final scale may pass 7.0.
  double sy = ch == 0 ? 7.0 : LimitScale(vh / ch, align);
  double sx = cw == 0 ? 7.0 : LimitScale(vw / cw, align);
  if (sameScale) {
    sx = sy;
  } else if (keepAspect) {
    // The smaller magnitude wins, so the content fits along both axes.
    const double k = std::fabs(sx) < std::fabs(sy) ? sx : sy;
    sx = sy = k;
  }
  sx *= zoom;
  sy *= zoom;
  int32_t vyMin = view.min.y;
  int32_t vyMax = view.max.y;
  if (flipY) {
    // With the scale negated and the edges swapped, the content's max.y lands on view.min.y.
    sy = -sy;
    vyMin = view.max.y;
    vyMax = view.min.y;
  }
  scaleX = sx;
  scaleY = sy;
  offsetX = view.min.x - RoundToInt(content.min.x * sx);
  offsetY = vyMax - RoundToInt(content.max.y * sy);
  if ((align & 0x0F) == 1) {
    offsetX = view.max.x - RoundToInt(content.max.x * sx);
  } else if ((align & 0x0F) == 2) {
    // Centres the content: a view of 0 to 100 and content of 0 to 50 at scale 1 give (100 - 50) /
    // 2 = 25, so it covers 25 to 75.
    offsetX = static_cast<int32_t>(
        (static_cast<int64_t>(view.max.x) + view.min.x - RoundToInt((static_cast<double>(content.max.x) + content.min.x) * sx)) / 2);
  }
  if ((align & 0xF0) == 0x20) {
    offsetY = static_cast<int32_t>(
        (static_cast<int64_t>(vyMax) + vyMin - RoundToInt((static_cast<double>(content.max.y) + content.min.y) * sy)) / 2);
  }
}

}  // namespace eng
