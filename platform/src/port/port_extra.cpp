// The port's further entries for the core (hit tests, path bounds, the whole
// transform) and the installation of the screen form of both port tables.
#include "kip/platform/path.h"
#include "kip/platform/port.h"

namespace kip {

namespace {
void ScreenPathBounds(FixRect* out) {
  *out = kFixRectEmpty;
  Obj path = PortCurrent().path;
  if (!path || MPathUsedBytes(path) == 0) return;
  Send<sel::MPathGetBBox_t>(path, out, &PortInverseMatrix());
}
}  // namespace

void FillPortExtraOps(PortExtraOps* ops) {
  PortExtraOps t;
  t.setMatrix = &PortSetMatrix;
  t.hitFill = &PortInFill;
  t.hitEOFill = &PortInEOFill;
  t.hitStroke = &PortInStroke;
  t.pathBounds = &ScreenPathBounds;
  *ops = t;
}

void InstallScreenPortProcs() {
  FillPortOps(&ProcessPortOps());
  FillPortExtraOps(&ProcessPortExtraOps());
  SetPortProcsInitRoutine(&InstallScreenPortProcs);
}

}  // namespace kip
