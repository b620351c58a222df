// The font file class's save and print routines.
#include "kip/model/font_file_hooks.h"

#include "kip/runtime/failure.h"

namespace kip {
namespace {
// Both routines are null until installed, and FontWriteDB and FontPrint then raise
// kFailNotAvailable instead of returning as if the work were done.
FontWriteDBFn gWrite = nullptr;
FontPrintFn gPrint = nullptr;
// These routines are optional: while one is null, or for a null object, the query answers false
// and waiting or cancelling does nothing.
PendingHintsRoutines gPendingHints;
}  // namespace

void SetPendingHintsRoutines(const PendingHintsRoutines& routines) { gPendingHints = routines; }
bool FontHintsPending(Obj fontOrDoc) { return gPendingHints.pending && fontOrDoc && gPendingHints.pending(fontOrDoc); }
void FontWaitForHints(Obj fontOrDoc) {
  if (gPendingHints.wait && fontOrDoc) gPendingHints.wait(fontOrDoc);
}
void FontCancelHints(Obj fontOrDoc) {
  if (gPendingHints.cancel && fontOrDoc) gPendingHints.cancel(fontOrDoc);
}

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
