// The tool whose readout a bitmap window's information view draws.
//
// BMViewGetInfoTool(view): none for none; the tool the view holds at the
// moment of the call when the view has an information view; none when it
// has none.  No reference changes hands: a caller that keeps the tool
// retains it.  The bitmap view (BitmapView, class 184) lends its two
// members through the routines the bitmap library installs; until then
// every view answers none.
#pragma once

#include "kip/runtime/object.h"

namespace kip {

struct BitmapViewMembers {
  Obj (*currentTool)(Obj view) = nullptr;  // the tool the view holds
  Obj (*infoView)(Obj view) = nullptr;     // its information view, or none
};
void SetBitmapViewMembers(const BitmapViewMembers& members);

Obj BMViewGetInfoTool(Obj view);

}  // namespace kip
