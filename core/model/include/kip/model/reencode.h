// Re-encoding and bitmap strikes.
//
// Characters are numbered by their code in the font's encoding, so changing
// the encoding renumbers the characters and everything that refers to them
// by number: "chars", the encoding vector, component references, kerning
// pairs, the background font, the bitmap strikes and the metrics and kerning
// equivalences.  A code map (an LLDict from old number to new number) drives
// every step.  A character that must move elsewhere than the map says (two
// characters mapped to one code, a code the target lacks, a character the
// map misses) gets the first free code after the target's last code (for
// strikes and the background, which have no encoding: after the outline
// font's last code and every mapped code), and the move is written into
// the map before anything that depends on it is renumbered, so components, pairs, strikes and background characters
// follow their own character.  No step ever replaces a character already
// placed under a new number.
//
// Bitmap strikes are BitmapFonts in the document's lists "bitmapFonts" and
// "screenCache", in ascending pixel size ("em").
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

// Font renumbering (font, map, target encoding id); outline fonts, strikes
// and the background font answer it.
KIP_SELECTOR(ReencodeFont, 1086, void(Obj, Obj, int32_t))

// Installs the re-encoding methods (InstallModelClasses calls it).
void InstallReencodeClasses();

// The code map from the font's encoding to the target encoding: for each
// code of the font's encoding, the target code of the same character (its
// Unicode value first, its glyph name otherwise).  A new LLDict (count 0).
Obj FontReencodeDict(Obj font, int32_t target);
// The document's strikes under the list tag renumbered (each element of a
// list, or the object itself).
void KipDocReencode(Obj doc, Obj map, uint16_t listTag, int32_t target);

struct ReencodeResult {
  bool changed = false;
  int32_t pairsSkipped = 0;  // kerning pairs with a side the map lacks
};
// The whole change of an outline font to another encoding; nothing when
// the font's encoding already matches the target.
ReencodeResult FontChangeEncoding(Obj font, int32_t target);

// The number of codes the font needs in an encoding: that encoding's
// length plus one for each character without a code there (id 996 stands
// for the font's original encoding); for ids that name no encoding, and
// for 1000, the font's own encoding's length.
int32_t FontEncodingSize(Obj font, int32_t id);
// Makes the font's "Encoding" hold n codes: grows it with ".notdef"; shrinks
// it only when n is at least the length of "OriginalEncoding", and only over
// trailing ".notdef" entries.  n is taken within 0..65536.
void FontEncodingLength(Obj font, int32_t n);

// The strike the mode asks for: 1 the one before the strike of that size,
// 2 the strike of that size, 4 the one after, 8 the first strike of the
// list.  With create (modes 2, or no strike at least that size), a missing
// strike of that size is made from the outline font's metrics and inserted
// in order.  Null when there is none, and for a size below 1.
Obj KipDocGetBMFont(Obj doc, uint16_t listTag, int32_t size, bool create, int32_t mode);
// A strike's ascent, descent and leading follow the outline font (when
// given), its box is the union of its characters' bitmaps, "maxAscent" and
// "maxDescent" cover both.
void StrikeUpdateMetrics(Obj strike, Obj outline);
void KipDocUpdateStrikeMetrics(Obj doc, uint16_t listTag);

}  // namespace kip
