// TDictCmd and MDictCmd: undoable changes of dictionary entries.
#include "kip/runtime/dict_command.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kip/runtime/command.h"
#include "kip/runtime/docman.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/tag_dict.h"

namespace kip {
namespace {

// Both commands keep their work as a list of fixed-size records in the object's element storage.
// The builder methods append records; doing or undoing the command then makes two passes over
// them, one that changes the dictionaries and one that tells the document manager. Applying an
// entry swaps its value with the dictionary's, so the same record serves both directions, and undo
// walks the list backwards. TDictCmd sends to its tag dictionaries directly, while MDictCmd
// reaches its dictionaries through the document manager. Records own references to their
// dictionaries and objects, which freeing drops and cloning takes again.
constexpr size_t kCapOffset = 8;
constexpr size_t kCountOffset = 10;
constexpr uint16_t kTagNone = 131;  // no tag (kTagCount)
static_assert(kTagNone == kTagCount, "the no-tag mark follows the last tag");
// TDictCmd record: dictionary (0), tag (4), entry type (6), value (8, 32
// bits), kind (12).  The kind is the command's own: an entry record's type
// is whatever the dictionary held (a dictionary read from a file may hold
// any type number), so it never tells a procedure or a notification apart.
constexpr int32_t kTRecord = 16;
constexpr size_t kTKindOffset = 12;
// A cleared record reads as kKindEntry with a null dictionary, which TApply skips.
enum RecordKind : uint16_t { kKindEntry = 0, kKindNotify = 1, kKindProc = 2 };
// MDictCmd record: dictionary, key, value, procedure number (12).
constexpr int32_t kMRecord = 20;

// ---- procedures ----
// A record names its procedure by number in this table, never by address:
// nothing a document holds can become a call.  Numbers start at 1 (0: none);
// a number the table does not hold names no procedure.
constexpr size_t kMaxProcedures = 4096;
std::mutex gProceduresLock;
// The table is not destroyed at exit, so it stays usable during static destruction. Callers must
// hold gProceduresLock.
std::vector<DictProcedure>& Procedures() {
  static auto* table = new std::vector<DictProcedure>();
  return *table;
}

// Equal pointers share one number: the first procedure registered gets 1, the next new one 2.
// Entries are not removed or reordered, which keeps numbers already stored in records valid. A
// 4097th distinct procedure raises kFailNoMemory.
uint32_t ProcedureNumber(DictProcedure p) {
  if (p == nullptr) return 0;
  std::lock_guard<std::mutex> lock(gProceduresLock);
  std::vector<DictProcedure>& table = Procedures();
  const auto it = std::find(table.begin(), table.end(), p);
  if (it != table.end()) return static_cast<uint32_t>(it - table.begin()) + 1;
  if (table.size() >= kMaxProcedures) RaiseFailure(kFailNoMemory, 0);
  table.push_back(p);
  return static_cast<uint32_t>(table.size());
}

// The lock is free again before the caller uses the pointer, so a procedure may itself append
// records that register another one.
DictProcedure ProcedureAt(uint32_t number) {
  std::lock_guard<std::mutex> lock(gProceduresLock);
  const std::vector<DictProcedure>& table = Procedures();
  return number >= 1 && number <= table.size() ? table[number - 1] : nullptr;
}

// Start-up names, looked up without taking a reference.
Obj NotPresent() { return Send<sel::FindMName_t>(kClass_MName, "KeyNotPresent"); }
Obj ChangedMarker() { return Send<sel::FindMName_t>(kClass_MName, "DictChanged"); }

// Clamping to the slots that exist keeps loops inside the storage: a count of 120 over 100 slots
// reads as 100, a negative one as 0.
int32_t Count(const ObjectRec* c) {
  return std::clamp<int32_t>(GetField<int16_t>(c->data, kCountOffset), 0, ObjectGetCount(c));
}
uint8_t* Rec(Obj c, int32_t i, int32_t size) { return ObjectGetElements(c) + static_cast<size_t>(i) * size; }

// Appends a zeroed record; storage grows by `step` slots.
uint8_t* Append(Obj c, int32_t size, int32_t step) {
  const int32_t n = Count(c);
  if (n >= INT16_MAX) RaiseFailure(kFailNoMemory, 0);
  if (n >= ObjectGetCount(c)) {
    // With step 100, a full list of 100 grows to 200; a full list of 32700 grows to 32767 instead
    // of 32800, because capacity and count are stored in 16 bits.
    const int32_t cap = std::min<int32_t>(n + step, INT16_MAX);
    ObjectSetCountClear(c, cap);
    SetField<int16_t>(c->data, kCapOffset, static_cast<int16_t>(cap));
  }
  SetField<int16_t>(c->data, kCountOffset, static_cast<int16_t>(n + 1));
  // Taken after any growth, since resizing may move the elements.
  uint8_t* r = Rec(c, n, size);
  std::memset(r, 0, static_cast<size_t>(size));
  return r;
}

// A missing manager, or one that does not respond to DMDictChanged, is not an error: the
// notification is dropped.
void Notify(Obj self, Obj dict, Obj key) {
  Obj man = CommandGetDocMan(self);
  if (man && ObjectRespondsTo(man, sel::DMDictChanged)) Send<sel::DMDictChanged_t>(man, dict, key, 3);
}

// ---- TDictCmd ----
// Whether a record holds a reference to the object its value names: a
// notification's key, or an entry of a strong object type.
bool Held(uint16_t kind, uint16_t type) {
  // A procedure's value is a table number, so treating it as a handle would retain or release an
  // unrelated object.
  return kind == kKindNotify || (kind == kKindEntry && (type & kTagStrongMask) == kTagTypeObj);
}
Obj TDict(Obj c, int32_t i) { return GetObjField(Rec(c, i, kTRecord), 0); }
uint16_t TTag(Obj c, int32_t i) { return GetField<uint16_t>(Rec(c, i, kTRecord), 4); }
uint16_t TType(Obj c, int32_t i) { return GetField<uint16_t>(Rec(c, i, kTRecord), 6); }
uint32_t TValue(Obj c, int32_t i) { return GetField<uint32_t>(Rec(c, i, kTRecord), 8); }
uint16_t TKind(Obj c, int32_t i) { return GetField<uint16_t>(Rec(c, i, kTRecord), kTKindOffset); }
bool THeld(Obj c, int32_t i) { return Held(TKind(c, i), TType(c, i)); }

// Takes the references that TFree later drops: the dictionary, and the value where Held says so.
void TAppend(Obj self, Obj dict, uint16_t tag, uint16_t type, uint32_t value, uint16_t kind = kKindEntry) {
  uint8_t* r = Append(self, kTRecord, 100);
  SetObjField(r, 0, ObjectRetain(dict));
  SetField<uint16_t>(r, 4, tag);
  SetField<uint16_t>(r, 6, type);
  SetField<uint32_t>(r, 8, value);
  SetField<uint16_t>(r, kTKindOffset, kind);
  if (Held(kind, type)) ObjectRetain(ObjectFromHandle(value));
}
uint32_t H(Obj o) { return ObjectHandle(o); }
void TPutObj(Obj s, Obj d, uint16_t t, uint16_t f, Obj o) { TAppend(s, d, t, f | kTagTypeObj, H(o)); }
void TPutMReal(Obj s, Obj d, uint16_t t, uint16_t f, Fixed v) {
  TAppend(s, d, t, f | kTagTypeMReal, static_cast<uint32_t>(v));
}
void TPutLong(Obj s, Obj d, uint16_t t, uint16_t f, int32_t v) {
  TAppend(s, d, t, f | kTagTypeLong, static_cast<uint32_t>(v));
}
void TPutClass(Obj s, Obj d, uint16_t t, uint16_t f, ClassIndex c) { TAppend(s, d, t, f | kTagTypeClass, c); }
void TPutAny(Obj s, Obj d, uint16_t t, uint16_t type, int32_t v) { TAppend(s, d, t, type, static_cast<uint32_t>(v)); }
// TApply reads an object entry whose value is the KeyNotPresent name as a removal, so putting that
// name has the same effect.
void TRemove(Obj s, Obj d, uint16_t t) { TAppend(s, d, t, kTagTypeObj, H(NotPresent())); }
void TDoProc(Obj s, Obj d, DictProcedure p) { TAppend(s, d, 0, 0, ProcedureNumber(p), kKindProc); }
void TDictChanged(Obj s, Obj d, uint16_t t) { TAppend(s, d, t, 0, H(ChangedMarker()), kKindNotify); }
void TMDictChanged(Obj s, Obj d, Obj key) { TAppend(s, d, kTagNone, 0, H(key), kKindNotify); }

// Exchanges the record's value with the entry.
void TApply(Obj self, int32_t i) {
  // Say the dictionary holds 1 and two records put 5, then 7, under one tag. After the forward
  // pass it holds 7 and the records hold 1 and 5. The backward pass puts 5, then 1, and the
  // records hold 5 and 7 again, ready for another forward pass.
  Obj dict = TDict(self, i);
  if (!dict) return;
  const uint16_t tag = TTag(self, i);
  const uint16_t type = TType(self, i);
  const uint32_t value = TValue(self, i);
  // An absent tag is recorded as an object entry holding KeyNotPresent, so undoing a first put
  // removes the entry.
  int32_t old = static_cast<int32_t>(ObjectHandle(NotPresent()));
  uint16_t oldType = kTagTypeObj;
  if (Send<sel::TagDictKnown_t>(dict, tag)) old = Send<sel::TagDictGetAny_t>(dict, tag, &oldType);
  // Retained before the dictionary changes, because replacing or removing the entry may drop the
  // last other reference.
  if (Held(kKindEntry, oldType)) ObjectRetain(ObjectFromHandle(static_cast<uint32_t>(old)));
  const bool remove = (type & kTagTypeMask) == kTagTypeObj && value == ObjectHandle(NotPresent());
  try {
    FailFrame frame;
    if (remove) {
      if (Send<sel::TagDictKnown_t>(dict, tag)) Send<sel::TagDictRemove_t>(dict, tag);
    } else {
      Send<sel::TagDictPutAny_t>(dict, tag, type, static_cast<int32_t>(value));
    }
  } catch (const Failure&) {
    // The record still has its own value and type, so just the extra reference on the old value
    // must go.
    if (Held(kKindEntry, oldType)) ObjectRelease(ObjectFromHandle(static_cast<uint32_t>(old)));
    throw;
  }
  uint8_t* r = Rec(self, i, kTRecord);
  SetField<uint16_t>(r, 6, oldType);
  SetField<uint32_t>(r, 8, static_cast<uint32_t>(old));
  // Tests the type read at the start: the record now carries oldType, which describes the value it
  // has just taken over.
  if (Held(kKindEntry, type)) ObjectRelease(ObjectFromHandle(value));
}

// The apply pass swaps entries and calls procedures, in either direction; the other pass sends the
// notifications. The count is read once, so records that a procedure appends meanwhile are not
// visited.
void TPass(Obj self, bool forward, bool apply) {
  const int32_t n = Count(self);
  int32_t step = forward ? 1 : -1;
  bool failed = false;
  CaughtFailure saved;
  // Both ends are tested whatever the direction, because step can change sign during the pass.
  for (int32_t i = forward ? 0 : n - 1; i >= 0 && i < n; i += step) {
    const uint16_t kind = TKind(self, i);
    if (kind == kKindProc) {
      if (!apply) continue;
      const DictProcedure proc = ProcedureAt(TValue(self, i));
      if (!proc) continue;
      if (failed) {
        proc(TDict(self, i));
        continue;
      }
      Obj dict = TDict(self, i);
      const CaughtFailure f = CatchFailure([&] { proc(dict); });
      if (f.failed) {
        failed = true;
        saved = f;
        // With entries at 0 and 1 and a failing procedure at 2, the index goes back to 1 and 0,
        // swapping both again, and the loop ends at -1. The failing procedure is not called a
        // second time, and its failure is raised after the loop.
        step = -step;  // take back what this pass applied
      }
      continue;
    }
    if (kind == kKindNotify) {
      if (apply) continue;
      Obj v = ObjectFromHandle(TValue(self, i));
      // The marker as value means the key is the name of the stored tag; otherwise the value is
      // itself the key.
      Notify(self, TDict(self, i), v == ChangedMarker() ? TagNameOf(TTag(self, i)) : v);
      continue;
    }
    if (apply) TApply(self, i);
  }
  if (failed) RaiseFailure(saved.code, saved.value);
}

// Notifications wait for the second pass so that listeners find all entries already changed. If
// one fails, an apply pass in the opposite direction swaps the entries back before the failure
// goes on.
void TRun(Obj self, bool forward) {
  // A procedure or notification may drop the last outside reference to the command while its
  // records are still being read.
  HeldRef hold(self);
  TPass(self, forward, true);
  const CaughtFailure f = CatchFailure([&] { TPass(self, forward, false); });
  if (f.failed) {
    TPass(self, !forward, true);
    RaiseFailure(f.code, f.value);
  }
}
void TDoIt(Obj self) { TRun(self, true); }
void TUndoIt(Obj self) { TRun(self, false); }

// Each record is emptied before its references are released, so code running during a release
// finds no pointer to an object that is going away.
void TFree(Obj self) {
  for (int32_t i = Count(self) - 1; i >= 0; --i) {
    Obj dict = TDict(self, i);
    const bool held = THeld(self, i);
    const uint32_t v = TValue(self, i);
    SetObjField(Rec(self, i, kTRecord), 0, nullptr);
    SetField<uint32_t>(Rec(self, i, kTRecord), 8, 0);
    ObjectRelease(dict);
    if (held) ObjectRelease(ObjectFromHandle(v));
  }
  SendAs<sel::Free_t>(kClass_Object, self);
}
// The inherited clone leaves the copy with the original's handles, so each reference TFree would
// drop must be retained once more.
Obj TClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  for (int32_t i = 0; i < Count(copy); ++i) {
    ObjectRetain(TDict(copy, i));
    if (THeld(copy, i)) ObjectRetain(ObjectFromHandle(TValue(copy, i)));
  }
  return copy;
}

// ---- MDictCmd ----
Obj MDict(Obj c, int32_t i) { return GetObjField(Rec(c, i, kMRecord), 0); }
Obj MKey(Obj c, int32_t i) { return GetObjField(Rec(c, i, kMRecord), 4); }
Obj MValue(Obj c, int32_t i) { return GetObjField(Rec(c, i, kMRecord), 8); }
DictProcedure MProc(Obj c, int32_t i) { return ProcedureAt(GetField<uint32_t>(Rec(c, i, kMRecord), 12)); }
void MAppend(Obj self, Obj dict, Obj key, Obj value, DictProcedure proc) {
  // Obtained before Append, so a full procedure table raises its failure with no record added.
  const uint32_t number = ProcedureNumber(proc);
  uint8_t* r = Append(self, kMRecord, 1);
  SetObjField(r, 0, ObjectRetain(dict));
  SetObjField(r, 4, ObjectRetain(key));
  SetObjField(r, 8, ObjectRetain(value));
  SetField<uint32_t>(r, 12, number);
}
// These records have no kind field: MPass goes by procedure number and value. A put of the
// DictChanged name therefore acts as a notification, and a put of KeyNotPresent as a removal.
void MPut(Obj s, Obj d, Obj k, Obj v) { MAppend(s, d, k, v, nullptr); }
void MRemove(Obj s, Obj d, Obj k) { MAppend(s, d, k, NotPresent(), nullptr); }
void MDoProc(Obj s, Obj d, DictProcedure p) { MAppend(s, d, nullptr, nullptr, p); }
void MDictChanged(Obj s, Obj d, Obj k) { MAppend(s, d, k, ChangedMarker(), nullptr); }

// Makes the same swap as TApply. The manager must exist and respond to DMDictGet, or the failure
// is raised before anything changes.
void MApply(Obj self, int32_t i) {
  Obj man = CommandGetDocMan(self);
  if (!man || !ObjectRespondsTo(man, sel::DMDictGet)) RaiseFailure(kFailNoMemory, 0);
  Obj dict = MDict(self, i), key = MKey(self, i), value = MValue(self, i);
  Obj old = nullptr;
  if (!Send<sel::DMDictGet_t>(man, dict, key, &old)) old = NotPresent();
  ObjectRetain(old);
  try {
    FailFrame frame;
    if (value == NotPresent()) {
      Send<sel::DMDictRemove_t>(man, dict, key);
    } else {
      Send<sel::DMDictPut_t>(man, dict, key, value);
    }
  } catch (const Failure&) {
    ObjectRelease(old);
    throw;
  }
  // The reference taken on old passes to the record, and the one on its former value is given up.
  SetObjField(Rec(self, i, kMRecord), 8, old);
  ObjectRelease(value);
}

// Procedures run in the forward apply pass and are skipped when undoing, whereas TDictCmd calls
// them both ways. With three records, the backward order is 2, 1, 0.
void MPass(Obj self, bool forward, bool apply) {
  const int32_t n = Count(self);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = forward ? k : n - 1 - k;
    if (DictProcedure p = MProc(self, i)) {
      if (forward && apply) p(MDict(self, i));
      continue;
    }
    if (MValue(self, i) == ChangedMarker()) {
      if (!apply) Notify(self, MDict(self, i), MKey(self, i));
      continue;
    }
    if (apply) MApply(self, i);
  }
}
void MRun(Obj self, bool forward) {
  HeldRef hold(self);
  MPass(self, forward, true);
  MPass(self, forward, false);
}
void MDoIt(Obj self) { MRun(self, true); }
void MUndoIt(Obj self) { MRun(self, false); }
void MFree(Obj self) {
  for (int32_t i = Count(self) - 1; i >= 0; --i) {
    Obj held[3] = {MDict(self, i), MKey(self, i), MValue(self, i)};
    // These 12 bytes are the three references just copied out; the procedure number behind them
    // needs no release.
    std::memset(Rec(self, i, kMRecord), 0, 12);
    for (Obj o : held) ObjectRelease(o);
  }
  SendAs<sel::Free_t>(kClass_Object, self);
}
Obj MClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  for (int32_t i = 0; i < Count(copy); ++i) {
    ObjectRetain(MDict(copy, i));
    ObjectRetain(MKey(copy, i));
    ObjectRetain(MValue(copy, i));
  }
  return copy;
}

void Install() {
  InstallCommandClasses();
  InstallTagDictClass();
  const ClassIndex t = kClass_TDictCmd, m = kClass_MDictCmd;
  SetMethod<sel::TDCPutObj_t>(t, &TPutObj);
  SetMethod<sel::TDCPutMReal_t>(t, &TPutMReal);
  SetMethod<sel::TDCPutLong_t>(t, &TPutLong);
  SetMethod<sel::TDCPutClass_t>(t, &TPutClass);
  SetMethod<sel::TDCPutAny_t>(t, &TPutAny);
  SetMethod<sel::TDCRemove_t>(t, &TRemove);
  SetMethod<sel::TDCDoProc_t>(t, &TDoProc);
  SetMethod<sel::TDCDictChanged_t>(t, &TDictChanged);
  SetMethod<sel::TMDCDictChanged_t>(t, &TMDictChanged);
  SetMethod<sel::DoIt_t>(t, &TDoIt);
  SetMethod<sel::UndoIt_t>(t, &TUndoIt);
  SetMethod<sel::Free_t>(t, &TFree);
  SetMethod<sel::Clone_t>(t, &TClone);
  SetMethod<sel::MDCPut_t>(m, &MPut);
  SetMethod<sel::MDCRemove_t>(m, &MRemove);
  SetMethod<sel::MDCDoProc_t>(m, &MDoProc);
  SetMethod<sel::MDCDictChanged_t>(m, &MDictChanged);
  SetMethod<sel::DoIt_t>(m, &MDoIt);
  SetMethod<sel::UndoIt_t>(m, &MUndoIt);
  SetMethod<sel::Free_t>(m, &MFree);
  SetMethod<sel::Clone_t>(m, &MClone);
}

}  // namespace

// Serves either command class, because both keep the count at the same offset.
int32_t DictCmdRecordCount(const ObjectRec* command) { return Count(command); }

void InstallDictCommandClasses() {
  // Concurrent callers wait for the first to finish; if Install throws, the next call tries again.
  static std::once_flag once;
  std::call_once(once, Install);
}

}  // namespace kip
