// Kerning pairs (Kerning, class 206, a HashLLDict) and the hooks through
// which the metrics library keeps equivalent metrics and pairs in step.
//
// A pair is stored under first * 65536 + second (character numbers 0 to
// 0xFFFF) with a 16.16 value; the hash buckets are the pairs of one first
// character.  GetLastPair answers the pair that sorts last, so a loop of
// GetLastPair and PairRemove drains the object from the end.  PairForAll
// visits the pairs in key order; its callback may replace the value of the
// visited pair with PutPair (nothing else).
//
// MetEquUpdate and KernEquUpdate are run by the document manager after a
// change (DMDictChanged).  They belong to the metrics library, which
// installs them with SetEquivalenceHooks; until then they do nothing.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

using PairRoutine = void (*)(int32_t first, int32_t second, Fixed value, void* data, Obj kerning);

KIP_SELECTOR(GetPair, 1180, Fixed(Obj, int32_t, int32_t))            // 0 when absent
KIP_SELECTOR(PutPair, 1181, void(Obj, int32_t, int32_t, Fixed))      // numbers outside 0..0xFFFF: -108
KIP_SELECTOR(PairRemove, 1182, void(Obj, int32_t, int32_t))
KIP_SELECTOR(GetLastPair, 1183, bool(Obj, int32_t*, int32_t*))
KIP_SELECTOR(PairForAll, 1184, void(Obj, PairRoutine, void*))
KIP_SELECTOR(PairKnown, 1185, bool(Obj, int32_t, int32_t))

// Installs the pair operations on Kerning (done by InstallModelClasses).
void InstallKerningClass();
// A new empty Kerning (count 0).
Obj NewKerning();
// The stored key of a pair (negative for first numbers from 0x8000); false
// when a number lies outside 0..0xFFFF.
bool KernPairKey(int32_t first, int32_t second, int32_t* key);
int32_t KerningPairCount(Obj kerning);

// ---- equivalences ----
// list: the document's "MetEqu"; applies the metric equivalences to the
// characters tied to the changed character.
void MetEquUpdate(Obj list, Obj font, Obj manager, int32_t charNum);
// equ1, equ2: the document's "KernEqu1" and "KernEqu2"; applies the kerning
// equivalences to the pairs tied to the changed pair.
void KernEquUpdate(Obj equ1, Obj equ2, Obj font, Obj manager, int32_t left, int32_t right, Fixed value, bool flag);

struct EquivalenceHooks {
  void (*metric)(Obj list, Obj font, Obj manager, int32_t charNum) = nullptr;
  void (*kerning)(Obj equ1, Obj equ2, Obj font, Obj manager, int32_t left, int32_t right, Fixed value,
                  bool flag) = nullptr;
};
// Installs the metrics library's updates (empty hooks: none).
void SetEquivalenceHooks(const EquivalenceHooks& hooks);

}  // namespace kip
