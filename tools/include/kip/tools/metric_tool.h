// The metric tool (MetricTool, class 216, a ControlTool): the tool of the
// metrics window's glyph line.  A click on a glyph's outline selects the
// glyph; a drag of the selected glyph's left or right sidebearing line, its
// kerning marker or its body changes the advance, a sidebearing, the
// kerning or the outline's place; the metric table shows the values live
// and the release performs one undoable command (1005, 575, 577, 1021 or
// 1022 "Move").
//
// The drag state is one program-wide record, reset at every ToolBegin.
// Hit kinds: 0x100 the body, 0x200 the left line, 0x400 the right line,
// 0x800 the kerning marker.  Handles are taken within 4 pixels across (11
// pixels from the view's top and bottom when the marker lines are off);
// the click slop is 10 pixels or one second (Alt skips it); with snap on
// the resulting metric is the nearest multiple of the grid (preference 3).
#pragma once

#include <cstdint>
#include <functional>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// Makes the singleton (cursor "arrow") and makes it the glyph lines' tool.
// Idempotent.
Obj MakeMetricTool();

struct MetricDragState {
  int32_t kind = 0;       // 0x100 body, 0x200 left, 0x400 right, 0x800 kerning
  uint32_t flags = 0;     // feedback flags
  int32_t column = -1;    // the hit glyph's index in the line
  Fixed dx = 0, dy = 0;   // the delta applied at the last feedback step
  bool slop = false;
  bool snap = false;
};
MetricDragState MetricToolState();

// The seconds clock of the click slop (null restores the steady clock).
void SetMetricToolClock(std::function<double()> clock);

}  // namespace kip
