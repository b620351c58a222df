// One font's em pair in force for a scope: values are converted between
// that font's internal em (tag em) and its user em (tag UserEm; the em when
// the font has none or a value that is not positive).  A null font, or one
// without a positive em, leaves the pair in force.  The pair in force before
// comes back at the scope's end.
#pragma once

#include "kip/model/model.h"
#include "kip/runtime/em_pair_scope.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

class FontEmScope : public EmPairScope {
 public:
  explicit FontEmScope(Obj font) {
    if (!font) return;
    const Fixed em = TagDictGetMReal(font, tag::em);
    const Fixed user = TagDictKnown(font, tag::UserEm) ? TagDictGetMReal(font, tag::UserEm) : em;
    if (em > 0) EmScaleSetPair(em, user > 0 ? user : em);
  }
};

}  // namespace kip
