// The metrics window (MetricsWin, class 192, a VNWindow): a line of glyphs
// of one font with their advances and kerning, a sample-text line that
// chooses the glyphs, and a toolbar.
//
// Window > Open metrics window (Ctrl+K) in a font window opens it on the
// selected glyphs (the first 100).  Layout, top down: the toolbar (59
// pixels: "Text:" opens a sample-text file, up and down step its lines,
// "Show kerning" and "Vertical" switch), whose sample-text line
// (MetricsTextView, class 194, a TextEditView) fills the rest of it; the
// glyph line (MetricsOutlineView, class 195, a VNView) in a scroll view;
// under it a 70-pixel strip for the metric cells (view 1) and, at its
// left, 60 pixels of row titles.  The cells and titles are plain views
// here; the metric table fills them.
//
// The window owns the shared state: the glyph list (an MList of
// characters, at most what the text names), the selection word (high 16
// bits the selected glyph's index, -1 none; low 16 bits the selected row),
// the kerning and vertical switches and the loaded sample lines.  The text
// line and the file steps hand a new list to MetricsWinSetGlyphList; the
// glyph line redraws from the window's state and also when the font or a
// glyph of the line changes ("DictChanged" on the font's blackboard).
//
// MetricsWin instance data after VNWindow's 42 bytes: glyph line view
// (42), text view (46), glyph list (50, counted), selection word (54),
// document manager (58, counted), font (62), kerning switch (66), vertical
// switch (70), current sample line (74), flags (78).
//
// MetricsOutlineView instance data after VNView's 108 bytes: font (108,
// counted), window (112), flags (116: 1 out of date, 4 metric lines, 8
// dotted marker lines), font blackboard (120), summed Ctrl+wheel delta
// (124), kerning shown (u8, 128), vertical mode (u8, 129).
//
// MetricsTextView instance data after TextEditView's 128 bytes: font
// (128), window (132), flags (136).
//
// Coordinates of the glyph line: the font's internal em in 16.16, y up;
// the pen starts at x = 20 (kMetricsLineStart); the scale is pixels per
// internal unit, 0.5 to 128 (8 = 100 %).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QRectF>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

class QImage;
class QPainter;
class QTransform;

namespace kip {

// Toolbar actions (responder commands; the argument is the control).
KIP_SELECTOR(DoOpenFile, 1034, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoNextPreviousLine, 1035, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoKerningOnOff, 1036, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoVerticalModeOnOff, 1037, void(Obj, int32_t, int16_t))

constexpr int32_t kMetricsToolbarHeight = 59;
constexpr int32_t kMetricsCellsHeight = 70;
constexpr int32_t kMetricsTitlesWidth = 60;
constexpr int32_t kMetricsMinWidth = 500;
constexpr int32_t kMetricsMinHeight = 200;
constexpr int32_t kMetricsMaxGlyphs = 100;  // glyphs a window opens with

// Installs MetricsWin, MetricsOutlineView and MetricsTextView and makes
// OpenMetricsWindow the font commands' metrics window maker.  Idempotent.
void InstallMetricsWindowClasses();
// A metrics window of the font window on a copy of glyphs (its first 100
// entries); none glyphs gives an empty line.  Refuses without a font window
// (-50).
Obj OpenMetricsWindow(Obj fontWindow, Obj glyphs);

// 0 the glyph line, 1 the metric cells, 2 the sample-text line; none else.
Obj MetricsWinGetAView(Obj window, int32_t number);
Obj MetricsWinGlyphList(Obj window);
Obj MetricsWinFont(Obj window);
int32_t MetricsWinSelection(Obj window);
// The line's glyphs become a copy of list; the selection goes to the first
// glyph (none for an empty list), its row kept.  Nothing when the list
// holds the same characters in the same order.
void MetricsWinSetGlyphList(Obj window, Obj list);
void MetricsWinSetSelection(Obj window, int32_t selection);
// The line's glyphs become a copy of list with the selection word given
// (the edits' way: the selection stays where the user was); the sample
// text and the metric table follow.
void MetricsWinReplaceGlyphList(Obj window, Obj list, int32_t selection);
// The window's facts on its font's blackboard: "KernChars" (the glyph
// list), "KernSelection" (the selection word, an integer), "KernSelectedXPos"
// (the selected column's x in the metric table, a real), "UseKerning" and
// "VerticalMode" ("Yes" or "No").  The setters above and below post them;
// the key window's glyph line and metric table hear them there, and the
// window's own views that do not listen (the window is not key) are told
// directly.  value may be a new object (it is held for the post).
void MetricsWinPostFact(Obj window, const char* name, Obj value);
bool MetricsWinUsesKerning(Obj window);
bool MetricsWinVertical(Obj window);
void MetricsWinSetKerning(Obj window, bool on);
void MetricsWinSetVertical(Obj window, bool on);

// ---- sample-text files ----
// Reads, decodes (byte-order marks, UTF-16 either order, else UTF-8 or
// code page 1252) and splits a file into the window's lines and shows the
// first.  Files over 16 MiB are refused with -108 and change nothing; a
// file that cannot be read changes nothing and fails with its error.
void MetricsWinLoadSampleFile(Obj window, const std::string& path);
// A sample-text file's text as UTF-8, decoded as above; the failures above.
std::string ReadSampleFileText(const std::string& path);
// Shows line index (its text becomes the sample text); the previous and
// next controls are enabled when the line has such a neighbour.
void MetricsWinShowLine(Obj window, int32_t line);
int32_t MetricsWinCurrentLine(Obj window);
std::vector<std::string> MetricsWinLines(Obj window);
// The enabled state of the up and down buttons.
bool MetricsWinLineButtonEnabled(Obj window, bool down);

// ---- the glyph line view ----
// Flags of the line: 4 metric lines, 8 dotted marker lines, 0x10 snap to
// grid.  Toggling redraws the line.
uint32_t MetricsOLViewFlags(Obj view);
void MetricsOLViewToggleFlags(Obj view, uint32_t bits);
void MetricsOLViewSetSnap(Obj view, bool on);
Obj MetricsOLViewWindow(Obj view);
// The tool of every glyph line (the tools library installs the metric
// tool): a press sends ToolBegin (the point in glyph units, the document
// manager, the click count), each move ToolMoved and ToolGrafFeedback, the
// release ToolEnd.  MetricsTrackingLine is the line a drag runs in.
void SetMetricsLineTool(Obj tool);
Obj MetricsLineTool();
Obj MetricsTrackingLine();
// Drag feedback: glyph index of the line drawn moved by (dx, dy) when flags
// has 0x80 (or 0x100, the body), its left, right and kerning markers moved
// by dx with 0x10, 0x20, 0x40; flags 0 ends the feedback.
void MetricsOLViewSetFeedback(Obj view, int32_t index, Fixed dx, Fixed dy, uint32_t flags);
// A drag in glyph units as the mouse gives it (phase 0 press, 1 move, 2
// release): what the line's mouse handlers do after converting the point.
void MetricsOLViewDrag(Obj view, int32_t phase, Fixed x, Fixed y);
double MetricsOLViewScale(Obj view);
// Zooms to scale (limited to 0.5 .. 128) about the centre (glyph units);
// the view never shows negative x.
void MetricsOLViewZoom(Obj view, double scale, double cx, double cy);
// The whole line in the clip view (never below 0.5).
void MetricsOLViewFit(Obj view);
// Sums wheel deltas and answers whole notches (±120 each), keeping the rest.
int32_t MetricsOLViewWheelNotches(Obj view, int32_t delta);
void MetricsOLViewWheelZoom(Obj view, int32_t notches);
// The pen position (glyph units, the 20-unit start included) of glyph i of
// the line as drawn, or 0 when there is none.
Fixed MetricsOLViewGlyphX(Obj view, int32_t index);
// Renders the visible part of the line into an image (what a paint shows):
// white ground, the metric lines when shown (metricLines false masks
// them), the glyphs in black.  For tests and the picture of a line.
QImage MetricsOLViewRender(Obj view, bool metricLines);
// Brings the line's buffers up to date as a paint does (what is stale is
// painted again), without copying them anywhere.
void MetricsOLViewUpdate(Obj view);
// How often the line's glyph layer (every glyph but the selected one) and
// its selection layer (the selected glyph, its markers and the drag
// feedback) were painted into the line's buffers, and how many glyphs the
// glyph layer filled in all.
struct MetricsLinePaints {
  int64_t glyph = 0, selection = 0, glyphsFilled = 0;
};
MetricsLinePaints MetricsOLViewLayerPaints(Obj view);

// The line's tools: the application's tool when it is the metric tool,
// the hand or a magnifier, else the metric tool.  The modifiers choose it
// (Ctrl+Space the zoom-in magnifier, with Alt the zoom-out one; Space the
// hand; otherwise the metric tool) and it becomes the application's tool;
// the tool the application had before the window became key comes back
// when it resigns.
Obj MetricsLineCurrentTool();
void MetricsWinSelectTool(Obj window, uint16_t modifiers);
// Magnification (menu 700, "MetricsMagnifyMenu"): rows 0-8 are 6.25 % to
// 1600 % (0.5 to 128 pixels per unit), row 10 zooms in, 11 out; the row of
// a scale (0xFFFF none).
constexpr int32_t kMetricsMagnifyRows = 9;
int32_t MetricsMagnifyIndex(double scale);
double MetricsMagnifyScale(int32_t row, double current);

// ---- the selected glyph and its markers ----
// Flags of DrawSelectedGlyph and DrawMetricMarkers: the two sidebearing
// markers (origin and advance), the kerning marker (mid-advance), the
// glyph itself; the left, right and kerning markers moved by dx; the glyph
// moved by (dx, dy); no dotted lines, only the marker images.
constexpr uint16_t kMarkerSidebearings = 0x0001;
constexpr uint16_t kMarkerKerning = 0x0002;
constexpr uint16_t kMarkerGlyph = 0x0004;
constexpr uint16_t kMarkerMoveLeft = 0x0010;
constexpr uint16_t kMarkerMoveRight = 0x0020;
constexpr uint16_t kMarkerMoveKerning = 0x0040;
constexpr uint16_t kMarkerMoveGlyph = 0x0080;
constexpr uint16_t kMarkerNoLines = 0x1000;
// Marker images ("MetricMarkerL", "R", "K"; "T" and "B" in vertical mode)
// are 13 pixels, centred on their line, 4 pixels inside the top and the
// bottom of the visible rectangle; the lines are dotted mid grey.
constexpr int32_t kMetricMarkerSize = 13;
// The markers of a glyph whose pen position is origin (glyph units; t maps
// them to the painter's pixels, vis is the visible rectangle): answers the
// pixels drawn (empty when nothing was).
QRectF DrawMetricMarkers(QPainter* p, const QTransform& t, uint16_t flags, const FixRect& vis, Fixed origin,
                         Fixed advance, Fixed dx, bool vertical);
// The glyph (with kMarkerGlyph, black, turned in vertical mode) and its
// markers: the union of what was drawn.
QRectF DrawSelectedGlyph(QPainter* p, const QTransform& t, Obj ch, Fixed origin, Fixed dx, Fixed dy, uint16_t flags,
                         const FixRect& vis, bool vertical);
// The line rendered with its selected glyph's markers, as a paint shows
// them (metric lines masked): for tests.
QImage MetricsOLViewRenderWithMarkers(Obj view);

// ---- the button bar (MetricsFileView, class 193) ----
// A bar of four controls targeted at the view, each 23 pixels high and
// centred 31.5 pixels above its bottom: "Text:" (x 72-147) loads a text
// file, the up (7-32) and down (38-63) arrows step to the previous and next
// line (disabled until a file with text is loaded), "Show kerning"
// (167-302, on) posts "UseKerning".  Each line shown (at most 259 bytes) is
// posted as "KernString", which the metrics window's sample-text line
// takes as its text; the glyph line then takes the keys.
KIP_SELECTOR(DoMetricsFileButton, 1660, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMetricsNextPrevButton, 1661, void(Obj, int32_t, int16_t))
KIP_SELECTOR(DoMetricsKernButton, 1662, void(Obj, int32_t, int16_t))
constexpr size_t kMetricsFileLineBytes = 259;
Obj NewMetricsFileView(const FixRect& frame);
// Loads a text file as DoMetricsFileButton does after its prompt: decoded
// (byte-order marks, UTF-16 either order, else UTF-8 or code page 1252),
// every line end one line break; the first line is posted.  Over 16 MiB is
// refused with -108 and changes nothing.
void MetricsFileViewLoad(Obj view, const std::string& path);
// The previous line (from the first: the last) or the next (from the last:
// the first), posted; nothing while the text is empty.
void MetricsFileViewStep(Obj view, bool previous);
std::string MetricsFileViewLine(Obj view);
bool MetricsFileViewCanStep(Obj view);

// ---- the sample-text line ----
std::string MetricsTextViewText(Obj view);
// Replaces the text as the user would type it, then applies it.
void MetricsTextViewType(Obj view, const std::string& text);
// Rebuilds the text for a list that came from elsewhere (see README).
void MetricsTextViewShowList(Obj view, Obj oldList, Obj newList);
// The text of a glyph list as the line writes it.
std::string MetricsGlyphListText(Obj font, Obj list);

}  // namespace kip
