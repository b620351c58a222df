// Reads contours from the input and runs the clean-up operations on them.
// The first byte chooses the options (bits 0-1 the extrema axes, bit 2 an
// interrupt after a while, bit 3 an allocation failure); then each command
// is one byte (its low two bits choose move, line, curve or close) followed
// by its coordinates as 16-bit values (a few stand for coordinates at the
// edge of the font range).  Failures are the engine's answer and are caught
// here; crashes, sanitizer reports, hangs and anything left live are
// findings.
#include <cstdint>
#include <cstdlib>

#include "kip/geometry/engine/paths.h"
#include "kip/geometry/fitting/simplify.h"
#include "kip/runtime/failure.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool more() const { return pos < size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  double coord() {
    const int16_t v = static_cast<int16_t>(byte() | (byte() << 8));
    switch (v) {
      case 32766: return 32767.0;
      case -32766: return -32767.0;
      default: return v / 8.0;  // eighths: near-coincident points are common
    }
  }
};

int gPolls = 0;
uint8_t InterruptAfterAWhile() { return ++gPolls > 60 ? 1 : 0; }
uint64_t gFailAt = 0;
bool FailOnce(uint64_t i) { return i != gFailAt; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  Reader in{data, size};
  const uint8_t options = in.byte();
  gPolls = 0;
  gFailAt = in.byte();
  if (options & 4) GeomSetInterruptCallback(InterruptAfterAWhile);
  CatchFailure([&] {
    GeomScope scope;
    GeomPath* path = NewGeomPath();
    int commands = 0;
    while (in.more() && commands++ < 400) {
      const uint8_t op = in.byte();
      CatchFailure([&] {
        switch (op & 3) {
          case 0: GeomPathMoveTo(path, in.coord(), in.coord()); break;
          case 1: GeomPathLineTo(path, in.coord(), in.coord()); break;
          case 2: {
            const double a = in.coord(), b = in.coord(), c = in.coord(), d = in.coord();
            GeomPathCurveTo(path, a, b, c, d, in.coord(), in.coord());
            break;
          }
          default: GeomPathClose(path); break;
        }
      });
    }
    if (options & 8) GeomSetAllocHook(FailOnce);
    const bool x = options & 1, y = options & 2;
    static const double kTolerances[5] = {0.125, 0.25, 0.41667, 0.625, 20};
    for (double tol : kTolerances) {
      CatchFailure([&] {
        GeomPath* work = GeomPathCopy(path);
        FreeGeomPath(GeomPathSimplify(work, tol, 20, 16, x, y));
        FreeGeomPath(work);
      });
    }
    CatchFailure([&] {
      GeomPath* work = GeomPathCopy(path);
      GeomPathInsertExtrema(work, true, true);
      FreeGeomPath(GeomPathSimplifyAuto(work, x, y, (options & 16) != 0));
      GeomPathMergeSegments(work, 1, true);
      GeomPathMergeFlatSegments(work, 0.5, false);
      GeomPathJoinPairs(work);
      FreeGeomPath(work);
    });
    CatchFailure([&] {
      GeomPathMergeSegments(path, GEOM_EPS, true);
      GeomPathJoinPairs(path);
    });
    GeomSetAllocHook(nullptr);
  });
  GeomSetAllocHook(nullptr);
  GeomSetInterruptCallback(nullptr);
  if (GeomLivePathCount() != 0 || GeomFitTableLive()) std::abort();
  return 0;
}
