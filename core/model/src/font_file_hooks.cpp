// The font file class's save and print routines.
#include "kip/model/font_file_hooks.h"

#include "kip/runtime/failure.h"

namespace kip {
namespace {
FontWriteDBFn gWrite = nullptr;
FontPrintFn gPrint = nullptr;
}  // namespace

void SetFontWriteDBRoutine(FontWriteDBFn fn) { gWrite = fn; }
void SetFontPrintRoutine(FontPrintFn fn) { gPrint = fn; }

void FontWriteDB(Obj font, int32_t ask) {
  if (!gWrite) RaiseFailure(kFailNotAvailable, 0);
  gWrite(font, ask);
}

void FontPrint(Obj font) {
  if (!gPrint) RaiseFailure(kFailNotAvailable, 0);
  gPrint(font);
}

}  // namespace kip
