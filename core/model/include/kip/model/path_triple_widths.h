// Two walkers over the parts of an outline path.
//
// Stroke widths carried by paths of the dizezevo pen: each anchor's width
// is the signed 16-bit flags word of its outgoing control, in eighths of a
// unit.  Scaling a path by a factor scales these words with it.
//
// The selection transform's component step: every component of the path is
// visited (last first) and the selected ones (user path flags bit 0) are
// transformed.
#pragma once

#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// PathTripleForAll procedure (data: the address of a 16.16 factor): a
// non-zero width word becomes the width times the factor, rounded to whole
// eighths with halves away from zero; a zero word stays as it is.
bool ScaleTripleWidth(TripleVisit* visit, void* factor);
// Scales every width word of the path; answers what the walk answers.
bool PathScaleTripleWidths(Obj path, Fixed factor);

// The per-component procedure of the selection transform: sends Transform
// with the matrix to a selected component; answers false (the walk goes
// on).  The index is not used.
bool TransformSelectedComponent(Obj component, int32_t index, const Matrix* m);

}  // namespace kip
