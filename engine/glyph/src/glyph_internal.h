// Helpers shared by the glyph model's sources.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/bytestream.h"
#include "kip/engine/contour.h"
#include "kip/engine/glyph.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/numeric.h"

namespace eng {

// A heap copy of n bytes (MemAlloc); null for none.  Throws kErrNoMemory.
uint8_t* DupBytes(const uint8_t* bytes, int32_t n);
// A heap copy of a text (null stays null).  Throws kErrNoMemory.
char* DupText(const char* text);
// A text copy without leading and trailing blanks (null stays null).
char* DupTrimmedText(const char* text);

// The value at t between a and b: a + RoundHalfDown((b - a) * t), wrapped
// to the width of the value.
inline int16_t Lerp16(int16_t a, int16_t b, double t) { return static_cast<int16_t>(a + RoundToInt((b - a) * t)); }
inline int32_t Lerp32(int32_t a, int32_t b, double t) {
  return Wrap32(static_cast<int64_t>(a) + RoundToInt((static_cast<double>(b) - a) * t));
}

// Rows of `masters` HINTs: the count, then position and width per master.
void WriteHintRows(const DYNARRAY<HINT>& rows, int masters, BYTESTREAM* s);
// Reads rows written so into `rows` (appended); false for a count the
// bytes left cannot hold or a short stream.
bool ReadHintRows(DYNARRAY<HINT>* rows, int masters, BYTESTREAM* s);
// In every row master i takes the old entry of master order[i] (entries
// outside 0 .. masters - 1 are skipped).
void ReorderHintRows(DYNARRAY<HINT>* rows, int masters, const int* order);

// Fractional points through operations that only copy, move and swap a
// contour's points (reversing contours): ExactTags makes a one-master
// contour of g's nodes whose points are tags (each point's place in
// g's exactPoints), null when g's ExactPoints do not stand; the operation
// runs on it beside the outline; ExactFromTags reads the tags of the
// result back into fractional points, empty when the tagged result's nodes
// are not the outline's (an operation that compared points went its own
// way there).
std::unique_ptr<CONTOUR> ExactTags(const GLYPH& g);
std::vector<DPOINT> ExactFromTags(const CONTOUR& tagged, const CONTOUR& outline, const std::vector<DPOINT>& exact);

// The outline of COMPONENT::MakeGlyph's glyph alone (its nodes, the same
// in order and place), for measuring without copying the glyph's other
// parts; null where MakeGlyph gives null.
std::unique_ptr<CONTOUR> BuiltComponentOutline(const COMPONENT& component, GLYPH* const* glyphs, int glyphCount);

}  // namespace eng
