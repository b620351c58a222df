// Copies and selection flags of placed bitmap images.
#include "kip/model/bitmap_objects.h"

#include "kip/runtime/array.h"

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

void InstallBitmapObjectMethods() {
  SetMethod<sel::Clone_t>(kClass_Bitmap, &BitmapClone);
  SetMethod<sel::BMGetFlags_t>(kClass_Bitmap, &GetFlags);
  SetMethod<sel::BMSetFlags_t>(kClass_Bitmap, &SetFlags);
}

}  // namespace kip
