// The drawing routines of the editing views: hints, zones, arrows, drag
// feedback, the pixel grid and the bitmap picture; and the model's hooks
// the views install.
#include "kip/views/edit_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/model/bitmap.h"
#include "kip/model/char_ops.h"
#include "kip/model/feedback.h"
#include "kip/model/font_file_hooks.h"
#include "kip/model/hint_edit.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/platform/antialias.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "kip/views/layers.h"

namespace kip {
namespace {

// Draws what the editing views lay over or behind a glyph: hint bands and arrows, zones, drag
// feedback, a pixel grid and template bitmaps. Coordinates are Fixed user units, and marker and
// row distances are worked out from device pixels so that they look the same at any zoom. Drawing
// is bracketed so that port state is restored even when a step throws, and most routines widen a
// result rectangle to cover what they touched. InstallEditDrawingHooks hands these routines to the
// model, and the layer list and bitmap hooks have to be set from outside.
constexpr Fixed kSpan = 1000 * 65536;

Obj gLayerList = nullptr;  // not counted: the key outline view holds it
// Empty until SetBitmapDrawHooks is called; the bitmap routines test each pointer before using it.
BitmapDrawHooks gBitmapHooks;

// Runs body between a port save and restore, restoring on an exception too before passing it on.
// Calls may nest.
template <typename F>
void Saved(F&& body) {
  PortSave();
  try {
    body();
  } catch (...) {
    PortRestore();
    throw;
  }
  PortRestore();
}

void Extend(FixRect* r, const FixRect& add) { FixRectUnion(*r, add, r); }
void ExtendPoint(FixRect* r, FixPoint p) { FixRectExtendPoint(r, p.x, p.y); }

// The user length of a vertical device distance of n pixels.
Fixed PixelStep(int n) {
  // Converts through the port's current transform, so it must be called with the view's scale in
  // force. At 2 pixels to the unit, 8 pixels give 4 units. The absolute value covers a flipped
  // axis.
  FixPoint p;
  PortDeviceToUserDelta(0, n * kFixedOne, &p);
  return std::abs(p.y);
}
Fixed PixelStepX(int n) {
  FixPoint p;
  PortDeviceToUserDelta(n * kFixedOne, 0, &p);
  return std::abs(p.x);
}

// While the open's hints are still being made the hint layer and the zones
// show nothing; the window is redrawn when they arrive.
bool HintsToCome(Obj character) { return character && FontHintsPending(TagDictGet(character, tag::font)); }

// Null stands for no character, hints still pending, or a hint object of another class; the
// drawing loops then have nothing to go through.
Obj HintList(Obj character, int32_t type) {
  if (HintsToCome(character)) return nullptr;
  Obj hints = character ? CharGetHints(character) : nullptr;
  if (!hints || !ObjectIsKindOf(hints, kClass_CharHint)) return nullptr;
  return Send<sel::GetHintOfType_t>(hints, type, 1);
}
// The class is checked because the character's font entry may hold something other than a font
// dictionary.
Obj FontOf(Obj character) {
  Obj f = character ? TagDictGet(character, tag::font) : nullptr;
  return f && ObjectIsKindOf(f, kClass_TagDict) ? f : nullptr;
}
// Gives no zones while the font's hints are pending, so the bands and the markers vanish together.
Obj ZonesOf(Obj character) {
  Obj font = FontOf(character);
  if (font && FontHintsPending(font)) return nullptr;
  Obj z = font ? TagDictGet(font, tag::yZones) : nullptr;
  return z && ObjectIsKindOf(z, kClass_BlueZone) ? z : nullptr;
}
// An explicit list wins over the global one. Either flag is enough: an active layer draws even
// when it is not visible.
bool HintsLayerOn(Obj list) {
  Obj l = list ? list : gLayerList;
  if (!l) return true;  // no outline view: the routines draw
  return (LayerListFlags(l, kLayerHints) & (kLayerFlagVisible | kLayerFlagActive)) != 0;
}

// A missing character gives the empty rectangle, which callers recognise by its right lying below
// its left.
FixRect CharBounds(Obj character) {
  FixRect r = kFixRectEmpty;
  if (character) CharGetBBox(character, &r);
  return r;
}

// A stem skipped by the horizontal drawing (and its rows).
bool SkippedStem(uint16_t flags, int32_t type) {
  // Both flags must be set, and only horizontal stems can be skipped. Rows, bands and arrows all
  // ask here, so that they agree on which stems count.
  return type == kHintHStem && (flags & kHintStoredMark) && (flags & kHintConflict);
}

// Where the first arrow row lies: above the ascent and the outline for vertical stems, right of
// the advance width and the outline for horizontal ones, 16 pixels clear. With ascent 750, outline
// top 780 and one pixel to the unit, the base is 780 + 16 = 796. An empty outline leaves the font
// or width value alone to decide.
Fixed RowBase(Obj character, int32_t vertical) {
  const Fixed s = PixelStep(8);
  const FixRect b = CharBounds(character);
  Obj font = FontOf(character);
  if (vertical) {
    const Fixed ascent = font ? TagDictGetMReal(font, tag::ascent) : 0;
    const Fixed top = b.top < b.bottom ? ascent : std::max(ascent, b.top);
    return std::max(ascent, top) + 2 * s;
  }
  const Fixed width = character ? TagDictGetMReal(character, tag::width) : 0;
  const Fixed right = b.right < b.left ? width : std::max(width, b.right);
  return std::max(width, right) + 2 * s;
}

// Orientation 0 makes a band between x = e1 and x = e2, otherwise between two y values. The long
// side runs from -1000 to 1000, standing in for an endless stripe.
void BandRect(const StemRecord& h, int orientation, FixRect* r) {
  if (orientation == 0)
    FixRectSetFromPoints(r, h.e1, -kSpan, h.e2, kSpan);
  else
    FixRectSetFromPoints(r, -kSpan, h.e1, kSpan, h.e2);
}

}  // namespace

// ---- arrows ----
void DrawArrow(FixPoint start, FixPoint tip, uint16_t parts, bool filled, FixRect* result) {
  const double dx = FixedToDouble(tip.x - start.x), dy = FixedToDouble(tip.y - start.y);
  const double len = std::hypot(dx, dy);
  // A zero-width hint gives a zero-length arrow: there is no direction to
  // draw its head along.
  if (!(len > 0)) return;
  Saved([&] {
    // The old mode is kept and put back by hand on both ways out, by the catch below and by the
    // last line of the body.
    const bool wasDevice = PortSetDeviceLineWidth(true);
    try {
      PortSetLineWidth(0);
      // The head vector: 9 device pixels along the shaft, back in user units.
      FixPoint du;
      // The unit direction is scaled by 1000 before the conversion so that Fixed rounding hardly
      // bends it. The length is divided out again just below.
      PortUserToDeviceDelta(DoubleToFixed(dx / len * 1000), DoubleToFixed(dy / len * 1000), &du);
      const double dl = std::hypot(FixedToDouble(du.x), FixedToDouble(du.y));
      // Stays zero if the direction vanishes in device space; the head then shrinks to the tip
      // instead of dividing by zero.
      FixPoint head{0, 0};
      if (dl > 0)
        PortDeviceToUserDelta(DoubleToFixed(FixedToDouble(du.x) / dl * 9), DoubleToFixed(FixedToDouble(du.y) / dl * 9),
                              &head);
      const double hx = FixedToDouble(head.x), hy = FixedToDouble(head.y);
      const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
      // The wings are the head vector turned 30 degrees either way and taken back from the tip.
      // For an arrow pointing right with a head of (9, 0) they lie at about (-7.8, -4.5) and
      // (-7.8, 4.5) from the tip.
      const FixPoint w1{tip.x - DoubleToFixed(hx * c - hy * s), tip.y - DoubleToFixed(hx * s + hy * c)};
      const FixPoint w2{tip.x - DoubleToFixed(hx * c + hy * s), tip.y - DoubleToFixed(-hx * s + hy * c)};
      const Fixed midx = (w1.x + w2.x) / 2, midy = (w1.y + w2.y) / 2;
      // A third of the way from the middle of the wings to the tip, in the example 5.2 behind the
      // tip. The shaft ends here, so it does not run through the head.
      const FixPoint notch{midx + (tip.x - midx) / 3, midy + (tip.y - midy) / 3};
      if (parts & kArrowHalo) {
        Saved([&] {
          PortSetForeGray(0x10000);
          PortSetLineWidth(3 * kFixedOne);
          PortNewPath();
          PortMoveTo(tip.x, tip.y);
          PortLineTo(w2.x, w2.y);
          PortLineTo(w1.x, w1.y);
          PortLineTo(tip.x, tip.y);
          // Filled and then stroked as one path, so the fill has to leave the path in place.
          PortFillPath(false);
          PortStrokePath();
          PortNewPath();
          PortMoveTo(start.x, start.y);
          PortLineTo(tip.x, tip.y);
          PortStroke();
        });
        for (FixPoint p : {tip, w1, w2, start}) ExtendPoint(result, p);
      }
      if (parts & kArrowShaft) {
        PortNewPath();
        PortSetForeGray(kArrowGrey);
        PortSetLineWidth(0);
        PortMoveTo(start.x, start.y);
        PortLineTo(notch.x, notch.y);
        PortStroke();
        ExtendPoint(result, start);
        ExtendPoint(result, tip);
      }
      if (parts & kArrowHead) {
        PortNewPath();
        PortSetLineWidth(0);
        PortMoveTo(tip.x, tip.y);
        PortLineTo(w1.x, w1.y);
        PortLineTo(notch.x, notch.y);
        PortLineTo(w2.x, w2.y);
        PortLineTo(tip.x, tip.y);
        // An unfilled head is still painted inside before its outline is drawn, so what lies
        // beneath does not show through.
        PortSetForeGray(filled ? kArrowGrey : 0x10000);
        PortFillPath(false);
        PortSetForeGray(kArrowGrey);
        PortStrokePath();
        ExtendPoint(result, w1);
        ExtendPoint(result, w2);
        ExtendPoint(result, tip);
      }
    } catch (...) {
      PortSetDeviceLineWidth(wasDevice);
      throw;
    }
    PortSetDeviceLineWidth(wasDevice);
  });
}

// ---- hint bands ----
void DrawHintBand(const StemRecord& h, int orientation, Fixed, uint16_t, FixRect* result) {
  FixRect band;
  BandRect(h, orientation, &band);
  Saved([&] {
    // Without smoothing, the band edges fall on whole pixels.
    PortSetAntialias(false);
    if (h.flags & kHintSelected) {
      const PortColor colour = (h.flags & kHintStoredMark) ? kHintSelectedMarkedColour : kHintSelectedColour;
      PortSetLineWidth(0);
      // Strokes both edges twice, the selection colour last. The band is then filled in that same
      // colour.
      for (const PortColor& c : {kHintEdgeColour, colour}) {
        PortSetForeColor(c);
        PortNewPath();
        if (orientation == 0) {
          PortMoveTo(h.e1, -kSpan);
          PortLineTo(h.e1, kSpan);
          PortMoveTo(h.e2, -kSpan);
          PortLineTo(h.e2, kSpan);
        } else {
          PortMoveTo(-kSpan, h.e1);
          PortLineTo(kSpan, h.e1);
          PortMoveTo(-kSpan, h.e2);
          PortLineTo(kSpan, h.e2);
        }
        PortStroke();
      }
      PortSetForeColor(colour);
    } else {
      PortSetForeColor(kHintBandColour);
    }
    PortFillRect(band);
  });
  // Extends by the whole band, which reaches far beyond the glyph.
  Extend(result, band);
}

void DrawCharHintBands(Obj character, uint16_t parts, FixRect* result) {
  // The position in this array doubles as stem type and orientation below, so the vertical stem
  // constant has to be 0 and the horizontal one 1.
  Obj lists[2] = {HintList(character, kHintVStem), HintList(character, kHintHStem)};
  // Passes 0 and 1 draw the unselected vertical and horizontal stems, 2 and 3 the selected ones,
  // so a selected band is never covered by an unselected one.
  for (int pass = 0; pass < 4; ++pass) {
    const int type = pass % 2;
    const bool selected = pass >= 2;
    Obj list = lists[type];
    for (int32_t i = 0, n = HintListCount(list); i < n; ++i) {
      const StemRecord h = StemAt(list, i);
      if (((h.flags & kHintSelected) != 0) != selected || SkippedStem(h.flags, type)) continue;
      DrawHintBand(h, type, 0, parts, result);
    }
  }
}

// ---- hint arrows ----
int32_t HintWidthLabel(Fixed e1, Fixed e2) {
  // Each edge is rounded before subtracting, so the label agrees with the edge positions as whole
  // numbers: 10.4 and 50.6 become 10 and 51 and show 41, though the exact width is 40.2.
  const auto user = [](Fixed e) { return std::lround(FixedToDouble(EmScaleToUser(e))); };
  return static_cast<int32_t>(std::labs(user(e2) - user(e1)));
}

// For orientation 0 the arrow runs from x = e1 to x = e2 at height row; otherwise it stands
// upright at x = row. Selected hints get an open head and a label with their width.
void DrawHintArrow(const StemRecord& h, int orientation, Fixed row, uint16_t parts, FixRect* result) {
  const bool selected = (h.flags & kHintSelected) != 0;
  FixPoint a, b;
  if (orientation == 0) {
    a = {h.e1, row};
    b = {h.e2, row};
  } else {
    a = {row, h.e1};
    b = {row, h.e2};
  }
  DrawArrow(a, b, parts, !selected, result);
  if (!selected) return;
  const std::string text = std::to_string(HintWidthLabel(h.e1, h.e2));
  Saved([&] {
    PortSetTextFont("Arial", 13 * kFixedOne);
    const Fixed height = PixelStep(13);
    // The text is measured in device units and has to be turned into user units before it can be
    // placed beside the arrow.
    const Fixed width = PortDeviceToUserLength(PortTextWidth(text));
    const Fixed offset = PixelStepX(9);
    FixRect label;
    // Added in 64 bits, since the sum of two large Fixed edges may not fit in one Fixed.
    const Fixed mid = static_cast<Fixed>((int64_t{h.e1} + h.e2) / 2);
    if (orientation == 0) {
      label.left = mid - width / 2;
      label.right = label.left + width;
      label.bottom = row + offset;
      label.top = label.bottom + height;
    } else {
      label.left = row + offset;
      label.right = label.left + width;
      label.bottom = mid - height / 2;
      label.top = label.bottom + height;
    }
    PortSetForeGray(0);
    DrawStringAtRect(label, text);
    Extend(result, label);
  });
}

void DrawSerifHintArrows(const SerifRecord& h, int type, Fixed row, uint16_t parts, FixRect* result) {
  // One device pixel in user units. The two arrows of a serif hint overlap in their span, so they
  // are drawn a pixel to either side of the row to stay apart.
  const Fixed p = PixelStep(8) / 8;
  const bool filled = !(h.flags & kHintSelected);
  if (type == kHintVSerif) {
    DrawArrow({h.inner1, row - p}, {h.outer2, row - p}, parts, filled, result);
    DrawArrow({h.inner2, row + p}, {h.outer1, row + p}, parts, filled, result);
  } else {
    DrawArrow({row - p, h.inner1}, {row - p, h.outer2}, parts, filled, result);
    DrawArrow({row + p, h.inner2}, {row + p, h.outer1}, parts, filled, result);
  }
}

namespace {
// Rows of the stems of one direction: base + i * s; skipped hints take none.
struct Rows {
  // Both in user units; step is 8 pixels at the current zoom, so the rows hold for one drawing and
  // should not be kept.
  Fixed base = 0, step = 0;
  std::vector<Fixed> stems;  // per stem record (skipped: unused)
  int32_t stemRows = 0;      // rows the stems use
};
// Lays out the rows shared by plain drawing and drag feedback, so a dragged arrow starts exactly
// where it was shown.
Rows StemRows(Obj character, int32_t type) {
  Rows r;
  r.step = PixelStep(8);
  r.base = RowBase(character, type == kHintVStem);
  Obj list = HintList(character, type);
  int32_t k = 0;
  for (int32_t i = 0, n = HintListCount(list); i < n; ++i) {
    const StemRecord h = StemAt(list, i);
    if (SkippedStem(h.flags, type)) {
      // A placeholder keeps the vector in step with the stem indices. With base 616, step 8 and
      // the second of three horizontal stems skipped, the entries are 616, 0, 624 and stemRows is
      // 2.
      r.stems.push_back(0);
      continue;
    }
    r.stems.push_back(r.base + k * r.step);
    ++k;
  }
  r.stemRows = k;
  return r;
}
}  // namespace

void DrawCharHintArrows(Obj character, Obj layerList, uint16_t parts, FixRect* result) {
  if (!HintsLayerOn(layerList)) return;
  for (int32_t type : {kHintVStem, kHintHStem}) {
    const int orientation = type == kHintVStem ? 0 : 1;
    const Rows rows = StemRows(character, type);
    Obj list = HintList(character, type);
    // Unselected arrows in the first pass, selected ones in the second, so that the selected ones
    // end up on top.
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t i = 0, n = HintListCount(list); i < n; ++i) {
        const StemRecord h = StemAt(list, i);
        if (SkippedStem(h.flags, type) || ((h.flags & kHintSelected) != 0) != (pass == 1)) continue;
        DrawHintArrow(h, orientation, rows.stems[static_cast<size_t>(i)], parts, result);
      }
    // Serif hints take the rows right after the stems: with 2 stem rows, the first serif lies at
    // base + 2 * step.
    Obj serifs = HintList(character, type == kHintVStem ? kHintVSerif : kHintHSerif);
    for (int32_t i = 0, n = HintListCount(serifs); i < n; ++i)
      DrawSerifHintArrows(SerifAt(serifs, i), type == kHintVStem ? kHintVSerif : kHintHSerif,
                          rows.base + (rows.stemRows + i) * rows.step, parts, result);
  }
}

// Shows selected hint arrows slid along their rows while the mouse drags. The hint edges
// themselves do not change; what moves is the row each arrow sits on.
void DrawHintDragFeedback(Obj character, const Matrix& drag, bool, FixRect* result) {
  Matrix m = drag;
  MatrixFloatToFixed(&m, true);
  Fixed tx = m.fx(4), ty = m.fx(5);
  // Keeps just the larger part of the movement, the vertical one on a tie. A drag therefore moves
  // the arrows of vertical hints up or down, or those of horizontal hints sideways, but not both.
  if (std::abs(ty) >= std::abs(tx))
    tx = 0;
  else
    ty = 0;
  for (int32_t type : {kHintVStem, kHintHStem}) {
    const Fixed t = type == kHintVStem ? ty : tx;
    if (t == 0) continue;
    const Rows rows = StemRows(character, type);
    const int32_t serifType = type == kHintVStem ? kHintVSerif : kHintHSerif;
    Obj list = HintList(character, type), serifs = HintList(character, serifType);
    const int32_t total = rows.stemRows + HintListCount(serifs);
    // An arrow may go one row before the first and one past the last. With base 796, step 8 and 3
    // rows the limits are 788 and 820, so dragging the first row by 50 stops at 820.
    const Fixed lo = rows.base - rows.step, hi = rows.base + total * rows.step;
    const auto clampRow = [&](Fixed row) { return std::clamp(row + t, lo, hi); };
    for (int32_t i = 0, n = HintListCount(list); i < n; ++i) {
      const StemRecord h = StemAt(list, i);
      if (!(h.flags & kHintSelected) || SkippedStem(h.flags, type)) continue;
      DrawHintArrow(h, type == kHintVStem ? 0 : 1, clampRow(rows.stems[static_cast<size_t>(i)]), 0x7, result);
    }
    for (int32_t i = 0, n = HintListCount(serifs); i < n; ++i) {
      const SerifRecord h = SerifAt(serifs, i);
      if (!(h.flags & kHintSelected)) continue;
      DrawSerifHintArrows(h, serifType, clampRow(rows.base + (rows.stemRows + i) * rows.step), 0x3, result);
    }
  }
}

// ---- zones ----
void DrawZoneBand(const BlueZoneRecord& zone, FixRect* result) {
  FixRect band;
  // Full width stripe from -1000 to 1000, like a hint band; bit 0x1 of the kind picks between the
  // two colours.
  FixRectSetFromPoints(&band, -kSpan, zone.bottom, kSpan, zone.top);
  Saved([&] {
    PortSetAntialias(false);
    PortSetForeColor((zone.kind & 0x1) ? kZoneAboveColour : kZoneBelowColour);
    PortFillRect(band);
  });
  Extend(result, band);
}

void DrawFontZoneBands(Obj character, int32_t, FixRect* result) {
  Obj zones = ZonesOf(character);
  for (int32_t i = 0, n = zones ? BlueZoneCount(zones) : 0; i < n; ++i) DrawZoneBand(BlueZoneAt(zones, i), result);
}

void DrawZoneEdgeLines(const BlueZoneRecord& zone, FixRect* result) {
  // With neither edge selected nothing is drawn and the result stays as it was.
  if (!(zone.kind & (kZoneTopSelected | kZoneBottomSelected))) return;
  FixRect r;
  FixRectSetFromPoints(&r, -kSpan, zone.bottom, kSpan, zone.top);
  Saved([&] {
    PortSetAntialias(false);
    PortSetLineWidth(0);
    PortSetForeGray(kZoneEdgeGrey);
    // Draws just the selected edges, although the result below grows by the whole zone.
    for (auto [bit, y] : {std::pair{kZoneBottomSelected, zone.bottom}, std::pair{kZoneTopSelected, zone.top}}) {
      if (!(zone.kind & bit)) continue;
      PortNewPath();
      PortMoveTo(-kSpan, y);
      PortLineTo(kSpan, y);
      PortStroke();
    }
  });
  Extend(result, r);
}

void DrawZoneMarkers(const BlueZoneRecord& zone, Fixed column, uint16_t flags, bool border, FixRect* result) {
  // Sorted for the rectangle because a zone's bottom is not assumed to lie below its top.
  const Fixed lo = std::min(zone.bottom, zone.top), hi = std::max(zone.bottom, zone.top);
  FixRect r;
  FixRectSetFromPoints(&r, column, lo, column, hi);
  // Begin and end must pair up, so the catch below ends the feedback before passing the exception
  // on.
  FeedbackBegin();
  try {
    // Bit 0x1 asks for the connecting line, bit 0x2 for a marker at each edge; callers may combine
    // them.
    if (flags & 0x1) {
      Saved([&] {
        PortSetAntialias(false);
        PortSetLineWidth(0);
        PortDrawLine(true, column, zone.bottom, column, zone.top);
      });
    }
    if (flags & 0x2) {
      // The rectangle so far is a line without width; it has to grow by a handle's size to cover
      // the markers.
      RectOutsetHandle(&r);
      DrawPointMarker((zone.kind & kZoneBottomSelected) ? kMarkerZoneMinSel : kMarkerZoneMin, column, zone.bottom,
                      border);
      DrawPointMarker((zone.kind & kZoneTopSelected) ? kMarkerZoneMaxSel : kMarkerZoneMax, column, zone.top, border);
    }
  } catch (...) {
    FeedbackEnd();
    throw;
  }
  FeedbackEnd();
  Extend(result, r);
}

namespace {
void DrawZoneList(Obj character, const BlueZoneRecord* zones, int32_t n, uint16_t flags, bool border,
                  FixRect* result) {
  const FixRect b = CharBounds(character);
  // Markers stand left of the origin and of any outline reaching further left. An empty outline
  // counts as 0.
  const Fixed left = b.right < b.left ? 0 : std::min<Fixed>(0, b.left);
  const Fixed step = PixelStepX(16);
  for (int32_t i = 0; i < n; ++i) {
    // Neighbouring zones alternate between two columns so that their markers do not cover each
    // other: from left 0 at one pixel to the unit, -16, -32, -16 and so on.
    const Fixed column = left - step - (i % 2 ? step : 0);
    DrawZoneEdgeLines(zones[i], result);
    DrawZoneMarkers(zones[i], column, flags, border, result);
  }
}
// Returns copies, so drag feedback can shift the records without touching the font's zones.
std::vector<BlueZoneRecord> ZoneRecords(Obj zones) {
  std::vector<BlueZoneRecord> out;
  for (int32_t i = 0, n = zones ? BlueZoneCount(zones) : 0; i < n; ++i) out.push_back(BlueZoneAt(zones, i));
  return out;
}
}  // namespace

void DrawFontZoneMarkers(Obj character, Obj layerList, uint16_t flags, bool border, FixRect* result) {
  if (!HintsLayerOn(layerList)) return;
  Obj zones = ZonesOf(character);
  if (!zones) return;
  const std::vector<BlueZoneRecord> z = ZoneRecords(zones);
  DrawZoneList(character, z.data(), static_cast<int32_t>(z.size()), flags, border, result);
}

// Moves the selected edges by dy in place, holding 3 user units between neighbours. The zones must
// be ordered from bottom to top, since the entries before and after are taken as the limits.
void ZoneListDragEdges(BlueZoneRecord* zones, int32_t count, Fixed dy) {
  const Fixed gap = EmScaleFromUser(3 * kFixedOne);
  for (int32_t i = 0; i < count; ++i) {
    BlueZoneRecord& z = zones[i];
    // The zone below has already been moved when this one is handled, while the one above still
    // has its old position.
    const Fixed below = i > 0 ? zones[i - 1].top + gap : -kSpan;
    const Fixed above = i + 1 < count ? zones[i + 1].bottom - gap : kSpan;
    const bool bottom = (z.kind & kZoneBottomSelected) != 0, top = (z.kind & kZoneTopSelected) != 0;
    if (bottom && top) {
      // The whole zone moves, as far as its neighbours let it.
      const int64_t lo = int64_t{below} - z.bottom, hi = int64_t{above} - z.top;
      // Widening the range to include 0 means a zone already closer than the gap is not pushed
      // away, and a drag in the free direction still works.
      const int64_t d = lo <= hi ? std::clamp<int64_t>(dy, std::min<int64_t>(lo, 0), std::max<int64_t>(hi, 0)) : 0;
      z.bottom = static_cast<Fixed>(z.bottom + d);
      z.top = static_cast<Fixed>(z.top + d);
    } else if (bottom) {
      // The edge stops at the gap or at the zone's own top, so a zone cannot turn over. The min
      // keeps the lower bound from passing the upper one, which std::clamp requires.
      z.bottom = std::clamp(z.bottom + dy, std::min(below, z.top), z.top);
    } else if (top) {
      // Mirror case: zones 0 to 10 and 20 to 30 give the first a limit of 20 - 3 = 17, so dragging
      // its top by 50 stops at 17.
      z.top = std::clamp(z.top + dy, z.bottom, std::max(above, z.bottom));
    }
  }
}

void DrawZoneDragFeedback(Obj character, const Matrix& drag, bool border, FixRect* result) {
  Obj zones = ZonesOf(character);
  if (!zones) return;
  std::vector<BlueZoneRecord> z = ZoneRecords(zones);
  // Zones have no horizontal position, so of the whole matrix only the vertical shift is used,
  // once it has been converted to Fixed.
  Matrix m = drag;
  MatrixFloatToFixed(&m, true);
  ZoneListDragEdges(z.data(), static_cast<int32_t>(z.size()), m.fx(5));
  DrawZoneList(character, z.data(), static_cast<int32_t>(z.size()), 0x3, border, result);
}

// ---- path drag feedback ----
namespace {
// Carries one drag through the contour helpers. The range is a working copy that goes back to the
// caller at the end, and result points straight at the caller's rectangle.
struct FeedbackContext {
  Matrix drag;
  FixRect* result;
  int32_t kind;
  uint16_t element;
  uint8_t part, flags;
  // 0 draws no markers, 1 those of selected anchors, 2 all of them.
  int markerMode;
  bool border;
  DragRange range;
};

bool Sel(const PathPoint& p) { return (p.flags & kPointSelected) != 0; }

// Returns a moved copy of a triple. A selected anchor, the dragged element or a whole path takes
// both handles along; otherwise each handle moves only if it is itself selected.
PathTriple Transform(const FeedbackContext& c, const PathTriple& t, int32_t index, bool whole) {
  PathTriple out = t;
  const auto move = [&](PathPoint* p) {
    FixPoint q;
    MatrixTransformPoint(c.drag, p->x, p->y, &q);
    p->x = q.x;
    p->y = q.y;
  };
  if (whole || (c.kind == kDragElement && index == c.element) || Sel(t.anchor)) {
    move(&out.in);
    move(&out.anchor);
    move(&out.out);
  } else {
    if (Sel(t.in)) move(&out.in);
    if (Sel(t.out)) move(&out.out);
  }
  return out;
}

void Marker(const FeedbackContext& c, const PathTriple& t) {
  if (c.markerMode == 2 || (c.markerMode == 1 && Sel(t.anchor))) {
    DrawPointMarker(FeedbackAnchorMarker(t.anchor, false, 0), t.anchor.x, t.anchor.y, c.border);
    ExtendPoint(c.result, {t.anchor.x, t.anchor.y});
  }
}

void AddSegment(const PathTriple& a, const PathTriple& b, bool run, FixRect* result) {
  // The start of a run needs a move; later segments go on from the point the last one reached.
  if (run) PortMoveTo(a.anchor.x, a.anchor.y);
  // Both handles resting on their anchors make the segment a plain line.
  const bool straight =
      a.out.x == a.anchor.x && a.out.y == a.anchor.y && b.in.x == b.anchor.x && b.in.y == b.anchor.y;
  if (straight)
    PortLineTo(b.anchor.x, b.anchor.y);
  else
    PortCurveTo(a.out.x, a.out.y, b.in.x, b.in.y, b.anchor.x, b.anchor.y);
  // A cubic curve stays within the hull of its four control points, so extending by them covers it
  // without looking for its extremes.
  for (const PathPoint* p : {&a.anchor, &a.out, &b.in, &b.anchor}) ExtendPoint(result, {p->x, p->y});
}

// Adds the segments affected by the drag to the port's path and records in the range which ones
// they were. Nothing is stroked here; the caller strokes all contours at once.
void ContourFeedback(FeedbackContext& c, Obj contour, Obj owner) {
  const int32_t n = Send<sel::PathCountTriples_t>(contour);
  if (n < 1) return;
  const bool closed = Send<sel::IsClosed_t>(contour);
  const bool whole = c.kind == kDragWholePaths || (c.kind == kDragElement && (c.flags & 0x8));
  std::vector<PathTriple> t(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) Send<sel::PathGetTriple_t>(contour, i, &t[static_cast<size_t>(i)]);
  // Wraps in both directions, so with 5 triples index -1 gives 4 and index 5 gives 0.
  const auto at = [&](int32_t i) -> const PathTriple& { return t[static_cast<size_t>(((i % n) + n) % n)]; };
  bool run = true;
  PathTriple previous{};
  // A closed contour has one segment more than an open one, from the last triple back to the
  // first.
  const int32_t segments = closed ? n : n - 1;
  for (int32_t i = 0; i < segments; ++i) {
    const PathTriple& cur = at(i);
    const PathTriple& next = at(i + 1);
    bool include;
    // The high bit says that the element number names a component, so ordinary contours stay out.
    if (c.element & 0x8000) {
      include = false;
    } else if (whole) {
      include = true;
    } else if (c.kind != kDragPoints && c.part != 1) {
      // Dragging one element touches the segments on either side of it: element 0 of a closed
      // contour of 4 takes segments 3 and 0.
      include = c.element == i || c.element == (i + 1) % n;
    } else {
      // Looking one anchor further is allowed where the contour has one. A tangent point or
      // automatic control at a segment's end includes the segment when the anchor beyond it is
      // selected, although none of its own points is.
      const bool hasPrev = closed || i > 0, hasAfter = closed || i + 2 < n;
      include = Sel(cur.anchor) || Sel(next.anchor) || Sel(cur.in) || Sel(cur.out) || Sel(next.in) ||
                Sel(next.out) ||
                (((cur.anchor.flags & kPointTangent) || (cur.in.flags & kPointAutoControl)) && hasPrev &&
                 Sel(at(i - 1).anchor)) ||
                (((next.anchor.flags & kPointTangent) || (next.out.flags & kPointAutoControl)) && hasAfter &&
                 Sel(at(i + 2).anchor));
    }
    // A gap ends the run, so the next included segment starts with a move of its own.
    if (!include) {
      run = true;
      continue;
    }
    // A negative index means nothing has been recorded yet. The first index is set once, one
    // triple before the first segment but not below 0, while the last one follows every included
    // segment.
    if (c.range.firstIndex < 0) {
      c.range.firstPath = owner;
      c.range.firstIndex = std::max(0, i - 1);
    }
    c.range.lastPath = owner;
    c.range.lastIndex = i;
    if (run) {
      previous = Transform(c, cur, i, whole);
      Marker(c, previous);
    }
    const PathTriple moved = Transform(c, next, (i + 1) % n, whole);
    AddSegment(previous, moved, run, c.result);
    Marker(c, moved);
    // Handed on as the next start, so a shared triple is transformed and marked once within a run.
    previous = moved;
    run = false;
  }
}
}  // namespace

void DrawPathDragFeedback(Obj path, int32_t kind, uint32_t detail, const Matrix& drag, bool border, FixRect* result,
                          DragRange* range) {
  if (!path) return;
  // Without the frame neither the feedback bracket nor the point markers are used, and the result
  // is not grown by a handle.
  const bool noFrame = (detail & kDetailNoFrame) != 0;
  // Unpacks detail: 0x00030108 means element 3, part 1 and flags 0x08, the flag that makes the
  // whole path move.
  FeedbackContext c{drag,
                    result,
                    kind,
                    static_cast<uint16_t>(detail >> 16),
                    static_cast<uint8_t>((detail >> 8) & 0xFF),
                    static_cast<uint8_t>(detail & 0xFF),
                    noFrame ? 0 : 1,
                    border,
                    range ? *range : DragRange{}};
  // The detail's element index is its high half, part and flags below it.
  if (!noFrame) FeedbackBegin();
  try {
    Saved([&] {
      PortNewPath();
      std::vector<Obj> contours;
      if (ObjectIsKindOf(path, kClass_CompPath)) {
        Obj list = Send<sel::GetPathList_t>(path);
        for (int32_t i = 0, n = list ? MListSize(list) : 0; i < n; ++i) contours.push_back(MListAt(list, i));
      } else {
        contours.push_back(path);
      }
      int32_t compIndex = 0;
      for (Obj m : contours) {
        if (!m) continue;
        if (ObjectIsKindOf(m, kClass_CharCompPath)) {
          const bool selected = (Send<sel::GetUserPathFlags_t>(m) & 0x1) != 0;
          // A component moves with the whole path, when it is selected in a point drag, or when
          // the element names it. Element 0x8002 means the component with index 2, counted from 0
          // among components alone.
          const bool include = kind == kDragWholePaths || (kind == kDragElement && (c.flags & 0x8)) ||
                               (kind == kDragPoints && selected) ||
                               ((c.element & 0x8000) && (c.element & 0x7FFF) == compIndex);
          // Counted before the skip below, so components left out keep their number.
          ++compIndex;
          // Tests the caller's range, not the working copy, so segments recorded earlier in this
          // call make no difference.
          if (!include || (range && range->firstIndex == 0 && range->recording)) continue;
          PathEmitToPort(m, &c.drag);
          FixRect box;
          PortPathBounds(&box);
          Extend(result, box);
          continue;
        }
        if (ObjectIsKindOf(m, kClass_CubicPath)) ContourFeedback(c, m, path);
      }
      PortSetLineWidth(0);
      PortSetStrokeAdjust(0);
      PortSetForeGray((PrefGetValue(28) != 0) ? 0x8000 : 0x4000);
      // One stroke for everything gathered, after the contours have built a single path.
      PortStroke();
    });
  } catch (...) {
    if (!noFrame) FeedbackEnd();
    throw;
  }
  if (!noFrame) {
    // The result so far covers bare points; a handle's margin is added for the markers drawn
    // around them.
    RectOutsetHandle(result);
    FeedbackEnd();
  }
  // Reached only without an exception, so a failed drawing leaves the caller's range as it was.
  if (range) *range = c.range;
}

// ---- bitmap views ----
void DrawPixelGrid(const FixRect& pixels, Fixed cell, Fixed grey) {
  // The loops below advance by cell and would not end with 0.
  if (cell <= 0) return;
  FixRect r{FixedMul(pixels.left, cell), FixedMul(pixels.bottom, cell), FixedMul(pixels.right, cell),
            FixedMul(pixels.top, cell)};
  Saved([&] {
    PortNewPath();
    PortSetForeGray(grey);
    PortSetPenMode(0);
    PortSetLineWidth(0);
    // Counts in 64 bits so that stepping past a right edge near the Fixed limit cannot wrap. Both
    // ends are included, so 8 pixels across give 9 lines.
    for (int64_t x = r.left; x <= r.right; x += cell) {
      PortMoveTo(static_cast<Fixed>(x), r.bottom);
      PortLineTo(static_cast<Fixed>(x), r.top);
    }
    for (int64_t y = r.bottom; y <= r.top; y += cell) {
      PortMoveTo(r.left, static_cast<Fixed>(y));
      PortLineTo(r.right, static_cast<Fixed>(y));
    }
    PortStroke();
  });
}

void SetBitmapDrawHooks(const BitmapDrawHooks& hooks) { gBitmapHooks = hooks; }

void DrawBitmapImage(Obj bitmap, Fixed scale, const FixRect& clip, FixRect* result) {
  FixRect box = kFixRectEmpty;
  // Without the hook the box stays empty and the routine returns, leaving result untouched.
  if (bitmap && gBitmapHooks.bbox) gBitmapHooks.bbox(bitmap, &box);
  if (box.right <= box.left || box.top <= box.bottom) return;
  FixRect common;
  // The clip is compared with the box before scaling, so it must be given in the bitmap's own
  // units. A bitmap outside the clip is not drawn but still reports its box.
  if (FixRectIntersect(box, clip, &common) && gBitmapHooks.toScreen) {
    Saved([&] {
      PortScale(scale, scale);
      gBitmapHooks.toScreen(bitmap, common);
    });
  }
  box.right += kFixedOne;
  box.top += 0x1000;
  *result = box;
}

void DrawTemplateBitmaps(Obj character, const FixRect& clip, FixRect* result) {
  Obj bits = character ? TagDictGet(character, tag::bits) : nullptr;
  if (!bits || !ObjectIsKindOf(bits, kClass_MList)) return;
  for (int32_t i = 0, n = MListSize(bits); i < n; ++i) {
    Obj bitmap = MListAt(bits, i);
    if (!bitmap) continue;
    FixRect box = kFixRectEmpty;
    if (gBitmapHooks.bbox) gBitmapHooks.bbox(bitmap, &box);
    // Skips pictures without an area, which includes all of them while no box hook is set.
    if (box.right <= box.left || box.top <= box.bottom) continue;
    FixRectUnion(*result, box, result);
    Saved([&] {
      PortSetPenMode(2);
      PortSetAntialias(PrefGetPtr(47)[18] != 0);
      // Template pictures show in light grey, behind the outline; the ink
      // colour is black again for every other display, failure or not.
      BitmapSetInkColor(PortColor{0xC0C0, 0xC0C0, 0xC0C0});
      // The failure is held back so that the ink colour is reset first. It is not raised again:
      // the picture shows as an empty frame and the loop goes on with the next one.
      const CaughtFailure f = CatchFailure([&] {
        if (gBitmapHooks.toScreen) gBitmapHooks.toScreen(bitmap, clip);
      });
      BitmapSetInkColor(PortColor{});
      if (f.failed) {
        // The frame in plain copy mode: "or" on this RGB canvas would leave
        // white white.
        PortSetPenMode(0);
        PortSetLineWidth(0);
        PortFrameRect(box);
      }
    });
  }
}

// ---- hooks ----
void SetHintLayerList(Obj list) { gLayerList = list; }

// Connects the model to these routines. It runs once however often it is called, and each hook set
// is filled completely before it is handed over.
void InstallEditDrawingHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    FeedbackHooks f;
    f.pointMarker = [](int kind, Fixed x, Fixed y, bool border) { DrawPointMarker(kind, x, y, border); };
    f.haloLine = [](Fixed x0, Fixed y0, Fixed x1, Fixed y1, bool halo) { DrawHaloLine(x0, y0, x1, y1, halo); };
    f.pointLabel = [](Fixed x, Fixed y, int which, int32_t index, bool withIndex, bool withCoordinates, uint32_t,
                      FixRect* out) { DrawPointLabel(x, y, which, index, withIndex, withCoordinates, out); };
    f.pointRing = [](Fixed x, Fixed y, int kind, FixRect* out) { DrawRingMarker(x, y, kind, out); };
    f.outsetHandle = [](FixRect* r) { RectOutsetHandle(r); };
    SetFeedbackHooks(f);
    HintViewHooks h;
    h.deviceToUserDelta = [](Fixed dx, Fixed dy, FixPoint* out) { PortDeviceToUserDelta(dx, dy, out); };
    // The model reads bit 0x2 as "shown"; a layer counts as shown when it
    // is visible or active.
    h.layerInfo = [](int32_t layer) -> int32_t {
      // Without a layer list the layers count as shown, matching HintsLayerOn.
      if (!gLayerList) return kLayerVisible;
      return (LayerListFlags(gLayerList, layer) & (kLayerFlagVisible | kLayerFlagActive)) ? kLayerVisible : 0;
    };
    h.menuValue = [](int32_t item) -> int32_t {
      MMenu* menu = ActiveMenu();
      // With no active menu, items read as 0.
      return menu ? menu->GetValue(item) : 0;
    };
    SetHintViewHooks(h);
    // The character operations' drag feedback: the outline (layer 0 the
    // selected points, 1 whole paths, "path" one element), zones, hints.
    CharFeedbackHooks c;
    c.pathDrag = [](Obj path, int32_t layer, uint32_t word, const Matrix& m, bool highlight, FixRect* bounds,
                    void* extra) {
      const int32_t kind = layer == kLayerSelection ? kDragPoints : layer == kLayerWhole ? kDragWholePaths : kDragElement;
      // Whoever passes extra must point it at a DragRange or leave it null; the cast cannot check.
      DrawPathDragFeedback(path, kind, word, m, highlight, bounds, static_cast<DragRange*>(extra));
    };
    c.zoneDrag = [](Obj character, const Matrix& m, bool highlight, FixRect* bounds) {
      DrawZoneDragFeedback(character, m, highlight, bounds);
    };
    c.hintDrag = [](Obj character, const Matrix& m, bool highlight, FixRect* bounds) {
      DrawHintDragFeedback(character, m, highlight, bounds);
    };
    SetCharFeedbackHooks(c);
  });
}

}  // namespace kip
