// Helpers shared by the glyph model's sources.
#pragma once

#include <cstdint>

#include "kip/engine/bytestream.h"
#include "kip/engine/dynarray.h"
#include "kip/engine/glyph_records.h"

namespace eng {

// A heap copy of n bytes (MemAlloc); null for none.  Throws kErrNoMemory.
uint8_t* DupBytes(const uint8_t* bytes, int32_t n);
// A heap copy of a text (null stays null).  Throws kErrNoMemory.
char* DupText(const char* text);
// A text copy without leading and trailing blanks (null stays null).
char* DupTrimmedText(const char* text);

// Rows of `masters` HINTs: the count, then position and width per master.
void WriteHintRows(const DYNARRAY<HINT>& rows, int masters, BYTESTREAM* s);
// Reads rows written so into `rows` (appended); false for a count the
// bytes left cannot hold or a short stream.
bool ReadHintRows(DYNARRAY<HINT>* rows, int masters, BYTESTREAM* s);
// In every row master i takes the old entry of master order[i] (entries
// outside 0 .. masters - 1 are skipped).
void ReorderHintRows(DYNARRAY<HINT>* rows, int masters, const int* order);

}  // namespace eng
