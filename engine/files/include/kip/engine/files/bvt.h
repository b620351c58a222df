// The sibling editor's binary font file (".bvt"): a 44-byte header, then
// records of a 16-bit id and a body length (the long form, id bit 15 set,
// carries a 32-bit length), up to an end record.  Numbers are
// little-endian; stream bodies are BYTESTREAM sequences.  README.md lists
// the records this reader and writer carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kip/engine/font/font.h"

namespace eng {

inline constexpr size_t kBvtHeaderSize = 44;

// True when bytes begin with a header this reader takes: 0x1A "WVB", '1',
// '0', 3 and a first-record offset inside the bytes (bytes 7 and 12 .. 43
// are not looked at).
bool CheckBvtHeader(const uint8_t* bytes, size_t size);

// Flags of ReadBvtFile.
inline constexpr int kBvtRefuseMasters = 0x8;  // a multiple-master block fails the read

// Reads a whole file held in memory into *first (made when null) and, when
// the file carries one, *second (made then).  1 on success, 0 on failure;
// what was read before a failure stays in the fonts, which the caller owns
// either way.  Every count, length and index is checked against the bytes
// and the field it fills; a body longer than its field is refused.
int ReadBvtFile(const uint8_t* bytes, size_t size, const char* path, std::unique_ptr<FONT>* first,
                std::unique_ptr<FONT>* second, int flags);

// The sibling editor's older file (".bva", header 0xFF "NVS" 10 13 and a
// version of 0 or 1): the same framing and information and encoding
// blocks, glyphs as 5-byte outline items with shared pieces, hints by
// reference to shared tables, names from the encoding.  Reads into *font
// (made when null): 1, or 0 on failure (the font keeps what was read).
// Glyph codes are bounded by 640, pieces by 1,000; a piece that refers to
// a piece (itself included) fails the read, and an outline decodes to at
// most 65,535 nodes.
int ReadBvaFile(const uint8_t* bytes, size_t size, const char* path, std::unique_ptr<FONT>* font);

// Composes the file of font (and a second font, or null) into out; 1, or 0
// for a null font or a record that cannot be represented.
int ComposeBvtFile(const FONT* font, const FONT* second, std::vector<uint8_t>* out);

// ComposeBvtFile into a work file beside path, renamed over it only when
// complete: 0 written, -1 no font, -2 the file could not be written (the
// previous file stays).
int32_t WriteBvtFile(const char* path, const FONT* font, const FONT* second);

}  // namespace eng
