// Blending of per-master values.
#include "kip/engine/blend.h"

#include <cstring>

#include "kip/engine/numeric.h"

namespace eng {
namespace {

// Reduces one 16-bit value per master to a single number by a weighted sum, with separate weights
// for x and y. The sums run in doubles over values a fixed number of bytes apart, and BlendX and
// BlendY round once at the end, so no error builds up between masters. SelectMaster turns the
// blend into a plain pick of one master.
int16_t ValueAt(const void* values, size_t stride, int m) {
  int16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(values) + stride * static_cast<size_t>(m), sizeof v);
  return v;
}

}  // namespace

BLENDVECTOR::BLENDVECTOR(int masterCount) {
  masters = masterCount < 1 ? 1 : (masterCount > kMaxMasters ? kMaxMasters : masterCount);
  SelectMaster(0);
}

void BLENDVECTOR::SelectMaster(int m) {
  for (int i = 0; i < kMaxMasters; ++i) weightsX[i] = weightsY[i] = 0.0;
  // An index out of range leaves the weights at zero, so later blends give 0.
  if (m >= 0 && m < kMaxMasters) weightsX[m] = weightsY[m] = 1.0;
}

double BLENDVECTOR::BlendSumX(const void* values, size_t stride) const {
  double sum = 0.0;
  for (int m = 0; m < masters && m < kMaxMasters; ++m) sum += ValueAt(values, stride, m) * weightsX[m];
  return sum;
}

double BLENDVECTOR::BlendSumY(const void* values, size_t stride) const {
  double sum = 0.0;
  for (int m = 0; m < masters && m < kMaxMasters; ++m) sum += ValueAt(values, stride, m) * weightsY[m];
  return sum;
}

int32_t BLENDVECTOR::BlendX(const void* values, size_t stride) const { return RoundToInt(BlendSumX(values, stride)); }

int32_t BLENDVECTOR::BlendY(const void* values, size_t stride) const { return RoundToInt(BlendSumY(values, stride)); }

SPOINT BLENDVECTOR::BlendPoint(const SPOINT* points) const {
  return SPOINT(BlendX(&points[0].x, sizeof(SPOINT)), BlendY(&points[0].y, sizeof(SPOINT)));
}

}  // namespace eng
