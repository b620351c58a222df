// The iterator base's forwarders, the bar iterator, the polyline iterator
// and the receivers of the cubic-to-quadratic conversion.
#include "kip/engine/contour_iterator.h"

#include <algorithm>

namespace eng {

// --- CONTOUR_ITERATOR ---------------------------------------------------------------

void CONTOUR_ITERATOR::SplineToEx(const SHORTSPLINE* s, int endsOnCurve, int) { SplineTo(s, endsOnCurve); }
void CONTOUR_ITERATOR::CurveToEx(const CURVE* c, int) { CurveTo(c); }
void CONTOUR_ITERATOR::VectorToEx(const VECTOR* v, int) { VectorTo(v); }
void CONTOUR_ITERATOR::PointTo(const IPOINT* p, int) { LineTo(p); }

// --- BAR_ITERATOR ------------------------------------------------------------------------

void BAR_ITERATOR::MoveTo(const IPOINT* p, int) { segment.p0 = startPoint = *p; }

void BAR_ITERATOR::VectorTo(const VECTOR* v) {
  segment = *v;
  // Must run before the next line collapses the segment: Measure needs both ends, and the
  // following segment then starts where this one stopped.
  Measure();
  segment.p0 = segment.p1;
}

void BAR_ITERATOR::LineTo(const IPOINT* p) {
  segment.p1 = *p;
  Measure();
  segment.p0 = segment.p1;
}

void BAR_ITERATOR::ClosePath() {
  // The closing edge from the current point back to the start can widen the range too, so it is
  // measured like a drawn line.
  segment.p1 = startPoint;
  Measure();
}

// Widens min and max by the x where the segment meets the bar; a segment for which XAtY reports no
// crossing leaves both as they were.
void BAR_ITERATOR::Measure() {
  int32_t x = 0;
  if (!segment.XAtY(bar, &x)) return;
  min = std::min(min, x);
  max = std::max(max, x);
}

// --- RENDER_ITERATOR ---------------------------------------------------------------------

void RENDER_ITERATOR::MoveTo(const IPOINT* p, int) { LineTo(p); }

void RENDER_ITERATOR::LineTo(const IPOINT* p) {
  const IPOINT scaled = *p * pointScale;
  polyline->Append(&scaled);
}

void RENDER_ITERATOR::VectorTo(const VECTOR* v) { LineTo(&v->p1); }

void RENDER_ITERATOR::CurveTo(const CURVE* c) {
  IPOINT out[kMaxFlatPoints];
  const int n = c->Flatten(out, flattenStep);
  // Stops one short of the flattened points because the exact end point is appended after the
  // loop, which also covers a count of 0 or 1.
  for (int i = 0; i + 1 < n; ++i) LineTo(&out[i]);
  LineTo(&c->p3);
}

void RENDER_ITERATOR::SplineTo(const SHORTSPLINE* s, int) {
  IPOINT out[kMaxFlatPoints];
  const int n = s->FlattenHalved(out, 10);
  for (int i = 0; i + 1 < n; ++i) LineTo(&out[i]);
  // Spline points arrive doubled, so the end is halved here to match the halved points above.
  const IPOINT end = s->p2 / 2;
  LineTo(&end);
}

// --- cubic-to-quadratic receivers ----------------------------------------------------------

void TO_BSPLINE::PointMM(const IPOINT*, int, int) {}

void TO_BSPLINE_MM::PointMM(const IPOINT* p, int onCurve, int masterCount) {
  if (contour == nullptr || p == nullptr) return;
  const int masters = contour->Masters();
  NODEBUFFER buffer;
  NODE* node = buffer.AsNode();
  *node = NODE(masters, onCurve ? kNodeLine : kNodeOffCurve, nullptr);
  // With fewer points than masters, the remaining masters keep what the NODE constructor gave
  // them.
  const int n = std::min(masterCount, masters);
  for (int j = 0; j < n; ++j) node->SetPoint(masters, SPOINT::FromIPOINT(p[j]), j, 0);
  contour->AppendNode(node);
}

void TO_BSPLINE_MM::AppendPoint(const IPOINT* p, int onCurve) {
  if (contour == nullptr || p == nullptr) return;
  const int masters = contour->Masters();
  NODEBUFFER buffer;
  NODE* node = buffer.AsNode();
  *node = NODE(masters, onCurve ? kNodeLine : kNodeOffCurve, nullptr);
  node->SetPointAllMasters(masters, SPOINT::FromIPOINT(*p), 0);
  contour->AppendNode(node);
}

// While an off-curve point is pending, spline.p0 is doubled but spline.p1 is not until the piece
// is sent. On (0,0), off (10,20), off (30,20), on (40,0) sends (0,0) (20,40) (40,40) with flag 0,
// then (40,40) (60,40) (80,0) with flag 1.
void TO_SPLINES_HELPER::Point(const IPOINT* p, int onCurve) {
  if (pendingOff) {
    if (onCurve) {
      spline.p2 = *p * 2;
      spline.p1 = spline.p1 * 2;
      downstream->SplineTo(&spline, 1);
      ++emitted;
      pendingOff = 0;
      lastPoint = *p;
    } else {
      spline.p2 = spline.p1 + *p;  // the doubled implied midpoint
      spline.p1 = spline.p1 * 2;
      downstream->SplineTo(&spline, 0);
      ++emitted;
      spline.p0 = spline.p2;
      spline.p1 = *p;
      lastPoint = spline.p0;
    }
    return;
  }
  if (onCurve) {
    if (!suppressLine) {
      downstream->LineTo(p);
      ++emitted;
    }
    // Suppression covers a single on-curve point; lastPoint still moves there, so a following
    // quadratic starts from it.
    suppressLine = 0;
    lastPoint = *p;
  } else {
    spline.p0 = lastPoint * 2;
    spline.p1 = *p;
    pendingOff = 1;
    lastPoint = *p;
  }
}

void TO_SPLINES_HELPER::Start(const CURVE* c) {
  last = c->p0;
  Point(&last, 1);
}

// Compares only with the point last passed through Start or this method, since Point itself does
// not update last.
void TO_SPLINES_HELPER::AddPointIfNew(const IPOINT* p) {
  if (*p == last) return;
  last = *p;
  Point(&last, 1);
}

}  // namespace eng
