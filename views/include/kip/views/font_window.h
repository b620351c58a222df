// The font window (FontWin, class 176, a VNWindow) and its glyph overview
// (FontView, class 178, a VNView): every character code of a document's
// font as a cell of a grid, with a label strip and an antialiased preview
// of the glyph, the selection, the readouts of the toolbar and the glyph
// search.
//
// The grid is row based: cell i is in row i / columns and column
// i % columns; the view is exactly the grid area of the window and keeps a
// 32-bit top row, and the window's vertical bar scrolls whole rows.  No
// grid position passes through 16.16 coordinates, so a font of 65,536
// cells lays out in as few columns as the window is wide.  Cells are
// 45 x 59 units: a 16-unit label strip over a 43-unit glyph area.
//
// FontView instance data (after VNView's 108 bytes): font (handle, 108),
// selection BitArray (112), marks BitArray (116), font blackboard (120),
// cell count (124), anchor (128), current (132), columns (136), rows (140),
// redraw flags (144), drag mode (byte, 148), registration flags (152),
// selection list (156), drag count (160), top row (164).
//
// FontWin instance data (after VNWindow's 42 bytes): document (handle,
// counted, 42), font (counted, 46), overview (48 -> 50, not counted),
// toolbar (54, reserved), resize flags (u16, 58).  The toolbar's state
// (readouts, summary, search field) is kept beside the window object.
//
// The encoding of a window's font is looked up per call from the font
// itself ("Encoding"); no registry slot is shared between windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

class QScrollBar;

#include <QFont>
#include <QString>

namespace kip {

// Commands of the glyph overview (responder commands: receiver, argument,
// modifiers): 210 Select all, 215 Select search results, 270 Next glyph,
// 280 Previous glyph, Return's open, Alt+double click's bitmap open; the
// font blackboard's receiver; the window's DoOpenOutlineChar (code).
KIP_SELECTOR(DoSelectAll, 980, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoSelectSearchResults, 981, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoNextChar, 982, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoPrevChar, 983, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoNewOutline, 984, void(Obj, int32_t, int16_t))
KIP_SELECTOR(BBReceiver, 985, void(Obj, Obj, Obj))
KIP_SELECTOR(DoOpenOutlineChar, 986, Obj(Obj, int32_t))
KIP_SELECTOR(DoNewBitmap, 987, void(Obj, int32_t, int16_t))
// Actions of the toolbar's controls, performed by the window (receiver,
// the control's handle, modifiers), and the window's DoOpenBitmapChar.
KIP_SELECTOR(SetLabelMode, 1253, void(Obj, int32_t, int16_t))
KIP_SELECTOR(SetSelectionInfoMode, 1254, void(Obj, int32_t, int16_t))
KIP_SELECTOR(AddSelectionInfo, 1255, void(Obj, int32_t, int16_t))
KIP_SELECTOR(SetSearchFilter, 1256, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoOpenBitmapChar, 1257, Obj(Obj, int32_t))

// ---- geometry ----
constexpr int kCellWidth = 45;
constexpr int kCellHeight = 59;
constexpr int kLabelHeight = 16;
constexpr int kGlyphAreaHeight = 43;
constexpr int kToolbarHeight = 45;
constexpr int kMaxColumns = 32;      // 1,440 units of width
constexpr int kGridDefaultWidth = 720;
constexpr int kGridDefaultHeight = 399;

// Columns that fit a width: (w + 1) / 45, truncated.
int32_t FontViewColumnsFor(int32_t width);
// The window's client size snapped to whole cells: columns from the width
// (at most 32, at least 1), rows from the height (at least 1, at most the
// rows the cells need).  scrollBar is the bar's width.
struct GridSize {
  int32_t width = 0, height = 0, columns = 0, rows = 0;
};
GridSize FontWinSnapSize(int32_t cellCount, int32_t width, int32_t height, int32_t scrollBar);

// ---- label and readout modes ----
// Label modes 1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15, 16 ("ViewByMenu").
bool IsLabelMode(int32_t mode);
// The document's label mode: tag 25, else preference 63; an invalid value
// below 16 is raised to the next valid one and stored back; above 16 reads
// as 2 and is kept.
int32_t FontWinDocLabelMode(Obj doc);
void FontWinStoreLabelMode(Obj doc, int32_t mode);
const char* LabelModeText(int32_t mode);        // "" for none
const char* SelectionInfoText(int32_t mode);    // "SelectionInfoMenu": 1..10, 12 "Remove item"
std::string InfoItemLongLabel(int32_t mode);    // text + ":"
std::string InfoItemShortLabel(int32_t mode);   // "N.", "L.S.B.", "U.N."
int32_t InfoItemNarrowWidth(int32_t mode);      // in widths of "W"
int32_t InfoItemWideWidth(int32_t mode);

// The text a cell's label strip shows in a label mode (font's encoding
// looked up from the font).
std::string FontViewLabelText(Obj font, int32_t code, int32_t mode);
// The label as a cell shows it: a text wider than the cell is cut at its
// end with an ellipsis ("quotedbll…").
QString FontViewCellLabel(Obj font, int32_t code, int32_t mode);
// The label's font (11-pixel "Arial", fontconfig's Liberation Sans).
QFont FontViewLabelFont();
// The value text of a readout mode 1..10 for one glyph ("" otherwise).
std::string SelectionInfoValue(Obj font, Obj glyph, int32_t mode);

// ---- the window ----
void InstallFontWindowClasses();
// Builds the font window of a document (its title set, shown in front).
Obj FontWinOpenDocument(Obj doc);
Obj NewFontWin(Obj doc);
Obj FontWinDoc(Obj window);
Obj FontWinFont(Obj window);
Obj FontWinView(Obj window);
QScrollBar* FontWinScrollBar(Obj window);
// The glyph overview of the window showing the font (none when none).
Obj FindFontWinOfDoc(Obj font);
Obj FontWinOfView(Obj view);
void FontWinUpdateTitle(Obj window);
// Object: a font window, a document or a font.
void FontWinRefresh(Obj object, bool title, bool recount, bool redraw, bool recountDict);
Obj FontWinSelectionOfFont(Obj font);

// Toolbar state: the readouts in toolbar order, then the summary.
struct InfoItem {
  int32_t mode = 0;  // 1..10
  std::string text;
  bool visible = true;
  int32_t width = 0;  // in widths of "W"
};
std::vector<InfoItem> FontWinReadouts(Obj window);
InfoItem FontWinSummary(Obj window);
void SetInfoViewStuff(Obj window);
// The plus button's menu: adds a readout of the mode (1..10).
void AddSelectionInfo(Obj window, int32_t mode);
// A readout's menu: item 1..10 changes its mode, 12 removes it.
void SetSelectionInfoMode(Obj window, int32_t index, int32_t item);
// The shrink timer's work (runs 10 s after a readout grew).
void FontWinShrinkInfoItems(Obj window);
bool FontWinShrinkPending(Obj window);
// The "View By" control.
void SetLabelMode(Obj window, int32_t mode);
// The search field: mode 0..3 (its value is mode x 65,536) and text.
void SetSearchFilter(Obj window, int32_t mode, const std::string& text);

// The toolbar (an MToolbar over the top 45 units): the View By item, the
// summary, one MLinkValue per readout, the plus button and the search
// field, laid out by priority.  None before the window has a host.
struct FontWinToolbarItems {
  Obj toolbar = nullptr, viewBy = nullptr, summary = nullptr, plus = nullptr, search = nullptr;
  std::vector<Obj> readouts;  // in toolbar order
};
FontWinToolbarItems FontWinToolbar(Obj window);
// Ctrl+F: gives the keyboard focus to the window's search field.
void FontWinFocusSearch(Obj window);

// Opening glyphs: an outline window of the code as a child of the font
// window.  Until the outline window exists, the installed routine makes
// it; without one a plain document window titled "<font window title>:
// <glyph name>" stands for it.
using OutlineWindowMaker = Obj (*)(Obj fontWindow, int32_t code);
void SetOutlineWindowMaker(OutlineWindowMaker maker);
Obj DoOpenOutlineChar(Obj window, int32_t code);
// Opening a glyph's bitmap window: the installed routine makes it (none:
// nothing to open); it gets this window's title (WinParentTitle) and comes
// to the front, and is closed again when that fails.  Without a routine
// (no bitmap window in this build) it fails with kFailNoBitmapWindow.
using BitmapWindowMaker = Obj (*)(Obj fontWindow, int32_t code);
void SetBitmapWindowMaker(BitmapWindowMaker maker);
bool BitmapWindowInstalled();  // whether a routine is installed
constexpr int16_t kFailNoBitmapWindow = 11523;
Obj DoOpenBitmapChar(Obj window, int32_t code);

// Closing because memory ran out: asks whether to save first ("Yes"
// saves, then closes; "No" discards the temporary file and closes); any
// other answer, Escape included, keeps the window.  A failed save keeps it
// too.  Answers whether the window closed.  Only the memory relief of a
// real out-of-memory failure takes this path; an ordinary close asks Save,
// Don't Save or Cancel whatever failure happened before.
bool FontWinCloseForLowMemory(Obj window);

// Installs what the rest of the program asks of the font windows: the
// model's window refresh and the list of open documents, the save-time
// refresh, the shell's document hooks (unsaved count, discard all), the
// close of an MDI child, memory relief, and File > New making a new
// document in a font window.
void InstallFontWindowServices();
// Registers the window classes' and these services' start-up initialisers
// (the program calls it before its class set-up).
void RegisterFontWindowInitializers();

// Licence warnings and multiple-master calls (subsystems not built yet).
// Closing a font window also removes its font's blend links.
struct FontWinHooks {
  std::function<void(Obj window)> eulaWarningAttach;
  std::function<void(Obj font, Obj window)> eulaWarningShow;
  std::function<void(Obj window)> eulaWarningCloseFor;
  std::function<void(Obj font)> eulaWarningForget;
  std::function<void(Obj doc)> multiMasterDetach;
};
void SetFontWinHooks(FontWinHooks hooks);
FontWinHooks GetFontWinHooks();

// ---- the glyph overview ----
int32_t FontViewCellCount(Obj view);
int32_t FontViewColumns(Obj view);
int32_t FontViewRows(Obj view);
int32_t FontViewTopRow(Obj view);
int32_t FontViewVisibleRows(Obj view);
int32_t FontViewAnchor(Obj view);
int32_t FontViewCurrent(Obj view);
int32_t FontViewDragCount(Obj view);
bool FontViewIsSelected(Obj view, int32_t cell);
bool FontViewIsMarked(Obj view, int32_t cell);
int32_t FontViewSelectedCount(Obj view);
bool FontViewIsSingleSelection(Obj view);
// The cell at a view point, -1 outside every cell.
int32_t FontViewCellAt(Obj view, Fixed x, Fixed y);
// The cell's rectangle in view coordinates (false when its row is not
// within the visible rows).
bool FontViewCellRect(Obj view, int32_t cell, FixRect* out);
void FontViewScrollToCell(Obj view, int32_t cell);
void FontViewSetTopRow(Obj view, int32_t row);
void FontViewSelectOnly(Obj view, int32_t cell);
void FontViewMoveSelection(Obj view, int32_t delta, bool extend);
// Posts "CharSelection" (built from the selected cells; empty cells get
// characters) and refreshes the window's readouts.
Obj FontViewPostSelection(Obj view, int invalidate);
Obj FontViewGetSelection(Obj view);
void FontViewSetFilter(Obj view, int32_t value, const std::string& text);
void FontViewRecount(Obj view, bool checkChars);
void FontViewRemapSelection(Obj view, Obj newEncoding);
void FontViewAddMiscFlag(Obj view, int32_t bits);
// Select all: with all set, every cell, else every code with a character
// (and background character).  Over kSelectAllLimit cells is a failure
// (code kFailTooManyGlyphs) and changes nothing.
constexpr int32_t kSelectAllLimit = 32767;
constexpr int16_t kFailTooManyGlyphs = 11520;
void FontViewSelectAll(Obj view, bool all);
// Pasting a bitmap into a glyph that cannot take one (not a memory failure).
constexpr int16_t kFailNoBitmapTarget = 11521;
void FontViewSelectSearchResults(Obj view);
// The application menu's state for the glyph overview: with keyOnly (on
// becoming key) Undo/Redo reset and the outline-only commands disabled;
// always the document items, Paste, the commands that need a selection,
// Select all, Select search results (any mark) and the Autohint check.
void FontViewMenuState(Obj view, bool keyOnly);

// Screen cache and previews.
void FontPurgeBitmaps(Obj font, bool free);
void FontViewMarkPreviewsStale(Obj font, bool redraw);
// The text of a glyph for the search (expression mode 0, 1, 2).
std::string FontViewSearchText(Obj font, int32_t code, int mode);

// Tiles (label strip 45 x 16, glyph area 45 x 43): the colour and edge.
struct TileColours {
  uint32_t fill, edge;  // 0xRRGGBB
};
TileColours CellTile(int index);  // 0..6 as resources 3000..3006

}  // namespace kip
