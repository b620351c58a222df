// The font file class's open and document-write routines.
#include "kip/model/font_open_hooks.h"

#include "kip/model/font_file_hooks.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {
// Null until installed. Opening or writing then raises kFailNotAvailable before the pointer is
// called.
FontOpenFn gOpen = nullptr;
FontWriteFn gFontWrite = nullptr;
}  // namespace

void SetFontOpenRoutine(FontOpenFn fn) { gOpen = fn; }
void SetFontWriteRoutine(FontWriteFn fn) { gFontWrite = fn; }
// Lets a caller ask beforehand instead of catching the failure that FontRWFontOpen raises. It
// tells nothing about the write routine, which is installed separately.
bool FontOpenRoutineInstalled() { return gOpen != nullptr; }

Obj FontRWFontOpen(Obj doc, Obj file) {
  if (!gOpen) RaiseFailure(kFailNotAvailable, 0);
  return gOpen(doc, file);
}

void FontRWFontWrite(Obj doc, Obj stream, int32_t flags) {
  if (!gFontWrite) RaiseFailure(kFailNotAvailable, 0);
  gFontWrite(doc, stream, flags);
}

}  // namespace kip
