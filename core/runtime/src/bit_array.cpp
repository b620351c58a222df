// BitArray and the bit-run routines on byte buffers.
#include "kip/runtime/bit_array.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"

namespace kip {
namespace {

// Keeps arrays of bits in 32-bit storage elements and offers the same operations on bare byte
// buffers. The class methods first cut a range down to the bits in use and then hand it to the
// Bits routines, which know no length and rely on that. ForRange splits a range into bytes and
// masks for the range routines. Bits count from the most significant end of each byte.
uint8_t* Bits(Obj a) { return ObjectGetElements(a); }
int32_t StorageBits(const ObjectRec* a) { return ObjectGetCount(a) * 32; }
// The count as far as the storage holds it.
int32_t Count(const ObjectRec* a) {
  return std::clamp(BitArrayGetCount(a), 0, std::min(StorageBits(a), kBitArrayMaxBits));
}
// Rounds up: 32 bits take one element and 33 take two.
int32_t ElementsFor(int32_t bits) { return (bits + 31) / 32; }
void SetCount(Obj a, int32_t n) { SetField<int32_t>(a->data, kBitArrayCountOffset, n); }

// Clamps a range to the bits in use; false when it is then empty.
bool Clamp(const ObjectRec* a, int32_t* first, int32_t* last) {
  *first = std::max(*first, 0);
  *last = std::min(*last, Count(a) - 1);
  // With 40 bits in use, 35 to 100 becomes 35 to 39, while 50 to 60 becomes 50 to 39 and is empty.
  return *first <= *last;
}

Obj NewBitArrayMethod(ClassIndex cls, int32_t count) {
  count = std::clamp(count, 0, kBitArrayMaxBits);
  Obj a = ObjectNew(cls, ElementsFor(count));
  SetCount(a, count);
  return a;
}
Obj NewMethod(ClassIndex cls) { return Send<sel::NewBitArray_t>(cls, 32); }

// One method for both directions. When setting, an out-of-range request is clamped rather than
// refused, and the count really used is written back through `count`.
void GetSetBitCountMethod(Obj self, int32_t* count, bool get) {
  if (!count) return;
  if (get) {
    *count = Count(self);
    return;
  }
  const int32_t n = std::clamp(*count, 0, kBitArrayMaxBits);
  // The storage is resized first, because the clearing below runs to the end of the new storage.
  // For 40 bits that is bits 40 to 63.
  ObjectSetCountClear(self, ElementsFor(n));
  SetCount(self, n);
  // Bits past the count stay clear, so bits gained later start clear.
  if (n < StorageBits(self)) BitsClearRange(Bits(self), n, StorageBits(self) - 1);
  *count = n;
}

// Answers whether at least one bit in the range is set, not whether they all are; an empty range
// is false.
bool TestBitsMethod(Obj self, int32_t first, int32_t last) {
  return Clamp(self, &first, &last) && BitsTestRange(Bits(self), first, last);
}
void SetBitsMethod(Obj self, int32_t first, int32_t last) {
  if (Clamp(self, &first, &last)) BitsSetRange(Bits(self), first, last);
}
void ClearBitsMethod(Obj self, int32_t first, int32_t last) {
  if (Clamp(self, &first, &last)) BitsClearRange(Bits(self), first, last);
}
// Like TestBitsMethod, true as soon as a single bit is set.
bool TestAllBitsMethod(Obj self) { return TestBitsMethod(self, 0, Count(self) - 1); }
void SetAllBitsMethod(Obj self) { SetBitsMethod(self, 0, Count(self) - 1); }
void ClearAllBitsMethod(Obj self) { ClearBitsMethod(self, 0, Count(self) - 1); }

// A bit array's count must fit its storage.
Obj PostReadMethod(Obj self) {
  // Takes the stored field rather than Count, whose clamping would hide the very mismatch being
  // tested for.
  const int32_t n = BitArrayGetCount(self);
  if (n < 0 || n > kBitArrayMaxBits || n > StorageBits(self)) RaiseFailure(kFailBadDocument, 0);
  return self;
}

void Install() {
  SetMethod<sel::New_t>(kClass_BitArray, &NewMethod);
  SetMethod<sel::NewBitArray_t>(kClass_BitArray, &NewBitArrayMethod);
  SetMethod<sel::GetSetBitCount_t>(kClass_BitArray, &GetSetBitCountMethod);
  SetMethod<sel::TestBits_t>(kClass_BitArray, &TestBitsMethod);
  SetMethod<sel::SetBits_t>(kClass_BitArray, &SetBitsMethod);
  SetMethod<sel::ClearBits_t>(kClass_BitArray, &ClearBitsMethod);
  SetMethod<sel::TestAllBits_t>(kClass_BitArray, &TestAllBitsMethod);
  SetMethod<sel::SetAllBits_t>(kClass_BitArray, &SetAllBitsMethod);
  SetMethod<sel::ClearAllBits_t>(kClass_BitArray, &ClearAllBitsMethod);
  SetMethod<sel::PostRead_t>(kClass_BitArray, &PostReadMethod);
}

// Keeps bit `first` and those after it in its byte: 3 gives 0x1F. LastMask keeps `last` and those
// before it: 5 gives 0xFC.
uint8_t FirstMask(int32_t first) { return static_cast<uint8_t>(0xFF >> (first % 8)); }
uint8_t LastMask(int32_t last) { return static_cast<uint8_t>(0xFF << (7 - last % 8)); }
uint8_t BitMask(int32_t n) { return static_cast<uint8_t>(0x80 >> (n % 8)); }

// Calls fn(byte, mask) for each byte the range touches.
template <typename Fn>
void ForRange(int32_t first, int32_t last, Fn&& fn) {
  if (first < 0 || first > last) return;
  const int32_t fb = first / 8;
  const int32_t lb = last / 8;
  if (fb == lb) {
    // Both ends share a byte, so the masks are combined: bits 3 to 5 give 0x1C.
    fn(fb, static_cast<uint8_t>(FirstMask(first) & LastMask(last)));
    return;
  }
  fn(fb, FirstMask(first));
  // Bits 6 to 17 give 0x03 for byte 0, 0xFF for byte 1 and 0xC0 for byte 2.
  for (int32_t b = fb + 1; b < lb; ++b) fn(b, static_cast<uint8_t>(0xFF));
  fn(lb, LastMask(last));
}

}  // namespace

void InstallBitArrayClass() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

// A negative index reads as clear and is ignored by the writers below. There is no upper check, so
// the caller must know the buffer's size.
bool BitsTest(const uint8_t* bits, int32_t n) { return n >= 0 && (bits[n / 8] & BitMask(n)) != 0; }
void BitsSet(uint8_t* bits, int32_t n) {
  if (n >= 0) bits[n / 8] |= BitMask(n);
}
void BitsClear(uint8_t* bits, int32_t n) {
  if (n >= 0) bits[n / 8] &= static_cast<uint8_t>(~BitMask(n));
}
void BitsFlip(uint8_t* bits, int32_t n) {
  if (n >= 0) bits[n / 8] ^= BitMask(n);
}

bool BitsTestRange(const uint8_t* bits, int32_t first, int32_t last) {
  bool any = false;
  ForRange(first, last, [&](int32_t b, uint8_t mask) { any = any || (bits[b] & mask) != 0; });
  return any;
}
void BitsSetRange(uint8_t* bits, int32_t first, int32_t last) {
  ForRange(first, last, [&](int32_t b, uint8_t mask) { bits[b] |= mask; });
}
void BitsClearRange(uint8_t* bits, int32_t first, int32_t last) {
  ForRange(first, last, [&](int32_t b, uint8_t mask) { bits[b] &= static_cast<uint8_t>(~mask); });
}
void BitsFlipRange(uint8_t* bits, int32_t first, int32_t last) {
  ForRange(first, last, [&](int32_t b, uint8_t mask) { bits[b] ^= mask; });
}

}  // namespace kip
