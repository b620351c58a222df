// InfoView (class 180, an ApexView): the outline window's readout bar, a
// strip of small icons with a number or a coordinate pair centred under
// each.  At rest it shows the cursor, the selected point, the distances
// between cursor, selected point and base point, and the point counts;
// while a tool drags, what the tool reports through the TIShow selectors.
//
// Instance data after ApexView's 100 bytes: flags (i32, 100; bit 0 shown),
// shown mask (i32, 104), changed mask (i32, 108), point count (i16, 112),
// selected count (i16, 114), selected point (116), base point (124),
// position (132), centre (140) as FixPoints, then the 31 item values (i32,
// 148): icon fields a bitmap number (resource 154 + value), number fields
// 16.16 values.  272 bytes.
//
// Field layout: resource INFO 1300, 31 records of five big-endian i16:
// left, bottom, right, top (pixels, y up from the bar's bottom left), kind
// (2 icon, 3 grey bar, 4 pair, 5 number, 6 number in font units).  A value
// field is centred under the icon 16 records before it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int kInfoFields = 31;
constexpr int kInfoIconBase = 154;
// x of "no new position" for TIShowPosition, TIShowPositionDist and
// TIShowPositionDistAngle: the stored position stays.
constexpr Fixed kInfoNoPosition = 0x7FFF0000;

enum InfoFieldKind : int16_t { kInfoIcon = 2, kInfoGreyBar = 3, kInfoPair = 4, kInfoNumber = 5, kInfoUnits = 6 };
struct InfoField {
  int16_t left = 0, bottom = 0, right = 0, top = 0, kind = 0;
};
using InfoLayout = std::array<InfoField, kInfoFields>;

// (view, x, y)
KIP_SELECTOR(TIShowPosition, 1160, void(Obj, Fixed, Fixed))
KIP_SELECTOR(TIShowNothing, 1161, void(Obj))
// (view, x, y, x0, y0)
KIP_SELECTOR(TIShowPositionDist, 1162, void(Obj, Fixed, Fixed, Fixed, Fixed))
KIP_SELECTOR(TIShowPositionDistAngle, 1163, void(Obj, Fixed, Fixed, Fixed, Fixed))
// (view, x, y, width, height)
KIP_SELECTOR(TIShowPositionSize, 1164, void(Obj, Fixed, Fixed, Fixed, Fixed))
// (view, ignored, ignored, x, y, a, b): field 16 = b, field 17 = a
KIP_SELECTOR(TIShowDoubleAngle, 1165, void(Obj, Fixed, Fixed, Fixed, Fixed, Fixed, Fixed))
// (view, cx, cy, x, y, sx, sy, scale flag)
KIP_SELECTOR(TIShowCenterScale, 1166, void(Obj, Fixed, Fixed, Fixed, Fixed, Fixed, Fixed, bool))
// (view, cx, cy, x, y, angle)
KIP_SELECTOR(TIShowCenterAngle, 1167, void(Obj, Fixed, Fixed, Fixed, Fixed, Fixed))
// (view, selected count, point count, selected x, y, base x, y)
KIP_SELECTOR(InfoViewStoreSelInfo, 1168, void(Obj, int16_t, int16_t, Fixed, Fixed, Fixed, Fixed))
KIP_SELECTOR(InfoViewShow, 1169, void(Obj, bool))
// (view, document manager, character): registers (removes) the bar on the
// character's blackboards for "TrackBegin", "TrackMoved", "TrackEnd" and
// "TrackUp" when the bar is shown.
KIP_SELECTOR(InfoRequestAdd, 1188, void(Obj, Obj, Obj))
KIP_SELECTOR(InfoRequestRemove, 1189, void(Obj, Obj, Obj))
// (view, fact, tool): the tool's ToolInfoFeedback, then a repaint.
KIP_SELECTOR(InfoReceiver, 1190, void(Obj, Obj, Obj))

void InstallInfoViewClass();

// The layout as read from INFO 1300 (the built-in table when the resource
// is missing or damaged), value fields already centred under their icons.
const InfoLayout& InfoViewLayout();
// Parses 31 ten-byte records; false (out untouched) on a short resource or
// a kind outside 2..6.
bool InfoParseLayout(std::span<const uint8_t> bytes, InfoLayout* out);
// The bytes of the built-in layout (what the INFO 1300 resource holds).
std::array<uint8_t, kInfoFields * 10> InfoDefaultLayoutBytes();

// A number as the bar prints it: "%1.1f", leading blanks dropped, trailing
// zeros and point dropped, the point replaced by `decimal`.
std::string InfoFormatNumber(double value, char32_t decimal = U'.');

uint32_t InfoViewFlags(Obj view);
uint32_t InfoViewShown(Obj view);
int32_t InfoViewItem(Obj view, int field);
FixPoint InfoViewPosition(Obj view);
// The text field (16..29) shows now ("" for a blank or hidden field), with
// the locale's decimal separator.
std::string InfoViewFieldText(Obj view, int field);
// Paints done so far (all bars), for tests.
int64_t InfoViewPaintCount();

}  // namespace kip
