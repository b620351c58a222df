// The width words of pen-drawn paths, scaled with the path, and the
// selection transform's component step.
#include "kip/model/path_triple_widths.h"

#include <algorithm>
#include <cstdint>

#include "kip/model/model.h"

namespace kip {

bool ScaleTripleWidth(TripleVisit* visit, void* factor) {
  const auto w = static_cast<int16_t>(visit->triple.out.flags);
  if (w == 0) return false;
  const Fixed a = static_cast<Fixed>(int32_t{w} * 8192);  // w / 8 as 16.16
  const Fixed t = FixedMul(a, *static_cast<const Fixed*>(factor));
  // t x 8, rounded to a whole number of eighths.
  const int64_t eighths = static_cast<int64_t>(t) * 8;
  const Fixed f = static_cast<Fixed>(std::clamp<int64_t>(eighths, INT32_MIN + 1, INT32_MAX));
  visit->triple.out.flags = static_cast<uint16_t>(FixedRound(f));
  visit->changed = 1;
  return false;
}

bool TransformSelectedComponent(Obj component, int32_t, const Matrix* m) {
  if (Send<sel::GetUserPathFlags_t>(component) & 1u) Send<sel::Transform_t>(component, m);
  return false;
}

bool PathScaleTripleWidths(Obj path, Fixed factor) {
  return Send<sel::PathTripleForAll_t>(path, &ScaleTripleWidth, &factor);
}

}  // namespace kip
