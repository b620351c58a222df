// Zero-suppressing block packing of the native document file.
//
// A block of `count` bytes is stored as a presence bitmap of (count + 7) / 8
// bytes, one bit per block byte (bit i is bit 0x80 >> (i % 8) of bitmap byte
// i / 8: the most significant bit stands for the earliest byte), followed by
// the block's non-zero bytes ("literals") in order.  A set bit means the
// byte is non-zero.  Any non-zero value, 0x80 and above included, is a
// literal.
//
// Neither routine allocates.  The packer leaves the bits of the last bitmap
// byte beyond `count` as they were; the unpacker ignores them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kip {

// Packs `count` bytes of `input`: sets or clears bit i of `bitmap` and
// appends each non-zero byte to `literals`.  `bitmap` holds (count + 7) / 8
// bytes and `literals` up to `count` bytes.  Answers the number of literals.
int32_t ZeroRunPack(uint8_t* bitmap, const uint8_t* input, uint8_t* literals, int32_t count);

// Writes `count` bytes to `output`: the next literal where bit i is set, 0
// where it is clear.  Consumes as many literals as there are set bits among
// the first `count` bits.
void ZeroRunUnpack(const uint8_t* bitmap, const uint8_t* literals, uint8_t* output, int32_t count);
// The second entry point of the unpacker: the same as ZeroRunUnpack.
void ZeroRunUnpackBlock(const uint8_t* bitmap, const uint8_t* literals, uint8_t* output, int32_t count);

// The number of set bits among the first `count` bits of a bitmap: the
// literal count a well-formed block must have.
int32_t ZeroRunLiteralCount(const uint8_t* bitmap, int32_t count);

}  // namespace kip
