// Small members of glyph, hinting and font-table records, the
// length-prefixed strings of the resource code and the point list of the
// quadratic-to-cubic conversion.
#include <algorithm>
#include <cstring>

#include "kip/engine/contour.h"
#include "kip/engine/errors.h"
#include "kip/engine/glyph_records.h"
#include "kip/engine/hint_records.h"
#include "kip/engine/ipointstack.h"
#include "kip/engine/memory.h"
#include "kip/engine/pstring.h"
#include "kip/engine/table_records.h"

namespace eng {

// --- glyph records ----------------------------------------------------------------

GLYPHTTDATA::~GLYPHTTDATA() { MemFree(bytes); }

bool GLYPHTTDATA::SetBytes(const void* data, int32_t n) {
  MemFree(bytes);
  bytes = nullptr;
  count = 0;
  if (n <= 0 || data == nullptr) return n == 0;
  bytes = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(n)));
  if (bytes == nullptr) return false;
  std::memcpy(bytes, data, static_cast<size_t>(n));
  count = n;
  return true;
}

// --- hinting records ----------------------------------------------------------------

void AUTOHINTSTATE::SetUp(const CONTOUR* g) {
  first.RemoveAll();
  second.RemoveAll();
  glyph = g;
  masters = g != nullptr ? g->Masters() : 0;
}

void TTH_BASIC_INTERPRETER::Clear() {
  for (int i = 0; i < commands.Count(); ++i) commands.DeleteItem(i);
  commands.RemoveAll();
}

void TTH_BASIC_INTERPRETER::Add(TTH_COMMAND* command) {
  try {
    commands.Append(&command);
  } catch (const eng::Error&) {
    delete command;
    throw;
  }
}

// --- table records ------------------------------------------------------------------

RAWTABLE::RAWTABLE(const void* data, int32_t n, int32_t v) {
  SetBytes(data, n);
  value = v;
}

RAWTABLE::~RAWTABLE() { MemFree(bytes); }

bool RAWTABLE::SetBytes(const void* data, int32_t n) {
  position = 0;
  MemFree(bytes);
  bytes = nullptr;
  length = 0;
  if (n <= 0 || data == nullptr) return true;
  bytes = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(n)));
  if (bytes == nullptr) return false;
  std::memcpy(bytes, data, static_cast<size_t>(n));
  length = n;
  return true;
}

WORDTABLE::~WORDTABLE() { MemFree(values); }

void WORDTABLE::SetValues(const uint16_t* v, int32_t n) {
  if (n < 0 || n > 0xFFFF || (n > 0 && v == nullptr)) {
    failed = 1;
    return;
  }
  format = 3;
  if (n > 0) {
    uint16_t* buffer = static_cast<uint16_t*>(MemAlloc(static_cast<size_t>(n) * sizeof(uint16_t)));
    if (buffer == nullptr) {
      failed = 1;
      return;
    }
    std::memcpy(buffer, v, static_cast<size_t>(n) * sizeof(uint16_t));
    MemFree(values);
    values = buffer;
  }
  count = static_cast<uint16_t>(n);
}

// --- length-prefixed strings ---------------------------------------------------------

void PStringToCString(char* dst, size_t dstSize, const uint8_t* src) {
  if (dst == nullptr || dstSize == 0) return;
  const size_t n = src == nullptr ? 0 : std::min<size_t>(src[0], dstSize - 1);
  if (n > 0) std::memcpy(dst, src + 1, n);
  dst[n] = '\0';
}

void PStringCopy(uint8_t* dst, const uint8_t* src) {
  if (dst == nullptr) return;
  if (src == nullptr) {
    dst[0] = 0;
    return;
  }
  std::memmove(dst, src, static_cast<size_t>(src[0]) + 1);
}

bool PStringAppend(uint8_t* target, const uint8_t* source) {
  if (target == nullptr || source == nullptr) return true;
  const int room = kPStringMax - target[0];
  const int n = std::min<int>(source[0], room);
  std::memmove(target + 1 + target[0], source + 1, static_cast<size_t>(n));
  target[0] = static_cast<uint8_t>(target[0] + n);
  return n == source[0];
}

void PStringFromTerminated(const uint8_t* s, uint8_t out[256]) {
  if (out == nullptr) return;
  size_t measured = 0;
  if (s != nullptr) {
    while (measured < 256 && s[measured] != 0) ++measured;
  }
  const size_t n = measured == 0 ? 0 : std::min<size_t>(measured - 1, kPStringMax);
  if (n > 0) std::memmove(out + 1, s + 1, n);
  out[0] = static_cast<uint8_t>(n);
}

// --- IPOINTSTACK ---------------------------------------------------------------------

IPOINTSTACK::IPOINTSTACK() { Grow(); }

IPOINTSTACK::~IPOINTSTACK() { MemFree(data_); }

void IPOINTSTACK::Grow() {
  if (capacity_ >= kLimit) Throw(kErrPointStackFull);
  const int64_t capacity = std::min<int64_t>(static_cast<int64_t>(capacity_) + kGrowth, kLimit);
  size_t bytes = 0;
  if (!BlockBytes(capacity, sizeof(IPOINT), &bytes)) Throw(kErrPoolExhausted);
  void* block = MemRealloc(data_, bytes);
  if (block == nullptr) Throw(kErrPoolExhausted);
  data_ = static_cast<IPOINT*>(block);
  capacity_ = static_cast<int>(capacity);
}

void IPOINTSTACK::Push(const IPOINT& p) {
  if (count_ == capacity_) Grow();
  data_[count_++] = p;
}

const IPOINT& IPOINTSTACK::At(int i) const {
  if (i < 0 || i >= count_) Throw(kErrRange);
  return data_[i];
}

}  // namespace eng
