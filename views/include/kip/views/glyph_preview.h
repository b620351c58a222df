// Glyph previews: a character's outline rendered antialiased into a small
// image, and drawing a character scaled into a device rectangle.
//
// A preview is a 44 x 42 QImage (Format_RGB32, white ground, black glyph)
// kept in a views-side cache.  The holder (the screen-cache character of a
// code) carries only a 32-bit handle of the cache entry under tag 84
// ("AntialiasedBitmap"); flag 0x40 of the holder's "flags" marks the
// preview stale.  Handles are never addresses, so a document written with
// a handle in it reads back with a handle that names nothing (a missing
// preview, rendered again on first use).
//
// DrawCharInRect scales the character's outline (its components included)
// so that the font's ascent + descent fills the box height less one pixel
// (or its width fills the box width less one pixel), centres it
// horizontally when it fits, and puts the baseline the ascent below the
// top.  The fill follows the character's style (even-odd, non-zero, or no
// fill); outlines of more than kPreviewSegmentLimit segments are cut there,
// so hostile outlines render in bounded time.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <cstdint>

#include "kip/runtime/object.h"

class QPainter;

namespace kip {

constexpr int kPreviewWidth = 44;
constexpr int kPreviewHeight = 42;
constexpr int kPreviewMargin = 6;  // (42 x 0.15 + 0.5) truncated
constexpr uint32_t kPreviewStaleFlag = 0x40;
constexpr int32_t kPreviewSegmentLimit = 400000;

// The scale and origin DrawCharInRect uses for a character in a box
// (device pixels, y down): pixels per internal unit and the device point of
// the glyph origin.  False when the font's ascent + descent (or the
// width, when scaling by width) is not positive.
struct CharPlacement {
  double scale = 0;
  double originX = 0, originY = 0;
};
bool CharPlacementInRect(Obj character, double left, double top, double right, double bottom, bool centreH,
                         bool centreV, bool scaleByWidth, CharPlacement* out);

// Draws the character filled in the grey (0 black, 1 white) with painter
// (antialiased).  Answers false when nothing could be placed.
bool DrawCharInRect(Obj character, QPainter* painter, double left, double top, double right, double bottom,
                    bool centreH, bool centreV, double fillGrey, bool scaleByWidth);

// The whole drawing of a character in a box: fill (unless the style does
// not fill) in fillGrey, or the style's "fillGray" when it is negative;
// stroke (when asked and the style's bit 0x40 is set) in strokeGrey, or the
// style's "lineGray", with a pen of the style's "strokeWidth" times the
// scale, its cap (style bits 2-3) and join (bits 4-5).
struct CharInRectPaint {
  bool fill = true;
  double fillGrey = 0;   // negative: the style's
  bool stroke = false;
  double strokeGrey = -1;  // negative: the style's
};
bool DrawCharInRectStyled(Obj character, QPainter* painter, double left, double top, double right, double bottom,
                          bool centreH, bool centreV, bool scaleByWidth, const CharInRectPaint& paint);
// The character's outline (components included, curves flattened to 1/16
// pixel) mapped by toDevice from glyph units, with its style's fill rule.
QPainterPath CharOutlineDevicePath(Obj character, const QTransform& toDevice);
// What DrawCharInRect measures without drawing: the advance and the
// vertical advance at the scale it would use, rounded to whole pixels.
bool MeasureCharInRect(Obj character, double left, double top, double right, double bottom, bool scaleByWidth,
                       int32_t* advance, int32_t* verticalAdvance);

// Renders the character and keeps the image under the holder's tag 84 (a
// new handle; the previous preview is freed first); clears flag 0x40.
void CharRenderPreviewBitmap(Obj holder, Obj character);
// Frees the holder's preview (when it has one), removes tag 84 and sets
// flag 0x40.
void CharFreePreviewBitmap(Obj holder);
// The same without freeing the image (a copy that shares the handle).
void CharForgetPreviewBitmap(Obj holder);
// The holder's preview image, or null (no tag, or a handle that names
// nothing).
const QImage* CharPreviewImage(Obj holder);
// Number of previews in the cache (tests).
size_t PreviewCacheSize();

}  // namespace kip
