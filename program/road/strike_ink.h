// The ink of a glyph in one of a document's strikes, as the set of its
// pixels (x, y), y up from the baseline: what the road tests compare with
// FreeType's and FontForge's strikes.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/tag_dict.h"

namespace kip::testing {

using StrikePixels = std::set<std::pair<int, int>>;

// Empty when the strike has no such glyph (code < 0 included) or no bits.
inline StrikePixels StrikeInk(Obj strike, int32_t code) {
  StrikePixels out;
  Obj c = code >= 0 ? FontGetChar(strike, code, nullptr, 0) : nullptr;
  Obj b = c && TagDictKnown(c, tag::bits) ? TagDictGet(c, tag::bits) : nullptr;
  if (!b) return out;
  FixRect box;
  BMGetBBox(b, &box, false, true);
  for (int y = box.bottom >> 16; y <= box.top >> 16; ++y)
    for (int x = box.left >> 16; x <= box.right >> 16; ++x)
      if (BMTestPixel(b, FixPoint{FixedFromInt(x), FixedFromInt(y)}, false, true)) out.insert({x, y});
  return out;
}

}  // namespace kip::testing
