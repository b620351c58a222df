// Placing an image in a character's units.
#include "kip/model/bitmap_objects.h"

#include "kip/model/model.h"

namespace kip {

// Fits a bitmap to a box in character units by replacing its matrix, creates bitmaps placed that
// way, and sets single pixels by row and column, with rows counted down from the top.
void BMPlaceInBox(Obj bitmap, const FixRect& box) {
  const BitmapLayout l = BitmapGetLayout(bitmap);
  if (l.width == 0 || BitmapRectEmpty(box)) return;
  Matrix m;
  const Fixed sx = FixedDiv(box.right - box.left, FixedFromInt(l.width));
  const Fixed sy = FixedDiv(box.top - box.bottom, FixedFromInt(l.height));
  MatrixSetScale(&m, sx, sy);
  Matrix t;
  const FixRect r = BitmapGetBounds(bitmap);
  // Brings the scaled lower-left corner onto the box's: bounds left 2, scale 10 and box left 50
  // give a shift of 30.
  MatrixSetTranslate(&t, box.left - FixedMul(r.left, sx), box.bottom - FixedMul(r.bottom, sy));
  MatrixConcat(m, &t);  // the scale, then the translation
  BMSetMatrix(bitmap, MatrixFixedIdentity());
  BitmapTransform(bitmap, t);
}

Obj BMNewInBox(ClassIndex cls, const FixRect& box, int32_t rows, int32_t columns) {
  // Both edges name pixels, so 8 columns run from 0 to 7.
  const FixRect pixels{0, 0, FixedFromInt(columns - 1), FixedFromInt(rows - 1)};
  Obj b = Send<sel::NewBitmap_t>(cls, rows > 0 && columns > 0 ? &pixels : nullptr);
  try {
    BMPlaceInBox(b, box);
  } catch (...) {
    ObjectFree(b);
    throw;
  }
  return b;
}

void BMSetPixel(Obj bitmap, int32_t row, int32_t column, bool on) {
  const BitmapLayout l = BitmapGetLayout(bitmap);
  if (row < 0 || row >= l.height || column < 0 || column >= l.width) return;
  BMPixel(bitmap, FixPoint{FixedFromInt(l.left + column), FixedFromInt(l.top - row)},
          on ? kBitmapModeInk : kBitmapModeErase);
}

}  // namespace kip
