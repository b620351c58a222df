/*
 * Copies, compares, applies and stores the per-axis weights that mix the masters of a font. The
 * blending functions share one sum of value times weight and round only its total, so no rounding
 * error builds up from master to master. Loops run over a clamped master count, which keeps an
 * out-of-range count from leading them past the weight arrays. Storing takes the x weights alone,
 * and loading gives what it reads to both axes.
 */
#include "kip/engine/blend_ops.h"

#include <cstring>

#include "kip/engine/numeric.h"

namespace eng {
namespace {

constexpr double kWeightScale = 100000000.0;

int InUse(const BLENDVECTOR& b) {
  return b.masters < 1 ? 1 : (b.masters > BLENDVECTOR::kMaxMasters ? BLENDVECTOR::kMaxMasters : b.masters);
}

// The stride is in bytes and each value is read by memcpy, so the values may be fields spaced out
// inside larger records. Values 100 and 200 with weights 0.25 and 0.75 give 175.
double Sum32(const double* weights, int masters, const void* values, size_t stride) {
  const auto* p = static_cast<const uint8_t*>(values);
  double sum = 0.0;
  for (int m = 0; m < masters; ++m) {
    int32_t v;
    std::memcpy(&v, p + m * stride, sizeof v);
    sum += v * weights[m];
  }
  return sum;
}

}  // namespace

void BlendAssign(BLENDVECTOR* b, const BLENDVECTOR* other) {
  if (b != nullptr && other != nullptr && other != b) *b = *other;
}

void BlendAssignFrom(BLENDVECTOR* b, const BLENDVECTOR* const* holder) {
  if (holder != nullptr) BlendAssign(b, *holder);
}

int BlendSetEqual(BLENDVECTOR* b) {
  const int n = InUse(*b);
  for (int m = 0; m < n; ++m) b->weightsX[m] = b->weightsY[m] = 1.0 / n;
  return n;
}

int BlendIsWholeMasters(const BLENDVECTOR& b) {
  for (int m = 0; m < InUse(b); ++m) {
    if (b.weightsX[m] > 0.0 && b.weightsX[m] < 1.0) return 0;
  }
  return 1;
}

int BlendEquals(const BLENDVECTOR& a, const BLENDVECTOR& b) {
  if (a.masters != b.masters) return 0;
  for (int m = 0; m < InUse(a); ++m) {
    if (a.weightsX[m] != b.weightsX[m] || a.weightsY[m] != b.weightsY[m]) return 0;
  }
  return 1;
}

double BlendWeightAt(const BLENDVECTOR& b, int i) {
  return i >= 0 && i < InUse(b) ? b.weightsX[i] : b.weightsX[0];
}

int32_t BlendInt32X(const BLENDVECTOR& b, const void* values, size_t stride) {
  return RoundToInt(Sum32(b.weightsX, InUse(b), values, stride));
}

int32_t BlendInt32Y(const BLENDVECTOR& b, const void* values, size_t stride) {
  return RoundToInt(Sum32(b.weightsY, InUse(b), values, stride));
}

void BlendPoint32(const BLENDVECTOR& b, const int32_t (*pairs)[2], int32_t out[2]) {
  out[0] = BlendInt32X(b, &pairs[0][0], sizeof pairs[0]);
  out[1] = BlendInt32Y(b, &pairs[0][1], sizeof pairs[0]);
}

void SaveBlend(const BLENDVECTOR& b, BYTESTREAM* s) {
  s->PutInt(b.masters);
  for (int m = 0; m < InUse(b); ++m) {
    // Weights travel as integers in units of 1 / kWeightScale: 0.5 is written as 50000000, and 1/3
    // comes back as 0.33333333.
    const double scaled = b.weightsX[m] * kWeightScale;
    // Cut toward zero; weights far outside 0 .. 1 saturate.
    const double clamped = scaled > 2147483647.0 ? 2147483647.0 : (scaled < -2147483648.0 ? -2147483648.0 : scaled);
    s->PutInt(static_cast<int32_t>(clamped));
  }
}

bool LoadBlend(BLENDVECTOR* b, BYTESTREAM* s) {
  const int32_t masters = s->GetInt();
  if (s->Failed() || masters < 1 || masters > BLENDVECTOR::kMaxMasters) return false;
  // Filled apart and assigned only after the last read has succeeded, so a short stream leaves the
  // caller's blend unchanged.
  BLENDVECTOR read(masters);
  for (int m = 0; m < masters; ++m) {
    const double w = s->GetInt() / kWeightScale;
    read.weightsX[m] = read.weightsY[m] = w;
  }
  if (s->Failed()) return false;
  *b = read;
  return true;
}

}  // namespace eng
