// Layers (Layer, class 249): one entry of an outline view's layer list, a
// name, the object it shows and two flags (0x1 visible, 0x2 active).
//
// Instance data (after Object's 2 bytes): name (MString handle, retained,
// 2), content (handle, retained, 6), flags (u32, 10); 14 bytes.
//
// The standard list of an outline view: 0 "Outline" (the character),
// 1 "Template" (the template character), 2 "Guides" (the document's guides
// character), 3 "Hints" (the character).  The index is the layer's
// identity everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

constexpr uint32_t kLayerFlagVisible = 0x1;
constexpr uint32_t kLayerFlagActive = 0x2;
enum OutlineLayer : int32_t {
  kLayerOutline = 0,
  kLayerTemplate = 1,
  kLayerGuides = 2,
  kLayerHints = 3,
};

// (class, name, content, flags): name and content retained.
KIP_SELECTOR(NewLayer, 614, Obj(ClassIndex, Obj, Obj, uint32_t))
// (layer, name, content, flags, get): get copies the given fields out; set
// stores them (the new name and content retained before the old released).
KIP_SELECTOR(GetSetLayerInfo, 615, void(Obj, Obj*, Obj*, uint32_t*, bool))
// (layer, value, operation): 0 set, 1 add bits, 2 toggle, 3 clear; other
// operations change nothing.
KIP_SELECTOR(SetLayerFlags, 616, void(Obj, uint32_t, int16_t))

void InstallLayerClass();

// Localises the key, makes the layer and appends it to the list (an
// MList); answers the layer (owned by the list).
Obj LayerListAdd(Obj list, const std::string& key, Obj content, uint32_t flags);
// The same, named as the shell's layer helper.
inline Obj AddNamedLayer(Obj list, const std::string& key, Obj content, uint32_t flags) {
  return LayerListAdd(list, key, content, flags);
}
// Flags of layer i of a list (0 outside it).
uint32_t LayerListFlags(Obj list, int32_t i);
Obj LayerListContent(Obj list, int32_t i);

}  // namespace kip
