// Deep copies of characters and the edit command that records an edit made
// on such a copy as one undoable change of the character.
//
// CharCloneDeep copies a character's dictionary and replaces every editable
// sub-object (outline, style, bitmap objects, guidelines, hints) by a copy
// of its own, so nothing editable is shared with the source.
//
// EDictCommand (class 212, a TDictCmd): fields after TDictCmd's are the
// edited dictionary, the working copy, the array changes (a PsOpCommand)
// and the sequence (a MultiDoCommand), each retained.  It answers the
// tagged-dictionary protocol in place of the character: reads come from the
// working copy, writes change the copy at once (so the edit code sees its
// own changes) and are recorded against the edited dictionary; element
// changes of arrays (CmdPsOpPut/CmdPsOpSwap) go to the array changes.
// PerformIt drops the copy and performs what was recorded on the edited
// character's own history (its blackboard is attached and pushed for the
// perform and popped again, also when the perform fails).  When there are
// both array changes and records, the two run as one MultiDoCommand, array
// changes first, in DoIt and UndoIt alike.  An edit that only read performs
// nothing and pushes nothing; the caller still owns (and frees) the command.
//
// Writes to the working copy go to the plain tagged-dictionary methods, so
// a scratch copy never updates its font's Unicode index or dirty marks.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/dict_command.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(NewEDictCmd, 1205, Obj(ClassIndex, Obj, Obj, Obj, uint16_t))  // edited, copy, manager, number
KIP_SELECTOR(NewECharCmd, 1206, Obj(ClassIndex, Obj, Obj, uint16_t))       // character, manager, number
KIP_SELECTOR(EDictDoProc, 1207, void(Obj, DictProcedure))
KIP_SELECTOR(PerformIt, 1208, void(Obj))
KIP_SELECTOR(SetChar, 1209, void(Obj, Obj))

// Installs EDictCommand (done by InstallModelClasses).
void InstallEditCommandClass();

// A deep copy of the character (count 0).
Obj CharCloneDeep(Obj character);

// Convenience forms (class 212).
Obj NewECharCmd(Obj character, Obj manager, uint16_t number);
Obj EditCommandDictionary(const ObjectRec* command);   // the edited dictionary
Obj EditCommandWorkingCopy(const ObjectRec* command);  // null after PerformIt
Obj EditCommandArrayChanges(const ObjectRec* command);

// The font window's way of editing characters: for each character, a new
// edit command on the manager with the number, the routine run on it with
// the argument and the character's position in the list, the command
// performed and released.  A failure stops the loop and passes on (the
// edits already performed stay, each on its character's history).
using CharCommandRoutine = void (*)(Obj command, intptr_t argument, int32_t position);
void DoCharCommand(Obj manager, const std::vector<Obj>& characters, CharCommandRoutine routine, intptr_t argument,
                   uint16_t number);

}  // namespace kip
