// TrueType glyph forms: the glyph objects through which the TrueType font
// writer and readers turn characters into 'glyf' entries and back.
//
//   class            parent     fields / elements
//   USArray     62   Array      u16 elements
//   GenGlyph    98   Array      numberOfContours, xMin, yMin, xMax, yMax (i16)
//   BasicGlyph  99   GenGlyph   instructions, points (retained); elements:
//                               the end point of each contour (i16)
//   CompGlyph  100   GenGlyph   elements: {flags u16, glyphIndex u16, arg1,
//                               arg2 i16, Matrix} per component
//   GlyphPoints 102  Array      count (i16); elements {flags, x, y} (i16)
//
// Simple glyphs hold points in rounded user units.  Reading takes untrusted
// bytes: an entry is read only inside its range (TrueTypeState::entryEnd),
// every count and index is checked, and a bad entry raises -201 (short or
// malformed input) with everything made so far released.
//
// Component flags of the format, and two bits of the writer's own that never
// reach a finished file: 0x8000 the glyph index field still holds a
// character number; with 0x4000 as well it indexes TrueTypeState::
// wideCharNums (a character number above 0xFFFF kept whole until
// CompGlyphResolve).
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr uint16_t kCompArgsAreWords = 0x0001;
constexpr uint16_t kCompArgsAreXY = 0x0002;
constexpr uint16_t kCompRoundXY = 0x0004;
constexpr uint16_t kCompHaveScale = 0x0008;
constexpr uint16_t kCompMoreComponents = 0x0020;
constexpr uint16_t kCompXYScale = 0x0040;
constexpr uint16_t kCompTwoByTwo = 0x0080;
constexpr uint16_t kCompHaveInstructions = 0x0100;
constexpr uint16_t kCompScaledOffset = 0x0800;
constexpr uint16_t kCompUnscaledOffset = 0x1000;
constexpr uint16_t kCompWideCharNum = 0x4000;
constexpr uint16_t kCompCharNum = 0x8000;

// Point marks of the instruction generator, set while a glyph is built.
constexpr uint16_t kMarkOnCurve = 0x0001;
constexpr uint16_t kMarkTurnXUp = 0x0040;     // x turns, y moving up
constexpr uint16_t kMarkTurnXDown = 0x0100;   // x turns, y moving down
constexpr uint16_t kMarkTurnYRight = 0x0200;  // y turns, x moving right
constexpr uint16_t kMarkTurnYLeft = 0x0400;   // y turns, x moving left
constexpr uint16_t kMarkHorizontal = 0x2000;  // next to a horizontal straight segment
constexpr uint16_t kMarkVertical = 0x4000;    // next to a vertical straight segment
constexpr uint16_t kMarkImplied = 0x8000;     // to be removed

struct TrueTypeMetric {
  uint16_t advance = 0;
  int16_t lsb = 0;
};

// The state of the TrueType font file writer and readers, as far as the
// glyph forms and the instruction generator use it.  The look-ups belong to
// the writer and readers and are callbacks here.
struct TrueTypeState {
  Obj font = nullptr;
  Obj stream = nullptr;
  std::vector<uint32_t> loca;  // glyph offsets into 'glyf' (count + 1)
  int32_t glyfStart = 0;       // stream position of 'glyf'
  std::vector<TrueTypeMetric> hmtx;
  std::vector<uint16_t> cvt;
  int16_t cvtBounds[8] = {};
  uint32_t options = 0;        // 0x1 instruct glyphs; 0x4, 0x8 scan type
  Obj currentSimple = nullptr;
  Obj currentComposite = nullptr;
  uint16_t pointCount = 0;
  uint16_t vectorState = 0;
  int16_t freedomAngle = 0;
  int16_t projectionAngle = 0;
  uint16_t glyphCount = 0;     // also the next glyph index while writing
  int32_t spaceCharNum = -1;   // the character code 32 maps to (writing)
  int32_t charNum = 0;         // reading: the current character number
  int32_t glyphIndex = 0;      // reading: the current glyph index
  // Reading: the stream position where the current entry ends (-1: the
  // stream's end).
  int32_t entryEnd = -1;
  uint16_t maxStackElements = 0;
  uint16_t maxSizeOfInstructions = 0;
  uint16_t maxCompositePoints = 0;
  uint16_t maxCompositeContours = 0;
  uint16_t maxComponentElements = 0;
  uint16_t maxComponentDepth = 0;
  // Character numbers above 0xFFFF of written composites (see above).
  std::vector<int32_t> wideCharNums;
  // Point-matched component offsets whose points did not exist (read as 0).
  int32_t pointMatchMisses = 0;
  // Glyph programs not made because they were longer than 65,535 bytes.
  int32_t droppedPrograms = 0;

  // Writer: the glyph index of a character number (0 when unmapped).
  int32_t (*glyphOf)(TrueTypeState* state, int32_t charNum) = nullptr;
  // Reader: the glyph object already read for an index (borrowed), or null.
  Obj (*readGlyph)(TrueTypeState* state, int32_t glyphIndex) = nullptr;
  // Reader: the character number assigned to a glyph, 0xFFFF beyond.
  int32_t (*charOfGlyph)(TrueTypeState* state, int32_t glyphIndex) = nullptr;
  void* context = nullptr;
};

KIP_SELECTOR(CharToGlyph, 1172, Obj(ClassIndex, Obj, TrueTypeState*))
KIP_SELECTOR(GlyphToChar, 1173, Obj(Obj, TrueTypeState*))
KIP_SELECTOR(GetGlyphInfo, 1174, void(Obj, int16_t*))
KIP_SELECTOR(SetGlyphInfo, 1175, void(Obj, const int16_t*))
KIP_SELECTOR(GetNdxEndPt, 1176, bool(Obj, int32_t, int16_t*))
KIP_SELECTOR(GetGlyphPoint, 1177, void(Obj, int32_t, int16_t*, int16_t*, int16_t*))
KIP_SELECTOR(PutGlyphPoint, 1178, void(Obj, int32_t, const int16_t*, const int16_t*, const int16_t*))
KIP_SELECTOR(SetNdxEndPt, 1179, void(Obj, int32_t, int16_t))

void InstallGlyphFormClasses();

// ---- accessors ----
struct GlyphPoint {
  int16_t flags;
  int16_t x;
  int16_t y;
};
struct CompComponent {
  uint16_t flags = 0;
  uint16_t glyphIndex = 0;
  int16_t arg1 = 0;
  int16_t arg2 = 0;
  Matrix matrix;
};
Obj NewBasicGlyph();
Obj NewCompGlyph();
Obj NewGlyphPoints(int32_t count);
int16_t GlyphContourCount(Obj glyph);
Obj BasicGlyphPoints(Obj glyph);  // borrowed, may be null
int32_t GlyphPointsCount(Obj points);
GlyphPoint GlyphPointsAt(Obj points, int32_t i);  // zeros outside
int32_t CompGlyphCount(Obj glyph);
CompComponent CompGlyphAt(Obj glyph, int32_t i);
void CompGlyphPut(Obj glyph, int32_t i, const CompComponent& c);

// Reads the entry at the stream's position (up to state->entryEnd): a
// BasicGlyph or, for numberOfContours -1, a CompGlyph.  Raises -201 for a
// malformed entry.
Obj ReadGlyphEntry(Obj stream, TrueTypeState* state);

// After all glyphs are written: character numbers in written composites
// become glyph indexes, and the composite maxima of 'maxp' are raised.  The
// stream position is kept.
void CompGlyphResolve(TrueTypeState* state);

// Points, contours, components and depth of glyph `glyphIndex` as 'maxp'
// counts them, read from the state's stream.  Cyclic composites and chains
// deeper than kMaxGlyphComponentDepth raise -201.
struct CompositeStats {
  int32_t points = 0;
  int32_t contours = 0;
  int32_t components = 0;
  int32_t depth = 0;
};
constexpr int kMaxGlyphComponentDepth = 32;
void CompositeGlyphStats(int32_t glyphIndex, TrueTypeState* state, CompositeStats* out);

// The glyph program of a simple glyph: the instruction generator installs
// it; until then none is made (null).
using InstructGlyphRoutine = Obj (*)(Obj glyph, Obj character, TrueTypeState* state);
InstructGlyphRoutine SetInstructGlyphRoutine(InstructGlyphRoutine routine);  // null: none

// ---- cmap format 4 and array accessors ----
struct CmapFormat4Builder {
  uint16_t format = 4;
  uint16_t length = 0;
  uint16_t language = 0;
  uint16_t segCountX2 = 0;
  uint16_t searchRange = 0;
  uint16_t entrySelector = 0;
  uint16_t rangeShift = 0;
  Obj endCode = nullptr;  // USArrays, retained
  Obj startCode = nullptr;
  Obj idDelta = nullptr;
  Obj idRangeOffset = nullptr;
  Obj glyphIdArray = nullptr;
};
void CmapFormat4Create(CmapFormat4Builder* builder);
void CmapFormat4Release(CmapFormat4Builder* builder);
Obj NewUSArray();
// Stores the low element-size bytes of value at index i (growing the array).
void ArrayPutValue(Obj array, int32_t i, uint32_t value);
uint16_t ArrayGetShort(Obj array, int32_t i);  // 0 outside
uint32_t ArrayGetLong(Obj array, int32_t i);   // 0 outside

}  // namespace kip
