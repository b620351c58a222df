// A small, self-contained TrueType reader over raw table bytes, for
// importing glyphs of installed fonts into a character: the outline of the
// glyph of a character code as drawing calls, its advance, side bearing and
// bounds, 'name' texts and raw tables.  It builds no editor objects.
//
// The source is a memory block or an open C file.  Every table is read
// whole (bounds-checked against the source) into a block the reader owns;
// glyph data are read per glyph from inside 'glyf'.  Format errors raise
// 11501, a missing 'cmap' or 'head' too; memory -108.  Nested composites
// are followed at most kSfntMaxComponentDepth deep and never in a cycle; an
// em below 16 units is refused.
//
// Coordinates handed to the drawing routines are 16.16 values in the
// target em.  Scaled values are truncated toward zero.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"

namespace kip {

constexpr uint32_t kSfntSourceNone = 1;       // reads do nothing
constexpr uint32_t kSfntSourceFile = 2;       // the source is the file
constexpr uint32_t kSfntSourceFromStart = 4;  // tables read from the font's start
constexpr int kSfntMaxComponentDepth = 8;

struct SfntDrawRoutines {
  void (*moveTo)(Fixed x, Fixed y, void* value) = nullptr;
  void (*lineTo)(Fixed x, Fixed y, void* value) = nullptr;
  void (*closePath)(void* value) = nullptr;
  void (*cubicTo)(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3, void* value) = nullptr;
  void (*quadTo)(Fixed cx, Fixed cy, Fixed x, Fixed y, void* value) = nullptr;
};

struct SfntGlyphReader {
  // Source.
  const uint8_t* memory = nullptr;
  size_t memorySize = 0;
  FILE* file = nullptr;
  uint32_t sourceFlags = 0;
  // The wanted member of a collection (by full name, UTF-8), set by the
  // caller before SfntReaderOpen; empty: none.
  std::string wantedName;
  // Or the wanted member by its place in the collection (fontconfig's
  // index); −1: none.  A place past the last member is a damaged font.
  int32_t wantedMember = -1;
  // Scale: target em and the font's unitsPerEm, both 16.16.
  Fixed targetEm = 0;
  int64_t unitsPerEm = 0;
  // Owned table blocks.
  std::vector<uint8_t> directory, cmap, head, hhea, loca, hmtx, name;
  uint32_t fontOffset = 0;  // of the chosen member of a collection
  // The glyph in use.
  int32_t currentCode = 0;
  int32_t currentGlyph = 0;
};

// Opens the font: reserved must be 0.  On a failure every block is freed.
void SfntReaderOpen(SfntGlyphReader* r, const uint8_t* memory, size_t size, FILE* file, int32_t reserved,
                    Fixed targetEm, uint32_t sourceFlags);
void SfntReaderClose(SfntGlyphReader* r);

int32_t SfntReaderCodeToGlyph(SfntGlyphReader* r, int32_t code);
bool SfntReaderWalkGlyph(SfntGlyphReader* r, int32_t code, const SfntDrawRoutines& routines, void* value);
bool SfntReaderAdvance(SfntGlyphReader* r, int32_t code, Fixed* width);
bool SfntReaderSideBearing(SfntGlyphReader* r, int32_t code, Fixed* sideBearing);
bool SfntReaderBounds(SfntGlyphReader* r, int32_t code, FixRect* bounds);
// xMin, yMin, xMax, yMax of the glyph's own header, in font units.
void SfntReaderGlyphBounds(SfntGlyphReader* r, int32_t glyph, int16_t bounds[4]);
// The first record matching the four values (0x7FFF matches anything), as
// UTF-8, at most size - 1 bytes; empty when none.
void SfntReaderGetName(SfntGlyphReader* r, int32_t platformID, int32_t encodingID, int32_t languageID,
                       int32_t nameID, int32_t size, char* buffer);
int32_t SfntReaderTableLength(SfntGlyphReader* r, uint32_t tag);
bool SfntReaderReadTable(SfntGlyphReader* r, uint32_t tag, int32_t offset, int32_t count, void* buffer);

}  // namespace kip
