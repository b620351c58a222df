// Object records, blocks, reference counts and the class registry.
#include "kip/runtime/object.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/object_trace.h"
#include "class_layout.h"

// Present under the sanitizers: stale uses are printed with their stack.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace kip {
namespace {

// ---- the block ----
// In memory a block starts with a 16-byte header (back handle, logical size,
// capacity, padding) so that instance data is 16-byte aligned; the capacity
// recorded is the one the 12-byte header rule gives, and the bytes available
// after the header are capacity - 12, exactly as in the stored model.
constexpr size_t kPhysicalHeader = runtime_detail::kPhysicalHeader;

struct BlockHeader {
  uint32_t backHandle;
  int32_t size;
  int32_t capacity;
  uint32_t pad;
};
static_assert(sizeof(BlockHeader) == kPhysicalHeader);
static_assert(offsetof(BlockHeader, size) == 4, "object.h reads the size there");

BlockHeader* HeaderOf(const ObjectRec* obj) {
  return reinterpret_cast<BlockHeader*>(obj->data - kPhysicalHeader);
}

// Largest logical size a block may have: the capacity must fit in 32 bits.
constexpr int32_t kMaxObjectSize = std::numeric_limits<int32_t>::max() - 128;

uint8_t* AllocBlock(int32_t capacity) {
  void* p = std::malloc(static_cast<size_t>(capacity) - kBlockHeaderSize + kPhysicalHeader);
  return static_cast<uint8_t*>(p);
}

// ---- the record table ----
// Records live in fixed chunks so that they never move; a handle is the
// record's index + 1.  Freed handles are reused.
constexpr uint32_t kChunkBits = runtime_detail::kRecordChunkBits;
constexpr uint32_t kChunkSize = 1u << kChunkBits;

struct RecordTable {
  // Chunk pointers are published once and never change, so finding a record
  // by handle takes no lock (object.h's ObjectFromHandle reads them);
  // allocation and release are serialised.
  static constexpr uint32_t kMaxChunks = runtime_detail::kRecordChunks;
  std::mutex mutex;
  std::atomic<ObjectRec*>* const chunks = runtime_detail::gRecordChunks;
  std::vector<uint32_t> freeHandles;
  std::atomic<uint32_t>& used = runtime_detail::gHandlesUsed;  // handles handed out so far (live or free)
  size_t live = 0;
  // Stale-record tracing: freed records wait here instead of being reused
  // and keep their handle, so a late use can be named.
  std::atomic<bool> keep{false};
  std::vector<uint32_t> kept;

  ObjectRec* At(uint32_t handle) {
    const uint32_t index = handle - 1;
    return &chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)];
  }

  ObjectRec* Acquire() {
    std::lock_guard<std::mutex> lock(mutex);
    uint32_t handle;
    if (!freeHandles.empty()) {
      handle = freeHandles.back();
      freeHandles.pop_back();
    } else {
      const uint32_t next = used.load(std::memory_order_relaxed);
      const uint32_t chunk = next >> kChunkBits;
      if (chunk >= kMaxChunks) return nullptr;
      if (!chunks[chunk].load(std::memory_order_relaxed)) {
        auto* fresh = new (std::nothrow) ObjectRec[kChunkSize];
        if (!fresh) return nullptr;
        chunks[chunk].store(fresh, std::memory_order_release);
      }
      handle = next + 1;
      used.store(handle, std::memory_order_release);
    }
    ObjectRec* rec = At(handle);
    *rec = ObjectRec{};
    rec->handle = handle;
    ++live;
    return rec;
  }

  void Release(ObjectRec* rec) {
    std::lock_guard<std::mutex> lock(mutex);
    const uint32_t handle = rec->handle;
    *rec = ObjectRec{};
    if (keep) {
      rec->handle = handle;
      kept.push_back(handle);
    } else {
      freeHandles.push_back(handle);
    }
    --live;
  }
};

// Stale-record tracing from the environment (object_trace.h).
std::atomic<uint32_t> gTracedHandle{0};
bool gPrintStale = false;

RecordTable& Records() {
  static RecordTable* table = [] {
    auto* t = new RecordTable;  // lives until the program ends
    if (const char* v = std::getenv("KIP_TRACE_STALE"); v && *v == '1') {
      gPrintStale = true;
      t->keep = true;
    }
    if (const char* v = std::getenv("KIP_TRACE_HANDLE"))
      gTracedHandle = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    return t;
  }();
  return *table;
}

std::atomic<size_t> gStaleUses{0};
std::atomic<StaleUseHook> gStaleHook{nullptr};

const char* UseName(StaleUse use) {
  return use == StaleUse::Retain ? "retain" : use == StaleUse::Release ? "release" : "free";
}
void PrintStack() {
  if (__sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
}
// A retain, release or free of a record whose object is gone.
void NoteStale(const ObjectRec* obj, StaleUse use) {
  if (!Records().keep) return;
  ++gStaleUses;
  if (gPrintStale) {
    std::fprintf(stderr, "kip: %s of freed object record %u\n", UseName(use), obj->handle);
    PrintStack();
  }
  if (StaleUseHook hook = gStaleHook.load()) hook(obj->handle, use);
}
// KIP_TRACE_HANDLE: every operation on one record.
void NoteTraced(const ObjectRec* obj, const char* what) {
  const uint32_t traced = gTracedHandle.load(std::memory_order_relaxed);
  if (traced == 0 || obj->handle != traced) return;
  std::fprintf(stderr, "kip: %s of record %u (class %u, count %u)\n", what, obj->handle, obj->classIndex,
               obj->count);
  PrintStack();
}


// ---- the class registry ----
struct ClassRow {
  ClassIndex index;
  const char* name;
  int parent;
  const char* format;
  const char* indexedFormat;
};

constexpr ClassRow kClassRows[] = {
#define KIP_CLASS(INDEX, NAME, PARENT, ISIZE, ESIZE, FORMAT, IFORMAT) {INDEX, #NAME, PARENT, FORMAT, IFORMAT},
#include "kip/runtime/classes.def"
#undef KIP_CLASS
};
static_assert(sizeof(kClassRows) / sizeof(kClassRows[0]) == kClassCount,
              "the class registry must have one row per class index");

// The rows in force: the same table, constant-initialised.  The program never
// changes it; only a test that lends itself a class index (ClassReplaceLayout)
// replaces a row for the length of the test.
ClassRow gRows[] = {
#define KIP_CLASS(INDEX, NAME, PARENT, ISIZE, ESIZE, FORMAT, IFORMAT) {INDEX, #NAME, PARENT, FORMAT, IFORMAT},
#include "kip/runtime/classes.def"
#undef KIP_CLASS
};
std::atomic<uint32_t> gLayoutGeneration{0};
}  // namespace

std::atomic<ObjectRec*> runtime_detail::gRecordChunks[runtime_detail::kRecordChunks] = {};
std::atomic<uint32_t> runtime_detail::gHandlesUsed{0};

// The classes' sizes, kept only here (the inline accessors of object.h read
// them): constant-initialised from the class table, replaced with a row.
runtime_detail::ClassSizes runtime_detail::gClassSizes[kClassCount] = {
#define KIP_CLASS(INDEX, NAME, PARENT, ISIZE, ESIZE, FORMAT, IFORMAT) {ISIZE, ESIZE},
#include "kip/runtime/classes.def"
#undef KIP_CLASS
};
std::atomic<const runtime_detail::MethodSlot*> runtime_detail::gMethodSlots{nullptr};

namespace {

struct SelectorRow {
  Selector number;
  const char* name;
};
constexpr SelectorRow kSelectorRows[] = {
#define KIP_SELECTOR_NAME(NUMBER, NAME) {NUMBER, #NAME},
#include "kip/runtime/selectors.def"
#undef KIP_SELECTOR_NAME
};

constexpr bool RowsInOrder() {
  for (int i = 0; i < kClassCount; ++i) {
    if (kClassRows[i].index != i) return false;
    if (i == 0 ? kClassRows[i].parent != 0xFFFF : kClassRows[i].parent >= kClassCount) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "class rows must be in index order with valid parents");

struct Registry {
  using Slot = runtime_detail::MethodSlot;
  std::vector<Slot> slots;                        // kClassCount x kSelectorCount
  std::vector<std::vector<ClassIndex>> children;  // direct subclasses
  const char* selectorNames[kSelectorCount] = {};

  Registry() : slots(static_cast<size_t>(kClassCount) * kSelectorCount), children(kClassCount) {
    for (int i = 1; i < kClassCount; ++i) children[gRows[i].parent].push_back(static_cast<ClassIndex>(i));
    for (const SelectorRow& row : kSelectorRows) {
      if (row.number >= 0 && row.number < kSelectorCount) selectorNames[row.number] = row.name;
    }
  }

  Slot& At(ClassIndex cls, Selector sel) { return slots[static_cast<size_t>(cls) * kSelectorCount + sel]; }

  void Inherit(ClassIndex cls, Selector sel, const Slot& from) {
    for (ClassIndex child : children[cls]) {
      Slot& s = At(child, sel);
      if (s.own) continue;
      s.method = from.method;
      s.kind = from.kind;
      Inherit(child, sel, from);
    }
  }

  void Set(ClassIndex cls, Selector sel, Method m, MethodKind kind) {
    Slot& s = At(cls, sel);
    s.method = m;
    s.kind = kind;
    s.own = true;
    Inherit(cls, sel, s);
  }

  // Moves a class without subclasses under another parent; its table becomes
  // a copy of the new parent's (methods of its own are dropped).
  void Reparent(ClassIndex cls, ClassIndex oldParent, ClassIndex newParent) {
    auto& siblings = children[oldParent];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), cls), siblings.end());
    children[newParent].push_back(cls);
    for (Selector sel = 0; sel < kSelectorCount; ++sel) {
      Slot& s = At(cls, sel);
      s = At(newParent, sel);
      s.own = false;
    }
  }
};

void InstallRootMethods(Registry& r);

// The registry's slot table, published once the registry is made: a send
// reads its method from here without the registry's start-up check (the
// table is sized once and never moves).

Registry& Reg() {
  static Registry* registry = [] {
    auto* reg = new Registry;  // lives until the program ends
    InstallRootMethods(*reg);
    runtime_detail::gMethodSlots.store(reg->slots.data(), std::memory_order_release);
    return reg;
  }();
  return *registry;
}

// A slot before the table was published (the first send makes the
// registry); kept out of line so that the common path needs no frame.
[[gnu::noinline]] const Registry::Slot& SlotBeforeStart(ClassIndex cls, Selector sel) { return Reg().At(cls, sel); }
}  // namespace

Method runtime_detail::MethodBeforeStart(ClassIndex cls, Selector sel) { return SlotBeforeStart(cls, sel).method; }

namespace {

// ---- root methods ----
Obj RootClone(Obj self) {
  const int32_t size = ObjectGetSize(self);
  Obj copy = ObjectAlloc(size);
  copy->classIndex = self->classIndex;
  std::memcpy(copy->data, self->data, static_cast<size_t>(size));
  return copy;
}
void RootFree(Obj self) { ObjectDispose(self); }
Obj RootNew(ClassIndex cls) { return ObjectNew(cls, 0); }
Obj RootNewSetCap(ClassIndex cls, int32_t n) { return ObjectNew(cls, n); }
Obj RootGetNext(Obj) { return nullptr; }
void RootPerformEach(Obj self, Selector sel, intptr_t arg) { ObjectPerformEach(self, sel, arg); }
void RootPerformFirst(Obj self, Selector sel, intptr_t arg) { ObjectPerformFirst(self, sel, arg); }
int RootCompare(Obj a, Obj b) {
  if (a == b) return 0;
  return a < b ? -1 : 1;
}

template <typename S>
void SetRoot(Registry& r, typename S::Sig::Fn fn) {
  r.Set(0, S::number, reinterpret_cast<Method>(fn), MethodKind::Real);
}

void InstallRootMethods(Registry& r) {
  SetRoot<sel::Clone_t>(r, &RootClone);
  SetRoot<sel::Free_t>(r, &RootFree);
  SetRoot<sel::New_t>(r, &RootNew);
  SetRoot<sel::NewSetCap_t>(r, &RootNewSetCap);
  SetRoot<sel::ObjectGetNext_t>(r, &RootGetNext);
  SetRoot<sel::ObjectPerformEach_t>(r, &RootPerformEach);
  SetRoot<sel::ObjectPerformFirst_t>(r, &RootPerformFirst);
  SetRoot<sel::_Compare_t>(r, &RootCompare);
}

}  // namespace

// ---- handles ----
uint32_t ObjectHandle(const ObjectRec* obj) { return obj ? obj->handle : 0; }
size_t ObjectLiveCount() {
  RecordTable& t = Records();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.live;
}

// ---- allocation and size ----
Obj ObjectAlloc(int32_t size) {
  if (size < 0 || size > kMaxObjectSize) RaiseFailure(kFailNoMemory, 0);
  const int32_t capacity = ObjectCapacityFor(size);
  uint8_t* block = AllocBlock(capacity);
  if (!block) RaiseFailure(kFailNoMemory, 0);
  ObjectRec* rec = Records().Acquire();
  if (!rec) {
    std::free(block);
    RaiseFailure(kFailNoMemory, 0);
  }
  auto* header = reinterpret_cast<BlockHeader*>(block);
  header->backHandle = rec->handle;
  header->size = size;
  header->capacity = capacity;
  header->pad = 0;
  rec->data = block + kPhysicalHeader;
  std::memset(rec->data, 0, static_cast<size_t>(size));
  rec->classIndex = kRawClass;
  rec->count = 0;
  NoteTraced(rec, "allocation");
  return rec;
}

void ObjectDispose(Obj obj) {
  if (!obj || !obj->data) return;
  NoteTraced(obj, "disposal");
  std::free(obj->data - kPhysicalHeader);
  Records().Release(obj);
}

int32_t ObjectGetCapacity(const ObjectRec* obj) { return HeaderOf(obj)->capacity; }

void ObjectSetSize(Obj obj, int32_t size) {
  if (size < 0 || size > kMaxObjectSize) RaiseFailure(kFailNoMemory, 0);
  BlockHeader* header = HeaderOf(obj);
  if (header->capacity < size + kBlockHeaderSize) {
    // A block that outgrows its capacity grows by half again at least, so a
    // record filled element by element (an array appended to, a table's
    // bytes copied in) is copied a logarithmic number of times, not once
    // per 64 bytes.
    const int64_t grown = static_cast<int64_t>(header->capacity) + header->capacity / 2;
    const int64_t cap = std::min<int64_t>(grown, static_cast<int64_t>(kMaxObjectSize) - kBlockHeaderSize);
    const int32_t capacity = std::max(ObjectCapacityFor(size), ObjectCapacityFor(static_cast<int32_t>(cap)));
    void* p = std::realloc(header, static_cast<size_t>(capacity) - kBlockHeaderSize + kPhysicalHeader);
    if (!p) RaiseFailure(kFailNoMemory, 0);  // the old block stays as it was
    header = static_cast<BlockHeader*>(p);
    header->capacity = capacity;
    header->backHandle = obj->handle;
    obj->data = static_cast<uint8_t*>(p) + kPhysicalHeader;
  }
  header->size = size;
}

namespace {
int32_t SizeForCount(ClassIndex cls, int32_t n) {
  const int64_t size = static_cast<int64_t>(ClassInstanceSize(cls)) +
                       static_cast<int64_t>(n) * ClassElementSize(cls);
  if (n < 0 || size > kMaxObjectSize) RaiseFailure(kFailNoMemory, 0);
  return static_cast<int32_t>(size);
}
}  // namespace

Obj ObjectNew(ClassIndex cls, int32_t n) {
  if (!ClassIsValid(cls)) RaiseFailure(kFailNoMemory, 0);
  const int32_t size = n != 0 ? SizeForCount(cls, n) : ClassInstanceSize(cls);
  Obj obj = ObjectAlloc(size);
  obj->classIndex = cls;
  SetField<uint16_t>(obj->data, 0, cls);
  return obj;
}

void ObjectSetCount(Obj obj, int32_t n) {
  const int32_t size = SizeForCount(obj->classIndex, n);
  if (size != ObjectGetSize(obj)) ObjectSetSize(obj, size);
}

void ObjectSetCountClear(Obj obj, int32_t n) {
  const int32_t old = ObjectGetSize(obj);
  const int32_t size = SizeForCount(obj->classIndex, n);
  if (size == old) return;
  ObjectSetSize(obj, size);
  if (size > old) std::memset(obj->data + old, 0, static_cast<size_t>(size - old));
}


// ---- stale-record tracing ----
void ObjectTraceStale(bool on) {
  RecordTable& t = Records();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (on && !t.keep) gStaleUses = 0;
  t.keep = on;
  if (on) return;
  // The kept records go back to the free list, nameless again.
  for (uint32_t handle : t.kept) {
    t.At(handle)->handle = 0;
    t.freeHandles.push_back(handle);
  }
  t.kept.clear();
}
bool ObjectTracingStale() { return Records().keep; }
size_t ObjectStaleUses() { return gStaleUses.load(); }
void SetStaleUseHook(StaleUseHook hook) { gStaleHook = hook; }

// ---- references ----
namespace {
// A raw block has no class to send Free to: it is disposed of directly.
void FreeObject(Obj obj) {
  if (ClassIsValid(obj->classIndex)) {
    Send<sel::Free_t>(obj);
  } else {
    ObjectDispose(obj);
  }
}
}  // namespace

// A record whose object was freed has no data; retaining, releasing or
// freeing it again (an over-release through a stale pointer) does nothing.
Obj ObjectRetain(Obj obj) {
  if (!obj) return obj;
  if (!obj->data) {
    NoteStale(obj, StaleUse::Retain);
    return obj;
  }
  NoteTraced(obj, "retain");
  if (obj->count < kPermanentCount) ++obj->count;
  return obj;
}

void ObjectRelease(Obj obj) {
  if (!obj) return;
  if (!obj->data) return NoteStale(obj, StaleUse::Release);
  NoteTraced(obj, "release");
  if (obj->count >= kPermanentCount) return;
  obj->count = static_cast<uint16_t>(obj->count - 1);
  if (obj->count == 0) FreeObject(obj);
}

void ObjectFree(Obj obj) {
  if (!obj) return;
  if (!obj->data) return NoteStale(obj, StaleUse::Free);
  NoteTraced(obj, "free");
  FreeObject(obj);
}

void ObjectReleaseRef(Obj* variable) {
  Obj obj = *variable;
  *variable = nullptr;
  ObjectRelease(obj);
}

void ObjectFreeRef(Obj* variable) {
  Obj obj = *variable;
  *variable = nullptr;
  ObjectFree(obj);
}

// ---- identity and comparison ----
void ObjectSwap(Obj a, Obj b) {
  std::swap(a->data, b->data);
  std::swap(a->classIndex, b->classIndex);
  std::swap(a->count, b->count);
  HeaderOf(a)->backHandle = a->handle;
  HeaderOf(b)->backHandle = b->handle;
}

int ObjectCompare(Obj a, Obj b) {
  if (a == b) return 0;
  if (!b) return 1;
  if (!a) return -1;
  return Send<sel::_Compare_t>(a, b);
}

// ---- classes and selectors ----

MethodKind ClassMethodKind(ClassIndex cls, Selector sel) {
  if (!ClassIsValid(cls) || sel < 0 || sel >= kSelectorCount) return MethodKind::None;
  return Reg().At(cls, sel).kind;
}

void ClassSetMethodRaw(ClassIndex cls, Selector sel, Method m, MethodKind kind) {
  if (!ClassIsValid(cls) || sel < 0 || sel >= kSelectorCount) return;
  Reg().Set(cls, sel, m, kind);
}

uint32_t ClassLastSelector(ClassIndex cls) {
  if (!ClassIsValid(cls)) return 0;
  Registry& r = Reg();
  for (Selector s = kSelectorCount - 1; s > 0; --s) {
    if (r.At(cls, s).kind != MethodKind::None) return static_cast<uint32_t>(s);
  }
  return 0;
}

Method MethodLookup(ClassIndex cls, Selector sel) {
  if (!ClassIsValid(cls) || static_cast<unsigned>(sel) >= static_cast<unsigned>(kSelectorCount)) return nullptr;
  const Registry::Slot* slots = runtime_detail::gMethodSlots.load(std::memory_order_acquire);
  const auto& slot = slots ? slots[static_cast<size_t>(cls) * kSelectorCount + static_cast<size_t>(sel)]
                           : SlotBeforeStart(cls, sel);
  if (slot.kind == MethodKind::None || slot.kind == MethodKind::Empty) return nullptr;
  return slot.method;
}

bool ClassRespondsTo(ClassIndex cls, Selector sel) { return MethodLookup(cls, sel) != nullptr; }
bool ObjectRespondsTo(const ObjectRec* obj, Selector sel) {
  return obj && ClassRespondsTo(obj->classIndex, sel);
}

bool ObjectSameClass(const ObjectRec* a, const ObjectRec* b) {
  return a && b && a->classIndex == b->classIndex;
}

namespace {
// Each class's ancestors (itself included) as bits, from the rows: asked on
// nearly every message an editor object gets, a bit test where the walk up
// the parents took a dozen steps.  Made from the rows at start-up (a
// question asked before that walks the parents) and again whenever a row
// changes (ClassReplaceLayout).
using AncestorBits = std::bitset<kClassCount>;
bool WalkIsKindOf(int cls, int ancestor) {
  int c = cls;
  for (int guard = 0; ClassIsValid(c) && guard <= kClassCount; ++guard) {
    if (c == ancestor) return true;
    c = gRows[c].parent;
  }
  return false;
}
AncestorBits* MakeAncestry() {
  auto* table = new AncestorBits[kClassCount];  // lives as long as the class table
  for (int cls = 0; cls < kClassCount; ++cls)
    for (int ancestor = 0; ancestor < kClassCount; ++ancestor)
      if (WalkIsKindOf(cls, ancestor)) table[cls].set(static_cast<size_t>(ancestor));
  return table;
}
AncestorBits* gAncestry = nullptr;
[[maybe_unused]] const bool gAncestryMade = (gAncestry = MakeAncestry(), true);
void RemakeAncestry() {
  AncestorBits* fresh = MakeAncestry();
  if (gAncestry == nullptr) {
    gAncestry = fresh;
    return;
  }
  std::copy(fresh, fresh + kClassCount, gAncestry);
  delete[] fresh;
}
}  // namespace

bool ClassIsKindOf(ClassIndex cls, ClassIndex ancestor) {
  if (!ClassIsValid(cls) || !ClassIsValid(ancestor)) return false;
  if (const AncestorBits* table = gAncestry) [[likely]]
    return table[cls].test(static_cast<size_t>(ancestor));
  return WalkIsKindOf(cls, ancestor);
}

namespace {
// Attributes that belong to a class's row from the start, whatever has been
// installed: the stored byte layout of strings and bitmaps and the filer.
struct AttributeRow {
  ClassIndex cls;
  uint8_t attributes;
};
constexpr AttributeRow kAttributeRows[] = {
    {kClass_MString, kClassAttrByteStore},
    {kClass_Bitmap, kClassAttrByteStore},
    {kClass_ObjectFilter, kClassAttrFiler},
};
struct Attributes {
  std::atomic<uint8_t> bits[kClassCount];
  Attributes() {
    for (auto& b : bits) b.store(0, std::memory_order_relaxed);
    for (const AttributeRow& r : kAttributeRows) bits[r.cls].store(r.attributes, std::memory_order_relaxed);
  }
};
Attributes& AttributeTable() {
  static Attributes table;
  return table;
}
}  // namespace

void ClassSetAttribute(ClassIndex cls, ClassAttribute attribute) {
  if (!ClassIsValid(cls)) RaiseFailure(kFailNoMemory, 0);
  AttributeTable().bits[cls].fetch_or(attribute, std::memory_order_relaxed);
}

bool ClassHasAttribute(ClassIndex cls, ClassAttribute attribute) {
  int c = cls;
  for (int guard = 0; ClassIsValid(c) && guard <= kClassCount; ++guard) {
    if (AttributeTable().bits[c].load(std::memory_order_relaxed) & attribute) return true;
    c = gRows[c].parent;
  }
  return false;
}

bool ObjectIsKindOf(const ObjectRec* obj, ClassIndex cls) {
  return obj && ClassIsKindOf(obj->classIndex, cls);
}

ClassIndex ClassParent(ClassIndex cls) {
  return ClassIsValid(cls) ? static_cast<ClassIndex>(gRows[cls].parent) : kNoParent;
}
const char* ClassNameOf(ClassIndex cls) { return ClassIsValid(cls) ? gRows[cls].name : ""; }
const char* ObjectClassName(const ObjectRec* obj) { return obj ? ClassNameOf(obj->classIndex) : "Nil"; }

const char* ClassFormatOf(ClassIndex cls, const char* key) {
  if (!ClassIsValid(cls) || !key) return nullptr;
  if (std::strcmp(key, "format") == 0) return gRows[cls].format;
  if (std::strcmp(key, "indexed_format") == 0) return gRows[cls].indexedFormat;
  return nullptr;
}
const char* ObjectClassFormat(const ObjectRec* obj, const char* key) {
  return obj ? ClassFormatOf(obj->classIndex, key) : nullptr;
}

ClassIndex ClassIndexByName(const char* name) {
  if (!name) return kNoClass;
  for (const ClassRow& row : gRows) {
    if (std::strcmp(row.name, name) == 0) return row.index;
  }
  return kNoClass;
}

Obj ClassDescendants(ClassIndex cls) {
  std::vector<uint16_t> found;
  for (int i = 0; i < kClassCount; ++i) {
    if (ClassIsKindOf(static_cast<ClassIndex>(i), cls)) found.push_back(static_cast<uint16_t>(i));
  }
  Obj list = ObjectAlloc(static_cast<int32_t>(found.size() * sizeof(uint16_t)));
  if (!found.empty()) std::memcpy(list->data, found.data(), found.size() * sizeof(uint16_t));
  return list;
}

std::string SelectorName(Selector sel) {
  if (sel < 0 || sel >= kSelectorCount) return {};
  const char* name = Reg().selectorNames[sel];
  return name ? name : "";
}

void SelectorNameOf(Selector sel, char* buffer, size_t size) {
  if (!buffer || size == 0 || sel < 0 || sel >= kSelectorCount) return;
  std::snprintf(buffer, size, "%s", SelectorName(sel).c_str());
}

Selector SelectorByName(const char* name) {
  if (!name) return -1;
  for (const SelectorRow& row : kSelectorRows) {
    if (std::strcmp(row.name, name) == 0) return row.number;
  }
  return -1;
}

void ClassTraceLine(char* buffer, size_t size, const char* first, const char* second, int cls) {
  if (!buffer || size == 0) return;
  std::snprintf(buffer, size, "%s\t-\t%s\t-\t%s", first ? first : "", second ? second : "",
                ClassIsValid(cls) ? gRows[cls].name : "(bad class_index)");
}

uint32_t ClassLayoutGeneration() { return gLayoutGeneration.load(std::memory_order_acquire); }

ClassLayout ClassReplaceLayout(ClassIndex cls, const ClassLayout& layout) {
  Registry& r = Reg();
  if (cls == 0 || !ClassIsValid(cls) || !ClassIsValid(layout.parent) || layout.parent == cls ||
      ClassIsKindOf(layout.parent, cls) || !r.children[cls].empty() || !layout.name ||
      layout.instanceSize < 2 || layout.elementSize < 0) {
    RaiseFailure(kFailNoMemory, 0);
  }
  ClassRow& row = gRows[cls];
  const runtime_detail::ClassSizes sizes = runtime_detail::gClassSizes[cls];
  const ClassLayout previous{row.name, static_cast<ClassIndex>(row.parent), sizes.instanceSize,
                             sizes.elementSize, row.format, row.indexedFormat};
  const auto oldParent = static_cast<ClassIndex>(row.parent);
  row.name = layout.name;
  row.parent = layout.parent;
  runtime_detail::gClassSizes[cls] = {layout.instanceSize, layout.elementSize};
  row.format = layout.format;
  row.indexedFormat = layout.indexedFormat;
  r.Reparent(cls, oldParent, layout.parent);
  RemakeAncestry();
  gLayoutGeneration.fetch_add(1, std::memory_order_acq_rel);
  return previous;
}

[[noreturn]] void RaiseMissingMethod(ClassIndex, Selector) { RaiseFailure(kFailNoMemory, 0); }

void ObjectPerformFirst(Obj obj, Selector sel, intptr_t argument) {
  using Fn = void (*)(Obj, intptr_t);
  for (Obj o = obj; o; o = Send<sel::ObjectGetNext_t>(o)) {
    if (ClassRespondsTo(o->classIndex, sel)) {
      reinterpret_cast<Fn>(ClassMethodAt(o->classIndex, sel))(o, argument);
      return;
    }
  }
}

void ObjectPerformEach(Obj obj, Selector sel, intptr_t argument) {
  using Fn = void (*)(Obj, intptr_t);
  for (Obj o = obj; o; o = Send<sel::ObjectGetNext_t>(o)) {
    if (ClassRespondsTo(o->classIndex, sel)) {
      reinterpret_cast<Fn>(ClassMethodAt(o->classIndex, sel))(o, argument);
    }
  }
}

}  // namespace kip
