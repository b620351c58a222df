// The bitmap palette's eight tools: they edit the strike character of the
// bitmap window (the "BMCharSelection" fact) through its editing view (the
// "KeyView" fact).
//
//   BMLineTool (240, id 128)      a line of pixels, clipped to the area
//   PencilTool (241, id 129)      toggles the first pixel, strokes after it
//   EraserTool (242, id 130)      clears 16-device-pixel squares (one pixel
//                                 above 16x); its palette double click
//                                 empties the glyph
//   MarqueeTool (243, ids 131 and 132: selecting and moving cursors)
//   TransposeTool (244, id 133)   moves the whole image
//   BMRulerTool (245, id 134)     measures between pixels with a label
//   BMMagnifyTool (246, ids 135 and 1135: a MagnifyTool)
//   BMHandTool (247, id 136)      scrolls by whole pixels
//
// The painting tools work on a copy of the bits made at the press (the
// floating pixels merged into it) and change the document only at the
// release, as one command on the character's own history: 1011 "Line",
// 1012 "Eraser", 1013 "Marquee", 1014 "Pencil", 1016 "Move".  Pixels
// outside the editable area (BMEditableArea) never change.  A character
// without bits is drawn on from empty bits.  The classes' drag state lives
// beside each tool object (the tools are never stored).
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr uint16_t kCmdBitmapLine = 1011;
constexpr uint16_t kCmdBitmapEraser = 1012;
constexpr uint16_t kCmdBitmapMarquee = 1013;
constexpr uint16_t kCmdBitmapPencil = 1014;
constexpr uint16_t kCmdBitmapMove = 1016;

// Installs the classes' methods and makes the singletons under their
// palette ids (SetToolOfId); safe to call more than once.  The program
// runs it before the tool palettes are made.
void MakeBitmapTools();

// ---- the rules, without windows ----
// The pixel whose cell holds the point (pencil, line, move tool, hand).
FixPoint BMCellPixel(const FixPoint& p);
// The pixel corner nearest the point (eraser, marquee, ruler).
FixPoint BMCornerPixel(const FixPoint& p);
// The eraser's side in pixels at the view scale: 16 device pixels up to
// 16x, one pixel above.
int32_t BMEraserSide(Fixed scale);
// The segment a-c (whole pixels) cut to the area (inclusive pixels); false
// when it misses it.  The ends are rounded to whole pixels again.
bool BMClipSegment(const FixRect& area, FixPoint* a, FixPoint* c);
// A rectangle (inclusive pixels) shifted back, axis by axis, just far
// enough that it still shares a pixel with the area.
FixRect BMKeepTouching(const FixRect& r, const FixRect& area);
// The measuring tool's text for a length in pixels: "3", "2.236".
std::string BMRulerText(double length);

// ---- what a drag shows (for tests and the information strip) ----
struct BMRulerState {
  bool active = false;
  FixPoint start, end;  // after the constraint
  std::string text;
  FixRect label = kFixRectEmpty;  // the text's rectangle, view units
};
BMRulerState BMRulerGetState(Obj tool);

}  // namespace kip
