// What the glyph's outline operations share: building a new outline aside.
#pragma once

#include <functional>

#include "kip/engine/contour.h"

namespace eng {

// Runs build, which fills `built`; answers 0, the code of an engine failure
// it threw (kErrNoMemory for an allocation refused), or kErrNoMemory when
// `built` could not grow.  The caller adopts `built` only on 0.
int BuildAside(const CONTOUR& built, const std::function<void()>& build);

}  // namespace eng
