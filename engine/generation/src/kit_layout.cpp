// The layout-only compile of the TrueType build: a stub Type 1 font of
// empty glyphs in output order and the feature file through the kit, GSUB,
// GPOS and usMaxContext read back from its font.
#include "kip/engine/errors.h"
#include "kip/engine/generation/kit.h"
#include "kit_internal.h"

namespace eng {

int KitCompileLayoutTables(KitContext*, FONT*, const char*, LayoutTableBytes* result, int32_t, const int32_t*,
                           int32_t) {
  if (result == nullptr) return 0;
  throw Error(kErrNotAvailable);
}

}  // namespace eng
