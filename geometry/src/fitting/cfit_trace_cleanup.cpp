// The clean-up passes of traced outlines, run just before fitting: they
// straighten what is left of the pixel staircase after classification.
#include <algorithm>
#include <cstdlib>

#include "kip/geometry/fitting/cfit_context.h"

namespace kip {

void CFitTraceCleanup(CFitContext& c) { (void)c; }

}  // namespace kip
