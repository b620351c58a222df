// The responder chain: MRespond (class 29) is the root of every object that
// takes events and commands (views, windows, the application).  Each holds
// one unretained link, the next responder; forwarding selectors pass along
// the links until some class answers them, and MRespTryToPerform finds the
// first object along the chain whose class implements a command selector.
//
// Key values are character codes, or virtual-key codes + 0x1000 for keys
// that are no characters.  Mouse positions are 16.16 window coordinates,
// x from the left and y up from the bottom of the client area.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// A press as the window hands it to views; updated in place while the
// press is tracked.
struct MouseEvent {
  Fixed x = 0;
  Fixed y = 0;
  uint16_t modifiers = 0;
  int16_t kind = 1;  // 1 press, 2 double click
  bool shift = false;
};

// Modifier bits carried by the mouse and key selectors.
enum ModifierBits : uint16_t {
  kModShift = 0x01,
  kModAlt = 0x02,
  kModSpace = 0x08,
  kModControl = 0x10,
  kModCapsLock = 0x20,
};

enum MouseMoveKind : int16_t { kMouseEntered = 0, kMouseMoved = 1, kMouseExited = 2 };

KIP_SELECTOR(MRespAcceptsFirstResponder, 248, bool(Obj))
KIP_SELECTOR(MRespBecomeFirstResponder, 249, bool(Obj))
KIP_SELECTOR(MRespGetNext, 250, Obj(Obj))
KIP_SELECTOR(MRespKeyDown, 251, void(Obj, int32_t))
KIP_SELECTOR(MRespModifiersChanged, 252, void(Obj, uint16_t))
KIP_SELECTOR(MRespMouseDown, 253, int32_t(Obj, MouseEvent*))
KIP_SELECTOR(MRespMouseIdle, 254, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MRespMouseMoved, 255, void(Obj, int16_t, Fixed, Fixed))
KIP_SELECTOR(MRespMouseEnter, 256, void(Obj))
KIP_SELECTOR(MRespMouseExit, 257, void(Obj))
KIP_SELECTOR(MRespMouseUp, 258, void(Obj, Fixed, Fixed))
KIP_SELECTOR(MRespResignFirstResponder, 259, bool(Obj))
KIP_SELECTOR(MRespSetNext, 260, void(Obj, Obj))
KIP_SELECTOR(MRespTryToPerform, 261, bool(Obj, Selector, int32_t, int16_t))
KIP_SELECTOR(MRespStdMsg, 262, bool(Obj, int16_t))
KIP_SELECTOR(MRespIdle, 263, int32_t(Obj))

// The signature of a command a responder performs: (receiver, argument,
// modifiers).  Its result is not looked at.
using ResponderCommandFn = void (*)(Obj receiver, int32_t argument, int16_t modifiers);

// Installs MRespond's methods (idempotent).
void InstallResponderClass();

// A new responder of the class with one reference and no next responder.
Obj NewResponder(ClassIndex cls);
// Puts other directly after responder in its chain.
void MRespInsertAfter(Obj responder, Obj other);

inline Obj MRespGetNext(Obj r) { return Send<sel::MRespGetNext_t>(r); }
inline void MRespSetNext(Obj r, Obj next) { Send<sel::MRespSetNext_t>(r, next); }
inline bool MRespTryToPerform(Obj r, Selector s, int32_t argument, int16_t modifiers) {
  return Send<sel::MRespTryToPerform_t>(r, s, argument, modifiers);
}

// Walks along a chain are cut after this many links, so a chain that was
// made into a cycle by mistake ends instead of hanging.
constexpr int kResponderWalkLimit = 256;

// Offset of the next-responder handle in the instance data; subclasses
// place their fields after kResponderSize.
constexpr size_t kResponderNextOffset = 2;
constexpr size_t kResponderSize = 6;

}  // namespace kip
