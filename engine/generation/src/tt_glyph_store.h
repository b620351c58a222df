// The seam between the two halves of the TrueType build.  The engine
// glyph model and the sfnt layer each define a point record of the same
// name, so no source file includes both: the FONT side (tt_glyphs.cpp and
// the steps that read the FONT) converts each glyph into a BuiltGlyph, and
// the sfnt side (tt_glyph_store.cpp) turns BuiltGlyphs into the 'glyf'
// table's glyphs and answers what the later steps measure on them.  This
// header includes neither model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng {

class TTF;

struct BuiltPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool onCurve = true;
};

struct BuiltComponent {
  uint16_t glyph = 0;  // output glyph index
  int16_t dx = 0;
  int16_t dy = 0;
  int16_t xScale = 0x4000;  // 2.14
  int16_t yScale = 0x4000;
  uint16_t flags = 0;  // stored flags or-ed in (0x80 cleared, 0x2 set)
  bool useMyMetrics = false;
  // A component kept as its source stored it: flags, arguments (dx, dy)
  // and matrix are written as they are.
  bool verbatim = false;
  int16_t scale01 = 0;
  int16_t scale10 = 0;
};

// One output glyph: kind 0 empty, 1 simple, 2 composite.
struct BuiltGlyph {
  std::string name;
  bool hasName = false;
  int32_t kind = 0;
  uint16_t advanceWidth = 0;
  int16_t leftSideBearing = 0;
  uint16_t advanceHeight = 0;
  int16_t topSideBearing = 0;
  uint8_t yPel = 1;
  // A kept record's side bearing stays (else it becomes xMin).
  bool keepSideBearing = false;
  // The side bearing is xMin plus leftSideBearing (the source's
  // difference between its side bearing and its box).
  bool sideBearingFromBox = false;
  std::vector<BuiltPoint> points;
  std::vector<uint16_t> ends;
  std::vector<uint8_t> instructions;
  std::vector<BuiltComponent> components;
};

// The box and metrics of a stored glyph, as the later steps read them.
struct GlyphFacts {
  int32_t kind = 0;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t advanceWidth = 0;
  uint16_t advanceHeight = 0;
  int16_t topSideBearing = 0;
  uint8_t yPel = 1;
  uint16_t firstComponent = 0xFFFF;  // composite: the first component's glyph
  std::vector<std::pair<uint16_t, int16_t>> components;  // glyph, dy
  std::vector<uint16_t> componentFlags;                  // parallel to components
};

// --- the sfnt side (tt_glyph_store.cpp) -----------------------------------------
// n empty glyph slots in glyf (status modified); false when memory ran out.
bool CreateGlyphSlots(TTF* ttf, int32_t n, uint16_t unitsPerEm);
// Appends one glyph slot; its index, -1 on failure.
int32_t AppendGlyphSlot(TTF* ttf, const BuiltGlyph& glyph);
// Stores glyph into slot index: points, contour ends, components,
// instructions, metrics and the box computed from the points; false when
// a value does not fit the table (the reason in *why).
bool StoreGlyph(TTF* ttf, int32_t index, const BuiltGlyph& glyph, std::string* why);
// After the loop: every glyph's bounds recomputed, its left side bearing
// set to xMin (composites from their flattened outline) unless keptSide
// marks it (one byte per glyph, may be shorter): 1 keeps it, 2 adds xMin
// to it.
void FinishGlyphBounds(TTF* ttf, const std::vector<uint8_t>& keptSide);
GlyphFacts FactsOf(const TTF* ttf, int32_t index);
int32_t StoredGlyphCount(const TTF* ttf);
// The font box of the stored glyphs (0s when none has an outline).
void FontBox(const TTF* ttf, int16_t box[4]);
// maxp, hhea recomputed; vhea recomputed (when present).
void RecomputeGlyphTables(TTF* ttf);
// Marks the post table version 3.0 (no glyph names).
void DropPostNames(TTF* ttf);
// Embedded bitmaps of one glyph: rows top to bottom.
struct BuiltBitmap {
  uint16_t glyph = 0;
  uint8_t ppem = 0;
  uint8_t width = 0, height = 0;
  int8_t bearingX = 0, bearingY = 0;
  uint8_t advance = 0;
  uint16_t rowBytes = 0;
  std::vector<uint8_t> rows;
};

}  // namespace eng
