// Element > Blend fonts... (command 452, "DoInterpolate"): the Blend Fonts
// dialog over the fonts of the open font windows, sorted by name, with the
// settings of preference record 41 (kept between runs while preference 12
// is set), then the blend.  UI thread only.
#pragma once

namespace kip {

// What the blend asks of the windows (new documents, managers, selections),
// the log, the open prompt of "Other..." and record 41's defaults and check.
void InstallBlendServices();
void DoInterpolate();

}  // namespace kip
