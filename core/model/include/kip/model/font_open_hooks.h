// Opening and writing font files (FontRW, class 82): the routines the
// font-file classes install.  Until they are installed, opening and the
// document write both fail clearly with 10009 ("not available"), never a
// silent success.
//
// FontRWFontOpen(doc, file): reads the file into the temporary document doc
// and answers one font (an OutlineFont or a descendant, its document set),
// a PSArray of fonts (a file that holds several, each with its own
// document), or null when nothing was opened (a cancel in a chooser).  The
// answer carries one reference for the caller to each document it made
// (every one but doc) and, for a PSArray, one to the array.
// FontRWFontWrite(doc, stream, flags): writes the whole document to an
// open stream (the autosave's write).
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

using FontOpenFn = Obj (*)(Obj doc, Obj file);
using FontWriteFn = void (*)(Obj doc, Obj stream, int32_t flags);
void SetFontOpenRoutine(FontOpenFn fn);
void SetFontWriteRoutine(FontWriteFn fn);
bool FontOpenRoutineInstalled();
Obj FontRWFontOpen(Obj doc, Obj file);
void FontRWFontWrite(Obj doc, Obj stream, int32_t flags);

}  // namespace kip
