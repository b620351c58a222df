// The port's further entries for the core (hit tests and the whole
// transform) and the installation of the screen form of both port tables.
#include "kip/platform/path.h"
#include "kip/platform/port.h"

namespace kip {

void FillPortExtraOps(PortExtraOps* ops) {
  PortExtraOps t;
  t.setMatrix = &PortSetMatrix;
  t.hitFill = &PortInFill;
  t.hitEOFill = &PortInEOFill;
  t.hitStroke = &PortInStroke;
  *ops = t;
}

void InstallScreenPortProcs() {
  FillPortOps(&ProcessPortOps());
  FillPortExtraOps(&ProcessPortExtraOps());
  SetPortProcsInitRoutine(&InstallScreenPortProcs);
}

}  // namespace kip
