// Splitting a cubic at its inflection points.
#pragma once

#include "kip/engine/contour_iterator.h"
#include "kip/engine/segments.h"

namespace eng {

// Sends the cubic to `downstream` as CurveTo calls, cut at the inflection
// parameters that lie strictly between 0.05 and 0.95 (none: the curve
// whole; one: two halves; two: three pieces).  The inflection equation is
// formed with 64-bit cross products, exact for every 32-bit curve.
void SplitCurveAtInflections(CONTOUR_ITERATOR* downstream, const CURVE* c);

// Keeps, in order, the values v of t[0 .. n-1] with margin < v < 1 - margin
// at the front of t; answers their count.
int KeepInnerParameters(int n, double* t, double margin);

}  // namespace eng
