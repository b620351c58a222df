// The editor's document manager (KipDocMan, class 127).
//
// Undo histories are kept per character and per font: each is the
// "CmdStack" fact of a blackboard (the font blackboard, or the character's
// blackboard from the manager's library).  DMGetCmdStack answers the
// "CmdStack" that the application's blackboard stack shows, so while a
// character window has pushed its character's blackboard, commands, Undo
// and Redo use that character's history.  With no stack showing, a command
// goes on the font's history (made on demand), never lost.
//
// Dictionary-change commands read and write dictionaries through
// DMDictGet/Put/Remove (tagged, object-keyed and integer-keyed kinds; keys
// and values travel as objects, integers as XIntegers) and announce every
// change with DMDictChanged, which tells the dictionary, runs the metric and
// kerning equivalence updates, and reaches every composite that uses a
// changed character directly or through other composites (a visited set
// keeps a cycle of references from a file finite), posting "DictChanged" on
// the font blackboard for each.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/docman.h"
#include "kip/runtime/object.h"

namespace kip {

// The selectors of KipDocMan (683 to 699) are declared in kip/runtime/docman.h.

// Installs KipDocMan (and the runtime classes it uses).  Idempotent.
void InstallKipDocMan();
Obj NewKipDocMan(Obj document);

Obj KipDocManFontBB(const ObjectRec* manager);
Obj KipDocManCharBBs(const ObjectRec* manager);
Obj KipDocManUsers(const ObjectRec* manager);       // null until built
Obj KipDocManComponents(const ObjectRec* manager);  // null until built

// Records a command whose change is already made (its records hold the
// values from before) as the newest step of the font's history, made on
// demand: Undo takes it back, Redo does it again.  The document is marked
// changed.  The commands that change many glyphs in place (Auto space, Set
// metrics, Auto kern) keep their run as one such step.
void DocManRecordFontStep(Obj manager, Obj command);

// Clears the character's history when its blackboard is in the library.
void DocManFreeCharUndos(Obj manager, Obj character);

// Set by DMPerformCommand; the low-memory handler reads and clears it.
bool UndoHistoriesExist();
void SetUndoHistoriesExist(bool exist);

// The characters a character's outline refers to as components (directly,
// not through the referred characters).  The default walks the outline's
// component references (CharEachComponent); tests may install their own,
// null restores the default.
using ComponentRefsRoutine = void (*)(Obj character, std::vector<Obj>* referred);
void SetComponentRefsRoutine(ComponentRefsRoutine routine);
void CharComponentRefs(Obj character, std::vector<Obj>* referred);

// The metric and kerning equivalence updates that DMDictChanged runs are
// MetEquUpdate and KernEquUpdate (kip/model/kerning.h).

}  // namespace kip
