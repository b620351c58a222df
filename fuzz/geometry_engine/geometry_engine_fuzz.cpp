// Reads path commands from the input and runs the engine's operations on
// the result.  Each command is one byte (its low three bits choose move,
// line, curve, close, width, a new path or an interrupt) followed by its
// coordinates as 16-bit values; a few 16-bit values stand for NaN,
// infinities and coordinates at the edge of the font range.  Failures are
// the engine's answer to bad input and are caught here; crashes, sanitizer
// reports and hangs are findings.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/intersect.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"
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
      case -32768: return std::numeric_limits<double>::quiet_NaN();
      case -32767: return -std::numeric_limits<double>::infinity();
      case 32767: return std::numeric_limits<double>::infinity();
      case 32766: return 32767.0;
      case -32766: return -32767.0;
      default: return v / 4.0;  // quarter units: near-coincident points are common
    }
  }
};

int gPolls = 0;
uint8_t InterruptAfterAWhile() { return ++gPolls > 40 ? 1 : 0; }

void Exercise(kip::GeomPath* path) {
  using namespace kip;
  GeomPathDirection(path);
  GeomPathWindingAt(path, path->bounds.xMin + 1.5, path->bounds.yMin + 1.5);
  std::vector<GeomContour*> contours;
  for (GeomContour* c = path->contours; c && contours.size() < 8; c = c->next) contours.push_back(c);
  for (GeomContour* c : contours) {
    GeomContourIsSimple(c);
    GeomContourIsSliver(c, 0.01);
    for (GeomContour* d : contours) GeomContourRelation(c, d, (c->segmentCount & 1) != 0);
  }
  // Crossings of the first contours' segments, then again on the pieces.
  if (contours.size() >= 1) {
    GeomContour* a = contours[0];
    GeomContour* b = contours.back();
    int pairs = 0;
    GeomPoint sa = a->first->end;
    for (GeomSegment* s = a->first->next; s && pairs < 64; sa = s->end, s = s->next) {
      GeomPoint sb = b->first->end;
      for (GeomSegment* t = b->first->next; t && pairs < 64; sb = t->end, t = t->next, ++pairs) {
        GeomCubic x{sa, s->c1, s->c2, s->end}, y{sb, t->c1, t->c2, t->end};
        GeomCubic x1, x2, y1, y2;
        if (GeomCubicIntersect(x, y, x1, x2, y1, y2)) {
          if (!(x1.p3 == y1.p3) || !(x1.p3 == x2.p0)) std::abort();
          GeomCubic p1, p2, q1, q2;
          GeomCubicIntersect(x2, y2, p1, p2, q1, q2);
        }
      }
    }
  }
  GeomPath* copy = GeomPathCopy(path);
  GeomPathReverse(copy);
  GeomPathDirection(copy);
  FreeGeomPath(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kip;
  Reader in{data, size};
  gPolls = 0;
  CatchFailure([&] {
    GeomScope scope;
    GeomPath* path = NewGeomPath();
    int commands = 0;
    while (in.more() && commands++ < 200) {
      const uint8_t op = in.byte();
      CatchFailure([&] {
        switch (op & 7) {
          case 0: GeomPathMoveTo(path, in.coord(), in.coord()); break;
          case 1: GeomPathLineTo(path, in.coord(), in.coord()); break;
          case 2: {
            const double a = in.coord(), b = in.coord(), c = in.coord(), d = in.coord();
            GeomPathCurveTo(path, a, b, c, d, in.coord(), in.coord());
            break;
          }
          case 3: GeomPathClose(path); break;
          case 4: GeomPathSetWidth(path, in.coord()); break;
          case 5:
            Exercise(path);
            path = NewGeomPath();
            break;
          case 6: GeomSetInterruptCallback(InterruptAfterAWhile); break;
          default: GeomPathSetWindingRule(path, op >> 3); break;
        }
      });
    }
    GeomPathClose(path);
    Exercise(path);
  });
  GeomSetInterruptCallback(nullptr);
  if (GeomLivePathCount() != 0) std::abort();
  return 0;
}
