// Bit arrays and bit runs.
//
// BitArray (class 166, parent Object) is a fixed-length bit set: a bit count
// (i32, at most 131,068 = 0x1FFFC) and (count + 31) / 32 elements of 32 bits.
// Bit n is in byte n / 8 of the storage under the mask 0x80 >> (n % 8), most
// significant bit first.  Bits beyond the count are kept clear.  Every
// operation stays within the storage whatever the count field says.
//
// The bit-run routines work on plain byte buffers with the same numbering;
// ranges are inclusive and empty when first > last.  The caller keeps them
// inside its buffer.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kBitArrayMaxBits = 0x1FFFC;
constexpr size_t kBitArrayCountOffset = 2;

KIP_SELECTOR(ClearAllBits, 825, void(Obj))
KIP_SELECTOR(ClearBits, 826, void(Obj, int32_t, int32_t))      // first, last
// get: stores the bit count through the pointer; set: resizes to the count
// there (0 to 0x1FFFC; new bits clear) and stores the count kept.
KIP_SELECTOR(GetSetBitCount, 827, void(Obj, int32_t*, bool))
KIP_SELECTOR(NewBitArray, 828, Obj(ClassIndex, int32_t))       // all bits clear
KIP_SELECTOR(SetAllBits, 829, void(Obj))
KIP_SELECTOR(SetBits, 830, void(Obj, int32_t, int32_t))        // first, last
KIP_SELECTOR(TestAllBits, 831, bool(Obj))                      // any bit set
KIP_SELECTOR(TestBits, 832, bool(Obj, int32_t, int32_t))       // any bit of first..last set
// The range operations take first below 0 as 0 and last above count - 1 as
// count - 1; nothing happens (TestBits answers false) when the range is then
// empty.

// Installs BitArray's methods.  Idempotent.
void InstallBitArrayClass();

inline int32_t BitArrayGetCount(const ObjectRec* a) { return GetField<int32_t>(a->data, kBitArrayCountOffset); }

// ---- bit runs on byte buffers ----
bool BitsTest(const uint8_t* bits, int32_t n);
void BitsSet(uint8_t* bits, int32_t n);
void BitsClear(uint8_t* bits, int32_t n);
void BitsFlip(uint8_t* bits, int32_t n);
bool BitsTestRange(const uint8_t* bits, int32_t first, int32_t last);  // any bit set
void BitsSetRange(uint8_t* bits, int32_t first, int32_t last);
void BitsClearRange(uint8_t* bits, int32_t first, int32_t last);
void BitsFlipRange(uint8_t* bits, int32_t first, int32_t last);

}  // namespace kip
