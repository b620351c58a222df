// The program's own clipboard (the scrap): one model object, kept beside
// the frame's clipboard chain.  It holds model objects only (a list of
// glyphs, a list of width dictionaries, a list of component glyphs); the
// export to the system clipboard is a routine the clipboard exchange
// installs.
//
// ClipboardPutObject(flags, object): bit 0x1 replaces the scrap by the
// object (retained; null empties it); bit 0x2 hands the object to the
// system export routine, when one is installed.  Other bits pass to that
// routine unchanged.
// ClipboardGetObject(kind, subkind): kind 8 with subkind 4 asks for the
// list of glyphs: the scrap when it is an MList, else null.  Kind 4 asks
// for bitmaps: the scrap when it is a Bitmap or a list led by a Bitmap or a
// character.  Other kinds answer null.
//
// The external-change mark: set by ClipboardNoteExternalPicture (another
// program left a picture or an EPS drawing on the system clipboard),
// cleared by every copy into the scrap.  While it is set, ClipboardGetObject
// first asks the installed import routine for the kind, then the subkind;
// an imported glyph becomes the scrap (a list of one) and is answered.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

constexpr uint32_t kClipboardReplaceScrap = 0x1;
constexpr uint32_t kClipboardExport = 0x2;
constexpr int32_t kClipboardKindObjects = 8;
constexpr int32_t kClipboardGlyphList = 4;
constexpr int32_t kClipboardKindBitmap = 4;
// Export bits: the EPS drawing (with Alt), the text.
constexpr uint32_t kClipboardKindEPSFlag = 0x08;
constexpr uint32_t kClipboardKindTextFlag = 0x10;

void ClipboardPutObject(uint32_t flags, Obj object);
Obj ClipboardGetObject(int32_t kind, int32_t subkind);
// The scrap as it is (not retained), and emptying it (end of the run, tests).
Obj ClipboardScrap();
void ClipboardEmptyScrap();

// The system export (installed by the clipboard exchange; none until then).
using ClipboardExportFn = void (*)(uint32_t flags, Obj object);
void SetClipboardExportRoutine(ClipboardExportFn fn);
// The system import (installed by the clipboard exchange): a new glyph for
// the kinds (8 EPS drawing, else image; 4 image), or null.
using ClipboardImportFn = Obj (*)(int32_t kinds);
void SetClipboardImportRoutine(ClipboardImportFn fn);
void ClipboardNoteExternalPicture();
bool ClipboardExternalChangeMark();
void ClipboardClearExternalMark();

}  // namespace kip
