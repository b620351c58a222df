// One font's em pair in force for a scope: values are converted between
// that font's internal em (tag em) and its user em (tag UserEm; the em when
// the font has none or a value that is not positive).  A null font, or one
// without a positive em, leaves the pair in force.  The pair in force before
// comes back at the scope's end.  This is the one scoped setter of the em
// pair from a font; EmPairScope (core/runtime) holds a pair given as values.
#pragma once

#include "kip/model/model.h"
#include "kip/runtime/em_pair_scope.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

class FontEmScope : public EmPairScope {
 public:
  explicit FontEmScope(Obj font) { Set(font); }
  // Sets the font's pair by the same rule inside a scope that already
  // gives the earlier pair back (after an edit of the font's ems).
  static void Set(Obj font) {
    if (!font) return;
    const Fixed em = TagDictGetMReal(font, tag::em);
    const Fixed user = TagDictKnown(font, tag::UserEm) ? TagDictGetMReal(font, tag::UserEm) : em;
    if (em > 0) EmScaleSetPair(em, user > 0 ? user : em);
  }
};

}  // namespace kip
