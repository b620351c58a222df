// Facts and blackboards.
//
// A blackboard (BlackBoard, class 38, an MDict of fact name -> value) tells
// the receivers that asked about a fact name whenever a value is put under
// it: MDictPut stores the value, then sends each request's selector to its
// receiver with (name, value) when the receiver answers that selector.
// Requests live in the blackboard's receiver pool (RecPool, class 39).
// Fact names are interned MNames, compared by identity.
//
// A blackboard library (BBLib, class 128) hands out one blackboard per key
// object with a use count: BLCheckOut creates it on first use, BLCheckIn
// releases it when the count comes back to 0.
//
// The application's blackboard stack: a base blackboard at the bottom and
// the blackboards that windows push above it.  PeekFact searches it from the
// top; PostFact puts a value where a receiver listens for it, else where the
// name already lives, else on the top.  The shell adds the routing of facts
// to windows on top.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// The signature of a request's selector: (receiver, fact name, value).
using FactReceiverFn = void (*)(Obj receiver, Obj name, Obj value);

// ---- BlackBoard ----
Obj NewBlackBoard(ClassIndex cls = kClass_BlackBoard);
bool BBHasRequest(Obj bb, Obj name);
// Registers a request; the same name and receiver again only replaces the
// selector.
void BBRequestAdd(Obj bb, Obj name, Obj receiver, Selector selector);
// Withdraws the receiver's requests for the name (null: for every name).
void BBRequestRemove(Obj bb, Obj name, Obj receiver);

// ---- BBLib ----
Obj NewBBLib(ClassIndex elementClass = kClass_BlackBoard);
Obj BLGetBB(Obj lib, Obj key);       // null when absent; counts untouched
Obj BLCheckOut(Obj lib, Obj key);    // created (count 1) or counted up
void BLCheckIn(Obj lib, Obj key);    // counted down; released at 0
int32_t BLUseCount(Obj lib, Obj key);  // 0 when absent

// ---- the application's blackboard stack ----
Obj AppBaseBlackBoard();             // made on first use
Obj AppTopBlackBoard();
int32_t AppBlackBoardDepth();
void AppPushBB(Obj bb);
void AppPopBB();                     // the base blackboard stays
// Searches from the top; false and null when no blackboard holds the name.
bool AppPeekFact(Obj name, Obj* value);
void AppPostFactThrough(Obj name, Obj value);
void AppPostFactTop(Obj name, Obj value);
// Releases the stack and the base blackboard (end of the program, tests).
void AppBlackBoardsShutdown();

// Plain forms used by the rest of the program.  While fact routing is off
// (the key window changing), PostFact and PostFactTop collect into two
// buffers, keeping the last value per name; switching routing on delivers
// the PostFactTop buffer, then the PostFact one.  PeekFact never sees
// buffered facts.
void PostFact(Obj name, Obj value);
void PostFactTop(Obj name, Obj value);
void PostFactInteger(Obj name, int32_t value);
void PostFactReal(Obj name, Fixed value);
void SetFactRouting(bool on);
bool FactRouting();
Obj PeekFact(Obj name);
int32_t PeekFactInteger(Obj name);
Fixed PeekFactReal(Obj name);
// The integer (real) of an object answering XNumGetInteger (XNumGetMReal);
// 0 for null or any other object.
int32_t NumberGetInteger(Obj object);
Fixed NumberGetReal(Obj object);

// Installs BlackBoard, RecPool and BBLib.  Idempotent.
void InstallBlackBoardClasses();

// ---- ApexApp (class 40): the application class that owns the stack ----
// Its blackboards are the process-wide stack above (one application per
// process).  AAppSetTool puts the tool under "CurTool" on the base
// blackboard, so the receivers of "CurTool" hear of it.
KIP_SELECTOR(AAppSetTool, 460, void(Obj, Obj))
// The interned "CurTool" name, made when ApexApp is installed.
Obj CurToolFactName();
// Installs ApexApp's fact selectors (and the blackboards).  Idempotent.
void InstallApexAppClass();

}  // namespace kip
