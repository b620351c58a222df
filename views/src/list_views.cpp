// ListView, StringListView, ProcView, StringListWindow and MultiSelWindow.
#include "kip/views/list_views.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kip/app/controls.h"
#include "kip/app/resources.h"
#include "kip/platform/doc_window_proc.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/views/font_window.h"
#include "kip/views/text_edit.h"

namespace kip {
namespace {

// ---- ListView layout ----
constexpr size_t kSizesOff = 100;  // 8-byte record of the width and height arrays
// The current, previous and anchor cells are stored whole, 20 bytes apart. The assertion below
// guards this spacing: a larger ListCell would run into the next record, and the anchor into the
// row count at 168.
constexpr size_t kCurrentOff = 108, kPreviousOff = 128, kAnchorOff = 148;
constexpr size_t kRowsOff = 168, kColsOff = 170, kRowHOff = 172, kColWOff = 174;
constexpr size_t kFlagsOff = 176, kModeOff = 178, kInsideOff = 180;
static_assert(sizeof(ListCell) == 20);

// ---- StringListView layout ----
// The selection record (8-byte pointer) holds the flags and the OK button.
constexpr size_t kStringsOff = 182, kSelRecOff = 186, kCountOff = 194;
// The selected count, the row selected last, and two single-byte flags.
constexpr size_t kSelectedOff = 196, kLastOff = 198, kSortedOff = 200, kCancelledOff = 201;

// ---- windows ----
constexpr size_t kWinListOff = 34;
constexpr size_t kProcOff = 100;

// The string list with the window texts: NewWindow takes items 1 and 2 for its first two buttons,
// 3 for the select-all button, and the title from an index its caller passes.
constexpr int16_t kStrList = 212;
// The client area works out at 10 + 215 + 10 + 90 + 10 = 335 units wide and 10 + 238 + 10 = 258
// high. The minimum of 17 rows at 14 units is exactly the list height of 238.
constexpr int32_t kButtonW = 90, kButtonH = 20, kListW = 215, kListH = 238, kMargin = 10, kMinRows = 17;
constexpr int32_t kClientW = kMargin + kListW + kMargin + kButtonW + kMargin;
constexpr int32_t kClientH = kMargin + kListH + kMargin;

// Individual column widths and row heights. Either array may be shorter than the grid; entries
// beyond its end use the view's default size.
struct Sizes {
  std::vector<int16_t> widths, heights;
};
// One word per string, in which bit 0 means selected.
struct SelectionFlags {
  std::vector<uint16_t> flags;
  uint32_t ok = 0;  // the OK button's handle
};

// The record lives on the heap and its pointer is kept as an integer in the object's data. The
// view owns it until FreeList.
Sizes* SizesOf(Obj v) { return reinterpret_cast<Sizes*>(GetField<uintptr_t>(v->data, kSizesOff)); }
int16_t I16(Obj v, size_t off) { return GetField<int16_t>(v->data, off); }
void SetI16(Obj v, size_t off, int32_t n) { SetField<int16_t>(v->data, off, static_cast<int16_t>(n)); }
ListCell CellAt(Obj v, size_t off) { return GetField<ListCell>(v->data, off); }
void SetCell(Obj v, size_t off, const ListCell& c) { SetField<ListCell>(v->data, off, c); }
uint16_t LFlags(Obj v) { return GetField<uint16_t>(v->data, kFlagsOff); }

int32_t ColumnWidth(Obj v, int i) {
  const Sizes* s = SizesOf(v);
  return s && i < static_cast<int>(s->widths.size()) ? s->widths[i] : I16(v, kColWOff);
}
int32_t RowHeight(Obj v, int i) {
  const Sizes* s = SizesOf(v);
  return s && i < static_cast<int>(s->heights.size()) ? s->heights[i] : I16(v, kRowHOff);
}
// Added up in 64 bits; CellInfo caps the sum before turning it into a 16.16 coordinate.
int64_t TotalWidth(Obj v) {
  int64_t t = 0;
  for (int i = 0; i < I16(v, kColsOff); ++i) t += ColumnWidth(v, i);
  return t;
}
int64_t TotalHeight(Obj v) {
  int64_t t = 0;
  for (int i = 0; i < I16(v, kRowsOff); ++i) t += RowHeight(v, i);
  return t;
}

// Fills in the bounds from the cell's row and column, and leaves them alone when it returns false.
// Coordinates grow upwards while rows count downwards: with the view's top at 100 and rows of 14,
// row 2 has its top at 72 and its bottom at 58. Columns start at 0.
bool Bbox(Obj v, ListCell* c) {
  const int rows = I16(v, kRowsOff), cols = I16(v, kColsOff);
  if (!c || c->row < 0 || c->column < 0 || c->row >= rows || c->column >= cols) return false;
  const FixRect b = MViewBounds(v);
  int64_t left = 0, down = 0;
  for (int i = 0; i < c->column; ++i) left += ColumnWidth(v, i);
  for (int i = 0; i < c->row; ++i) down += RowHeight(v, i);
  c->bounds.left = FixedFromInt(static_cast<int>(left));
  c->bounds.right = FixedFromInt(static_cast<int>(left + ColumnWidth(v, c->column)));
  c->bounds.top = b.top - FixedFromInt(static_cast<int>(down));
  c->bounds.bottom = c->bounds.top - FixedFromInt(RowHeight(v, c->row));
  return true;
}

// Left and top edges belong to the rectangle, right and bottom edges do not, so a point on the
// border of two neighbouring cells falls in just one of them.
bool Inside(const FixRect& r, Fixed x, Fixed y) { return x >= r.left && x < r.right && y > r.bottom && y <= r.top; }
bool SameCell(const ListCell& a, const ListCell& b) { return a.row == b.row && a.column == b.column; }

// Index along one axis: the first entry whose accumulated end reaches p.
int IndexAt(Obj v, int32_t p, bool columns, bool* inside) {
  const int n = columns ? I16(v, kColsOff) : I16(v, kRowsOff);
  const Sizes* s = SizesOf(v);
  const bool own = s && !(columns ? s->widths : s->heights).empty();
  // Without individual sizes one division finds the index: 30 units into rows of 14 is row 2. As
  // soon as the array has entries, the sizes must be summed instead.
  if (!own) {
    const int32_t unit = columns ? I16(v, kColWOff) : I16(v, kRowHOff);
    // A unit of zero or less cannot be divided by, so it yields n, which the next step turns into
    // the last entry and marks as outside.
    int idx = unit > 0 ? p / unit : n;
    if (idx >= n) idx = n - 1, *inside = false;
    return idx;
  }
  int32_t edge = 0;
  for (int i = 0; i < n; ++i) {
    edge += columns ? ColumnWidth(v, i) : RowHeight(v, i);
    // Strictly greater, so a point on an edge goes to the next entry: with widths 10 and 20,
    // position 10 is column 1.
    if (edge > p) return i;
  }
  *inside = false;
  return n - 1;
}

// Finds the cell at a point in view coordinates and also records it as the current one, so a
// lookup changes state. A point outside the grid yields the nearest cell with a false result,
// which lets a drag beyond the edge continue along the border cells.
bool CellInfo(Obj v, Fixed x, Fixed y, ListCell* out) {
  const int rows = I16(v, kRowsOff), cols = I16(v, kColsOff);
  ListCell found;
  bool inside = rows > 0 && cols > 0;
  if (inside) {
    const FixRect b = MViewBounds(v);
    const Fixed right = FixedFromInt(static_cast<int>(std::min<int64_t>(TotalWidth(v), kListMaxExtent)));
    const Fixed bottom = b.top - FixedFromInt(static_cast<int>(std::min<int64_t>(TotalHeight(v), kListMaxExtent)));
    // Right and bottom are exclusive, so clamping stops one step of 1/65536 unit inside them.
    // Without that step the clamped point would still lie outside the last cell.
    if (x < 0) x = 0, inside = false;
    if (x >= right) x = right - 1, inside = false;
    if (y > b.top) y = b.top, inside = false;
    if (y <= bottom) y = bottom + 1, inside = false;
    // Most moves stay within one cell, so the cached bounds are tried before the sizes are walked.
    // They hold only as long as the grid's geometry does not change.
    const ListCell current = CellAt(v, kCurrentOff);
    if (current.row >= 0 && Inside(current.bounds, x, y)) {
      found = current;
    } else {
      found.column = static_cast<int16_t>(IndexAt(v, (x >> 16), true, &inside));
      found.row = static_cast<int16_t>(IndexAt(v, ((b.top - y) >> 16), false, &inside));
      Bbox(v, &found);
    }
  }
  // The inside flag still describes the lookup before this one. The previous cell is therefore
  // replaced only by a cell that was really hit, not by one reached through clamping.
  if (I16(v, kInsideOff)) SetCell(v, kPreviousOff, CellAt(v, kCurrentOff));
  SetCell(v, kCurrentOff, found);
  SetI16(v, kInsideOff, inside ? 1 : 0);
  if (out) *out = found;
  return inside;
}

// Works out the smallest scroll that shows the cell, using the bounds the caller filled in.
// Vertical distance counts downwards: a cell bottom at 86 under a visible bottom of 100 gives dy =
// 14. If a cell overhangs on both sides, its left and bottom edges win.
void ScrollCell(Obj v, const ListCell* c) {
  if (!c || c->row < 0) return;
  FixRect vr{};
  if (!Send<sel::MViewGetVisibleRect_t>(v, &vr)) return;
  Fixed dx = 0, dy = 0;
  if (c->bounds.left < vr.left) dx = c->bounds.left - vr.left;
  else if (c->bounds.right > vr.right) dx = c->bounds.right - vr.right;
  if (c->bounds.bottom < vr.bottom) dy = vr.bottom - c->bounds.bottom;
  else if (c->bounds.top > vr.top) dy = vr.top - c->bounds.top;
  if (dx || dy) Send<sel::ApexViewLimitingScroll_t>(v, dx, dy);
}

// Goes through CellInfo and so also moves the current cell.
void ScrollAt(Obj v, Fixed x, Fixed y) {
  ListCell c;
  CellInfo(v, x, y, &c);
  ScrollCell(v, &c);
}

// Without an application hook no modifier counts as pressed.
uint16_t Modifiers() {
  const WindowAppHooks h = CurrentWindowAppHooks();
  return h.modifiers ? h.modifiers() : 0;
}

// Sets the tracking mode that MovedToCell follows for the rest of the drag, and applies the first
// selection change.
void BaseMouseDownCell(Obj v, ListCell* c, MouseEvent* e) {
  if (!(LFlags(v) & kLVMultiple)) {
    // A copy, because selecting the new cell overwrites the stored anchor, and the old one is
    // still needed for the deselect that follows.
    const ListCell anchor = CellAt(v, kAnchorOff);
    if (!SameCell(*c, anchor)) {
      Send<sel::LVSelectCell_t>(v, c, false);
      if (anchor.row >= 0) Send<sel::LVSelectCell_t>(v, &anchor, true);
    }
    SetI16(v, kModeOff, kLVTrackSingle);
    return;
  }
  const bool shift = e && ((e->modifiers & kModShift) || e->shift);
  // Shift on a selected cell starts a drag that removes cells; shift on an unselected one starts a
  // drag that adds them. Without shift this is false, so the drag adds to a selection emptied
  // first.
  const bool remove = shift && Send<sel::LVIsCellSelected_t>(v, c);
  SetI16(v, kModeOff, remove ? kLVTrackRemove : kLVTrackAdd);
  if (!shift) Send<sel::LVDeselectAll_t>(v);
  Send<sel::LVSelectCell_t>(v, c, remove);
}

// Carries on the drag in the mode chosen at mouse down. Selection messages go out only when the
// cell's state would change, so passing over a cell twice does not toggle it.
void MovedToCell(Obj v, ListCell* c) {
  if (!c || c->row < 0) return;
  const bool selected = Send<sel::LVIsCellSelected_t>(v, c);
  switch (I16(v, kModeOff)) {
    case kLVTrackSingle: {
      const ListCell anchor = CellAt(v, kAnchorOff);
      // The anchor is compared as well, because the plain ListView reports no cell as selected and
      // would otherwise select the same one again and again.
      if (!selected && !SameCell(*c, anchor)) {
        Send<sel::LVSelectCell_t>(v, c, false);
        if (anchor.row >= 0) Send<sel::LVSelectCell_t>(v, &anchor, true);
      }
      break;
    }
    case kLVTrackAdd:
      if (!selected) Send<sel::LVSelectCell_t>(v, c, false);
      break;
    case kLVTrackRemove:
      if (selected) Send<sel::LVSelectCell_t>(v, c, true);
      break;
    default: break;
  }
}

FixPoint ToView(Obj v, Fixed x, Fixed y) {
  FixPoint p{};
  Send<sel::MViewPointFromView_t>(v, nullptr, x, y, &p);
  return p;
}

// A press outside the cells switches tracking off, so later moves and the release of the same
// gesture do nothing. The view's handle is returned either way.
int32_t MouseDown(Obj v, MouseEvent* e) {
  const FixPoint p = ToView(v, e->x, e->y);
  ListCell c;
  if (!Send<sel::LVGetCellInfo_t>(v, p.x, p.y, &c)) {
    SetI16(v, kModeOff, kLVTrackNone);
    return static_cast<int32_t>(ObjectHandle(v));
  }
  Send<sel::LVMouseDownCell_t>(v, &c, e);
  return static_cast<int32_t>(ObjectHandle(v));
}

// Moves and idles: the cell under the mouse is scrolled into view; a new
// cell goes to the tracking step.
template <typename Step>
void Track(Obj v, Fixed x, Fixed y) {
  if (I16(v, kModeOff) == kLVTrackNone) return;
  // Read before the lookup, which overwrites the current cell; afterwards there would be nothing
  // left to compare with.
  const ListCell before = CellAt(v, kCurrentOff);
  const FixPoint p = ToView(v, x, y);
  ListCell c;
  // The result is ignored on purpose of tracking: outside the grid, the nearest cell continues the
  // drag and is scrolled into view.
  Send<sel::LVGetCellInfo_t>(v, p.x, p.y, &c);
  Send<sel::LVScrollCell_t>(v, &c);
  if (!SameCell(c, before)) Send<Step>(v, &c);
}

void MouseUp(Obj v, Fixed x, Fixed y) {
  if (I16(v, kModeOff) == kLVTrackNone) return;
  const FixPoint p = ToView(v, x, y);
  ListCell c;
  Send<sel::LVGetCellInfo_t>(v, p.x, p.y, &c);
  // Sent before the mode is reset, because the default handler ends up in MovedToCell, which does
  // nothing once tracking is off.
  Send<sel::LVMouseUpCell_t>(v, &c);
  SetI16(v, kModeOff, kLVTrackNone);
}

// Strict comparisons: rectangles that share only an edge do not meet, so an update of one row does
// not redraw its neighbours.
bool Meets(const FixRect& a, const FixRect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}
bool Within(const FixRect& a, const FixRect& outer) {
  return a.left >= outer.left && a.right <= outer.right && a.bottom >= outer.bottom && a.top <= outer.top;
}

// Sends LVDrawCell for the cells that are visible and touch an update rectangle. With no
// rectangles, or a count of zero or less, all visible cells are drawn.
void Draw(Obj v, const FixRect* rects, int16_t count) {
  FixRect visible{};
  Send<sel::MViewGetVisibleRect_t>(v, &visible);
  const int rows = I16(v, kRowsOff), cols = I16(v, kColsOff);
  if (rows <= 0 || cols <= 0) return;
  const uint16_t flags = LFlags(v);
  const bool byColumns = flags & kLVByColumns, span = flags & kLVSpanLine;
  // Cell edges once per draw: lefts of the columns, tops of the rows.
  const FixRect b = MViewBounds(v);
  // One entry more than there are cells, so index i + 1 is the far edge of cell i. Three rows of
  // 14 below a top of 42 give 42, 28, 14, 0.
  std::vector<Fixed> lefts(static_cast<size_t>(cols) + 1, 0), tops(static_cast<size_t>(rows) + 1, b.top);
  for (int i = 0; i < cols; ++i) lefts[i + 1] = lefts[i] + FixedFromInt(ColumnWidth(v, i));
  for (int i = 0; i < rows; ++i) tops[i + 1] = tops[i] - FixedFromInt(RowHeight(v, i));
  // The flag decides whether drawing runs column by column or row by row. When spanning, the inner
  // loop runs once, so a whole line gets a single message.
  const int outer = byColumns ? cols : rows, inner = span ? 1 : (byColumns ? rows : cols);
  Send<sel::MViewFocus_t>(v);
  // Focus has to be undone on both ways out, so the handler unfocuses and passes the exception on.
  try {
    FailFrame frame;
    for (int i = 0; i < outer; ++i) {
      for (int j = 0; j < inner; ++j) {
        ListCell c;
        c.row = static_cast<int16_t>(byColumns ? j : i);
        c.column = static_cast<int16_t>(byColumns ? i : j);
        // The order is left, bottom, right, top. When spanning, the message still carries the
        // bounds of the line's first cell; only the visibility tests use the whole line.
        c.bounds = {lefts[c.column], tops[c.row + 1], lefts[c.column + 1], tops[c.row]};
        FixRect area = c.bounds;
        if (span) {  // the whole column (or row)
          if (byColumns) area.top = tops[0], area.bottom = tops[rows];
          else area.left = lefts[0], area.right = lefts[cols];
        }
        if (!Meets(area, visible)) continue;
        if ((flags & kLVOnlyWhole) && !Within(area, visible)) continue;
        // Starts true when there is nothing to test against; otherwise the loop below stops at the
        // first rectangle that meets the area.
        bool hit = count <= 0 || !rects;
        for (int k = 0; !hit && k < count; ++k) hit = Meets(area, rects[k]);
        if (hit) Send<sel::LVDrawCell_t>(v, &c);
      }
    }
  } catch (...) {
    Send<sel::MViewUnfocus_t>(v);
    throw;
  }
  Send<sel::MViewUnfocus_t>(v);
}

// Checks the grid before any view exists, so a failure leaves no half-built object behind.
Obj NewList(ClassIndex cls, const FixRect* frame, int16_t rows, int16_t cols, const int16_t* widths, int16_t wn,
            const int16_t* heights, int16_t hn, int16_t rowH, int16_t colW, uint16_t flags) {
  // The unique pointer owns the arrays until the view takes them over, so an exception up to that
  // point does not leak them.
  auto sizes = std::make_unique<Sizes>();
  // Entries beyond the number of columns are dropped. The inner maximum is needed because a
  // negative count would give a range that ends before it starts.
  if (widths && wn > 0) sizes->widths.assign(widths, widths + std::min<int>(wn, std::max<int>(cols, 0)));
  if (heights && hn > 0) sizes->heights.assign(heights, heights + std::min<int>(hn, std::max<int>(rows, 0)));
  rows = std::max<int16_t>(rows, 0);
  cols = std::max<int16_t>(cols, 0);
  int64_t w = 0, h = 0;
  for (int i = 0; i < cols; ++i) w += i < static_cast<int>(sizes->widths.size()) ? sizes->widths[i] : colW;
  for (int i = 0; i < rows; ++i) h += i < static_cast<int>(sizes->heights.size()) ? sizes->heights[i] : rowH;
  // 16.16 coordinates hold 32,767 units: a larger grid would wrap.
  if (w > kListMaxExtent || h > kListMaxExtent || w < 0 || h < 0) RaiseFailure(kFailListTooLarge, 0);
  const FixRect whole{0, 0, FixedFromInt(static_cast<int>(w)), FixedFromInt(static_cast<int>(h))};
  // Without a frame the view is made exactly as large as its grid.
  Obj v = Send<sel::NewMView_t>(cls, frame ? frame : &whole);
  // Ownership passes to the view here; FreeList deletes the record.
  SetField<uintptr_t>(v->data, kSizesOff, reinterpret_cast<uintptr_t>(sizes.release()));
  const ListCell none;
  SetCell(v, kCurrentOff, none);
  SetCell(v, kPreviousOff, none);
  SetCell(v, kAnchorOff, none);
  SetI16(v, kRowsOff, rows);
  SetI16(v, kColsOff, cols);
  SetI16(v, kRowHOff, rowH);
  SetI16(v, kColWOff, colW);
  SetField<uint16_t>(v->data, kFlagsOff, flags);
  SetI16(v, kModeOff, 0);
  SetI16(v, kInsideOff, 0);
  return v;
}

// The pointer is zeroed after the delete, so a size lookup during the base class's teardown falls
// back to the default sizes instead of reading freed memory.
void FreeList(Obj v) {
  delete SizesOf(v);
  SetField<uintptr_t>(v->data, kSizesOff, 0);
  SendAs<sel::Free_t>(kClass_ApexView, v);
}

// ---- StringListView ----

SelectionFlags* SelOf(Obj v) { return reinterpret_cast<SelectionFlags*>(GetField<uintptr_t>(v->data, kSelRecOff)); }
Obj Strings(Obj v) { return GetObjField(v->data, kStringsOff); }
// The button is held by handle, not by a retained reference, and looked up on each use. A null
// result means there is no button to enable.
Obj OKButton(Obj v) { return SelOf(v) ? ObjectFromHandle(SelOf(v)->ok) : nullptr; }

int Count(Obj v) { return I16(v, kCountOff); }
// A row out of range, or a view without its record, counts as not selected.
bool IsSel(Obj v, int row) {
  const SelectionFlags* s = SelOf(v);
  return s && row >= 0 && row < static_cast<int>(s->flags.size()) && (s->flags[row] & 1);
}
// Returns empty text for a missing list, row or entry.
std::string StringAt(Obj v, int row) {
  Obj list = Strings(v);
  Obj s = list && row >= 0 && row < MListSize(list) ? MListAt(list, row) : nullptr;
  return s ? std::string(MStrView(s)) : std::string();
}
// The button follows the selected count, so this has to run after the count has been updated.
void EnableOK(Obj v) {
  if (Obj ok = OKButton(v)) Send<sel::MCtrlSetEnabled_t>(ok, I16(v, kSelectedOff) != 0);
}
void RedrawRow(Obj v, int row) {
  ListCell c;
  c.row = static_cast<int16_t>(row);
  c.column = 0;
  if (Bbox(v, &c)) Send<sel::MViewInvalidate_t>(v, &c.bounds);
}

// Keeps flag, count, redraw and OK button in step. Count and last row change only on a real
// transition, so selecting a row twice counts it once.
void SLSelectCell(Obj v, const ListCell* c, bool deselect) {
  if (!c) return;
  const int row = c->row;
  if (row >= 0 && row < Count(v)) {
    SelectionFlags* s = SelOf(v);
    const bool was = IsSel(v, row);
    if (!deselect && !was) {
      SetI16(v, kSelectedOff, I16(v, kSelectedOff) + 1);
      SetI16(v, kLastOff, row);
      // The flags array and the row count come from the same number in NewStrList, so a row that
      // passed the range check is a valid index here.
      s->flags[row] |= 1;
    } else if (deselect && was) {
      SetI16(v, kSelectedOff, I16(v, kSelectedOff) - 1);
      s->flags[row] &= ~1;
    }
    RedrawRow(v, row);
    EnableOK(v);
  }
  // The base method remembers a newly selected cell as the anchor, from which the arrow keys and
  // single selection continue.
  SendAs<sel::LVSelectCell_t>(kClass_ListView, v, c, deselect);
}

// Clears the flags directly instead of sending a message per row, and repaints only rows that were
// selected. The anchor stays, so keyboard movement continues from the same place.
void SLDeselectAll(Obj v) {
  SetI16(v, kSelectedOff, 0);
  SetI16(v, kLastOff, -1);
  if (SelectionFlags* s = SelOf(v))
    for (size_t i = 0; i < s->flags.size(); ++i)
      if (s->flags[i] & 1) {
        s->flags[i] &= ~1;
        RedrawRow(v, static_cast<int>(i));
      }
  EnableOK(v);
}

// Does nothing without the multiple-selection flag.
void SLSelectAll(Obj v) {
  if (!(LFlags(v) & kLVMultiple)) return;
  if (SelectionFlags* s = SelOf(v))
    for (size_t i = 0; i < s->flags.size(); ++i)
      if (!(s->flags[i] & 1)) {
        s->flags[i] |= 1;
        RedrawRow(v, static_cast<int>(i));
      }
  // Set outright rather than counted up, since all rows are now selected. The last row becomes 0,
  // which is what OK then reports.
  SetI16(v, kSelectedOff, Count(v));
  SetI16(v, kLastOff, 0);
  EnableOK(v);
}

void SLDrawCell(Obj v, const ListCell* c) {
  if (!c) return;
  // Works on a copy and recomputes its bounds from row and column, so the caller's cell stays
  // unchanged.
  ListCell cell = *c;
  if (!Bbox(v, &cell)) return;
  PortSetForeColor(PortColor{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
  PortFillRect(cell.bounds);
  PortSetForeColor(PortColor{0, 0, 0, 0xFFFF});
  std::string text = StringAt(v, cell.row);
  if (text.size() > 259) text.resize(259);
  const Fixed two = FixedFromInt(2);
  // Two units of margin left, right and above; the bottom edge stays where it is.
  const FixRect inset{cell.bounds.left + two, cell.bounds.bottom, cell.bounds.right - two, cell.bounds.top - two};
  PortSetTextFont("Arial", FixedFromInt(12));
  DrawLabelInRect(inset, text, true, 0);
  // Drawn last so that the highlight covers both the background and the text.
  if (IsSel(v, cell.row)) PortHighlightRect(cell.bounds);
}

void SLMouseDownCell(Obj v, ListCell* c, MouseEvent* e) {
  // An event of kind 2 triggers OK and leaves the selection as it is, so the row already selected
  // is the one reported.
  if (e && e->kind == 2) return Send<sel::OKAction_t>(v, 0, 0);
  SendAs<sel::LVMouseDownCell_t>(kClass_ListView, v, c, e);
}

// Selects row (keyboard): with multiple selection everything else goes;
// without it the previous anchor row goes when the row changed.
void KeySelect(Obj v, int row) {
  // Catches the -1 that TypeAheadRow returns for no match, and the out-of-range rows that the
  // arrow keys compute for an empty list.
  if (row < 0 || row >= Count(v)) return;
  ListCell c;
  c.row = static_cast<int16_t>(row);
  c.column = 0;
  Bbox(v, &c);
  // Copied before selecting, which moves the stored anchor to the new row.
  const ListCell anchor = CellAt(v, kAnchorOff);
  if (LFlags(v) & kLVMultiple) {
    // Deselecting has to come first, or it would clear the new row as well.
    Send<sel::LVDeselectAll_t>(v);
    Send<sel::LVSelectCell_t>(v, &c, false);
    Send<sel::LVScrollCell_t>(v, &c);
  } else if (row != anchor.row || !IsSel(v, row)) {
    // Selecting before deselecting moves the count from 1 to 2 and back to 1. The other order
    // would pass through 0 and briefly disable the OK button.
    Send<sel::LVSelectCell_t>(v, &c, false);
    if (anchor.row >= 0 && anchor.row != row) Send<sel::LVSelectCell_t>(v, &anchor, true);
    Send<sel::LVScrollCell_t>(v, &c);
  }
}

// Folds only the letters A to Z and leaves other bytes as they are, whatever the locale.
int Fold(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch; }

// Looks only at the first byte of each string, ignoring ASCII case, and returns -1 when no row
// fits.
int TypeAheadRow(Obj v, int32_t key) {
  const int n = Count(v);
  if (n <= 0) return -1;
  const int typed = Fold(static_cast<unsigned char>(key & 0xFF));
  if (key > 0xFF) return -1;
  auto first = [&](int row) {
    const std::string s = StringAt(v, row);
    // An empty string counts as 0 and so sorts before any typed character.
    return s.empty() ? 0 : Fold(static_cast<unsigned char>(s[0]));
  };
  if (GetField<uint8_t>(v->data, kSortedOff)) {
    // The first string whose first letter is not before the typed one;
    // past them all, the last string.
    int lo = 0, hi = n;
    // Rows before lo start before the typed letter, rows from hi on do not; this needs the strings
    // sorted without regard to case. For first letters a, c, f and a typed d, lo moves to 2, hi
    // follows to 2, and row 2 is the answer.
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (first(mid) < typed) lo = mid + 1;
      else hi = mid;
    }
    // A typed z leaves lo at 3 in that example, one past the end, and is brought back to row 2.
    return std::min(lo, n - 1);
  }
  // Unsorted: the first string starting with the letter, else none.
  for (int row = 0; row < n; ++row)
    if (first(row) == typed) return row;
  return -1;
}

// Turns keys into a row for KeySelect. Moves stop at the first and last row instead of wrapping:
// with five rows, Down on row 4 stays on row 4.
void SLKeyDown(Obj v, int32_t key) {
  const int n = Count(v);
  const int at = CellAt(v, kAnchorOff).row;
  switch (key) {
    case kKeyCodeOffset + kKeyTab:
      // Tab moves the selection like Down, and like Up with shift held.
      return KeySelect(v, (Modifiers() & kModShift) ? std::max(at - 1, 0) : std::min(at + 1, n - 1));
    case kKeyCodeOffset + kKeyUp: return KeySelect(v, std::max(at - 1, 0));
    case kKeyCodeOffset + kKeyDown: return KeySelect(v, std::min(at + 1, n - 1));
    case kKeyCodeOffset + 0x0A:
    case kKeyCodeOffset + kKeyReturn:
    case '\r':
    case '\n': return Send<sel::OKAction_t>(v, 0, 0);
    default: break;
  }
  // Control characters and the remaining offset key codes do not take part in type-ahead.
  if (key < 32 || key >= kKeyCodeOffset) return;
  KeySelect(v, TypeAheadRow(v, key));
}

// An empty list accepts the focus too, but has no row to prepare.
bool SLBecomeFirstResponder(Obj v) {
  if (Count(v) <= 0) return true;
  ListCell c;
  c.row = 0;
  c.column = 0;
  Bbox(v, &c);
  SetCell(v, kCurrentOff, c);
  Send<sel::LVScrollCell_t>(v, &c);
  // Only an empty selection gets row 0, so a selection made earlier survives a change of focus.
  if (I16(v, kSelectedOff) == 0) Send<sel::LVSelectCell_t>(v, &c, false);
  Send<sel::MViewInvalidate_t>(v, nullptr);
  return true;
}

// Ends the modal session with the row selected last, not with the number of rows: after selecting
// 2 and then 5 the result is 5. With nothing selected the window stays open.
void SLOK(Obj v, int32_t, int16_t) {
  SetField<uint8_t>(v->data, kCancelledOff, 0);
  if (I16(v, kSelectedOff) > 0) StopModal(I16(v, kLastOff));
}
// The result -1 cannot be mistaken for a row, and the flag records the cancellation for
// SLVCancelled.
void SLCancel(Obj v, int32_t, int16_t) {
  SetField<uint8_t>(v->data, kCancelledOff, 1);
  StopModal(-1);
}

Obj NewStrList(ClassIndex cls, const FixRect* frame, Obj strings, Obj ok, bool sorted) {
  const int32_t n = strings ? MListSize(strings) : 0;
  // Tested before the count is narrowed to 16 bits for the row count and the count field.
  if (n > kStrListMaxStrings) RaiseFailure(kFailListTooLarge, n);
  const FixRect f = frame ? *frame : FixRect{};
  // The single column takes the frame's width, rounded to whole units.
  const int16_t width = static_cast<int16_t>(std::lround(FixedToDouble(f.right - f.left)));
  Obj v = Send<sel::NewListView_t>(cls, frame, static_cast<int16_t>(n), int16_t(1), nullptr, int16_t(0), nullptr,
                                   int16_t(0), kStrListRowHeight, width, uint16_t(0));
  // Retained here and released in FreeStrList, so the caller may let go of its own reference.
  SetObjField(v->data, kStringsOff, strings ? ObjectRetain(strings) : nullptr);
  auto* sel = new SelectionFlags;
  sel->flags.assign(static_cast<size_t>(n), 0);
  SetField<uintptr_t>(v->data, kSelRecOff, reinterpret_cast<uintptr_t>(sel));
  sel->ok = ObjectHandle(ok);
  SetI16(v, kCountOff, n);
  SetI16(v, kSelectedOff, 0);
  SetI16(v, kLastOff, -1);
  SetField<uint8_t>(v->data, kSortedOff, sorted ? 1 : 0);
  SetField<uint8_t>(v->data, kCancelledOff, 0);
  // Needs the selection record and the count in place. As nothing is selected yet, the button
  // starts out disabled.
  EnableOK(v);
  return v;
}

// Releases what this class added, then calls FreeList directly, which frees the size arrays and
// passes on to the base class.
void FreeStrList(Obj v) {
  delete SelOf(v);
  SetField<uintptr_t>(v->data, kSelRecOff, 0);
  Obj strings = Strings(v);
  SetObjField(v->data, kStringsOff, nullptr);
  if (strings) ObjectRelease(strings);
  FreeList(v);
}

// ---- ProcView ----
ProcViewDraw ProcOf(Obj v) { return reinterpret_cast<ProcViewDraw>(GetField<uintptr_t>(v->data, kProcOff)); }

// ---- the windows ----

void FrameProc(Obj v, const FixRect*, int16_t) {
  Send<sel::MViewFocus_t>(v);
  PortSetForeColor(PortColor{0, 0, 0, 0xFFFF});
  FixRect b = MViewBounds(v);
  PortFrameRect(b);
  Send<sel::MViewUnfocus_t>(v);
}
void SeparatorProc(Obj v, const FixRect*, int16_t) {
  Send<sel::MViewFocus_t>(v);
  PortSetForeColor(PortColor{0x8000, 0x8000, 0x8000, 0xFFFF});
  const FixRect b = MViewBounds(v);
  PortFillRect(b);
  Send<sel::MViewUnfocus_t>(v);
}

// The procedure is a plain function pointer without captured state; it gets everything it needs
// from the view passed to it.
Obj NewProc(const FixRect& frame, ProcViewDraw proc) {
  Obj v = NewMViewWith(kClass_ProcView, frame);
  Send<sel::ViewSetProcs_t>(v, proc);
  return v;
}

// Builds the modal window around a string list: buttons, border, list and scroll view, plus a
// separator and a select-all button for the multiple-selection class. The caller receives a
// finished window, or an exception after the partial one has been freed.
Obj NewWindow(ClassIndex winCls, ClassIndex listCls, int16_t, Obj strings, int16_t titleIndex, bool sorted) {
  const int32_t n = strings ? MListSize(strings) : 0;
  // NewStrList repeats this test, but here it runs before a window exists that would need freeing.
  if (n > kStrListMaxStrings) RaiseFailure(kFailListTooLarge, n);
  Obj w = Send<sel::NewModalWindow_t>(winCls);
  try {
    FailFrame frame;
    std::string title = ResIndString(kStrList, titleIndex);
    Send<sel::MWinSetTitle_t>(w, &title);
    Send<sel::MWinSetSize_t>(w, FixedFromInt(kClientW), FixedFromInt(kClientH));
    Obj content = Send<sel::MWinGetContentView_t>(w);
    const Fixed top = FixedFromInt(kClientH), right = FixedFromInt(kClientW - kMargin);
    const Fixed bl = right - FixedFromInt(kButtonW);
    // Takes a distance from the top and converts it to upward coordinates. In a window 258 high,
    // 10 from the top gives a button from 228 to 248.
    auto buttonFrame = [&](int fromTop) {
      return FixRect{bl, top - FixedFromInt(fromTop + kButtonH), right, top - FixedFromInt(fromTop)};
    };
    // Created before the list, because the list takes the button's handle when it is made.
    Obj ok = NewMButtonWith(buttonFrame(kMargin), kButtonDefault, ResIndString(kStrList, 1).c_str());
    Obj cancel = NewMButtonWith(buttonFrame(kMargin + 30), kButtonPush, ResIndString(kStrList, 2).c_str());
    // The list: 215 units less the bar wide, 14 units a string, at least
    // 17 strings high.
    const Fixed bar = ScrollBarWidth();
    // With 5 strings the view is still 17 rows or 238 units high and fills the scroll area; with
    // 40 strings it is 560 high and scrolls.
    const int rows = std::max(n, kMinRows);
    const FixRect listFrame{0, 0, FixedFromInt(kListW) - bar, FixedFromInt(rows * kStrListRowHeight)};
    Obj list = Send<sel::NewStrLstView_t>(listCls, &listFrame, strings, ok, sorted);
    // The window's own reference, separate from the view tree's; FreeWindow releases it.
    SetObjField(w->data, kWinListOff, ObjectRetain(list));
    // Both buttons act on the list itself, so their actions arrive at SLOK and SLCancel.
    for (Obj b : {ok, cancel}) Send<sel::MCtrlSetTarget_t>(b, list);
    Send<sel::MCtrlSetAction_t>(ok, sel::OKAction);
    Send<sel::MCtrlSetAction_t>(cancel, sel::CancelAction);
    const FixRect svFrame{FixedFromInt(kMargin), FixedFromInt(kMargin), FixedFromInt(kMargin + kListW),
                          FixedFromInt(kMargin + kListH)};
    // One unit larger on each side, so the border line lies outside the scroll view and is not
    // covered by it.
    const FixRect around{svFrame.left - FixedFromInt(1), svFrame.bottom - FixedFromInt(1),
                         svFrame.right + FixedFromInt(1), svFrame.top + FixedFromInt(1)};
    // Added before the separator, which is also a ProcView: SLWFrameView takes the first of that
    // class.
    MViewAddSubview(content, NewProc(around, &FrameProc));
    MViewAddSubview(content, ok);
    MViewAddSubview(content, cancel);
    if (ClassIsKindOf(winCls, kClass_MultiSelWindow)) {
      uint16_t flags = 0;
      // Reads the flags first so that adding multiple selection keeps the others.
      Send<sel::LVGetSetFlags_t>(list, &flags, true);
      flags |= kLVMultiple;
      Send<sel::LVGetSetFlags_t>(list, &flags, false);
      const Fixed sepY = top - FixedFromInt(75);
      MViewAddSubview(content, NewProc(FixRect{bl, sepY - FixedFromInt(1), right, sepY}, &SeparatorProc));
      // Starts 10 units below the separator, 85 from the top.
      Obj all = NewMButtonWith(buttonFrame(75 + kMargin), kButtonPush, ResIndString(kStrList, 3).c_str());
      Send<sel::MCtrlSetTarget_t>(all, list);
      Send<sel::MCtrlSetAction_t>(all, sel::DoSelectAll);
      MViewAddSubview(content, all);
    }
    Obj sv = NewScrollView(kClass_ScrollView, kClass_ClipView, svFrame, false, true, list, w);
    Send<sel::ScrollViewSetCellSize_t>(sv, true, FixedFromInt(kStrListRowHeight), FixedFromInt(kStrListRowHeight));
    MViewAddSubview(content, sv);
    Send<sel::ScrollViewSetupScrollBars_t>(sv);
    Send<sel::MWinSetFirstResponder_t>(w, list);
  } catch (...) {
    ObjectFree(w);
    throw;
  }
  return w;
}

// Takes the window apart in a fixed order. Control targets are cleared first, since the buttons
// point at the list. The list reference is read before Free, after which the window's data must
// not be touched, and is released last so the list outlives the window's teardown.
void FreeWindow(Obj w) {
  if (Obj content = Send<sel::MWinGetContentView_t>(w)) ControlTreeClearTargets(content);
  Obj list = GetObjField(w->data, kWinListOff);
  SetObjField(w->data, kWinListOff, nullptr);
  SendAs<sel::Free_t>(kClass_ModalWindow, w);
  if (list) ObjectRelease(list);
}

// Finds the n-th view of a class in the content view's subviews.
Obj NthOfClass(Obj window, ClassIndex cls, int n) {
  Obj content = window ? Send<sel::MWinGetContentView_t>(window) : nullptr;
  Obj subs = content ? Send<sel::MViewGetSubviews_t>(content) : nullptr;
  // The counter drops only for views of the right class, because the conditions before it
  // short-circuit. With n = 0 the first match is returned.
  for (int32_t i = 0; subs && i < MListSize(subs); ++i)
    if (Obj v = MListAt(subs, i); v && ObjectIsKindOf(v, cls) && n-- == 0) return v;
  return nullptr;
}

// Registers the general behaviour on ListView and the string-specific overrides on StringListView,
// which leaves out drawing and mouse tracking and so relies on the ListView ones. Those reach the
// overrides because they go through Send instead of calling functions directly.
void Install() {
  InstallTextEditClasses();
  const ClassIndex l = kClass_ListView;
  SetMethod<sel::NewListView_t>(l, &NewList);
  SetMethod<sel::Free_t>(l, &FreeList);
  SetMethod<sel::LVGetSetFlags_t>(l, [](Obj v, uint16_t* f, bool get) {
    if (!f) return;
    if (get) *f = LFlags(v);
    else SetField<uint16_t>(v->data, kFlagsOff, *f);
  });
  SetMethod<sel::LVGetCellInfo_t>(l, &CellInfo);
  SetMethod<sel::LVGetCellBBox_t>(l, &Bbox);
  SetMethod<sel::LVScrollCell_t>(l, &ScrollCell);
  SetMethod<sel::LVScroll_t>(l, &ScrollAt);
  SetMethod<sel::LVMouseDownCell_t>(l, &BaseMouseDownCell);
  SetMethod<sel::LVMouseMovedToCell_t>(l, &MovedToCell);
  // Idle and mouse-up are passed on as moves, so a subclass that overrides only the move step
  // covers all three.
  SetMethod<sel::LVMouseIdleCell_t>(l, [](Obj v, ListCell* c) { Send<sel::LVMouseMovedToCell_t>(v, c); });
  SetMethod<sel::LVMouseUpCell_t>(l, [](Obj v, ListCell* c) { Send<sel::LVMouseMovedToCell_t>(v, c); });
  // The plain list keeps no selection, only the anchor, and a deselect leaves that unchanged.
  SetMethod<sel::LVSelectCell_t>(l, [](Obj v, const ListCell* c, bool deselect) {
    if (c && !deselect) SetCell(v, kAnchorOff, *c);
  });
  SetMethod<sel::LVIsCellSelected_t>(l, [](Obj, const ListCell*) { return false; });
  // Empty defaults, so the tracking and drawing code can send these to a class that does not
  // implement them.
  SetEmptyMethod<sel::LVDeselectAll_t>(l);
  SetEmptyMethod<sel::LVDrawCell_t>(l);
  SetEmptyMethod<sel::LVSelectAll_t>(l);
  SetMethod<sel::MViewDraw_t>(l, &Draw);
  SetMethod<sel::MRespMouseDown_t>(l, &MouseDown);
  SetMethod<sel::MRespMouseMoved_t>(l, [](Obj v, int16_t, Fixed x, Fixed y) { Track<sel::LVMouseMovedToCell_t>(v, x, y); });
  SetMethod<sel::MRespMouseIdle_t>(l, [](Obj v, Fixed x, Fixed y) { Track<sel::LVMouseIdleCell_t>(v, x, y); });
  SetMethod<sel::MRespMouseUp_t>(l, &MouseUp);

  const ClassIndex s = kClass_StringListView;
  SetMethod<sel::NewStrLstView_t>(s, &NewStrList);
  SetMethod<sel::Free_t>(s, &FreeStrList);
  SetMethod<sel::LVSelectCell_t>(s, &SLSelectCell);
  SetMethod<sel::LVIsCellSelected_t>(s, [](Obj v, const ListCell* c) { return c && IsSel(v, c->row); });
  SetMethod<sel::LVDeselectAll_t>(s, &SLDeselectAll);
  SetMethod<sel::LVSelectAll_t>(s, &SLSelectAll);
  SetMethod<sel::LVDrawCell_t>(s, &SLDrawCell);
  SetMethod<sel::LVMouseDownCell_t>(s, &SLMouseDownCell);
  SetMethod<sel::MRespKeyDown_t>(s, &SLKeyDown);
  SetMethod<sel::MRespAcceptsFirstResponder_t>(s, [](Obj) { return true; });
  SetMethod<sel::MRespBecomeFirstResponder_t>(s, &SLBecomeFirstResponder);
  // Returns a copy of the flags, which stays valid after the view is gone.
  SetMethod<sel::GetFlagList_t>(s, [](Obj v) { return SelOf(v) ? SelOf(v)->flags : std::vector<uint16_t>{}; });
  SetMethod<sel::OKAction_t>(s, &SLOK);
  SetMethod<sel::CancelAction_t>(s, &SLCancel);
  SetMethod<sel::ButtonAction_t>(s, [](Obj, int32_t, int16_t) {});
  SetMethod<sel::DoSelectAll_t>(s, [](Obj v, int32_t, int16_t) { Send<sel::LVSelectAll_t>(v); });

  const ClassIndex p = kClass_ProcView;
  SetMethod<sel::ViewSetProcs_t>(p, [](Obj v, ProcViewDraw proc) {
    SetField<uintptr_t>(v->data, kProcOff, reinterpret_cast<uintptr_t>(proc));
  });
  // A view whose procedure is null draws nothing.
  SetMethod<sel::MViewDraw_t>(p, [](Obj v, const FixRect* rects, int16_t count) {
    if (ProcViewDraw proc = ProcOf(v)) proc(v, rects, count);
  });

  const ClassIndex w = kClass_StringListWindow;
  SetMethod<sel::NewStrLstWin_t>(w, &NewWindow);
  SetMethod<sel::Free_t>(w, &FreeWindow);
  // The window forwards to its list, so callers can ask it without knowing the view inside.
  SetMethod<sel::GetFlagList_t>(w, [](Obj win) {
    Obj list = GetObjField(win->data, kWinListOff);
    return list ? Send<sel::GetFlagList_t>(list) : std::vector<uint16_t>{};
  });
  SetMethod<sel::DoSelectAll_t>(kClass_MultiSelWindow, [](Obj win, int32_t, int16_t) {
    if (Obj list = GetObjField(win->data, kWinListOff)) Send<sel::LVSelectAll_t>(list);
  });
}

}  // namespace

// May be called repeatedly and from several threads; registration runs once.
void InstallListViewClasses() {
  static std::once_flag once;
  std::call_once(once, Install);
}

int16_t LVRowCount(Obj v) { return I16(v, kRowsOff); }
int16_t LVColumnCount(Obj v) { return I16(v, kColsOff); }
int16_t LVTracking(Obj v) { return I16(v, kModeOff); }
ListCell LVAnchor(Obj v) { return CellAt(v, kAnchorOff); }
int32_t SLVSelectedCount(Obj v) { return I16(v, kSelectedOff); }
int32_t SLVLastSelected(Obj v) { return I16(v, kLastOff); }
bool SLVCancelled(Obj v) { return GetField<uint8_t>(v->data, kCancelledOff) != 0; }
Obj SLWListView(Obj window) { return window ? GetObjField(window->data, kWinListOff) : nullptr; }
// Finds a button by comparing its title with the string resource, using the item numbers from
// NewWindow: 1 for OK, 2 for cancel, 3 for select all. If two buttons share a title, the first one
// added is returned.
Obj SLWButton(Obj window, int item) {
  const std::string title = ResIndString(kStrList, static_cast<int16_t>(item));
  Obj content = window ? Send<sel::MWinGetContentView_t>(window) : nullptr;
  Obj subs = content ? Send<sel::MViewGetSubviews_t>(content) : nullptr;
  for (int32_t i = 0; subs && i < MListSize(subs); ++i)
    if (Obj v = MListAt(subs, i); v && ObjectIsKindOf(v, kClass_MButton) && Send<sel::MBtnGetTitle_t>(v) == title)
      return v;
  return nullptr;
}
Obj SLWScrollView(Obj window) { return NthOfClass(window, kClass_ScrollView, 0); }
Obj SLWFrameView(Obj window) { return NthOfClass(window, kClass_ProcView, 0); }

}  // namespace kip
