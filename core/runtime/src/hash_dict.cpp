// HashDict, HashLLDict, HashLODict and SaveDict: dictionaries split into
// buckets by a hash of the key.  The top level is handled by the pair engine
// directly (an LODict from bucket number to bucket); the buckets are LLDict
// or LODict objects reached through their selectors.
#include <algorithm>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "keyed_dict_private.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"

namespace kip {
namespace {

using pairdict::Pair;

uint32_t Word(Obj o) { return ObjectHandle(o); }
uint32_t Word(int32_t v) { return static_cast<uint32_t>(v); }
Obj AsObj(uint32_t w) { return ObjectFromHandle(w); }

void SetHashMode(Obj d, int16_t mode) { SetField<int16_t>(d->data, kHashDictModeOffset, mode); }

// The search value k of a hash: the key, or the value in modes 4 and above;
// its magnitude when bit 1 of the mode is set.
int64_t HashValue(Obj self, uint32_t key, uint32_t value) {
  const int16_t mode = HashDictGetMode(self);
  int64_t k = static_cast<int32_t>(mode >= 4 ? value : key);
  if (mode & 2) k = k < 0 ? -k : k;
  return k;
}

int32_t LLHashKeyMethod(Obj self, int32_t key, int32_t value) {
  return static_cast<int32_t>(HashValue(self, Word(key), Word(value)) >> 16);
}
int32_t LOHashKeyMethod(Obj self, int32_t key, Obj value) {
  return static_cast<int32_t>(HashValue(self, Word(key), Word(value)) >> 16);
}
int32_t SaveDictHashKey(Obj self, int32_t key, Obj value) {
  return static_cast<int32_t>((HashValue(self, Word(key), Word(value)) >> 8) & 0xFF);
}

Obj BucketAt(Obj self, int32_t i) {
  if (i < 0 || i >= pairdict::Count(self)) return nullptr;
  return AsObj(pairdict::At(self, i).value);
}

// The operations of one kind of hashed dictionary: V is the value type of
// its entries (int32_t for HashLLDict, Obj for HashLODict and SaveDict).
template <typename V>
struct Hashed {
  static constexpr bool kObjectValues = std::is_same_v<V, Obj>;
  static constexpr ClassIndex kBucketClass = kObjectValues ? kClass_LODict : kClass_LLDict;

  static V Value(uint32_t w) {
    if constexpr (kObjectValues) return AsObj(w); else return static_cast<int32_t>(w);
  }

  static int32_t BucketNumber(Obj self, int32_t key, V value) {
    if constexpr (kObjectValues) {
      return Send<sel::LOHashKey_t>(self, key, value);
    } else {
      return Send<sel::LLHashKey_t>(self, key, value);
    }
  }
  // The bucket of a one-word argument of Get, Known and Remove: the word is
  // the search value whichever half the mode searches.
  static int32_t BucketOfArgument(Obj self, int32_t word) {
    if constexpr (kObjectValues) {
      return BucketNumber(self, word, AsObj(Word(word)));
    } else {
      return BucketNumber(self, word, word);
    }
  }
  static Obj FindBucket(Obj self, int32_t b) {
    Pair p;
    return pairdict::Get(self, Word(b), &p) ? AsObj(p.value) : nullptr;
  }

  static void PutInBucket(Obj bucket, int32_t key, V value) {
    if constexpr (kObjectValues) {
      Send<sel::LODictPut_t>(bucket, key, value);
    } else {
      Send<sel::LLDictPut_t>(bucket, key, value);
    }
  }

  static void Put(Obj self, int32_t key, V value) {
    const int32_t b = BucketNumber(self, key, value);
    if (Obj bucket = FindBucket(self, b)) {
      PutInBucket(bucket, key, value);
      return;
    }
    Obj bucket = Send<sel::NewDict_t>(kBucketClass, HashDictGetBucketGranule(self));
    try {
      Send<sel::Sort_t>(bucket, HashDictGetMode(self));
      pairdict::Put(self, Word(b), Word(bucket));
    } catch (...) {
      ObjectFree(bucket);
      throw;
    }
    try {
      PutInBucket(bucket, key, value);
    } catch (...) {
      // A bucket lives only while it holds an entry.
      pairdict::Remove(self, Word(b));
      throw;
    }
  }

  // Puts pairs into an empty dictionary sorting its buckets by key (mode
  // 0), ending with what Put of each in their order makes: each bucket made
  // when a pair first names it (buckets are objects, made in the same
  // order) and filled at once with the last value put for each of its
  // keys.  Any other dictionary takes them one Put at a time.
  static void PutAll(Obj self, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    if (pairdict::Count(self) != 0 || HashDictGetMode(self) != 0) {
      for (const auto& [key, value] : pairs) Put(self, key, value);
      return;
    }
    struct Entry {
      int32_t bucket, key, value;
      size_t order;
    };
    std::vector<Entry> entries;
    entries.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      entries.push_back({BucketNumber(self, pairs[i].first, pairs[i].second), pairs[i].first, pairs[i].second, i});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.bucket != b.bucket) return a.bucket < b.bucket;
      if (a.key != b.key) return a.key < b.key;
      return a.order < b.order;
    });
    // Each bucket's entries (the last put of each key) and the first pair
    // that named it.
    struct Bucket {
      int32_t number;
      size_t firstNamed;
      std::vector<Pair> pairs;
    };
    std::vector<Bucket> buckets;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      if (buckets.empty() || buckets.back().number != e.bucket) buckets.push_back({e.bucket, e.order, {}});
      Bucket& b = buckets.back();
      b.firstNamed = std::min(b.firstNamed, e.order);
      if (i + 1 < entries.size() && entries[i + 1].bucket == e.bucket && entries[i + 1].key == e.key) continue;
      b.pairs.push_back({Word(e.key), Word(e.value)});
    }
    std::sort(buckets.begin(), buckets.end(), [](const Bucket& a, const Bucket& b) { return a.firstNamed < b.firstNamed; });
    for (const Bucket& b : buckets) {
      Obj bucket = Send<sel::NewDict_t>(kBucketClass, HashDictGetBucketGranule(self));
      try {
        Send<sel::Sort_t>(bucket, HashDictGetMode(self));
        pairdict::FillEmpty(bucket, b.pairs);
        pairdict::Put(self, Word(b.number), Word(bucket));
      } catch (...) {
        ObjectFree(bucket);
        throw;
      }
    }
  }

  static V Get(Obj self, int32_t key) {
    Obj bucket = FindBucket(self, BucketOfArgument(self, key));
    if (!bucket) return V{};
    if constexpr (kObjectValues) {
      return Send<sel::LODictGet_t>(bucket, key);
    } else {
      return Send<sel::LLDictGet_t>(bucket, key);
    }
  }

  static bool KnownIn(Obj bucket, int32_t key) {
    if constexpr (kObjectValues) {
      return Send<sel::LODictKnown_t>(bucket, key);
    } else {
      return Send<sel::LLDictKnown_t>(bucket, key);
    }
  }

  static bool Known(Obj self, int32_t key) {
    Obj bucket = FindBucket(self, BucketOfArgument(self, key));
    return bucket && KnownIn(bucket, key);
  }

  static void Remove(Obj self, int32_t key) {
    const int32_t b = BucketOfArgument(self, key);
    Obj bucket = FindBucket(self, b);
    if (!bucket || !KnownIn(bucket, key)) return;
    if constexpr (kObjectValues) {
      Send<sel::LODictRemove_t>(bucket, key);
    } else {
      Send<sel::LLDictRemove_t>(bucket, key);
    }
    if (Send<sel::DictGetCount_t>(bucket) == 0) pairdict::Remove(self, Word(b));
  }

  // ---- search ----
  static bool SearchIn(Obj bucket, Pair* io, int16_t how) {
    if (!bucket) return false;
    int32_t key = static_cast<int32_t>(io->key);
    V value = Value(io->value);
    bool delivered;
    if constexpr (kObjectValues) {
      delivered = Send<sel::LODictSearch_t>(bucket, &key, &value, how);
    } else {
      delivered = Send<sel::LLDictSearch_t>(bucket, &key, &value, how);
    }
    if (delivered) *io = Pair{Word(key), Word(value)};
    return delivered;
  }

  static bool Search(Obj self, int32_t* key, V* value, int16_t how) {
    Pair io{Word(*key), Word(*value)};
    bool delivered = false;
    if (how == kSearchFirst || how == kSearchLast) {
      Pair top;
      delivered = pairdict::Search(self, &top, how) && SearchIn(AsObj(top.value), &io, how);
    } else if (how >= kSearchPrevious && how <= kSearchAfter) {
      const int32_t b = BucketNumber(self, *key, *value);
      int32_t position = 0;
      const bool found = pairdict::Find(self, Word(b), &position);
      const bool forward = how == kSearchNext || how >= kSearchAtOrAfter;
      if (found) delivered = SearchIn(BucketAt(self, position), &io, how);
      if (!delivered && how != kSearchExact) {
        // The neighbouring bucket in the top level's order: its first entry
        // going forward, its last going backward.
        const int32_t next = forward ? (found ? position + 1 : position) : position - 1;
        if (next >= 0 && next < pairdict::Count(self)) {
          if (how == kSearchNext || how == kSearchPrevious) DictSetCursor(self, next);
          delivered = SearchIn(BucketAt(self, next), &io, forward ? kSearchFirst : kSearchLast);
        }
      }
    }
    if (!delivered) return false;
    *key = static_cast<int32_t>(io.key);
    *value = Value(io.value);
    return true;
  }

  // ---- walks ----
  // The buckets to walk, retained while the walk runs when a snapshot is
  // asked for (the callback may then change the dictionary).
  template <typename Fn>
  static void WalkEntries(Obj self, bool snapshot, Fn&& fn) {
    auto walkBucket = [&](Obj bucket) {
      if (!bucket) return;
      Obj source = snapshot ? Send<sel::Clone_t>(bucket) : bucket;
      try {
        pairdict::Walk(source, fn);
      } catch (...) {
        if (snapshot) ObjectFree(source);
        throw;
      }
      if (snapshot) ObjectFree(source);
    };
    if (!snapshot) {
      for (int32_t i = 0; i < pairdict::Count(self); ++i) walkBucket(BucketAt(self, i));
      return;
    }
    std::vector<Obj> buckets;
    for (int32_t i = 0; i < pairdict::Count(self); ++i) {
      if (Obj bucket = BucketAt(self, i)) buckets.push_back(ObjectRetain(bucket));
    }
    auto releaseAll = [&] {
      for (Obj bucket : buckets) ObjectRelease(bucket);
    };
    try {
      for (Obj bucket : buckets) walkBucket(bucket);
    } catch (...) {
      releaseAll();
      throw;
    }
    releaseAll();
  }

  using Routine = std::conditional_t<kObjectValues, LODictRoutine, LLDictRoutine>;
  static void ForAll(Obj self, Routine routine, intptr_t argument, bool snapshot) {
    if (!routine) return;
    WalkEntries(self, snapshot, [&](const Pair& p) {
      routine(static_cast<int32_t>(p.key), Value(p.value), argument, self);
    });
  }
  static void PsOpForAll(Obj self, PsOpForAllRoutine routine, intptr_t argument, bool snapshot) {
    if (!routine) return;
    WalkEntries(self, snapshot, [&](const Pair& p) {
      const intptr_t value = kObjectValues ? reinterpret_cast<intptr_t>(AsObj(p.value))
                                           : static_cast<intptr_t>(static_cast<int32_t>(p.value));
      routine(static_cast<intptr_t>(static_cast<int32_t>(p.key)), value, argument, self);
    });
  }

  // Rebuilds the dictionary under a new hash mode: every entry is put into a
  // new dictionary of the class, whose contents then take the place of the
  // old ones.  On a failure (a Cancel in the progress window included) the
  // dictionary keeps its contents.
  static void SortMethod(Obj self, int32_t mode) {
    Obj fresh = Send<sel::New_t>(self->classIndex);
    try {
      SortableSetKey(fresh, static_cast<int16_t>(mode & 1));
      SetHashMode(fresh, static_cast<int16_t>(mode));
      for (int32_t i = 0; i < pairdict::Count(self); ++i) {
        if (Obj bucket = BucketAt(self, i)) {
          pairdict::Walk(bucket, [&](const Pair& p) { Put(fresh, static_cast<int32_t>(p.key), Value(p.value)); });
        }
        Progress().ProgressAdvance(0, 1);
      }
    } catch (...) {
      ObjectFree(fresh);
      throw;
    }
    ObjectSwap(self, fresh);
    // The contents changed places; the reference counts stay with the
    // records that their holders point at.
    std::swap(self->count, fresh->count);
    ObjectFree(fresh);
  }
};

using HLL = Hashed<int32_t>;
using HLO = Hashed<Obj>;

// ---- HashDict ----
Obj HashClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_LODict, self);  // shares the buckets
  Obj bucketCopy = nullptr;
  try {
    for (int32_t i = 0; i < pairdict::Count(copy); ++i) {
      Obj shared = BucketAt(copy, i);
      if (!shared) continue;
      bucketCopy = Send<sel::Clone_t>(shared);
      pairdict::Pair p = pairdict::At(copy, i);
      p.value = Word(ObjectRetain(bucketCopy));
      SetField<uint32_t>(ObjectGetElements(copy) + static_cast<ptrdiff_t>(i) * 8, 4, p.value);
      bucketCopy = nullptr;
      ObjectRelease(shared);
    }
  } catch (...) {
    ObjectFree(bucketCopy);
    ObjectFree(copy);
    throw;
  }
  return copy;
}

int32_t HashGetCount(Obj self) {
  int64_t total = 0;
  for (int32_t i = 0; i < pairdict::Count(self); ++i) {
    if (Obj bucket = BucketAt(self, i)) total += Send<sel::DictGetCount_t>(bucket);
  }
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

void HashSetBucketGranule(Obj self, int32_t granule) {
  SetField<int32_t>(self->data, kHashDictGranuleOffset, granule);
}

// After reading: the top level is put in order, then the buckets checked.
// A bucket that is not an LLDict (LODict for object values) fails the read;
// buckets sorted under another mode, empty buckets and entries in the wrong
// bucket (identity-based hashes change between sessions) are mended by
// rebuilding the dictionary.
template <typename H>
Obj HashPostReadFor(Obj self) {
  const int16_t mode = HashDictGetMode(self);
  if (mode < 0 || mode > 15) RaiseFailure(kFailBadDocument, 0);
  bool consistent = SortableGetKey(self) == (mode & 1);
  SortableSetKey(self, static_cast<int16_t>(mode & 1));
  pairdict::RepairOrder(self);
  for (int32_t i = 0; i < pairdict::Count(self); ++i) {
    const Pair top = pairdict::At(self, i);
    Obj bucket = AsObj(top.value);
    if (!bucket || bucket->classIndex != H::kBucketClass) RaiseFailure(kFailBadDocument, 0);
    if (!consistent) continue;
    if (SortableGetKey(bucket) != mode || pairdict::Count(bucket) == 0) consistent = false;
    for (int32_t j = 0; j < pairdict::Count(bucket) && consistent; ++j) {
      const Pair p = pairdict::At(bucket, j);
      consistent = H::BucketNumber(self, static_cast<int32_t>(p.key), H::Value(p.value)) ==
                   static_cast<int32_t>(top.key);
    }
  }
  if (!consistent) H::SortMethod(self, mode);
  return self;
}

}  // namespace

void HashLLDictPutAll(Obj dict, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
  if (!ObjectIsKindOf(dict, kClass_HashLLDict)) RaiseFailure(kFailNoMemory, 0);
  HLL::PutAll(dict, pairs);
}

namespace {

Obj HashPostRead(Obj self) {
  if (ObjectIsKindOf(self, kClass_HashLLDict)) return HashPostReadFor<HLL>(self);
  if (ObjectIsKindOf(self, kClass_HashLODict)) return HashPostReadFor<HLO>(self);
  pairdict::RepairOrder(self);
  return self;
}

void Install() {
  InstallKeyedDictClasses();

  SetMethod<sel::Clone_t>(kClass_HashDict, &HashClone);
  SetMethod<sel::DictGetCount_t>(kClass_HashDict, &HashGetCount);
  SetMethod<sel::HashDictSetBucketGranule_t>(kClass_HashDict, &HashSetBucketGranule);
  SetMethod<sel::PostRead_t>(kClass_HashDict, &HashPostRead);

  SetMethod<sel::LLDictForAll_t>(kClass_HashLLDict, &HLL::ForAll);
  SetMethod<sel::LLDictGet_t>(kClass_HashLLDict, &HLL::Get);
  SetMethod<sel::LLDictKnown_t>(kClass_HashLLDict, &HLL::Known);
  SetMethod<sel::LLDictPut_t>(kClass_HashLLDict, &HLL::Put);
  SetMethod<sel::LLDictRemove_t>(kClass_HashLLDict, &HLL::Remove);
  SetMethod<sel::LLDictSearch_t>(kClass_HashLLDict, &HLL::Search);
  SetMethod<sel::PsOpForAll_t>(kClass_HashLLDict, &HLL::PsOpForAll);
  SetMethod<sel::Sort_t>(kClass_HashLLDict, &HLL::SortMethod);
  SetMethod<sel::LLHashKey_t>(kClass_HashLLDict, &LLHashKeyMethod);

  SetMethod<sel::LODictForAll_t>(kClass_HashLODict, &HLO::ForAll);
  SetMethod<sel::LODictGet_t>(kClass_HashLODict, &HLO::Get);
  SetMethod<sel::LODictKnown_t>(kClass_HashLODict, &HLO::Known);
  SetMethod<sel::LODictPut_t>(kClass_HashLODict, &HLO::Put);
  SetMethod<sel::LODictRemove_t>(kClass_HashLODict, &HLO::Remove);
  SetMethod<sel::LODictSearch_t>(kClass_HashLODict, &HLO::Search);
  SetMethod<sel::PsOpForAll_t>(kClass_HashLODict, &HLO::PsOpForAll);
  SetMethod<sel::Sort_t>(kClass_HashLODict, &HLO::SortMethod);
  SetMethod<sel::DictGetCount_t>(kClass_HashLODict, &HashGetCount);
  SetMethod<sel::LOHashKey_t>(kClass_HashLODict, &LOHashKeyMethod);

  SetMethod<sel::LOHashKey_t>(kClass_SaveDict, &SaveDictHashKey);
}

}  // namespace

void InstallHashDictClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

}  // namespace kip
