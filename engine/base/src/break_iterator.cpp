// The contour builder that records break positions.
#include "kip/engine/break_iterator.h"

namespace eng {

// With bit 0 of flags set, records a position from the node count before passing the segment on,
// since the append changes that count.
void BREAK_ITERATOR::SplineToEx(const SHORTSPLINE* s, int endsOnCurve, int flags) {
  if (flags & 1) Record(NodeCount() + 1);
  SplineTo(s, endsOnCurve);
}

void BREAK_ITERATOR::CurveToEx(const CURVE* c, int flags) {
  if (flags & 1) Record(NodeCount());
  CurveTo(c);
}

void BREAK_ITERATOR::PointTo(const IPOINT* p, int flags) {
  if (flags & 1) Record(NodeCount());
  LineTo(p);
}

}  // namespace eng
