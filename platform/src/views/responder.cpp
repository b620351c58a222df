// MRespond: the next-responder link, forwarding and the command search.
#include "kip/platform/responder.h"

#include "kip/platform/window.h"

#include <mutex>

namespace kip {
namespace {

// Forwarding depth of the running walk: a chain made into a cycle by
// mistake ends after kResponderWalkLimit links.
thread_local int gWalkDepth = 0;
// An instance has to stay in scope during the nested send. The count goes up in the constructor
// and down in the destructor, also when the step is refused or a method throws, so the depth stays
// balanced on each thread.
struct WalkStep {
  WalkStep() : ok(++gWalkDepth <= kResponderWalkLimit) {}
  ~WalkStep() { --gWalkDepth; }
  WalkStep(const WalkStep&) = delete;
  WalkStep& operator=(const WalkStep&) = delete;
  bool ok;
};

Obj Next(Obj self) { return GetObjField(self->data, kResponderNextOffset); }

// Hands message S to the next responder by a normal send, so a class with its own method for S
// decides there whether the walk goes on. At the end of the chain, or past the depth limit, the
// result is R(), which is 0 or false for the methods that return something.
template <typename S, typename... A>
typename S::Sig::Result Forward(Obj self, A... args) {
  using R = typename S::Sig::Result;
  Obj next = MRespGetNext(self);
  if (!next) return R();
  WalkStep step;
  if (!step.ok) return R();
  return Send<S>(next, args...);
}

Obj RespNew(ClassIndex cls) {
  Obj obj = ObjectNew(cls, 0);
  ObjectRetain(obj);
  return obj;
}
Obj RespClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  // The copy starts outside any chain, whatever link the base Clone left in it.
  SetObjField(copy->data, kResponderNextOffset, nullptr);
  return copy;
}
bool RespFalse(Obj) { return false; }
bool RespTrue(Obj) { return true; }
Obj RespGetNext(Obj self) { return Next(self); }
void RespSetNext(Obj self, Obj next) { SetObjField(self->data, kResponderNextOffset, next); }
void RespKeyDown(Obj self, int32_t key) { Forward<sel::MRespKeyDown_t>(self, key); }
void RespModifiers(Obj self, uint16_t m) { Forward<sel::MRespModifiersChanged_t>(self, m); }
int32_t RespMouseDown(Obj self, MouseEvent* e) { return Forward<sel::MRespMouseDown_t>(self, e); }
void RespMouseIdle(Obj self, Fixed x, Fixed y) { Forward<sel::MRespMouseIdle_t>(self, x, y); }
void RespMouseMoved(Obj self, int16_t kind, Fixed x, Fixed y) {
  Forward<sel::MRespMouseMoved_t>(self, kind, x, y);
}
void RespMouseUp(Obj self, Fixed x, Fixed y) { Forward<sel::MRespMouseUp_t>(self, x, y); }
// Mouse enter and exit stop at the receiver, while the other mouse messages go along the chain.
void RespNothing(Obj) {}
bool RespStdMsg(Obj self, int16_t code) { return Forward<sel::MRespStdMsg_t>(self, code); }
int32_t RespIdle(Obj) { return 0; }

bool RespTryToPerform(Obj self, Selector s, int32_t argument, int16_t modifiers) {
  // The range test comes first because s is used as an index into the method table. A selector out
  // of range is still passed along the chain and ends as false.
  if (s >= 0 && s < kSelectorCount && ObjectRespondsTo(self, s)) {
    // A command's method takes its argument and the modifiers; the close
    // command (File > Close, Ctrl+F4) reaches the windows' own close method,
    // which takes the window alone, and is called as what it is.
    if (s == sel::MWinClose) {
      Send<sel::MWinClose_t>(self);
      return true;
    }
    // The table entry carries no type, so a method reached as a command must have the
    // ResponderCommandFn signature. True means that a receiver was found; it says nothing of what
    // the command achieved.
    reinterpret_cast<ResponderCommandFn>(ClassMethodAt(self->classIndex, s))(self, argument, modifiers);
    return true;
  }
  Obj next = MRespGetNext(self);
  if (!next) return false;
  WalkStep step;
  if (!step.ok) return false;
  return MRespTryToPerform(next, s, argument, static_cast<int16_t>(static_cast<uint16_t>(modifiers)));
}

void Install() {
  const ClassIndex c = kClass_MRespond;
  SetMethod<sel::New_t>(c, &RespNew);
  SetMethod<sel::Clone_t>(c, &RespClone);
  SetMethod<sel::MRespAcceptsFirstResponder_t>(c, &RespFalse);
  SetMethod<sel::MRespBecomeFirstResponder_t>(c, &RespTrue);
  SetMethod<sel::MRespGetNext_t>(c, &RespGetNext);
  SetMethod<sel::MRespKeyDown_t>(c, &RespKeyDown);
  SetMethod<sel::MRespModifiersChanged_t>(c, &RespModifiers);
  SetMethod<sel::MRespMouseDown_t>(c, &RespMouseDown);
  SetMethod<sel::MRespMouseIdle_t>(c, &RespMouseIdle);
  SetMethod<sel::MRespMouseMoved_t>(c, &RespMouseMoved);
  SetMethod<sel::MRespMouseEnter_t>(c, &RespNothing);
  SetMethod<sel::MRespMouseExit_t>(c, &RespNothing);
  SetMethod<sel::MRespMouseUp_t>(c, &RespMouseUp);
  SetMethod<sel::MRespResignFirstResponder_t>(c, &RespTrue);
  SetMethod<sel::MRespSetNext_t>(c, &RespSetNext);
  SetMethod<sel::MRespTryToPerform_t>(c, &RespTryToPerform);
  SetMethod<sel::MRespStdMsg_t>(c, &RespStdMsg);
  SetMethod<sel::MRespIdle_t>(c, &RespIdle);
}

}  // namespace

void InstallResponderClass() {
  static std::once_flag once;
  std::call_once(once, Install);
}

Obj NewResponder(ClassIndex cls) { return Send<sel::New_t>(cls); }

// Reads the old link before overwriting it: with A linked to B, inserting X gives A, X, B. X loses
// the link it had before. A null other cuts the chain after responder.
void MRespInsertAfter(Obj responder, Obj other) {
  Obj old = MRespGetNext(responder);
  if (other) MRespSetNext(other, old);
  MRespSetNext(responder, other);
}

}  // namespace kip
