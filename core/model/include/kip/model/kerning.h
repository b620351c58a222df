// Kerning pairs (Kerning, class 206, a HashLLDict) and the hooks through
// which the metrics library keeps equivalent metrics and pairs in step.
//
// A pair is stored under first * 65536 + second (character numbers 0 to
// 0xFFFF) with a 16.16 value; keys compare as signed 32-bit numbers, so a
// first character from 0x8000 sorts before 0.  A stored value is never 0:
// putting 0 removes the pair.  In the normal order (sort modes 0 to 3) a
// hash bucket holds the pairs of one first character (key >> 16 with
// sign); after a sort by value (modes 4 and above) the buckets are the
// value >> 13 (eighths of an internal unit); bit 1 of the mode takes the
// magnitude first.
//
// The pair arguments take a first character as 0..0xFFFF or as the signed
// 16-bit number PairForAll reports (-0x8000..-1 stand for 0x8000..0xFFFF).
// GetFirstPair/GetLastPair answer the pairs with the smallest and largest
// key; GetNextPair/GetPrevPair the neighbours of any key (the pair itself
// need not exist) and leave their arguments alone when there is none; the
// out-values are the key's two 16-bit halves (0..0xFFFF).  A loop of
// GetLastPair and PairRemove drains the object from the end.  PairForAll
// visits the pairs by ascending signed key and reports the first character
// sign-extended (0xF001 arrives as -4095); without the copy flag its
// callback may only replace the visited pair's value, with it the walk runs
// over a copy and the callback may change the dictionary freely.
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
KIP_SELECTOR(PairForAll, 1184, void(Obj, PairRoutine, void*, bool))  // routine, data, copy
KIP_SELECTOR(PairKnown, 1185, bool(Obj, int32_t, int32_t))
KIP_SELECTOR(GetFirstPair, 1097, bool(Obj, int32_t*, int32_t*))
KIP_SELECTOR(GetNextPair, 1098, bool(Obj, int32_t*, int32_t*))
KIP_SELECTOR(GetPrevPair, 1099, bool(Obj, int32_t*, int32_t*))

// Installs the pair operations on Kerning (done by InstallModelClasses).
void InstallKerningClass();
// A new empty Kerning (count 0).
Obj NewKerning();
// The stored key of a pair (negative for first numbers from 0x8000); false
// when first lies outside -0x8000..0xFFFF or second outside 0..0xFFFF.
bool KernPairKey(int32_t first, int32_t second, int32_t* key);
int32_t KerningPairCount(Obj kerning);

// ---- equivalences ----
// list: the document's "MetEqu"; applies the metric equivalences to the
// characters tied to the changed character.
void MetEquUpdate(Obj list, Obj font, Obj manager, int32_t charNum);
// equ1, equ2: the document's "KernEqu1" and "KernEqu2"; applies the kerning
// equivalences to the pairs tied to the changed pair, within the changed
// dictionary (kerning: "kernPairs" or "vertKernPairs").
void KernEquUpdate(Obj equ1, Obj equ2, Obj font, Obj manager, int32_t left, int32_t right, Fixed value, bool flag,
                   Obj kerning);

struct EquivalenceHooks {
  void (*metric)(Obj list, Obj font, Obj manager, int32_t charNum) = nullptr;
  void (*kerning)(Obj equ1, Obj equ2, Obj font, Obj manager, int32_t left, int32_t right, Fixed value,
                  bool flag, Obj kerning) = nullptr;
};
// Installs the metrics library's updates (empty hooks: none).
void SetEquivalenceHooks(const EquivalenceHooks& hooks);

}  // namespace kip
