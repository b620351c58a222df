// The tidying of a freshly read character's path that keeps the outline
// as the file draws it (the editor's and the engine's readers share it).
#pragma once

#include "kip/runtime/object.h"

namespace kip {

// Components given the font (dead ones dropped), contours cleaned up and
// every anchor given its point type; no point moves.
void TidyReadPath(Obj path, Obj font);

}  // namespace kip
