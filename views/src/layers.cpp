// Layer: one entry of an outline view's layer list.
#include "kip/views/layers.h"

#include <mutex>

#include "kip/app/resources.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

// Byte offsets into the object's data. Name and content are four bytes apart, as are content and
// flags, so a wider field at one offset would overwrite the next.
constexpr size_t kName = 2, kContent = 6, kFlags = 10;

// The layer takes its own reference to name and content, so the caller still owns the ones it
// passed in.
Obj NewLayerOf(ClassIndex cls, Obj name, Obj content, uint32_t flags) {
  Obj l = ObjectNew(cls, 0);
  SetObjField(l->data, kName, ObjectRetain(name));
  SetObjField(l->data, kContent, ObjectRetain(content));
  SetField<uint32_t>(l->data, kFlags, flags);
  return l;
}

// Clears a slot before releasing its object, so the layer never points at something already gone.
// The base Free comes last because the loop still reads l->data.
void FreeLayer(Obj l) {
  for (size_t off : {kName, kContent}) {
    Obj o = GetObjField(l->data, off);
    SetObjField(l->data, off, nullptr);
    ObjectRelease(o);
  }
  SendAs<sel::Free_t>(kClass_Object, l);
}

// A null pointer skips that field in both directions. Reading hands out the stored references
// without retaining them, so a caller who keeps one must retain it.
void GetSet(Obj l, Obj* name, Obj* content, uint32_t* flags, bool get) {
  if (get) {
    if (name) *name = GetObjField(l->data, kName);
    if (content) *content = GetObjField(l->data, kContent);
    if (flags) *flags = GetField<uint32_t>(l->data, kFlags);
    return;
  }
  // Retains the new value before releasing the old one: if both are the same object, releasing
  // first could drop its last reference.
  const auto put = [&](size_t off, Obj value) {
    Obj old = GetObjField(l->data, off);
    SetObjField(l->data, off, ObjectRetain(value));
    ObjectRelease(old);
  };
  if (name) put(kName, *name);
  if (content) put(kContent, *content);
  if (flags) SetField<uint32_t>(l->data, kFlags, *flags);
}

// With flags 0110 and value 0011 in binary, op 0 gives 0011, op 1 gives 0111, op 2 gives 0101 and
// op 3 gives 0100. Other ops leave the field untouched.
void SetFlags(Obj l, uint32_t value, int16_t op) {
  uint32_t f = GetField<uint32_t>(l->data, kFlags);
  switch (op) {
    case 0: f = value; break;
    case 1: f |= value; break;
    case 2: f ^= value; break;
    case 3: f &= ~value; break;
    default: return;
  }
  SetField<uint32_t>(l->data, kFlags, f);
}

// Null stands for a missing list, an index out of range and an entry that is not a layer.
Obj LayerAt(Obj list, int32_t i) {
  if (!list || i < 0 || i >= MListSize(list)) return nullptr;
  Obj l = MListAt(list, i);
  return l && ObjectIsKindOf(l, kClass_Layer) ? l : nullptr;
}

}  // namespace

void InstallLayerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    const ClassIndex c = kClass_Layer;
    SetMethod<sel::NewLayer_t>(c, &NewLayerOf);
    SetMethod<sel::Free_t>(c, &FreeLayer);
    SetMethod<sel::GetSetLayerInfo_t>(c, &GetSet);
    SetMethod<sel::SetLayerFlags_t>(c, &SetFlags);
  });
}

Obj LayerListAdd(Obj list, const std::string& key, Obj content, uint32_t flags) {
  // Must precede the NewLayer send below, which needs the methods registered here.
  InstallLayerClass();
  std::string text = LocStringUtf8("", key);
  // A key without text shows as itself.
  if (text.empty()) text = key;
  Obj name = NewMStringValue(text.c_str());
  HeldRef holdName(name);
  Obj layer = Send<sel::NewLayer_t>(static_cast<ClassIndex>(kClass_Layer), name, content, flags);
  HeldRef holdLayer(layer);
  Send<sel::MListInsItem_t>(list, MListSize(list), layer);
  return layer;
}

// Zero can mean either no such layer or a layer with no flags set.
uint32_t LayerListFlags(Obj list, int32_t i) {
  Obj l = LayerAt(list, i);
  return l ? GetField<uint32_t>(l->data, kFlags) : 0;
}
Obj LayerListContent(Obj list, int32_t i) {
  Obj l = LayerAt(list, i);
  return l ? GetObjField(l->data, kContent) : nullptr;
}

}  // namespace kip
