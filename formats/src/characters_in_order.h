// The characters of a font's "chars" dictionary in number order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kip/model/model.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

// A null font, or one whose "chars" entry is absent or of another class, gives an empty list. The
// objects are not retained here.
inline std::vector<std::pair<int32_t, Obj>> CharactersInOrder(Obj font) {
  std::vector<std::pair<int32_t, Obj>> out;
  Obj chars = font ? TagDictGet(font, tag::chars) : nullptr;
  if (!chars || !ObjectIsKindOf(chars, kClass_LODict)) return out;
  Send<sel::LODictForAll_t>(
      chars,
      [](int32_t key, Obj value, intptr_t argument, Obj) {
        // The callback captures nothing, so the vector's address reaches it through the integer
        // argument. Null entries are skipped.
        if (value) reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(argument)->emplace_back(key, value);
      },
      reinterpret_cast<intptr_t>(&out), false);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace kip
