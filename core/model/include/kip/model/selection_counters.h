// Selection counters: what is selected in a glyph's outline and where it
// lies.  Menu enabling and the selection bounds use them through the path
// and list walks (PathTripleForAll, MListEach, CharEachComponent).
//
// Counts are 32-bit: a hostile glyph with more than 32,767 selected points
// or components counts on without wrapping.
#pragma once

#include <cstdint>

#include "kip/model/paths.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

struct SelectionCount {
  int32_t count = 0;         // selected items met
  int32_t lastIndex = 0;     // index of the last selected item met
  FixRect* bounds = nullptr; // when set, extended by every selected item
  int32_t lastFlags = 0;     // point (or path) flags of the last selected item
};

struct PathCensus {
  int32_t components = 0;
  int32_t selectedComponents = 0;
  int32_t openContours = 0;
  int32_t closedContours = 0;
  int32_t closedWithSelection = 0;  // closed contours holding a selected anchor
};

// PathTripleForAll callback (data: a SelectionCount): counts a triple whose
// anchor carries the selected flag 0x1; never stops the walk.
bool SelectedPointCounter(TripleVisit* visit, void* record);
// Resets the record (count 0, its bounds emptied) and counts the path's
// selected anchors; without a record a local one is used.  Answers count.
int32_t PathCountSelectedPoints(Obj path, SelectionCount* record);
// CharEachComponent callback (data: a SelectionCount): counts a component
// whose user path flag 0x1 is set; its box joins the bounds unless empty.
// Answers false so that the walk goes on.
bool SelectedComponentCounter(Obj component, int16_t index, void* record);
// MListEach callback over a glyph's path list (argument: a PathCensus*).
void PathListCensus(Obj path, intptr_t census, Obj list, int32_t index);

}  // namespace kip
