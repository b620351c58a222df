/*
 * Copies byte blocks and texts into memory from MemAlloc, and writes, reads and reorders hint rows
 * that hold one entry per master. The copies belong to the caller, and a failed allocation throws
 * kErrNoMemory. Rows are stored as a count followed by position and width for each master, so
 * reader and writer must be given the same number of masters.
 */
#include "glyph_internal.h"

#include <cstring>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

namespace eng {

uint8_t* DupBytes(const uint8_t* bytes, int32_t n) {
  if (bytes == nullptr || n <= 0) return nullptr;
  auto* copy = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(n)));
  if (copy == nullptr) Throw(kErrNoMemory);
  std::memcpy(copy, bytes, static_cast<size_t>(n));
  return copy;
}

char* DupText(const char* text) {
  if (text == nullptr) return nullptr;
  return reinterpret_cast<char*>(DupBytes(reinterpret_cast<const uint8_t*>(text),
                                          static_cast<int32_t>(std::strlen(text) + 1)));
}

// Text made only of blanks gives an empty string, not null; null comes back only for null.
char* DupTrimmedText(const char* text) {
  if (text == nullptr) return nullptr;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  const char* begin = text;
  while (blank(*begin)) ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && blank(end[-1])) --end;
  const size_t n = static_cast<size_t>(end - begin);
  char* copy = static_cast<char*>(MemAlloc(n + 1));
  if (copy == nullptr) Throw(kErrNoMemory);
  std::memcpy(copy, begin, n);
  copy[n] = 0;
  return copy;
}

void WriteHintRows(const DYNARRAY<HINT>& rows, int masters, BYTESTREAM* s) {
  s->PutInt(rows.Count());
  for (int i = 0; i < rows.Count(); ++i) {
    for (int m = 0; m < masters; ++m) {
      s->PutInt(rows.At(i)[m].position);
      s->PutInt(rows.At(i)[m].width);
    }
  }
}

bool ReadHintRows(DYNARRAY<HINT>* rows, int masters, BYTESTREAM* s) {
  const int32_t count = s->GetInt();
  // Each number is taken to need at least one byte, so an impossible count is refused before any
  // row is added.
  if (s->Failed() || count < 0 || static_cast<int64_t>(count) * 2 * masters > s->Remaining()) return false;
  for (int32_t i = 0; i < count; ++i) {
    HINT* row = rows->At(rows->Count());
    for (int m = 0; m < masters; ++m) {
      row[m].position = static_cast<int16_t>(s->GetInt());
      row[m].width = static_cast<int16_t>(s->GetInt());
    }
  }
  return !s->Failed();
}

void ReorderHintRows(DYNARRAY<HINT>* rows, int masters, const int* order) {
  for (int i = 0; i < rows->Count(); ++i) {
    HINT* row = rows->At(i);
    HINT old[16];
    // The old row is needed because entries are overwritten while later masters still read from
    // them. A master whose order entry is out of range keeps its values.
    std::memcpy(old, row, sizeof(HINT) * masters);
    for (int m = 0; m < masters; ++m) {
      if (order[m] >= 0 && order[m] < masters) row[m] = old[order[m]];
    }
  }
}

}  // namespace eng
