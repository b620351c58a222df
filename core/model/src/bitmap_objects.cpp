// Copies and selection flags of placed bitmap images.
#include "kip/model/bitmap_objects.h"

#include <cstring>

#include "kip/runtime/array.h"
#include "model_private.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

constexpr size_t kFlagsOffset = 28;
constexpr size_t kCachedCopyOffset = 60;

// The block copy carries bounds, matrix and pixel rows; the cached copy is
// the source's own (the copy makes its own when it needs one).
Obj BitmapClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  SetObjField(copy->data, kCachedCopyOffset, nullptr);
  return copy;
}
uint32_t GetFlags(Obj self) { return GetField<uint32_t>(self->data, kFlagsOffset); }
void SetFlags(Obj self, uint32_t flags) { SetField<uint32_t>(self->data, kFlagsOffset, flags); }

}  // namespace

void InstallBitmapLayerMethods();  // bitmap_layer.cpp

int32_t BitmapRowBytes(const ObjectRec* bitmap) { return GetField<uint16_t>(bitmap->data, kBitmapRowBytesOffset); }

FixRect BitmapGetBounds(const ObjectRec* bitmap) {
  FixRect bounds;
  std::memcpy(&bounds, bitmap->data + kBitmapBoundsOffset, sizeof bounds);
  return bounds;
}

int32_t BitmapRowCount(const ObjectRec* bitmap) {
  const int32_t rowBytes = BitmapRowBytes(bitmap);
  return rowBytes > 0 ? ObjectGetCount(bitmap) * 4 / rowBytes : 0;
}

void BitmapSetPixelSize(Obj bitmap, int32_t rows, int32_t columns) {
  if (rows < 0 || columns < 0 || columns > 0xFFFF * 8 - 31) RaiseFailure(kFailNoMemory, 0);
  const int32_t rowBytes = (columns + 31) / 32 * 4;
  const int64_t elements = static_cast<int64_t>(rows) * rowBytes / 4;
  if (elements > (int64_t{1} << 26)) RaiseFailure(kFailNoMemory, 0);
  ObjectSetCountClear(bitmap, 0);
  SetField<uint16_t>(bitmap->data, kBitmapRowBytesOffset, static_cast<uint16_t>(rowBytes));
  ObjectSetCountClear(bitmap, static_cast<int32_t>(elements));
}

void BMInvert(Obj bitmap) {
  uint8_t* bytes = ObjectGetElements(bitmap);
  const int32_t n = ObjectGetCount(bitmap) * 4;
  for (int32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void InstallBitmapObjectMethods() {
  SetMethod<sel::Clone_t>(kClass_Bitmap, &BitmapClone);
  SetMethod<sel::BMGetFlags_t>(kClass_Bitmap, &GetFlags);
  SetMethod<sel::BMSetFlags_t>(kClass_Bitmap, &SetFlags);
  InstallBitmapLayerMethods();
}

}  // namespace kip
