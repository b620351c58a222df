// The bitmap window's rules without windows: zoom levels and the magnify
// menu, fitting a character, stepping characters and strikes, the title
// and the window's size snapping.
//
// Zoom levels are 1, 2, 4, 8, 16, 32 and 64 (menu items 0 to 6); item 7 is
// the largest level not above the current scale, 8 and 10 zoom in, 9 and
// 11 zoom out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kBitmapZoomLevels = 7;

// The largest level not above v (1 for anything below 2).
Fixed BMZoomSnap(Fixed v);
// 0 to 6 for exactly a level, -1 otherwise.
int32_t BMZoomMenuIndex(Fixed scale);
// The scale menu item index chooses at the current scale (0 above 11).
Fixed BMZoomForMenuItem(int32_t index, Fixed current);
// The menu item a wheel turn of steps notches reaches from the item shown,
// clamped to 0..6; -1 when nothing changes (no steps, or already at the end).
int32_t BMWheelZoomIndex(int32_t menuValue, int64_t steps);

// The box a fit shows: the bits' pixel area (right and top one past the
// last pixel), or for a character without ink (0, -descent, ascent,
// ascent) of its strike.
FixRect BMFitBox(Obj bmChar);
// The level that shows box within 0.9 of a frame of width x height.
Fixed BMFitScale(const FixRect& box, Fixed width, Fixed height);

// The code delta steps reach from code, wrapping within 0..maxChars - 1.
int32_t BMStepCode(int32_t code, int32_t delta, int32_t maxChars);
// The strike before (next false) or after the one of size in the
// document's list; none at either end.
Obj BMStepStrike(Obj document, int32_t size, bool next);

// "<parent>: <size> pt <glyph name>[UUUU]", "[**]" without a Unicode value;
// the name from the character's own font's encoding, ".notdef" when it
// has none for the code.
// The formats are localized ("%s: %d pt %s[%.4lX]", "%s: %d pt %s[**]").
std::string BitmapWindowTitle(const std::string& parentTitle, int32_t pointSize, Obj outlineChar);
// Fills a (translated) title format: %s, %d, %s and, with a Unicode value,
// one hexadecimal conversion, in that order; none for a format asking for
// anything else.
std::optional<std::string> BMFillTitleFormat(std::string_view format, const std::string& parentTitle,
                                             int32_t pointSize, const std::string& glyph, const uint32_t* unicode);

// The window size (16.16, changed in place) that shows whole zoomed pixels:
// the height less the bar and 43 pixels of the band, the width less the
// bar plus one, each rounded to a multiple of the scale; a snapped size
// snaps to itself.
void BMWinSnapSize(Fixed* width, Fixed* height, Fixed scale, int32_t barWidth, int32_t barHeight);

}  // namespace kip
