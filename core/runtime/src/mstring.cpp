// MString, NamePool and MName: strings and interned names.
#include "kip/runtime/mstring.h"

#include <atomic>
#include <cassert>
#include <thread>
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/sort.h"

namespace kip {
namespace {

constexpr uint32_t kNameBuckets = 71;

[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }

char* Chars(Obj s) { return reinterpret_cast<char*>(ObjectGetElements(s)); }
int32_t StorageBytes(const ObjectRec* s) { return ObjectGetCount(s) * 4; }
int32_t StoredLength(const ObjectRec* s) { return GetField<int32_t>(s->data, kMStringLengthOffset); }
void SetLength(Obj s, int32_t n) { SetField<int32_t>(s->data, kMStringLengthOffset, n); }

// ---- MString ----
void StrSet(Obj self, const char* text) {
  // The text may lie inside this very string: copy it before resizing.
  const std::string copy(text ? text : "");
  if (copy.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 8)) BadRequest();
  const auto length = static_cast<int32_t>(copy.size());
  const int32_t elements = (length + 5) / 4;
  ObjectSetCountClear(self, elements);
  std::memset(Chars(self), 0, static_cast<size_t>(elements) * 4);
  std::memcpy(Chars(self), copy.data(), copy.size());
  SetLength(self, length);
}

Obj NewMStringMethod(ClassIndex cls, const char* text) {
  Obj s = ObjectNew(cls, 0);
  try {
    StrSet(s, text);
  } catch (...) {
    ObjectDispose(s);
    throw;
  }
  return s;
}
Obj NewMethod(ClassIndex cls) { return Send<sel::NewMString_t>(cls, ""); }

void StrGet(Obj self, char* buffer, int32_t capacity) {
  if (!buffer || capacity < 1) return;
  const int32_t n = std::min(MStrSafeLength(self), capacity - 1);
  std::memcpy(buffer, Chars(self), static_cast<size_t>(n));
  buffer[n] = '\0';
}
const char* StrGetPtr(Obj self) { return MStrText(self); }
int32_t StrLength(Obj self) { return MStrSafeLength(self); }

void StrSetSize(Obj self, int32_t n) {
  if (n < 0) RaiseFailure(kFailNegativeSize, 0);
  ObjectSetCountClear(self, n);
  // A text longer than the storage left ends at the last byte kept.
  const int32_t storage = StorageBytes(self);
  if (storage > 0 && StoredLength(self) >= storage) Chars(self)[storage - 1] = '\0';
}

// Text order with bytes as signed 8-bit values, to the first difference or
// the common terminating zero.
int CompareViews(std::string_view x, std::string_view y) {
  for (size_t i = 0;; ++i) {
    const auto ca = static_cast<int8_t>(i < x.size() ? x[i] : '\0');
    const auto cb = static_cast<int8_t>(i < y.size() ? y[i] : '\0');
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}
int CompareText(Obj a, Obj b) { return CompareViews(MStrView(a), MStrView(b)); }

int StrCompare(Obj self, Obj other) {
  if (self == other) return 0;
  if (!ObjectIsKindOf(other, kClass_MString)) return SendAs<sel::_Compare_t>(kClass_Object, self, other);
  return CompareText(self, other);
}

// A string read from a document: its length must fit its storage and end at
// a zero byte.
void CheckStored(Obj self) {
  const int32_t length = StoredLength(self);
  if (length < 0 || length >= StorageBytes(self) || Chars(self)[length] != '\0') {
    RaiseFailure(kFailBadDocument, 0);
  }
}
Obj StrPostRead(Obj self) {
  CheckStored(self);
  return self;
}

// ---- the name pool ----
// The pool belongs to the thread that first uses it (the UI thread, which
// runs all of the editor core); debug builds check that no other thread
// reaches it.  The interning switch is per thread.
Obj gPool = nullptr;                   // the installed pool, retained once
thread_local bool gInterning = false;  // names compare by text while set
[[maybe_unused]] std::atomic<std::thread::id> gPoolThread{};

// A plain load on the usual path; the owner is recorded once.  Release
// builds check nothing.
void CheckPoolThread() {
#ifndef NDEBUG
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id owner = gPoolThread.load(std::memory_order_acquire);
  if (owner == self) return;
  if (owner == std::thread::id{} &&
      gPoolThread.compare_exchange_strong(owner, self, std::memory_order_acq_rel)) {
    return;
  }
  assert(owner == self && "the name pool is used by the thread that made it only");
#endif
}

class InterningScope {
 public:
  InterningScope() { gInterning = true; }
  ~InterningScope() { gInterning = false; }
  InterningScope(const InterningScope&) = delete;
  InterningScope& operator=(const InterningScope&) = delete;
};

// The interned names by text, beside the pool's buckets, which stay the
// record (a bucket of 71 by the text's hash, names in text order): an open
// interns every glyph name, and a bucket holds hundreds of names once the
// encodings are loaded, so the binary search reads a dozen texts where this
// reads one.  Kept in step with the buckets: a name joins when interning
// finds or enters it, leaves when it is freed, and the whole index goes
// with the pool it was made from.  The pool's thread alone uses it.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct NameIndex {
  std::unordered_map<std::string, Obj, TextHash, std::equal_to<>> byText;
  std::unordered_map<Obj, std::string> textOf;  // the key each name is under
  void Drop(Obj name) {
    const auto it = textOf.find(name);
    if (it == textOf.end()) return;
    byText.erase(it->second);
    textOf.erase(it);
  }
  void Clear() {
    byText.clear();
    textOf.clear();
  }
};
NameIndex& Indexed() {
  static NameIndex* index = new NameIndex();  // lives as long as the names it holds
  return *index;
}

int NameCompare(Obj self, Obj other);

// Only classes that compare as names compare (by text while interning)
// share the index: another comparison may find another entry.
bool IndexedClass(ClassIndex cls) {
  return ClassMethodAt(cls, sel::_Compare) == reinterpret_cast<Method>(&NameCompare);
}

// The indexed name of a text, checked against its text (null when none).
Obj IndexedName(std::string_view text) {
  NameIndex& index = Indexed();
  const auto it = index.byText.find(text);
  if (it == index.byText.end()) return nullptr;
  Obj name = it->second;
  if (MStrView(name) == text) return name;
  index.Drop(name);  // its text was set anew: the bucket search decides
  return nullptr;
}

void IndexName(Obj name) {
  if (name == nullptr) return;
  NameIndex& index = Indexed();
  index.Drop(name);
  std::string text(MStrView(name));
  if (const auto it = index.byText.find(text); it != index.byText.end()) index.textOf.erase(it->second);
  index.textOf[name] = text;
  index.byText.insert_or_assign(std::move(text), name);
}

Obj NewNamePoolMethod(ClassIndex) { return Send<sel::New_t>(kClass_LODict); }
void SetNamePoolMethod(ClassIndex, Obj pool) {
  CheckPoolThread();
  Indexed().Clear();
  ObjectRetain(pool);
  ObjectRelease(gPool);
  gPool = pool;
}
Obj GetNamePoolMethod(ClassIndex) { return NamePoolGet(); }


// Searches a pool bucket for a name's text as the bucket's own search does
// (a binary search of names in text order), reading the texts in place
// rather than making a string to search with or sending a comparison per
// step: an open interns every glyph name and a document read looks up every
// name it holds.  `self` is the name searched with, or null when only its
// text is known (interning); an entry that is no string is then left to the
// full search.  Answers -1 when the bucket, the class or an entry is not the
// plain kind (the bucket's own search decides then), else whether the text
// was found, with *index set as the bucket's search sets it.
int SearchBucketText(ClassIndex cls, Obj bucket, std::string_view text, Obj self, int32_t* index) {
  static const Method plainSearch = ClassMethodAt(kClass_ULArray, sel::MListSearch);
  if (ClassMethodAt(bucket->classIndex, sel::MListSearch) != plainSearch || ObjectIsKindOf(bucket, kClass_MListExt) ||
      ClassMethodAt(cls, sel::_Compare) != reinterpret_cast<Method>(&NameCompare)) {
    return -1;
  }
  bool plain = true;
  auto compare = [&](int32_t i) {
    if (!plain) return 0;  // stops the search; answered below
    const uint32_t w = GetField<uint32_t>(ArrayElementAt(bucket->data, i), 0);
    Obj other = w == kMListHole ? nullptr : ObjectFromHandle(w);
    if (self != nullptr && other == self) return 0;
    if (!other || !ObjectIsKindOf(other, kClass_MString)) {
      if (self == nullptr) {
        plain = false;
        return 0;
      }
      if (!other) return 1;
      const int c = SendAs<sel::_Compare_t>(kClass_Object, self, other);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return CompareViews(text, MStrView(other));
  };
  const int32_t n = ArrayLiveCount(bucket);
  int32_t position = 0;
  const bool found = n > 0 ? BinarySearchWith(0, n - 1, compare, &position) : false;
  if (!plain) return -1;
  *index = position;
  return found ? 1 : 0;
}

int SearchBucket(Obj bucket, Obj name, int32_t* index) {
  return SearchBucketText(name->classIndex, bucket, MStrView(name), name, index);
}

bool SearchName(Obj bucket, Obj name, int32_t* index) {
  const int fast = SearchBucket(bucket, name, index);
  if (fast >= 0) return fast == 1;
  return Send<sel::MListSearch_t>(bucket, name, index);
}

Obj FindMNameMethod(ClassIndex cls, const char* text) {
  const char* t = text ? text : "";
  Obj pool = NamePoolGet();
  const bool indexed = IndexedClass(cls);
  if (indexed) {
    if (Obj known = IndexedName(t)) return known;
  }
  const int32_t h = static_cast<int32_t>(NameHash(t));
  if (Obj bucket = LODictGet(pool, h)) {
    int32_t index = 0;
    const int entered = SearchBucketText(cls, bucket, t, nullptr, &index);
    if (entered == 1) {
      Obj found = Send<sel::MListAt_t>(bucket, index);
      if (indexed) IndexName(found);
      return found;
    }
    if (entered == 0) {
      // A new name goes where the search ended, as the full search puts it.
      Obj fresh = Send<sel::NewMString_t>(cls, t);
      try {
        InterningScope interning;
        Send<sel::MListInsItem_t>(bucket, index, fresh);
      } catch (...) {
        ObjectDispose(fresh);
        throw;
      }
      if (indexed) IndexName(fresh);
      return fresh;
    }
  }
  Obj fresh = Send<sel::NewMString_t>(cls, t);
  bool entered = false;
  Obj newBucket = nullptr;
  try {
    InterningScope interning;
    if (Obj bucket = LODictGet(pool, h)) {
      int32_t index = 0;
      if (SearchName(bucket, fresh, &index)) {
        Obj found = Send<sel::MListAt_t>(bucket, index);
        ObjectDispose(fresh);  // never entered: nothing to take out of the pool
        return found;
      }
      Send<sel::MListInsItem_t>(bucket, index, fresh);
      entered = true;
    } else {
      newBucket = Send<sel::New_t>(kClass_ULArray);
      LODictPut(pool, h, newBucket);
      Obj made = newBucket;
      newBucket = nullptr;  // the pool holds it now
      Send<sel::MListAdd_t>(made, fresh);
      entered = true;
    }
  } catch (...) {
    if (!entered) ObjectDispose(fresh);
    ObjectFree(newBucket);
    throw;
  }
  return fresh;
}

int NameCompare(Obj self, Obj other) {
  if (gInterning) return StrCompare(self, other);
  return SendAs<sel::_Compare_t>(kClass_Object, self, other);
}

// A freed name leaves its bucket: the whole text is hashed, so a name of any
// length is found where it was entered.
void NameFree(Obj self) {
  if (gPool) {
    CheckPoolThread();
    Indexed().Drop(self);
    const std::string_view text = MStrView(self);
    if (Obj bucket = LODictGet(gPool, static_cast<int32_t>(NameHash(text)))) {
      InterningScope interning;
      int32_t index = 0;
      if (SearchName(bucket, self, &index) && Send<sel::MListAt_t>(bucket, index) == self) {
        ArrayRemoveRange(bucket, index, 1);
      }
    }
  }
  SendAs<sel::Free_t>(kClass_MString, self);
}

// A name read from a document takes the place of the interned name of its
// text (made when there is none yet).
Obj NamePostRead(Obj self) {
  CheckStored(self);
  // Most names a document holds are interned already: the pool's bucket is
  // searched with the name read, without making a copy to search with.
  if (gPool && ClassMethodAt(self->classIndex, sel::FindMName) == reinterpret_cast<Method>(&FindMNameMethod)) {
    CheckPoolThread();
    if (IndexedClass(self->classIndex)) {
      if (Obj known = IndexedName(MStrView(self))) return known;
    }
    if (Obj bucket = LODictGet(gPool, static_cast<int32_t>(NameHash(std::string_view(MStrText(self)))))) {
      InterningScope interning;
      int32_t index = 0;
      if (SearchBucket(bucket, self, &index) == 1) return Send<sel::MListAt_t>(bucket, index);
    }
  }
  return Send<sel::FindMName_t>(self->classIndex, MStrText(self));
}

void Install() {
  InstallHashDictClasses();
  InstallListClasses();

  SetMethod<sel::New_t>(kClass_MString, &NewMethod);
  SetMethod<sel::NewMString_t>(kClass_MString, &NewMStringMethod);
  SetMethod<sel::MStrSet_t>(kClass_MString, &StrSet);
  SetMethod<sel::MStrGet_t>(kClass_MString, &StrGet);
  SetMethod<sel::MStrGetPtr_t>(kClass_MString, &StrGetPtr);
  SetMethod<sel::MStrLength_t>(kClass_MString, &StrLength);
  SetMethod<sel::AtomSetSize_t>(kClass_MString, &StrSetSize);
  SetMethod<sel::_Compare_t>(kClass_MString, &StrCompare);
  SetMethod<sel::PostRead_t>(kClass_MString, &StrPostRead);

  SetMethod<sel::NewNamePool_t>(kClass_NamePool, &NewNamePoolMethod);
  SetMethod<sel::SetNamePool_t>(kClass_NamePool, &SetNamePoolMethod);
  SetMethod<sel::GetNamePool_t>(kClass_NamePool, &GetNamePoolMethod);
  SetMethod<sel::FindMName_t>(kClass_NamePool, &FindMNameMethod);
  SetMethod<sel::_Compare_t>(kClass_NamePool, &NameCompare);
  SetMethod<sel::Free_t>(kClass_NamePool, &NameFree);
  SetMethod<sel::PostRead_t>(kClass_NamePool, &NamePostRead);
}

}  // namespace

void InstallStringClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

const char* MStrText(const ObjectRec* str) {
  if (!str) return nullptr;
  const int32_t storage = StorageBytes(str);
  if (storage <= 0) return "";
  char* chars = reinterpret_cast<char*>(ObjectGetElements(str->data));
  // Strings are made with a terminating zero; storage filled from elsewhere
  // without one gets it in its last byte, so the text never runs past the
  // block.
  if (!std::memchr(chars, 0, static_cast<size_t>(storage))) chars[storage - 1] = '\0';
  return chars;
}

int32_t MStrSafeLength(const ObjectRec* str) {
  if (!str) return 0;
  const int32_t storage = StorageBytes(str);
  if (storage <= 0) return 0;
  const char* chars = reinterpret_cast<const char*>(ObjectGetElements(str->data));
  // Within the storage, and never past a zero byte: the text always ends
  // inside the block.
  const int32_t limit = std::clamp(StoredLength(str), 0, storage - 1);
  const void* zero = std::memchr(chars, 0, static_cast<size_t>(limit) + 1);
  return zero ? static_cast<int32_t>(static_cast<const char*>(zero) - chars) : limit;
}

std::string_view MStrView(const ObjectRec* str) {
  if (!str) return {};
  return {MStrText(str), static_cast<size_t>(MStrSafeLength(str))};
}

void MStrGetOrEmpty(Obj str, char buffer[kMStrGetOrEmptySize]) {
  if (!buffer) return;
  buffer[0] = '\0';
  if (str) Send<sel::MStrGet_t>(str, buffer, static_cast<int32_t>(kMStrGetOrEmptySize));
}

uint32_t NameHash(std::string_view text) {
  uint32_t sum = 0;
  for (char c : text) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  return sum % kNameBuckets;
}

Obj InternMName(const char* text, ClassIndex cls) {
  InstallStringClasses();
  return ObjectRetain(Send<sel::FindMName_t>(cls, text));
}

Obj NamePoolGet() {
  CheckPoolThread();
  if (!gPool) {
    InstallStringClasses();
    gPool = ObjectRetain(Send<sel::NewNamePool_t>(kClass_NamePool));
  }
  return gPool;
}

}  // namespace kip
