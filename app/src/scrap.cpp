// The program's own clipboard.
#include "kip/app/scrap.h"

#include "kip/runtime/list.h"

namespace kip {
namespace {

// Holds one retained object, the scrap, as a handle, and swaps it on a put or an import. A get
// first imports if an external picture is marked, then returns the scrap only when its class suits
// the requested kind. Callers get it without a retain of their own.
uint32_t gScrap = 0;  // handle of the retained object
ClipboardExportFn gExport = nullptr;
ClipboardImportFn gImport = nullptr;
bool gExternal = false;

// Imports from the system clipboard while another program's picture is
// current; the glyph becomes the scrap.
void ImportExternal(int32_t kind, int32_t subkind) {
  // The mark outlives the import, so each get imports afresh until a replacing put or
  // ClipboardClearExternalMark clears it.
  if (!gExternal || !gImport) return;
  Obj glyph = gImport(kind);
  if (!glyph && subkind) glyph = gImport(subkind);
  // With nothing imported, the previous scrap stays and the get is answered from it.
  if (!glyph) return;
  Obj list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
  MListInsLast(list, glyph);
  Obj old = ObjectFromHandle(gScrap);
  gScrap = ObjectHandle(list);
  ObjectRelease(old);
}

}  // namespace

void ClipboardPutObject(uint32_t flags, Obj object) {
  if (flags & kClipboardReplaceScrap) {
    // Otherwise the next get would import over the object put here.
    gExternal = false;
    Obj old = ObjectFromHandle(gScrap);
    // Retained before the old one is released, so putting the current scrap again doesn't free it.
    gScrap = ObjectHandle(ObjectRetain(object));
    ObjectRelease(old);
  }
  if ((flags & kClipboardExport) && gExport) gExport(flags, object);
}

Obj ClipboardGetObject(int32_t kind, int32_t subkind) {
  ImportExternal(kind, subkind);
  Obj scrap = ObjectFromHandle(gScrap);
  if (kind == kClipboardKindBitmap) {
    // A bitmap, or a list led by a bitmap or a character.
    if (!scrap) return nullptr;
    if (ObjectIsKindOf(scrap, kClass_Bitmap)) return scrap;
    if (!ObjectIsKindOf(scrap, kClass_MList) || MListSize(scrap) < 1) return nullptr;
    Obj first = MListAt(scrap, 0);
    // The whole list is returned, not its first element.
    return first && (ObjectIsKindOf(first, kClass_Bitmap) || ObjectIsKindOf(first, kClass_GenericCharacter)) ? scrap
                                                                                                             : nullptr;
  }
  if (kind != kClipboardKindObjects || subkind != kClipboardGlyphList) return nullptr;
  return scrap && ObjectIsKindOf(scrap, kClass_MList) ? scrap : nullptr;
}

Obj ClipboardScrap() { return ObjectFromHandle(gScrap); }

void ClipboardEmptyScrap() {
  Obj old = ObjectFromHandle(gScrap);
  // Cleared before the release, so gScrap never names a released object.
  gScrap = 0;
  ObjectRelease(old);
}

void SetClipboardExportRoutine(ClipboardExportFn fn) { gExport = fn; }
void SetClipboardImportRoutine(ClipboardImportFn fn) { gImport = fn; }
void ClipboardNoteExternalPicture() { gExternal = true; }
bool ClipboardExternalChangeMark() { return gExternal; }
void ClipboardClearExternalMark() { gExternal = false; }

}  // namespace kip
