// Undoable commands and bounded command stacks.
//
// A command is built by the code that makes a change, performed once with
// DoIt by a document manager and pushed on a CommandStack; Undo and Redo take
// it back from the stack and send UndoIt or RedoIt (a redo is a second DoIt).
//
//   class            parent        fields after the parent's
//   Command      36  Object        document manager (handle, not retained),
//                                  command number (u16)
//   CommandStack 35  MList         depth limit, end of the redo side, undo
//                                  position (i16 each)
//   MultiCommand 50  Command       parts (MList of commands, retained)
//   MultiDoCommand 51 MultiCommand none: undoes its parts in DoIt order
//   PsOpCommand  52  Command       record count (i32); elements: records of
//                                  element puts and swaps in indexed objects
//
// The stack holds its commands oldest first.  Entries 0 to end-1 can be
// reached; entry pos-1 is the next to undo and entry pos the next to redo.
// Pushing discards the redo side; at the depth limit the oldest entry falls
// off and the window slides.  A depth limit below 0 is taken as 0; at 0
// nothing can be undone and the last pushed command is held until the next
// push or clear.
//
// Command numbers label the Undo and Redo menu items (CommandActionName).
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// ---- Command ----
constexpr size_t kCommandDocManOffset = 2;
constexpr size_t kCommandNumberOffset = 6;

KIP_SELECTOR(NewCommand, 438, Obj(ClassIndex, Obj, uint16_t))  // class, manager, number
KIP_SELECTOR(CmdGetNumber, 439, uint16_t(Obj))
KIP_SELECTOR(RedoIt, 440, void(Obj))
KIP_SELECTOR(DoIt, 441, void(Obj))
KIP_SELECTOR(UndoIt, 442, void(Obj))

// ---- CommandStack ----
KIP_SELECTOR(NewCommandStack, 430, Obj(ClassIndex, int16_t))   // class, depth limit
KIP_SELECTOR(CmdStkClear, 431, void(Obj))
KIP_SELECTOR(CmdStkGetRedoCmd, 432, Obj(Obj))
KIP_SELECTOR(CmdStkGetUndoCmd, 433, Obj(Obj))
KIP_SELECTOR(CmdStkPush, 434, void(Obj, Obj))
KIP_SELECTOR(CmdStkRedoCmd, 435, Obj(Obj))
KIP_SELECTOR(CmdStkStatus, 436, void(Obj, bool*, bool*))       // out redo, out undo
KIP_SELECTOR(CmdStkUndoCmd, 437, Obj(Obj))

// ---- compound and element commands ----
KIP_SELECTOR(AddCommand, 533, void(Obj, Obj))
KIP_SELECTOR(CmdPsOpPut, 534, void(Obj, Obj, int32_t, Obj))      // array, index, value
KIP_SELECTOR(CmdPsOpSwap, 535, void(Obj, Obj, int32_t, int32_t)) // array, first, second
KIP_SELECTOR(EmptyCommand, 536, bool(Obj))

// Installs the command classes (and the lists they use).  Idempotent.
void InstallCommandClasses();

// Field access.
inline Obj CommandGetDocMan(const ObjectRec* cmd) { return GetObjField(cmd->data, kCommandDocManOffset); }
inline void CommandSetDocMan(Obj cmd, Obj docMan) { SetObjField(cmd->data, kCommandDocManOffset, docMan); }
int16_t CmdStkGetDepthLimit(const ObjectRec* stack);
int16_t CmdStkGetEnd(const ObjectRec* stack);
int16_t CmdStkGetPosition(const ObjectRec* stack);
// The parts list of a MultiCommand.
Obj MultiCommandParts(const ObjectRec* multi);

// The action name of a command number: the menu text for numbers below
// 1000 (from the installed lookup, "" when none), the tool names for 1001 to
// 1022, "" otherwise.
using MenuTextLookup = std::string (*)(int number);
// The action a menu item's text names: the text before its tab, without the
// dots of an item that opens a dialog ("Transform...\tCtrl+\\" → "Transform").
std::string MenuItemActionName(const std::string& itemText);
void SetMenuTextLookup(MenuTextLookup lookup);
std::string CommandActionName(uint16_t number);
// The Undo (undo = true) or Redo menu item text for a command or null.
std::string CommandMenuText(Obj command, bool undo);

// Convenience forms.
inline Obj NewCommand(ClassIndex cls, Obj docMan, uint16_t number) {
  return Send<sel::NewCommand_t>(cls, docMan, number);
}
inline Obj NewCommandStack(int16_t depth) { return Send<sel::NewCommandStack_t>(kClass_CommandStack, depth); }

}  // namespace kip
