// List views and the string-list chooser windows.
//
// ListView (class 248, an ApexView) is a grid of cells: columns from x = 0
// to the right, rows from the top of the bounds downwards, each of a
// uniform size or of its own (per-column widths, per-row heights; entries
// missing from a short array take the uniform size).  It looks cells up at
// points, scrolls them into view, tracks the mouse (mode 1 single
// selection follows the mouse, 2 adds cells, 3 removes them) and draws the
// cells that meet the update area.  Flags: 0x1 draw column by column, 0x2
// only cells wholly visible, 0x4 one cell spans a whole column (or row),
// 0x10 several cells may be selected.
//
// StringListView (252) is one column of strings (rows of 14 units) with a
// selection flag per string, the OK button enabled exactly while something
// is selected, type-ahead (binary search in a sorted list; the first string
// starting with the letter, ignoring case, in an unsorted one), Tab,
// Shift-Tab, Up, Down and Return.  StringListWindow (254, a ModalWindow)
// and MultiSelWindow (262) put one in a modal window with OK and Cancel
// (and Select All); RunModal answers the chosen index or -1.  ProcView
// (253) draws through a procedure.
//
// A list frame is at most 32,767 units high or wide: NewListView and
// NewStrLstWin refuse a larger one with failure kFailListTooLarge (the
// 16.16 coordinates would wrap), so a chooser holds at most 2,340 strings.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/platform/responder.h"
#include "kip/platform/view.h"
#include "kip/runtime/object.h"

namespace kip {

enum ListViewFlags : uint16_t {
  kLVByColumns = 0x1,
  kLVOnlyWhole = 0x2,
  kLVSpanLine = 0x4,
  kLVMultiple = 0x10,
};
enum ListTracking : int16_t { kLVTrackNone = 0, kLVTrackSingle = 1, kLVTrackAdd = 2, kLVTrackRemove = 3 };

// A cell: its bounds in the view, row and column; no cell is row and
// column -1 with a zero rectangle.
struct ListCell {
  FixRect bounds{};
  int16_t row = -1;
  int16_t column = -1;
};

// A list whose frame would pass 32,767 units.
constexpr int16_t kFailListTooLarge = 11530;
constexpr int32_t kListMaxExtent = 32767;
constexpr int16_t kStrListRowHeight = 14;
constexpr int32_t kStrListMaxStrings = kListMaxExtent / kStrListRowHeight;  // 2,340

KIP_SELECTOR(NewListView, 1068,
             Obj(ClassIndex, const FixRect*, int16_t, int16_t, const int16_t*, int16_t, const int16_t*, int16_t,
                 int16_t, int16_t, uint16_t))
KIP_SELECTOR(LVGetSetFlags, 1069, void(Obj, uint16_t*, bool))
KIP_SELECTOR(LVGetCellInfo, 1070, bool(Obj, Fixed, Fixed, ListCell*))
KIP_SELECTOR(LVGetCellBBox, 1071, bool(Obj, ListCell*))
KIP_SELECTOR(LVScrollCell, 1072, void(Obj, const ListCell*))
KIP_SELECTOR(LVScroll, 1073, void(Obj, Fixed, Fixed))
KIP_SELECTOR(LVMouseDownCell, 1074, void(Obj, ListCell*, MouseEvent*))
KIP_SELECTOR(LVMouseMovedToCell, 1075, void(Obj, ListCell*))
KIP_SELECTOR(LVMouseIdleCell, 1076, void(Obj, ListCell*))
KIP_SELECTOR(LVMouseUpCell, 1077, void(Obj, ListCell*))
KIP_SELECTOR(LVSelectCell, 1078, void(Obj, const ListCell*, bool))
KIP_SELECTOR(LVIsCellSelected, 1079, bool(Obj, const ListCell*))
KIP_SELECTOR(LVDeselectAll, 1087, void(Obj))
KIP_SELECTOR(LVDrawCell, 1088, void(Obj, const ListCell*))
KIP_SELECTOR(LVSelectAll, 1089, void(Obj))
// (class, frame, MList of MString, OK button or none, sorted)
KIP_SELECTOR(NewStrLstView, 1090, Obj(ClassIndex, const FixRect*, Obj, Obj, bool))
// The selection flags, one per string (bit 0x1 selected).
KIP_SELECTOR(GetFlagList, 1091, std::vector<uint16_t>(Obj))
// Responder commands (receiver, argument, modifiers), the buttons' actions.
KIP_SELECTOR(OKAction, 1092, void(Obj, int32_t, int16_t))
KIP_SELECTOR(CancelAction, 1093, void(Obj, int32_t, int16_t))
KIP_SELECTOR(ButtonAction, 1094, void(Obj, int32_t, int16_t))
// (window class, list view class, window kind, MList of MString, title
// item of string list 212, sorted)
KIP_SELECTOR(NewStrLstWin, 1095, Obj(ClassIndex, ClassIndex, int16_t, Obj, int16_t, bool))
using ProcViewDraw = void (*)(Obj view, const FixRect* rects, int16_t count);
KIP_SELECTOR(ViewSetProcs, 1096, void(Obj, ProcViewDraw))

// Installs ListView, StringListView, ProcView and the two windows.
void InstallListViewClasses();

// Instance layout of ListView after ApexView's 100 bytes.
constexpr int16_t kListViewSize = 182;
constexpr int16_t kStringListViewSize = 202;

// Convenience reads for callers and tests.
int16_t LVRowCount(Obj view);
int16_t LVColumnCount(Obj view);
int16_t LVTracking(Obj view);
ListCell LVAnchor(Obj view);
int32_t SLVSelectedCount(Obj view);
int32_t SLVLastSelected(Obj view);
bool SLVCancelled(Obj view);
// The string-list window's list view, OK, Cancel and Select All buttons
// (none where the window has none), the scroll view and the frame view.
Obj SLWListView(Obj window);
Obj SLWButton(Obj window, int item);  // item 1 OK, 2 Cancel, 3 Select All
Obj SLWScrollView(Obj window);
Obj SLWFrameView(Obj window);

}  // namespace kip
