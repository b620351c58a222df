// One-bit images: storage, pixels, runs, lines, copies, transforms, packing
// and the strike character's selection and tagged rectangles.
#include "kip/model/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "kip/model/bitmap_objects.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/model/packed_rows.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/value_classes.h"

namespace kip {

namespace {

// Largest whole coordinate BitmapLayoutFor accepts on either side of zero. Up to it, a whole
// number still fits 16.16 (32767 * 65536 is below 2^31), so FixedFromInt on an accepted edge
// cannot overflow.
constexpr int64_t kCoordLimit = 32767;

// Rounds a 16.16 value to the nearest integer, halves away from zero, in
// 64 bits (differences of bounds reach 65534).
int64_t Rnd(int64_t v) { return v >= 0 ? (v + kFixedHalf) >> 16 : -((-v + kFixedHalf) >> 16); }

// Take this pointer again after BMGrowToInclude, BMResize, BMUnpack or BMSetupStorage: they can
// set the element storage to a new size, and an older pointer may then point at nothing.
uint8_t* Rows(Obj b) { return ObjectGetElements(b); }

// 4x4 transforms beside the stored 2-D form, keyed by the bitmap; an entry
// goes with its bitmap (a freed bitmap's address may come back).
std::map<const ObjectRec*, Matrix3D>& MatrixDict() {
  // One map for the whole process, built on first use. BMSetupStorage, BitmapFree and a
  // BMSetMatrixAny with a 2-D matrix erase the entry; while one exists it takes precedence over
  // the matrix field in BMGetMatrixAny.
  static std::map<const ObjectRec*, Matrix3D> dict;
  return dict;
}
// Open drawing scopes, keyed by the bitmap.
std::map<const ObjectRec*, std::unique_ptr<BitmapDrawScope>>& ScopeDict() {
  // Each scope owns a copy of its bitmap's rows. Freeing the bitmap erases the scope, so what was
  // drawn there and not yet copied back is lost.
  static std::map<const ObjectRec*, std::unique_ptr<BitmapDrawScope>> dict;
  return dict;
}
PortColor gInkColor{};
// The elements the array holds (its count, not its capacity).
int64_t StoredBytes(const ObjectRec* b) { return int64_t{std::max(ArrayGetCount(b), 0)} * 4; }
// New element storage of n words, all zero.
void SetElementWords(Obj b, int64_t n) {
  // Going through size 0 makes each of the n words a newly added one, so no word of the old image
  // survives into the new storage.
  Send<sel::AtomSetSize_t>(b, 0);
  Send<sel::AtomSetSize_t>(b, static_cast<int32_t>(n));
}

void SetBoundsField(Obj b, const FixRect& r) { std::memcpy(b->data + kBitmapBoundsField, &r, sizeof r); }
uint32_t Flags(const ObjectRec* b) { return GetField<uint32_t>(b->data, kBitmapFlagsField); }
void SetFlagsField(Obj b, uint32_t f) { SetField<uint32_t>(b->data, kBitmapFlagsField, f); }
// The storage form lives in the high 16 bits of the flags word and the caller's flags in the low
// 16. Form 1 over flags 0x0003 gives 0x00010003.
void SetStorageForm(Obj b, uint32_t form) { SetFlagsField(b, (Flags(b) & 0xFFFF) | (form << 16)); }

Obj CopyField(const ObjectRec* b) { return GetObjField(b->data, kBitmapCopyField); }
// Drops the transformed copy (released after the field is cleared).
void DropCopy(Obj b) {
  Obj old = CopyField(b);
  SetObjField(b->data, kBitmapCopyField, nullptr);
  if (old) ObjectRelease(old);
}

FixPoint Pt(Fixed x, Fixed y) { return FixPoint{x, y}; }
Fixed Whole(Fixed v) { return FixedRoundFixed(v); }

// Paints the inclusive run of bit addresses [first, last] of the stored rows.
void PaintBits(uint8_t* bytes, int64_t first, int64_t last, int32_t mode) {
  // A mode outside 0..3 or a reversed run paints nothing. Within the range, whatever is neither
  // invert nor erase sets the bits.
  if (mode < 0 || mode > 3 || last < first) return;
  auto apply = [mode](uint8_t* byte, uint8_t mask) {
    if (mode == kBitmapModeInvert)
      *byte ^= mask;
    else if (mode == kBitmapModeErase)
      *byte = static_cast<uint8_t>(*byte & ~mask);
    else
      *byte |= mask;
  };
  // A run is split so that whole bytes are painted at once. For bits 5 to 18, bits 5, 6 and 7 go
  // one by one, byte 1 takes bits 8 to 15 in one step, and 16 to 18 go one by one. Each bit is
  // touched once, which invert mode depends on.
  int64_t a = first;
  // Leading partial byte.
  while (a <= last && (a & 7) != 0) {
    apply(bytes + (a >> 3), static_cast<uint8_t>(0x80 >> (a & 7)));
    ++a;
  }
  // Whole bytes.
  while (a + 7 <= last) {
    apply(bytes + (a >> 3), 0xFF);
    a += 8;
  }
  while (a <= last) {
    apply(bytes + (a >> 3), static_cast<uint8_t>(0x80 >> (a & 7)));
    ++a;
  }
}

// Bit 0 of a row is the most significant bit of its first byte: bit 10 is byte 1, mask 0x20.
bool TestBit(const uint8_t* bytes, int64_t bit) { return (bytes[bit >> 3] & (0x80 >> (bit & 7))) != 0; }

// ORs n bits from bit `from` of src (srcSize bytes) into dst at bit `to`,
// a whole destination byte at a time where it can.
void OrBitSpan(const uint8_t* src, int64_t srcSize, int64_t from, uint8_t* dst, int64_t to, int64_t n) {
  auto one = [&](int64_t k) {
    if (TestBit(src, from + k)) dst[(to + k) >> 3] |= static_cast<uint8_t>(0x80 >> ((to + k) & 7));
  };
  int64_t k = 0;
  // Single bits until the destination is at a byte boundary; from there each step writes one whole
  // destination byte, and the last loop takes the bits left over.
  for (; k < n && ((to + k) & 7) != 0; ++k) one(k);
  for (; k + 8 <= n; k += 8) {
    const int64_t bit = from + k, at = bit >> 3, shift = bit & 7;
    // Two neighbouring source bytes form a 16-bit window, and the shift brings the wanted eight
    // bits into place. With shift 3 the result is bits 3 to 10 of the pair. The size test keeps
    // the second read inside src.
    uint32_t v = static_cast<uint32_t>(src[at]) << 8;
    if (shift != 0 && at + 1 < srcSize) v |= src[at + 1];
    dst[(to + k) >> 3] |= static_cast<uint8_t>((v << shift) >> 8);
  }
  for (; k < n; ++k) one(k);
}

// Bit address of pixel (x, y) in whole pixels, or -1 outside the image.
int64_t BitAddress(const BitmapLayout& l, int64_t x, int64_t y) {
  // Rows are stored from the top down, so y is counted from the top edge. With left 2, top 10 and
  // 2 bytes per row, pixel (5, 8) is row 2, column 3: bit 2 * 16 + 3 = 35.
  const int64_t row = l.top - y, column = x - l.left;
  if (row < 0 || row >= l.height || column < 0 || column >= l.width) return -1;
  return row * l.rowBytes * 8 + column;
}

// Plain storage in place; packed bitmaps are unpacked first.
void RequirePlain(Obj b) {
  // Code that writes through Rows needs this first, because a packed block has no fixed place for
  // a pixel. A block that does not unpack raises here, before anything is painted.
  if (BitmapStorageForm(b) != 0) BMUnpack(b, true);
}

void PaintRun(Obj b, int64_t x0, int64_t x1, int64_t y, int32_t mode) {
  // The run is clipped to the image's columns, and a row outside the image is dropped by
  // BitAddress. The image is not grown here: callers that must not lose pixels call
  // BMGrowToInclude first.
  const BitmapLayout l = BitmapGetLayout(b);
  if (l.width == 0) return;
  if (x1 < x0) std::swap(x0, x1);
  x0 = std::max<int64_t>(x0, l.left);
  x1 = std::min<int64_t>(x1, int64_t{l.left} + l.width - 1);
  if (x1 < x0) return;
  const int64_t first = BitAddress(l, x0, y);
  if (first < 0) return;
  PaintBits(Rows(b), first, first + (x1 - x0), mode);
}

void PaintPixel(Obj b, int64_t x, int64_t y, int32_t mode) { PaintRun(b, x, x, y, mode); }

bool IsIdentity(const Matrix& m) { return m.isIdentity() || MatrixEqual(m, MatrixFixedIdentity()); }

Obj NewOfClass(ClassIndex cls, const FixRect* bounds) { return Send<sel::NewBitmap_t>(cls, bounds); }

// The pixel of a plain bitmap whose unit square contains (x, y) (doubles).
bool InkAtPoint(const ObjectRec* b, double x, double y) {
  // Floor, not truncation: x = -0.5 lies in pixel -1, while a cast alone would give pixel 0.
  return BitmapPixelAt(b, static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)));
}

// ---- the transformed copy ----
Obj MakeTransformedCopy(Obj b, const Matrix& m) {
  // Builds a new bitmap of the same class by asking, for each destination pixel, which source
  // pixel its centre comes from. Mapping backwards leaves no holes when the transform enlarges.
  // The result is not retained yet; BitmapTransform does that when it stores it.
  const BitmapLayout l = BitmapGetLayout(b);
  const ClassIndex cls = b->classIndex;
  Matrix inverse;
  // An empty source or a singular matrix gives an empty bitmap, not null. The copy field is then
  // set, and readers that prefer the copy find no ink there.
  if (l.width == 0 || !MatrixInvertFloat(m, &inverse)) return NewOfClass(cls, nullptr);
  const double mx[6] = {m.real(0), m.real(1), m.real(2), m.real(3), m.real(4), m.real(5)};
  const double det = mx[0] * mx[3] - mx[1] * mx[2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return NewOfClass(cls, nullptr);
  // Image of the pixel area, grown by 2 and rounded.
  const double x0 = l.left, y0 = l.top - l.height + 1.0, x1 = l.left + l.width, y1 = l.top + 1.0;
  // The corners cover whole pixel squares, not pixel points: an image 3 wide and 2 high with left
  // 0 and top 1 spans x 0 to 3 and y 0 to 2.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (double cx : {x0, x1})
    for (double cy : {y0, y1}) {
      const double tx = mx[0] * cx + mx[2] * cy + mx[4], ty = mx[1] * cx + mx[3] * cy + mx[5];
      lo[0] = std::min(lo[0], tx), hi[0] = std::max(hi[0], tx);
      lo[1] = std::min(lo[1], ty), hi[1] = std::max(hi[1], ty);
    }
  // Two units below the coordinate limit, because the box is grown by 2 on each side before it is
  // turned into 16.16. The test is written as a negated "inside", so a NaN corner is refused as
  // well.
  const double limit = static_cast<double>(kCoordLimit - 2);
  if (!(lo[0] > -limit && hi[0] < limit && lo[1] > -limit && hi[1] < limit)) return NewOfClass(cls, nullptr);
  const FixRect box{FixedFromInt(static_cast<int>(std::lround(lo[0] - 2))),
                    FixedFromInt(static_cast<int>(std::lround(lo[1] - 2))),
                    FixedFromInt(static_cast<int>(std::lround(hi[0] + 2))),
                    FixedFromInt(static_cast<int>(std::lround(hi[1] + 2)))};
  Obj copy = NewOfClass(cls, &box);
  try {
    // Only the caller's flags are carried over; the storage form of the new bitmap stays plain.
    SetFlagsField(copy, Flags(b) & 0xFFFF);
    const BitmapLayout c = BitmapGetLayout(copy);
    // Each destination centre mapped back (exact for quarter turns and flips).
    const double ia = mx[3] / det, ib = -mx[1] / det, ic = -mx[2] / det, id = mx[0] / det;
    for (int32_t r = 0; r < c.height; ++r) {
      const double y = c.top - r + 0.5;
      for (int32_t col = 0; col < c.width; ++col) {
        const double x = c.left + col + 0.5;
        const double dx = x - mx[4], dy = y - mx[5];
        // The inverse of the 2x2 part applied after the translation is taken off. For the quarter
        // turn x' = -y, y' = x, destination pixel (-1, 0) has its centre at (-0.5, 0.5), which
        // maps back to (0.5, 0.5), inside source pixel (0, 0).
        const double sx = ia * dx + ic * dy, sy = ib * dx + id * dy;
        if (InkAtPoint(b, sx, sy)) PaintPixel(copy, int64_t{c.left} + col, int64_t{c.top} - r, kBitmapModeInk);
      }
    }
    // Cuts away the margin of 2 added above and whatever else came out without ink.
    BMMinimize(copy);
  } catch (...) {
    // Nobody else holds the copy yet, so it is freed here before the failure passes on.
    ObjectFree(copy);
    throw;
  }
  return copy;
}

// ---- methods ----
Obj NewBitmapMethod(ClassIndex cls, const FixRect* bounds) {
  Obj bitmap = ObjectNew(cls, 0);
  try {
    SetBoundsField(bitmap, kFixRectEmpty);
    const Matrix& identity = MatrixFixedIdentity();
    std::memcpy(bitmap->data + kBitmapMatrixField, &identity, sizeof identity);
    BMSetupStorage(bitmap, bounds);
    // These fields exist only in the strike character's class; writing them into a plain bitmap
    // would go past its data.
    if (ObjectIsKindOf(bitmap, kClass_VNBitmap)) {
      std::memcpy(bitmap->data + kVNBitmapSelectedField, &kFixRectEmpty, sizeof kFixRectEmpty);
      SetObjField(bitmap->data, kVNBitmapBBoxObjectField, nullptr);
      SetObjField(bitmap->data, kVNBitmapSelObjectField, nullptr);
    }
  } catch (...) {
    ObjectFree(bitmap);
    throw;
  }
  return bitmap;
}

Obj BitmapClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  // The generic clone brings along the pointer to the original's transformed copy without a
  // reference for it. It is cleared before anything that can fail, so freeing the new bitmap
  // cannot release the original's copy.
  SetObjField(copy->data, kBitmapCopyField, nullptr);
  if (ObjectIsKindOf(self, kClass_VNBitmap)) {
    // The copy shares the rectangle objects handed out last.
    if (Obj o = GetObjField(self->data, kVNBitmapBBoxObjectField)) ObjectRetain(o);
    if (Obj o = GetObjField(self->data, kVNBitmapSelObjectField)) ObjectRetain(o);
  }
  if (auto it = MatrixDict().find(self); it != MatrixDict().end()) {
    const Matrix3D m = it->second;
    MatrixDict()[copy] = m;
  }
  if (Obj transformed = CopyField(self)) {
    try {
      // The transformed copy is cloned in depth, not shared, so later painting in one bitmap's
      // copy does not show in the other. An open drawing scope is not cloned.
      SetObjField(copy->data, kBitmapCopyField, ObjectRetain(BitmapClone(transformed)));
    } catch (...) {
      ObjectFree(copy);
      throw;
    }
  }
  return copy;
}

void BitmapFree(Obj self) {
  // References and map entries go first, while the fields can still be read; ObjectDispose comes
  // last.
  DropCopy(self);
  MatrixDict().erase(self);
  ScopeDict().erase(self);
  if (ObjectIsKindOf(self, kClass_VNBitmap)) {
    for (size_t field : {kVNBitmapBBoxObjectField, kVNBitmapSelObjectField}) {
      Obj o = GetObjField(self->data, field);
      SetObjField(self->data, field, nullptr);
      if (o) ObjectRelease(o);
    }
  }
  ObjectDispose(self);
}

uint32_t GetFlagsMethod(Obj self) { return Flags(self); }
// The low 16 bits; the storage form stays.
void SetFlagsMethod(Obj self, uint32_t flags) { SetFlagsField(self, (Flags(self) & 0xFFFF0000u) | (flags & 0xFFFF)); }
void TransformMethod(Obj self, const Matrix* m) {
  if (m) BitmapTransform(self, *m);
}

// A read bitmap must describe its own storage: whole bounds within range,
// rowBytes matching W, enough elements, a known storage form and, when
// packed, rows that unpack.
Obj BitmapPostRead(Obj self) {
  // These fields hold references made at run time. Whatever was read into them is no object this
  // bitmap holds, so they are set to null without a release.
  SetObjField(self->data, kBitmapCopyField, nullptr);
  if (ObjectIsKindOf(self, kClass_VNBitmap)) {
    SetObjField(self->data, kVNBitmapBBoxObjectField, nullptr);
    SetObjField(self->data, kVNBitmapSelObjectField, nullptr);
  }
  const FixRect r = BitmapGetBounds(self);
  const int32_t rowBytes = BitmapRowBytes(self);
  const uint32_t form = BitmapStorageForm(self);
  if (form > 1) RaiseFailure(kFailBadDocument, 0);
  // An empty bitmap must also have a row size of 0; its bounds are then brought to the one
  // standard empty rectangle.
  if (BitmapRectEmpty(r)) {
    if (rowBytes != 0) RaiseFailure(kFailBadDocument, 0);
    SetBoundsField(self, kFixRectEmpty);
    return self;
  }
  BitmapLayout l;
  // The row size follows from the bounds, so a stored value that differs means that pixel
  // addresses would be computed with the wrong stride.
  if (!BitmapLayoutFor(r, &l) || l.rowBytes != rowBytes) RaiseFailure(kFailBadDocument, 0);
  if (form == 0) {
    if (StoredBytes(self) < l.bytes) RaiseFailure(kFailBadDocument, 0);
    return self;
  }
  const auto block = std::span<const uint8_t>(ObjectGetElements(self), static_cast<size_t>(StoredBytes(self)));
  if (block.size() < 4) RaiseFailure(kFailBadDocument, 0);
  // A packed block begins with its length, big-endian and counted from the block's first byte: 00
  // 00 01 2C is 300 bytes. The elements are 4-byte words, so the storage may be a little longer
  // than the length, but not shorter.
  const uint32_t length = (uint32_t{block[0]} << 24) | (uint32_t{block[1]} << 16) | (uint32_t{block[2]} << 8) | block[3];
  if (length < 4 || length > block.size()) RaiseFailure(kFailBadDocument, 0);
  // A trial run: the rows are unpacked into a scratch buffer and thrown away. A block that fails
  // is reported as a bad document now instead of at the first use.
  std::vector<uint8_t> rows(static_cast<size_t>(l.bytes));
  try {
    BitmapUnpack(block.first(length), rows, static_cast<size_t>(l.rowBytes));
  } catch (const Failure&) {
    RaiseFailure(kFailBadDocument, 0);
  }
  return self;
}

// ---- VNBitmap: the tagged rectangles ----
bool VNTagKnown(Obj, uint16_t t) { return t == tag::bbox || t == tag::selectedRect; }

int32_t VNTagGetAny(Obj self, uint16_t t, uint16_t* type) {
  FixRect r{0, 0, 0, 0};
  size_t field = 0;
  if (t == tag::selectedRect) {
    BMGetSelectedRect(self, &r);
    field = kVNBitmapSelObjectField;
  } else if (t == tag::bbox) {
    r = BitmapGetBounds(self);
    field = kVNBitmapBBoxObjectField;
  }
  // The bitmap holds one reference to the rectangle it last handed out for each tag. A new call
  // for the same tag releases the earlier one, so a caller who needs that longer must retain it.
  if (field) {
    Obj old = GetObjField(self->data, field);
    SetObjField(self->data, field, nullptr);
    if (old) ObjectRelease(old);
  }
  Obj rect = NewRectValue(r);
  if (field) SetObjField(self->data, field, ObjectRetain(rect));
  if (type) *type = 4;
  return static_cast<int32_t>(ObjectHandle(rect));
}

void VNTagPutAny(Obj self, uint16_t t, uint16_t, int32_t value) {
  Obj rect = ObjectFromHandle(static_cast<uint32_t>(value));
  // A null handle or an object that is not a rectangle changes neither the selection nor the
  // bounds.
  if (rect && ObjectIsKindOf(rect, kClass_MesaRect)) {
    FixRect r;
    Send<sel::GetSides_t>(rect, &r);
    if (t == tag::selectedRect) BMSetSelectedRect(self, r);
    else if (t == tag::bbox) BMSetBBox(self, r);
  }
  // The rectangles handed out earlier may describe the old values, so both are let go whichever
  // tag was put.
  for (size_t field : {kVNBitmapBBoxObjectField, kVNBitmapSelObjectField}) {
    Obj o = GetObjField(self->data, field);
    SetObjField(self->data, field, nullptr);
    if (o) ObjectRelease(o);
  }
}

}  // namespace

// ---- geometry ----
bool BitmapRectEmpty(const FixRect& r) { return r.right < r.left || r.top < r.bottom; }

bool BitmapLayoutFor(const FixRect& r, BitmapLayout* out) {
  *out = BitmapLayout{};
  // Empty bounds are a success with an all-zero layout. False is kept for bounds that cannot be
  // stored, which callers turn into a failure.
  if (BitmapRectEmpty(r)) return true;
  const int64_t left = Rnd(r.left), right = Rnd(r.right), bottom = Rnd(r.bottom), top = Rnd(r.top);
  for (int64_t v : {left, right, bottom, top})
    if (v < -kCoordLimit || v > kCoordLimit) return false;
  // Both edges belong to the image, hence the + 1: left 0 and right 16 make 17 columns.
  const int64_t w = Rnd(int64_t{r.right} - r.left) + 1, h = Rnd(int64_t{r.top} - r.bottom) + 1;
  if (w < 1 || h < 1) return false;
  // Rows are padded to 16-bit units: 16 columns take 2 bytes, 17 take 4.
  const int64_t rowBytes = ((w - 1 + 16) / 16) * 2;
  // The row size is kept in a 16-bit field, and the product is taken in 64 bits so that it cannot
  // wrap before it is compared with the storage limit.
  if (rowBytes > 0xFFFF || rowBytes * h > kBitmapMaxStorage) return false;
  out->left = static_cast<int32_t>(left);
  out->top = static_cast<int32_t>(top);
  out->width = static_cast<int32_t>(w);
  out->height = static_cast<int32_t>(h);
  out->rowBytes = static_cast<int32_t>(rowBytes);
  out->bytes = rowBytes * h;
  return true;
}

FixRect BitmapGetBounds(const ObjectRec* b) {
  FixRect r;
  std::memcpy(&r, b->data + kBitmapBoundsField, sizeof r);
  return r;
}

BitmapLayout BitmapGetLayout(const ObjectRec* b) {
  BitmapLayout l;
  // Bounds and storage that disagree yield an all-zero layout. Callers therefore test width for 0
  // before touching the rows, and BitAddress answers -1 for each pixel of such a layout.
  if (!BitmapLayoutFor(BitmapGetBounds(b), &l)) return BitmapLayout{};
  // Storage that does not hold the rows the bounds describe has no pixels.
  if (l.rowBytes != BitmapRowBytes(b)) return BitmapLayout{};
  if (BitmapStorageForm(b) == 0 && StoredBytes(b) < l.bytes) return BitmapLayout{};
  return l;
}

int32_t BitmapRowBytes(const ObjectRec* b) { return GetField<uint16_t>(b->data, kBitmapRowBytesField); }
uint32_t BitmapStorageForm(const ObjectRec* b) { return Flags(b) >> 16; }

int32_t BitmapRowCount(const ObjectRec* b) {
  // Packed storage has no rows that could be addressed one by one, so the count is 0 whatever the
  // bounds say.
  if (BitmapStorageForm(b) != 0) return 0;
  return BitmapGetLayout(b).height;
}

bool BitmapPixelAt(const ObjectRec* b, int32_t x, int32_t y) {
  const BitmapLayout l = BitmapGetLayout(b);
  const int64_t bit = BitAddress(l, x, y);
  if (bit < 0) return false;
  if (BitmapStorageForm(b) == 0) return TestBit(ObjectGetElements(const_cast<Obj>(b)), bit);
  const auto block = std::span<const uint8_t>(ObjectGetElements(const_cast<Obj>(b)), static_cast<size_t>(StoredBytes(b)));
  // A packed pixel is looked up in the block without unpacking the image. This is much slower than
  // the plain path, and a damaged block reads as no ink instead of raising.
  try {
    return BitmapPackedPixel(block, static_cast<uint64_t>(bit), static_cast<size_t>(l.rowBytes)) != 0;
  } catch (const Failure&) {
    return false;
  }
}

// ---- storage ----
void BMSetupStorage(Obj b, const FixRect* bounds) {
  FixRect r = bounds ? *bounds : kFixRectEmpty;
  BitmapLayout l;
  // Checked before anything is changed, so a bitmap whose new bounds are refused keeps its image.
  if (!BitmapLayoutFor(r, &l)) RaiseFailure(kFailNoMemory, 0);
  if (BitmapRectEmpty(r)) r = kFixRectEmpty;
  else r = FixRect{Whole(r.left), Whole(r.bottom), Whole(r.right), Whole(r.top)};
  // Elements are 4-byte words, rounded up: 6 bytes of rows take 2 words.
  SetElementWords(b, (l.bytes + 3) / 4);
  // Setting up storage also resets the transform to identity. A caller that keeps the transform
  // reads it before the call and puts it back afterwards, as BMResize does.
  const Matrix& identity = MatrixFixedIdentity();
  std::memcpy(b->data + kBitmapMatrixField, &identity, sizeof identity);
  MatrixDict().erase(b);
  SetStorageForm(b, 0);
  SetField<uint16_t>(b->data, kBitmapRowBytesField, static_cast<uint16_t>(l.rowBytes));
  SetBoundsField(b, r);
  // The transformed copy was made from the pixels just dropped.
  DropCopy(b);
}

// Changes the stored rectangle only, not the rows. If the new bounds ask for another row size or,
// in plain storage, more bytes than there are, BitmapGetLayout reports no pixels.
void BMSetBBox(Obj b, const FixRect& r) { SetBoundsField(b, r); }

void BMResize(Obj b, const FixRect& bounds) {
  RequirePlain(b);
  BitmapLayout next;
  // The new size is checked before the old storage is given up.
  if (!BitmapLayoutFor(bounds, &next)) RaiseFailure(kFailNoMemory, 0);
  const AnyMatrix saved = BMGetMatrixAny(b);
  const BitmapLayout old = BitmapGetLayout(b);
  // The rows are copied out because BMSetupStorage clears the storage they live in.
  std::vector<uint8_t> oldRows(Rows(b), Rows(b) + old.bytes);
  BMSetupStorage(b, &bounds);
  BMSetMatrixAny(b, saved);
  // With one side empty there is nothing to carry over; the storage is already zeroed and the
  // transform is back in place.
  if (old.width == 0 || next.width == 0) return;
  // Copy the overlap of the two images, row by row.
  const int64_t x0 = std::max(old.left, next.left);
  // Both ends are inclusive: an old image over columns 0 to 9 and a new one over 4 to 20 share
  // columns 4 to 9, six pixels a row. Images that do not meet leave x1 below x0, or a row loop
  // that does not run.
  const int64_t x1 = std::min(int64_t{old.left} + old.width, int64_t{next.left} + next.width) - 1;
  const int64_t yTop = std::min(old.top, next.top);
  const int64_t yBottom = std::max(int64_t{old.top} - old.height + 1, int64_t{next.top} - next.height + 1);
  uint8_t* rows = Rows(b);
  if (x1 < x0) return;
  for (int64_t y = yTop; y >= yBottom; --y)
    OrBitSpan(oldRows.data(), static_cast<int64_t>(oldRows.size()), BitAddress(old, x0, y), rows,
              BitAddress(next, x0, y), x1 - x0 + 1);
}

void BMGrowToInclude(Obj b, FixPoint p, FixPoint q) {
  p = Pt(Whole(p.x), Whole(p.y));
  q = Pt(Whole(q.x), Whole(q.y));
  const FixRect cur = BitmapGetBounds(b);
  FixRect r;
  // An empty image takes just the box of the two points. Extending the empty rectangle's own edges
  // would draw them into the result.
  if (BitmapRectEmpty(cur)) {
    r = FixRect{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
  } else {
    r = cur;
    for (const FixPoint& s : {p, q}) {
      r.left = std::min(r.left, s.x), r.right = std::max(r.right, s.x);
      r.bottom = std::min(r.bottom, s.y), r.top = std::max(r.top, s.y);
    }
    // No growth is needed, but the bitmap is still unpacked: callers write into the rows as soon
    // as this returns.
    if (FixRectEqual(r, cur)) {
      RequirePlain(b);
      return;
    }
  }
  BMResize(b, r);
}

void BMMinimize(Obj b) {
  const FixRect bounds = BitmapGetBounds(b);
  if (BitmapRectEmpty(bounds)) return;
  RequirePlain(b);
  const BitmapLayout l = BitmapGetLayout(b);
  if (l.width == 0) return;
  const uint8_t* rows = Rows(b);
  auto ink = [&](int64_t x, int64_t y) { return TestBit(rows, BitAddress(l, x, y)); };
  int64_t left = l.left, right = int64_t{l.left} + l.width - 1, top = l.top, bottom = int64_t{l.top} - l.height + 1;
  // Both helpers see the current edges by reference. Rows are trimmed first, so the column scan
  // covers only the rows that remain.
  auto rowInk = [&](int64_t y) {
    for (int64_t x = left; x <= right; ++x)
      if (ink(x, y)) return true;
    return false;
  };
  auto columnInk = [&](int64_t x) {
    for (int64_t y = bottom; y <= top; ++y)
      if (ink(x, y)) return true;
    return false;
  };
  while (top >= bottom && !rowInk(top)) --top;
  while (bottom < top && !rowInk(bottom)) ++bottom;
  // If top has passed bottom there was no ink at all, and the column scan is skipped. Otherwise
  // some row has ink and both column loops stop at it.
  if (top >= bottom) {
    while (left <= right && !columnInk(left)) ++left;
    while (left < right && !columnInk(right)) --right;
  }
  const FixRect r{FixedFromInt(static_cast<int>(left)), FixedFromInt(static_cast<int>(bottom)),
                  FixedFromInt(static_cast<int>(right)), FixedFromInt(static_cast<int>(top))};
  // An image without ink becomes an empty bitmap. The transform is read first because
  // BMSetupStorage resets it.
  if (top < bottom) {
    const Matrix saved = BMGetMatrix(b);
    BMSetupStorage(b, nullptr);
    BMSetMatrix(b, saved);
    return;
  }
  // When nothing was trimmed the rows are left where they are, which saves a copy.
  if (!FixRectEqual(r, bounds)) BMResize(b, r);
}

void BMPack(Obj b) {
  if (BitmapStorageForm(b) != 0) return;
  const BitmapLayout l = BitmapGetLayout(b);
  // Small images stay plain. Row sizes are even, so the first test keeps out images up to 32
  // pixels wide; 33 pixels already take 6 bytes.
  if (l.rowBytes < 5 || l.bytes < 256) return;
  std::vector<uint8_t> block(static_cast<size_t>(l.bytes));
  const size_t n = BitmapPack(std::span<const uint8_t>(Rows(b), static_cast<size_t>(l.bytes)), block,
                              static_cast<size_t>(l.rowBytes));
  // Packing must save space. Otherwise nothing has been changed yet, and the bitmap stays plain.
  if (n == 0 || static_cast<int64_t>(n) >= l.bytes) return;
  SetElementWords(b, static_cast<int64_t>((n + 3) / 4));
  std::memcpy(Rows(b), block.data(), n);
  // Bounds and row size go on describing the unpacked image. BMUnpack relies on them to know how
  // many bytes to produce.
  SetStorageForm(b, kBitmapStoragePacked);
}

bool BMUnpack(Obj b, bool raise) {
  // The answer is true only for a failure that was not raised. A bitmap that was already plain and
  // one unpacked now both give false.
  if (BitmapStorageForm(b) != 1) return false;
  BitmapLayout l;
  try {
    if (!BitmapLayoutFor(BitmapGetBounds(b), &l) || l.rowBytes != BitmapRowBytes(b)) RaiseFailure(kFailShortInput, 0);
    // Unpacked into a buffer of its own first, so a damaged block raises before the packed storage
    // is replaced.
    std::vector<uint8_t> rows(static_cast<size_t>(l.bytes));
    BitmapUnpack(std::span<const uint8_t>(Rows(b), static_cast<size_t>(StoredBytes(b))), rows,
                 static_cast<size_t>(l.rowBytes));
    SetElementWords(b, (l.bytes + 3) / 4);
    std::memcpy(Rows(b), rows.data(), rows.size());
    SetStorageForm(b, 0);
  } catch (const Failure&) {
    if (raise) throw;
    return true;
  }
  return false;
}

// ---- pixels ----
void BMPixel(Obj b, FixPoint p, int32_t mode) {
  // The image is grown for each mode, so erasing outside the bounds also enlarges it. BMMinimize
  // trims it again.
  BMGrowToInclude(b, p, p);
  PaintPixel(b, Rnd(p.x), Rnd(p.y), mode);
}

void BMHLine(Obj b, FixPoint p, Fixed length, int32_t mode) {
  if (length == 0) return;
  // The length is a signed number of pixels and the first pixel counts: from x = 5, a length of 3
  // paints 5, 6 and 7, and a length of -3 paints 5, 4 and 3. Taking one step off makes the end
  // inclusive.
  const Fixed s = length > 0 ? kFixedOne : -kFixedOne;
  const FixPoint end = Pt(p.x + length - s, p.y);
  BMGrowToInclude(b, p, end);
  PaintRun(b, Rnd(p.x), Rnd(end.x), Rnd(p.y), mode);
}

void BMVLine(Obj b, FixPoint p, Fixed length, int32_t mode) {
  if (length == 0) return;
  const Fixed s = length > 0 ? kFixedOne : -kFixedOne;
  const FixPoint end = Pt(p.x, p.y + length - s);
  BMGrowToInclude(b, p, end);
  const int64_t x = Rnd(p.x), y0 = Rnd(p.y), y1 = Rnd(end.y);
  // A column has no neighbouring bits to join into bytes, so each pixel is painted on its own.
  for (int64_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y) PaintPixel(b, x, y, mode);
}

void BMFillRect(Obj b, const FixRect& r, int32_t mode) {
  if (BitmapRectEmpty(r)) return;
  BMGrowToInclude(b, Pt(r.left, r.bottom), Pt(r.right, r.top));
  // The top and right edges are part of the area: a rectangle from 0 to 2 both ways fills 9
  // pixels.
  for (int64_t y = Rnd(r.bottom); y <= Rnd(r.top); ++y) PaintRun(b, Rnd(r.left), Rnd(r.right), y, mode);
}

void BMLine(Obj b, FixPoint p0, FixPoint p1, int32_t mode) {
  BMGrowToInclude(b, p0, p1);
  const int64_t x0 = Rnd(p0.x), y0 = Rnd(p0.y), x1 = Rnd(p1.x), y1 = Rnd(p1.y);
  const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
  if (dx == 0 && dy == 0) {
    PaintPixel(b, x0, y0, mode);
    return;
  }
  if (dx == 0) {
    for (int64_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y) PaintPixel(b, x0, y, mode);
    return;
  }
  if (dy == 0) {
    PaintRun(b, x0, x1, y0, mode);
    return;
  }
  // Whether x rises or falls as y rises. It is the same when the two ends are exchanged, and the
  // walks below start at the lower or the left end, so a line gives the same pixels in both
  // directions.
  const int64_t step = ((y1 - y0) > 0) == ((x1 - x0) > 0) ? 1 : -1;
  if (dy >= dx) {
    // Steep: from the lower end upward.
    int64_t x = y0 < y1 ? x0 : x1, y = std::min(y0, y1);
    const int64_t yEnd = std::max(y0, y1);
    // Bresenham's error term, in whole numbers. For (0,0) to (2,5) it starts at -1, and the walk
    // paints x = 0, 0, 1, 1, 2, 2 for y = 0 to 5. Each row gets one pixel, so invert mode flips
    // none of them twice.
    int64_t e = 2 * dx - dy;
    for (;;) {
      PaintPixel(b, x, y, mode);
      if (y >= yEnd) break;
      if (e >= 0) {
        x += step;
        e += 2 * dx - 2 * dy;
      } else {
        e += 2 * dx;
      }
      ++y;
    }
  } else {
    int64_t y = x0 < x1 ? y0 : y1, x = std::min(x0, x1);
    const int64_t xEnd = std::max(x0, x1);
    // The same walk with x and y exchanged: one pixel per column, from the left end.
    int64_t e = 2 * dy - dx;
    for (;;) {
      PaintPixel(b, x, y, mode);
      if (x >= xEnd) break;
      if (e >= 0) {
        y += step;
        e += 2 * dy - 2 * dx;
      } else {
        e += 2 * dy;
      }
      ++x;
    }
  }
}

void BMWidthLine(Obj b, Fixed width, FixPoint p0, FixPoint p1, int32_t mode) {
  BMGrowToInclude(b, p0, Pt(p1.x + width, p1.y + width));
  const BitmapLayout l = BitmapGetLayout(b);
  if (l.width == 0) return;
  // A width that rounds to 0 still draws a line one pixel wide.
  const int64_t w = std::max<int64_t>(1, Rnd(width));
  // The pen hangs right of and above the given points.
  const double ox = static_cast<double>(w / 2), oy = static_cast<double>(w - 1 - w / 2);
  const double ax = Rnd(p0.x) + ox, ay = Rnd(p0.y) + oy, bx = Rnd(p1.x) + ox, by = Rnd(p1.y) + oy;
  const double r = w / 2.0, vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
  uint8_t* rows = Rows(b);
  for (int32_t row = 0; row < l.height; ++row) {
    const double y = l.top - row;
    for (int32_t col = 0; col < l.width; ++col) {
      const double x = l.left + col;
      // The place on the line nearest the pixel, held between its ends: this gives round ends, and
      // a line of no length becomes a dot. The small tolerance in the test below keeps pixels
      // right on the edge from dropping out through rounding.
      double t = len2 > 0 ? ((x - ax) * vx + (y - ay) * vy) / len2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      const double ex = ax + t * vx - x, ey = ay + t * vy - y;
      const bool line = ex * ex + ey * ey <= r * r + 1e-9;
      const int64_t bit = int64_t{row} * l.rowBytes * 8 + col;
      const bool cur = TestBit(rows, bit);
      // The line is drawn as no ink into a copy of the image, which is then
      // combined with the image by the raster mode.
      const bool src = cur && !line;
      bool out;
      // Since src is the image without the line, the default and AND modes clear the ink under the
      // line, OR leaves the image as it was, and XOR keeps only the ink that lies under the line.
      switch (mode) {
        case kRasterOr: out = cur || src; break;
        case kRasterXor: out = cur != src; break;
        case kRasterAnd: out = cur && src; break;
        default: out = src; break;
      }
      if (out != cur) rows[bit >> 3] ^= static_cast<uint8_t>(0x80 >> (bit & 7));
    }
  }
}

void BMInvert(Obj b) {
  uint8_t* bytes = Rows(b);
  // The padding at the end of each row flips as well. Code that looks at whole bytes must mask it
  // off, as IsBMEmpty does.
  const int64_t n = StoredBytes(b);
  for (int64_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void BMCopyBits(Obj source, Obj destination, const FixRect& sourceRect, const FixRect& destRect, int32_t mode) {
  // Works on a clone because the source is unpacked and grown below. It also lets source and
  // destination be the same bitmap: what is read does not change while the destination is written.
  Obj clone = ObjectRetain(BitmapClone(source));
  try {
    BMUnpack(clone, true);
    BMUnpack(destination, true);
    // Growing both sides lets the rectangles reach beyond the images; the added source area reads
    // as no ink.
    BMGrowToInclude(clone, Pt(sourceRect.left, sourceRect.bottom), Pt(sourceRect.right, sourceRect.top));
    BMGrowToInclude(destination, Pt(destRect.left, destRect.bottom), Pt(destRect.right, destRect.top));
    const int64_t sl = std::min(Rnd(sourceRect.left), Rnd(sourceRect.right));
    // The + 1 turns the inclusive right edge into an exclusive one, so sr - sl is the number of
    // pixels and dr - dl below cannot be 0.
    const int64_t sr = std::max(Rnd(sourceRect.left), Rnd(sourceRect.right)) + 1;
    const int64_t sb = std::min(Rnd(sourceRect.bottom), Rnd(sourceRect.top));
    const int64_t st = std::max(Rnd(sourceRect.bottom), Rnd(sourceRect.top)) + 1;
    const int64_t dl = std::min(Rnd(destRect.left), Rnd(destRect.right));
    const int64_t dr = std::max(Rnd(destRect.left), Rnd(destRect.right)) + 1;
    const int64_t db = std::min(Rnd(destRect.bottom), Rnd(destRect.top));
    const int64_t dt = std::max(Rnd(destRect.bottom), Rnd(destRect.top)) + 1;
    const double fx = static_cast<double>(sr - sl) / static_cast<double>(dr - dl);
    const double fy = static_cast<double>(st - sb) / static_cast<double>(dt - db);
    const BitmapLayout dl_ = BitmapGetLayout(destination);
    uint8_t* rows = Rows(destination);
    for (int64_t y = db; y < dt; ++y) {
      const double syc = static_cast<double>(sb) + (static_cast<double>(y - db) + 0.5) * fy;
      for (int64_t x = dl; x < dr; ++x) {
        // Samples at pixel centres, scaled. Two source columns onto four destination columns give
        // a factor of 0.5 and centres 0.25, 0.75, 1.25 and 1.75, so columns 0, 0, 1, 1.
        const double sxc = static_cast<double>(sl) + (static_cast<double>(x - dl) + 0.5) * fx;
        const bool src = InkAtPoint(clone, sxc, syc);
        const int64_t bit = BitAddress(dl_, x, y);
        if (bit < 0) continue;
        const bool cur = TestBit(rows, bit);
        bool out;
        switch (mode) {
          case kRasterOr: out = cur || src; break;
          case kRasterXor: out = cur != src; break;
          case kRasterAnd: out = cur && src; break;
          default: out = src; break;
        }
        if (out != cur) rows[bit >> 3] ^= static_cast<uint8_t>(0x80 >> (bit & 7));
      }
    }
  } catch (...) {
    ObjectRelease(clone);
    throw;
  }
  ObjectRelease(clone);
}

bool BMTestPixel(Obj b, FixPoint p, bool transformed, bool exact) {
  const ObjectRec* target = b;
  // A transformed copy is tested directly, whatever the flag says, because its pixels already lie
  // where the transform puts them. Without a copy, the point is carried back through the inverse
  // transform instead.
  if (Obj copy = CopyField(b)) {
    target = copy;
  } else if (transformed) {
    const Matrix m = BMGetMatrix(b);
    if (!IsIdentity(m)) {
      Matrix inverse;
      if (!MatrixInvertFloat(m, &inverse)) return false;  // singular: no hit
      FixPoint q;
      MatrixTransformPointFloat(inverse, p.x, p.y, &q);
      p = q;
    }
  }
  FixRect r = BitmapGetBounds(target);
  if (BitmapRectEmpty(r)) return false;
  int64_t right = r.right, top = r.top;
  // Without exact, each pixel counts as a unit square, so the area reaches one unit past the last
  // column and row.
  if (!exact) right += kFixedOne, top += kFixedOne;
  if (p.x < r.left || p.x > right || p.y < r.bottom || p.y > top) return false;
  int64_t x = p.x, y = p.y;
  // Half a unit is taken off so that rounding finds the square and not the nearest pixel point:
  // with left 0, x = 2.9 becomes 2.4 and picks column 2, while the exact test rounds 2.9 to column
  // 3.
  if (!exact) x -= kFixedHalf, y -= kFixedHalf;
  // The bit address rounds the distances from the left column and the top row.
  const int64_t px = Rnd(r.left) + Rnd(x - r.left), py = Rnd(r.top) - Rnd(int64_t{r.top} - y);
  if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) return false;
  return BitmapPixelAt(target, static_cast<int32_t>(px), static_cast<int32_t>(py));
}

void BMTestRow(Obj b, int32_t x, int32_t y, int32_t count, uint8_t* bits) {
  if (count <= 0 || bits == nullptr) return;
  // Cleared before the early returns, so a row outside the image answers no ink. The caller's
  // buffer must hold count bits rounded up to whole bytes.
  std::memset(bits, 0, (static_cast<size_t>(count) + 7) / 8);
  const ObjectRec* target = b;
  if (Obj copy = CopyField(b)) target = copy;
  const FixRect r = BitmapGetBounds(target);
  if (BitmapRectEmpty(r)) return;
  const Fixed fy = FixedFromInt(y);
  if (fy < r.bottom || fy > r.top) return;
  const int64_t py = Rnd(r.top) - Rnd(int64_t{r.top} - fy);
  // Layout and row pointer are fetched once for the whole row. Only packed images fall back to the
  // slower lookup per pixel.
  const BitmapLayout l = BitmapGetLayout(target);
  const bool plain = BitmapStorageForm(target) == 0;
  const uint8_t* rows = ObjectGetElements(const_cast<Obj>(target));
  for (int32_t i = 0; i < count; ++i) {
    const Fixed fx = FixedFromInt(x + i);
    if (fx < r.left || fx > r.right) continue;
    const int64_t px = Rnd(r.left) + Rnd(int64_t{fx} - r.left);
    bool on = false;
    if (plain) {
      const int64_t bit = BitAddress(l, px, py);
      on = bit >= 0 && TestBit(rows, bit);
    } else {
      on = BitmapPixelAt(target, static_cast<int32_t>(px), static_cast<int32_t>(py));
    }
    if (on) bits[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
  }
}

namespace {
// One row painted into rows laid out as l.
void PaintRowIn(const BitmapLayout& l, uint8_t* rows, int32_t x, int32_t y, int32_t count, const uint8_t* bits,
                int32_t mode) {
  // Bit k of the input belongs to column x + k. What lies outside the image is skipped, and the
  // start within the input moves along with it.
  const int64_t first = std::max<int64_t>(x, l.left);
  const int64_t last = std::min<int64_t>(int64_t{x} + count - 1, int64_t{l.left} + l.width - 1);
  if (last < first || BitAddress(l, first, y) < 0) return;
  if (mode == kBitmapModeInk) {
    // Ink ORs the row in, a byte at a time where it can.
    const int64_t n = last - first + 1, from = first - x;
    // The size passed is just the bytes the used bits reach: 10 bits from bit 3 end within 2
    // bytes, so nothing beyond them is read.
    OrBitSpan(bits, (from + n + 7) / 8, from, rows, BitAddress(l, first, y), n);
    return;
  }
  // Each run of set bits is painted at once.
  int64_t i = first - x;
  const int64_t end = last - x;
  while (i <= end) {
    if (!TestBit(bits, i)) {
      ++i;
      continue;
    }
    // Clear input bits leave the image alone. Each run of set bits goes to PaintBits as one span.
    const int64_t start = i;
    while (i + 1 <= end && TestBit(bits, i + 1)) ++i;
    const int64_t at = BitAddress(l, x + start, y);
    PaintBits(rows, at, at + (i - start), mode);
    ++i;
  }
}
}  // namespace

void BMPaintRow(Obj b, int32_t x, int32_t y, int32_t count, const uint8_t* bits, int32_t mode) {
  if (count <= 0 || bits == nullptr) return;
  RequirePlain(b);
  // The layout is taken after unpacking. The image is not grown, unlike with BMPixel: pixels
  // outside it are lost.
  const BitmapLayout l = BitmapGetLayout(b);
  if (l.width == 0) return;
  PaintRowIn(l, Rows(b), x, y, count, bits, mode);
}

void BMPaintRows(Obj b, int32_t x, int32_t y, int32_t rows, int32_t count, const uint8_t* bits, size_t stride,
                 int32_t mode) {
  if (count <= 0 || rows <= 0 || bits == nullptr) return;
  RequirePlain(b);
  const BitmapLayout l = BitmapGetLayout(b);
  if (l.width == 0) return;
  uint8_t* storage = Rows(b);
  // Input row 0 lies at y and the following ones below it, stride bytes apart. The loop ends
  // before y would leave the 32-bit range.
  for (int32_t r = 0; r < rows && int64_t{y} - r >= INT32_MIN; ++r) {
    PaintRowIn(l, storage, x, static_cast<int32_t>(int64_t{y} - r), count, bits + static_cast<size_t>(r) * stride, mode);
  }
}

void BMGetBBox(Obj b, FixRect* out, bool transformed, bool exact) {
  // With transformed set, the copy's own bounds are the answer. Without it the box is that of the
  // stored pixels, even if a copy exists.
  Obj copy = transformed ? CopyField(b) : nullptr;
  FixRect r = BitmapGetBounds(copy ? copy : b);
  if (BitmapRectEmpty(r)) {
    *out = kFixRectEmpty;
    return;
  }
  if (!exact) r.right += kFixedOne, r.top += kFixedOne;
  if (transformed && !copy) {
    const Matrix m = BMGetMatrix(b);
    if (!IsIdentity(m)) {
      // Without a copy, the answer is the upright box around the four transformed corners. The
      // unit for the last column and row was added before, so it is scaled too.
      FixPoint c[4];
      MatrixTransformRect(m, r, c);
      FixRect t = kFixRectEmpty;
      for (const FixPoint& q : c) FixRectExtendPoint(&t, q.x, q.y);
      r = t;
    }
  }
  *out = r;
}

bool IsBMEmpty(Obj b) {
  const ObjectRec* target = CopyField(b) ? CopyField(b) : b;
  const BitmapLayout l = BitmapGetLayout(target);
  if (l.width == 0) return true;
  if (BitmapStorageForm(target) != 0) {
    // Packed images are searched pixel by pixel, without unpacking; a block that cannot be read
    // therefore counts as empty.
    for (int32_t y = 0; y < l.height; ++y)
      for (int32_t x = 0; x < l.width; ++x)
        if (BitmapPixelAt(target, l.left + x, l.top - y)) return false;
    return true;
  }
  // Only the W pixels of each row count: pad bits are not ink.
  const uint8_t* rows = ObjectGetElements(const_cast<Obj>(target));
  const int32_t full = l.width / 8, rest = l.width % 8;
  // Covers the used bits of the last byte: a width of 20 has 2 full bytes and 4 bits more, so the
  // mask is 0xF0.
  const uint8_t lastMask = static_cast<uint8_t>(0xFF00 >> rest);
  for (int32_t y = 0; y < l.height; ++y) {
    const uint8_t* row = rows + static_cast<size_t>(y) * l.rowBytes;
    for (int32_t i = 0; i < full; ++i)
      if (row[i]) return false;
    if (rest && (row[full] & lastMask)) return false;
  }
  return true;
}

// ---- transforms ----
Matrix BMGetMatrix(const ObjectRec* b) {
  Matrix m;
  std::memcpy(&m, b->data + kBitmapMatrixField, sizeof m);
  return m;
}

// Sets the stored 2-D form only. A 4x4 entry and the transformed copy stay as they are;
// BMSetMatrixAny also keeps the 4x4 entry in step.
void BMSetMatrix(Obj b, const Matrix& m) { std::memcpy(b->data + kBitmapMatrixField, &m, sizeof m); }

// The bitmap keeps its reference. The pointer is null when there is no copy and holds only until
// the copy is next dropped.
Obj BMTransformedCopy(const ObjectRec* b) { return CopyField(b); }

AnyMatrix BMGetMatrixAny(const ObjectRec* b) {
  if (auto it = MatrixDict().find(b); it != MatrixDict().end()) return it->second;
  return BMGetMatrix(b);
}

void BMSetMatrixAny(Obj b, const AnyMatrix& m) {
  Matrix flat;
  // The 2-D field is written in both cases, so BMGetMatrix has a usable answer beside a 4x4 entry.
  // A plain 2-D matrix must erase an older entry, or BMGetMatrixAny would go on returning that.
  MatrixTo2D(m, &flat);
  BMSetMatrix(b, flat);
  if (const Matrix3D* full = std::get_if<Matrix3D>(&m))
    MatrixDict()[b] = *full;
  else
    MatrixDict().erase(b);
}

size_t BitmapMatrixDictSize() { return MatrixDict().size(); }

const uint8_t* BMGetBitsInfo(const ObjectRec* b, BitmapBitsInfo* info) {
  const uint8_t* bits = ObjectGetElements(const_cast<Obj>(b));
  if (info) {
    info->bounds = BitmapGetBounds(b);
    // Includes the storage form in the high half, which tells the caller whether the bits are
    // plain rows or a packed block.
    info->bmFlags = Flags(b);
    info->rowBytes = static_cast<uint16_t>(BitmapRowBytes(b));
    info->bits = bits;
    info->matrix = BMGetMatrixAny(b);
  }
  return bits;
}

// ---- drawing scopes ----
BitmapDrawScope* BMBeginDraw(Obj b) {
  auto& dict = ScopeDict();
  // A second call returns the scope already open and does not count nesting: the first BMEndDraw
  // closes it for both.
  if (auto it = dict.find(b); it != dict.end()) return it->second.get();
  RequirePlain(b);
  auto scope = std::make_unique<BitmapDrawScope>();
  const BitmapLayout l = BitmapGetLayout(b);
  scope->bitmap = b;
  scope->left = l.left, scope->top = l.top, scope->width = l.width, scope->height = l.height;
  scope->rowBytes = l.rowBytes;
  // Drawing goes into this copy of the rows. The bitmap itself does not change until BMEndDraw
  // copies it back, and the scope can be dropped without a trace.
  scope->rows.assign(Rows(b), Rows(b) + l.bytes);
  BitmapDrawScope* out = scope.get();
  dict[b] = std::move(scope);
  return out;
}

void BMEndDraw(Obj b, bool copyBack) {
  auto& dict = ScopeDict();
  auto it = dict.find(b);
  if (it == dict.end()) return;
  // The scope leaves the map before anything else happens, so it is closed whether or not its rows
  // are copied back.
  const std::unique_ptr<BitmapDrawScope> scope = std::move(it->second);
  dict.erase(it);
  if (!copyBack) return;
  // The storage may have been set up again meanwhile: copy what still fits.
  const BitmapLayout l = BitmapGetLayout(b);
  if (l.rowBytes == scope->rowBytes && l.height == scope->height && BitmapStorageForm(b) == 0)
    std::memcpy(Rows(b), scope->rows.data(), scope->rows.size());
}

size_t BitmapOpenScopes() { return ScopeDict().size(); }

BitmapDrawScope* BMBeginDisplayDraw(Obj b, Obj* temporary) {
  *temporary = nullptr;
  // What is shown is the transformed copy where there is one, so the scope is opened on that.
  if (Obj copy = CopyField(b)) return BMBeginDraw(copy);
  // Opening a scope unpacks the bitmap. A packed one is therefore shown through a temporary plain
  // bitmap and keeps its packed storage; the caller hands the temporary to BMEndDisplayDraw, which
  // frees it.
  if (BitmapStorageForm(b) != 0) {
    const FixRect bounds = BitmapGetBounds(b);
    Obj plain = Send<sel::NewBitmap_t>(kClass_Bitmap, nullptr);
    try {
      // The packed rows, unpacked into a plain bitmap of the same bounds.
      Obj unpacked = Send<sel::Clone_t>(b);
      HeldRef hold(unpacked);
      BMUnpack(unpacked, true);
      BMSetupStorage(plain, &bounds);
      const BitmapLayout l = BitmapGetLayout(plain);
      std::memcpy(Rows(plain), Rows(unpacked), static_cast<size_t>(l.bytes));
    } catch (...) {
      ObjectFree(plain);
      throw;
    }
    *temporary = plain;
    return BMBeginDraw(plain);
  }
  return BMBeginDraw(b);
}

void BMEndDisplayDraw(Obj b, Obj temporary, bool copyBack) {
  if (temporary) {
    BMEndDraw(temporary, copyBack);
    ObjectFree(temporary);
    return;
  }
  // Makes the same choice as BMBeginDisplayDraw, so the transformed copy must not be made or
  // dropped between the two calls; otherwise the scope is looked up under another bitmap.
  BMEndDraw(CopyField(b) ? CopyField(b) : b, copyBack);
}

PortColor BitmapInkColor() { return gInkColor; }
void BitmapSetInkColor(const PortColor& c) { gInkColor = c; }

void BitmapTransform(Obj b, const Matrix& m) {
  if (IsIdentity(m)) return;
  Matrix next = m;
  if (auto it = MatrixDict().find(b); it != MatrixDict().end()) {
    // A 4x4 transform composes in its own form; the 2-D form follows it.
    AnyMatrix full = m;
    MatrixPromote3D(&full);
    MatrixConcat(AnyMatrix{it->second}, &full);
    BMSetMatrixAny(b, full);
    next = BMGetMatrix(b);
  } else {
    MatrixConcat(BMGetMatrix(b), &next);  // the current transform, then m
    BMSetMatrix(b, next);
  }
  Obj copy = nullptr;
  // A plain enlargement or reduction needs no copy: BMGetBBox and BMTestPixel apply the matrix
  // themselves. Other transforms, such as turns and flips, are drawn out once.
  if (!MatrixIsPositiveScale(next)) {
    BMUnpack(b, true);
    // Drawn from the original pixels with the whole combined matrix, so several turns in a row do
    // not add up sampling losses. The old copy is dropped only after the new one exists.
    copy = MakeTransformedCopy(b, next);
  }
  DropCopy(b);
  if (copy) SetObjField(b->data, kBitmapCopyField, ObjectRetain(copy));
}

// ---- pictures ----
Obj PICTToBM(ClassIndex cls, std::span<const uint8_t> grey, int32_t w, int32_t h, const FixRect* frame) {
  // The input is one grey byte per pixel, row by row from the top; a buffer shorter than w * h is
  // refused before it is read.
  if (w < 1 || h < 1 || w > kCoordLimit || h > kCoordLimit || grey.size() < static_cast<size_t>(w) * h)
    RaiseFailure(kFailNoMemory, 0);
  const FixRect bounds{0, 0, FixedFromInt(w - 1), FixedFromInt(h - 1)};
  Obj b = NewOfClass(cls, &bounds);
  try {
    const BitmapLayout l = BitmapGetLayout(b);
    uint8_t* rows = Rows(b);
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c)
        if (grey[static_cast<size_t>(r) * w + c] < 128)
          rows[static_cast<size_t>(r) * l.rowBytes + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
    // A frame without width or height would mean a division by zero, so it is left out and the
    // picture keeps its own size.
    if (frame && frame->right != frame->left && frame->top != frame->bottom) {
      // The frame's height sets the scale for both axes, and the translation is given in picture
      // units because it is applied first. A 100 by 50 picture in a frame from 20 to 220 across
      // and 100 high has scale 2 and tx = 100 * 20 / 200 = 10, which the scale turns into 20.
      const Fixed sy = FixedDiv(frame->top - frame->bottom, FixedFromInt(h));
      const Fixed tx = FixedMulDiv(FixedFromInt(w), frame->left, frame->right - frame->left);
      const Fixed ty = FixedMulDiv(FixedFromInt(h), frame->bottom, frame->top - frame->bottom);
      Matrix t, s;
      MatrixSetTranslate(&t, tx, ty);
      MatrixSetScale(&s, sy, sy);
      MatrixConcat(t, &s);  // the translation, then the scale
      BitmapTransform(b, s);
    }
    BMMinimize(b);
  } catch (...) {
    ObjectFree(b);
    throw;
  }
  return b;
}

// ---- strike character bitmaps ----
void BMGetSelectedRect(const ObjectRec* b, FixRect* out) {
  if (!ObjectIsKindOf(b, kClass_VNBitmap)) {
    *out = kFixRectEmpty;
    return;
  }
  std::memcpy(out, b->data + kVNBitmapSelectedField, sizeof *out);
}

void BMSetSelectedRect(Obj b, const FixRect& r) {
  // Ignored for bitmaps of other classes, which have no selection field.
  if (ObjectIsKindOf(b, kClass_VNBitmap)) std::memcpy(b->data + kVNBitmapSelectedField, &r, sizeof r);
}

void InstallBitmapMethods() {
  SetMethod<sel::NewBitmap_t>(kClass_Bitmap, &NewBitmapMethod);
  SetMethod<sel::New_t>(kClass_Bitmap, [](ClassIndex cls) { return NewBitmapMethod(cls, nullptr); });
  SetMethod<sel::Clone_t>(kClass_Bitmap, &BitmapClone);
  SetMethod<sel::Free_t>(kClass_Bitmap, &BitmapFree);
  SetMethod<sel::BMGetFlags_t>(kClass_Bitmap, &GetFlagsMethod);
  SetMethod<sel::BMSetFlags_t>(kClass_Bitmap, &SetFlagsMethod);
  SetMethod<sel::Transform_t>(kClass_Bitmap, &TransformMethod);
  SetMethod<sel::PostRead_t>(kClass_Bitmap, &BitmapPostRead);
  // The strike character's class gets only the tagged-rectangle methods here. Creating, cloning,
  // freeing and reading go through the shared bitmap methods, which is why those test for this
  // class themselves.
  SetMethod<sel::TagDictKnown_t>(kClass_VNBitmap, &VNTagKnown);
  SetMethod<sel::TagDictGetAny_t>(kClass_VNBitmap, &VNTagGetAny);
  SetMethod<sel::TagDictPutAny_t>(kClass_VNBitmap, &VNTagPutAny);
}

}  // namespace kip
