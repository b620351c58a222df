// The one place that chooses the class of a table read from a file or made
// for a new font.  Each table class adds its case to NewTable; a kind (or a
// tag) without a class gets a plain TTF_TABLE, which keeps the table's raw
// bytes and writes them back unchanged.
#pragma once

#include <cstdint>

#include "kip/engine/truetype/sfnt_object.h"

namespace eng {

class TTF;

// A new table object for a directory entry of `kind` (-1 for a tag
// without a kind) with the file's tag, or null when memory runs out.
TTF_TABLE* NewTable(int32_t kind, uint32_t tag, TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset);

}  // namespace eng
