// The bitmap strikes' user interface: Element > Bitmap info... (dialog 171,
// the list of strike sizes) and Recalc bitmaps... (dialog 172), both on the
// described dialogs, their commands on the document views, and BMToScreen,
// the display the views draw strike and template bitmaps with.
#pragma once

#include <cstdint>
#include <string>

#include "kip/formats/bitmap_generator.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(DoBitmapInfo, 1028, void(Obj, int32_t, int16_t))     // command 370
KIP_SELECTOR(DoRecalcBitmaps, 1029, void(Obj, int32_t, int16_t))  // command 405

constexpr int kBitmapSizesTemplate = 171;
constexpr int kRecalcBitmapsTemplate = 172;
constexpr int kSizesItem = 5;

// Dialog 171: the font's strike sizes ("12,24" when it has none); OK
// applies the typed list, asking before any strike is deleted.
void BitmapSizesDialog(Obj font);
// The OK hook of both dialogs: an empty list or sizes 1 to 255, distinct,
// separated by commas; otherwise the alert "Cannot use bitmap sizes", the
// item activated and the dialog kept open.
bool ValidateSizesItem(int item);
// Dialog 172: sizes, glyphs (All, Changed only, Selected only, Missing
// only) and preserve (Glyph shapes, Lines spacing); the settings reset to
// {1, 1} unless keep.
void RecalcBitmapsDialog(Obj font, RecalcSettings* settings, bool keep);
// Preference record 50 as the program keeps it.
RecalcSettings& RecalcBitmapsSettings();

// Draws the bitmap (its transformed copy when there is one) into the
// current port, stretched onto the whole device pixels of the destination,
// smoothly when the port's anti-aliasing is on.  src is a rectangle of the
// bitmap's pixels (null: all), dst where they go in the port's units (null:
// the image's box).  Black ink (BitmapInkColor()) blackens what it covers;
// ink of another colour is ANDed with it bit by bit (light grey over white
// is light grey, over black stays black); pixels without ink are left as
// they are.  When an image cannot be made the bitmap is drawn in 2 x 2,
// then 4 x 4 tiles.
void BMToScreen(Obj bitmap, const FixRect* src, const FixRect* dst);
// Images the display makes above this many pixels fail as an allocation
// would (0, the default: only the memory limits them); answers the previous
// limit.  Tests reach the tiled drawing through it.
int64_t BitmapDisplaySetImageLimit(int64_t pixels);
// The bitmap at its own place moved by (dx, dy) in the port's units (the
// offset applies after the transform).
void BMImage(Obj bitmap, Fixed dx, Fixed dy);

// Installs DoBitmapInfo and DoRecalcBitmaps on the document views, the
// font commands' bitmapInfo dialog and the views' bitmap drawing hooks.
void InstallBitmapCommands();

}  // namespace kip
