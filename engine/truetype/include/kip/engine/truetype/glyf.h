// TrueType outlines: the 'glyf' table with one TTGLYPH per glyph, and the
// 'loca' table that places the glyphs inside it.
//
// A glyph is resident (its outline read with the font or built in memory)
// or lazy (only its header is read; Load reads the outline from the font's
// input when needed and Unload releases it).  Points are kept with
// absolute coordinates and their glyf flag bytes; components with their
// file flags, arguments and 2.14 matrix.
//
// Hostile data: every count, offset and length is checked against the
// bytes of the glyph; a glyph that does not decode fails with error 3 (a
// value the format forbids: contours past 16,000, end points not
// increasing, more than 65,535 points, flag runs past the points, an
// inverted box) or 4 (bytes missing).  Composite recursion (Flatten, the
// maxp statistics) stops at a depth of 16 and never follows a component
// back into a glyph it is already inside: such a component is broken and
// skipped.
#pragma once

#include <cstdint>

#include "kip/engine/glyph_records.h"  // TTPOINT
#include "kip/engine/truetype/glyph_name.h"
#include "kip/engine/truetype/table_bytes.h"

namespace eng {

class TTF;

// Point flags of the glyf format.
enum : uint32_t {
  kOnCurve = 0x01,
  kXShort = 0x02,
  kYShort = 0x04,
  kRepeat = 0x08,
  kXSame = 0x10,  // x same, or positive short
  kYSame = 0x20,
};

// Component flags of the glyf format.
enum : uint16_t {
  kArgsAreWords = 0x0001,
  kArgsAreXY = 0x0002,
  kRoundXYToGrid = 0x0004,
  kHaveScale = 0x0008,
  kMoreComponents = 0x0020,
  kHaveXYScale = 0x0040,
  kHaveTwoByTwo = 0x0080,
  kHaveInstructions = 0x0100,
  kUseMyMetrics = 0x0200,
  kOverlapCompound = 0x0400,
  kScaledComponentOffset = 0x0800,    // the offset goes through the component's scales
  kUnscaledComponentOffset = 0x1000,  // the offset is where the part's origin lands
};

// The deepest composite nesting followed.
constexpr int kMaxComponentDepth = 16;

// a·b in 2.14 fixed point: the product shifted right by 14 (rounding
// toward minus infinity), taken as 16 bits.
int16_t F2Dot14Mul(int16_t a, int16_t b);

struct TTCOMPONENT {
  uint16_t flags = 0;
  uint16_t glyphIndex = 0;
  int16_t argument1 = 0;
  int16_t argument2 = 0;
  int16_t scale = 0x4000;
  int16_t xScale = 0x4000;
  int16_t scale01 = 0;
  int16_t scale10 = 0;
  int16_t yScale = 0x4000;

  // A record with flags computed from the arguments and the matrix.
  static TTCOMPONENT Make(uint16_t glyph, int16_t arg1, int16_t arg2, bool xyValues, bool roundToGrid,
                          bool useMyMetrics, int16_t xScale, int16_t yScale, int16_t scale01, int16_t scale10);
  // xScale·yScale − scale01·scale10 in 2.14.
  int16_t Determinant() const;
  // The offset's factors: 1 unless the component asks for a scaled offset
  // (0x800), which is then multiplied by the lengths of the matrix's
  // columns, as FreeType reads it; without that flag the offset is not
  // scaled (the OpenType reading, UNSCALED_COMPONENT_OFFSET or neither).
  double OffsetScaleX() const;
  double OffsetScaleY() const;
  bool Mirrors() const {
    return (flags & (kHaveScale | kHaveXYScale | kHaveTwoByTwo)) != 0 && (Determinant() & 0x8000) != 0;
  }
};

// Where a component of a composite made of simple glyphs lands.
struct TTPlacement {
  uint16_t glyphIndex = 0;
  int16_t xScale = 0x4000;
  int16_t yScale = 0x4000;
  int16_t dx = 0;
  int16_t dy = 0;
};

class glyfTABLE;

class TTGLYPH : public TTStreamed {
 public:
  enum Kind : int32_t { kEmpty = 0, kSimple = 1, kComposite = 2 };

  TTGLYPH();
  TTGLYPH(int32_t kind, int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);
  TTGLYPH(const TTGLYPH& other);
  ~TTGLYPH() override;

  const char* TypeName() const override { return "type_TTGLYPH"; }
  TTObject* Clone() const override;
  void CopyFrom(const TTObject& other) override;
  int32_t Init() override;

  // Reads the glyph's `length` bytes from the input's position; writes the
  // glyph and pads the output to a multiple of 4.
  int32_t Read() override;
  int32_t Write() override;
  // Decodes a glyph from bytes (the whole glyph, or only its header).
  int32_t Decode(const uint8_t* bytes, uint32_t n, bool headerOnly);

  // Reads a lazy glyph's outline; 0 when already loaded or skipped, else
  // the errorCode.
  int32_t Load(bool skipEmpty);
  // Load(true) with the glyph's bytes taken from `bytes`, the input's
  // bytes from its offset `from` on (`size` of them), rather than read
  // through the input: the input's position does not move, so glyphs of
  // one table load so on several threads at once.  -1, nothing changed,
  // when the glyph's bytes lie outside them or there is no usable input
  // (Load then decides).
  int32_t LoadFromBytes(const uint8_t* bytes, int64_t from, int64_t size);
  void Unload();

  void SetKind(int32_t k) {
    if (k >= kEmpty && k <= kComposite) kind = k;
  }

  void ComputeBoundingBox();
  // The glyph as plain points and contours (new arrays owned by the
  // caller, MemFree); 0 when memory runs out.
  int32_t Flatten(TTPOINT** outPoints, int32_t* outPointCount, uint16_t** outEnds, int32_t* outContours);
  // A composite becomes a simple glyph of its flattened outline.
  int32_t Decompose();

  int16_t ScaleToTargetEm(int16_t v) const;
  int32_t ScaledPoints(TTPOINT* out, int32_t capacity) const;

  // Building in memory.  Setters answer 1, or 0 with errorCode.
  int32_t SetPoints(const TTPOINT* source, int32_t n);
  int32_t SetEndPoints(const uint16_t* ends, int32_t n);
  int32_t SetInstructions(const uint8_t* bytes, int32_t n);
  int32_t AddComponent(const TTCOMPONENT& component);
  // Appends n points as one contour; returns its end point, -1 on failure.
  int32_t AppendContour(const TTPOINT* source, int32_t n);
  int32_t InsertPoint(int32_t i, const TTPOINT& point);
  int32_t DeletePoint(int32_t i);
  // Removes contour c and its points.
  int32_t DeleteContour(int32_t c);
  // Inserts n points at the start of contour c.
  int32_t InsertContourStart(int32_t c, const TTPOINT* source, int32_t n);

  // The component at i, or the identity record for an index out of range.
  const TTCOMPONENT& GetComponent(int32_t i) const;
  int32_t ComponentPlacements(TTPlacement* out) const;

  int32_t SetName(const char* text);
  int32_t SetNameBytes(const char* bytes, int32_t n);
  int32_t SetStandardName(int32_t standard);
  const char* GetName() const { return nameRecord != nullptr ? nameRecord->GetName() : nullptr; }
  bool HasCustomName() const { return nameRecord != nullptr && nameRecord->HasCustomText(); }

  int16_t XExtent() const { return static_cast<int16_t>(leftSideBearing + (xMax - xMin)); }
  int16_t RightSideBearing() const { return static_cast<int16_t>(advanceWidth - XExtent()); }
  int16_t YExtent() const { return static_cast<int16_t>(topSideBearing + (yMax - yMin)); }
  int16_t BottomSideBearing() const { return static_cast<int16_t>(advanceHeight - YExtent()); }

  glyfTABLE* Table() const;

  int32_t resident = 1;
  int32_t loaded = 0;
  int32_t kind = kEmpty;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint16_t index = 0;
  GlyphNameRecord* nameRecord = nullptr;
  uint16_t unitsPerEm = 2048;
  uint16_t advanceWidth = 0;
  int16_t leftSideBearing = 0;
  uint16_t advanceHeight = 0;
  int16_t topSideBearing = 0;
  uint8_t yPel = 1;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int16_t contourCount = 0;
  uint16_t* endPoints = nullptr;
  int32_t pointCount = 0;
  TTPOINT* points = nullptr;
  uint16_t instructionLength = 0;
  uint8_t* instructions = nullptr;
  uint16_t componentCount = 0;
  TTCOMPONENT* components = nullptr;

 private:
  friend class glyfTABLE;
  void FreeOutline();
  bool DecodeSimple(BytesIn& in);
  bool DecodeComposite(BytesIn& in);
  void ComputeFlags();
  int32_t Encode(BytesOut& out);
  // Write's end: the glyph's bytes as Encode made them (its answer
  // `encoded`) into the output.
  int32_t WriteEncoded(int32_t encoded, const BytesOut& bytes);
  // Flattening with a path of the glyph indices already entered.
  int32_t FlattenInto(TTPOINT** pts, int32_t* np, uint16_t** ends, int32_t* nc, const uint16_t* path, int depth);
};

class glyfTABLE : public TTParsedTable {
 public:
  glyfTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  glyfTABLE(const glyfTABLE& other);

  const char* TypeName() const override { return "type_glyfTABLE"; }
  TTObject* Clone() const override;
  void CopyFrom(const TTObject& other) override;
  int32_t Read() override;
  int32_t Write() override;

  TTGLYPH* Glyph(int32_t i) const { return static_cast<TTGLYPH*>(Child(i)); }
  TTGLYPH* AppendGlyph(TTGLYPH* glyph);
  int32_t CreateGlyphs(int32_t n);
  TTGLYPH* AddGlyph(int32_t kind, int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);
  // Removes glyphs first .. end − 1 (composites outside are decomposed
  // first, later component indices move down).
  int32_t RemoveGlyphs(int32_t first, int32_t end);

  uint16_t CompositeContourCount(int32_t i) const;
  uint16_t CompositePointCount(int32_t i) const;
  uint16_t CompositeInstructionSize(int32_t i) const;
  uint16_t ComponentDepth(int32_t i) const;

  // The em the reader scales points to (ScaledPoints).
  uint16_t targetEm = 1000;

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut&) override { return 0; }
};

class locaTABLE : public TTParsedTable {
 public:
  locaTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  const char* TypeName() const override { return "type_locaTABLE"; }
  TTObject* Clone() const override { return CloneOf(*this); }
  int32_t Write() override;

 protected:
  int32_t Parse(BytesIn& in) override;
  int32_t Build(BytesOut& out) override;
};

// The glyphs of a font: the glyf table, or for a font without one (CFF
// outlines) the metric-only glyphs the maxp table keeps.
TTObject* GlyphOwner(const TTF* font);
inline int32_t GlyphTotal(const TTObject* owner) { return owner != nullptr ? owner->childCount : 0; }
inline TTGLYPH* GlyphAt(const TTObject* owner, int32_t i) {
  return owner != nullptr ? static_cast<TTGLYPH*>(owner->Child(i)) : nullptr;
}
// The glyph objects stand for the font's glyphs: the maxp table that made
// them decoded (or was built in memory).  Per-glyph tables of a font whose
// maxp did not decode stay raw.
bool GlyphsKnown(const TTF* font);
// The font a table belongs to, or null.
TTF* FontOf(const TTObject* object);

}  // namespace eng
