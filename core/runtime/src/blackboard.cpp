// Blackboards, receiver pools, blackboard libraries and the application's
// blackboard stack.
#include "kip/runtime/blackboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include <unordered_map>
#include <vector>

#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/value_classes.h"

namespace kip {
namespace {

// ---- RecPool: capacity and count (u16), 12-byte entries ----
constexpr size_t kPoolCapOffset = 2;
constexpr size_t kPoolCountOffset = 4;
constexpr int32_t kPoolEntry = 12;
constexpr size_t kBBPoolOffset = 22;

// Every entry access stays inside the block whatever the fields say.
int32_t PoolCount(const ObjectRec* p) {
  return std::min<int32_t>(GetField<uint16_t>(p->data, kPoolCountOffset), ObjectGetCount(p));
}
uint8_t* PoolEntry(Obj p, int32_t i) { return ObjectGetElements(p) + static_cast<size_t>(i) * kPoolEntry; }
Obj EntryName(Obj p, int32_t i) { return GetObjField(PoolEntry(p, i), 0); }
Obj EntryReceiver(Obj p, int32_t i) { return GetObjField(PoolEntry(p, i), 4); }
Selector EntrySelector(Obj p, int32_t i) { return GetField<int32_t>(PoolEntry(p, i), 8); }
void SetPoolCount(Obj p, int32_t n) { SetField<uint16_t>(p->data, kPoolCountOffset, static_cast<uint16_t>(n)); }

// Capacity in steps of 8; the block holds exactly the capacity.
void FitCapacity(Obj obj, size_t capOffset, int32_t count) {
  const int32_t cap = (count + 7) / 8 * 8;
  if (cap != ObjectGetCount(obj)) ObjectSetCountClear(obj, cap);
  SetField<uint16_t>(obj->data, capOffset, static_cast<uint16_t>(cap));
}

Obj Pool(Obj bb) { return GetObjField(bb->data, kBBPoolOffset); }

void PoolAdd(Obj p, Obj name, Obj receiver, Selector selector) {
  const int32_t n = PoolCount(p);
  for (int32_t i = 0; i < n; ++i) {
    if (EntryName(p, i) == name && EntryReceiver(p, i) == receiver) {
      SetField<int32_t>(PoolEntry(p, i), 8, selector);
      return;
    }
  }
  if (n >= 0xFFFF) RaiseFailure(kFailNoMemory, 0);
  if (n >= ObjectGetCount(p)) FitCapacity(p, kPoolCapOffset, n + 1);
  uint8_t* e = PoolEntry(p, n);
  SetObjField(e, 0, name);
  SetObjField(e, 4, receiver);
  SetField<int32_t>(e, 8, selector);
  SetPoolCount(p, n + 1);
}

void PoolRemove(Obj p, Obj name, Obj receiver) {
  int32_t n = PoolCount(p);
  for (int32_t i = 0; i < n;) {
    if (EntryReceiver(p, i) == receiver && (!name || EntryName(p, i) == name)) {
      // The last entry fills the hole and is examined in its turn.
      std::memmove(PoolEntry(p, i), PoolEntry(p, n - 1), kPoolEntry);
      --n;
    } else {
      ++i;
    }
  }
  SetPoolCount(p, n);
  FitCapacity(p, kPoolCapOffset, n);
}

bool PoolHolds(Obj p, Obj name, Obj receiver, Selector selector) {
  for (int32_t i = 0; i < PoolCount(p); ++i)
    if (EntryName(p, i) == name && EntryReceiver(p, i) == receiver && EntrySelector(p, i) == selector) return true;
  return false;
}

// Sends over a snapshot of the matching entries: a receiver may withdraw
// its own or others' requests (a window closing mid-send), and an entry
// withdrawn before its turn is skipped, so a freed receiver is never called.
// The pool is held for the send, so the blackboard may go too.
void PoolSend(Obj p, Obj name, Obj value) {
  struct Entry {
    Obj receiver;
    Selector selector;
  };
  std::vector<Entry> snapshot;
  for (int32_t i = 0; i < PoolCount(p); ++i)
    if (EntryName(p, i) == name) snapshot.push_back({EntryReceiver(p, i), EntrySelector(p, i)});
  if (snapshot.empty()) return;
  ObjectRetain(p);
  try {
    for (const Entry& e : snapshot) {
      if (!e.receiver || e.selector < 0 || e.selector >= kSelectorCount) continue;
      if (!PoolHolds(p, name, e.receiver, e.selector) || !ObjectRespondsTo(e.receiver, e.selector)) continue;
      reinterpret_cast<FactReceiverFn>(ClassMethodAt(e.receiver->classIndex, e.selector))(e.receiver, name, value);
    }
  } catch (...) {
    ObjectRelease(p);
    throw;
  }
  ObjectRelease(p);
}

// ---- BlackBoard methods ----
Obj BBNew(ClassIndex cls) {
  Obj bb = SendAs<sel::New_t>(kClass_MDict, cls);
  try {
    FailFrame frame;
    Obj pool = ObjectNew(kClass_RecPool, 0);
    SetObjField(bb->data, kBBPoolOffset, ObjectRetain(pool));
  } catch (const Failure&) {
    ObjectFree(bb);
    throw;
  }
  return bb;
}
void BBFree(Obj self) {
  Obj pool = Pool(self);
  // A send running over this board (the board freed by one of its
  // receivers) finds no entries left and stops.
  if (pool) SetPoolCount(pool, 0);
  SetObjField(self->data, kBBPoolOffset, nullptr);
  ObjectRelease(pool);
  SendAs<sel::Free_t>(kClass_MDict, self);
}
void BBPut(Obj self, Obj name, Obj value) {
  SendAs<sel::MDictPut_t>(kClass_MDict, self, name, value);
  if (Obj pool = Pool(self)) PoolSend(pool, name, value);
}

// ---- BBLib: capacity, count, element class (u16), index (native
// pointer); 10-byte entries ----
constexpr size_t kLibCapOffset = 2;
constexpr size_t kLibCountOffset = 4;
constexpr size_t kLibClassOffset = 6;
constexpr size_t kLibIndexOffset = 8;
constexpr int32_t kLibEntry = 10;

// The entries' positions by key handle, so that a library of every
// character of a large font finds a blackboard without a walk.
using LibIndex = std::unordered_map<uint32_t, int32_t>;
LibIndex* Index(const ObjectRec* l) { return GetField<LibIndex*>(l->data, kLibIndexOffset); }

int32_t LibCount(const ObjectRec* l) {
  return std::min<int32_t>(GetField<uint16_t>(l->data, kLibCountOffset), ObjectGetCount(l));
}
uint8_t* LibEntry(Obj l, int32_t i) { return ObjectGetElements(l) + static_cast<size_t>(i) * kLibEntry; }
int32_t LibFind(Obj l, Obj key) {
  LibIndex* index = Index(l);
  if (!index) return -1;
  auto it = index->find(ObjectHandle(key));
  return it == index->end() || it->second >= LibCount(l) ? -1 : it->second;
}
void LibFree(Obj self) {
  std::vector<Obj> held;
  for (int32_t i = 0; i < LibCount(self); ++i) held.push_back(GetObjField(LibEntry(self, i), 4));
  SetField<uint16_t>(self->data, kLibCountOffset, 0);
  delete Index(self);
  SetField<LibIndex*>(self->data, kLibIndexOffset, nullptr);
  for (Obj bb : held) CatchFailure([bb] { ObjectRelease(bb); });
  SendAs<sel::Free_t>(kClass_Object, self);
}
// A copy holds the same blackboards (retained again) under its own index.
Obj LibClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  SetField<LibIndex*>(copy->data, kLibIndexOffset, new LibIndex(*Index(self)));
  for (int32_t i = 0; i < LibCount(copy); ++i) ObjectRetain(GetObjField(LibEntry(copy, i), 4));
  return copy;
}

// ---- the application's stack ----
struct AppStack {
  Obj base = nullptr;
  Obj list = nullptr;  // MList; slots at or above depth are unused
  int32_t depth = 0;
};
AppStack gApp;

AppStack& App() {
  if (!gApp.base) {
    InstallBlackBoardClasses();
    gApp.list = ObjectRetain(Send<sel::NewMList_t>(kClass_MList));
    gApp.base = ObjectRetain(NewBlackBoard());
    gApp.depth = 0;
    AppPushBB(gApp.base);
  }
  return gApp;
}
Obj StackAt(int32_t i) { return MListAt(App().list, i); }

// ---- fact routing: while off, posts wait in two dictionaries ----
struct FactBuffers {
  bool routing = true;
  Obj first = nullptr;   // PostFact
  Obj second = nullptr;  // PostFactTop
};
FactBuffers gFacts;

// Keyed by name alone, so a later post under a name replaces the earlier
// one (ordered by key and value, both would be kept and delivered).
Obj NewFactBuffer() { return ObjectRetain(Send<sel::New_t>(kClass_OODict)); }
void DeliverTop(Obj key, Obj value, intptr_t, Obj) { PostFactTop(key, value); }
void DeliverThrough(Obj key, Obj value, intptr_t, Obj) { PostFact(key, value); }

void Install() {
  InstallKeyedDictClasses();
  InstallValueClasses();
  SetMethod<sel::New_t>(kClass_BlackBoard, &BBNew);
  SetMethod<sel::Free_t>(kClass_BlackBoard, &BBFree);
  SetMethod<sel::MDictPut_t>(kClass_BlackBoard, &BBPut);
  SetMethod<sel::Free_t>(kClass_BBLib, &LibFree);
  SetMethod<sel::Clone_t>(kClass_BBLib, &LibClone);
}

}  // namespace

void InstallBlackBoardClasses() {
  static std::once_flag once;
  std::call_once(once, Install);
}

Obj NewBlackBoard(ClassIndex cls) { return Send<sel::New_t>(cls); }
bool BBHasRequest(Obj bb, Obj name) {
  Obj p = Pool(bb);
  if (!p) return false;
  for (int32_t i = 0; i < PoolCount(p); ++i)
    if (EntryName(p, i) == name) return true;
  return false;
}
void BBRequestAdd(Obj bb, Obj name, Obj receiver, Selector selector) {
  if (Obj p = Pool(bb)) PoolAdd(p, name, receiver, selector);
}
void BBRequestRemove(Obj bb, Obj name, Obj receiver) {
  if (Obj p = Pool(bb)) PoolRemove(p, name, receiver);
}

Obj NewBBLib(ClassIndex elementClass) {
  InstallBlackBoardClasses();
  Obj lib = ObjectNew(kClass_BBLib, 0);
  SetField<uint16_t>(lib->data, kLibClassOffset, elementClass);
  SetField<LibIndex*>(lib->data, kLibIndexOffset, new LibIndex);
  return lib;
}
Obj BLGetBB(Obj lib, Obj key) {
  const int32_t i = LibFind(lib, key);
  return i < 0 ? nullptr : GetObjField(LibEntry(lib, i), 4);
}
int32_t BLUseCount(Obj lib, Obj key) {
  const int32_t i = LibFind(lib, key);
  return i < 0 ? 0 : GetField<uint16_t>(LibEntry(lib, i), 8);
}
Obj BLCheckOut(Obj lib, Obj key) {
  const int32_t i = LibFind(lib, key);
  if (i >= 0) {
    uint8_t* e = LibEntry(lib, i);
    const uint16_t uses = GetField<uint16_t>(e, 8);
    if (uses < 0xFFFF) SetField<uint16_t>(e, 8, static_cast<uint16_t>(uses + 1));
    return GetObjField(e, 4);
  }
  const int32_t n = LibCount(lib);
  if (n >= 0xFFFF) RaiseFailure(kFailNoMemory, 0);
  Obj bb = ObjectRetain(Send<sel::New_t>(GetField<uint16_t>(lib->data, kLibClassOffset)));
  try {
    FailFrame frame;
    // Room grows by half again, so adding a blackboard per character of a
    // large font moves the entries a bounded number of times.
    if (n >= ObjectGetCount(lib)) FitCapacity(lib, kLibCapOffset, std::min(n + 1 + n / 2, 0xFFF8));
    Index(lib)->emplace(ObjectHandle(key), n);
  } catch (const Failure&) {
    ObjectRelease(bb);
    throw;
  }
  uint8_t* e = LibEntry(lib, n);
  SetObjField(e, 0, key);
  SetObjField(e, 4, bb);
  SetField<uint16_t>(e, 8, 1);
  SetField<uint16_t>(lib->data, kLibCountOffset, static_cast<uint16_t>(n + 1));
  return bb;
}
void BLCheckIn(Obj lib, Obj key) {
  const int32_t i = LibFind(lib, key);
  if (i < 0) return;
  uint8_t* e = LibEntry(lib, i);
  const uint16_t uses = GetField<uint16_t>(e, 8);
  if (uses > 1) {
    SetField<uint16_t>(e, 8, static_cast<uint16_t>(uses - 1));
    return;
  }
  Obj bb = GetObjField(e, 4);
  const int32_t n = LibCount(lib);
  LibIndex* index = Index(lib);
  index->erase(ObjectHandle(key));
  if (i != n - 1) {
    std::memmove(LibEntry(lib, i), LibEntry(lib, n - 1), kLibEntry);
    (*index)[GetField<uint32_t>(LibEntry(lib, i), 0)] = i;
  }
  SetField<uint16_t>(lib->data, kLibCountOffset, static_cast<uint16_t>(n - 1));
  if (n - 1 < ObjectGetCount(lib) / 4) FitCapacity(lib, kLibCapOffset, n - 1);
  ObjectRelease(bb);
}

Obj AppBaseBlackBoard() { return App().base; }
int32_t AppBlackBoardDepth() { return App().depth; }
Obj AppTopBlackBoard() { return App().depth > 0 ? StackAt(App().depth - 1) : nullptr; }
void AppPushBB(Obj bb) {
  // The first push makes the stack and its base (App() pushes the base
  // through here, after the list exists).
  if (!gApp.list) App();
  AppStack& a = gApp;
  if (a.depth < MListSize(a.list)) {
    Send<sel::MListSetEntry_t>(a.list, a.depth, bb);
  } else {
    MListInsLast(a.list, bb);
  }
  ++a.depth;
}
void AppPopBB() {
  AppStack& a = App();
  if (a.depth <= 1) return;
  --a.depth;
  Send<sel::MListSetEntry_t>(a.list, a.depth, nullptr);
}
bool AppPeekFact(Obj name, Obj* value) {
  for (int32_t i = App().depth - 1; i >= 0; --i) {
    Obj bb = StackAt(i);
    if (bb && MDictKnown(bb, name)) {
      if (value) *value = MDictGet(bb, name);
      return true;
    }
  }
  if (value) *value = nullptr;
  return false;
}
void AppPostFactThrough(Obj name, Obj value) {
  const int32_t depth = App().depth;
  for (int32_t i = depth - 1; i >= 0; --i) {
    Obj bb = StackAt(i);
    if (bb && BBHasRequest(bb, name)) return MDictPut(bb, name, value);
  }
  for (int32_t i = depth - 1; i >= 0; --i) {
    Obj bb = StackAt(i);
    if (bb && MDictKnown(bb, name)) return MDictPut(bb, name, value);
  }
  AppPostFactTop(name, value);
}
void AppPostFactTop(Obj name, Obj value) {
  if (Obj top = AppTopBlackBoard()) MDictPut(top, name, value);
}
void AppBlackBoardsShutdown() {
  Obj list = gApp.list;
  Obj base = gApp.base;
  gApp = AppStack{};
  ObjectRelease(list);
  ObjectRelease(base);
  FactBuffers facts = std::exchange(gFacts, FactBuffers{});
  ObjectRelease(facts.first);
  ObjectRelease(facts.second);
}

void SetFactRouting(bool on) {
  gFacts.routing = on;
  Obj first = nullptr, second = nullptr;
  if (on) {
    first = std::exchange(gFacts.first, nullptr);
    second = std::exchange(gFacts.second, nullptr);
  }
  if (!gFacts.first) gFacts.first = NewFactBuffer();
  if (!gFacts.second) gFacts.second = NewFactBuffer();
  if (!on) return;
  // The second buffer first, each in its own order; only the last value
  // posted under a name while routing was off is delivered.
  try {
    if (second) Send<sel::MDictForAll_t>(second, &DeliverTop, 0, true);
    if (first) Send<sel::MDictForAll_t>(first, &DeliverThrough, 0, true);
  } catch (...) {
    ObjectRelease(first);
    ObjectRelease(second);
    throw;
  }
  ObjectRelease(first);
  ObjectRelease(second);
}
bool FactRouting() { return gFacts.routing; }

void PostFact(Obj name, Obj value) {
  if (gFacts.routing || !gFacts.first) return AppPostFactThrough(name, value);
  MDictPut(gFacts.first, name, value);
}
void PostFactTop(Obj name, Obj value) {
  if (gFacts.routing || !gFacts.second) return AppPostFactTop(name, value);
  MDictPut(gFacts.second, name, value);
}
namespace {
// Posts a number made for the post and held only for it: whatever the post
// does (also a failure), the number is released unless a blackboard keeps it.
void PostNumber(Obj name, Obj number) {
  HeldRef held(number);
  PostFact(name, number);
}
}  // namespace
void PostFactInteger(Obj name, int32_t value) { PostNumber(name, NewXIntegerValue(value)); }
void PostFactReal(Obj name, Fixed value) { PostNumber(name, NewMRealValue(value)); }
Fixed NumberGetReal(Obj object) {
  if (!object || !ObjectRespondsTo(object, sel::XNumGetMReal)) return 0;
  return Send<sel::XNumGetMReal_t>(object);
}
Fixed PeekFactReal(Obj name) { return NumberGetReal(PeekFact(name)); }
Obj PeekFact(Obj name) {
  Obj value = nullptr;
  AppPeekFact(name, &value);
  return value;
}
int32_t NumberGetInteger(Obj object) {
  if (!object || !ObjectRespondsTo(object, sel::XNumGetInteger)) return 0;
  return Send<sel::XNumGetInteger_t>(object);
}
int32_t PeekFactInteger(Obj name) { return NumberGetInteger(PeekFact(name)); }

namespace {
Obj gCurTool = nullptr;
void ApexSetTool(Obj, Obj tool) { Send<sel::MDictPut_t>(AppBaseBlackBoard(), CurToolFactName(), tool); }
}  // namespace

Obj CurToolFactName() {
  InstallApexAppClass();
  return gCurTool;
}

void InstallApexAppClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallBlackBoardClasses();
    gCurTool = InternMName("CurTool");  // kept for the run
    SetMethod<sel::AAppSetTool_t>(kClass_ApexApp, &ApexSetTool);
  });
}

}  // namespace kip
