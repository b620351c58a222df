// The clipboard exchange: the scrap's export to and import from the system
// clipboard (QClipboard).
//
// Copy with Alt (flags 0x0A) puts the selected glyphs on the system
// clipboard as the EPS drawing of the export at 1000 pt under
// application/postscript, image/x-eps and application/illustrator (the
// same bytes), the same run as SVG paths under image/svg+xml and drawn as
// a PNG by the picture layout.  Plain Copy (0x12) puts their text under
// text/plain (UTF-8): each glyph's character, "/" and U+2044 doubled, "\"
// doubled, "/name" for a glyph without a usable character, one blank
// before a piece that follows a glyph that gave nothing.
//
// The external-change mark is set when another program leaves an image or
// an EPS type on the clipboard (the editor's own writes are not counted)
// and cleared by every copy into the scrap.  While it is set, Paste reads
// the system clipboard: EPS (the three types in that order, the first
// found), then the image; each paste makes a new glyph (number -1) in the
// current font, kept in the scrap.  A pasted picture is scaled to the
// font's height from -descent to ascent (Shift+Alt: baseline to ascent;
// Alt alone: one unit a pixel).  Images above kClipboardMaxPixels or with
// a side above kClipboardMaxSide are refused.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

class QImage;

namespace kip {

constexpr int64_t kClipboardMaxPixels = 16'000'000;
// The longest side of a pasted image (a bitmap's rows and columns are
// 16-bit counts).
constexpr int64_t kClipboardMaxSide = 32'000;
// The largest EPS data a paste reads.
constexpr int64_t kClipboardMaxEPSBytes = 32 * 1024 * 1024;

// Installs the export, the change check and the import.  Idempotent.
void InstallClipboardExchange();

// ---- the parts, for the tests ----
// The text export of a list of glyphs (empty: nothing to put).
std::string ClipboardTextOfGlyphs(Obj list);
// The rectangle a picture of the rectangle's size is placed in, by the
// modifier bits (Shift 0x01, Alt 0x02): scaled to the font's height
// (descent to ascent; with Alt and Shift, baseline to ascent), or with Alt
// alone divided by deviceDelta, the pasting view's device pixels per unit
// (16.16), so that it keeps its size on screen.
FixRect ClipboardPlacementRect(Obj font, FixRect rect, uint16_t modifiers, Fixed deviceDelta = 0x10000);
// A new glyph (number -1, count 0) of the font holding the drawing, or
// null when it has at most one point.  Failures of the reader pass on.
Obj ClipboardGlyphFromEPS(Obj font, const std::string& eps, uint16_t modifiers, Fixed deviceDelta = 0x10000);
// A new glyph holding the image as a bitmap, or null (an empty image, or
// one above the pixel limit).
Obj ClipboardGlyphFromImage(Obj font, const QImage& image, uint16_t modifiers, Fixed deviceDelta = 0x10000);
// The drawing of an EPS run of the export as SVG.
std::string EPSRunToSVG(const std::string& eps);
// The glyphs drawn by the picture layout at size pixels an em (black on
// white), the picture generator's bitmap.
QImage DrawPictureRun(Obj font, Obj list, double size);
constexpr double kClipboardPictureSize = 200.0;

}  // namespace kip
