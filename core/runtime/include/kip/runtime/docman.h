// Document managers: the one way an open document is changed.
//
// DocMan (class 34) holds the document (retained), the command stack of its
// undoable changes and the list of views that show it.  DMPerformCommand
// does a command once and pushes it; DMCmdUndoIt and DMCmdRedoIt take it
// back from the stack that DMGetCmdStack answers, so a subclass that keeps
// its histories elsewhere (the editor's KipDocMan, per character and per
// font) overrides that one selector to redirect all three.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

constexpr size_t kDocManDocumentOffset = 2;
constexpr size_t kDocManStackOffset = 6;
constexpr size_t kDocManViewsOffset = 10;

KIP_SELECTOR(NewDocMan, 420, Obj(ClassIndex, Obj))   // class, document
KIP_SELECTOR(DMCmdRedoIt, 421, void(Obj))
KIP_SELECTOR(DMCmdUndoIt, 422, void(Obj))
KIP_SELECTOR(DMDocClose, 423, void(Obj))
KIP_SELECTOR(DMDocViewAdd, 424, void(Obj, Obj))
KIP_SELECTOR(DMDocViewRemove, 425, void(Obj, Obj))
KIP_SELECTOR(DMPerformCommand, 426, void(Obj, Obj))
KIP_SELECTOR(DMCmdCleanup, 427, void(Obj))
KIP_SELECTOR(DMCmdSetup, 428, void(Obj))
KIP_SELECTOR(DMGetCmdStack, 429, Obj(Obj))

// Selectors that the editor's manager (KipDocMan, core/model) implements;
// declared here so that the dictionary-change commands can send them.
KIP_SELECTOR(DMDictGet, 683, bool(Obj, Obj, Obj, Obj*))     // dictionary, key, out value
KIP_SELECTOR(DMDictPut, 684, bool(Obj, Obj, Obj, Obj))      // dictionary, key, value
KIP_SELECTOR(DMDictRemove, 685, bool(Obj, Obj, Obj))        // dictionary, key
KIP_SELECTOR(DMInvalRect, 686, void(Obj))
KIP_SELECTOR(DMAttachCharBB, 687, Obj(Obj, Obj))
KIP_SELECTOR(DMAttachFontBB, 688, Obj(Obj))
KIP_SELECTOR(DMCmdStkGetRedoCmd, 689, Obj(Obj))
KIP_SELECTOR(DMCmdStkGetUndoCmd, 690, Obj(Obj))
KIP_SELECTOR(DMDetachCharBB, 691, int32_t(Obj, Obj))
KIP_SELECTOR(DMDetachFontBB, 692, int32_t(Obj))
KIP_SELECTOR(DMCharBBsPush, 693, void(Obj, Obj))
KIP_SELECTOR(DMCharBBsPop, 694, void(Obj, Obj))
KIP_SELECTOR(DMCharBBsRequestAdd, 695, void(Obj, Obj, int32_t, Obj, Obj, Selector))
KIP_SELECTOR(DMCharBBsRequestRemove, 696, void(Obj, Obj, int32_t, Obj, Obj))
KIP_SELECTOR(DMDictChanged, 697, void(Obj, Obj, Obj, int32_t))  // dictionary, key, mode
KIP_SELECTOR(DMGetSetXForm, 698, void(Obj, Obj*, uint8_t*, bool))
KIP_SELECTOR(DMReleaseRefs, 699, void(Obj))

// The undo depth preference (24) as a signed 16-bit count.
int16_t UndoDepthPreference();

// Runs a command: mode 0 DoIt, 1 RedoIt, 2 UndoIt.
void DocManRunCommand(Obj manager, Obj command, int mode);

// Views learn their manager through this routine (the view's DVSetDocMan);
// none is installed until the windows exist.
using DocViewSetDocMan = void (*)(Obj view, Obj manager);
void SetDocViewSetDocMan(DocViewSetDocMan routine);

inline Obj DocManDocument(const ObjectRec* m) { return GetObjField(m->data, kDocManDocumentOffset); }
inline Obj DocManViews(const ObjectRec* m) { return GetObjField(m->data, kDocManViewsOffset); }

// Installs DocMan (and the command classes).  Idempotent.
void InstallDocManClass();

}  // namespace kip
