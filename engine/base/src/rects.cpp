// Box operations.
#include "kip/engine/rects.h"

namespace eng {
namespace {

// Builds, merges, moves, clips and grows boxes held as min and max corners. Growth is summed in 64
// bits, then clamped here between kEmptyMax, the low limit, and kEmptyMin, the high one. Clipping
// or growing that ends empty resets the box through SetEmpty.
int32_t Saturate(int64_t v) {
  if (v > IRECT::kEmptyMin) return IRECT::kEmptyMin;
  if (v < IRECT::kEmptyMax) return IRECT::kEmptyMax;
  return static_cast<int32_t>(v);
}

}  // namespace

void SRECT::Set(int x0, int y0, int x1, int y1) {
  // Compared after conversion, so min and max are ordered by the values SPOINT holds.
  const SPOINT a(x0, y0);
  const SPOINT b(x1, y1);
  min = SPOINT(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y);
  max = SPOINT(a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y);
}

void SRECT::Include(const SRECT& r) {
  if (r.min.x < min.x) min.x = r.min.x;
  if (r.min.y < min.y) min.y = r.min.y;
  if (r.max.x > max.x) max.x = r.max.x;
  if (r.max.y > max.y) max.y = r.max.y;
}

void SRECT::IncludePoint(const SPOINT& p) {
  if (p.x < min.x) min.x = p.x;
  if (p.y < min.y) min.y = p.y;
  if (p.x > max.x) max.x = p.x;
  if (p.y > max.y) max.y = p.y;
}

void SRECT::Offset(int dx, int dy) {
  if (IsEmpty()) return;
  min = SPOINT(min.x + dx, min.y + dy);
  max = SPOINT(max.x + dx, max.y + dy);
}

SRECT SRECT::FromIRECT(const IRECT& r) {
  return SRECT(SPOINT::FromIPOINT(r.min), SPOINT::FromIPOINT(r.max));
}

void IRECT::Set(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  min = IPOINT(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1);
  max = IPOINT(x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0);
}

void IRECT::Include(const IRECT& r) {
  if (r.min.x < min.x) min.x = r.min.x;
  if (r.min.y < min.y) min.y = r.min.y;
  if (r.max.x > max.x) max.x = r.max.x;
  if (r.max.y > max.y) max.y = r.max.y;
}

void IRECT::IncludePoint(const IPOINT& p) {
  if (p.x < min.x) min.x = p.x;
  if (p.y < min.y) min.y = p.y;
  if (p.x > max.x) max.x = p.x;
  if (p.y > max.y) max.y = p.y;
}

void IRECT::Intersect(const IRECT& r) {
  if (r.min.x > min.x) min.x = r.min.x;
  if (r.min.y > min.y) min.y = r.min.y;
  if (r.max.x < max.x) max.x = r.max.x;
  if (r.max.y < max.y) max.y = r.max.y;
  // Disjoint spans cross: 0..2 with 5..9 leaves min 5, max 2, which would distort a later Include.
  if (IsEmpty()) SetEmpty();
}

void IRECT::Inflate(int32_t d) {
  // Tested before growing, since crossed bounds could turn valid: 3..1 grown by 2 becomes 1..3.
  if (IsEmpty()) {
    SetEmpty();
    return;
  }
  min = IPOINT(Saturate(int64_t{min.x} - d), Saturate(int64_t{min.y} - d));
  max = IPOINT(Saturate(int64_t{max.x} + d), Saturate(int64_t{max.y} + d));
  // A negative d can cross the bounds: 0..4 with d = -3 gives 3..1.
  if (IsEmpty()) SetEmpty();
}

// Negating INT32_MIN overflows, so INT32_MAX, one less, stands in.
void IRECT::Deflate(int32_t d) { Inflate(d == INT32_MIN ? INT32_MAX : -d); }

}  // namespace eng
