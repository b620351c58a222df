// OODict, MDict, LLDict, LODict and OLDict: sorted dictionaries of pairs.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

#include "keyed_dict_private.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/sort.h"

namespace kip {
namespace {
std::atomic<uint64_t> gPairDictChanges{0};
void CountChange() { gPairDictChanges.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

uint64_t PairDictChangeCount() { return gPairDictChanges.load(std::memory_order_relaxed); }

namespace pairdict {
namespace {

constexpr int32_t kPairSize = 8;

[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }

uint8_t* ElementBase(Obj d) { return ObjectGetElements(d); }

// ---- comparison ----
// The comparison state the sort engine's routines read: the mode, which
// halves are objects and the reference word.  Each operation installs its own
// and restores what was there before, so a comparison that runs another
// dictionary operation (an object's _Compare) leaves the outer one intact.
struct CompareState {
  int mode = 0;
  Kinds kinds;
  uint32_t reference = 0;
};
thread_local CompareState tState;

class StateScope {
 public:
  StateScope(int mode, Kinds kinds, uint32_t reference) : saved_(tState) {
    tState = CompareState{mode, kinds, reference};
  }
  ~StateScope() { tState = saved_; }
  StateScope(const StateScope&) = delete;
  StateScope& operator=(const StateScope&) = delete;

 private:
  SortCallbacksScope callbacks_;
  CompareState saved_;
};

int Sign(int v) { return (v > 0) - (v < 0); }

int CompareWords(uint32_t a, uint32_t b, bool object, bool magnitude) {
  if (object) return Sign(ObjectCompare(ObjectFromHandle(a), ObjectFromHandle(b)));
  int64_t x = static_cast<int32_t>(a);
  int64_t y = static_cast<int32_t>(b);
  if (magnitude) {
    x = x < 0 ? -x : x;
    y = y < 0 ? -y : y;
  }
  return (x > y) - (x < y);
}

Pair LoadPair(const uint8_t* e) { return Pair{GetField<uint32_t>(e, 0), GetField<uint32_t>(e, 4)}; }

// The reference word compared with element e: negative when the reference
// orders before it.
int CompareReference(const CompareState& s, uint32_t reference, const uint8_t* e) {
  const Pair p = LoadPair(e);
  const int m = s.mode;
  int c;
  if (m <= 3) {
    c = CompareWords(reference, p.key, s.kinds.keyObj, m >= 2);
  } else if (m <= 7 || m >= 12) {
    const int base = m >= 12 ? m - 8 : m;
    c = CompareWords(reference, p.value, s.kinds.valueObj, base >= 6);
  } else if (m <= 9) {
    c = CompareWords(reference, p.key, s.kinds.keyObj, false);
    if (c == 0) c = CompareWords(reference, p.value, s.kinds.valueObj, false);
  } else {
    c = CompareWords(reference, p.value, s.kinds.valueObj, false);
    if (c == 0) c = CompareWords(reference, p.key, s.kinds.keyObj, false);
  }
  return (m & 1) ? -c : c;
}

// The word an element contributes as a reference: its key in modes 0 to 3,
// its value otherwise.
uint32_t ReferenceOf(int mode, const Pair& p) { return mode <= 3 ? p.key : p.value; }

int CompareRoutine(void* array, int32_t i) {
  return CompareReference(tState, tState.reference, static_cast<uint8_t*>(array) + static_cast<ptrdiff_t>(i) * kPairSize);
}
void LoadRoutine(void* array, int32_t i) {
  tState.reference = ReferenceOf(tState.mode, LoadPair(static_cast<uint8_t*>(array) + static_cast<ptrdiff_t>(i) * kPairSize));
}
void SwapRoutine(void* array, int32_t i, int32_t j) {
  auto* base = static_cast<uint8_t*>(array);
  std::swap_ranges(base + static_cast<ptrdiff_t>(i) * kPairSize, base + static_cast<ptrdiff_t>(i + 1) * kPairSize,
                   base + static_cast<ptrdiff_t>(j) * kPairSize);
}

void Store(Obj d, int32_t i, const Pair& p) {
  if (i < 0 || i >= ObjectGetCount(d)) BadRequest();
  uint8_t* e = ElementBase(d) + static_cast<ptrdiff_t>(i) * kPairSize;
  SetField<uint32_t>(e, 0, p.key);
  SetField<uint32_t>(e, 4, p.value);
}

void RetainHalves(const Kinds& k, const Pair& p) {
  if (k.keyObj) ObjectRetain(ObjectFromHandle(p.key));
  if (k.valueObj) ObjectRetain(ObjectFromHandle(p.value));
}
void ReleaseHalves(const Kinds& k, const Pair& p) {
  if (k.keyObj) ObjectRelease(ObjectFromHandle(p.key));
  if (k.valueObj) ObjectRelease(ObjectFromHandle(p.value));
}

// Releases the halves of a list of pairs, every one even when a release
// fails; the first failure is raised again at the end.
void ReleaseEach(const Kinds& k, const std::vector<Pair>& pairs) {
  bool failed = false;
  Failure first(0, 0);
  for (const Pair& p : pairs) {
    try {
      ReleaseHalves(k, p);
    } catch (const Failure& f) {
      if (!failed) first = f;
      failed = true;
    }
  }
  if (failed) throw first;
}

int32_t ClampCursor(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// A stable merge sort of pairs by the dictionary's comparison; it only
// compares and copies inside the vector, so even a comparison that
// contradicts itself (modes 8 to 11 with keys unlike their values) cannot
// take it out of bounds.
void MergeSort(std::vector<Pair>& v, const CompareState& s) {
  std::vector<Pair> tmp(v.size());
  auto before = [&](const Pair& b, const Pair& a) {
    uint8_t e[kPairSize];
    SetField<uint32_t>(e, 0, a.key);
    SetField<uint32_t>(e, 4, a.value);
    return CompareReference(s, ReferenceOf(s.mode, b), e) < 0;
  };
  for (size_t width = 1; width < v.size(); width *= 2) {
    for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
      const size_t mid = std::min(lo + width, v.size());
      const size_t hi = std::min(lo + 2 * width, v.size());
      size_t i = lo, j = mid, o = lo;
      while (i < mid && j < hi) tmp[o++] = before(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) tmp[o++] = v[i++];
      while (j < hi) tmp[o++] = v[j++];
    }
    v.swap(tmp);
  }
}

// The kinds of every class, worked out once: the class table is fixed, and
// every look-up asks (a font's open makes hundreds of thousands).  Bit 0
// marks a keyed dictionary, bits 1 and 2 its object halves.
uint8_t KindsBits(ClassIndex cls) {
  if (ClassElementSize(cls) != kPairSize) return 0;
  if (ClassIsKindOf(cls, kClass_OODict)) return 1 | 2 | 4;
  if (ClassIsKindOf(cls, kClass_LLDict)) return 1;
  if (ClassIsKindOf(cls, kClass_LODict)) return 1 | 4;
  if (ClassIsKindOf(cls, kClass_OLDict)) return 1 | 2;
  return 0;
}
}  // namespace

Kinds KindsOf(ClassIndex cls) {
  static const auto table = [] {
    std::array<uint8_t, kClassCount> t{};
    for (int c = 0; c < kClassCount; ++c) t[static_cast<size_t>(c)] = KindsBits(static_cast<ClassIndex>(c));
    return t;
  }();
  const uint8_t bits = ClassIsValid(cls) ? table[cls] : 0;
  if ((bits & 1) == 0) BadRequest();
  return {(bits & 2) != 0, (bits & 4) != 0};
}

void InstallSortRoutines(ClassIndex cls, int16_t mode) {
  CountChange();
  tState.mode = EffectiveMode(mode);
  tState.kinds = KindsOf(cls);
  SortSetCallbacks(&CompareRoutine, &LoadRoutine, &SwapRoutine);
}

void SetComparisonReference(uint32_t reference) { tState.reference = reference; }

int EffectiveMode(int16_t mode) { return (mode < 0 || mode > 15) ? 4 : mode; }

int32_t Count(const ObjectRec* d) { return ArrayLiveCount(d); }

Pair At(const ObjectRec* d, int32_t i) {
  if (i < 0 || i >= Count(d)) BadRequest();
  return LoadPair(ObjectGetElements(d->data) + static_cast<ptrdiff_t>(i) * kPairSize);
}

// The sort engine's binary search, with the comparison called directly on a
// state of its own: no thread-wide state or callbacks to install and put
// back (a comparison that runs another dictionary operation cannot touch
// this one's state), and the same midpoints, so the same answers.
bool Find(Obj d, uint32_t search, int32_t* position) {
  const CompareState s{EffectiveMode(SortableGetKey(d)), KindsOf(d->classIndex), search};
  const uint8_t* base = ElementBase(d);
  const int32_t lo = 0;
  const int32_t hi = Count(d) - 1;
  // Modes that order by one half holding numbers (most look-ups: keys of
  // glyph numbers and codes) compare in line, as CompareReference would.
  const int m = s.mode;
  const bool byKey = m <= 3;
  const bool oneWord = m <= 7 || m >= 12;
  const bool numbers = oneWord && !(byKey ? s.kinds.keyObj : s.kinds.valueObj);
  const bool magnitude = byKey ? m >= 2 : (m >= 12 ? m - 8 : m) >= 6;
  const size_t half = byKey ? 0 : 4;
  auto word = [magnitude](uint32_t w) {
    const int64_t x = static_cast<int32_t>(w);
    return magnitude && x < 0 ? -x : x;
  };
  const int64_t reference = word(search);
  auto compare = [&](int32_t mid) {
    const uint8_t* e = base + static_cast<ptrdiff_t>(mid) * kPairSize;
    if (!numbers) return CompareReference(s, search, e);
    const int64_t y = word(GetField<uint32_t>(e, half));
    const int c = (reference > y) - (reference < y);
    return (m & 1) ? -c : c;
  };
  // Keys of numbers in the modes that order by key are unique (a put of a
  // key that compares equal replaces it), so a sorted range has one answer
  // and any way to it is the search's.  Two ways answer most look-ups of an
  // open in one comparison: a key past the last one (dictionaries filled in
  // order: glyph numbers, kerning pairs) and, in ascending order, key k at
  // index k (a dictionary of the numbers from 0).
  if (numbers && byKey && hi >= lo) {
    const int last = compare(hi);
    if (last >= 0) {
      if (position) *position = last == 0 ? hi : hi + 1;
      return last == 0;
    }
    if (m == 0 && reference >= lo && reference < hi) {
      const auto guess = static_cast<int32_t>(reference);
      if (compare(guess) == 0) {
        if (position) *position = guess;
        return true;
      }
    }
  }
  return BinarySearchWith(lo, hi, compare, position);
}

void Put(Obj d, uint32_t key, uint32_t value) {
  CountChange();
  const Kinds k = KindsOf(d->classIndex);
  const int mode = EffectiveMode(SortableGetKey(d));
  const Pair fresh{key, value};
  int32_t position = 0;
  const bool found = Find(d, ReferenceOf(mode, fresh), &position);
  if (found && mode < 12) {
    const Pair old = At(d, position);
    RetainHalves(k, fresh);
    Store(d, position, fresh);
    ReleaseHalves(k, old);
    return;
  }
  ArrayShift(d, position, 1);
  Store(d, position, fresh);
  RetainHalves(k, fresh);
}

void FillEmpty(Obj d, const std::vector<Pair>& pairs) {
  CountChange();
  const Kinds k = KindsOf(d->classIndex);
  if (k.keyObj || k.valueObj || Count(d) != 0 || pairs.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    BadRequest();
  }
  if (pairs.empty()) return;
  const auto n = static_cast<int32_t>(pairs.size());
  Send<sel::AtomSetSize_t>(d, n);
  if (Count(d) != n) BadRequest();  // an AtomSetSize that did not grow
  for (int32_t i = 0; i < n; ++i) Store(d, i, pairs[static_cast<size_t>(i)]);
}

bool Get(Obj d, uint32_t search, Pair* found) {
  int32_t position = 0;
  if (!Find(d, search, &position)) return false;
  if (found) *found = At(d, position);
  return true;
}

bool Remove(Obj d, uint32_t search) {
  CountChange();
  int32_t position = 0;
  if (!Find(d, search, &position)) return false;
  const Pair old = At(d, position);
  ArrayShift(d, position, -1);
  ReleaseHalves(KindsOf(d->classIndex), old);
  return true;
}

bool Search(Obj d, Pair* inout, int16_t how) {
  const int32_t n = Count(d);
  int64_t index = -1;
  switch (how) {
    case kSearchFirst:
      if (n == 0) return false;
      DictSetCursor(d, 0);
      index = 0;
      break;
    case kSearchLast:
      if (n == 0) return false;
      DictSetCursor(d, n - 1);
      index = n - 1;
      break;
    case kSearchPrevious:
    case kSearchNext: {
      const int32_t cursor = ClampCursor(static_cast<int64_t>(DictGetCursor(d)) + (how == kSearchNext ? 1 : -1));
      DictSetCursor(d, cursor);
      index = cursor;
      break;
    }
    case kSearchBefore:
    case kSearchAtOrBefore:
    case kSearchExact:
    case kSearchAtOrAfter:
    case kSearchAfter: {
      const int mode = EffectiveMode(SortableGetKey(d));
      int32_t position = 0;
      const bool found = Find(d, ReferenceOf(mode, *inout), &position);
      if (how == kSearchBefore) index = static_cast<int64_t>(position) - 1;
      if (how == kSearchAtOrBefore) index = found ? position : static_cast<int64_t>(position) - 1;
      if (how == kSearchExact) index = found ? position : -1;
      if (how == kSearchAtOrAfter) index = position;
      if (how == kSearchAfter) index = found ? static_cast<int64_t>(position) + 1 : position;
      break;
    }
    default:
      return false;
  }
  if (index < 0 || index >= n) return false;
  *inout = At(d, static_cast<int32_t>(index));
  return true;
}

void RemoveAll(Obj d) {
  CountChange();
  const Kinds k = KindsOf(d->classIndex);
  std::vector<Pair> held;
  if (k.keyObj || k.valueObj) {
    const int32_t n = Count(d);
    held.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) held.push_back(At(d, i));
  }
  Send<sel::AtomSetSize_t>(d, 0);
  ReleaseEach(k, held);
}

void RetainAll(Obj d) {
  const Kinds k = KindsOf(d->classIndex);
  if (!k.keyObj && !k.valueObj) return;
  for (int32_t i = 0; i < Count(d); ++i) RetainHalves(k, At(d, i));
}

void RepairOrder(Obj d) {
  CountChange();
  const int32_t n = ArrayGetCount(d);
  if (n < 0 || n > ObjectGetCount(d)) RaiseFailure(kFailBadDocument, 0);
  if (n < 2) return;
  const Kinds k = KindsOf(d->classIndex);
  const int mode = EffectiveMode(SortableGetKey(d));
  const CompareState s{mode, k, 0};
  const bool unique = mode < 12;
  bool ordered = true;
  for (int32_t i = 1; i < n && ordered; ++i) {
    const int c = CompareReference(s, ReferenceOf(mode, At(d, i - 1)),
                                   ElementBase(d) + static_cast<ptrdiff_t>(i) * kPairSize);
    ordered = c < 0 || (c == 0 && !unique);
  }
  if (ordered) return;

  std::vector<Pair> pairs;
  pairs.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) pairs.push_back(At(d, i));
  MergeSort(pairs, s);
  std::vector<Pair> kept;
  std::vector<Pair> dropped;
  for (const Pair& p : pairs) {
    if (unique && !kept.empty()) {
      uint8_t e[kPairSize];
      SetField<uint32_t>(e, 0, p.key);
      SetField<uint32_t>(e, 4, p.value);
      if (CompareReference(s, ReferenceOf(mode, kept.back()), e) == 0) {
        dropped.push_back(p);
        continue;
      }
    }
    kept.push_back(p);
  }
  for (size_t i = 0; i < kept.size(); ++i) Store(d, static_cast<int32_t>(i), kept[i]);
  Send<sel::AtomSetSize_t>(d, static_cast<int32_t>(kept.size()));
  ReleaseEach(k, dropped);
}

}  // namespace pairdict

namespace {

using pairdict::Pair;

uint32_t Word(Obj o) { return ObjectHandle(o); }
uint32_t Word(int32_t v) { return static_cast<uint32_t>(v); }
Obj AsObj(uint32_t w) { return ObjectFromHandle(w); }
int32_t AsInt(uint32_t w) { return static_cast<int32_t>(w); }

// The typed face of the pair engine for one kind of dictionary.
template <typename K, typename V>
struct Typed {
  static K Key(uint32_t w) {
    if constexpr (std::is_same_v<K, Obj>) return AsObj(w); else return AsInt(w);
  }
  static V Value(uint32_t w) {
    if constexpr (std::is_same_v<V, Obj>) return AsObj(w); else return AsInt(w);
  }
  static intptr_t Loose(uint32_t w, bool object) {
    return object ? reinterpret_cast<intptr_t>(AsObj(w)) : static_cast<intptr_t>(AsInt(w));
  }

  static void Put(Obj self, K key, V value) { pairdict::Put(self, Word(key), Word(value)); }
  static V Get(Obj self, K key) {
    Pair p;
    return pairdict::Get(self, SearchWord(self, key), &p) ? Value(p.value) : V{};
  }
  static bool Known(Obj self, K key) { return pairdict::Get(self, SearchWord(self, key), nullptr); }
  static void Remove(Obj self, K key) { pairdict::Remove(self, SearchWord(self, key)); }
  static bool Search(Obj self, K* key, V* value, int16_t how) {
    Pair p{Word(*key), Word(*value)};
    if (!pairdict::Search(self, &p, how)) return false;
    *key = Key(p.key);
    *value = Value(p.value);
    return true;
  }
  // Get, Known and Remove compare the argument with the search half of the
  // mode; the argument is one word whatever half that is.
  static uint32_t SearchWord(Obj, K key) { return Word(key); }

  // Walks the dictionary, or a clone of it when asked (freed afterwards,
  // also when a failure passes); the routine gets the dictionary itself.
  template <typename Fn>
  static void Walk(Obj self, bool snapshot, Fn&& fn) {
    if (!snapshot) {
      pairdict::Walk(self, fn);
      return;
    }
    Obj copy = Send<sel::Clone_t>(self);
    try {
      pairdict::Walk(copy, fn);
    } catch (...) {
      ObjectFree(copy);
      throw;
    }
    ObjectFree(copy);
  }

  using Routine = void (*)(K, V, intptr_t, Obj);
  static void ForAll(Obj self, Routine routine, intptr_t argument, bool snapshot) {
    if (!routine) return;
    Walk(self, snapshot, [&](const Pair& p) { routine(Key(p.key), Value(p.value), argument, self); });
  }
  static void PsOpForAll(Obj self, PsOpForAllRoutine routine, intptr_t argument, bool snapshot) {
    if (!routine) return;
    const pairdict::Kinds k = pairdict::KindsOf(self->classIndex);
    Walk(self, snapshot, [&](const Pair& p) {
      routine(Loose(p.key, k.keyObj), Loose(p.value, k.valueObj), argument, self);
    });
  }
};

using OO = Typed<Obj, Obj>;
using LL = Typed<int32_t, int32_t>;
using LO = Typed<int32_t, Obj>;
using OL = Typed<Obj, int32_t>;

// ---- methods shared by the four classes ----
Obj PairClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  pairdict::RetainAll(copy);
  return copy;
}

void PairRemoveAll(Obj self) { pairdict::RemoveAll(self); }

void PairSetComparisonItem(Obj self, const void* item) {
  const auto* record = static_cast<const uint8_t*>(item);
  const Pair p{GetField<uint32_t>(record, 0), GetField<uint32_t>(record, 4)};
  // Read by the comparison routines that SetSortRoutines installs next.
  const int mode = pairdict::EffectiveMode(SortableGetKey(self));
  pairdict::SetComparisonReference(mode <= 3 ? p.key : p.value);
}

void PairSetSortRoutines(ClassIndex cls, int32_t mode) {
  pairdict::InstallSortRoutines(cls, static_cast<int16_t>(mode));
}

Obj PairPostRead(Obj self) {
  pairdict::RepairOrder(self);
  return self;
}

template <typename T>
void InstallFamily(ClassIndex cls) {
  SetMethod<sel::PsOpForAll_t>(cls, &T::PsOpForAll);
  SetMethod<sel::Clone_t>(cls, &PairClone);
  SetMethod<sel::DictRemoveAll_t>(cls, &PairRemoveAll);
  SetMethod<sel::SetSortRoutines_t>(cls, &PairSetSortRoutines);
  SetMethod<sel::SetComparisonItem_t>(cls, &PairSetComparisonItem);
  SetMethod<sel::PostRead_t>(cls, &PairPostRead);
}

void Install() {
  InstallCollectionBaseClasses();

  InstallFamily<OO>(kClass_OODict);
  SetMethod<sel::MDictForAll_t>(kClass_OODict, &OO::ForAll);
  SetMethod<sel::MDictGet_t>(kClass_OODict, &OO::Get);
  SetMethod<sel::MDictKnown_t>(kClass_OODict, &OO::Known);
  SetMethod<sel::MDictPut_t>(kClass_OODict, &OO::Put);
  SetMethod<sel::MDictRemove_t>(kClass_OODict, &OO::Remove);
  SetMethod<sel::MDictSearch_t>(kClass_OODict, &OO::Search);

  InstallFamily<LL>(kClass_LLDict);
  SetMethod<sel::LLDictForAll_t>(kClass_LLDict, &LL::ForAll);
  SetMethod<sel::LLDictGet_t>(kClass_LLDict, &LL::Get);
  SetMethod<sel::LLDictKnown_t>(kClass_LLDict, &LL::Known);
  SetMethod<sel::LLDictPut_t>(kClass_LLDict, &LL::Put);
  SetMethod<sel::LLDictRemove_t>(kClass_LLDict, &LL::Remove);
  SetMethod<sel::LLDictSearch_t>(kClass_LLDict, &LL::Search);

  InstallFamily<LO>(kClass_LODict);
  SetMethod<sel::LODictForAll_t>(kClass_LODict, &LO::ForAll);
  SetMethod<sel::LODictGet_t>(kClass_LODict, &LO::Get);
  SetMethod<sel::LODictKnown_t>(kClass_LODict, &LO::Known);
  SetMethod<sel::LODictPut_t>(kClass_LODict, &LO::Put);
  SetMethod<sel::LODictRemove_t>(kClass_LODict, &LO::Remove);
  SetMethod<sel::LODictSearch_t>(kClass_LODict, &LO::Search);

  InstallFamily<OL>(kClass_OLDict);
  SetMethod<sel::OLDictForAll_t>(kClass_OLDict, &OL::ForAll);
  SetMethod<sel::OLDictGet_t>(kClass_OLDict, &OL::Get);
  SetMethod<sel::OLDictKnown_t>(kClass_OLDict, &OL::Known);
  SetMethod<sel::OLDictPut_t>(kClass_OLDict, &OL::Put);
  SetMethod<sel::OLDictRemove_t>(kClass_OLDict, &OL::Remove);
  SetMethod<sel::OLDictSearch_t>(kClass_OLDict, &OL::Search);
}

}  // namespace

void InstallKeyedDictClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

}  // namespace kip
