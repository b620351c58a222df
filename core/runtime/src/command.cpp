// Commands, command stacks, compound commands and element-change commands.
#include "kip/runtime/command.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/ps_array.h"

namespace kip {
namespace {

// ---- Command ----
Obj NewCommandMethod(ClassIndex cls, Obj docMan, uint16_t number) {
  // The object is made by sending New to cls, so a class that installs its own New, as
  // kClass_MultiCommand does below, completes its own setup before the document manager and number
  // are filled in.
  Obj cmd = Send<sel::New_t>(cls);
  CommandSetDocMan(cmd, docMan);
  SetField<uint16_t>(cmd->data, kCommandNumberOffset, number);
  return cmd;
}
uint16_t GetNumberMethod(Obj self) { return GetField<uint16_t>(self->data, kCommandNumberOffset); }
// Redo repeats DoIt through a send, so a subclass whose redo equals its first run needs to supply
// only DoIt.
void RedoItMethod(Obj self) { Send<sel::DoIt_t>(self); }

// ---- CommandStack ----
constexpr size_t kLimitOffset = 22;
// End counts the commands in the history and position counts those currently done. Entries below
// position can be undone, and entries from position up to end can be redone.
constexpr size_t kEndOffset = 24;
constexpr size_t kPositionOffset = 26;

// The setters store what they are given; clamping happens in the readers Limit, End and Position,
// which the methods below use instead of the raw fields.
void SetLimit(Obj s, int16_t v) { SetField<int16_t>(s->data, kLimitOffset, v); }
void SetEnd(Obj s, int16_t v) { SetField<int16_t>(s->data, kEndOffset, v); }
void SetPosition(Obj s, int16_t v) { SetField<int16_t>(s->data, kPositionOffset, v); }

// The positions as the list can honour them: a stack whose fields disagree
// with its list never hands out an entry it does not hold.
int16_t Limit(const ObjectRec* s) { return std::max<int16_t>(CmdStkGetDepthLimit(s), 0); }
// A stored end of 5 over a list of 3 entries reads as 3, and a negative one reads as 0.
int16_t End(Obj s) { return static_cast<int16_t>(std::clamp<int32_t>(CmdStkGetEnd(s), 0, MListSize(s))); }
// Clamping against End rather than the raw field gives 0 <= position <= end <= list size, which
// the index arithmetic below relies on.
int16_t Position(Obj s) { return static_cast<int16_t>(std::clamp<int32_t>(CmdStkGetPosition(s), 0, End(s))); }

constexpr int16_t kInitialStackRoom = 16;

Obj NewCommandStackMethod(ClassIndex cls, int16_t depth) {
  // A negative depth counts as 0, a stack that offers nothing to undo.
  const int16_t limit = std::max<int16_t>(depth, 0);
  Obj s = Send<sel::NewMList_t>(cls);
  try {
    FailFrame frame;
    // Room for the first commands only: every glyph and document has its
    // own stack, and reserving a deep limit up front (32,767 entries) would
    // hold hundreds of kilobytes per glyph never edited past a few steps.
    // The list grows as commands are pushed, up to the limit.
    MListSetCapacity(s, std::min<int16_t>(limit, kInitialStackRoom));
  } catch (const Failure&) {
    // Nobody else has seen the new list yet, so it has to be freed here before the failure travels
    // on.
    ObjectFree(s);
    throw;
  }
  SetLimit(s, limit);
  SetEnd(s, 0);
  SetPosition(s, 0);
  return s;
}

void ClearMethod(Obj self) {
  // The limit stays as it was. Both positions go to zero before the entries are removed, so code
  // reached while commands are being released finds nothing to undo or redo.
  SetEnd(self, 0);
  SetPosition(self, 0);
  Send<sel::MListDelAll_t>(self);
}

// The redo command sits at the position itself and the undo command just below it. With end 3 and
// position 2, redo answers entry 2 and undo answers entry 1.
Obj GetRedoMethod(Obj self) {
  const int16_t pos = Position(self);
  return pos < End(self) ? MListAt(self, pos) : nullptr;
}
Obj GetUndoMethod(Obj self) {
  const int16_t pos = Position(self);
  return pos > 0 ? MListAt(self, pos - 1) : nullptr;
}
// Only moves the position and hands the command back; running it is left to the caller. At the end
// of the history it answers null and the position stays put.
Obj RedoMethod(Obj self) {
  Obj cmd = GetRedoMethod(self);
  if (cmd) SetPosition(self, static_cast<int16_t>(Position(self) + 1));
  return cmd;
}
Obj UndoMethod(Obj self) {
  Obj cmd = GetUndoMethod(self);
  if (cmd) SetPosition(self, static_cast<int16_t>(Position(self) - 1));
  return cmd;
}
// Either pointer may be null when the caller wants one answer only. Position never exceeds End, so
// being unequal means that a redo entry exists.
void StatusMethod(Obj self, bool* redo, bool* undo) {
  const int16_t pos = Position(self);
  if (redo) *redo = pos != End(self);
  if (undo) *undo = pos > 0;
}

// The command is stored as already done: it is not run here, and the position ends up just after
// it so that it is the next one to undo.
void PushMethod(Obj self, Obj command) {
  const int16_t limit = Limit(self);
  const int16_t pos = Position(self);
  HeldRef hold(command);  // held across the removals, which may free others
  if (pos >= limit) {
    // Full: the oldest entry falls off and the window slides.  At depth 0
    // the command held from the last push goes instead; nothing is removed
    // from an empty list.
    for (int32_t i = MListSize(self) - 1; i >= limit; --i) MListDelIndex(self, i);
    // With limit 3 and A, B, C all done, pushing D removes A and leaves B, C, D with end and
    // position at 3.
    if (limit > 0 && MListSize(self) >= limit) MListDelIndex(self, 0);
    MListInsLast(self, command);
    // At depth 0 both fields become 0 although the list holds the command, so it stays referenced
    // until the next push or clear but is not offered for undo.
    SetEnd(self, limit);
    SetPosition(self, limit);
    return;
  }
  // The redo side is discarded, newest first.
  for (int32_t i = MListSize(self) - 1; i >= pos; --i) MListDelIndex(self, i);
  // With A, B, C and position 1, pushing D has removed C and then B by now, leaving A, D and
  // position 2.
  MListInsLast(self, command);
  SetEnd(self, static_cast<int16_t>(pos + 1));
  SetPosition(self, static_cast<int16_t>(pos + 1));
}

// ---- MultiCommand ----
constexpr size_t kPartsOffset = 8;

Obj PartAt(Obj self, int32_t i) { return MListAt(MultiCommandParts(self), i); }
// A command whose parts field is null counts as having none, so running it does nothing.
int32_t PartCount(Obj self) {
  Obj parts = MultiCommandParts(self);
  return parts ? MListSize(parts) : 0;
}

Obj MultiNewMethod(ClassIndex cls) {
  Obj self = ObjectNew(cls, 0);
  try {
    FailFrame frame;
    Obj parts = Send<sel::NewMList_t>(kClass_MList);
    // This reference belongs to the command and is given back in MultiFreeMethod.
    SetObjField(self->data, kPartsOffset, ObjectRetain(parts));
  } catch (const Failure&) {
    ObjectDispose(self);
    throw;
  }
  return self;
}
Obj MultiCloneMethod(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  // The extra reference is the copy's own hold on its parts list. MultiFreeMethod releases one for
  // each object, so without it freeing one of the two would use up the other's reference.
  ObjectRetain(MultiCommandParts(copy));
  return copy;
}
void MultiFreeMethod(Obj self) {
  Obj parts = MultiCommandParts(self);
  // The field is cleared before the release, so nothing that runs during the release can reach the
  // list through this object. The inherited Free comes last because the field is read from the
  // object first.
  SetObjField(self->data, kPartsOffset, nullptr);
  ObjectRelease(parts);
  SendAs<sel::Free_t>(kClass_Object, self);
}
// Adding does not run the command. The order of adding is the order in which DoIt reaches the
// parts.
void AddCommandMethod(Obj self, Obj command) { MListInsLast(MultiCommandParts(self), command); }

// Sends `first` to the parts in order (forward or backward).  When a part
// fails, the parts already handled are sent `recover` in the opposite order
// (the failing part itself is left alone) and the failure is raised again.
template <typename First, typename Recover>
void RunParts(Obj self, bool forward) {
  HeldRef hold(self);  // a part may drop the last other reference
  // The count is taken once, so parts added while the command runs are not sent anything in this
  // pass.
  const int32_t n = PartCount(self);
  int32_t failed = -1;
  const CaughtFailure caught = CatchFailure([&] {
    for (int32_t k = 0; k < n; ++k) {
      const int32_t i = forward ? k : n - 1 - k;
      // Recorded before the send, so after a failure it names the part that failed, not the last
      // one that succeeded.
      failed = i;
      if (Obj part = PartAt(self, i)) Send<First>(part);
    }
  });
  if (!caught.failed) return;
  // With four parts going forward and a failure at index 2, parts 1 and 0 are recovered in that
  // order. Going backward with a failure at index 1, parts 2 and 3 are.
  if (forward) {
    for (int32_t i = failed - 1; i >= 0; --i)
      if (Obj part = PartAt(self, i)) Send<Recover>(part);
  } else {
    for (int32_t i = failed + 1; i < n; ++i)
      if (Obj part = PartAt(self, i)) Send<Recover>(part);
  }
  RaiseFailure(caught.code, caught.value);
}

void MultiDoItMethod(Obj self) { RunParts<sel::DoIt_t, sel::UndoIt_t>(self, true); }
void MultiUndoItMethod(Obj self) { RunParts<sel::UndoIt_t, sel::DoIt_t>(self, false); }
// Differs from MultiUndoItMethod only in direction: the parts are undone first to last, in the
// same order in which they were done.
void MultiDoUndoItMethod(Obj self) { RunParts<sel::UndoIt_t, sel::DoIt_t>(self, true); }

// ---- PsOpCommand ----
constexpr size_t kRecordCountOffset = 8;
// A stored record is five fields placed four bytes apart: kind at 0, array at 4, value at 8, first
// at 12 and second at 16. ReadRecord and AppendRecord unpack and pack it field by field, so both
// must change together with this size.
constexpr int32_t kRecordSize = 20;
enum : int32_t { kPut = 1, kSwap = 2 };
struct Record {
  int32_t kind;
  Obj array;
  Obj value;
  int32_t first;
  int32_t second;
};

// The stored count is limited to the elements the object really has, so a wrong field cannot lead
// RecordAt past the end.
int32_t RecordCount(const ObjectRec* self) {
  return std::clamp(GetField<int32_t>(self->data, kRecordCountOffset), 0, ObjectGetCount(self));
}
uint8_t* RecordAt(Obj self, int32_t i) { return ObjectGetElements(self) + static_cast<size_t>(i) * kRecordSize; }
Record ReadRecord(Obj self, int32_t i) {
  const uint8_t* r = RecordAt(self, i);
  return {GetField<int32_t>(r, 0), GetObjField(r, 4), GetObjField(r, 8), GetField<int32_t>(r, 12),
          GetField<int32_t>(r, 16)};
}

void AppendRecord(Obj self, const Record& rec) {
  const int32_t n = RecordCount(self);
  // The object grows before any reference is taken, and the count field is written last, so
  // RecordCount does not cover the new record until it is filled in.
  ObjectSetCountClear(self, n + 1);
  uint8_t* r = RecordAt(self, n);
  SetField<int32_t>(r, 0, rec.kind);
  SetObjField(r, 4, ObjectRetain(rec.array));
  SetObjField(r, 8, ObjectRetain(rec.value));
  SetField<int32_t>(r, 12, rec.first);
  SetField<int32_t>(r, 16, rec.second);
  SetField<int32_t>(self->data, kRecordCountOffset, n + 1);
}

// Only notes the change; the array is untouched until DoIt applies the record.
void PsOpPutMethod(Obj self, Obj array, int32_t index, Obj value) { AppendRecord(self, {kPut, array, value, index, 0}); }
void PsOpSwapMethod(Obj self, Obj array, int32_t first, int32_t second) {
  AppendRecord(self, {kSwap, array, nullptr, first, second});
}
bool EmptyCommandMethod(Obj self) { return RecordCount(self) == 0; }

// One step exchanges the record's value with the array's, so the same step
// does and undoes.
void ApplyRecord(Obj self, int32_t i) {
  const Record rec = ReadRecord(self, i);
  if (!rec.array) return;
  if (rec.kind == kPut) {
    // Retained because the put below replaces the array's entry, which may be what keeps the old
    // value alive.
    Obj old = ObjectRetain(Send<sel::PsOpGet_t>(rec.array, rec.first));
    try {
      FailFrame frame;
      Send<sel::PsOpPut_t>(rec.array, rec.first, rec.value);
    } catch (const Failure&) {
      // The record still holds its own value at this point, so giving back the extra reference
      // restores the state from before the step.
      ObjectRelease(old);
      throw;
    }
    // The reference taken above moves into the record, and the record's former one is released. If
    // slot 2 held A and the record B, the slot now holds B and the record A, ready to be reversed.
    SetObjField(RecordAt(self, i), 8, old);
    ObjectRelease(rec.value);
  } else if (rec.kind == kSwap && rec.first != rec.second) {
    Obj a = Send<sel::PsOpGet_t>(rec.array, rec.first);
    // The first put overwrites the slot that held a, so a must be kept alive until the second put
    // stores it again.
    HeldRef hold(a);
    Obj b = Send<sel::PsOpGet_t>(rec.array, rec.second);
    Send<sel::PsOpPut_t>(rec.array, rec.first, b);
    Send<sel::PsOpPut_t>(rec.array, rec.second, a);
  }
}

void PsOpDoItMethod(Obj self) {
  for (int32_t i = 0; i < RecordCount(self); ++i) ApplyRecord(self, i);
}
// Newest first matters when records share a slot. Putting B and then C over A leaves A and B in
// the records; undoing backward brings back B and then A, while going forward would end on B.
void PsOpUndoItMethod(Obj self) {
  for (int32_t i = RecordCount(self) - 1; i >= 0; --i) ApplyRecord(self, i);
}
Obj PsOpCloneMethod(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  for (int32_t i = 0; i < RecordCount(copy); ++i) {
    const Record rec = ReadRecord(copy, i);
    // The copy's records name the same arrays and values, and PsOpFreeMethod releases them once
    // per object, so the copy needs references of its own.
    ObjectRetain(rec.array);
    ObjectRetain(rec.value);
  }
  return copy;
}
void PsOpFreeMethod(Obj self) {
  for (int32_t i = RecordCount(self) - 1; i >= 0; --i) {
    const Record rec = ReadRecord(self, i);
    // Both fields are cleared before the releases, so code reached from a release does not find
    // the departing objects through this record.
    SetObjField(RecordAt(self, i), 4, nullptr);
    SetObjField(RecordAt(self, i), 8, nullptr);
    ObjectRelease(rec.array);
    ObjectRelease(rec.value);
  }
  SendAs<sel::Free_t>(kClass_Object, self);
}

// Null until SetMenuTextLookup is called; until then menu commands have no action name.
MenuTextLookup gMenuText = nullptr;

// Indexed by command number minus 1001, so the order is part of the numbering. "Move" appears
// twice because 1016 and 1022 share that name.
constexpr std::array<const char*, 22> kToolActions = {
    "Dizezevo tool", "Knife tool", "Add basic shape", "Add point", "Change offset",
    "Change path direction", "Change point type", "Move guideline", "Move hint",
    "Change hint direction", "Line", "Eraser", "Marquee", "Pencil", "Recalc bitmap",
    "Move", "Flip", "Rotation", "Scale", "Skew", "Change kerning", "Move"};

void Install() {
  // Command stacks and multi-commands keep their entries in lists, so the list methods must be in
  // place first.
  InstallListClasses();
  SetMethod<sel::NewCommand_t>(kClass_Command, &NewCommandMethod);
  SetMethod<sel::CmdGetNumber_t>(kClass_Command, &GetNumberMethod);
  SetMethod<sel::RedoIt_t>(kClass_Command, &RedoItMethod);
  SetNullMethod<sel::DoIt_t>(kClass_Command);
  SetEmptyMethod<sel::UndoIt_t>(kClass_Command);

  SetMethod<sel::NewCommandStack_t>(kClass_CommandStack, &NewCommandStackMethod);
  SetMethod<sel::CmdStkClear_t>(kClass_CommandStack, &ClearMethod);
  SetMethod<sel::CmdStkGetRedoCmd_t>(kClass_CommandStack, &GetRedoMethod);
  SetMethod<sel::CmdStkGetUndoCmd_t>(kClass_CommandStack, &GetUndoMethod);
  SetMethod<sel::CmdStkPush_t>(kClass_CommandStack, &PushMethod);
  SetMethod<sel::CmdStkRedoCmd_t>(kClass_CommandStack, &RedoMethod);
  SetMethod<sel::CmdStkStatus_t>(kClass_CommandStack, &StatusMethod);
  SetMethod<sel::CmdStkUndoCmd_t>(kClass_CommandStack, &UndoMethod);

  SetMethod<sel::New_t>(kClass_MultiCommand, &MultiNewMethod);
  SetMethod<sel::Clone_t>(kClass_MultiCommand, &MultiCloneMethod);
  SetMethod<sel::Free_t>(kClass_MultiCommand, &MultiFreeMethod);
  SetMethod<sel::DoIt_t>(kClass_MultiCommand, &MultiDoItMethod);
  SetMethod<sel::UndoIt_t>(kClass_MultiCommand, &MultiUndoItMethod);
  SetMethod<sel::AddCommand_t>(kClass_MultiCommand, &AddCommandMethod);
  SetMethod<sel::UndoIt_t>(kClass_MultiDoCommand, &MultiDoUndoItMethod);

  SetMethod<sel::CmdPsOpPut_t>(kClass_PsOpCommand, &PsOpPutMethod);
  SetMethod<sel::CmdPsOpSwap_t>(kClass_PsOpCommand, &PsOpSwapMethod);
  SetMethod<sel::EmptyCommand_t>(kClass_PsOpCommand, &EmptyCommandMethod);
  SetMethod<sel::DoIt_t>(kClass_PsOpCommand, &PsOpDoItMethod);
  SetMethod<sel::UndoIt_t>(kClass_PsOpCommand, &PsOpUndoItMethod);
  SetMethod<sel::Clone_t>(kClass_PsOpCommand, &PsOpCloneMethod);
  SetMethod<sel::Free_t>(kClass_PsOpCommand, &PsOpFreeMethod);
}

}  // namespace

// These answer the raw fields, which may be negative or larger than the list; the methods above go
// through the clamped readers instead.
int16_t CmdStkGetDepthLimit(const ObjectRec* s) { return GetField<int16_t>(s->data, kLimitOffset); }
int16_t CmdStkGetEnd(const ObjectRec* s) { return GetField<int16_t>(s->data, kEndOffset); }
int16_t CmdStkGetPosition(const ObjectRec* s) { return GetField<int16_t>(s->data, kPositionOffset); }
Obj MultiCommandParts(const ObjectRec* multi) { return GetObjField(multi->data, kPartsOffset); }

void SetMenuTextLookup(MenuTextLookup lookup) { gMenuText = lookup; }

std::string MenuItemActionName(const std::string& itemText) {
  // Everything from the tab on is the shortcut text. "Scale...\tCtrl+K" becomes "Scale"; without a
  // tab find answers npos and the whole text is kept.
  std::string name = itemText.substr(0, itemText.find('\t'));
  // A menu item that opens a dialog ends in dots; the action it names does not.
  for (std::string_view dots : {"...", "\u2026"}) {
    if (name.size() >= dots.size() && name.compare(name.size() - dots.size(), dots.size(), dots) == 0) {
      name.resize(name.size() - dots.size());
      // Only one ending is removed, either three dots or the single ellipsis character.
      break;
    }
  }
  return name;
}

std::string CommandActionName(uint16_t number) {
  // Numbers 1 to 999 are looked up as menu items and 1001 to 1022 as tools. Others, including 0
  // and 1000, give an empty name.
  if (number >= 1 && number < 1000) {
    if (!gMenuText) return {};
    return MenuItemActionName(gMenuText(number));
  }
  if (number >= 1001 && number <= 1022) return kToolActions[number - 1001];
  return {};
}

// An undo of command 1004 reads "Undo Add point", a tab and "Ctrl+Z". A command without a name
// gives just the verb and the shortcut, and a null command gives a text with no shortcut.
std::string CommandMenuText(Obj command, bool undo) {
  if (!command) return undo ? "Can't Undo" : "Can't Redo";
  std::string text = undo ? "Undo" : "Redo";
  const uint16_t number = Send<sel::CmdGetNumber_t>(command);
  if (number != 0) {
    const std::string name = CommandActionName(number);
    if (!name.empty()) text += " " + name;
  }
  return text + (undo ? "\tCtrl+Z" : "\tCtrl+Y");
}

void InstallCommandClasses() {
  // However many callers or threads ask, the methods are installed once, and later callers wait
  // until that has finished.
  static std::once_flag once;
  std::call_once(once, Install);
}

}  // namespace kip
