// Further operations of BLENDVECTOR used by the glyph model: equal weights,
// comparisons, 32-bit blends and the stream form (one weight per master,
// scaled by 10^8).
#pragma once

#include <cstdint>

#include "kip/engine/blend.h"
#include "kip/engine/bytestream.h"

namespace eng {

// b takes the count and both arrays of other; null changes nothing.
void BlendAssign(BLENDVECTOR* b, const BLENDVECTOR* other);
// BlendAssign from the vector another record points to: `holder` is the
// address of that record's blend pointer (the font information's, for
// instance).  A null holder or a null pointer in it changes nothing.
void BlendAssignFrom(BLENDVECTOR* b, const BLENDVECTOR* const* holder);
// Every master in use gets 1 / masters in both arrays; answers masters.
int BlendSetEqual(BLENDVECTOR* b);
// 0 when an x weight of a master in use lies strictly between 0 and 1.
int BlendIsWholeMasters(const BLENDVECTOR& b);
// 1 when the counts and every weight in use are equal.
int BlendEquals(const BLENDVECTOR& a, const BLENDVECTOR& b);
// The x weight of master i, or of master 0 when i is not in use.
double BlendWeightAt(const BLENDVECTOR& b, int i);
// RoundHalfDown of the weighted sum of 32-bit values `stride` bytes apart.
int32_t BlendInt32X(const BLENDVECTOR& b, const void* values, size_t stride);
int32_t BlendInt32Y(const BLENDVECTOR& b, const void* values, size_t stride);
// (x, y) pairs of 32-bit values per master: the blended pair.
void BlendPoint32(const BLENDVECTOR& b, const int32_t (*pairs)[2], int32_t out[2]);

// Integer masters, then per master the x weight × 10^8 cut toward zero.
void SaveBlend(const BLENDVECTOR& b, BYTESTREAM* s);
// Reads the stream form; each weight becomes both the x and the y weight.
// A master count outside 1 .. 16, or a stream that ends early, leaves the
// vector as it was and answers false.
bool LoadBlend(BLENDVECTOR* b, BYTESTREAM* s);

}  // namespace eng
