// Metrics > Auto kern... (530), Auto space... (540) and Set metrics...
// (570, Ctrl+Shift+M) of the document views: the metrics library's
// commands on the current font (fact "Font") with preference records 29,
// 30 and 51 and preference 12 (keep dialog settings).
//
// InstallKerningSpacingCommands installs the three methods on VNView, the
// records' defaults and load checks, the glyph sets' font-window selection,
// the metrics-file reader of "Kern pairs from file:" (formats' AFM, PFM and
// native readers) and its open prompt.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

// The three commands' selectors (menu items 530, 540 and 570).
KIP_SELECTOR(DoAutoKern, 1490, void(Obj, int32_t, int16_t))    // 530
KIP_SELECTOR(DoAutoSpace, 1491, void(Obj, int32_t, int16_t))   // 540
KIP_SELECTOR(DoSetMetrics, 1492, void(Obj, int32_t, int16_t))  // 570

void InstallKerningSpacingCommands();


}  // namespace kip
