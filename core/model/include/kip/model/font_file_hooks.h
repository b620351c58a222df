// The font file class's save and print (FontRW, class 82): routines the
// native file formats install.  Until then both fail clearly with 10009
// ("not available"), never a silent success.
//
// FontWriteDB(font, ask): saves the font's document, to its own file (ask
// 0) or to a file the user names first (ask 1); a cancel is failure code 0.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

constexpr int16_t kFailNotAvailable = 10009;

using FontWriteDBFn = void (*)(Obj font, int32_t ask);
using FontPrintFn = void (*)(Obj font);
void SetFontWriteDBRoutine(FontWriteDBFn fn);
void SetFontPrintRoutine(FontPrintFn fn);
void FontWriteDB(Obj font, int32_t ask);
void FontPrint(Obj font);

// Hints still being made for a document (a TrueType open's psautohint pass
// runs after the document is shown).  What needs the hints asks first:
// FontHintsPending answers whether they are still to come for the font or
// document; FontWaitForHints blocks until they are in (UI thread);
// FontCancelHints stops their making for a document that closes.  Without
// the routines (none installed) no hints are ever pending.
struct PendingHintsRoutines {
  bool (*pending)(Obj fontOrDoc) = nullptr;
  void (*wait)(Obj fontOrDoc) = nullptr;
  void (*cancel)(Obj fontOrDoc) = nullptr;
};
void SetPendingHintsRoutines(const PendingHintsRoutines& routines);
bool FontHintsPending(Obj fontOrDoc);
void FontWaitForHints(Obj fontOrDoc);
void FontCancelHints(Obj fontOrDoc);

}  // namespace kip
