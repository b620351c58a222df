// The output scale of the PostScript-family writers: a 16.16 ratio, output
// em / the font's internal em, set by the font-output set-up before a font
// is written (1.0 until then), and the conversions to output units.  One
// process-wide value: the writers run on one thread at a time.
#pragma once

#include <cstdint>

namespace kip {

void SetOutputScale(int32_t scale);
int32_t OutputScale();
// FixedMul(v, output scale), then 0 when it lies within +-0.5 (both
// included), otherwise rounded to an integer, halves away from zero; the
// result saturates at the 16-bit range.
int16_t FixToOutputUnits(int32_t v);
int32_t FixMulOutputScale(int32_t v);
// The value times the output scale as a double (no rounding).
double ScaleToOutputReal(int32_t v);
// The output scale as a double times the argument.
double ScaleDoubleToOutput(double v);
// The value scaled and rounded as FixToOutputUnits, then converted back to
// internal units: the point on the output grid nearest to v.
int32_t OutputSnap(int32_t v);

}  // namespace kip
