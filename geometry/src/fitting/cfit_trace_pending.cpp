// Traced outlines (auto trace) fit their spans and clean up their samples
// with routines of their own; until those are built, a traced run is
// refused as "not available" (10009) before its path is made.
#include "kip/geometry/fitting/cfit_context.h"
#include "kip/runtime/failure.h"

namespace kip {

int16_t CFitTraceSegment(CFitContext&, int32_t, int32_t, int16_t*) { RaiseFailure(10009, 0); }

void CFitTraceCleanup(CFitContext&) { RaiseFailure(10009, 0); }

}  // namespace kip
