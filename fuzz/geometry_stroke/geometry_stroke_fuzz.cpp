// Reads contours with widths from the input and strokes them every way.
// The first byte chooses the options (bit 2 an interrupt after a while,
// bit 3 an allocation failure at the allocation the second byte counts to);
// the third byte is the stroke width in units.  Then each command is one
// byte (its low two bits choose move, line, curve or close; its high bits a
// segment width in units, 0 for none) followed by its coordinates as 16-bit
// values in eighths.  Failures are the engine's answer and are caught here;
// crashes, sanitizer reports, hangs and anything left live are findings.
#include <cstdint>
#include <cstdlib>

#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/stroke/stroke.h"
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
    return v / 8.0;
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
  const double width = in.byte();
  if (options & 4) GeomSetInterruptCallback(InterruptAfterAWhile);
  CatchFailure([&] {
    GeomScope scope;
    GeomPath* path = NewGeomPath();
    int commands = 0;
    while (in.more() && commands++ < 300) {
      const uint8_t op = in.byte();
      CatchFailure([&] {
        GeomPathSetWidth(path, (op >> 2) * 2.0);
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
    CatchFailure([&] { GeomPathNormalizeCurves(path); });
    for (int join = 0; join < 3; ++join) {
      for (int cap = 0; cap < 3; ++cap) {
        CatchFailure([&] { FreeGeomPath(ExpandStroke(path, width, join, 10, cap)); });
      }
      CatchFailure([&] { FreeGeomPath(ExpandStrokeMiter(path, width / 2, join, 10, join == 2)); });
      CatchFailure([&] { FreeGeomPath(ExpandStrokeMiter(path, -width / 2, join, 10, false)); });
    }
    CatchFailure([&] {
      GeomPath* out = NewGeomPath();
      for (GeomContour* c = path->contours; c; c = c->next) {
        OffsetContourSide(c, out, width, GEOM_JOIN_ROUND, 4, true, GeomContourDirection(c), true);
      }
      GeomPathRemoveSmallContours(out, 1);
      FreeGeomPath(out);
    });
    CatchFailure([&] { FreeGeomPath(GeomPathPenStroke(path, {width, width / 3}, {0.0625, -0.2}, true)); });
    CatchFailure([&] { FreeGeomPath(GeomPathPenStroke(path, {0, width}, {1, 0}, false)); });
    GeomSetAllocHook(nullptr);
  });
  GeomSetAllocHook(nullptr);
  GeomSetInterruptCallback(nullptr);
  if (GeomLivePathCount() != 0) std::abort();
  return 0;
}
