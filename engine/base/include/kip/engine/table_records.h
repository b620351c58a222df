// Small members of font-table records that live with the foundation: the
// transform of a TrueType component, raw and 16-bit table records, the
// kerning export item and the width of a Macintosh bitmap-font glyph.
#pragma once

#include <cstdint>

namespace eng {

// The transform of a TrueType composite component in 2.14 fixed point.
struct F2DOT14MATRIX {
  int16_t xx = 0x4000;
  int16_t xy = 0;
  int16_t yx = 0;
  int16_t yy = 0x4000;

  // Scale 1.0 in x and y, no skew.
  static constexpr F2DOT14MATRIX Identity() { return F2DOT14MATRIX{}; }
  void SetIdentity() { *this = Identity(); }
  bool IsIdentity() const { return xx == 0x4000 && xy == 0 && yx == 0 && yy == 0x4000; }
};

// A table kept as raw bytes, with a read position.
class RAWTABLE {
 public:
  RAWTABLE() = default;
  // SetBytes(bytes, length), then the value.
  RAWTABLE(const void* bytes, int32_t length, int32_t value);
  ~RAWTABLE();
  RAWTABLE(const RAWTABLE&) = delete;
  RAWTABLE& operator=(const RAWTABLE&) = delete;

  // Position 0; a copy of `length` bytes for a positive length, else no
  // buffer and length 0.  False when the copy cannot be had (no buffer).
  bool SetBytes(const void* bytes, int32_t length);

  int32_t value = 0;
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  int32_t position = 0;
};

// A table record holding 16-bit values.
class WORDTABLE {
 public:
  WORDTABLE() = default;
  ~WORDTABLE();
  WORDTABLE(const WORDTABLE&) = delete;
  WORDTABLE& operator=(const WORDTABLE&) = delete;

  // Format 3 and n values: for n > 0 a new buffer of 2·n bytes with a copy
  // of the values.  A count that does not fit 16 bits (or is negative), or a
  // buffer that cannot be had, sets `failed` and keeps the old values.
  void SetValues(const uint16_t* v, int32_t n);

  int32_t format = 0;
  int32_t failed = 0;
  uint16_t* values = nullptr;
  uint16_t count = 0;
};

// An item of the kerning export to feature-file text.
struct KERNEXPORTITEM {
  KERNEXPORTITEM(int32_t a, const void* p, int32_t b) : value(a), data(p), extra(b) {}
  int32_t value;
  const void* data;
  int32_t extra;
};

// The bitmap bounds of a Macintosh NFNT glyph.
struct CMacNFNTGlyph {
  int16_t left = 0;
  int16_t right = 0;
  // right - left, computed without wrapping.
  int32_t Width() const { return int32_t{right} - left; }
};

}  // namespace eng
