// One-bit images: the pixels of strike characters (VNBitmap 108), template
// pictures placed in outlines (Bitmap 107) and icons (Icon 109).
//
// Fields after the array header (count, capacity): bounds (4 x 16.16, whole
// pixels, inclusive: right is the last column's x, top the top row's y),
// bmFlags (low 16 bits flags, bit 0 selected in an outline; high 16 bits the
// storage form: 0 plain rows, 1 packed rows), matrix (28 bytes, pixel space
// to the owner's space), a transformed copy (not stored) and rowBytes.
// VNBitmap adds the selection rectangle and two rectangle objects it hands
// out for tags 3 and 59 (not stored).
//
// Rows are stored top row first (row r holds y = top - r), each padded to a
// whole number of 16-pixel words; pixel x of a row is bit (x - left) counted
// from the most significant bit of its first byte; a set bit is ink.  Pixel
// (x, y) owns the unit square [x, x + 1] x [y, y + 1].
//
// Pixel modes: 0 and 1 paint ink, 2 inverts, 3 erases, anything else
// changes no pixel (the bitmap still grows).  Raster modes of copies and wide
// lines: 1 OR, 2 XOR, 3 AND, anything else copies.
//
// Storage is refused (-108, nothing changed) past 2^26 bytes; a transform
// without an inverse gives an empty transformed copy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"
#include "kip/runtime/port_ops.h"

namespace kip {

constexpr int32_t kBitmapModeInk = 0;
constexpr int32_t kBitmapModeInvert = 2;
constexpr int32_t kBitmapModeErase = 3;
constexpr int32_t kRasterOr = 1;
constexpr int32_t kRasterXor = 2;
constexpr int32_t kRasterAnd = 3;
constexpr int32_t kRasterCopy = 0;

constexpr int64_t kBitmapMaxStorage = int64_t{1} << 26;  // bytes of rows
constexpr uint32_t kBitmapStoragePacked = 1;             // storage form (high 16 bits of bmFlags)

// Stored layout (offsets into the object's data).
constexpr size_t kBitmapBoundsField = 12;
constexpr size_t kBitmapFlagsField = 28;
constexpr size_t kBitmapMatrixField = 32;
constexpr size_t kBitmapCopyField = 60;
constexpr size_t kBitmapRowBytesField = 64;
constexpr size_t kVNBitmapSelectedField = 66;
constexpr size_t kVNBitmapBBoxObjectField = 82;
constexpr size_t kVNBitmapSelObjectField = 86;

// ---- geometry ----
// W, H and the row bytes that bounds give (0 for empty bounds).
struct BitmapLayout {
  int32_t left = 0, top = 0;  // whole pixels
  int32_t width = 0, height = 0;
  int32_t rowBytes = 0;
  int64_t bytes = 0;  // rowBytes x height
};
bool BitmapRectEmpty(const FixRect& r);
// False when the bounds lie beyond +-32767 or need more than 2^26 bytes.
bool BitmapLayoutFor(const FixRect& bounds, BitmapLayout* out);
BitmapLayout BitmapGetLayout(const ObjectRec* bitmap);
FixRect BitmapGetBounds(const ObjectRec* bitmap);
int32_t BitmapRowBytes(const ObjectRec* bitmap);
// Rows of the plain storage (0 for packed or empty bitmaps).
int32_t BitmapRowCount(const ObjectRec* bitmap);
uint32_t BitmapStorageForm(const ObjectRec* bitmap);

// ---- storage ----
// New storage for bounds (null: empty): zeroed rows, identity transform, no
// transformed copy, plain storage.  -108 (nothing changed) when refused.
void BMSetupStorage(Obj bitmap, const FixRect* bounds);
// New bounds, pixels kept at their coordinates.
void BMResize(Obj bitmap, const FixRect& bounds);
// Grows the bounds to include both (whole-pixel) points.
void BMGrowToInclude(Obj bitmap, FixPoint p, FixPoint q);
// Replaces the bounds only (a move: the caller keeps W and H).
void BMSetBBox(Obj bitmap, const FixRect& bounds);
// Trims empty outer rows and columns (pad bits ignored); no ink: empty.
void BMMinimize(Obj bitmap);
// Packs plain rows when that saves room (rowBytes >= 5, at least 256 bytes);
// BMUnpack answers true when unpacking failed (raising instead with raise).
void BMPack(Obj bitmap);
bool BMUnpack(Obj bitmap, bool raise);

// ---- pixels ----
void BMPixel(Obj bitmap, FixPoint p, int32_t mode);
void BMHLine(Obj bitmap, FixPoint p, Fixed length, int32_t mode);
void BMVLine(Obj bitmap, FixPoint p, Fixed length, int32_t mode);
void BMLine(Obj bitmap, FixPoint p0, FixPoint p1, int32_t mode);
void BMFillRect(Obj bitmap, const FixRect& r, int32_t mode);
// Sets, or with the raster mode combines, the pixels whose centres lie
// within w/2 of the segment (the pen hangs right and up of the points).
void BMWidthLine(Obj bitmap, Fixed width, FixPoint p0, FixPoint p1, int32_t rasterMode);
// Inverts every stored bit, pad bits included.
void BMInvert(Obj bitmap);
// Copies sourceRect of source onto destRect of destination, scaling by the
// source pixel under each destination pixel's centre.  Source and
// destination may be one bitmap.
void BMCopyBits(Obj source, Obj destination, const FixRect& sourceRect, const FixRect& destRect,
                int32_t rasterMode);
// Ink under the point: with transformed, p is in the owner's space; unless
// exact, each pixel owns the unit square above and right of it.
bool BMTestPixel(Obj bitmap, FixPoint p, bool transformed, bool exact);
// count pixels of row y from column x (whole pixels), each read as
// BMTestPixel(bitmap, (x + i, y), false, true) reads it, into bits: most
// significant bit first, (count + 7) / 8 bytes, cleared first.  The bounds
// and storage are looked up once for the row.
void BMTestRow(Obj bitmap, int32_t x, int32_t y, int32_t count, uint8_t* bits);
// Paints, by mode, the pixels of row y from column x whose bits are set in
// bits (count pixels, most significant bit first, as BMTestRow gives them).
// The bitmap does not grow: pixels outside its bounds are left out.  The
// storage is looked up once for the row (a whole glyph row at a time).
void BMPaintRow(Obj bitmap, int32_t x, int32_t y, int32_t count, const uint8_t* bits, int32_t mode);
// Rows of bits painted at once, as BMPaintRow paints each: row r (stride
// bytes after row r - 1) at y - r.
void BMPaintRows(Obj bitmap, int32_t x, int32_t y, int32_t rows, int32_t count, const uint8_t* bits, size_t stride,
                 int32_t mode);
// Bounds (right and top + 1 unless exact); with transformed, the image's box
// in the owner's space.
void BMGetBBox(Obj bitmap, FixRect* out, bool transformed, bool exact);
// True when none of the W x H pixels is ink (of the transformed copy when
// there is one).
bool IsBMEmpty(Obj bitmap);

// ---- transforms ----
Matrix BMGetMatrix(const ObjectRec* bitmap);
void BMSetMatrix(Obj bitmap, const Matrix& m);
// Composes m after the current transform; a transform that is not a
// positive scale with translation makes a transformed copy.
void BitmapTransform(Obj bitmap, const Matrix& m);
Obj BMTransformedCopy(const ObjectRec* bitmap);
// The transform in its full form: a 4x4 transform set with BMSetMatrixAny is
// kept beside the stored 2-D form (process-wide, not stored in files) until
// the storage is set up again or the bitmap is freed; otherwise the 2-D form.
AnyMatrix BMGetMatrixAny(const ObjectRec* bitmap);
void BMSetMatrixAny(Obj bitmap, const AnyMatrix& m);
size_t BitmapMatrixDictSize();

// What the font writers and the transfer read of a bitmap: the bounds, the
// flags word, the row bytes, the element bytes and the transform.
struct BitmapBitsInfo {
  FixRect bounds = kFixRectEmpty;
  uint32_t bmFlags = 0;
  uint16_t rowBytes = 0;
  const uint8_t* bits = nullptr;
  AnyMatrix matrix;
};
// Fills info and answers the element bytes.
const uint8_t* BMGetBitsInfo(const ObjectRec* bitmap, BitmapBitsInfo* info);

// ---- drawing scopes ----
// A scope lends a bitmap's W x H pixels as plain rows (rowBytes each, top
// row first, MSB first, ink 1) to a drawing routine; BMEndDraw with copyBack
// writes them into the storage.  One scope per bitmap at a time (a second
// BMBeginDraw answers the open one); BMEndDraw without an open scope does
// nothing.
struct BitmapDrawScope {
  Obj bitmap = nullptr;
  int32_t left = 0, top = 0, width = 0, height = 0, rowBytes = 0;
  std::vector<uint8_t> rows;
};
BitmapDrawScope* BMBeginDraw(Obj bitmap);
void BMEndDraw(Obj bitmap, bool copyBack);
size_t BitmapOpenScopes();
// The scope on what a display shows: the transformed copy when there is one;
// else, for packed storage, a temporary plain bitmap of the same bounds
// (handed back in *temporary, released by BMEndDisplayDraw); else the bitmap.
BitmapDrawScope* BMBeginDisplayDraw(Obj bitmap, Obj* temporary);
void BMEndDisplayDraw(Obj bitmap, Obj temporary, bool copyBack);

// The colour displays draw ink in (black unless a caller sets it around one
// display call, e.g. template pictures in light grey).
PortColor BitmapInkColor();
void BitmapSetInkColor(const PortColor& c);

// ---- pictures ----
// A bitmap of class cls from w x h grey bytes (row by row, top first; below
// 128 is ink), placed in frame (left, bottom, right, top) when given.
Obj PICTToBM(ClassIndex cls, std::span<const uint8_t> grey, int32_t w, int32_t h, const FixRect* frame);

// ---- strike character bitmaps ----
void BMGetSelectedRect(const ObjectRec* bitmap, FixRect* out);
void BMSetSelectedRect(Obj bitmap, const FixRect& r);

// Reading a pixel directly (plain storage; false outside).
bool BitmapPixelAt(const ObjectRec* bitmap, int32_t x, int32_t y);

// Installs the methods of Bitmap and VNBitmap (done by InstallModelClasses).
void InstallBitmapMethods();

}  // namespace kip
