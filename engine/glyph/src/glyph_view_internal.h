// What the view operations of the glyph share: the scan of a contour for
// the node, handle or segment under a view point, and a quadratic piece
// of an off-curve run.
#pragma once

#include <functional>

#include "kip/engine/contour.h"
#include "kip/engine/glyph_options.h"
#include "kip/engine/points.h"

namespace eng {

struct ContourHit {
  int node = -1;
  int part = 0;
  double t = 1.0;
  IPOINT at;  // the view point hit
};

// The node points (mode 1), segments (mode 2; mode 4 only between
// selected nodes) of c under the view point p within t, as the options
// show them; never the node skip.  The node index and *out, or -1.
int ScanContour(const CONTOUR& c, const GLYPHOPTIONS& o, const IPOINT& p, int32_t t, int mode, int skip, ContourHit* out);

// For off-curve node `node` not followed by a cubic: its quadratic's
// start, control and end point, with point(i) giving node i's on-curve
// point (a neighbouring off-curve point gives the midpoint).  0 otherwise.
int QuadraticPieceAt(const CONTOUR& c, int node, const std::function<IPOINT(int)>& point, IPOINT out[3]);

}  // namespace eng
