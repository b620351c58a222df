// The glyph body: one GLYPH serialised as a self-delimiting byte sequence
// (name, outline, metrics, hints, guides, components, both kerning lists,
// TrueType data and the visual TrueType program), and the packed-image
// form in which strikes and the background travel.
//
// Body layout: the signature 1 9 7 1, then items of a tag byte and its
// content, written in the order 1 name, 8 outline, 2 metrics, 3 hints,
// 4 guides, 5 components, 6 and 11 kerning, 9 TrueType data, 10 program,
// 15 end.  Integers use the stream's charstring number encoding.
#pragma once

#include "kip/engine/bytestream.h"
#include "kip/engine/image.h"

namespace eng {

class GLYPH;

// Appends the body; 1 when the stream took every byte, else 0.
int WriteGlyphBody(const GLYPH* glyph, BYTESTREAM* s);
// 0, the glyph untouched, for a wrong signature.  Otherwise the glyph is
// cleared and the items read up to the end item (or another tag outside
// the table, or 7); 1, or 0 when the stream ran out or an item was
// damaged (the glyph keeps what was read before).  The body is outside
// data: every count and length is checked against the bytes left and its
// field, component and kerning indices below 0 are dropped, a partner
// named twice keeps its first row, and items sized by the master count
// that came before the outline item are dropped when the outline brings
// another master count.
int ReadGlyphBody(GLYPH* glyph, BYTESTREAM* s);

// Packed image: width, height, byte count n, then the n run-length bytes.
void WritePackedImage(const IMAGE* image, BYTESTREAM* s);
// Reads a packed image into image (emptied for a byte count of 0).  False,
// the image left empty, for a negative size, a byte count beyond the
// stream, or a size the bytes cannot fill (more than 65 bytes per packed
// byte) or the image cannot hold.
bool ReadPackedImage(BYTESTREAM* s, IMAGE* image);

}  // namespace eng
