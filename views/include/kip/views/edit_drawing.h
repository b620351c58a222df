// Drawing of the editing views: hint bands and measurement arrows with
// their width labels, alignment-zone bands, edge lines and markers, the
// arrow they share, the feedback of dragged hints, zones and path parts,
// the pixel grid and the bitmap picture.
//
// Every routine draws into the current port in user coordinates (16.16,
// y up), leaves the port as it found it (also while a failure passes,
// which is then raised again) and extends the result rectangle it is given
// (callers start it empty) by the area it touched.  Bands and lines across
// the view span the fixed range -1000 to 1000 units.
//
// Pixel distances (the 8-pixel row step of the hint arrows, the 16-pixel
// column of the zone markers) are converted to user units through the
// port's inverse matrix.
//
// The views also install here the model's hooks: FeedbackHooks (point
// markers, halo lines, labels, rings, handle outset) and HintViewHooks
// (device-to-user vectors, the hint layer of the key outline view, the
// menu values).
#pragma once

#include <cstdint>

#include "kip/model/clusters.h"
#include "kip/model/hints.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"
#include "kip/runtime/port_ops.h"

namespace kip {

// Arrow parts.
constexpr uint16_t kArrowShaft = 0x1;
constexpr uint16_t kArrowHead = 0x2;
constexpr uint16_t kArrowHalo = 0x4;

// Colours of the bands (red, green, blue, opacity).
constexpr PortColor kHintEdgeColour{0x8080, 0x8080, 0x8080, 0xFFFF};
constexpr PortColor kHintSelectedColour{0x0000, 0xFFFF, 0x0000, 0x4D4D};
constexpr PortColor kHintSelectedMarkedColour{0xD2D2, 0xFFFF, 0x0000, 0x4D4D};
constexpr PortColor kHintBandColour{0xC0C0, 0xC0C0, 0xC0C0, 0x3333};
constexpr PortColor kZoneAboveColour{0x0000, 0xBF00, 0xF300, 0x3333};
constexpr PortColor kZoneBelowColour{0x0000, 0xA900, 0x9D00, 0x3333};
constexpr Fixed kArrowGrey = 0x4000;
constexpr Fixed kZoneEdgeGrey = 0x8000;

// Marker kinds of the zone edges.
constexpr int kMarkerZoneMax = 10, kMarkerZoneMin = 11, kMarkerZoneMaxSel = 12, kMarkerZoneMinSel = 13;

// A zero-length arrow (start equal to tip) draws nothing.
void DrawArrow(FixPoint start, FixPoint tip, uint16_t parts, bool filled, FixRect* result);
// orientation 0: a vertical band (x edges); 1: a horizontal band.
void DrawHintBand(const StemRecord& hint, int orientation, Fixed row, uint16_t parts, FixRect* result);
void DrawCharHintBands(Obj character, uint16_t parts, FixRect* result);
void DrawHintArrow(const StemRecord& hint, int orientation, Fixed row, uint16_t parts, FixRect* result);
void DrawSerifHintArrows(const SerifRecord& hint, int type, Fixed row, uint16_t parts, FixRect* result);
void DrawCharHintArrows(Obj character, Obj layerList, uint16_t parts, FixRect* result);
void DrawHintDragFeedback(Obj character, const Matrix& drag, bool border, FixRect* result);
void DrawZoneBand(const BlueZoneRecord& zone, FixRect* result);
void DrawFontZoneBands(Obj character, int32_t ignored, FixRect* result);
void DrawZoneEdgeLines(const BlueZoneRecord& zone, FixRect* result);
// flags: 0x1 the column line, 0x2 the edge markers.
void DrawZoneMarkers(const BlueZoneRecord& zone, Fixed column, uint16_t flags, bool border, FixRect* result);
void DrawFontZoneMarkers(Obj character, Obj layerList, uint16_t flags, bool border, FixRect* result);
void DrawZoneDragFeedback(Obj character, const Matrix& drag, bool border, FixRect* result);
// The selected zone edges of the records moved by dy: an edge stays on its
// side of the other edge of its zone and 3 user units clear of the
// neighbouring zones.
void ZoneListDragEdges(BlueZoneRecord* zones, int32_t count, Fixed dy);

// The label text of a selected hint: |round(e2) - round(e1)| in user
// units, each edge rounded half away from zero.
int32_t HintWidthLabel(Fixed e1, Fixed e2);

// Selection kinds of the path feedback.
constexpr int32_t kDragPoints = 0;
constexpr int32_t kDragWholePaths = 1;
constexpr int32_t kDragElement = 2;
// Selection detail: element index (16 bits), part (8), flags (8).
constexpr uint32_t kDetailNoFrame = 0x2000000;  // flags bit 0x2
struct DragRange {
  Obj firstPath = nullptr;
  int32_t firstIndex = -1;
  Obj lastPath = nullptr;
  int32_t lastIndex = -1;
  bool recording = false;
};
void DrawPathDragFeedback(Obj path, int32_t kind, uint32_t detail, const Matrix& drag, bool border, FixRect* result,
                          DragRange* range);

void DrawPixelGrid(const FixRect& pixels, Fixed cell, Fixed grey);
// The bitmap drawing of the bitmap library (BMToScreen and BMGetBBox), lent
// to the views; until installed a bitmap has no set pixels.
struct BitmapDrawHooks {
  void (*bbox)(Obj bitmap, FixRect* out) = nullptr;
  void (*toScreen)(Obj bitmap, const FixRect& clip) = nullptr;
};
void SetBitmapDrawHooks(const BitmapDrawHooks& hooks);
void DrawBitmapImage(Obj bitmap, Fixed scale, const FixRect& clip, FixRect* result);
// The template bitmaps of a character (its "bits" list): each with pen
// mode 2 and the anti-aliasing of general preference byte 18, its bounding
// box joined to result, drawn through BMToScreen clipped to clip; a bitmap
// whose drawing fails gets its frame instead (the failure goes no further).
void DrawTemplateBitmaps(Obj character, const FixRect& clip, FixRect* result);

// The layer list the hint routines read when none is given: the key
// outline view's (set by the outline view as it becomes and resigns key).
void SetHintLayerList(Obj list);
// Installs FeedbackHooks and HintViewHooks (idempotent).
void InstallEditDrawingHooks();

}  // namespace kip
