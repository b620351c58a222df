// Constructors of classes that the model creates for its defaults but whose
// behaviour other libraries add: composite paths, hint sets, drawing styles,
// alignment zones, kerning tables, guides, bitmaps and equivalences.  Each
// makes the empty object its stored layout describes.
#include <cstring>

#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/format.h"
#include "kip/runtime/list.h"
#include "kip/runtime/serialize.h"
#include "model_private.h"

namespace kip {

namespace {
constexpr size_t kOwnedCompPathListOffset = 12;
constexpr size_t kCharHintDefaultsOffset = 16;

Obj NewCompPath(ClassIndex cls) {
  Obj path = ObjectNew(cls, 0);
  try {
    Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MListExt));
    SetObjField(path->data, kOwnedCompPathListOffset, list);
  } catch (...) {
    ObjectFree(path);
    throw;
  }
  return path;
}

// Paths release the objects their stored fields hold (the composite's path
// list) before the block goes.
void PathFree(Obj path) {
  const int16_t size = ClassInstanceSize(path->classIndex);
  if (size > static_cast<int16_t>(kAtomHeaderSize)) {
    FormatReleaseRefs(path->data + kAtomHeaderSize, static_cast<size_t>(size) - kAtomHeaderSize,
                      ClassFieldChain(path->classIndex));
  }
  ObjectDispose(path);
}

Obj NewCharHint(ClassIndex cls) {
  Obj hints = ObjectNew(cls, 0);
  SetField<int32_t>(hints->data, kCharHintDefaultsOffset, 0);
  return hints;
}

Obj NewStyle(ClassIndex cls) {
  Obj style = Send<sel::NewDict_t>(cls, 0);
  try {
    Send<sel::DictInit_t>(style);
  } catch (...) {
    ObjectFree(style);
    throw;
  }
  return style;
}

Obj NewMetricEquMethod(ClassIndex cls, int32_t base, int32_t flags, Fixed offset) {
  Obj item = ObjectNew(cls, 0);
  SetField<int32_t>(item->data, kMEItemFieldsOffset, base);
  SetField<int32_t>(item->data, kMEItemFieldsOffset + 4, flags);
  SetField<Fixed>(item->data, kMEItemFieldsOffset + 8, offset);
  return item;
}
}  // namespace

void InstallOwnedClassConstructors() {
  SetMethod<sel::New_t>(kClass_CompPath, &NewCompPath);
  SetMethod<sel::Free_t>(kClass_GenericPath, &PathFree);
  SetMethod<sel::New_t>(kClass_CharHint, &NewCharHint);
  SetMethod<sel::New_t>(kClass_NonStyle, &NewStyle);
  SetNullMethod<sel::TransformComp_t>(kClass_GenericCompPath);
  SetMethod<sel::NewMetricEqu_t>(kClass_MEItem, &NewMetricEquMethod);
}

}  // namespace kip
