// The geometry of a metrics window's glyph line, without drawing: where
// each glyph of a glyph list stands, how wide the line is, and the
// magnification steps of the view.
//
// Coordinates are the font's internal em units in 16.16 with y upward.  A
// glyph's pen position is the sum of the advances before it (the vertical
// advance in vertical mode) plus, with kerning shown, the pair values of
// the font's "kernPairs" ("vertKernPairs" in vertical mode).  A first glyph
// whose ink starts left of its origin moves the whole line right so the
// ink starts at 0.  An empty glyph counts as the box {0, -descent, advance,
// ascent}.  In vertical mode a glyph is turned by 90 degrees
// counter-clockwise about its origin and moved by its vertical top in x.
//
// Scales are view pixels per internal unit: 8 is 100 % (an em of 125
// internal units drawn 1,000 pixels high), limited to 0.5 .. 128.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr double kMetricsMinScale = 0.5;
constexpr double kMetricsMaxScale = 128.0;
constexpr Fixed kMetricsLineStart = 20 * kFixedOne;  // the pen's start in the view

// The kerning dictionary the line uses (null when the font has none).
Obj MetricsKerning(Obj font, bool vertical);
// The box a glyph occupies in the line at its own origin (see above).
FixRect MetricsGlyphBox(Obj font, Obj character, bool vertical);
Fixed MetricsGlyphAdvance(Obj character, bool vertical);

// The vertical extent of the line (bottom, top) and its end x as out.right;
// with stop >= 0 the box of glyph `stop` moved to its place instead.  The
// walk ends once x reaches limit.  A last pair whose value is below minus
// the last glyph's advance counts as minus that advance.
FixRect MetricsLineBounds(Obj font, Obj glyphList, Fixed limit, int32_t stop, bool vertical, bool useKerning);
// Pen positions of every glyph (what the glyph pass draws at, before the
// 20-unit start).
std::vector<Fixed> MetricsLineOrigins(Obj font, Obj glyphList, bool vertical, bool useKerning);
// The width the glyph line view takes: 40 units of margin, the advances,
// the pair values, the first glyph's overhang at the left and the last
// glyph's ink beyond its advance.
Fixed MetricsLineWidth(Obj font, Obj glyphList, bool vertical, bool useKerning);

// ---- magnification ----
// Items of the magnification menu: 0..8 are 6.25 % .. 1,600 % (scales 0.5,
// 1, 2, 4, 8, 16, 32, 64, 128), 10 zooms in, 11 zooms out; 0 for any other.
double MagnifyScaleForItem(int item, double current);
// The item of a table scale, else 0xFFFF.
int MagnifyItemForScale(double scale);
// One wheel zoom step: × 1.5 for steps > 0, ÷ 1.5 for steps < 0, the
// current scale for 0; limited to 0.5 .. 128.
double WheelZoomScale(double current, int steps);
// Fitting the line in a clip view of w × h pixels: the line's bounds
// (bottom and top at least the descent and ascent) grown by a tenth on
// every side; the scale is the smaller ratio, never below 0.5.  *centre
// receives the bounds' centre moved by the line's 20-unit start.
double MetricsFitScale(const FixRect& line, Fixed descent, Fixed ascent, double w, double h, double* centreX,
                       double* centreY);

}  // namespace kip
