// The name of one TrueType glyph: an index into the standard Macintosh
// glyph names or a custom text, kept inline up to 15 bytes and on the heap
// beyond.
#pragma once

#include <cstdint>

namespace eng {

class GlyphNameRecord {
 public:
  GlyphNameRecord() = default;
  GlyphNameRecord(const GlyphNameRecord& other);
  GlyphNameRecord& operator=(const GlyphNameRecord& other);
  ~GlyphNameRecord();

  // The custom text when there is one; otherwise the standard name of
  // `index` through the standard-name look-up (".notdef" for an index
  // outside 0 .. 257, and for every index while no look-up is installed).
  const char* GetName() const;
  // Replace the name with a custom text (index -1); false when memory
  // runs out (the record then holds no text).
  bool SetNameBytes(const char* bytes, int32_t n);
  bool SetName(const char* text);
  // Drops any text and stores a standard index; returns GetName().
  const char* SetStandardIndex(int32_t standard);
  // The record holds a non-empty custom text.
  bool HasCustomText() const { return Text()[0] != '\0'; }
  // The text held inline (at most 15 bytes).
  bool Inline() const { return heap_ == nullptr; }

  // 0 .. 257 a standard name; -1 a custom name; 258 and above the indices
  // given to custom names while the post table is written.
  int16_t index = 0;

  // The standard names by index, supplied by the post table's module; null
  // until it is installed.
  using StandardNames = const char* (*)(int32_t index);
  static StandardNames standardNames;

 private:
  const char* Text() const { return heap_ != nullptr ? heap_ : inline_; }
  void Clear();
  char inline_[16] = {};
  char* heap_ = nullptr;
};

}  // namespace eng
