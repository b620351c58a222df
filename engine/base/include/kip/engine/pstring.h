// Length-prefixed strings of the Macintosh resource code: a length byte,
// then up to 255 bytes, held in 256-byte fields.
//
// Every function here bounds what it reads and writes: sources are read no
// further than their length byte says (or, for terminated strings, than
// 256 bytes), results are cut to 255 characters, and C strings to the
// destination's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace eng {

inline constexpr int kPStringMax = 255;

// The characters of src, NUL-terminated, cut to dstSize - 1 characters
// (nothing is written for dstSize 0).
void PStringToCString(char* dst, size_t dstSize, const uint8_t* src);
// Copies the length byte and the characters (length + 1 bytes).
void PStringCopy(uint8_t* dst, const uint8_t* src);
// Appends source's characters to target's and adds to target's length;
// a sum above 255 is cut at 255 and answers false.
bool PStringAppend(uint8_t* target, const uint8_t* source);
// A length-prefixed string that is also NUL-terminated: measures it up to
// its zero byte (at most 256 bytes) and copies the bytes after the first
// into out, whose length byte becomes the measured length minus 1 (0 for an
// empty string, at most 255).
void PStringFromTerminated(const uint8_t* s, uint8_t out[256]);

// A length-prefixed name field of a resource record.
struct PSTRINGNAME {
  uint8_t bytes[256] = {};
  void Set(const uint8_t* pstring) { PStringCopy(bytes, pstring); }
};

}  // namespace eng
