// The glyph repertoire of a font under an encoding, as the font
// information dialog asks for it: how many slots a font needs in an
// encoding, and growing its encoding vector to a repertoire.
#pragma once

#include <cstdint>

#include "kip/model/reencode.h"
#include "kip/runtime/object.h"

namespace kip {

// The slots the font needs under the encoding id: 996 the font's original
// encoding, 1000 (and ids naming no encoding) the font's own; otherwise the
// encoding's length plus one for each of the font's characters it lacks.
inline int32_t FontSlotsForEncoding(Obj font, int32_t id) { return FontEncodingSize(font, id); }
// Grows the font's encoding vector to n slots (never shrinks one that holds
// more than ".notdef" past n).
inline void FontSetRepertoire(Obj font, int32_t n) { FontEncodingLength(font, n); }

}  // namespace kip
