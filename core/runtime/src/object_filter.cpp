// ObjectFilter: the document filer.  Identities, class and tag references,
// the packed block reader and writer, FilerRead and FilerWrite, and files
// written beside their target.
#include "kip/runtime/object_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/zero_run.h"
#include "serialize_private.h"
#include "stream_private.h"

namespace kip {
namespace {

using namespace layout;

constexpr uint16_t kClassMapNone = 0xFFFE;
constexpr uint16_t kTagMapNone = 0xFFFF;
constexpr int kClassMapSize = 1024;
constexpr int kTagMapSize = 8192;
constexpr char kContainer1[4] = {'C', 'f', 'f', '1'};
constexpr char kContainer2[4] = {'C', 'f', 'f', '2'};

[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }
[[noreturn]] void BadDocument() { RaiseFailure(kFailBadDocument, 0); }
[[noreturn]] void BadBlock() { RaiseFailure(kFailShortInput, 0); }

// The objects a read has met, by identity.  A writer gives identities 1,
// 2, 3... in the order objects first occur, so they sit in a table indexed
// by identity; an identity past what the payload could hold (a damaged or
// foreign file) goes to a hash map instead.  Slots are found again after
// every nested read: the table moves when it grows.
class IdentityTable {
 public:
  // Identities below limit are kept in the table (set before a read).
  void Reset(uint64_t limit) {
    dense_.clear();
    sparse_.clear();
    limit_ = static_cast<uint32_t>(std::min<uint64_t>(limit, kMaxDense));
  }
  // The slot of id, or null when it was never entered.
  Obj* Find(uint32_t id) {
    if (id < limit_) {
      if (id >= dense_.size() || !dense_[id].used) return nullptr;
      return &dense_[id].obj;
    }
    auto it = sparse_.find(id);
    return it == sparse_.end() ? nullptr : &it->second;
  }
  // Enters id with value when it is new (answers its slot and true), else
  // answers the slot it has and false.
  std::pair<Obj*, bool> TryEmplace(uint32_t id, Obj value) {
    if (id < limit_) {
      if (id >= dense_.size()) dense_.resize(std::min<size_t>(std::max<size_t>(size_t{id} + 1, dense_.size() * 2), limit_));
      Slot& slot = dense_[id];
      if (slot.used) return {&slot.obj, false};
      slot = {value, true};
      return {&slot.obj, true};
    }
    auto [it, fresh] = sparse_.try_emplace(id, value);
    return {&it->second, fresh};
  }
  size_t Size() const { return dense_.size() + sparse_.size(); }
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (const Slot& slot : dense_)
      if (slot.used) fn(slot.obj);
    for (const auto& entry : sparse_) fn(entry.second);
  }
  void Clear() {
    dense_.clear();
    sparse_.clear();
  }

 private:
  static constexpr uint64_t kMaxDense = uint64_t{1} << 24;
  struct Slot {
    Obj obj = nullptr;
    bool used = false;
  };
  std::vector<Slot> dense_;
  std::unordered_map<uint32_t, Obj> sparse_;
  uint32_t limit_ = 0;
};

// What one filer keeps for the file it reads or writes.
struct FilerState {
  std::bitset<2080> writtenClasses;
  std::bitset<kTagMapSize> writtenTags;
  std::array<uint16_t, kClassMapSize> classMap{};
  std::array<uint16_t, kTagMapSize> tagMap{};
  int version = 0;
  bool packedReader = true;

  // Reading: the payload's size and the bytes loaded into the buffer so far,
  // and the identity map (each object read holds one reference from it).
  int64_t payloadSize = -1;
  int64_t payloadLoaded = 0;
  int64_t trailingBytes = 0;  // after the last read document's end (not part of it)
  IdentityTable read;
  std::vector<std::pair<uint32_t, Obj>> created;  // every object a ReadObject made, with its handle
  int depth = 0;

  // Writing: identities given so far, by object handle.
  std::unordered_map<uint32_t, uint32_t> written;
  uint32_t nextIdentity = 1;

  uint8_t bitmap[kFilerBlockSize / 8] = {};
  uint8_t literals[kFilerBlockSize] = {};
};

FilerState* StateOf(const ObjectRec* f) {
  // The state sits at a fixed offset of a filer's instance: never read it
  // from an object of another class.
  if (!f || !ObjectIsKindOf(f, kClass_ObjectFilter)) BadRequest();
  auto* st = GetField<FilerState*>(f->data, kFilerState);
  if (!st) BadRequest();
  return st;
}

Obj Below(const ObjectRec* f) { return GetObjField(f->data, kFilterStream); }
Obj BelowChecked(const ObjectRec* f) {
  Obj s = Below(f);
  if (!s) BadRequest();  // a filer with no stream is not attached
  return s;
}

int32_t Fill(const ObjectRec* f) { return GetField<int32_t>(f->data, kFilerFill); }
int32_t Position(const ObjectRec* f) { return GetField<int32_t>(f->data, kFilerPosition); }
void SetFill(Obj f, int32_t n) { SetField<int32_t>(f->data, kFilerFill, n); }
void SetPosition(Obj f, int32_t p) { SetField<int32_t>(f->data, kFilerPosition, p); }
uint8_t* Buffer(Obj f) { return f->data + kFilerBuffer; }

void WriteAll(Obj s, const void* bytes, int32_t n) {
  if (n <= 0) return;
  int32_t count = n;
  StreamWrite(s, &count, bytes);
  if (count != n) RaiseFailure(kFailShortWrite, 0);
}


// The elements in use: an array's count (slots past it may hold stale
// handles from before the array shrank), bounded by what the block holds.
int32_t ElementsInUse(const ObjectRec* obj) {
  const int32_t stored = ObjectGetCount(obj);
  if (!ClassIsKindOf(obj->classIndex, kClass_Array)) return stored;
  return std::clamp(ArrayGetCount(obj), 0, stored);
}

// ---- the allow-list ----
std::array<std::atomic<bool>, kClassCount>& Allowed() {
  static auto* allowed = new std::array<std::atomic<bool>, kClassCount>();
  return *allowed;
}

// ---- tag names ----
std::atomic<TagNameOfRoutine> gTagNameOf{nullptr};
std::atomic<TagNumberOfRoutine> gTagNumberOf{nullptr};

// ---- blocks ----
void WriteBlock(Obj f) {
  FilerState* st = StateOf(f);
  const int32_t n = Fill(f);
  if (n <= 0) return;
  // The last bitmap byte's spare bits are written as 0, so that the same
  // graph always gives the same bytes.
  st->bitmap[(n - 1) / 8] = 0;
  const int32_t m = ZeroRunPack(st->bitmap, Buffer(f), st->literals, n);
  Obj below = BelowChecked(f);
  MStreamWriteBEShort(below, static_cast<int16_t>(n));
  MStreamWriteBEShort(below, static_cast<int16_t>(m));
  WriteAll(below, st->bitmap, (n + 7) / 8);
  WriteAll(below, st->literals, m);
  SetFill(f, 0);
  SetPosition(f, 0);
  Progress().ProgressCheckCancel();
}

void ReadPackedBlock(Obj f, FilerState* st) {
  Obj below = BelowChecked(f);
  const int16_t n = MStreamReadBEShort(below);
  const int16_t m = MStreamReadBEShort(below);
  // A block of no bytes would never end a read; more literals than bytes
  // cannot be.
  if (n <= 0 || n > kFilerBlockSize || m < 0 || m > n) BadBlock();
  MStreamReadExact(below, (n + 7) / 8, st->bitmap);
  MStreamReadExact(below, m, st->literals);
  if (ZeroRunLiteralCount(st->bitmap, n) != m) BadBlock();
  ZeroRunUnpack(st->bitmap, st->literals, Buffer(f), n);
  SetFill(f, n);
  SetPosition(f, 0);
  st->payloadLoaded += n;
  Progress().ProgressAdvance(0, n);
}

void ReadPlainBlock(Obj f, FilerState* st) {
  Obj below = BelowChecked(f);
  int32_t n = kFilerBlockSize;
  StreamRead(below, &n, Buffer(f));
  if (n <= 0 || n > kFilerBlockSize) BadBlock();
  SetFill(f, n);
  SetPosition(f, 0);
  st->payloadLoaded += n;
  Progress().ProgressAdvance(0, n);
}

// ---- stream selectors ----
bool FilerStreamRead(Obj f, int32_t* count, void* buffer) {
  if (!count || *count < 0 || (*count > 0 && !buffer)) BadRequest();
  FilerState* st = StateOf(f);
  auto* out = static_cast<uint8_t*>(buffer);
  const int32_t wanted = *count;
  if (const int32_t at = Position(f); wanted <= Fill(f) - at) {
    // Most reads are a few bytes from the block already loaded.
    if (wanted > 0) std::memcpy(out, Buffer(f) + at, static_cast<size_t>(wanted));
    SetPosition(f, at + wanted);
    return false;
  }
  int32_t got = 0;
  while (got < wanted) {
    if (Position(f) >= Fill(f)) {
      // A known payload ends where it ends: no block is read beyond it.
      if (st->payloadSize >= 0 && st->payloadLoaded >= st->payloadSize) break;
      if (st->packedReader) {
        ReadPackedBlock(f, st);
      } else {
        ReadPlainBlock(f, st);
      }
    }
    const int32_t take = std::min(wanted - got, Fill(f) - Position(f));
    std::memcpy(out + got, Buffer(f) + Position(f), static_cast<size_t>(take));
    SetPosition(f, Position(f) + take);
    got += take;
  }
  *count = got;
  return got < wanted;
}

void FilerStreamWrite(Obj f, int32_t* count, const void* bytes) {
  if (!count || *count < 0 || (*count > 0 && !bytes)) BadRequest();
  const auto* in = static_cast<const uint8_t*>(bytes);
  int32_t done = 0;
  while (done < *count) {
    const int32_t take = std::min(*count - done, kFilerBlockSize - Fill(f));
    std::memcpy(Buffer(f) + Fill(f), in + done, static_cast<size_t>(take));
    SetFill(f, Fill(f) + take);
    done += take;
    if (Fill(f) == kFilerBlockSize) WriteBlock(f);
  }
}

// ---- numbers ----
// A document is mostly numbers of two and four bytes: they go straight into
// and out of the block buffer, big-endian like the filter's own number
// forms.  Where a number crosses a block's end the byte path takes it.
template <typename T>
void PutNumber(Obj f, T value) {
  constexpr int32_t kWidth = sizeof(T);
  const int32_t fill = Fill(f);
  if (fill > kFilerBlockSize - kWidth) {
    if constexpr (kWidth == 2) {
      MStreamWriteBEShort(f, value);
    } else {
      MStreamWriteBELong(f, value);
    }
    return;
  }
  auto v = static_cast<std::make_unsigned_t<T>>(value);
  uint8_t* out = Buffer(f) + fill;
  for (int32_t i = kWidth - 1; i >= 0; --i, v = static_cast<decltype(v)>(v >> 8)) out[i] = static_cast<uint8_t>(v);
  SetFill(f, fill + kWidth);
  if (fill + kWidth == kFilerBlockSize) WriteBlock(f);
}

template <typename T>
T TakeNumber(Obj f) {
  constexpr int32_t kWidth = sizeof(T);
  const int32_t at = Position(f);
  if (Fill(f) - at < kWidth) {
    if constexpr (kWidth == 2) {
      return MStreamReadBEShort(f);
    } else {
      return MStreamReadBELong(f);
    }
  }
  const uint8_t* in = Buffer(f) + at;
  std::make_unsigned_t<T> v = 0;
  for (int32_t i = 0; i < kWidth; ++i) v = static_cast<decltype(v)>(v << 8 | in[i]);
  SetPosition(f, at + kWidth);
  return static_cast<T>(v);
}

void FilerWriteShort(Obj f, int16_t v) { PutNumber(f, v); }
void FilerWriteLong(Obj f, int32_t v) { PutNumber(f, v); }
int16_t FilerReadShort(Obj f) { return TakeNumber<int16_t>(f); }
int32_t FilerReadLong(Obj f) { return TakeNumber<int32_t>(f); }

void FilerStreamClose(Obj f) {
  WriteBlock(f);
  Send<sel::MStreamClose_t>(BelowChecked(f));
}

int32_t FilerStreamGetPosition(Obj f) {
  return Send<sel::MStreamGetPosition_t>(BelowChecked(f)) + Position(f) - Fill(f);
}

// ---- object references ----
void WriteIdentity(Obj f, uint32_t id) { Send<sel::MStreamWriteLong_t>(f, static_cast<int32_t>(id)); }

void FilerWriteObject(Obj f, Obj obj) {
  FilerState* st = StateOf(f);
  if (!obj) {
    WriteIdentity(f, 0);
    return;
  }
  // Objects written in this file are found by identity, never by their atom
  // flags: an object whose flags could not be cleared (over-released) is
  // still written in full the first time it occurs.
  const auto [it, first] = st->written.try_emplace(obj->handle, st->nextIdentity);
  WriteIdentity(f, it->second);
  if (!first) return;
  ++st->nextIdentity;
  if (!ClassIsValid(obj->classIndex) || !DocumentClassAllowed(obj->classIndex)) BadRequest();
  if (st->depth >= kMaxObjectDepth) BadRequest();
  ++st->depth;
  struct Leave {
    FilerState* st;
    ~Leave() { --st->depth; }
  } leave{st};
  Send<sel::PreWrite_t>(obj);
  FilerWriteClassRef(f, obj->classIndex, true);
  Send<sel::MarkObject_t>(obj, kAtomWritten, kMarkOr);
  Send<sel::WriteObject_t>(obj, f);
}

struct EnterHook : ReadObjectHook {
  FilerState* st;
  uint32_t identity;
};

void EnterObject(Obj, Obj object, const ReadObjectHook* hook) {
  const auto* h = static_cast<const EnterHook*>(hook);
  auto [slot, fresh] = h->st->read.TryEmplace(h->identity, nullptr);
  if (!fresh) BadDocument();
  *slot = ObjectRetain(object);
  if (object) h->st->created.emplace_back(object->handle, object);
}

Obj FilerReadObject(Obj f) {
  FilerState* st = StateOf(f);
  const auto id = static_cast<uint32_t>(Send<sel::MStreamReadLong_t>(f));
  if (id == 0) return nullptr;
  if (Obj* known = st->read.Find(id)) return *known;
  const ClassIndex cls = FilerReadClassRef(f, kNoClass);
  if (!DocumentClassAllowed(cls) || !ClassRespondsTo(cls, sel::ReadObject)) BadDocument();
  if (st->depth >= kMaxObjectDepth) BadDocument();
  ++st->depth;
  struct Leave {
    FilerState* st;
    ~Leave() { --st->depth; }
  } leave{st};
  EnterHook hook;
  hook.routine = &EnterObject;
  hook.st = st;
  hook.identity = id;
  Obj obj = Send<sel::ReadObject_t>(cls, f, static_cast<const void*>(&hook));
  Obj* slot = st->read.Find(id);
  if (!slot) {
    // A reader that did not call the hook: the map takes the object now.
    st->read.TryEmplace(id, ObjectRetain(obj));
    if (obj) st->created.emplace_back(obj->handle, obj);
  } else if (*slot != obj) {
    // The object entered is not the one answered: the map keeps the answer.
    if (obj) st->created.emplace_back(obj->handle, obj);
    Obj other = *slot;
    *slot = ObjectRetain(obj);
    ObjectRelease(other);
  }
  if (!obj) return nullptr;
  Obj replacement = Send<sel::PostRead_t>(obj);
  if (replacement != obj) {
    if (Obj* entered = st->read.Find(id)) {
      *entered = ObjectRetain(replacement);
      ObjectRelease(obj);
    }
  }
  return replacement;
}

// ---- the end of a read ----
// Calls fn(field address) for every owned reference an object holds as its
// class's formats (or, for tagged dictionaries, their entries) describe.
//
// Where a class can hold such references is worked out once per class (most
// objects of a document, strings and number arrays, hold none).
enum RefPlaces : int32_t { kRefFields = 1, kRefElements = 2, kRefTagEntries = 4 };

// letters: the reference letters looked for ("@%" owned, "*" weak).
int32_t RefPlacesOf(ClassIndex cls, const char* letters, bool tagEntries) {
  int32_t places = 0;
  const char* fields = ClassFieldChain(cls);
  if (std::strpbrk(fields, letters) &&
      static_cast<size_t>(FormatFieldsWidth(fields)) + ObjectHeaderSize(cls) <=
          static_cast<size_t>(std::max<int16_t>(ClassInstanceSize(cls), 0))) {
    places |= kRefFields;
  }
  const int16_t elementSize = ClassElementSize(cls);
  if (elementSize <= 0) return places;
  if (ClassIsKindOf(cls, kClass_TagDict) && tagEntries) return places | kRefTagEntries;
  const char* elements = ClassElementChain(cls);
  if (std::strpbrk(elements, letters) && FormatFieldsWidth(elements) <= elementSize) places |= kRefElements;
  return places;
}

int32_t OwnedRefPlaces(ClassIndex cls) {
  static serial::PerClassNumber places;
  return places.Get(cls, [cls] { return RefPlacesOf(cls, "@%", ClassElementSize(cls) == 8); });
}

int32_t WeakRefPlaces(ClassIndex cls) {
  static serial::PerClassNumber places;
  return places.Get(cls, [cls] { return RefPlacesOf(cls, "*", ClassElementSize(kClass_TagDict) == 8); });
}

template <typename Fn>
void ForEachOwnedRef(Obj obj, Fn&& fn) {
  const ClassIndex cls = obj->classIndex;
  if (!ClassIsValid(cls)) return;
  const int32_t places = OwnedRefPlaces(cls);
  if (places == 0) return;
  const char* fields = ClassFieldChain(cls);
  const size_t header = ObjectHeaderSize(cls);
  if (places & kRefFields) {
    size_t at = header;
    for (const char* p = fields; *p; ++p) {
      if (FormatLetterIsOwnedRef(*p)) fn(obj->data + at);
      at += static_cast<size_t>(FormatLetterWidth(*p));
    }
  }
  if (!(places & (kRefElements | kRefTagEntries))) return;
  const int32_t n = ElementsInUse(obj);
  if (places & kRefTagEntries) {
    // {tag u16, flags u16, value i32}: a strong entry has type 4 without 0x4000.
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* e = ArrayElementAt(obj, i);
      if ((GetField<uint16_t>(e, 2) & 0x40FF) == 4) fn(e + 4);
    }
    return;
  }
  const char* elements = ClassElementChain(cls);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* e = ArrayElementAt(obj, i);
    size_t at = 0;
    for (const char* p = elements; *p; ++p) {
      if (FormatLetterIsOwnedRef(*p)) fn(e + at);
      at += static_cast<size_t>(FormatLetterWidth(*p));
    }
  }
}

bool Alive(uint32_t handle, const ObjectRec* obj) { return obj->data && obj->handle == handle; }

// The objects made by this read that are still alive, and where each sits
// among them by handle.  Handles are small dense numbers (a record's index
// + 1), so the places are a plain table.
struct CreatedIndex {
  std::vector<Obj> objects;
  std::vector<uint32_t> place;  // by handle: 0 none, else the object's index + 1

  // The index of the object with handle h, or -1.
  int64_t Find(uint32_t h) const { return h < place.size() && place[h] != 0 ? int64_t{place[h]} - 1 : -1; }
};

CreatedIndex AliveCreated(const FilerState* st) {
  CreatedIndex index;
  uint32_t top = 0;
  for (const auto& [handle, obj] : st->created) {
    if (Alive(handle, obj)) top = std::max(top, handle);
  }
  index.place.assign(size_t{top} + 1, 0);
  for (const auto& [handle, obj] : st->created) {
    if (Alive(handle, obj) && index.place[handle] == 0) {
      index.objects.push_back(obj);
      index.place[handle] = static_cast<uint32_t>(index.objects.size());
    }
  }
  return index;
}

// The owned references among those objects, as edges from each object's
// index: the targets of object i are targets[start[i] .. start[i + 1]).
struct OwnedEdges {
  std::vector<size_t> start;
  std::vector<uint32_t> targets;
};

OwnedEdges EdgesAmong(const CreatedIndex& index) {
  OwnedEdges edges;
  const size_t n = index.objects.size();
  edges.start.resize(n + 1);
  for (size_t i = 0; i < n; ++i) {
    edges.start[i] = edges.targets.size();
    ForEachOwnedRef(index.objects[i], [&](uint8_t* field) {
      const int64_t to = index.Find(GetField<uint32_t>(field, 0));
      if (to >= 0) edges.targets.push_back(static_cast<uint32_t>(to));
    });
  }
  edges.start[n] = edges.targets.size();
  return edges;
}

// Whether owned references among the objects made by this read form a
// cycle: a sound document never has one (back references are weak), and
// objects on one would never be freed.
bool HasOwnedCycle(const FilerState* st) {
  const CreatedIndex index = AliveCreated(st);
  const OwnedEdges edges = EdgesAmong(index);
  const size_t n = index.objects.size();
  // Depth-first, without recursion: 0 new, 1 on the path, 2 done.
  std::vector<uint8_t> state(n, 0);
  std::vector<std::pair<uint32_t, size_t>> path;
  for (size_t start = 0; start < n; ++start) {
    if (state[start]) continue;
    path.emplace_back(static_cast<uint32_t>(start), edges.start[start]);
    state[start] = 1;
    while (!path.empty()) {
      auto& [node, next] = path.back();
      if (next < edges.start[node + 1]) {
        const uint32_t to = edges.targets[next++];
        if (state[to] == 1) return true;
        if (state[to] == 0) {
          state[to] = 1;
          path.emplace_back(to, edges.start[to]);
        }
      } else {
        state[node] = 2;
        path.pop_back();
      }
    }
  }
  return false;
}

// After a failed read: objects made by the read that are still alive
// although nothing outside them holds them (they hold each other in a
// cycle) are freed.  An object something else still holds stays, with all
// it reaches.
void FreeUnheldCreated(const FilerState* st) {
  const CreatedIndex index = AliveCreated(st);
  const std::vector<Obj>& objects = index.objects;
  if (objects.empty()) return;
  const OwnedEdges edges = EdgesAmong(index);
  std::vector<uint32_t> inner(objects.size(), 0);  // references from among these objects
  for (uint32_t to : edges.targets) ++inner[to];
  std::vector<uint8_t> held(objects.size(), 0);
  std::vector<uint32_t> work;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (ObjectIsPermanent(objects[i]) || objects[i]->count > inner[i]) {
      held[i] = 1;
      work.push_back(static_cast<uint32_t>(i));
    }
  }
  while (!work.empty()) {
    const uint32_t i = work.back();
    work.pop_back();
    for (size_t e = edges.start[i]; e < edges.start[i + 1]; ++e) {
      const uint32_t to = edges.targets[e];
      if (!held[to]) {
        held[to] = 1;
        work.push_back(to);
      }
    }
  }
  std::vector<std::pair<uint32_t, Obj>> unheld;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (!held[i]) unheld.emplace_back(objects[i]->handle, objects[i]);
  }
  for (const auto& [handle, obj] : unheld) {
    if (!Alive(handle, obj)) continue;  // freed with another one
    try {
      ObjectFree(obj);
    } catch (const Failure&) {
      // A Free that fails: the others are still freed.
    }
  }
}

// Sets to null every weak reference of an object whose target no longer
// exists: "*" fields of the format chains and weak tagged entries.
void NullDeadField(uint8_t* field) {
  const auto h = GetField<uint32_t>(field, 0);
  if (h != 0 && !ObjectFromHandle(h)) SetField<uint32_t>(field, 0, 0);
}

void NullDeadWeakRefs(Obj obj) {
  const ClassIndex cls = obj->classIndex;
  if (!ClassIsValid(cls)) return;
  const int32_t places = WeakRefPlaces(cls);
  if (places == 0) return;
  if (places & kRefFields) {
    const char* fields = ClassFieldChain(cls);
    size_t at = ObjectHeaderSize(cls);
    for (const char* p = fields; *p; ++p) {
      if (*p == '*') NullDeadField(obj->data + at);
      at += static_cast<size_t>(FormatLetterWidth(*p));
    }
  }
  if (!(places & (kRefElements | kRefTagEntries))) return;
  const int32_t n = ElementsInUse(obj);
  if (places & kRefTagEntries) {
    // {tag u16, flags u16, value i32}: a weak object entry has type 4 and 0x4000.
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* e = ArrayElementAt(obj, i);
      const auto flags = GetField<uint16_t>(e, 2);
      if ((flags & 0x40FF) == 0x4004) NullDeadField(e + 4);
    }
    return;
  }
  const char* elements = ClassElementChain(cls);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* e = ArrayElementAt(obj, i);
    size_t at = 0;
    for (const char* p = elements; *p; ++p) {
      if (*p == '*') NullDeadField(e + at);
      at += static_cast<size_t>(FormatLetterWidth(*p));
    }
  }
}

// Gives up the identity map's references.  After a successful read, weak
// references that pointed at objects freed now are set to null in what is
// left; after a failure, objects made by the read that only hold each other
// are freed too.
void ReleaseReadObjects(FilerState* st, bool succeeded) {
  std::vector<Obj> objects;
  objects.reserve(st->read.Size());
  st->read.ForEach([&](Obj obj) {
    if (obj) objects.push_back(obj);
  });
  st->read.Clear();
  for (Obj obj : objects) {
    try {
      ObjectRelease(obj);
    } catch (const Failure&) {
      // A Free that fails while the map is emptied: the rest is still released.
    }
  }
  if (succeeded) {
    for (const auto& [handle, obj] : st->created) {
      if (Alive(handle, obj)) NullDeadWeakRefs(obj);
    }
  } else {
    FreeUnheldCreated(st);
  }
  st->created.clear();
}

// ---- FilerRead and FilerWrite ----
void ContainerTag(const char letters[4], uint8_t out[8]) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>(letters[i]);
    out[i + 4] = static_cast<uint8_t>(~static_cast<uint8_t>(letters[i]));
  }
}

void ResetMaps(FilerState* st) {
  st->writtenClasses.reset();
  st->writtenTags.reset();
  st->classMap.fill(kClassMapNone);
  st->tagMap.fill(kTagMapNone);
}

void Attach(Obj f, Obj stream) { Send<sel::FilterSetStream_t>(f, stream); }

void FilerWriteMethod(Obj f, Obj root, Obj stream) {
  FilerState* st = StateOf(f);
  if (!stream) BadRequest();
  uint8_t signature[8];
  char letters[4];
  std::memcpy(letters, f->data + kFilerSignature, 4);
  ContainerTag(letters, signature);
  ResetMaps(st);
  st->written.clear();
  st->nextIdentity = 1;
  st->depth = 0;
  st->payloadSize = -1;
  SetFill(f, 0);
  SetPosition(f, 0);
  st->version = 1;

  const int32_t start = Send<sel::MStreamGetPosition_t>(stream);
  uint8_t tag[8];
  ContainerTag(kContainer2, tag);
  WriteAll(stream, tag, 8);
  Attach(f, stream);
  try {
    if (root) {
      Send<sel::MarkObject_t>(root, 0, kMarkSet);
      Send<sel::MarkSubObjects_t>(root, 0, kMarkSet);
    }
    int32_t n = 8;
    FilerStreamWrite(f, &n, signature);
    FilerWriteObject(f, root);
    WriteBlock(f);
  } catch (...) {
    SetFill(f, 0);
    st->written.clear();
    Attach(f, nullptr);
    throw;
  }
  st->written.clear();
  Attach(f, nullptr);
  if (st->version == 1) {
    const int32_t end = Send<sel::MStreamGetPosition_t>(stream);
    Send<sel::MStreamSetPosition_t>(stream, start);
    ContainerTag(kContainer1, tag);
    WriteAll(stream, tag, 8);
    Send<sel::MStreamSetPosition_t>(stream, end);
  }
}

// Walks the block headers of a container from `from` to `end` and answers
// the payload size, or -1 when the blocks do not make a container.  Every
// block but the last is full: a shorter block ends the document, and so
// does a header no writer makes after at least one good block.  The bytes
// after the document's last block go to *trailing (they are not read).
int64_t WalkBlocks(Obj stream, int64_t from, int64_t end, int64_t* trailing) {
  int64_t total = 0;
  int16_t last = 0;
  int64_t at = from;
  *trailing = 0;
  while (at < end) {
    if (end - at < 4) break;  // a header cut short: the reader will find it
    Send<sel::MStreamSetPosition_t>(stream, static_cast<int32_t>(at));
    const int16_t n = MStreamReadBEShort(stream);
    const int16_t m = MStreamReadBEShort(stream);
    const int64_t next = at + 4 + (n + 7) / 8 + static_cast<uint16_t>(m);
    const bool good = n > 0 && n <= kFilerBlockSize && m >= 0 && m <= n;
    if (!good && last > 0) {
      *trailing = end - at;
      return total;
    }
    last = n;
    if (n <= 0) break;
    total += n;
    at = next;
    if (n < kFilerBlockSize && at < end) {
      *trailing = end - at;
      return total;
    }
  }
  return last > 0 ? total : -1;
}

Obj FilerReadMethod(Obj f, Obj stream) {
  FilerState* st = StateOf(f);
  if (!stream) BadRequest();
  uint8_t expected[8];
  char letters[4];
  std::memcpy(letters, f->data + kFilerSignature, 4);
  ContainerTag(letters, expected);
  SetFill(f, 0);
  SetPosition(f, 0);
  ResetMaps(st);
  st->read.Reset(0);
  st->created.clear();
  st->depth = 0;
  st->version = 0;
  st->payloadLoaded = 0;
  st->payloadSize = -1;
  st->trailingBytes = 0;
  Attach(f, stream);
  st->packedReader = false;
  Obj root = nullptr;
  try {
    const int32_t start = Send<sel::MStreamGetPosition_t>(stream);
    uint8_t head[8] = {};
    int32_t got = 8;
    StreamRead(stream, &got, head);
    const int64_t end = Send<sel::MStreamGetEnd_t>(stream);
    uint8_t tag1[8];
    uint8_t tag2[8];
    ContainerTag(kContainer1, tag1);
    ContainerTag(kContainer2, tag2);
    int64_t from = start;
    int64_t payload = end - start;
    if (got == 8 && (std::memcmp(head, tag1, 8) == 0 || std::memcmp(head, tag2, 8) == 0)) {
      st->version = head[3] == '1' ? 1 : 2;
      int64_t trailing = 0;
      const int64_t packed = WalkBlocks(stream, start + 8, end, &trailing);
      if (packed >= 0) {
        from = start + 8;
        payload = packed;
        st->packedReader = true;
        st->trailingBytes = trailing;
      }
    }
    st->payloadSize = std::max<int64_t>(payload, 0);
    // Every object takes at least its four-byte identity.
    st->read.Reset(static_cast<uint64_t>(st->payloadSize) / 4 + 2);
    Progress().ProgressSetMax(0, static_cast<int32_t>(std::min<int64_t>(st->payloadSize, INT32_MAX)), true);
    Send<sel::MStreamSetPosition_t>(stream, static_cast<int32_t>(from));
    uint8_t signature[8] = {};
    int32_t n = 8;
    FilerStreamRead(f, &n, signature);
    if (n != 8 || std::memcmp(signature, expected, 8) != 0) BadDocument();
    root = FilerReadObject(f);
    if (HasOwnedCycle(st)) BadDocument();
    ObjectRetain(root);
  } catch (...) {
    ObjectRelease(root);
    Attach(f, nullptr);
    ReleaseReadObjects(st, false);
    st->payloadSize = -1;
    throw;
  }
  Attach(f, nullptr);
  ReleaseReadObjects(st, true);
  st->payloadSize = -1;
  return root;
}

void GetSignature(Obj f, char* out) {
  if (!out) BadRequest();
  std::memcpy(out, f->data + kFilerSignature, 4);
}

void SetSignature(Obj f, const char* letters) {
  if (!letters) BadRequest();
  std::memcpy(f->data + kFilerSignature, letters, 4);
}

// ---- object methods ----
Obj FilerNew(ClassIndex cls, Obj stream) {
  Obj f = SendAs<sel::NewFilter_t>(kClass_Filter, cls, stream);
  auto* st = new (std::nothrow) FilerState;
  if (!st) {
    ObjectFree(f);
    BadRequest();
  }
  ResetMaps(st);
  SetField<FilerState*>(f->data, kFilerState, st);
  return f;
}

Obj FilerClone(Obj f) {
  Obj copy = FilerNew(f->classIndex, Below(f));
  std::memcpy(copy->data + kFilerSignature, f->data + kFilerSignature, 4);
  SetField<int32_t>(copy->data, kFilterFlags, GetField<int32_t>(f->data, kFilterFlags));
  return copy;
}

void FilerFree(Obj f) {
  auto* st = GetField<FilerState*>(f->data, kFilerState);
  SetField<FilerState*>(f->data, kFilerState, nullptr);
  if (st) ReleaseReadObjects(st, false);
  delete st;
  SendAs<sel::Free_t>(kClass_Filter, f);
}

}  // namespace

namespace serial {
bool FilerBigEndianNumber(Method m) {
  return m == reinterpret_cast<Method>(&FilerWriteShort) || m == reinterpret_cast<Method>(&FilerWriteLong) ||
         m == reinterpret_cast<Method>(&FilerReadShort) || m == reinterpret_cast<Method>(&FilerReadLong);
}

int64_t FilerPayloadRemaining(Obj filer) {
  const auto* st = GetField<FilerState*>(filer->data, kFilerState);
  if (!st || st->payloadSize < 0) return -1;
  const int64_t buffered = Fill(filer) - Position(filer);
  return std::max<int64_t>(st->payloadSize - st->payloadLoaded + buffered, 0);
}
}  // namespace serial

int64_t FilerTrailingBytes(Obj filer) {
  const auto* st = filer ? GetField<FilerState*>(filer->data, kFilerState) : nullptr;
  return st ? st->trailingBytes : 0;
}

void InstallObjectFilter() {
  constexpr ClassIndex c = kClass_ObjectFilter;
  SetMethod<sel::NewFilter_t>(c, &FilerNew);
  SetMethod<sel::Clone_t>(c, &FilerClone);
  SetMethod<sel::Free_t>(c, &FilerFree);
  SetMethod<sel::MStreamRead_t>(c, &FilerStreamRead);
  SetMethod<sel::MStreamWrite_t>(c, &FilerStreamWrite);
  SetMethod<sel::MStreamClose_t>(c, &FilerStreamClose);
  SetMethod<sel::MStreamGetPosition_t>(c, &FilerStreamGetPosition);
  SetMethod<sel::MStreamWriteShort_t>(c, &FilerWriteShort);
  SetMethod<sel::MStreamWriteLong_t>(c, &FilerWriteLong);
  SetMethod<sel::MStreamReadShort_t>(c, &FilerReadShort);
  SetMethod<sel::MStreamReadLong_t>(c, &FilerReadLong);
  SetMethod<sel::MStreamReadObject_t>(c, &FilerReadObject);
  SetMethod<sel::MStreamWriteObject_t>(c, &FilerWriteObject);
  SetMethod<sel::FilerGetSignature_t>(c, &GetSignature);
  SetMethod<sel::FilerSetSignature_t>(c, &SetSignature);
  SetMethod<sel::FilerRead_t>(c, &FilerReadMethod);
  SetMethod<sel::FilerWrite_t>(c, &FilerWriteMethod);

  // The stored classes of the runtime: the tagged, keyed and hashed
  // dictionaries, lists, strings and names, bit arrays, and the boxed values.
  const ClassIndex stored[] = {kClass_TagDict, kClass_OODict, kClass_MDict, kClass_LLDict, kClass_LODict, kClass_OLDict,
                               kClass_ULArray, kClass_MList, kClass_MListExt, kClass_MString, kClass_MName,
                               kClass_HashLLDict, kClass_HashLODict, kClass_BitArray, kClass_Xform, kClass_PSString,
                               kClass_MesaReal, kClass_XInteger, kClass_XReal, kClass_MesaRect,
                               kClass_MesaPoint, kClass_StoredClass};
  for (ClassIndex cls : stored) DocumentClassAllow(cls);
}

Obj NewObjectFilter(Obj stream) {
  InstallSerialization();
  return ObjectRetain(Send<sel::NewFilter_t>(kClass_ObjectFilter, stream));
}

// ---- class and tag references ----
void FilerWriteClassRef(Obj filer, ClassIndex cls, bool withNumber) {
  FilerState* st = StateOf(filer);
  if (!ClassIsValid(cls)) BadRequest();
  if (withNumber) Send<sel::MStreamWriteShort_t>(filer, static_cast<int16_t>(cls));
  if (st->writtenClasses.test(cls)) return;
  st->writtenClasses.set(cls);
  const char* name = ClassNameOf(cls);
  const size_t length = std::strlen(name);
  if (length > 255) BadRequest();
  uint8_t bytes[256];
  bytes[0] = static_cast<uint8_t>(length);
  std::memcpy(bytes + 1, name, length);
  int32_t n = static_cast<int32_t>(length + 1);
  FilerStreamWrite(filer, &n, bytes);
  if (!withNumber) st->version = 2;
}

ClassIndex FilerReadClassRef(Obj filer, uint16_t number) {
  FilerState* st = StateOf(filer);
  const bool readHere = number == kNoClass;
  if (readHere) number = static_cast<uint16_t>(Send<sel::MStreamReadShort_t>(filer));
  if (!ClassIsValid(number)) BadDocument();  // 264 and above are no class of any file
  if (st->classMap[number] != kClassMapNone) return st->classMap[number];
  if (readHere || st->version > 1) {
    uint8_t length = 0;
    MStreamReadExact(filer, 1, &length);
    char name[256] = {};
    MStreamReadExact(filer, length, name);
    if (std::strlen(name) != length) BadDocument();
    const ClassIndex cls = ClassIndexByName(name);
    if (cls == kNoClass || !ClassIsValid(cls)) BadDocument();
    st->classMap[number] = cls;
    return cls;
  }
  return number;
}

void FilerWriteTagRef(Obj filer, uint16_t tag) {
  FilerState* st = StateOf(filer);
  Send<sel::MStreamWriteShort_t>(filer, static_cast<int16_t>(tag));
  if (tag <= kTagNamedOnce) {
    if (st->writtenTags.test(tag)) return;
    st->writtenTags.set(tag);
  }
  TagNameOfRoutine nameOf = gTagNameOf.load();
  Obj name = nameOf ? nameOf(tag) : nullptr;
  if (!name) BadRequest();  // a tag without a name cannot be read back
  Send<sel::MStreamWriteObject_t>(filer, name);
}

uint16_t FilerReadTagRef(Obj filer) {
  FilerState* st = StateOf(filer);
  const auto number = static_cast<uint16_t>(Send<sel::MStreamReadShort_t>(filer));
  if (number < kTagMapSize && st->tagMap[number] != kTagMapNone) return st->tagMap[number];
  Obj name = Send<sel::MStreamReadObject_t>(filer);
  if (!ObjectIsKindOf(name, kClass_MName)) BadDocument();
  TagNumberOfRoutine numberOf = gTagNumberOf.load();
  uint16_t tag = numberOf ? numberOf(name) : kTagNone;
  if (tag > kTagNone) tag = kTagNone;
  // The writer names the numbers up to 116 only once: their mapping is kept
  // whatever tag the name gives; higher numbers carry their name each time.
  if (number <= kTagNamedOnce) st->tagMap[number] = tag;
  return tag;
}

int FilerContainerVersion(Obj filer) { return StateOf(filer)->version; }

void FilerSetTagNames(TagNameOfRoutine nameOf, TagNumberOfRoutine numberOf) {
  gTagNameOf.store(nameOf);
  gTagNumberOf.store(numberOf);
}

void DocumentClassAllow(ClassIndex cls) {
  if (ClassIsValid(cls)) Allowed()[cls].store(true);
}

void DocumentClassForbid(ClassIndex cls) {
  if (ClassIsValid(cls)) Allowed()[cls].store(false);
}

bool DocumentClassAllowed(ClassIndex cls) { return ClassIsValid(cls) && Allowed()[cls].load(); }

// ---- files ----
namespace {

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) streams::RaiseErrno(errno);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) RaiseFailure(kFailShortWrite, 0);
  (void)err;
}

std::string TemporaryBeside(const std::string& path) {
  static std::atomic<uint32_t> counter{0};
  for (;;) {
    std::string candidate =
        path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    if (!FileExistsByPath(candidate)) return candidate;
  }
}

}  // namespace

void FilerWriteFile(Obj filer, Obj root, const std::string& path) {
  if (path.empty()) RaiseFailure(kFailFileNotFound, 0);
  const std::string temporary = TemporaryBeside(path);
  Obj stream = ObjectRetain(NewFileStreamForPath(temporary));
  try {
    Send<sel::MStreamOpen_t>(stream, kOpenWrite);
    Send<sel::FilerWrite_t>(filer, root, stream);
    Send<sel::MStreamClose_t>(stream);
    SyncFile(temporary);
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) streams::RaiseErrno(ec.value());
  } catch (...) {
    ObjectRelease(stream);
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    throw;
  }
  ObjectRelease(stream);
}

Obj FilerReadFile(Obj filer, const std::string& path) {
  Obj stream = ObjectRetain(NewFileStreamForPath(path));
  Obj root = nullptr;
  try {
    Send<sel::MStreamOpen_t>(stream, kOpenRead);
    root = Send<sel::FilerRead_t>(filer, stream);
    Send<sel::MStreamClose_t>(stream);
  } catch (...) {
    ObjectRelease(root);
    ObjectRelease(stream);
    throw;
  }
  ObjectRelease(stream);
  return root;
}

}  // namespace kip
