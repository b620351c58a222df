// The document manager base class.
#include "kip/runtime/docman.h"

#include <algorithm>
#include <mutex>

#include "kip/runtime/command.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/services.h"

namespace kip {
namespace {

// A document manager holds references to its document, a command stack and a list of views.
// Performing a command runs it and then pushes it on the stack; undo and redo ask the stack which
// command to run. These methods get the stack by a send, not from the field, so a subclass can
// supply another. Views learn their manager through this routine, and while it is null they are
// just listed.
DocViewSetDocMan gSetDocMan = nullptr;

Obj NewDocManMethod(ClassIndex cls, Obj document) {
  Obj self = Send<sel::New_t>(cls);
  Obj views = nullptr;
  Obj stack = nullptr;
  try {
    FailFrame frame;
    views = Send<sel::NewMList_t>(kClass_MList);
    stack = Send<sel::NewCommandStack_t>(kClass_CommandStack, UndoDepthPreference());
  } catch (const Failure&) {
    ObjectFree(stack);
    ObjectFree(views);
    ObjectFree(self);
    throw;
  }
  // The fields are filled after both parts exist, so the failure path has no references to take
  // back.
  SetObjField(self->data, kDocManDocumentOffset, ObjectRetain(document));
  SetObjField(self->data, kDocManStackOffset, ObjectRetain(stack));
  SetObjField(self->data, kDocManViewsOffset, ObjectRetain(views));
  return self;
}

void RedoMethod(Obj self) {
  Obj stack = Send<sel::DMGetCmdStack_t>(self);
  if (!stack) return;
  if (Obj cmd = Send<sel::CmdStkRedoCmd_t>(stack)) DocManRunCommand(self, cmd, 1);
}
void UndoMethod(Obj self) {
  Obj stack = Send<sel::DMGetCmdStack_t>(self);
  if (!stack) return;
  if (Obj cmd = Send<sel::CmdStkUndoCmd_t>(stack)) DocManRunCommand(self, cmd, 2);
}
void ViewAddMethod(Obj self, Obj view) {
  // Listed first, so a view whose insertion fails is not told that it has a manager.
  MListInsLast(DocManViews(self), view);
  if (gSetDocMan) gSetDocMan(view, self);
}
void ViewRemoveMethod(Obj self, Obj view) {
  HeldRef hold(view);  // the notification below still needs it
  MListDelItem(DocManViews(self), view);
  if (gSetDocMan) gSetDocMan(view, nullptr);
}
// A command that fails in DoIt is not pushed, so undo cannot reach it. Undo and redo return
// quietly without a stack, but here a missing one raises kFailStop.
void PerformMethod(Obj self, Obj command) {
  if (!command) return;
  DocManRunCommand(self, command, 0);
  Obj stack = Send<sel::DMGetCmdStack_t>(self);
  if (!stack) RaiseFailure(kFailStop, 0);
  Send<sel::CmdStkPush_t>(stack, command);
}
Obj GetStackMethod(Obj self) { return GetObjField(self->data, kDocManStackOffset); }

// The fields are cleared before any release, so code running meanwhile finds null. The document
// goes last, after the stack and views that may refer to it.
void FreeMethod(Obj self) {
  Obj held[3] = {GetObjField(self->data, kDocManStackOffset), DocManViews(self), DocManDocument(self)};
  for (size_t off : {kDocManDocumentOffset, kDocManStackOffset, kDocManViewsOffset})
    SetObjField(self->data, off, nullptr);
  for (Obj o : held) ObjectRelease(o);
  SendAs<sel::Free_t>(kClass_Object, self);
}

void Install() {
  InstallCommandClasses();
  SetMethod<sel::NewDocMan_t>(kClass_DocMan, &NewDocManMethod);
  SetMethod<sel::DMCmdRedoIt_t>(kClass_DocMan, &RedoMethod);
  SetMethod<sel::DMCmdUndoIt_t>(kClass_DocMan, &UndoMethod);
  SetNullMethod<sel::DMDocClose_t>(kClass_DocMan);
  SetMethod<sel::DMDocViewAdd_t>(kClass_DocMan, &ViewAddMethod);
  SetMethod<sel::DMDocViewRemove_t>(kClass_DocMan, &ViewRemoveMethod);
  SetMethod<sel::DMPerformCommand_t>(kClass_DocMan, &PerformMethod);
  SetNullMethod<sel::DMCmdCleanup_t>(kClass_DocMan);
  SetNullMethod<sel::DMCmdSetup_t>(kClass_DocMan);
  SetMethod<sel::DMGetCmdStack_t>(kClass_DocMan, &GetStackMethod);
  SetMethod<sel::Free_t>(kClass_DocMan, &FreeMethod);
}

}  // namespace

// Clamped before the cast, so a preference of 40000 becomes 32767 and not -25536.
int16_t UndoDepthPreference() {
  const int32_t v = Preferences().PrefGetValue(24);
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// Modes 0, 1 and 2 are do, redo and undo; another value runs nothing.
void DocManRunCommand(Obj, Obj command, int mode) {
  switch (mode) {
    case 0: Send<sel::DoIt_t>(command); break;
    case 1: Send<sel::RedoIt_t>(command); break;
    case 2: Send<sel::UndoIt_t>(command); break;
    default: break;
  }
}

void SetDocViewSetDocMan(DocViewSetDocMan routine) { gSetDocMan = routine; }

void InstallDocManClass() {
  static std::once_flag once;
  std::call_once(once, Install);
}

}  // namespace kip
