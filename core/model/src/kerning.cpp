// Kerning pairs and the equivalence hooks.
#include "kip/model/kerning.h"

#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

EquivalenceHooks gHooks;

bool InRange(int32_t n) { return n >= 0 && n <= kMaxCharNumber; }

Fixed GetPairMethod(Obj self, int32_t first, int32_t second) {
  int32_t key = 0;
  if (!KernPairKey(first, second, &key) || !LLDictKnown(self, key)) return 0;
  return LLDictGet(self, key);
}

bool PairKnownMethod(Obj self, int32_t first, int32_t second) {
  int32_t key = 0;
  return KernPairKey(first, second, &key) && LLDictKnown(self, key);
}

void PutPairMethod(Obj self, int32_t first, int32_t second, Fixed value) {
  int32_t key = 0;
  if (!KernPairKey(first, second, &key)) RaiseFailure(kFailNoMemory, 0);
  LLDictPut(self, key, value);
}

void PairRemoveMethod(Obj self, int32_t first, int32_t second) {
  int32_t key = 0;
  if (KernPairKey(first, second, &key) && LLDictKnown(self, key)) LLDictRemove(self, key);
}

bool GetLastPairMethod(Obj self, int32_t* first, int32_t* second) {
  int32_t key = 0, value = 0;
  if (!Send<sel::LLDictSearch_t>(self, &key, &value, kSearchLast)) return false;
  const uint32_t k = static_cast<uint32_t>(key);
  if (first) *first = static_cast<int32_t>(k >> 16);
  if (second) *second = static_cast<int32_t>(k & 0xFFFF);
  return true;
}

struct ForAllArgs {
  PairRoutine routine;
  void* data;
  Obj kerning;
};
void VisitPair(int32_t key, int32_t value, intptr_t argument, Obj) {
  auto* a = reinterpret_cast<ForAllArgs*>(argument);
  const uint32_t k = static_cast<uint32_t>(key);
  a->routine(static_cast<int32_t>(k >> 16), static_cast<int32_t>(k & 0xFFFF), value, a->data, a->kerning);
}
void PairForAllMethod(Obj self, PairRoutine routine, void* data) {
  if (!routine) return;
  ForAllArgs args{routine, data, self};
  // Replacing the visited pair's value keeps every bucket's layout, so the
  // walk needs no snapshot.
  Send<sel::LLDictForAll_t>(self, &VisitPair, reinterpret_cast<intptr_t>(&args), false);
}

}  // namespace

bool KernPairKey(int32_t first, int32_t second, int32_t* key) {
  if (!InRange(first) || !InRange(second)) return false;
  *key = static_cast<int32_t>((static_cast<uint32_t>(first) << 16) | static_cast<uint32_t>(second));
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
}

Obj NewKerning() { return Send<sel::New_t>(kClass_Kerning); }

int32_t KerningPairCount(Obj kerning) { return kerning ? Send<sel::DictGetCount_t>(kerning) : 0; }

void MetEquUpdate(Obj list, Obj font, Obj manager, int32_t charNum) {
  if (gHooks.metric) gHooks.metric(list, font, manager, charNum);
}

void KernEquUpdate(Obj equ1, Obj equ2, Obj font, Obj manager, int32_t left, int32_t right, Fixed value, bool flag) {
  if (gHooks.kerning) gHooks.kerning(equ1, equ2, font, manager, left, right, value, flag);
}

void SetEquivalenceHooks(const EquivalenceHooks& hooks) { gHooks = hooks; }

}  // namespace kip
