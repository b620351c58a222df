// Glyph names: a standard index or a custom text.
#include "kip/engine/truetype/glyph_name.h"

#include <cstring>

#include "kip/engine/memory.h"

namespace eng {

// Holds a glyph's name either as text of its own or as an index that the standardNames callback
// turns into text. Text that fits the inline buffer with its ending zero stays there, and longer
// text goes into heap memory the record frees in Clear. Setting one kind drops the other, and
// GetName looks for text first, with .notdef as the last resort.
GlyphNameRecord::StandardNames GlyphNameRecord::standardNames = nullptr;

GlyphNameRecord::GlyphNameRecord(const GlyphNameRecord& other) { *this = other; }

GlyphNameRecord& GlyphNameRecord::operator=(const GlyphNameRecord& other) {
  if (&other == this) return *this;
  const char* text = other.Text();
  if (text[0] != '\0') {
    SetNameBytes(text, static_cast<int32_t>(std::strlen(text)));
  } else {
    Clear();
  }
  // SetNameBytes resets index to -1, so the index has to be copied after the text.
  index = other.index;
  return *this;
}

GlyphNameRecord::~GlyphNameRecord() { Clear(); }

void GlyphNameRecord::Clear() {
  MemFree(heap_);
  heap_ = nullptr;
  inline_[0] = '\0';
}

const char* GlyphNameRecord::GetName() const {
  if (HasCustomText()) return Text();
  if (index >= 0 && index < 258 && standardNames != nullptr) {
    const char* name = standardNames(index);
    if (name != nullptr) return name;
  }
  return ".notdef";
}

bool GlyphNameRecord::SetNameBytes(const char* bytes, int32_t n) {
  Clear();
  index = -1;
  if (bytes == nullptr || n <= 0) return true;
  if (n < static_cast<int32_t>(sizeof inline_)) {
    std::memcpy(inline_, bytes, static_cast<size_t>(n));
    inline_[n] = '\0';
    return true;
  }
  heap_ = static_cast<char*>(MemAlloc(static_cast<size_t>(n) + 1));
  // The old name is already gone here: no text, and index -1.
  if (heap_ == nullptr) return false;
  std::memcpy(heap_, bytes, static_cast<size_t>(n));
  heap_[n] = '\0';
  return true;
}

bool GlyphNameRecord::SetName(const char* text) {
  return SetNameBytes(text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

const char* GlyphNameRecord::SetStandardIndex(int32_t standard) {
  Clear();
  index = static_cast<int16_t>(standard);
  return GetName();
}

}  // namespace eng
