// What the bitmap window's information strip shows, for its readers.
#pragma once

#include <string>

#include "kip/runtime/object.h"

namespace kip {

// Field 0 to 3 of the strip: "Ascent: 9", "Descent: 3", "Offset: 1",
// "Width: 10" (trailing zeros removed); empty for anything else.
std::string BMInfoViewField(Obj infoView, int index);
// The tool's last readout ("12,-3"), empty before the first.
std::string BMInfoViewReadout(Obj infoView);
// Leaves the lock box's icons (309, 310) and the readout's picture (PNG
// 300) unloaded, as when the resources are missing: the box then shows
// "L" or "U".
void BMWinSetPicturesOff(bool off);

}  // namespace kip
