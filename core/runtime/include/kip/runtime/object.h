// The message-dispatch object model of the editor core.
//
// Every object is an ObjectRec: a record that never moves and points at the
// instance data inside a growable block.  Behaviour lives in per-class method
// tables indexed by selector number; a message is one table index and one
// indirect call.
//
// Object references stored inside instance data (and in files) are 32-bit
// handles, not pointers: ObjectHandle(obj) gives the handle of a record and
// ObjectFromHandle(h) the record (0 is null).  So instance layouts keep the
// sizes and offsets of the stored document format on a 64-bit machine.  Code that
// passes objects between functions uses ObjectRec* (alias Obj).
//
// Instance fields are packed on 2-byte boundaries as stored, so read and
// write them with GetField/SetField (or #pragma pack(2) structs), never by
// casting to wider-aligned types.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <cstring>
#include <string>
#include <type_traits>

namespace kip {

using ClassIndex = uint16_t;
using Selector = int32_t;

constexpr int kClassCount = 264;
constexpr int kSelectorCount = 1700;
constexpr ClassIndex kRawClass = 0xFFFF;   // a raw block of no class
constexpr ClassIndex kNoClass = 0xFFFE;    // ClassIndexByName: no such class
constexpr ClassIndex kNoParent = 0xFFFF;   // parent of the root class
constexpr uint16_t kPermanentCount = 0x3FFF;
constexpr int32_t kBlockHeaderSize = 12;   // back handle, size, capacity

struct ObjectRec {
  uint8_t* data = nullptr;      // instance data (just after the block header)
  ClassIndex classIndex = kRawClass;
  uint16_t count = 0;           // reference count; >= 0x3FFF is permanent
  uint32_t handle = 0;          // this record's handle
};
using Obj = ObjectRec*;

// ---- handles ----
uint32_t ObjectHandle(const ObjectRec* obj);  // 0 for null
inline Obj ObjectFromHandle(uint32_t handle);  // null for 0 or a freed handle
// Number of live records (for leak checks in tests).
size_t ObjectLiveCount();

// ---- allocation and size ----
// The capacity of a block whose logical size last caused an allocation.
constexpr int32_t ObjectCapacityFor(int32_t size) {
  return ((size + kBlockHeaderSize) / 64 + 1) * 64;
}
Obj ObjectAlloc(int32_t size);                // raises -108 when memory runs out
void ObjectDispose(Obj obj);
inline int32_t ObjectGetSize(const ObjectRec* obj);
int32_t ObjectGetCapacity(const ObjectRec* obj);  // whole block, header included
void ObjectSetSize(Obj obj, int32_t size);
Obj ObjectNew(ClassIndex cls, int32_t n);
void ObjectSetCount(Obj obj, int32_t n);
void ObjectSetCountClear(Obj obj, int32_t n);
inline int32_t ObjectGetCount(const ObjectRec* obj);
inline uint8_t* ObjectGetElements(uint8_t* data);
inline uint8_t* ObjectGetElements(Obj obj) { return ObjectGetElements(obj->data); }

// ---- references ----
Obj ObjectRetain(Obj obj);
void ObjectRelease(Obj obj);
void ObjectFree(Obj obj);
void ObjectReleaseRef(Obj* variable);
void ObjectFreeRef(Obj* variable);
inline void ReleaseAndNull(Obj* variable) { ObjectReleaseRef(variable); }
// True when the count word marks a permanent object.
inline bool ObjectIsPermanent(const ObjectRec* obj) { return obj->count >= kPermanentCount; }
// True for an object released while its count was already 0.
inline bool ObjectWasOverReleased(const ObjectRec* obj) { return (obj->count & 0x8000) != 0; }

// Holds one reference for a scope: retained on construction, released at
// the end, also while a failure passes.
class HeldRef {
 public:
  explicit HeldRef(Obj obj) : obj_(ObjectRetain(obj)) {}
  ~HeldRef() { ObjectRelease(obj_); }
  HeldRef(const HeldRef&) = delete;
  HeldRef& operator=(const HeldRef&) = delete;

 private:
  Obj obj_;
};

// ---- identity and comparison ----
void ObjectSwap(Obj a, Obj b);
int ObjectCompare(Obj a, Obj b);

// ---- classes and selectors ----
using Method = void (*)();
enum class MethodKind : uint8_t { None = 0, Empty, Null, Real };

Method MethodLookup(ClassIndex cls, Selector sel);
bool ClassRespondsTo(ClassIndex cls, Selector sel);
bool ObjectRespondsTo(const ObjectRec* obj, Selector sel);
inline ClassIndex ObjectGetClass(const ObjectRec* obj) { return obj->classIndex; }
inline bool ObjectIsClass(const ObjectRec* obj, ClassIndex cls) { return obj && obj->classIndex == cls; }
bool ObjectSameClass(const ObjectRec* a, const ObjectRec* b);
bool ObjectIsKindOf(const ObjectRec* obj, ClassIndex cls);
bool ClassIsKindOf(ClassIndex cls, ClassIndex ancestor);
constexpr int ClassCount() { return kClassCount; }
constexpr bool ClassIsValid(int cls) { return cls >= 0 && cls < kClassCount; }
ClassIndex ClassParent(ClassIndex cls);

// Class attributes that generic code (serialisation) asks instead of naming
// classes.  The registry gives the stored classes theirs (strings and bitmaps
// are byte stores, ObjectFilter a filer); a library may add attributes to its
// classes when it installs them.  A class has an attribute when it or an
// ancestor was given it.
enum ClassAttribute : uint8_t {
  // Keeps bytes in its 32-bit elements (strings, bitmaps): serialisation
  // writes the elements' bytes in memory order.
  kClassAttrByteStore = 1,
  // A document filer: object references and class numbers written to it go
  // through its identity and class maps.
  kClassAttrFiler = 2,
};
void ClassSetAttribute(ClassIndex cls, ClassAttribute attribute);
bool ClassHasAttribute(ClassIndex cls, ClassAttribute attribute);
const char* ClassNameOf(ClassIndex cls);       // "" for an invalid index
const char* ObjectClassName(const ObjectRec* obj);  // "Nil" for null
const char* ClassFormatOf(ClassIndex cls, const char* key);
const char* ObjectClassFormat(const ObjectRec* obj, const char* key);
inline int16_t ClassInstanceSize(ClassIndex cls);
inline int16_t ClassElementSize(ClassIndex cls);
uint32_t ClassLastSelector(ClassIndex cls);
ClassIndex ClassIndexByName(const char* name);
Obj ClassDescendants(ClassIndex cls);
void SelectorNameOf(Selector sel, char* buffer, size_t size);
std::string SelectorName(Selector sel);        // "" above 1268
Selector SelectorByName(const char* name);
void ClassTraceLine(char* buffer, size_t size, const char* first, const char* second, int cls);

// Method table maintenance.  A class's table is complete: setting a method on
// a class also sets it on every descendant that does not define its own.
// Libraries install their classes' methods at start-up (see InitClasses).
void ClassSetMethodRaw(ClassIndex cls, Selector sel, Method m, MethodKind kind);
inline Method ClassMethodAt(ClassIndex cls, Selector sel);  // raw slot, null when none
MethodKind ClassMethodKind(ClassIndex cls, Selector sel);

// ---- typed selectors ----
// Each selector is declared once with its number and signature:
//   KIP_SELECTOR(Clone, 0, Obj(Obj self))
// which defines kip::sel::Clone (the number) and kip::sel::Clone_t (a tag
// type carrying the signature).  Send<sel::Clone_t>(obj) dispatches it and
// SetMethod<sel::Clone_t>(cls, fn) installs a method, both checked against
// the signature.  Class methods take ClassIndex as their receiver.
template <typename Sig>
struct SelectorSig;
template <typename R, typename Recv, typename... A>
struct SelectorSig<R(Recv, A...)> {
  using Result = R;
  using Receiver = Recv;
  using Fn = R (*)(Recv, A...);
};

// selectors.def is the one table of selector numbers and names: a selector
// declared here with a number that the table gives another name (or none)
// does not compile.
namespace detail {
constexpr std::string_view SelectorTableName(int number) {
  switch (number) {
#define KIP_SELECTOR_NAME(NUMBER, NAME) \
  case NUMBER:                          \
    return #NAME;
#include "kip/runtime/selectors.def"
#undef KIP_SELECTOR_NAME
    default:
      return {};
  }
}
}  // namespace detail

#define KIP_SELECTOR(NAME, NUMBER, SIGNATURE)                            \
  static_assert(::kip::detail::SelectorTableName(NUMBER) == #NAME,       \
                "selector " #NAME " has another number in selectors.def"); \
  KIP_SELECTOR_DECLARE_(NAME, NUMBER, SIGNATURE)

// A selector that only tests declare, at a number the table leaves unnamed
// (or outside it).
#define KIP_TEST_SELECTOR(NAME, NUMBER, SIGNATURE)                          \
  static_assert(::kip::detail::SelectorTableName(NUMBER).empty(),          \
                "test selector " #NAME " takes a number selectors.def names"); \
  KIP_SELECTOR_DECLARE_(NAME, NUMBER, SIGNATURE)

#define KIP_SELECTOR_DECLARE_(NAME, NUMBER, SIGNATURE)              \
  namespace sel {                                                   \
  constexpr ::kip::Selector NAME = NUMBER;                          \
  struct NAME##_t {                                                 \
    static constexpr ::kip::Selector number = NUMBER;               \
    using Sig = ::kip::SelectorSig<SIGNATURE>;                      \
  };                                                                \
  }

namespace detail {
template <typename R, typename... A>
R NullMethodImpl(A...) {
  if constexpr (!std::is_void_v<R>) return R{};
}
template <typename R, typename... A>
R EmptyMethodImpl(A...) {
  if constexpr (!std::is_void_v<R>) return R{};
}
template <typename Fn>
struct FnTraits;
template <typename R, typename... A>
struct FnTraits<R (*)(A...)> {
  static constexpr R (*null_fn)(A...) = &NullMethodImpl<R, A...>;
  static constexpr R (*empty_fn)(A...) = &EmptyMethodImpl<R, A...>;
};
inline ClassIndex ReceiverClass(const ObjectRec* obj) { return obj->classIndex; }
inline ClassIndex ReceiverClass(ClassIndex cls) { return cls; }
}  // namespace detail

template <typename S>
void SetMethod(ClassIndex cls, typename S::Sig::Fn fn) {
  ClassSetMethodRaw(cls, S::number, reinterpret_cast<Method>(fn), MethodKind::Real);
}
// NullMethod: does nothing, answers 0, counts as implemented.
template <typename S>
void SetNullMethod(ClassIndex cls) {
  using Fn = typename S::Sig::Fn;
  ClassSetMethodRaw(cls, S::number, reinterpret_cast<Method>(detail::FnTraits<Fn>::null_fn),
                    MethodKind::Null);
}
// EmptyMethod: does nothing; MethodLookup reports it as not implemented.
template <typename S>
void SetEmptyMethod(ClassIndex cls) {
  using Fn = typename S::Sig::Fn;
  ClassSetMethodRaw(cls, S::number, reinterpret_cast<Method>(detail::FnTraits<Fn>::empty_fn),
                    MethodKind::Empty);
}

// ---- the accessors every element access and send goes through ----
// Defined here so that they compile into their callers: the class table's
// sizes, the block header before an object's data and the published method
// table (object.cpp owns all three and keeps them in step).
namespace runtime_detail {
struct ClassSizes {
  int16_t instanceSize;
  int16_t elementSize;
};
extern ClassSizes gClassSizes[kClassCount];
// One method slot: the method and how it was set.
struct MethodSlot {
  Method method = nullptr;
  MethodKind kind = MethodKind::None;
  bool own = false;
};
// kClassCount x kSelectorCount slots, published once the registry is made.
extern std::atomic<const MethodSlot*> gMethodSlots;
// A slot's method before the table was published (the first send makes the
// registry).
Method MethodBeforeStart(ClassIndex cls, Selector sel);
// The record table: a handle is a record's index + 1; records live in
// chunks of 4,096 that never move, published once made.
constexpr uint32_t kRecordChunkBits = 12;
constexpr uint32_t kRecordChunks = 1u << 18;
extern std::atomic<ObjectRec*> gRecordChunks[kRecordChunks];
extern std::atomic<uint32_t> gHandlesUsed;  // handles handed out so far (live or free)
// The block header before an object's data: back handle, logical size,
// capacity, padding.
constexpr size_t kPhysicalHeader = 16;
inline int32_t BlockSize(const ObjectRec* obj) {
  int32_t size;
  std::memcpy(&size, obj->data - kPhysicalHeader + 4, sizeof size);
  return size;
}
}  // namespace runtime_detail

inline Obj ObjectFromHandle(uint32_t handle) {
  if (handle == 0 || handle > runtime_detail::gHandlesUsed.load(std::memory_order_acquire)) return nullptr;
  const uint32_t index = handle - 1;
  ObjectRec* rec = &runtime_detail::gRecordChunks[index >> runtime_detail::kRecordChunkBits].load(
      std::memory_order_acquire)[index & ((1u << runtime_detail::kRecordChunkBits) - 1)];
  return rec->data ? rec : nullptr;
}

inline int16_t ClassInstanceSize(ClassIndex cls) {
  return ClassIsValid(cls) ? runtime_detail::gClassSizes[cls].instanceSize : 0;
}
inline int16_t ClassElementSize(ClassIndex cls) {
  return ClassIsValid(cls) ? runtime_detail::gClassSizes[cls].elementSize : 0;
}
inline int32_t ObjectGetSize(const ObjectRec* obj) { return runtime_detail::BlockSize(obj); }

inline int32_t ObjectGetCount(const ObjectRec* obj) {
  if (!ClassIsValid(obj->classIndex)) return 0;
  const runtime_detail::ClassSizes sizes = runtime_detail::gClassSizes[obj->classIndex];
  const int16_t element = sizes.elementSize;
  if (element <= 0) return 0;
  const int32_t extra = runtime_detail::BlockSize(obj) - sizes.instanceSize;
  if (extra <= 0) return 0;
  // Most elements are 1, 2, 4 or 8 bytes: a shift, not a division.
  switch (element) {
    case 1: return extra;
    case 2: return extra >> 1;
    case 4: return extra >> 2;
    case 8: return extra >> 3;
    default: return extra / element;
  }
}

inline uint8_t* ObjectGetElements(uint8_t* data) {
  ClassIndex cls;
  std::memcpy(&cls, data, sizeof cls);
  return data + ClassInstanceSize(cls);
}

inline Method ClassMethodAt(ClassIndex cls, Selector sel) {
  // Every send comes here: one table read once the registry exists.
  if (!ClassIsValid(cls) || static_cast<unsigned>(sel) >= static_cast<unsigned>(kSelectorCount)) return nullptr;
  // (Not "slots": Qt defines that word as a macro.)
  const runtime_detail::MethodSlot* table = runtime_detail::gMethodSlots.load(std::memory_order_acquire);
  if (!table) [[unlikely]]
    return runtime_detail::MethodBeforeStart(cls, sel);
  return table[static_cast<size_t>(cls) * kSelectorCount + static_cast<size_t>(sel)].method;
}

// Sends a selector.  The receiver's class must have a method in the slot
// (EmptyMethod included); a send to an empty slot raises -108, which is the
// failure a caller sees instead of a crash.
[[noreturn]] void RaiseMissingMethod(ClassIndex cls, Selector sel);

template <typename S, typename Recv, typename... A>
typename S::Sig::Result Send(Recv receiver, A&&... args) {
  using Fn = typename S::Sig::Fn;
  const ClassIndex cls = detail::ReceiverClass(receiver);
  Method m = ClassMethodAt(cls, S::number);
  if (!m) RaiseMissingMethod(cls, S::number);
  return reinterpret_cast<Fn>(m)(receiver, std::forward<A>(args)...);
}

// Calls a given class's method for a selector directly (a subclass method
// extending its parent's behaviour).
template <typename S, typename Recv, typename... A>
typename S::Sig::Result SendAs(ClassIndex cls, Recv receiver, A&&... args) {
  using Fn = typename S::Sig::Fn;
  Method m = ClassMethodAt(cls, S::number);
  if (!m) RaiseMissingMethod(cls, S::number);
  return reinterpret_cast<Fn>(m)(receiver, std::forward<A>(args)...);
}

// ---- instance fields ----
template <typename T>
inline T GetField(const uint8_t* data, size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, data + offset, sizeof(T));
  return v;
}
template <typename T>
inline void SetField(uint8_t* data, size_t offset, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(data + offset, &v, sizeof(T));
}
inline Obj GetObjField(const uint8_t* data, size_t offset) {
  return ObjectFromHandle(GetField<uint32_t>(data, offset));
}
inline void SetObjField(uint8_t* data, size_t offset, Obj obj) {
  SetField<uint32_t>(data, offset, ObjectHandle(obj));
}

// ---- the root class's selectors ----
KIP_SELECTOR(Clone, 0, Obj(Obj))
KIP_SELECTOR(Free, 1, void(Obj))
KIP_SELECTOR(New, 2, Obj(ClassIndex))
KIP_SELECTOR(NewSetCap, 3, Obj(ClassIndex, int32_t))
KIP_SELECTOR(ObjectGetNext, 4, Obj(Obj))
KIP_SELECTOR(ObjectPerformEach, 5, void(Obj, Selector, intptr_t))
KIP_SELECTOR(ObjectPerformFirst, 6, void(Obj, Selector, intptr_t))
KIP_SELECTOR(_Compare, 7, int(Obj, Obj))

// Walks a chain (ObjectGetNext) sending a one-argument selector whose
// signature is void(Obj, intptr_t): to the first object that implements it,
// or to every one.
void ObjectPerformFirst(Obj obj, Selector sel, intptr_t argument);
void ObjectPerformEach(Obj obj, Selector sel, intptr_t argument);

// Class identities of the runtime's own classes.
enum CoreClass : ClassIndex {
#define KIP_CLASS(INDEX, NAME, PARENT, ISIZE, ESIZE, FORMAT, IFORMAT) kClass_##NAME = INDEX,
#include "kip/runtime/classes.def"
#undef KIP_CLASS
};

}  // namespace kip
