// Reads the input as an Illustrator 88 dump into a path, then resolves the
// overlaps of what was read.  Failures are the engine's answer to bad input
// and are caught; crashes, sanitizer reports and hangs are findings.
#include <cstdint>
#include <cstdlib>

#include "kip/geometry/engine/eps_dump.h"
#include "kip/geometry/engine/paths.h"
#include "kip/runtime/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  CatchFailure([&] {
    GeomScope scope;
    GeomPath* path = NewGeomPath();
    Apu88InputText(reinterpret_cast<const char*>(data), size, path);
    if (path->contourCount < 64) GeomPathRemoveOverlap(path, 0);
  });
  if (GeomLivePathCount() != 0) std::abort();
  return 0;
}
