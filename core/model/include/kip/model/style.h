// Drawing styles and what is drawn with them: a character's outline painted
// through the process port (PortOps), its boxes, hit tests of a point on the
// painted character and the nearest path segment to a point.
//
// Classes:
//   NonStyle 78   a style that draws nothing (DrawPath, DrawPathWithStyle
//                 answer without drawing)
//   KipStyle 79   properties "fillGray", "lineGray" (16.16 grey levels, 0
//                 black), "strokeWidth" (16.16; -1.0 keeps the port's
//                 width) and "flags":
//                   bits 0-1  fill: 0 non-zero winding, 1 even-odd, 2 (and
//                             3) no fill
//                   bits 2-3  line cap, bits 4-5 line join (0..2)
//                   0x40      stroke the outline
//
// A character's outline is a CompPath.  Its contours are collected into the
// port's path and painted once, right after the last contour of more than
// one anchor, so counters fill correctly; each component reference draws
// its character with that character's own style under the reference's
// matrix, inside a saved graphics state.  A chain of references that leads
// back to a character being drawn draws nothing more.
//
// Everything goes through ProcessPortOps and ProcessPortExtraOps, never to
// a device: the platform fills them, core tests use the recording port.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kStyleFillMask = 0x3;
constexpr int32_t kStyleFillWinding = 0;
constexpr int32_t kStyleFillEvenOdd = 1;
constexpr int32_t kStyleNoFill = 2;
constexpr int32_t kStyleStroke = 0x40;
constexpr Fixed kStyleKeepWidth = static_cast<Fixed>(0xFFFF0000u);  // -1.0

// ---- selectors ----
KIP_SELECTOR(DrawPathWithStyle, 1080, void(Obj, Obj))   // style, path
KIP_SELECTOR(DrawPath, 1081, void(Obj, Obj, int32_t))   // style, path, mode (0: add only)
// class, fill mode, fill grey, stroke, line grey, join, cap, stroke width
KIP_SELECTOR(NewKipStyle, 1082, Obj(ClassIndex, int32_t, Fixed, bool, Fixed, int32_t, int32_t, Fixed))
KIP_SELECTOR(CharBBox, 1083, void(Obj, Obj, FixRect*))  // style, character, out
// style, character, out box or null, with guides
KIP_SELECTOR(DrawCharWithStyle, 1084, void(Obj, Obj, FixRect*, bool))
// style, character, grey, out box or null
KIP_SELECTOR(DrawCharKeyline, 1085, void(Obj, Obj, Fixed, FixRect*))

// Installs the style classes' methods (InstallModelClasses calls it).
void InstallStyleClasses();

// A new KipStyle (count 0) with those values.
Obj NewStyleOf(int32_t fillMode, Fixed fillGray, bool stroke, Fixed lineGray, int32_t join, int32_t cap,
               Fixed strokeWidth);

// Draws a character's guidelines and gives the box they cover; the views
// install it (until then guidelines draw nothing).
using GuidelinesDrawRoutine = void (*)(Obj guidelines, FixRect* box);
GuidelinesDrawRoutine SetGuidelinesDrawRoutine(GuidelinesDrawRoutine routine);  // answers the previous

// The character drawn with its own "style" (nothing when it has none).
void DrawChar(Obj character, FixRect* box, bool withGuides);

// The character's box grown by the stroke width on every side when the
// style (the character's own when null) strokes with a positive width.
void CharBBoxWithStroke(Obj style, Obj character, FixRect* out);
// The union of the boxes of the characters numbered first to end - 1;
// answers how many there were.
int32_t CharRangeBBox(Obj font, FixRect* out, int32_t first, int32_t end);
// True when the character paints only black: its style fills with grey 0
// (or not at all) and strokes with grey 0 (or not at all), and so do the
// characters its components refer to.  True for null.
bool CharPaintsBlackOnly(Obj character);

// True when the point (in the port's device frame with an identity
// transform) lies on the path painted in the style: the fill by the
// style's rule, the stroke with the style's width when it strokes.  With
// vertical, the path is turned by 90 degrees and moved down by the
// character's vertical top first.  A style that draws nothing never hits.
bool StyleHitTest(Obj style, Obj path, Fixed x, Fixed y, bool vertical, Obj character);

// The segment of the path nearest to *point within tolerance: answers its
// start triple's index (-1 when none is nearer than the tolerance), moves
// *point onto it and gives its contour.  Mode bits: 0x1 selects the two
// anchors of each nearer segment found, 0x2 (with 0x1) deselects both when
// both were already selected, 0x4 examines only segments whose two anchors
// are selected.  The walk stops once a distance of at most the em ratio is
// found.
struct NearestSegment {
  int32_t index = -1;
  Obj contour = nullptr;
  Fixed distance = 0;
  Fixed t = 0;
};
int32_t PathNearestSegment(Obj path, FixPoint* point, Obj* contour, Fixed tolerance, int32_t mode,
                           NearestSegment* detail = nullptr);

}  // namespace kip
