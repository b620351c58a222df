// Stroke widths carried by paths of the dizezevo pen: each anchor's width
// is the signed 16-bit flags word of its outgoing control, in eighths of a
// unit.  Scaling a path by a factor scales these words with it.
#pragma once

#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// PathTripleForAll procedure (data: the address of a 16.16 factor): a
// non-zero width word becomes the width times the factor, rounded to whole
// eighths with halves away from zero; a zero word stays as it is.
bool ScaleTripleWidth(TripleVisit* visit, void* factor);
// Scales every width word of the path; answers what the walk answers.
bool PathScaleTripleWidths(Obj path, Fixed factor);

}  // namespace kip
