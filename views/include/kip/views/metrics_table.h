// Editing in the metrics window: the metric table under the glyph line
// (MetricsDataView, class 196, a TextEditView), its row labels
// (MetricsInfoView, 197, an MView), and the glyph line's commands and keys.
//
// The table has one 121-pixel column per glyph of the window's line and
// five rows: the glyph as text, its advance, left sidebearing, right
// sidebearing and the kerning with the glyph before it.  One edit field
// lies over the selected cell; accepting it (Return, Tab, moving to another
// cell, leaving the table) turns the typed value into one undoable command
// of the document manager: 575 the advance (577 vertical), 1005 the left
// sidebearing ("Change offset": the outline moves, the advance follows),
// 575 the right sidebearing, 1021 the kerning ("Change kerning").  Values
// are internal units (16.16) shown in user units, "%6.3f" trimmed of
// leading blanks, trailing zeros and a trailing point, with the user's
// decimal separator.  Limits are the internal +-1000 units of every metric.
//
// The selection is the window's selection word (high half the column, -1
// none; low half the row 1-5, 0 the glyph without a cell, 0xFFFF nothing);
// the table keeps the selected column's left edge (KernSelectedXPos).
//
// MetricsDataView instance data after TextEditView's 128 bytes: font (128),
// font blackboard (132), document manager (136, counted), drawing buffer
// (140, counted: a BufferOverlay over the layer that paints the table),
// state flags (144, bit 0: repaint the buffer), column count (u16, 148),
// selected column x (16.16, 152), selection (156), glyph list (160,
// counted), receiver flags (164: bit 0 the window's facts, bit 1
// "DictChanged"), vertical (u8, 168), window (172).
//
// The table follows the window's facts on the font's blackboard
// ("KernChars", "KernSelection", "KernSelectedXPos", "UseKerning",
// "VerticalMode", "UpdateMenus"; see metrics_window.h) while its window is
// key; the window tells it directly otherwise.  Becoming key it fills the
// Magnification menu (700) from "MetricsMagnifyMenu".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

class QImage;

namespace kip {

struct MetricColumn {
  Obj character = nullptr;  // held by the glyph list
  int32_t number = -1;      // charNum
  Fixed advance = 0, left = 0, right = 0, kerning = 0;  // internal units
};

enum MetricRow : int32_t { kRowGlyph = 1, kRowAdvance = 2, kRowLeft = 3, kRowRight = 4, kRowKerning = 5 };
constexpr int32_t kMetricColumnWidth = 121;
constexpr int32_t kMetricRowHeight = 14;
constexpr uint32_t kNoRow = 0xFFFF;
constexpr Fixed kMetricLimit = 1000 * kFixedOne;  // every metric's bound

// Menu commands 274 and 290 of the glyph line.
KIP_SELECTOR(DoNextKerningPair, 1370, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoPrevKerningPair, 1371, void(Obj, int32_t, int16_t))
// (view, column, values): stored into the column and every column showing
// the same glyph; the kerning into every column (the first excepted) with
// the same pair.
KIP_SELECTOR(MetricsSetData, 1372, void(Obj, int32_t, const MetricColumn*))
// (view, column, out): false for a column at or beyond the count.
KIP_SELECTOR(MetricsGetData, 1373, bool(Obj, int32_t, MetricColumn*))
KIP_SELECTOR(MetricsAcceptCell, 1374, bool(Obj))
KIP_SELECTOR(MetricsForceUpdate, 1375, void(Obj))
KIP_SELECTOR(MetricsDataViewSetup, 1376, void(Obj))
// (class, frame, window, font): the table of a metrics window.
KIP_SELECTOR(NewMetricsDataView, 1377, Obj(ClassIndex, const FixRect*, Obj, Obj))

// Installs MetricsDataView and MetricsInfoView and the glyph line's
// commands and keys (the metrics window's installer calls it).
void InstallMetricsTableClasses();
void InstallMetricsKeys();
Obj NewMetricsInfoView(const FixRect& frame, Obj window);

// ---- the table ----
// Loads the columns from the window's glyph list (the window calls it when
// the list, the kerning switch or the mode changed).
void MetricsTableLoad(Obj table);
// The window's selection changed: the cell text follows.
void MetricsTableSelectionChanged(Obj table);
int32_t MetricsTableColumnCount(Obj table);
Fixed MetricsTableSelectedX(Obj table);
// Posts x as the window's "KernSelectedXPos" (the table takes it from there).
void MetricsTableSetSelectedX(Obj table, Fixed x);
// Whether the table hears the window's facts on the font's blackboard.
bool MetricsTableListening(Obj table);
// The text the selected cell shows when nothing was typed.
std::string MetricsTableCellText(Obj table);
// The field's text (what was typed), and typing a whole text into it.
std::string MetricsTableEditText(Obj table);
void MetricsTableType(Obj table, const std::string& text);
// Selects a cell as a click would (accepting the pending edit first).
void MetricsTableSelectCell(Obj table, int32_t column, int32_t row);
// Formats an internal value as the cells show it, in the font's user em.
std::string MetricsFormatValue(Obj font, Fixed value);
// Parses a typed value into internal units; false when it is not a number.
bool MetricsParseValue(Obj font, const std::string& text, Fixed* out);
// Paints the whole table as a paint does (tests, benchmarks); the number
// of times the buffer was painted.
QImage MetricsTableRender(Obj table);
int64_t MetricsTableBufferPaints(Obj table);

// The commands every metric edit builds and performs through the manager:
// the advance (575, 577 vertical) or the left sidebearing (1005: the
// outline moves by d and the advance grows by d; vertically vertWidth and
// vertOrigin) changed by d; the kerning pair set to value (1021).

// Runs fn with the font's history current (the manager's font blackboard
// on top of the application's stack), as it is while a metrics window is
// key: the window's commands and its Undo and Redo always use that history.
void MetricsInFontHistory(Obj manager, const std::function<void()>& fn);
// The command Undo (redo false) or Redo would take back in the window.
Obj MetricsWinUndoCommand(Obj window, bool redo);
void MetricsChangeAdvance(Obj manager, Obj character, Fixed d, bool vertical);
void MetricsChangeLeft(Obj manager, Obj character, Fixed d, bool vertical);
// Vertical mode: the top moved by d (vertOrigin and vertWidth grow by d,
// the bottom stays), command 577.
void MetricsChangeVerticalTop(Obj manager, Obj character, Fixed d);
void MetricsChangeKerning(Obj manager, Obj kerning, int32_t first, int32_t second, Fixed value);

// ---- commands and keys of the glyph line ----
// The window's selected glyph replaced by the glyph step numbers further in
// the font (wrapping at maxChars; missing glyphs are made).
void MetricsReplaceSelectedGlyph(Obj window, int32_t step);
// One metric of glyph index changed by amount user units (row 1 replaces
// the selected glyph by amount steps; rows 2-4 advance and sidebearings,
// clamped so the advance stays in 0..1000; row 5 the kerning with the glyph
// before, clamped to +-1000).  One undoable command.
void MetricsNudgeValue(Obj window, int32_t index, int32_t row, int32_t amount);
// Steps the pair ending at the selected glyph through the font's kerning
// pairs (see README).
void MetricsGotoKerningPair(Obj window, bool backwards);
// Equalizes the selected glyph's sidebearings (580): the outline centred in
// its advance, or with alt the advance moved so the right sidebearing
// equals the left one.
void MetricsCenterSelected(Obj window, bool alt);
// The glyph line's key handling (as MRespKeyDown with these modifiers).
void MetricsLineKey(Obj window, int32_t key, uint16_t modifiers);
// Undo and Redo named and enabled for the window's last command (570, 575,
// 577, 580, 1005, 1021, 1022 only) and the line's commands enabled.
void MetricsMenuState(Obj window, bool firstPass);
// Commands the line accepts in the Undo item.
bool MetricsUndoableNumber(int32_t number);

}  // namespace kip
