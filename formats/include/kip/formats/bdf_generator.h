// BDF bitmap fonts: the strikes of a document as Glyph Bitmap
// Distribution Format 2.1 text, one file per point size (Generate Font
// Files, Unix, "BDF bitmap fonts (.bdf)").
//
// Each file: STARTFONT 2.1, FONT (the font's name, cleaned), SIZE (the
// point size at 75 dpi), FONTBOUNDINGBOX (the union of the characters'
// ink boxes; "0 0 0 0" when there is no ink), one Copyright property (the
// notice with every '"' doubled), CHARS and one block per character of
// the strike in its order: STARTCHAR (the glyph name, printable
// characters only; ".notdef" for none), ENCODING (the character number for
// a ".notdef" slot, else the name's code in the default encoding, -1 when
// it has none), SWIDTH (the outline character's width at 1000 units, "0
// 0" without one), DWIDTH, BBX (the ink box) and the rows, MSB first, two
// lower-case hexadecimal digits a byte.  Line ends are LF.  The strikes'
// bitmaps are read, never changed.
//
// Every file is written beside its target and renamed over it: an earlier
// file stays until the new one is complete.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

struct GenerationRequest;

struct BDFGenerator {
  // One file per size of the request (every strike of the document when
  // the request has no sizes); a size without a strike is skipped.  The
  // names: MakeGeneratedFileName type 25 with the size.
  static void GenerateFont(Obj font, const GenerationRequest& request);
  // The text of one strike.
  static std::string FontWrite(Obj font, Obj strike, int32_t size);
};

constexpr int32_t kGeneratedBitmapStrike = 25;

}  // namespace kip
