// The overlap resolver's entry until the overlap-removal code takes this
// file's place: the operation is not available.
#include "kip/geometry/engine/paths.h"
#include "kip/runtime/failure.h"

namespace kip {

GeomPath* GeomPathResolveOverlaps(GeomPath* path, int /*fillRule*/, int /*touchMode*/) {
  GeomCheckPath(path);
  RaiseUnimplemented("GeomPathResolveOverlaps");
}

}  // namespace kip
