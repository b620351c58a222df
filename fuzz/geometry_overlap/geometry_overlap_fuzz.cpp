// Builds contours from the input (one command byte, then 16-bit coordinates
// in quarter units: near-coincident points and exact touches are common)
// and runs Remove Overlap under a fill rule from the first byte, the
// booleans and Correct direction.  Failures are caught; crashes, sanitizer
// reports, hangs and leftovers are findings.
#include <cstdint>
#include <cstdlib>

#include "kip/geometry/engine/overlap.h"
#include "kip/geometry/engine/paths.h"
#include "kip/runtime/failure.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  double coord() { return static_cast<int16_t>(byte() | (byte() << 8)) / 4.0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  Reader in{data, size};
  const int rule = in.byte() % 6;
  CatchFailure([&] {
    GeomScope scope;
    GeomPath* a = NewGeomPath();
    GeomPath* b = NewGeomPath();
    GeomPath* cur = a;
    int commands = 0;
    while (in.more() && commands++ < 120) {
      const uint8_t op = in.byte();
      CatchFailure([&] {
        switch (op & 3) {
          case 0: GeomPathMoveTo(cur, in.coord(), in.coord()); break;
          case 1: GeomPathLineTo(cur, in.coord(), in.coord()); break;
          case 2: {
            const double p = in.coord(), q = in.coord(), r = in.coord(), s = in.coord();
            GeomPathCurveTo(cur, p, q, r, s, in.coord(), in.coord());
            break;
          }
          default:
            GeomPathClose(cur);
            if (op & 4) cur = cur == a ? b : a;
            break;
        }
      });
    }
    GeomPathClose(cur);
    CatchFailure([&] { GeomPathResolveOverlaps(a, rule, rule & 1); });
    CatchFailure([&] { GeomPathUnion(a, b, 0); });
    CatchFailure([&] { GeomPathSubtract(a, b, 1); });
    CatchFailure([&] { GeomPathCorrectDirection(a); });
  });
  if (GeomLivePathCount() != 0 || CurrentOverlapGraph() || ContainmentNodeCount() != 0) std::abort();
  return 0;
}
