// Kerning pairs and the equivalence hooks.
#include "kip/model/kerning.h"

#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Stores kerning values in a hashed integer dictionary whose 32-bit key holds the first character
// number in the upper half and the second in the lower. Methods that take a pair build the key
// through KernPairKey, which refuses numbers out of range. Overrides of the hash key and of the
// store control how entries fall into buckets and keep zero values out. The equivalence functions
// pass their arguments to replaceable hooks and do nothing while none is set.
EquivalenceHooks gEquivalenceHooks;

// The bucket of an entry: the first character (key >> 16 with sign) in the
// normal order, eighths of an internal unit (value >> 13) after a sort by
// value; bit 1 of the mode takes the magnitude first.
int32_t KernHashKeyMethod(Obj self, int32_t key, int32_t value) {
  const int16_t mode = HashDictGetMode(self);
  int64_t k = mode >= 4 ? value : key;
  // The 64-bit variable leaves room for the magnitude of the most negative 32-bit number.
  if (mode & 2) k = k < 0 ? -k : k;
  // A value of -40960 falls in bucket -5 under mode 4, and in bucket 5 under mode 6, where the
  // sign is dropped first.
  return static_cast<int32_t>(k >> (mode >= 4 ? 13 : 16));
}

// A value of 0 is never stored: it removes the key.
void KernDictPutMethod(Obj self, int32_t key, int32_t value) {
  if (value == 0) {
    if (LLDictKnown(self, key)) LLDictRemove(self, key);
    return;
  }
  // Sent as the parent class to reach the inherited store; an ordinary LLDictPut would come back
  // to this override without end.
  SendAs<sel::LLDictPut_t>(kClass_HashLLDict, self, key, value);
}

Fixed GetPairMethod(Obj self, int32_t first, int32_t second) {
  int32_t key = 0;
  // An absent pair and an out-of-range one both read as 0, which is unambiguous because no zero is
  // stored.
  if (!KernPairKey(first, second, &key) || !LLDictKnown(self, key)) return 0;
  return LLDictGet(self, key);
}

bool PairKnownMethod(Obj self, int32_t first, int32_t second) {
  int32_t key = 0;
  return KernPairKey(first, second, &key) && LLDictKnown(self, key);
}

void PutPairMethod(Obj self, int32_t first, int32_t second, Fixed value) {
  int32_t key = 0;
  // Storing refuses a bad pair with a failure, whereas reading and removing treat it as absent.
  if (!KernPairKey(first, second, &key)) RaiseFailure(kFailNoMemory, 0);
  LLDictPut(self, key, value);
}

void PairRemoveMethod(Obj self, int32_t first, int32_t second) {
  int32_t key = 0;
  if (KernPairKey(first, second, &key) && LLDictKnown(self, key)) LLDictRemove(self, key);
}

// One search of the hashed dictionary; the found key's halves go out.
bool SearchPair(Obj self, int32_t* first, int32_t* second, int16_t how) {
  int32_t key = 0, value = 0;
  // First and last need no starting point. The other searches read the start pair from the same
  // variables that receive the result, so both pointers are required there.
  if (how != kSearchFirst && how != kSearchLast) {
    if (!first || !second || !KernPairKey(*first, *second, &key)) return false;
  }
  if (!Send<sel::LLDictSearch_t>(self, &key, &value, how)) return false;
  const uint32_t k = static_cast<uint32_t>(key);
  if (first) *first = static_cast<int32_t>(k >> 16);
  if (second) *second = static_cast<int32_t>(k & 0xFFFF);
  return true;
}

bool GetFirstPairMethod(Obj self, int32_t* first, int32_t* second) {
  return SearchPair(self, first, second, kSearchFirst);
}
bool GetLastPairMethod(Obj self, int32_t* first, int32_t* second) {
  return SearchPair(self, first, second, kSearchLast);
}
bool GetNextPairMethod(Obj self, int32_t* first, int32_t* second) {
  return SearchPair(self, first, second, kSearchAfter);
}
bool GetPrevPairMethod(Obj self, int32_t* first, int32_t* second) {
  return SearchPair(self, first, second, kSearchBefore);
}

struct ForAllArgs {
  PairRoutine routine;
  void* data;
  Obj kerning;
};
void VisitPair(int32_t key, int32_t value, intptr_t argument, Obj) {
  auto* a = reinterpret_cast<ForAllArgs*>(argument);
  // The signed shift keeps a negative first character: key 0xFFFF0041 is reported as -1 and 65.
  a->routine(key >> 16, key & 0xFFFF, value, a->data, a->kerning);
}
void PairForAllMethod(Obj self, PairRoutine routine, void* data, bool copy) {
  if (!routine) return;
  // The arguments live in this stack frame and are passed by address, so they are valid only
  // during the walk.
  ForAllArgs args{routine, data, self};
  // Without the copy, replacing the visited pair's value keeps every
  // bucket's layout; with it the buckets are walked as cloned.
  Send<sel::LLDictForAll_t>(self, &VisitPair, reinterpret_cast<intptr_t>(&args), copy);
}

}  // namespace

bool KernPairKey(int32_t first, int32_t second, int32_t* key) {
  // The first number may be negative, the second may not. For -1 and 65 the key is 0xFFFF0041; on
  // refusal the key is left unwritten.
  if (first < -0x8000 || first > kMaxCharNumber || second < 0 || second > kMaxCharNumber) return false;
  *key = static_cast<int32_t>((static_cast<uint32_t>(first & 0xFFFF) << 16) | static_cast<uint32_t>(second));
  return true;
}

void InstallKerningClass() {
  const ClassIndex k = kClass_Kerning;
  SetMethod<sel::GetPair_t>(k, &GetPairMethod);
  SetMethod<sel::PutPair_t>(k, &PutPairMethod);
  SetMethod<sel::PairRemove_t>(k, &PairRemoveMethod);
  SetMethod<sel::GetLastPair_t>(k, &GetLastPairMethod);
  SetMethod<sel::PairForAll_t>(k, &PairForAllMethod);
  SetMethod<sel::PairKnown_t>(k, &PairKnownMethod);
  SetMethod<sel::GetFirstPair_t>(k, &GetFirstPairMethod);
  SetMethod<sel::GetNextPair_t>(k, &GetNextPairMethod);
  SetMethod<sel::GetPrevPair_t>(k, &GetPrevPairMethod);
  SetMethod<sel::LLHashKey_t>(k, &KernHashKeyMethod);
  // Because the store is overridden here, PutPair with a value of 0 removes the pair.
  SetMethod<sel::LLDictPut_t>(k, &KernDictPutMethod);
}

Obj NewKerning() { return Send<sel::New_t>(kClass_Kerning); }

int32_t KerningPairCount(Obj kerning) { return kerning ? Send<sel::DictGetCount_t>(kerning) : 0; }

void MetEquUpdate(Obj list, Obj font, Obj manager, int32_t charNum) {
  if (gEquivalenceHooks.metric) gEquivalenceHooks.metric(list, font, manager, charNum);
}

void KernEquUpdate(Obj equ1, Obj equ2, Obj font, Obj manager, int32_t left, int32_t right, Fixed value, bool flag,
                   Obj kerning) {
  if (gEquivalenceHooks.kerning) gEquivalenceHooks.kerning(equ1, equ2, font, manager, left, right, value, flag, kerning);
}

// Replaces both hooks together; an empty member switches its notification off.
void SetEquivalenceHooks(const EquivalenceHooks& hooks) { gEquivalenceHooks = hooks; }

}  // namespace kip
