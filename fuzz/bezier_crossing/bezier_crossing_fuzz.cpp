// Runs the intersection search and the other Bezier primitives on two
// segments read from the input (16 raw 16.16 coordinates).  Every call must
// end (libFuzzer reports a slow input as a timeout) and answer within its
// ranges.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kip/model/bezier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  int32_t v[16] = {};
  std::memcpy(v, data, size < sizeof v ? size : sizeof v);
  // Small inputs stay near each other, as outline coordinates do: the low
  // bytes are often enough.
  if (size < sizeof v) {
    for (int32_t& x : v) x = static_cast<int16_t>(x) * 64;
  }
  CrossingRec rec;
  rec.curA = FixBezier{{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}};
  rec.curB = FixBezier{{v[8], v[9]}, {v[10], v[11]}, {v[12], v[13]}, {v[14], v[15]}};
  rec.findAll = 1;
  const int n = CrossingFind(&rec);
  if (n < 0 || n > 4) std::abort();
  for (int i = 0; i < n; ++i) {
    if (rec.tA[i] < 0 || rec.tA[i] > kFixedOne || rec.tB[i] < 0 || rec.tB[i] > kFixedOne) std::abort();
  }
  FixRect box;
  FixBezierPoly poly;
  BezierBounds(rec.curA, &box, &poly);
  if (box.right < box.left || box.top < box.bottom) std::abort();
  const Fixed t = BezierNearestParam(rec.curA, v[8], v[9]);
  if (t < 0 || t > kFixedOne) std::abort();
  BezierLeftmost left;
  BezierLeftmostPoint(&left, rec.curA);
  FixPoint p;
  BezierStepUntilMoved(poly, v[10], v[11], &p);
  FixBezier l;
  FixBezier r;
  BezierSplit(rec.curA, v[12], &l, &r);
  return 0;
}
