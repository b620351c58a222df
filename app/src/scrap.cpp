// The program's own clipboard.
#include "kip/app/scrap.h"

#include "kip/runtime/list.h"

namespace kip {
namespace {

uint32_t gScrap = 0;  // handle of the retained object
ClipboardExportFn gExport = nullptr;

}  // namespace

void ClipboardPutObject(uint32_t flags, Obj object) {
  if (flags & kClipboardReplaceScrap) {
    Obj old = ObjectFromHandle(gScrap);
    gScrap = ObjectHandle(ObjectRetain(object));
    ObjectRelease(old);
  }
  if ((flags & kClipboardExport) && gExport) gExport(flags, object);
}

Obj ClipboardGetObject(int32_t kind, int32_t subkind) {
  if (kind != kClipboardKindObjects || subkind != kClipboardGlyphList) return nullptr;
  Obj scrap = ObjectFromHandle(gScrap);
  return scrap && ObjectIsKindOf(scrap, kClass_MList) ? scrap : nullptr;
}

Obj ClipboardScrap() { return ObjectFromHandle(gScrap); }

void ClipboardEmptyScrap() {
  Obj old = ObjectFromHandle(gScrap);
  gScrap = 0;
  ObjectRelease(old);
}

void SetClipboardExportRoutine(ClipboardExportFn fn) { gExport = fn; }

}  // namespace kip
