// TagDict: typed entries under numbered tags, their reading and writing by
// tag name, and the typed accessors over them.
#include "kip/runtime/tag_dict.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/bit_array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/sort.h"
#include "kip/runtime/tag_dict_direct.h"
#include "kip/runtime/tag_names.h"
#include "kip/runtime/value_classes.h"

namespace kip {
namespace {

// Keeps a dictionary as an object whose elements are entries of tag, flags and value, sorted by
// tag with each tag once. Getters find an entry by binary search and treat an object of the wrong
// class as absent; puts and removals keep the order and the reference counts of owned objects in
// step. Writing goes through the document filer by tag name, and reading drops entries that do not
// fit and restores the order. InstallTagDictClass wires the methods into the class, and the typed
// accessors at the end build on them. Direct element access must keep both the order and the
// counts intact.
constexpr int32_t kEntrySize = 8;

// ---- entries ----
int32_t Count(const ObjectRec* d) { return ArrayLiveCount(d); }

// Checks against the element count, not the live count, and returns a copy: changes reach the
// dictionary only through Store.
TagEntry Load(const ObjectRec* d, int32_t i) {
  if (i < 0 || i >= ObjectGetCount(d)) RaiseFailure(kFailNoMemory, 0);
  TagEntry e;
  std::memcpy(&e, ObjectGetElements(d->data) + static_cast<ptrdiff_t>(i) * kEntrySize, sizeof e);
  return e;
}
// Copies the bytes only. Retaining the new object and releasing the old one is up to the caller.
void Store(Obj d, int32_t i, const TagEntry& e) {
  if (i < 0 || i >= ObjectGetCount(d)) RaiseFailure(kFailNoMemory, 0);
  std::memcpy(ObjectGetElements(d) + static_cast<ptrdiff_t>(i) * kEntrySize, &e, sizeof e);
}

uint16_t TypeOf(uint16_t flags) { return flags & kTagTypeMask; }
// Tells whether the entry owns its object; every retain and release of a stored value depends on
// it.
bool IsStrong(uint16_t flags) { return (flags & kTagStrongMask) == kTagTypeObj; }
bool Descending(const ObjectRec* d) { return SortableGetKey(d) != 0; }

// The order of two tags in a dictionary: negative when a comes first.
int CompareTags(bool descending, uint16_t a, uint16_t b) {
  // Taken as int, so the difference of two 16-bit tags cannot wrap. Tags 3 and 10 give -7, or 7 in
  // a descending dictionary.
  const int c = static_cast<int>(a) - static_cast<int>(b);
  return descending ? -c : c;
}

// Binary search for a tag: found, with its index (and the entry, when
// asked), or the insertion index.
bool Find(const ObjectRec* d, uint16_t tag, int32_t* position, TagEntry* found = nullptr) {
  const bool descending = Descending(d);
  int32_t lo = 0;
  int32_t hi = Count(d) - 1;
  // The live count never exceeds the element count, so every index the
  // search reads is in range: the entries are read in place.
  const uint8_t* base = hi >= 0 ? ObjectGetElements(d->data) : nullptr;
  // With tags 10, 20, 30 and a search for 25, lo moves to 2 after the 20, hi to 1 after the 30,
  // and lo = 2 is where 25 belongs.
  while (hi >= lo) {
    const int32_t mid = lo + (hi - lo) / 2;
    TagEntry e;
    std::memcpy(&e, base + static_cast<ptrdiff_t>(mid) * kEntrySize, sizeof e);
    const int c = CompareTags(descending, tag, e.tag);
    if (c == 0) {
      *position = mid;
      if (found) *found = e;
      return true;
    }
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  *position = lo;
  return false;
}

// ---- the class each tag holds ----
std::array<std::atomic<ClassIndex>, kTagCount>& ValueClasses() {
  // A slot of 0 puts no limit on the tag. Each slot stands alone, so relaxed loads and stores are
  // enough.
  static std::array<std::atomic<ClassIndex>, kTagCount> classes{};
  return classes;
}

// A null object, a tag beyond the table and a tag without a class all pass; subclasses of the
// class fit as well.
bool ValueFits(uint16_t tag, Obj value) {
  if (!value || tag >= kTagCount) return true;
  const ClassIndex cls = ValueClasses()[tag].load(std::memory_order_relaxed);
  return cls == 0 || ObjectIsKindOf(value, cls);
}

// The entry under a tag as the getters see it: an object of a class the tag
// does not hold reads as absent.
bool Lookup(const ObjectRec* d, uint16_t tag, TagEntry* out) {
  int32_t position = 0;
  TagEntry e;
  if (!Find(d, tag, &position, &e)) return false;
  // The entry itself stays in the dictionary. Find still sees it, so it can be replaced or
  // removed.
  if (TypeOf(e.flags) == kTagTypeObj && !ValueFits(tag, ObjectFromHandle(static_cast<uint32_t>(e.value)))) {
    return false;
  }
  *out = e;
  return true;
}

// A 16.16 value rounded to the nearest integer, halves away from zero, in
// 32 bits (-32768 to 32768).
int32_t RoundFixed(Fixed v) {
  // Widened first, because the smallest 32-bit value has no 32-bit negative. 1.5 is 0x18000 and
  // rounds to 2, and -1.5 to -2.
  const int64_t x = v;
  return static_cast<int32_t>(x >= 0 ? (x + 0x8000) >> 16 : -((-x + 0x8000) >> 16));
}
// An integer as a 16.16 value, saturated at the ends of the range.
Fixed LongToFixed(int32_t v) {
  // 40000 times 65536 is 2621440000, above the 32-bit range, so it becomes the largest Fixed.
  const int64_t x = static_cast<int64_t>(v) * 65536;
  return static_cast<Fixed>(std::clamp<int64_t>(x, std::numeric_limits<Fixed>::min(),
                                                std::numeric_limits<Fixed>::max()));
}

int32_t GetTyped(Obj d, uint16_t tag, uint16_t wanted, uint16_t* outType) {
  TagEntry e;
  // An absent tag gives 0 and leaves outType untouched, which is how TagDictTransformEntry tells
  // absence from a stored 0.
  if (!Lookup(d, tag, &e)) return 0;
  const uint16_t type = TypeOf(e.flags);
  if (outType) *outType = type;
  if (wanted == type || wanted == kTagTypeAny) return e.value;
  if (wanted == kTagTypeLong && type == kTagTypeMReal) return RoundFixed(e.value);
  if (wanted == kTagTypeMReal && type == kTagTypeLong) return LongToFixed(e.value);
  // An object reference is no number, and a number no object.
  if (type == kTagTypeObj || wanted == kTagTypeObj) return 0;
  // Other pairs of number types, such as a class read as a long, give the stored bits unchanged.
  return e.value;
}

// Stores an entry into an existing slot: the sticky bits of the old entry
// carry over, a strong new value is retained before a strong old one is
// released (storing the same object again is safe).
void SetEntry(Obj d, int32_t i, TagEntry* entry) {
  // Whatever the slot holds is taken as the old entry and released when strong, so the slot must
  // already contain a readable entry.
  const TagEntry old = Load(d, i);
  TagEntry e = *entry;
  if (old.flags & kTagTransient) e.flags |= kTagTransient;
  if (old.flags & kTagWeak) {
    e.flags |= kTagWeak;
    // The caller's entry learns that the reference is weak; the transient bit goes into the stored
    // copy only.
    entry->flags |= kTagWeak;
  }
  // Stored before any count changes, so code run by the release of the old object finds the new
  // entry in place.
  Store(d, i, e);
  if (IsStrong(e.flags)) ObjectRetain(ObjectFromHandle(static_cast<uint32_t>(e.value)));
  if (IsStrong(old.flags)) ObjectRelease(ObjectFromHandle(static_cast<uint32_t>(old.value)));
}

void PutEntryIn(Obj d, TagEntry entry, uint16_t flags, int32_t value) {
  int32_t position = 0;
  const bool found = Find(d, entry.tag, &position);
  // Leaves the old entry entirely alone, its flags included.
  if (found && (flags & kTagPutIfAbsent)) return;
  if (found) {
    const int op = (flags & kTagOpMask) >> 8;
    const TagEntry old = Load(d, position);
    // An operation combines with a numeric entry; an object reference is
    // never combined (the bits would name some unrelated object): the put
    // replaces it.
    if (op != 0 && TypeOf(old.flags) != kTagTypeObj) {
      // Keeps the old type and flags and replaces only the value. An old 12 combined with 10 gives
      // 8, 14 or 6, in the order of the branches. With no entry to combine with, the put stores
      // its own value.
      entry = old;
      if (op == 3) {
        entry.value = old.value & value;
      } else if (op == 1) {
        entry.value = old.value | value;
      } else {
        entry.value = old.value ^ value;
      }
    }
  } else {
    // Opens a slot at the insertion index from Find, which keeps the tags in order.
    ArrayShift(d, position, 1);
  }
  SetEntry(d, position, &entry);
}

void PutEntry(Obj d, uint16_t tag, uint16_t flags, int32_t value) {
  // The mask keeps instructions to the put, such as the operation, out of the stored flags.
  const TagEntry entry{tag, static_cast<uint16_t>(flags & kTagStoredMask), value};
  // Adopting applies to owned objects only; for a number or a weak reference the bit has no
  // effect.
  const bool adopt = (flags & kTagPutAdopt) && (flags & kTagStrongMask) == kTagTypeObj;
  // An adopted object is held for the put and let go after it: owned by the
  // dictionary alone when stored, freed when not.
  Obj adopted = adopt ? ObjectRetain(ObjectFromHandle(static_cast<uint32_t>(value))) : nullptr;
  try {
    PutEntryIn(d, entry, flags, value);
  } catch (...) {
    // The hold is dropped on failure too, so the caller has nothing to release after a put that
    // raised.
    ObjectRelease(adopted);
    throw;
  }
  ObjectRelease(adopted);
}

// Releases the strong values of a list of entries, every one even when a
// release fails; the first failure is raised again afterwards.
void ReleaseStrong(const std::vector<TagEntry>& entries) {
  bool failed = false;
  Failure first(0, 0);
  for (const TagEntry& e : entries) {
    if (!IsStrong(e.flags)) continue;
    try {
      ObjectRelease(ObjectFromHandle(static_cast<uint32_t>(e.value)));
    } catch (const Failure& f) {
      if (!failed) first = f;
      failed = true;
    }
  }
  if (failed) throw first;
}

// After reading: entries in the order of their tags, each tag once (the
// first entry read is kept, the values of the others released).
void RepairOrder(Obj d) {
  const int32_t n = Count(d);
  const bool descending = Descending(d);
  bool ordered = true;
  // Only a strictly rising order passes, so a repeated tag also leads to the repair below. Entries
  // already in order cost no copy.
  for (int32_t i = 1; i < n && ordered; ++i) ordered = CompareTags(descending, Load(d, i - 1).tag, Load(d, i).tag) < 0;
  if (ordered) return;
  std::vector<TagEntry> entries;
  for (int32_t i = 0; i < n; ++i) entries.push_back(Load(d, i));
  // Stable, so among equal tags the one read first stays first and is the one kept.
  std::stable_sort(entries.begin(), entries.end(), [&](const TagEntry& a, const TagEntry& b) {
    return CompareTags(descending, a.tag, b.tag) < 0;
  });
  std::vector<TagEntry> kept;
  std::vector<TagEntry> dropped;
  for (const TagEntry& e : entries) {
    if (!kept.empty() && kept.back().tag == e.tag) {
      dropped.push_back(e);
    } else {
      kept.push_back(e);
    }
  }
  // Entries only change places here and their references are already counted, so the plain Store
  // is right and SetEntry would count them again.
  for (size_t i = 0; i < kept.size(); ++i) Store(d, static_cast<int32_t>(i), kept[i]);
  // Shortened before the releases, so nothing reached from them finds a dropped entry.
  Send<sel::AtomSetSize_t>(d, static_cast<int32_t>(kept.size()));
  ReleaseStrong(dropped);
}

// ---- methods ----
bool KnownMethod(Obj self, uint16_t tag) {
  TagEntry e;
  return Lookup(self, tag, &e);
}
Obj GetMethod(Obj self, uint16_t tag) {
  return ObjectFromHandle(static_cast<uint32_t>(GetTyped(self, tag, kTagTypeObj, nullptr)));
}
int32_t GetLongMethod(Obj self, uint16_t tag) { return GetTyped(self, tag, kTagTypeLong, nullptr); }
Fixed GetMRealMethod(Obj self, uint16_t tag) { return GetTyped(self, tag, kTagTypeMReal, nullptr); }
ClassIndex GetClassMethod(Obj self, uint16_t tag) {
  return static_cast<ClassIndex>(GetTyped(self, tag, kTagTypeClass, nullptr));
}
int32_t GetAnyMethod(Obj self, uint16_t tag, uint16_t* type) { return GetTyped(self, tag, kTagTypeAny, type); }
int32_t GetNOIDMethod(Obj self, uint16_t tag) { return GetTyped(self, tag, kTagTypeAny, nullptr); }

// The typed puts replace the type bits in flags with their own and pass on the rest, such as the
// operation or put-if-absent bits.
void PutLongMethod(Obj self, uint16_t tag, uint16_t flags, int32_t v) {
  PutEntry(self, tag, static_cast<uint16_t>((flags & ~kTagTypeMask) | kTagTypeLong), v);
}
void PutMRealMethod(Obj self, uint16_t tag, uint16_t flags, Fixed v) {
  PutEntry(self, tag, static_cast<uint16_t>((flags & ~kTagTypeMask) | kTagTypeMReal), v);
}
void PutClassMethod(Obj self, uint16_t tag, uint16_t flags, ClassIndex cls) {
  PutEntry(self, tag, static_cast<uint16_t>((flags & ~kTagTypeMask) | kTagTypeClass), cls);
}
void PutObjMethod(Obj self, uint16_t tag, uint16_t flags, Obj v) {
  PutEntry(self, tag, static_cast<uint16_t>((flags & ~kTagTypeMask) | kTagTypeObj),
           static_cast<int32_t>(ObjectHandle(v)));
}
// The type comes from the caller's flags, so value must match it: for an object it is a handle.
void PutAnyMethod(Obj self, uint16_t tag, uint16_t flags, int32_t v) { PutEntry(self, tag, flags, v); }

void RemoveMethod(Obj self, uint16_t tag) {
  int32_t position = 0;
  // Uses Find, not Lookup, so an entry that the getters hide can still be removed.
  if (!Find(self, tag, &position)) return;
  const TagEntry old = Load(self, position);
  // The entry is gone before its object is released, so code run by the release sees a complete
  // dictionary without it.
  ArrayShift(self, position, -1);
  if (IsStrong(old.flags)) ObjectRelease(ObjectFromHandle(static_cast<uint32_t>(old.value)));
}

void ChangedMethod(Obj self, uint16_t tag) { Send<sel::DictChanged_t>(self, TagNameOf(tag)); }

// Empties the dictionary, then releases the strong values from the last
// entry to the first.
void RemoveAllMethod(Obj self) {
  std::vector<TagEntry> held;
  for (int32_t i = Count(self) - 1; i >= 0; --i) held.push_back(Load(self, i));
  // Emptied before anything is released: objects going away find no entry that still names them.
  Send<sel::AtomSetSize_t>(self, 0);
  ReleaseStrong(held);
}

Obj CloneMethod(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  // The base clone copies handles without counting them. Each owned object needs a reference for
  // the copy, or both dictionaries would release the same one.
  for (int32_t i = 0; i < Count(copy); ++i) {
    const TagEntry e = Load(copy, i);
    if (IsStrong(e.flags)) ObjectRetain(ObjectFromHandle(static_cast<uint32_t>(e.value)));
  }
  return copy;
}

// Overwrites the slot as it stands and does not sort. The tag in record must belong at this index,
// or later searches miss entries.
void SetIndexItemMethod(Obj self, int32_t at, const void* record) {
  TagEntry e;
  std::memcpy(&e, record, sizeof e);
  // Stricter than the check in Load, which would allow slots beyond the live entries.
  if (at < 0 || at >= Count(self)) RaiseFailure(kFailNoMemory, 0);
  SetEntry(self, at, &e);
}

// ---- the generic sort engine's routines (FindItem, Sort) ----
struct SortState {
  uint16_t key = 0;
  bool descending = false;
};
// The sort callbacks receive only the array and an index, so key and direction travel here. One
// copy per thread keeps sorts on different threads apart.
thread_local SortState tSort;

uint16_t TagAt(void* array, int32_t i) {
  return GetField<uint16_t>(static_cast<uint8_t*>(array) + static_cast<ptrdiff_t>(i) * kEntrySize, 0);
}
// Compares the key loaded earlier with entry i, so LoadRoutine or SetComparisonItemMethod has to
// run first.
int CompareRoutine(void* array, int32_t i) { return CompareTags(tSort.descending, tSort.key, TagAt(array, i)); }
void LoadRoutine(void* array, int32_t i) { tSort.key = TagAt(array, i); }
void SwapRoutine(void* array, int32_t i, int32_t j) {
  auto* base = static_cast<uint8_t*>(array);
  // Exchanges whole entries, so value and flags stay with their tag and no reference count
  // changes.
  std::swap_ranges(base + static_cast<ptrdiff_t>(i) * kEntrySize, base + static_cast<ptrdiff_t>(i + 1) * kEntrySize,
                   base + static_cast<ptrdiff_t>(j) * kEntrySize);
}
// Has to run before a sort or search starts; a mode other than 0 means descending.
void SetSortRoutinesMethod(ClassIndex, int32_t mode) {
  tSort.descending = mode != 0;
  SortSetCallbacks(&CompareRoutine, &LoadRoutine, &SwapRoutine);
}
// Only the tag at the start of the item matters; the rest of it is not read.
void SetComparisonItemMethod(Obj, const void* item) { tSort.key = GetField<uint16_t>(static_cast<const uint8_t*>(item), 0); }

// ---- marking and serialisation ----
constexpr int kMarkDepthLimit = kMaxObjectDepth;
thread_local int tMarkDepth = 0;

void MarkSubObjectsMethod(Obj self, uint16_t bits, int16_t operation) {
  // The depth limit ends the walk when dictionaries contain each other in a circle. It stops
  // quietly rather than raising.
  if (ObjectWasOverReleased(self) || tMarkDepth >= kMarkDepthLimit) return;
  ++tMarkDepth;
  // Lowers the depth again even when a message below raises; otherwise later walks on this thread
  // would stop too early.
  struct Leave {
    ~Leave() { --tMarkDepth; }
  } leave;
  AtomMarkSubObjects(self, bits, operation);
  // The count is read anew each round, since the messages sent here may change the dictionary.
  for (int32_t i = 0; i < Count(self); ++i) {
    const TagEntry e = Load(self, i);
    // Transient entries are not written, so neither their names nor their objects are marked.
    if (e.flags & kTagTransient) continue;
    // Entries are written by tag name, so the name itself has to be marked as well.
    if (Obj name = TagNameOf(e.tag)) Send<sel::MarkObject_t>(name, bits, operation);
    // A weak reference does not mark its object.
    if (!IsStrong(e.flags)) continue;
    if (Obj value = ObjectFromHandle(static_cast<uint32_t>(e.value))) {
      Send<sel::MarkObject_t>(value, bits, operation);
      Send<sel::MarkSubObjects_t>(value, bits, operation);
    }
  }
}

// Entries are written by tag name and read back through the document
// filer's maps: a dictionary is read and written only through a filer.
void RequireFiler(Obj stream) {
  // Refused before a single byte is read or written, so another kind of stream is left as it was.
  if (!ObjectIsKindOf(stream, kClass_ObjectFilter)) RaiseFailure(kFailNoMemory, 0);
}

void WriteObjectMethod(Obj self, Obj stream) {
  RequireFiler(stream);
  const int32_t n = Count(self);
  int32_t stored = 0;
  // The count comes first in the stream and must equal the number of entries that follow, because
  // the reader loops exactly that often. Three entries with one transient give 2.
  for (int32_t i = 0; i < n; ++i) stored += (Load(self, i).flags & kTagTransient) ? 0 : 1;
  Send<sel::MStreamWriteLong_t>(stream, stored);
  // The object's fields go between the count and the entries; ReadObjectMethod takes them in the
  // same order.
  WriteObjectFields(stream, self);
  // The second test keeps the index valid if the dictionary shrinks while its values are being
  // written.
  for (int32_t i = 0; i < n && i < Count(self); ++i) {
    const TagEntry e = Load(self, i);
    if (e.flags & kTagTransient) continue;
    FilerWriteTagRef(stream, e.tag);
    Send<sel::MStreamWriteShort_t>(stream, static_cast<int16_t>(e.flags));
    if (TypeOf(e.flags) == kTagTypeObj) {
      Send<sel::MStreamWriteObject_t>(stream, ObjectFromHandle(static_cast<uint32_t>(e.value)));
    } else {
      Send<sel::MStreamWriteLong_t>(stream, e.value);
      // A class follows its number as a reference. The reader takes both and keeps only the
      // reference.
      if (TypeOf(e.flags) == kTagTypeClass) FilerWriteClassRef(stream, static_cast<ClassIndex>(e.value & 0xFFFF), true);
    }
  }
}

// Reads a dictionary's body.  Entries whose name is no tag, and objects of
// a class their tag does not hold, are dropped; the rest are put in order
// of tag with each tag once; then DictInit completes the defaults.
Obj ReadObjectMethod(ClassIndex cls, Obj stream, const void* context) {
  RequireFiler(stream);
  const auto* hook = static_cast<const ReadObjectHook*>(context);
  const int32_t n = ReadElementCount(stream, cls);
  // Made for n entries up front, since SetEntry below fills slots by index and does not add any.
  Obj d = Send<sel::NewSetCap_t>(cls, n);
  bool handedOver = false;
  int32_t kept = 0;
  try {
    if (hook && hook->routine) {
      // The hook receives the dictionary before its contents are read. From then on others may
      // hold it, so a later failure must not free it.
      hook->routine(stream, d, hook);
      handedOver = true;
    }
    ReadObjectFields(stream, d);
    for (int32_t i = 0; i < n; ++i) {
      const uint16_t tag = FilerReadTagRef(stream);
      // Operation bits found in the input are masked off, as PutEntry does for its callers.
      const auto flags = static_cast<uint16_t>(static_cast<uint16_t>(Send<sel::MStreamReadShort_t>(stream)) & kTagStoredMask);
      int32_t value;
      Obj object = nullptr;
      if (TypeOf(flags) == kTagTypeObj) {
        object = Send<sel::MStreamReadObject_t>(stream);
        value = static_cast<int32_t>(ObjectHandle(object));
      } else {
        value = Send<sel::MStreamReadLong_t>(stream);
        if (TypeOf(flags) == kTagTypeClass) value = FilerReadClassRef(stream, kNoClass);
      }
      // Tested only after the whole entry has been read, so a dropped one leaves the stream at the
      // start of the next. kept then falls behind i and the good entries close up.
      if (tag >= kTagCount || !ValueFits(tag, object)) continue;
      TagEntry e{tag, flags, value};
      SetEntry(d, kept++, &e);
    }
    if (kept != n) Send<sel::AtomSetSize_t>(d, kept);
    // Searches need sorted tags, so the repair comes before DictInit and before the dictionary is
    // used.
    RepairOrder(d);
    Send<sel::DictInit_t>(d);
  } catch (...) {
    if (!handedOver) {
      // Nobody else holds the dictionary: it goes, with what it retained.
      if (kept < Count(d)) ArraySetCount(d, kept);
      ObjectFree(d);
    } else if (kept < ArrayGetCount(d)) {
      ArraySetCount(d, kept);  // the slots never filled hold nothing
    }
    throw;
  }
  return d;
}

// ---- installation ----
TagObjectTransform gObjectTransform = nullptr;

// Objects under these tags must be of the given class or a subclass, or the getters do not show
// them. TagSetValueClass ignores a class that is not valid, so the classes have to be installed by
// now.
void SetDefaultValueClasses() {
  auto set = [](std::initializer_list<uint16_t> tags, ClassIndex cls) {
    for (uint16_t tag : tags) TagSetValueClass(tag, cls);
  };
  // Strings, rectangles and points made by the typed accessors.
  set({20, 42, 46, 48, 62, 93, 94, 95, 96, 97, 101, 103, 107, 108, 111}, kClass_MString);
  set({3}, kClass_MesaRect);
  set({2, 109}, kClass_MesaPoint);
  // The runtime's own collections.
  set({12, 44, 86}, kClass_LODict);
  set({87}, kClass_LLDict);
  set({5, 33, 34, 43, 58}, kClass_MListExt);
  set({117}, kClass_Array);
  set({57}, kClass_HeapStream);
}

void Install() {
  // The classes used as values come first; the table of tag classes filled further down refers to
  // them.
  InstallSerialization();
  InstallHashDictClasses();
  InstallListClasses();
  InstallStringClasses();
  InstallBitArrayClass();
  InstallValueClasses();

  const ClassIndex c = kClass_TagDict;
  SetMethod<sel::TagDictKnown_t>(c, &KnownMethod);
  SetMethod<sel::TagDictGet_t>(c, &GetMethod);
  SetMethod<sel::TagDictGetLong_t>(c, &GetLongMethod);
  SetMethod<sel::TagDictGetMReal_t>(c, &GetMRealMethod);
  SetMethod<sel::TagDictGetClass_t>(c, &GetClassMethod);
  SetMethod<sel::TagDictGetAny_t>(c, &GetAnyMethod);
  SetMethod<sel::TagDictGetNOID_t>(c, &GetNOIDMethod);
  SetMethod<sel::TagDictPutLong_t>(c, &PutLongMethod);
  SetMethod<sel::TagDictPutMReal_t>(c, &PutMRealMethod);
  SetMethod<sel::TagDictPutClass_t>(c, &PutClassMethod);
  SetMethod<sel::TagDictPutObj_t>(c, &PutObjMethod);
  SetMethod<sel::TagDictPutAny_t>(c, &PutAnyMethod);
  SetMethod<sel::TagDictRemove_t>(c, &RemoveMethod);
  SetMethod<sel::TagDictChanged_t>(c, &ChangedMethod);
  SetMethod<sel::DictRemoveAll_t>(c, &RemoveAllMethod);
  SetMethod<sel::Clone_t>(c, &CloneMethod);
  SetMethod<sel::SetIndexItem_t>(c, &SetIndexItemMethod);
  SetMethod<sel::SetSortRoutines_t>(c, &SetSortRoutinesMethod);
  SetMethod<sel::SetComparisonItem_t>(c, &SetComparisonItemMethod);
  SetMethod<sel::MarkSubObjects_t>(c, &MarkSubObjectsMethod);
  SetMethod<sel::WriteObject_t>(c, &WriteObjectMethod);
  SetMethod<sel::ReadObject_t>(c, &ReadObjectMethod);

  RegisterStartupNames();
  SetDefaultValueClasses();
  // Hands the filer both directions, from tag to name for writing and from name to tag for
  // reading.
  FilerSetTagNames(&TagNameOf, &TagNumberOf);
}

}  // namespace

void InstallTagDictClass() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

// A tag out of range or an invalid class is ignored without a sign. Entries already stored stay,
// but from now on a misfit reads as absent.
void TagSetValueClass(uint16_t tag, ClassIndex cls) {
  if (tag < kTagCount && ClassIsValid(cls)) ValueClasses()[tag].store(cls, std::memory_order_relaxed);
}

ClassIndex TagValueClass(uint16_t tag) {
  return tag < kTagCount ? ValueClasses()[tag].load(std::memory_order_relaxed) : ClassIndex{0};
}

// ---- typed accessors ----
namespace {
Obj StringAt(Obj dict, uint16_t tag, bool* present) {
  TagEntry e;
  *present = Lookup(dict, tag, &e);
  // present stays true for an entry that is no string, so callers can tell that case from a
  // missing tag.
  if (!*present || TypeOf(e.flags) != kTagTypeObj) return nullptr;
  Obj s = ObjectFromHandle(static_cast<uint32_t>(e.value));
  return ObjectIsKindOf(s, kClass_MString) ? s : nullptr;
}
}  // namespace

bool TagDictGetStrN(Obj dict, uint16_t tag, char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return false;
  bool present = false;
  Obj s = StringAt(dict, tag, &present);
  if (!present) return false;
  // Set before the text is fetched: an entry that is no string gives true with an empty buffer. A
  // missing tag returns false above and leaves the buffer as it was.
  buffer[0] = '\0';
  if (s) Send<sel::MStrGet_t>(s, buffer, capacity);
  return true;
}

// The buffer must have room for 255 bytes.
bool TagDictGetStr(Obj dict, uint16_t tag, char* buffer) { return TagDictGetStrN(dict, tag, buffer, 255); }

// No copy is made here, so do not keep the pointer beyond a change of the entry. Null stands for a
// missing tag as well as for one that holds no string.
const char* TagDictGetCStr(Obj dict, uint16_t tag) {
  bool present = false;
  Obj s = StringAt(dict, tag, &present);
  return s ? MStrText(s) : nullptr;
}

int32_t TagDictGetStrLength(Obj dict, uint16_t tag) {
  bool present = false;
  Obj s = StringAt(dict, tag, &present);
  return s ? MStrSafeLength(s) : 0;
}

void TagDictPutPSString(Obj dict, uint16_t tag, uint16_t flags, const char* text) {
  Obj s = Send<sel::NewMString_t>(kClass_PSString, text);
  // With the adopt bit the dictionary ends up as the only owner of the new string, and a put that
  // raises lets it go.
  TagDictPutObj(dict, tag, static_cast<uint16_t>(flags | kTagPutAdopt), s);
}

void TagDictPutEntries(Obj dict, std::span<const TagEntry> entries) {
  // Entries can be laid down in one go only in an empty ascending dictionary and with strictly
  // rising tags. Otherwise each goes through PutEntry, which sorts, replaces and combines.
  bool ordered = Count(dict) == 0 && !Descending(dict);
  for (size_t i = 1; i < entries.size() && ordered; ++i) ordered = entries[i - 1].tag < entries[i].tag;
  if (!ordered || entries.empty()) {
    for (const TagEntry& e : entries) PutEntry(dict, e.tag, e.flags, e.value);
    return;
  }
  const auto n = static_cast<int32_t>(entries.size());
  // The class's own resize, as a put's shift sends it.
  Send<sel::AtomSetSize_t>(dict, n);
  if (Count(dict) != n) RaiseFailure(kFailNoMemory, 0);  // a resize that did not grow
  uint8_t* at = ObjectGetElements(dict);
  for (const TagEntry& entry : entries) {
    const TagEntry e{entry.tag, static_cast<uint16_t>(entry.flags & kTagStoredMask), entry.value};
    std::memcpy(at, &e, sizeof e);
    at += kEntrySize;
  }
  // The slots held nothing before, so there are only references to add and none to release.
  for (const TagEntry& e : entries)
    if (IsStrong(e.flags)) ObjectRetain(ObjectFromHandle(static_cast<uint32_t>(e.value)));
}

void TagDictPutRect(Obj dict, uint16_t tag, uint16_t flags, const FixRect& rect) {
  Obj r = Send<sel::NewSides_t>(kClass_MesaRect, &rect);
  TagDictPutObj(dict, tag, static_cast<uint16_t>(flags | kTagPutAdopt), r);
}

void TagDictPutPoint(Obj dict, uint16_t tag, uint16_t flags, const FixPoint& point) {
  Obj p = Send<sel::NewMPoint_t>(kClass_MesaPoint, &point);
  TagDictPutObj(dict, tag, static_cast<uint16_t>(flags | kTagPutAdopt), p);
}

bool TagDictGetRect(Obj dict, uint16_t tag, FixRect* rect) {
  Obj r = TagDictGet(dict, tag);
  // On a false return, rect keeps its old contents.
  if (!rect || !ObjectIsKindOf(r, kClass_MesaRect)) return false;
  Send<sel::GetSides_t>(r, rect);
  return true;
}

bool TagDictGetPoint(Obj dict, uint16_t tag, FixPoint* point) {
  Obj p = TagDictGet(dict, tag);
  if (!point || !ObjectIsKindOf(p, kClass_MesaPoint)) return false;
  Send<sel::GetMPoint_t>(p, point);
  return true;
}

void TagDictSetObjectTransform(TagObjectTransform transform) { gObjectTransform = transform; }

// Changes an existing long and nothing else: it adds no entry, converts no other type and keeps
// the flags. It writes the slot directly, without sending a put message.
bool TagDictSetLongInPlace(Obj dict, uint16_t tag, int32_t value) {
  int32_t position = 0;
  if (!dict || !ObjectIsKindOf(dict, kClass_TagDict) || !Find(dict, tag, &position)) return false;
  TagEntry e = Load(dict, position);
  if (TypeOf(e.flags) != kTagTypeLong) return false;
  e.value = value;
  Store(dict, position, e);
  return true;
}

bool TagDictTransformEntry(Obj dict, uint16_t tag, const Matrix& m, bool clamp) {
  // Serves as the mark for absence, since the getter sets type only when it finds an entry.
  uint16_t type = 0xFFFF;
  const int32_t raw = Send<sel::TagDictGetAny_t>(dict, tag, &type);
  if (type == 0xFFFF) return false;  // absent
  // A number is transformed as the x coordinate of the point (v, 0).
  auto transformNumber = [&](Fixed v) {
    FixPoint p;
    // The matrix's translation counts too, as this is the x of a transformed point and not of a
    // distance.
    MatrixTransformPoint(m, v, 0, &p);
    Fixed x = p.x;
    if (clamp && x < 0) x = 0;
    // An unchanged number is not written back, and false tells the caller so.
    if (x == v) return false;
    // The result is stored as an MReal even when the entry was a long or a number object.
    TagDictPutMReal(dict, tag, 0, x);
    return true;
  };
  if (type == kTagTypeObj) {
    Obj value = TagDictGet(dict, tag);
    if (!value) return false;
    // The installed transform is asked first; when it returns true, it has dealt with the object
    // and the entry is left alone.
    if (gObjectTransform && gObjectTransform(value, m)) return true;
    if (ObjectIsKindOf(value, kClass_MesaPoint)) {
      FixPoint p;
      Send<sel::GetMPoint_t>(value, &p);
      FixPoint out;
      MatrixTransformPoint(m, p.x, p.y, &out);
      // Puts a new point in place of the old one, so others holding the old point do not see it
      // move. clamp applies to numbers only.
      TagDictPutPoint(dict, tag, 0, out);
      return true;
    }
    if (ObjectRespondsTo(value, sel::XNumGetMReal)) return transformNumber(Send<sel::XNumGetMReal_t>(value));
    return false;
  }
  if (type == kTagTypeMReal) return transformNumber(raw);
  if (type == kTagTypeLong) return transformNumber(LongToFixed(raw));
  return false;
}

// ---- strings in LODicts ----
namespace {
Obj LOString(Obj dict, uint16_t key) {
  if (!LODictKnown(dict, key)) return nullptr;
  Obj s = LODictGet(dict, key);
  return ObjectIsKindOf(s, kClass_MString) ? s : nullptr;
}
}  // namespace

void LODictGetStrN(Obj dict, uint16_t key, char* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return;
  // A missing or unsuitable entry thus gives an empty string; there is no result to tell the two
  // apart.
  buffer[0] = '\0';
  if (Obj s = LOString(dict, key)) Send<sel::MStrGet_t>(s, buffer, capacity);
}

void LODictGetStr(Obj dict, uint16_t key, char* buffer) { LODictGetStrN(dict, key, buffer, 255); }

const char* LODictGetCStr(Obj dict, uint16_t key) {
  Obj s = LOString(dict, key);
  return s ? MStrText(s) : nullptr;
}

int32_t LODictGetStrLength(Obj dict, uint16_t key) {
  Obj s = LOString(dict, key);
  return s ? MStrSafeLength(s) : 0;
}

void LODictPutStr(Obj dict, uint16_t key, const char* text) {
  LODictPutAdopt(dict, key, Send<sel::NewMString_t>(kClass_MString, text));
}

void LODictPutAdopt(Obj dict, int32_t key, Obj object) {
  // Held during the put and let go afterwards, so the dictionary's own reference is the one that
  // remains. The hold is dropped on failure as well.
  ObjectRetain(object);
  try {
    LODictPut(dict, key, object);
  } catch (...) {
    ObjectRelease(object);
    throw;
  }
  ObjectRelease(object);
}

void MDictNumberToTag(Obj dict, Obj key, Obj tagDict, uint16_t tag) {
  // A missing key or a value that is no number leaves the tag as it was.
  if (!MDictKnown(dict, key)) return;
  Obj value = MDictGet(dict, key);
  if (!ObjectIsKindOf(value, kClass_XNumber)) return;
  TagDictPutMReal(tagDict, tag, 0, Send<sel::XNumGetMReal_t>(value));
}

}  // namespace kip
