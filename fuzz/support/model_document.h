// A document of the editor model read from the fuzz input, and its outline
// characters, for the targets that work on what was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "support/heap_input.h"

namespace kip::fuzzing {

// The root read through the model's reader (retained), or null when the
// bytes do not read.
inline Obj ReadModelDocument(Obj filer, const uint8_t* data, size_t size) {
  Obj heap = ObjectRetain(HeapWith(data, size));
  Obj root = nullptr;
  CatchFailure([&] { root = ModelReadDocument(filer, heap); });
  ObjectRelease(heap);
  return root;
}

// The first `limit` outline characters of the document font's "chars".
inline std::vector<Obj> OutlineCharacters(Obj root, size_t limit) {
  struct Walk {
    std::vector<Obj> list;
    size_t limit;
  } walk{{}, limit};
  Obj chars = TagDictGet(TagDictGet(root, tag::font), tag::chars);
  if (!ObjectIsKindOf(chars, kClass_LODict)) return {};
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t, Obj ch, intptr_t arg, Obj) {
        auto* w = reinterpret_cast<Walk*>(arg);
        if (w->list.size() < w->limit && ObjectIsKindOf(ch, kClass_OutlineCharacter)) w->list.push_back(ch);
      },
      reinterpret_cast<intptr_t>(&walk), true);
  return walk.list;
}

}  // namespace kip::fuzzing
