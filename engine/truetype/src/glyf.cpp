// TrueType glyphs: decoding and encoding simple and composite glyphs,
// flattening, building and editing, and the glyf table.
#include "kip/engine/truetype/glyf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "kip/engine/memory.h"
#include "kip/engine/processors.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {
namespace {

// contourCount is held as an int16_t, so this cap keeps a count well inside its range when it is
// narrowed.
constexpr int32_t kMaxContours = 16000;
// End points are stored as uint16_t indexes, so a full glyph of 65535 points ends at index 65534.
constexpr int32_t kMaxPoints = 65535;

// Returns null for a count of zero or less as well as for a failed allocation, so callers rule out
// empty arrays before they read null as out of memory. The block is released with MemFree.
template <typename T>
T* NewArray(int64_t n) {
  size_t bytes;
  if (n <= 0 || !BlockBytes(n, sizeof(T), &bytes)) return nullptr;
  return static_cast<T*>(MemAlloc(bytes));
}

// Replaces the array in *to with a copy of n items. The old array is freed first, so `from` must
// not point into it. On failure *to is left null.
template <typename T>
bool CopyArray(T** to, const T* from, int64_t n) {
  MemFree(*to);
  *to = nullptr;
  // An empty or null source counts as success and leaves *to null, so false means a failed
  // allocation.
  if (n <= 0 || from == nullptr) return true;
  *to = NewArray<T>(n);
  if (*to == nullptr) return false;
  // The items are copied as raw bytes, which holds just for types without owning members.
  std::memcpy(*to, from, sizeof(T) * static_cast<size_t>(n));
  return true;
}

// Appends n items to a heap array of *count items.
template <typename T>
bool AppendItems(T** array, int32_t* count, const T* items, int32_t n) {
  // Appending nothing succeeds and may leave *array null, so a glyph without points passes through
  // here without an allocation.
  if (n <= 0) return true;
  size_t bytes;
  // The sum is taken in 64 bits, so a large *count plus n cannot wrap before the size check.
  if (!BlockBytes(int64_t{*count} + n, sizeof(T), &bytes)) return false;
  void* block = MemRealloc(*array, bytes);
  // On failure *array and *count are unchanged, and the caller goes on owning what it had.
  if (block == nullptr) return false;
  *array = static_cast<T*>(block);
  // The block may have moved by now, so `items` must not point into the array being grown.
  std::memcpy(*array + *count, items, sizeof(T) * static_cast<size_t>(n));
  *count += n;
  return true;
}

// GetComponent hands this out by reference for a bad index, so it has to outlive every call.
const TTCOMPONENT kIdentityComponent{};

}  // namespace

// Multiplies two numbers with 14 fraction bits, where 0x4000 is 1.0. The product has 28 fraction
// bits and the shift drops 14: 0x2000 * 0x2000 gives 0x1000, or 0.5 * 0.5 = 0.25. The shift rounds
// down, and the result has to lie in [-2, 2) to fit.
int16_t F2Dot14Mul(int16_t a, int16_t b) { return static_cast<int16_t>((int32_t{a} * int32_t{b}) >> 14); }

// Builds a component whose flags are derived from its values. Encode and the flattening choose the
// fields to use by these flags, so changing a scale or argument afterwards needs matching flags.
TTCOMPONENT TTCOMPONENT::Make(uint16_t glyph, int16_t arg1, int16_t arg2, bool xyValues, bool roundToGrid,
                              bool useMyMetrics, int16_t xs, int16_t ys, int16_t s01, int16_t s10) {
  TTCOMPONENT c;
  c.glyphIndex = glyph;
  c.argument1 = arg1;
  c.argument2 = arg2;
  // A uniform scale is read from `scale` and a separate x scale from xScale, so both are filled
  // before the flags decide which one counts.
  c.xScale = c.scale = xs;
  c.yScale = ys;
  c.scale01 = s01;
  c.scale10 = s10;
  uint16_t f = 0;
  if (xyValues) f |= kArgsAreXY;
  if (roundToGrid) f |= kRoundXYToGrid;
  if (useMyMetrics) f |= kUseMyMetrics;
  // Offsets are signed bytes and point numbers unsigned ones. Either kind moves to words from 128
  // on, and an offset of -128 does too.
  if (xyValues ? (std::abs(arg1) >= 128 || std::abs(arg2) >= 128) : (arg1 >= 128 || arg2 >= 128)) f |= kArgsAreWords;
  // The smallest form that holds the matrix is chosen, and at most one of the three scale flags is
  // set. With xs = ys = 0x2000 it is kHaveScale, with 0x4000 and 0x2000 it is kHaveXYScale, and
  // with both at 0x4000 no scale is stored.
  if (s01 != 0 || s10 != 0) {
    f |= kHaveTwoByTwo;
  } else if (xs != ys) {
    f |= kHaveXYScale;
  } else if (xs != 0x4000) {
    f |= kHaveScale;
  }
  c.flags = f;
  return c;
}

// The factor applied to argument1 when the offset is to be scaled along with the component. The
// sign of the scale is dropped, so a mirrored component keeps the direction of its offset.
double TTCOMPONENT::OffsetScaleX() const {
  if ((flags & kScaledComponentOffset) == 0) return 1.0;
  if (flags & kHaveScale) return std::fabs(scale / 16384.0);
  if (flags & kHaveXYScale) return std::fabs(xScale / 16384.0);
  // With a full matrix the factor is the length of the pair xScale and scale10: 0.6 and 0.8 give
  // 1.0, so a pure rotation leaves the offset as it is.
  if (flags & kHaveTwoByTwo) return std::hypot(xScale / 16384.0, scale10 / 16384.0);
  return 1.0;
}

// The counterpart of OffsetScaleX for argument2, which pairs yScale with scale01 for a full
// matrix.
double TTCOMPONENT::OffsetScaleY() const {
  if ((flags & kScaledComponentOffset) == 0) return 1.0;
  if (flags & kHaveScale) return std::fabs(scale / 16384.0);
  if (flags & kHaveXYScale) return std::fabs(yScale / 16384.0);
  if (flags & kHaveTwoByTwo) return std::hypot(yScale / 16384.0, scale01 / 16384.0);
  return 1.0;
}

// Takes the determinant with 14 fraction bits, first replacing the fields that the flags say are
// not in use. An xScale of -0x4000 with a yScale of 0x4000 gives -0x4000, and a negative result
// means that the matrix mirrors.
int16_t TTCOMPONENT::Determinant() const {
  int16_t xs = xScale, ys = yScale, s01 = scale01, s10 = scale10;
  if (flags & kHaveScale) {
    xs = ys = scale;
    s01 = s10 = 0;
  } else if (flags & kHaveXYScale) {
    s01 = s10 = 0;
  }
  return static_cast<int16_t>(F2Dot14Mul(xs, ys) - F2Dot14Mul(s01, s10));
}

// ---------------------------------------------------------------------------
// TTGLYPH: life

TTGLYPH::TTGLYPH() { TTGLYPH::Init(); }

TTGLYPH::TTGLYPH(int32_t k, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  // Init resets the kind and the box, so it has to run before both are set.
  TTGLYPH::Init();
  SetKind(k);
  xMin = x0;
  yMin = y0;
  xMax = x1;
  yMax = y1;
  // The advances start as the size of the box: x from -50 to 450 gives a width of 500.
  advanceWidth = static_cast<uint16_t>(x1 - x0);
  advanceHeight = static_cast<uint16_t>(y1 - y0);
}

// The base is default-constructed and CopyFrom then copies its state too. CopyFrom frees what the
// array pointers hold, so they must already be null when it runs.
TTGLYPH::TTGLYPH(const TTGLYPH& other) : TTStreamed() { TTGLYPH::CopyFrom(other); }

// The glyph owns its arrays and its name record, which is why copies are deep.
TTGLYPH::~TTGLYPH() {
  FreeOutline();
  MemFree(components);
  delete nameRecord;
}

TTObject* TTGLYPH::Clone() const { return CloneOf(*this); }

// Nulls the pointers so that a second call does no harm. The counts are left alone, so code that
// reads the outline tests the pointers and not just the counts.
void TTGLYPH::FreeOutline() {
  MemFree(endPoints);
  MemFree(points);
  MemFree(instructions);
  endPoints = nullptr;
  points = nullptr;
  instructions = nullptr;
}

int32_t TTGLYPH::Init() {
  TTStreamed::Init();
  FreeOutline();
  MemFree(components);
  components = nullptr;
  // A placeholder em until Decode takes the value of the font's head table.
  unitsPerEm = 2048;
  // A new glyph has no file behind it. Being resident stops Load from being tried on its behalf
  // and stops Unload from dropping its outline.
  resident = 1;
  loaded = 0;
  kind = kEmpty;
  offset = length = 0;
  index = 0;
  contourCount = 0;
  pointCount = 0;
  instructionLength = 0;
  componentCount = 0;
  advanceWidth = advanceHeight = 0;
  leftSideBearing = topSideBearing = 0;
  xMin = yMin = xMax = yMax = 0;
  yPel = 1;
  // A new glyph takes standard name 1 (".null", shown as "null"): the index,
  // not the text, so that it is written as the standard name.
  return SetStandardName(1);
}

// Makes a deep copy. An `other` that is not a glyph passes on just its base state. There is no
// return value, so a failed allocation shows as kTTNoMemory in errorCode.
void TTGLYPH::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTStreamed::CopyFrom(other);
  const auto* o = dynamic_cast<const TTGLYPH*>(&other);
  if (o == nullptr) return;
  // A lazy source is read for the copy and released again.
  auto* source = const_cast<TTGLYPH*>(o);
  const bool wasLoaded = source->loaded != 0;
  // The source is changed for a moment although it is const to the caller: a lazy one is read here
  // and unloaded below, so it must not be in use elsewhere at the same time.
  if (!wasLoaded && !source->resident) source->Load(true);
  // Worked out after the load above, so a copy that received an outline is resident and keeps it
  // through Unload. An empty or unreadable lazy source gives a lazy copy.
  resident = o->resident || o->loaded ? 1 : 0;
  loaded = o->loaded;
  kind = o->kind;
  offset = o->offset;
  length = o->length;
  index = o->index;
  unitsPerEm = o->unitsPerEm;
  advanceWidth = o->advanceWidth;
  leftSideBearing = o->leftSideBearing;
  advanceHeight = o->advanceHeight;
  topSideBearing = o->topSideBearing;
  yPel = o->yPel;
  xMin = o->xMin, yMin = o->yMin, xMax = o->xMax, yMax = o->yMax;
  contourCount = o->contourCount;
  pointCount = o->pointCount;
  instructionLength = o->instructionLength;
  componentCount = o->componentCount;
  delete nameRecord;
  nameRecord = nullptr;
  bool ok = true;
  if (o->nameRecord != nullptr) {
    nameRecord = new (std::nothrow) GlyphNameRecord;
    ok = nameRecord != nullptr;
    if (ok) *nameRecord = *o->nameRecord;
  }
  // A missing source array is copied as null although its count was taken over above. The chain
  // stops at the first allocation that fails.
  ok = ok && CopyArray(&endPoints, o->endPoints, o->endPoints ? o->contourCount : 0) &&
       CopyArray(&points, o->points, o->points ? o->pointCount : 0) &&
       CopyArray(&instructions, o->instructions, o->instructions ? o->instructionLength : 0) &&
       CopyArray(&components, o->components, o->componentCount);
  // Only an outline read for this copy is released; one that was loaded before stays with the
  // source.
  if (!wasLoaded && !source->resident) source->Unload();
  if (!ok) errorCode = kTTNoMemory;
}

// Null for a glyph that is not a child of a glyf table. Load then uses the glyph's own input, with
// its offset counted from the start of the file.
glyfTABLE* TTGLYPH::Table() const { return dynamic_cast<glyfTABLE*>(parent); }

// ---------------------------------------------------------------------------
// TTGLYPH: reading

int32_t TTGLYPH::Read() {
  TTF_FILE* in = UsableInput();
  if (in == nullptr) return 0;
  errorCode = kTTNoError;
  status = kTTRead;
  // A zero length is how the font stores a glyph without an outline, so this is a success and not
  // a short read.
  if (length == 0) {
    kind = kEmpty;
    loaded = 1;
    return 1;
  }
  // Checked before the allocation, so a damaged length fails here and does not first claim a large
  // block.
  if (in->Size() - in->Tell() < length) return Fail(kTTShortTransfer);
  auto* bytes = NewArray<uint8_t>(length);
  if (bytes == nullptr) return Fail(kTTNoMemory);
  // The whole glyph is brought into memory and decoded from there, so Decode can check its bounds
  // against one block.
  int32_t result = ReadItems(bytes, 1, length) == length ? Decode(bytes, length, false) : 0;
  MemFree(bytes);
  return result;
}

// Decodes a glyph from memory and returns 1 or 0, with the reason in errorCode. With headerOnly it
// stops after the kind and the box and leaves the arrays and `loaded` as they were, which is
// enough for a lazy table.
int32_t TTGLYPH::Decode(const uint8_t* bytes, uint32_t n, bool headerOnly) {
  status = kTTRead;
  BytesIn in(bytes, n);
  const int16_t contours = in.I16();
  xMin = in.I16();
  yMin = in.I16();
  xMax = in.I16();
  yMax = in.I16();
  if (!in.ok) return Fail(kTTShortTransfer);
  // A box of zero width or height is accepted; an inverted one is taken as damage.
  if (xMax < xMin || yMax < yMin) return Fail(kTTBadArgument);
  // No contours with data is a simple glyph without points, never a
  // composite.
  kind = contours >= 0 ? kSimple : kComposite;
  // For a composite this stores the negative number from the file, so code that adds up contours
  // has to look at the kind first.
  contourCount = contours;
  if (headerOnly) return 1;
  FreeOutline();
  MemFree(components);
  components = nullptr;
  pointCount = 0;
  componentCount = 0;
  instructionLength = 0;
  const bool ok = kind == kSimple ? DecodeSimple(in) : DecodeComposite(in);
  // The half-built arrays are dropped. A code set while decoding, such as kTTNoMemory, is kept;
  // otherwise in.ok tells data that ran out from data with bad values.
  if (!ok) {
    FreeOutline();
    pointCount = 0;
    if (errorCode == kTTNoError) errorCode = in.ok ? kTTBadArgument : kTTShortTransfer;
    return 0;
  }
  // A glyph outside a font, or in one without a usable head table, keeps the em it had.
  if (TTF* font = FontOf(this)) {
    if (const auto* head = dynamic_cast<const headTABLE*>(font->head())) unitsPerEm = head->unitsPerEm;
  }
  loaded = 1;
  return 1;
}

// Reads end points, instructions, flags, x values and y values in the order of the file. Each
// part's length follows from the ones before it, so none can be skipped. Returning false leaves
// the cleaning up to Decode.
bool TTGLYPH::DecodeSimple(BytesIn& in) {
  if (contourCount > kMaxContours) return false;
  if (contourCount > 0) {
    if (!in.Has(2u * contourCount)) return in.Need(2u * contourCount);
    endPoints = NewArray<uint16_t>(contourCount);
    if (endPoints == nullptr) return Fail(kTTNoMemory), false;
    for (int32_t c = 0; c < contourCount; ++c) {
      endPoints[c] = in.U16();
      // Ends must rise strictly, so each contour has at least one point: ends 3 and 7 mean points
      // 0 to 3 and 4 to 7.
      if (c > 0 && endPoints[c] <= endPoints[c - 1]) return false;
    }
    // The file has no point count of its own; the last end point gives it. An end of 65535 would
    // make 65536 points and is refused.
    pointCount = int32_t{endPoints[contourCount - 1]} + 1;
    if (pointCount > kMaxPoints) return false;
  }
  // A glyph without contours may stop right after its header, so the instruction length is read
  // there only if two bytes are left.
  if (in.Has(2) || contourCount > 0) {
    instructionLength = in.U16();
    if (instructionLength > 0) {
      if (!in.Need(instructionLength)) return false;
      instructions = NewArray<uint8_t>(instructionLength);
      if (instructions == nullptr) return Fail(kTTNoMemory), false;
      in.Bytes(instructions, instructionLength);
    }
  }
  if (!in.ok) return false;
  if (pointCount == 0) return true;
  points = NewArray<TTPOINT>(pointCount);
  if (points == nullptr) return Fail(kTTNoMemory), false;
  // Counts the points still covered by the last repeated flag. In memory kRepeat stays on every
  // point of a run but its last: a flag repeated twice from point 0 sets it on points 0 and 1 and
  // clears it on 2. Encode finds its runs by this pattern.
  int32_t repeat = 0;
  for (int32_t i = 0; i < pointCount; ++i) {
    if (repeat > 0) {
      points[i].flags = points[i - 1].flags;
      if (--repeat == 0) points[i].flags &= ~uint32_t{kRepeat};
      continue;
    }
    uint32_t f = in.U8();
    if (f & kRepeat) {
      repeat = in.U8();
      // A repeat count of zero is a run of one point, so the bit is cleared to keep the pattern.
      if (repeat == 0) f &= ~uint32_t{kRepeat};
      if (repeat > pointCount - 1 - i) return false;  // a run past the last point
    }
    points[i].flags = f;
  }
  // All x deltas, then all y deltas.
  for (int axis = 0; axis < 2; ++axis) {
    // The second bit has two meanings. With the short bit it is the sign of a one-byte delta;
    // without it, it means that the value is unchanged and no bytes are stored.
    const uint32_t shortBit = axis == 0 ? kXShort : kYShort, sameBit = axis == 0 ? kXSame : kYSame;
    // Holds the running sum of the deltas. At most 65535 steps of up to 32768 stay just below
    // 2^31, so it cannot overflow before it is narrowed.
    int32_t v = 0;
    for (int32_t i = 0; i < pointCount; ++i) {
      const uint32_t f = points[i].flags;
      if (f & shortBit) {
        const int32_t d = in.U8();
        v += (f & sameBit) ? d : -d;
      } else if (!(f & sameBit)) {
        v += in.I16();
      }
      (axis == 0 ? points[i].x : points[i].y) = static_cast<int16_t>(v);
    }
  }
  return in.ok;
}

bool TTGLYPH::DecodeComposite(BytesIn& in) {
  // Counting pass.
  const uint32_t start = in.pos;
  // The file gives no component count, so the records are first walked by their sizes and then
  // decoded into an array of the exact length.
  int32_t count = 0;
  uint16_t f;
  do {
    f = in.U16();
    // Two bytes of glyph index and the two arguments. With word arguments and a single scale a
    // record is 2 + 2 + 4 + 2 = 10 bytes.
    in.Skip(2 + ((f & kArgsAreWords) ? 4 : 2));
    // Tests the scale flags in the same order as the decoding pass below; if the two differed, the
    // passes would disagree about where the next record starts.
    in.Skip((f & kHaveScale) ? 2 : (f & kHaveXYScale) ? 4 : (f & kHaveTwoByTwo) ? 8 : 0);
    if (!in.ok) return false;
    ++count;
  } while ((f & kMoreComponents) && count < 0xFFFF);
  // Still more components after 65535 of them, which is as many as componentCount can hold.
  if (f & kMoreComponents) return false;
  components = NewArray<TTCOMPONENT>(count);
  if (components == nullptr) return Fail(kTTNoMemory), false;
  componentCount = static_cast<uint16_t>(count);
  in.Seek(start);
  for (int32_t k = 0; k < count; ++k) {
    // Starts from the default record, so scales that the file leaves out have their default
    // values.
    TTCOMPONENT& c = components[k] = TTCOMPONENT{};
    c.flags = in.U16();
    c.glyphIndex = in.U16();
    // Byte arguments are signed as offsets but unsigned as point numbers: the byte 0xFE is -2 in
    // the first case and 254 in the second.
    if (c.flags & kArgsAreWords) {
      c.argument1 = in.I16();
      c.argument2 = in.I16();
    } else if (c.flags & kArgsAreXY) {
      c.argument1 = in.I8();
      c.argument2 = in.I8();
    } else {
      c.argument1 = in.U8();
      c.argument2 = in.U8();
    }
    if (c.flags & kHaveScale) {
      c.scale = in.I16();
    } else if (c.flags & kHaveXYScale) {
      c.xScale = in.I16();
      c.yScale = in.I16();
    } else if (c.flags & kHaveTwoByTwo) {
      // The file order puts the two cross terms between the scales; Encode writes the same order.
      c.xScale = in.I16();
      c.scale01 = in.I16();
      c.scale10 = in.I16();
      c.yScale = in.I16();
    }
  }
  // Instructions follow the last record, so its flags decide. The loop above runs at least once,
  // so count - 1 is a valid index.
  if (components[count - 1].flags & kHaveInstructions) {
    instructionLength = in.U16();
    if (instructionLength > 0) {
      if (!in.Need(instructionLength)) return false;
      instructions = NewArray<uint8_t>(instructionLength);
      if (instructions == nullptr) return Fail(kTTNoMemory), false;
      in.Bytes(instructions, instructionLength);
    }
  }
  return in.ok;
}

// Reads the outline of a lazy glyph from the font's file. Unlike Read it returns an error code, so
// 0 means success, and it also returns 0 if the glyph is loaded already or was skipped as empty.
int32_t TTGLYPH::Load(bool skipEmpty) {
  if (loaded) return 0;
  if (skipEmpty && (kind == kEmpty || length == 0)) return 0;
  glyfTABLE* table = Table();
  TTF_FILE* in = table != nullptr ? table->input : input;
  if (in == nullptr || in->state < 0) return Fail(kTTNoStream), errorCode;
  // Inside a table the offset counts from the start of that table's data.
  const int64_t at = int64_t{table != nullptr ? table->fileOffset : 0} + offset;
  if (in->Seek(at, kSeekSet) != at) return Fail(kTTShortTransfer), errorCode;
  // The glyph has to stay as lazy as it was, or Unload would refuse to release what is read here.
  const int32_t savedResident = resident;
  ReadFrom(in);
  resident = savedResident;
  // Read clears errorCode before it decodes, so this is the outcome of this load.
  return errorCode;
}

// Does the work of Load from a block that the caller has already read, where `from` is the file
// position of bytes[0]. Returns -1 if the block cannot serve this glyph, 0 for success or nothing
// to do, and otherwise the decoding error.
int32_t TTGLYPH::LoadFromBytes(const uint8_t* bytes, int64_t from, int64_t size) {
  if (loaded || kind == kEmpty || length == 0) return 0;
  glyfTABLE* table = Table();
  TTF_FILE* in = table != nullptr ? table->input : input;
  const int64_t at = int64_t{table != nullptr ? table->fileOffset : 0} + offset;
  // The whole glyph must lie in the block. With from = 1000 and size = 500, a glyph at 1200 may be
  // 300 bytes long, but 301 gives -1.
  if (bytes == nullptr || in == nullptr || in->state < 0 || at < from || at - from > size ||
      size - (at - from) < int64_t{length})
    return -1;
  // What Load and Read leave on the glyph, the bytes decoded from memory.
  input = in;
  errorCode = kTTNoError;
  status = kTTRead;
  const int32_t savedResident = resident;
  Decode(bytes + (at - from), length, false);
  resident = savedResident;
  return errorCode;
}

void TTGLYPH::Unload() {
  // A resident glyph's outline is its own (a decomposed composite, a glyph
  // built in memory): the file cannot give it back, so it stays.
  if (!loaded || resident) return;
  // A composite's components and all the counts stay behind. The next full Decode frees the
  // components and sets the counts anew.
  FreeOutline();
  loaded = 0;
}

// ---------------------------------------------------------------------------
// TTGLYPH: writing

void TTGLYPH::ComputeFlags() {
  // Derives the flags from the coordinates: the first pass picks the shortest form of each delta,
  // counted from (0, 0), and the second marks the runs. It has to follow any change of points,
  // since Encode stores deltas by these flags.
  int32_t px = 0, py = 0;
  for (int32_t i = 0; i < pointCount; ++i) {
    // Keeps the on-curve bit and whatever is stored above the low byte; the rest is worked out
    // afresh.
    uint32_t f = points[i].flags & (kOnCurve | 0xFFFFFF00u);
    const int32_t dx = points[i].x - px, dy = points[i].y - py;
    px = points[i].x;
    py = points[i].y;
    // No bytes for 0, one byte plus a sign bit for 1 to 255 either way, and a word beyond that. A
    // delta of -7 gets kXShort alone, 7 gets kXSame as well, and 300 gets neither.
    if (dx == 0) {
      f |= kXSame;
    } else if (dx > -256 && dx < 256) {
      f |= kXShort | (dx > 0 ? kXSame : 0);
    }
    if (dy == 0) {
      f |= kYSame;
    } else if (dy > -256 && dy < 256) {
      f |= kYShort | (dy > 0 ? kYSame : 0);
    }
    points[i].flags = f;
  }
  // Runs need a second pass, as each point is compared with the final flags of the next one. Four
  // points with flags A A A B get kRepeat on the first two.
  constexpr uint32_t kMask = kOnCurve | kXShort | kYShort | kXSame | kYSame;
  for (int32_t i = 0; i < pointCount; ++i) {
    const bool same = i + 1 < pointCount && (points[i].flags & kMask) == (points[i + 1].flags & kMask);
    if (same) {
      points[i].flags |= kRepeat;
    } else {
      points[i].flags &= ~uint32_t{kRepeat};
    }
  }
}

// Appends the glyph in file form to `out` and returns 0 or an error code. It may rewrite the flags
// of its own points and components but touches no other glyph, which lets glyfTABLE::Write run it
// on several glyphs at once. The box is written as it stands, so it must be measured before.
int32_t TTGLYPH::Encode(BytesOut& out) {
  if (kind == kSimple) {
    if (pointCount > 0 && (points == nullptr || endPoints == nullptr || contourCount <= 0)) return kTTBadArgument;
    out.U16(static_cast<uint16_t>(contourCount));
    out.U16(static_cast<uint16_t>(xMin));
    out.U16(static_cast<uint16_t>(yMin));
    out.U16(static_cast<uint16_t>(xMax));
    out.U16(static_cast<uint16_t>(yMax));
    for (int32_t c = 0; c < contourCount && endPoints != nullptr; ++c) out.U16(endPoints[c]);
    out.U16(instructionLength);
    if (instructionLength > 0) out.Bytes(instructions, instructionLength);
    // A glyph that is only loaded keeps the flags it was read with, so its deltas are stored in
    // the same form as in the source.
    if (resident) ComputeFlags();
    for (int32_t i = 0; i < pointCount;) {
      // Drops everything above the six flag bits that are stored.
      const uint32_t f = points[i].flags & 0x3F;
      if (!(f & kRepeat)) {
        out.U8(f);
        ++i;
        continue;
      }
      int32_t k = i, count = 0;
      // A count is one byte, so long runs are split: 300 equal points become a flag with count 255
      // for the first 256 and another with count 43 for the other 44.
      while ((points[k].flags & kRepeat) && count < 255 && k + 1 < pointCount) {
        ++k;
        ++count;
      }
      out.U8(f);
      out.U8(static_cast<uint32_t>(count));
      i = k + 1;
    }
    for (int axis = 0; axis < 2; ++axis) {
      const uint32_t shortBit = axis == 0 ? kXShort : kYShort, sameBit = axis == 0 ? kXSame : kYSame;
      int32_t previous = 0;
      for (int32_t i = 0; i < pointCount; ++i) {
        const int32_t v = axis == 0 ? points[i].x : points[i].y;
        const int32_t d = v - previous;
        previous = v;
        const uint32_t f = points[i].flags;
        if (f & shortBit) {
          // A one-byte delta is stored as its size; the sign is already in the flag.
          out.U8(static_cast<uint32_t>((f & sameBit) ? d : -d));
        } else if (!(f & sameBit)) {
          out.U16(static_cast<uint16_t>(d));
        }
      }
    }
  } else if (kind == kComposite) {
    // The format has no way to say that no component follows, so an empty composite cannot be
    // written.
    if (componentCount == 0 || components == nullptr) return kTTBadArgument;
    // A contour count of -1 marks a composite.
    out.U16(0xFFFF);
    out.U16(static_cast<uint16_t>(xMin));
    out.U16(static_cast<uint16_t>(yMin));
    out.U16(static_cast<uint16_t>(xMax));
    out.U16(static_cast<uint16_t>(yMax));
    for (int32_t k = 0; k < componentCount; ++k) {
      // The linking flags depend on the position in the list, so they are set anew in the glyph
      // itself and not in a copy.
      TTCOMPONENT& c = components[k];
      const bool last = k + 1 == componentCount;
      // The offset flags stay as read (the arguments keep their meaning);
      // only the reserved bits go.
      c.flags &= static_cast<uint16_t>(~(kMoreComponents | kHaveInstructions | 0xE000));
      if (!last) c.flags |= kMoreComponents;
      if (last && instructionLength > 0) c.flags |= kHaveInstructions;
      out.U16(c.flags);
      out.U16(c.glyphIndex);
      if (c.flags & kArgsAreWords) {
        out.U16(static_cast<uint16_t>(c.argument1));
        out.U16(static_cast<uint16_t>(c.argument2));
      } else {
        // Both arguments share one word, the first in the high byte: 5 and -3 give 0x05FD.
        out.U16(static_cast<uint16_t>((c.argument1 << 8) | (c.argument2 & 0xFF)));
      }
      if (c.flags & kHaveScale) {
        out.U16(static_cast<uint16_t>(c.scale));
      } else if (c.flags & kHaveXYScale) {
        out.U16(static_cast<uint16_t>(c.xScale));
        out.U16(static_cast<uint16_t>(c.yScale));
      } else if (c.flags & kHaveTwoByTwo) {
        out.U16(static_cast<uint16_t>(c.xScale));
        out.U16(static_cast<uint16_t>(c.scale01));
        out.U16(static_cast<uint16_t>(c.scale10));
        out.U16(static_cast<uint16_t>(c.yScale));
      }
    }
    if (instructionLength > 0) {
      out.U16(instructionLength);
      out.Bytes(instructions, instructionLength);
    }
  }
  // Pads the glyph to a multiple of four, so 13 bytes get 3 zeros and 12 get none. The short loca
  // format stores half offsets and needs them even. An empty glyph adds nothing.
  out.Zeros((4 - out.size() % 4) % 4);
  return out.failed() ? kTTNoMemory : 0;
}

int32_t TTGLYPH::Write() {
  if (UsableOutput() == nullptr) return 0;
  errorCode = kTTNoError;
  const bool lazy = !resident && !loaded;
  // An outline left in the file is borrowed for the encoding and released once its bytes exist.
  if (lazy && Load(true) != 0) return 0;
  BytesOut bytes;
  const int32_t result = Encode(bytes);
  if (lazy) Unload();
  return WriteEncoded(result, bytes);
}

// Separate from Write so that bytes encoded elsewhere go out with the same error handling. A short
// write gives 0.
int32_t TTGLYPH::WriteEncoded(int32_t encoded, const BytesOut& bytes) {
  if (encoded != 0) return Fail(encoded);
  return WriteItems(bytes.data(), 1, bytes.size()) == bytes.size() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// TTGLYPH: geometry

namespace {

// The box of a composite's flattened points (TTGLYPH::FlattenInto) measured
// without building them: every point of a simple glyph reached is carried
// out through the placements above it (innermost first, each one's matrix
// then its offset, as FlattenInto applies them level by level), so a
// composite costs no arrays.  A mirrored part only reverses its contours,
// which moves no point.  The walk gives up (false) where only the built
// points can tell: a part placed by matching points (its offset comes from
// the points before it), a glyph not yet read (the flattening reads it), or
// more points or contours than one block holds (the flattening fails and
// the box is empty).
struct CompositeBoxWalk {
  // The box starts inside out, so the first point sets all four sides. If no point is reached it
  // stays so, and ComputeBoundingBox turns it into zeros.
  int32_t x0 = 0x7FFF, y0 = 0x7FFF, x1 = -0x7FFF, y1 = -0x7FFF;
  int64_t pointTotal = 0, contourTotal = 0;
  // The placement of each level's part: its record and its offset.
  const TTCOMPONENT* placement[kMaxComponentDepth + 1] = {};
  // Entry i belongs to the part entered from depth i + 1. Entries are overwritten as the walk
  // moves on to the next sibling.
  TTPOINT shift[kMaxComponentDepth + 1];

  // Glyph g reached along `path` (depth glyphs, g the last).
  bool Walk(const TTGLYPH& g, const uint16_t* path, int depth) {
    // The walk loads nothing itself; a lazy part sends the caller to Flatten.
    if (!g.resident && !g.loaded) return false;
    if (g.kind == TTGLYPH::kSimple && g.points != nullptr && g.endPoints != nullptr) {
      // The totals cover the whole composite, since the flattening would collect all of it in one
      // array.
      pointTotal += std::max<int32_t>(g.pointCount, 0);
      contourTotal += std::max<int16_t>(g.contourCount, 0);
      if (pointTotal > static_cast<int64_t>(kMaxBlockBytes / sizeof(TTPOINT)) ||
          contourTotal > static_cast<int64_t>(kMaxBlockBytes / sizeof(uint16_t)))
        return false;
      for (int32_t i = 0; i < g.pointCount; ++i) {
        TTPOINT p = g.points[i];
        // A glyph at depth d has d - 1 placements above it. At depth 3, level 1 is applied first
        // and level 0 second. The rounding at each step is then the same as in FlattenInto, so
        // both ways give the same box.
        for (int level = depth - 2; level >= 0; --level) {
          const TTCOMPONENT& c = *placement[level];
          if (c.flags & kHaveScale) {
            p.Scale(c.scale);
          } else if (c.flags & (kHaveXYScale | kHaveTwoByTwo)) {
            const bool full = (c.flags & kHaveTwoByTwo) != 0;
            p.Transform(c.xScale, full ? c.scale01 : 0, full ? c.scale10 : 0, c.yScale);
          }
          p.Offset(shift[level]);
        }
        x0 = std::min<int32_t>(x0, p.x);
        y0 = std::min<int32_t>(y0, p.y);
        x1 = std::max<int32_t>(x1, p.x);
        y1 = std::max<int32_t>(y1, p.y);
      }
      return true;
    }
    // Empty glyphs and composites without records add no points and are not an error.
    if (g.kind != TTGLYPH::kComposite || g.components == nullptr) return true;
    glyfTABLE* table = g.Table();
    const int32_t total = table != nullptr ? table->childCount : 0;
    uint16_t inner[kMaxComponentDepth + 1];
    std::copy(path, path + depth, inner);
    for (int32_t k = 0; k < g.componentCount; ++k) {
      const TTCOMPONENT& c = g.components[k];
      // Skipped as FlattenInto skips them: outside the font, on the path,
      // past the depth limit.
      if (c.glyphIndex >= total || depth > kMaxComponentDepth) continue;
      if (std::find(path, path + depth, c.glyphIndex) != path + depth) continue;
      const TTGLYPH* part = table->Glyph(c.glyphIndex);
      if (part == nullptr) continue;
      TTPOINT by;
      by.x = by.y = 0;
      if (c.flags & kArgsAreXY) {
        by.x = static_cast<int16_t>(std::lround(c.argument1 * c.OffsetScaleX()));
        by.y = static_cast<int16_t>(std::lround(c.argument2 * c.OffsetScaleY()));
      } else if (c.argument1 != 0 || c.argument2 != 0) {
        // Zero for both point numbers is treated as no shift, as in FlattenInto, so the walk can
        // go on in that case.
        return false;
      }
      // Set before going down, since every point below this part passes through it.
      placement[depth - 1] = &c;
      shift[depth - 1] = by;
      inner[depth] = c.glyphIndex;
      if (!Walk(*part, inner, depth + 1)) return false;
    }
    return true;
  }
};

}  // namespace

// Measures the box over all points, off-curve ones included, and stores it. For a composite it
// tries the walk without arrays and falls back to building the points.
void TTGLYPH::ComputeBoundingBox() {
  int32_t x0 = 0x7FFF, y0 = 0x7FFF, x1 = -0x7FFF, y1 = -0x7FFF;
  auto scan = [&](const TTPOINT* p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      x0 = std::min<int32_t>(x0, p[i].x);
      y0 = std::min<int32_t>(y0, p[i].y);
      x1 = std::max<int32_t>(x1, p[i].x);
      y1 = std::max<int32_t>(y1, p[i].y);
    }
  };
  if (kind == kComposite) {
    CompositeBoxWalk walk;
    const uint16_t path[1] = {index};
    if (walk.Walk(*this, path, 1)) {
      // The flattening marks the table changed; so does its shortcut.
      if (glyfTABLE* t = Table()) t->status = kTTModified;
      x0 = walk.x0;
      y0 = walk.y0;
      x1 = walk.x1;
      y1 = walk.y1;
    } else {
      TTPOINT* p = nullptr;
      uint16_t* e = nullptr;
      int32_t np = 0, nc = 0;
      // Flatten marks the glyph as modified. Measuring does not change the glyph, so its status is
      // put back.
      const int32_t savedStatus = status;
      if (Flatten(&p, &np, &e, &nc)) scan(p, np);
      status = savedStatus;
      MemFree(p);
      MemFree(e);
    }
  } else if (kind == kSimple && points != nullptr) {
    scan(points, pointCount);
  }
  // No points, or a flattening that failed, gives a box of zeros.
  if (x0 > x1 || y0 > y1) x0 = y0 = x1 = y1 = 0;
  xMin = static_cast<int16_t>(x0);
  yMin = static_cast<int16_t>(y0);
  xMax = static_cast<int16_t>(x1);
  yMax = static_cast<int16_t>(y1);
}

// Builds the glyph's points and end points with all components resolved. The caller owns both
// arrays and frees them with MemFree. On failure it returns 0 with the outputs null and zero.
int32_t TTGLYPH::Flatten(TTPOINT** outPoints, int32_t* outPointCount, uint16_t** outEnds, int32_t* outContours) {
  *outPoints = nullptr;
  *outEnds = nullptr;
  *outPointCount = *outContours = 0;
  status = kTTModified;
  if (glyfTABLE* t = Table()) t->status = kTTModified;
  // The path starts with this glyph's own index, so a component that leads back to it is found.
  // This relies on `index` matching the glyph's place in the table.
  const uint16_t path[1] = {index};
  const int32_t ok = FlattenInto(outPoints, outPointCount, outEnds, outContours, path, 1);
  if (!ok) {
    MemFree(*outPoints);
    MemFree(*outEnds);
    *outPoints = nullptr;
    *outEnds = nullptr;
    *outPointCount = *outContours = 0;
  }
  return ok;
}

int32_t TTGLYPH::FlattenInto(TTPOINT** pts, int32_t* np, uint16_t** ends, int32_t* nc, const uint16_t* path,
                             int depth) {
  // A lazy glyph is loaded for this call and unloaded on the way out, at every level of the
  // recursion.
  const bool lazy = !resident && !loaded;
  if (lazy && Load(true) != 0) return 0;
  int32_t ok = 1;
  if (kind == kSimple && points != nullptr && endPoints != nullptr) {
    // The end points are appended without adding a base, which is right because Flatten and the
    // recursion below both pass in empty arrays.
    ok = AppendItems(pts, np, points, pointCount) && AppendItems(ends, nc, endPoints, contourCount);
  } else if (kind == kComposite && components != nullptr) {
    glyfTABLE* table = Table();
    const int32_t total = table != nullptr ? table->childCount : 0;
    uint16_t inner[kMaxComponentDepth + 1];
    std::copy(path, path + depth, inner);
    for (int32_t k = 0; ok && k < componentCount; ++k) {
      const TTCOMPONENT& c = components[k];
      // A component naming a glyph outside the font, a glyph on the current
      // path (a cycle) or nesting past the depth limit is broken: skipped.
      if (c.glyphIndex >= total || depth > kMaxComponentDepth) continue;
      if (std::find(path, path + depth, c.glyphIndex) != path + depth) continue;
      TTGLYPH* g = table->Glyph(c.glyphIndex);
      if (g == nullptr) continue;
      // Each component is built in arrays of its own, so its matrix, offset and reversal reach
      // just its own points before they join the result.
      TTPOINT* cp = nullptr;
      uint16_t* ce = nullptr;
      int32_t cnp = 0, cnc = 0;
      inner[depth] = c.glyphIndex;
      // A nested composite comes back already flattened, so its inner placements are applied
      // before this one.
      ok = g->FlattenInto(&cp, &cnp, &ce, &cnc, inner, depth + 1);
      if (ok) {
        if (c.flags & kHaveScale) {
          for (int32_t i = 0; i < cnp; ++i) cp[i].Scale(c.scale);
        } else if (c.flags & (kHaveXYScale | kHaveTwoByTwo)) {
          const bool full = (c.flags & kHaveTwoByTwo) != 0;
          for (int32_t i = 0; i < cnp; ++i)
            cp[i].Transform(c.xScale, full ? c.scale01 : 0, full ? c.scale10 : 0, c.yScale);
        }
        // The offset comes after the matrix. For matched points the order matters, because the
        // distance is taken from the component's points as already transformed.
        TTPOINT shift;
        shift.x = shift.y = 0;
        if (c.flags & kArgsAreXY) {
          shift.x = static_cast<int16_t>(std::lround(c.argument1 * c.OffsetScaleX()));
          // argument1 numbers a point built so far and argument2 one of this component. Numbers
          // out of range leave the part without a shift.
          shift.y = static_cast<int16_t>(std::lround(c.argument2 * c.OffsetScaleY()));
        } else if ((c.argument1 != 0 || c.argument2 != 0) && *np > 0 && c.argument1 >= 0 && c.argument1 < *np &&
                   c.argument2 >= 0 && c.argument2 < cnp) {
          shift = cp[c.argument2].Difference((*pts)[c.argument1]);
        }
        for (int32_t i = 0; i < cnp; ++i) cp[i].Offset(shift);
        // Mirroring turns the direction of each contour around, so its points are reversed to
        // bring it back. The end points are still relative to the component here: ends 2 and 5
        // reverse points 0 to 2 and 3 to 5.
        if (c.Mirrors()) {
          for (int32_t e = 0, first = 0; e < cnc; first = ce[e] + 1, ++e)
            std::reverse(cp + first, cp + std::min<int32_t>(ce[e] + 1, cnp));
        }
        // Moves the component's end points behind the points built so far: with 4 points before
        // it, ends 3 and 7 become 7 and 11.
        const int32_t base = *np;
        for (int32_t e = 0; e < cnc; ++e) ce[e] = static_cast<uint16_t>(ce[e] + base);
        ok = AppendItems(ends, nc, ce, cnc) && AppendItems(pts, np, cp, cnp);
      }
      // Freed on success and failure alike, as AppendItems has copied what was needed.
      MemFree(cp);
      MemFree(ce);
    }
  }
  if (lazy) Unload();
  // A component keeps its error code to itself, so a failure without a code on this glyph is
  // reported as out of memory.
  if (!ok && errorCode == kTTNoError) errorCode = kTTNoMemory;
  return ok;
}

// Turns a composite into a simple glyph with the same outline; any other kind is left as it is and
// counts as done.
int32_t TTGLYPH::Decompose() {
  if (kind != kComposite) return 1;
  if (!resident && !loaded && Load(true) != 0) return 0;
  // From here on the outline is the glyph's own. Resident status keeps Unload from freeing it, as
  // the file holds just the composite form.
  resident = 1;
  TTPOINT* p = nullptr;
  uint16_t* e = nullptr;
  int32_t np = 0, nc = 0;
  // The old arrays and components are released only once this has worked, so a failure leaves the
  // composite usable.
  if (!Flatten(&p, &np, &e, &nc)) return 0;
  MemFree(points);
  MemFree(endPoints);
  points = p;
  endPoints = e;
  pointCount = np;
  contourCount = static_cast<int16_t>(nc);
  MemFree(components);
  components = nullptr;
  componentCount = 0;
  kind = kSimple;
  loaded = 1;
  return 1;
}

namespace {
// v in units of `from` scaled to `target` units, halves away from zero.
int16_t ScaleUnits(int16_t v, int32_t target, int32_t from) {
  // Equal units need no work, and an em of zero would divide by zero; both give v back.
  if (from == target || from == 0) return v;
  // Rounds the size and puts the sign back, so that both directions round alike: with target 1000
  // and from 2000, 1 becomes (1000 + 1000) / 2000 = 1 and -1 becomes -1.
  const int32_t magnitude = (std::abs(int32_t{v}) * target + from / 2) / from;
  return static_cast<int16_t>(v < 0 ? -magnitude : magnitude);
}
}  // namespace

// Outside a table the target em is 1000.
int16_t TTGLYPH::ScaleToTargetEm(int16_t v) const {
  const glyfTABLE* t = Table();
  return ScaleUnits(v, t != nullptr ? t->targetEm : 1000, unitsPerEm);
}

int32_t TTGLYPH::ScaledPoints(TTPOINT* out, int32_t capacity) const {
  // A composite, an unloaded outline or too small a buffer gives 0, and nothing is written to
  // `out`.
  if (unitsPerEm == 0 || capacity < pointCount || kind != kSimple || points == nullptr) return 0;
  // Moves the outline so that its left edge falls on the side bearing: with xMin 50 and a bearing
  // of 30 the shift is 20, and a point at 50 lands on 30 before scaling.
  const int16_t shift = static_cast<int16_t>(xMin - leftSideBearing);
  // The table's em once for the glyph, not twice a point.
  const glyfTABLE* t = Table();
  const int32_t target = t != nullptr ? t->targetEm : 1000;
  for (int32_t i = 0; i < pointCount; ++i) {
    out[i].x = ScaleUnits(static_cast<int16_t>(points[i].x - shift), target, unitsPerEm);
    out[i].y = ScaleUnits(points[i].y, target, unitsPerEm);
    out[i].flags = points[i].flags & 0xFF;
  }
  return pointCount;
}

// ---------------------------------------------------------------------------
// TTGLYPH: building

int32_t TTGLYPH::SetPoints(const TTPOINT* source, int32_t n) {
  // An empty set is allowed and clears the points.
  if (n < 0 || n > kMaxPoints || (n > 0 && source == nullptr)) return Fail(kTTBadArgument);
  if (!CopyArray(&points, source, n)) return Fail(kTTNoMemory);
  pointCount = n;
  // The old end points say nothing about the new points, so they are dropped. SetEndPoints
  // therefore has to come after SetPoints.
  MemFree(endPoints);
  endPoints = nullptr;
  contourCount = 0;
  status = kTTModified;
  return 1;
}

// The ends must rise and finish at pointCount - 1, since the encoder and the editing methods work
// out each contour from the end before it.
int32_t TTGLYPH::SetEndPoints(const uint16_t* ends, int32_t n) {
  if (n <= 0 || n > kMaxContours || ends == nullptr) return Fail(kTTBadArgument);
  if (!CopyArray(&endPoints, ends, n)) return Fail(kTTNoMemory);
  contourCount = static_cast<int16_t>(n);
  status = kTTModified;
  return 1;
}

int32_t TTGLYPH::SetInstructions(const uint8_t* bytes, int32_t n) {
  // A count of zero removes the instructions; the upper limit is what instructionLength can hold.
  if (n < 0 || n > 0xFFFF || (n > 0 && bytes == nullptr)) return Fail(kTTBadArgument);
  if (!CopyArray(&instructions, bytes, n)) return Fail(kTTNoMemory);
  instructionLength = static_cast<uint16_t>(n);
  status = kTTModified;
  return 1;
}

// Appends a copy of the component and makes the glyph a composite. References from GetComponent
// may no longer hold afterwards, as the array can move.
int32_t TTGLYPH::AddComponent(const TTCOMPONENT& component) {
  if (componentCount == 0xFFFF) return Fail(kTTBadArgument);
  // componentCount is 16 bits wide and AppendItems works on an int32_t, so a local copy carries
  // the count.
  int32_t count = componentCount;
  if (!AppendItems(&components, &count, &component, 1)) return Fail(kTTNoMemory);
  componentCount = static_cast<uint16_t>(count);
  kind = kComposite;
  status = kTTModified;
  return 1;
}

// Adds a closed run of points as a new last contour and returns the index of its last point, or -1
// on failure. With 4 points present, adding 3 returns 6.
int32_t TTGLYPH::AppendContour(const TTPOINT* source, int32_t n) {
  if (n <= 0 || source == nullptr || pointCount + n > kMaxPoints || contourCount >= kMaxContours) {
    Fail(kTTBadArgument);
    return -1;
  }
  const uint16_t end = static_cast<uint16_t>(pointCount + n - 1);
  int32_t contours = contourCount;
  if (!AppendItems(&points, &pointCount, source, n) || !AppendItems(&endPoints, &contours, &end, 1)) {
    Fail(kTTNoMemory);
    return -1;
  }
  contourCount = static_cast<int16_t>(contours);
  kind = kSimple;
  status = kTTModified;
  return end;
}

// Puts a point in front of point i. `point` must not refer into this glyph's own array, which may
// move while growing.
int32_t TTGLYPH::InsertPoint(int32_t i, const TTPOINT& point) {
  if (i < 0 || i > pointCount || pointCount >= kMaxPoints) return Fail(kTTBadArgument);
  int32_t n = pointCount;
  // The append is there to make room; the shift below overwrites the new last item, and the point
  // is then stored at i.
  if (!AppendItems(&points, &n, &point, 1)) return Fail(kTTNoMemory);
  std::memmove(points + i + 1, points + i, sizeof(TTPOINT) * static_cast<size_t>(pointCount - i));
  points[i] = point;
  pointCount = n;
  // Ends at or past i move up by one. With ends 3 and 7, inserting at 4 gives 3 and 8, so the
  // point becomes the first of the second contour.
  for (int32_t c = 0; c < contourCount; ++c)
    if (endPoints[c] >= i) ++endPoints[c];
  status = kTTModified;
  return 1;
}

int32_t TTGLYPH::DeletePoint(int32_t i) {
  if (i < 0 || i >= pointCount) return Fail(kTTBadArgument);
  std::memmove(points + i, points + i + 1, sizeof(TTPOINT) * static_cast<size_t>(pointCount - i - 1));
  --pointCount;
  // A contour losing its only point goes with it.
  int32_t kept = 0;
  for (int32_t c = 0; c < contourCount; ++c) {
    // The end before may already have been lowered by this loop. That happens just when it was at
    // or past i, and then endPoints[c] lies past i, so the test below cannot match by mistake.
    const int32_t first = c == 0 ? 0 : endPoints[c - 1] + 1;
    if (first == i && endPoints[c] == i) continue;
    // Ends are rewritten in place while a removed contour is left out: deleting point 4 from ends
    // 3, 4, 8 leaves 3, 7.
    endPoints[kept++] = static_cast<uint16_t>(endPoints[c] >= i ? endPoints[c] - 1 : endPoints[c]);
  }
  contourCount = static_cast<int16_t>(kept);
  status = kTTModified;
  return 1;
}

// Removes contour c with its points. With ends 3, 7, 10 and c = 1, points 4 to 7 go and the ends
// become 3, 6.
int32_t TTGLYPH::DeleteContour(int32_t c) {
  if (c < 0 || c >= contourCount) return Fail(kTTBadArgument);
  const int32_t first = c == 0 ? 0 : endPoints[c - 1] + 1;
  const int32_t n = endPoints[c] + 1 - first;
  std::memmove(points + first, points + first + n, sizeof(TTPOINT) * static_cast<size_t>(pointCount - first - n));
  pointCount -= n;
  // Each later end moves down one place and loses the n points that were removed.
  for (int32_t k = c; k + 1 < contourCount; ++k) endPoints[k] = static_cast<uint16_t>(endPoints[k + 1] - n);
  --contourCount;
  status = kTTModified;
  return 1;
}

// Inserts n points in front of the first point of contour c, so the contour grows and no new one
// is made. With ends 3 and 7, c = 1 and n = 2, the ends become 3 and 9.
int32_t TTGLYPH::InsertContourStart(int32_t c, const TTPOINT* source, int32_t n) {
  if (c < 0 || c >= contourCount || n <= 0 || source == nullptr || pointCount + n > kMaxPoints)
    return Fail(kTTBadArgument);
  const int32_t first = c == 0 ? 0 : endPoints[c - 1] + 1;
  int32_t total = pointCount;
  // Grows the array by n. The tail is then moved behind the gap and the source copied into it, so
  // `source` must not point into this glyph's own points.
  if (!AppendItems(&points, &total, source, n)) return Fail(kTTNoMemory);
  std::memmove(points + first + n, points + first, sizeof(TTPOINT) * static_cast<size_t>(pointCount - first));
  std::memcpy(points + first, source, sizeof(TTPOINT) * static_cast<size_t>(n));
  // pointCount keeps the old value until here, because the move above needs the length of the
  // tail.
  pointCount = total;
  for (int32_t k = c; k < contourCount; ++k) endPoints[k] = static_cast<uint16_t>(endPoints[k] + n);
  status = kTTModified;
  return 1;
}

// An index out of range gives the identity component, so callers need no check of their own.
const TTCOMPONENT& TTGLYPH::GetComponent(int32_t i) const {
  return i >= 0 && i < componentCount && components != nullptr ? components[i] : kIdentityComponent;
}

// Describes each component as a scale and an offset, for callers that draw the parts themselves.
// `out` needs room for componentCount entries. Returns 0 if the glyph cannot be expressed like
// this, and the entries are then incomplete.
int32_t TTGLYPH::ComponentPlacements(TTPlacement* out) const {
  const glyfTABLE* table = Table();
  if (kind != kComposite || table == nullptr) return 0;
  // Points of the components placed so far, for point matching.
  TTPOINT* placed = nullptr;
  int32_t placedCount = 0;
  int32_t ok = 1;
  for (int32_t k = 0; ok && k < componentCount; ++k) {
    const TTCOMPONENT& c = components[k];
    TTGLYPH* g = table->Glyph(c.glyphIndex);
    // A nested composite or a matrix with cross terms does not fit a placement, so the whole glyph
    // is given up.
    if (g == nullptr || g->kind != kSimple || c.scale01 != 0 || c.scale10 != 0) {
      ok = 0;
      break;
    }
    TTPlacement& p = out[k];
    p.glyphIndex = c.glyphIndex;
    if (c.flags & kHaveScale) {
      p.xScale = p.yScale = c.scale;
    } else if (c.flags & (kHaveXYScale | kHaveTwoByTwo)) {
      p.xScale = c.xScale;
      p.yScale = c.yScale;
    } else {
      p.xScale = p.yScale = 0x4000;
    }
    p.dx = p.dy = 0;
    // The kind is known from the header, but matching and collecting need the points, so a lazy
    // part is loaded for this round.
    const bool lazy = !g->resident && !g->loaded;
    if (lazy) g->Load(true);
    if (c.flags & kArgsAreXY) {
      p.dx = static_cast<int16_t>(std::lround(c.argument1 * c.OffsetScaleX()));
      p.dy = static_cast<int16_t>(std::lround(c.argument2 * c.OffsetScaleY()));
    } else if ((c.argument1 != 0 || c.argument2 != 0) && c.argument1 >= 0 && c.argument1 < placedCount &&
               c.argument2 >= 0 && c.argument2 < g->pointCount && g->points != nullptr) {
      const TTPOINT d = g->points[c.argument2].Difference(placed[c.argument1]);
      p.dx = d.x;
      p.dy = d.y;
    }
    // Points are collected in component order, so argument1 of a later component can index them
    // directly.
    for (int32_t i = 0; ok && i < g->pointCount && g->points != nullptr; ++i) {
      TTPOINT q = g->points[i];
      q.x = static_cast<int16_t>(q.x + p.dx);
      q.y = static_cast<int16_t>(q.y + p.dy);
      ok = AppendItems(&placed, &placedCount, &q, 1);
    }
    if (lazy) g->Unload();
  }
  MemFree(placed);
  return ok;
}

// A null text sets an empty name.
int32_t TTGLYPH::SetName(const char* text) {
  return SetNameBytes(text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

int32_t TTGLYPH::SetNameBytes(const char* bytes, int32_t n) {
  // The record is created on first use, as a copied glyph may have none.
  if (nameRecord == nullptr) nameRecord = new (std::nothrow) GlyphNameRecord;
  if (nameRecord == nullptr || !nameRecord->SetNameBytes(bytes, n)) return Fail(kTTNoMemory);
  status = kTTModified;
  return 1;
}

int32_t TTGLYPH::SetStandardName(int32_t standard) {
  if (nameRecord == nullptr) nameRecord = new (std::nothrow) GlyphNameRecord;
  if (nameRecord == nullptr) return Fail(kTTNoMemory);
  nameRecord->SetStandardIndex(standard);
  status = kTTModified;
  return 1;
}

// ---------------------------------------------------------------------------
// glyfTABLE

glyfTABLE::glyfTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("glyf"), owner, length, checksum, offset) {}

// Repeats the targetEm copy of CopyFrom, because a constructor fills the new object through its
// base and not through CopyFrom.
glyfTABLE::glyfTABLE(const glyfTABLE& other) : TTParsedTable(other), targetEm(other.targetEm) {}

TTObject* glyfTABLE::Clone() const { return CloneOf(*this); }

void glyfTABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTParsedTable::CopyFrom(other);
  // Another kind of table passes on its base state, and targetEm is left alone.
  if (const auto* o = dynamic_cast<const glyfTABLE*>(&other)) targetEm = o->targetEm;
}

// Reads the table in one of three ways: glyph headers only, all glyphs decoded, or raw bytes kept
// because the locations are not known. The last also returns 1, so callers have to ask `parsed` or
// Decoded() whether glyphs are available.
int32_t glyfTABLE::Read() {
  if (loaded) return 1;
  parsed = false;
  TTF* font = FontOf(this);
  const bool lazy = font != nullptr && (font->loadFlags & TTF::kLoadGlyphHeaders) != 0;
  // The loca table fills in each glyph's offset and length, so nothing below can be decoded unless
  // it has been parsed.
  const auto* loca = font != nullptr ? dynamic_cast<const locaTABLE*>(font->loca()) : nullptr;
  if (!BeginRead()) return 0;
  if (lazy) {
    // Headers only: the outlines stay in the file.
    for (int32_t i = 0; i < childCount; ++i) {
      TTGLYPH* g = Glyph(i);
      g->index = static_cast<uint16_t>(i);
      // Marks the glyph as lazy: methods that need the outline load it and Unload may drop it
      // again.
      g->resident = 0;
      g->loaded = 0;
      if (g->length == 0) {
        g->kind = TTGLYPH::kEmpty;
        continue;
      }
      uint8_t header[10];
      const int64_t at = int64_t{fileOffset} + g->offset;
      // The glyph must end inside the table. The sum is made in 64 bits, so a huge offset cannot
      // wrap into range.
      if (int64_t{g->offset} + g->length > length || input->Seek(at, kSeekSet) != at ||
          ReadItems(header, 1, 10) != 10) {
        errorCode = kTTShortTransfer;
        break;
      }
      // The buffer holds ten bytes even for a shorter glyph, so Decode is told the real length and
      // fails on a header that is cut off.
      if (!g->Decode(header, g->length < 10 ? g->length : 10, true)) {
        errorCode = g->errorCode;
        break;
      }
      if (FontOf(this) != nullptr)
        if (const auto* head = dynamic_cast<const headTABLE*>(font->head())) g->unitsPerEm = head->unitsPerEm;
    }
    if (errorCode == kTTNoError && loca != nullptr && loca->parsed) {
      parsed = true;
      return 1;
    }
    // A table that does not decode is kept as it is.
    const int32_t error = errorCode;
    // The first error is saved above because this second read, of the raw bytes, can change
    // errorCode.
    if (!TTF_TABLE::Read()) return 0;
    return error != kTTNoError ? Fail(error) : 1;
  }
  if (!TTF_TABLE::Read()) return 0;
  BytesIn in(rawData, rawLength);
  // A negative result means that the glyphs cannot be located, which is no damage: the raw table
  // is kept and the read succeeds.
  const int32_t result = loca != nullptr && loca->parsed ? Parse(in) : -1;
  if (result == 0) {
    parsed = true;
    return 1;
  }
  return result < 0 ? 1 : Fail(result);
}

// Decodes every glyph from the table's bytes and returns 0, or the error of the first glyph that
// fails.
int32_t glyfTABLE::Parse(BytesIn& in) {
  for (int32_t i = 0; i < childCount; ++i) {
    TTGLYPH* g = Glyph(i);
    g->index = static_cast<uint16_t>(i);
    // The outlines are decoded up front, so they belong to the table for good and Unload leaves
    // them in place.
    g->resident = 1;
    g->input = input;
    if (g->length == 0) {
      g->kind = TTGLYPH::kEmpty;
      g->loaded = 1;
      continue;
    }
    if (uint64_t{g->offset} + g->length > in.n) return kTTShortTransfer;
    if (!g->Decode(in.p + g->offset, g->length, false)) return g->errorCode;
  }
  return 0;
}

int32_t glyfTABLE::Write() {
  TTF* font = FontOf(this);
  const auto* loca = font != nullptr ? dynamic_cast<const locaTABLE*>(font->loca()) : nullptr;
  // Without decoded glyphs the raw bytes go out as they came.
  if (!Decoded()) return TTF_TABLE::Write();
  (void)loca;
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  // A large table whose glyphs are all in memory is encoded over the
  // processors, each glyph into its own bytes, once every box is measured
  // (in glyph order: a composite's box reads its parts' points); the bytes
  // then go out in glyph order as below.  Encoding touches only its own
  // glyph (its point flags and component flags).
  // Without the memory for it the table is written as below.
  std::unique_ptr<BytesOut[]> encoded;
  std::unique_ptr<int32_t[]> results;
  bool spread = SpreadGlyphs(static_cast<size_t>(std::max<int32_t>(childCount, 0)));
  // A lazy glyph would have to seek and read in the shared input, which cannot be done from
  // several threads.
  for (int32_t i = 0; spread && i < childCount; ++i) spread = Glyph(i)->resident || Glyph(i)->loaded;
  if (spread) {
    encoded.reset(new (std::nothrow) BytesOut[static_cast<size_t>(childCount)]);
    results.reset(new (std::nothrow) int32_t[static_cast<size_t>(childCount)]);
    spread = encoded != nullptr && results != nullptr;
  }
  if (spread) {
    for (int32_t i = 0; i < childCount; ++i)
      if (Glyph(i)->resident) Glyph(i)->ComputeBoundingBox();
    // Each glyph has its own slot in both arrays, so the workers share no data that they write.
    RunInParallel(static_cast<size_t>(childCount), 64, [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) results[i] = Glyph(static_cast<int32_t>(i))->Encode(encoded[i]);
    });
  }
  const int64_t start = output->Tell();
  for (int32_t i = 0; i < childCount; ++i) {
    TTGLYPH* g = Glyph(i);
    const int64_t at = output->Tell();
    // A lazy glyph keeps the box from the file; measuring it would mean loading it just for that.
    if (g->resident && !spread) g->ComputeBoundingBox();
    g->output = output;
    int32_t written = 0;
    if (!spread) {
      written = g->Write();
    } else if (g->UsableOutput() != nullptr) {
      // g->Write clears an earlier error by itself; this path bypasses it and has to do the same.
      g->errorCode = kTTNoError;
      written = g->WriteEncoded(results[static_cast<size_t>(i)], encoded[static_cast<size_t>(i)]);
    }
    // A failure without a code of its own is reported as a short transfer.
    if (!written) return Fail(g->errorCode != kTTNoError ? g->errorCode : kTTShortTransfer);
    const int64_t end = output->Tell();
    if (end - start > int64_t{UINT32_MAX}) return Fail(kTTShortTransfer);
    // Stored relative to the table, for locaTABLE::Build to use, so this table must be written
    // before loca. It comes after the write because a lazy glyph needs its old offset to be read.
    g->offset = static_cast<uint32_t>(at - start);
    g->length = static_cast<uint32_t>(end - at);
    // Reports progress every 50 glyphs, counting from childCount as writing is the second half of
    // the scale. Any answer but 0 cancels the write.
    if (font != nullptr && font->progress != nullptr && i % 50 == 0 &&
        font->progress(font->progressClient, 1, i + childCount) != 0)
      return Fail(kTTCancelled);
  }
  return 1;
}

// On a null result the glyph was not taken over and still belongs to the caller.
TTGLYPH* glyfTABLE::AppendGlyph(TTGLYPH* glyph) {
  status = kTTModified;
  if (glyph == nullptr || AddChild(glyph) == 0) return nullptr;
  return glyph;
}

int32_t glyfTABLE::CreateGlyphs(int32_t n) {
  status = kTTModified;
  // The existing glyphs go first, so the table ends up with exactly n new ones if nothing fails.
  ClearChildren();
  for (int32_t i = 0; i < n; ++i) {
    auto* g = new (std::nothrow) TTGLYPH;
    if (g == nullptr) return Fail(kTTNoMemory);
    if (AddChild(g) == 0) {
      delete g;
      return 0;
    }
  }
  return 1;
}

TTGLYPH* glyfTABLE::AddGlyph(int32_t k, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  auto* g = new (std::nothrow) TTGLYPH(k, x0, y0, x1, y1);
  if (g == nullptr) {
    Fail(kTTNoMemory);
    return nullptr;
  }
  if (AppendGlyph(g) == nullptr) {
    delete g;
    return nullptr;
  }
  return g;
}

// Removes glyphs first to end - 1 and renumbers those after them.
int32_t glyfTABLE::RemoveGlyphs(int32_t first, int32_t end) {
  if (first < 0 || first >= end || end > childCount) return Fail(kTTBadArgument);
  status = kTTModified;
  for (int32_t i = 0; i < childCount; ++i) {
    if (i >= first && i < end) continue;
    TTGLYPH* g = Glyph(i);
    // Components name glyphs by number, and the numbers are about to change. The composites that
    // stay are therefore turned into simple glyphs while all their parts still exist.
    if (g->kind == TTGLYPH::kComposite && g->componentCount > 0 && !g->Decompose()) return Fail(g->errorCode);
  }
  // This call takes the last index itself, hence end - 1: first = 5 and end = 8 remove 5, 6 and 7.
  RemoveChildren(first, end - 1);
  // The index must follow the new position, since Flatten starts its cycle check from it.
  for (int32_t i = 0; i < childCount; ++i) Glyph(i)->index = static_cast<uint16_t>(i);
  return 1;
}

namespace {

// A composite statistic, guarded against cycles and deep nesting.
template <typename Combine>
uint16_t Statistic(const glyfTABLE* t, int32_t i, const uint16_t* path, int depth, Combine combine) {
  const TTGLYPH* g = t->Glyph(i);
  if (g == nullptr) return 0;
  // A null second argument asks for the glyph's own value. The later calls fold in one component
  // at a time, with the value so far and the component's result.
  uint16_t value = combine(g, nullptr, 0);
  if (g->kind != TTGLYPH::kComposite || g->components == nullptr || depth > kMaxComponentDepth) return value;
  uint16_t inner[kMaxComponentDepth + 2];
  std::copy(path, path + depth, inner);
  for (int32_t k = 0; k < g->componentCount; ++k) {
    const uint16_t c = g->components[k].glyphIndex;
    // Broken or circular components add nothing and do not make the count fail.
    if (c >= t->childCount || std::find(path, path + depth, c) != path + depth) continue;
    inner[depth] = c;
    value = combine(g, &value, Statistic(t, c, inner, depth + 1, combine));
  }
  return value;
}

}  // namespace

// Adds up the contours of all simple glyphs reached. A composite stores a negative contourCount,
// so its own share is taken as 0. A part used twice counts twice.
uint16_t glyfTABLE::CompositeContourCount(int32_t i) const {
  const uint16_t path[1] = {static_cast<uint16_t>(i)};
  return Statistic(this, i, path, 1, [](const TTGLYPH* g, const uint16_t* sum, uint16_t part) -> uint16_t {
    if (sum == nullptr) return g->kind == TTGLYPH::kComposite ? 0 : static_cast<uint16_t>(g->contourCount);
    return static_cast<uint16_t>(*sum + part);
  });
}

// Adds up points in the same way. Nothing is loaded for it, so a glyph of which just the header
// was read adds 0.
uint16_t glyfTABLE::CompositePointCount(int32_t i) const {
  const uint16_t path[1] = {static_cast<uint16_t>(i)};
  return Statistic(this, i, path, 1, [](const TTGLYPH* g, const uint16_t* sum, uint16_t part) -> uint16_t {
    if (sum == nullptr) return g->kind == TTGLYPH::kComposite ? 0 : static_cast<uint16_t>(g->pointCount);
    return static_cast<uint16_t>(*sum + part);
  });
}

// Unlike the other sums this one includes the composite's own instructions along with those of its
// parts.
uint16_t glyfTABLE::CompositeInstructionSize(int32_t i) const {
  const uint16_t path[1] = {static_cast<uint16_t>(i)};
  return Statistic(this, i, path, 1, [](const TTGLYPH* g, const uint16_t* sum, uint16_t part) -> uint16_t {
    if (sum == nullptr) return g->instructionLength;
    return static_cast<uint16_t>(*sum + part);
  });
}

// Nesting depth: 0 for a simple glyph, 1 for a composite of simple glyphs, 2 if one of its parts
// is such a composite. Each level adds 1 to its deepest part.
uint16_t glyfTABLE::ComponentDepth(int32_t i) const {
  const uint16_t path[1] = {static_cast<uint16_t>(i)};
  return Statistic(this, i, path, 1, [](const TTGLYPH* g, const uint16_t* best, uint16_t part) -> uint16_t {
    if (best == nullptr) return 0;
    (void)g;
    return std::max<uint16_t>(*best, static_cast<uint16_t>(part + 1));
  });
}

// ---------------------------------------------------------------------------
// locaTABLE

locaTABLE::locaTABLE(TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTParsedTable(TTTag("loca"), owner, length, checksum, offset) {}

// Gives each glyph of the glyf table its offset and length. Returns 0, an error code for damage,
// or -1 if the tables it depends on are not ready.
int32_t locaTABLE::Parse(BytesIn& in) {
  TTF* font = FontOf(this);
  auto* glyf = font != nullptr ? dynamic_cast<glyfTABLE*>(font->glyf()) : nullptr;
  const auto* head = font != nullptr ? dynamic_cast<const headTABLE*>(font->head()) : nullptr;
  if (glyf == nullptr || head == nullptr || !head->parsed || !GlyphsKnown(font)) return -1;
  // The locations are about to change, so a later glyf read must start over and not return at once
  // as already done.
  glyf->loaded = false;
  const bool isShort = head->indexToLocFormat == 0;
  const int32_t n = glyf->childCount;
  // There is one entry more than glyphs, because the last one gives the end of the last glyph.
  if (!in.Has(uint32_t(n + 1) * (isShort ? 2 : 4))) return kTTShortTransfer;
  // Short entries hold half the offset, so 10 stands for 20.
  auto entry = [&]() -> uint32_t { return isShort ? uint32_t{in.U16()} * 2 : in.U32(); };
  uint32_t at = entry();
  for (int32_t i = 0; i < n; ++i) {
    TTGLYPH* g = glyf->Glyph(i);
    const uint32_t next = entry();
    // Offsets that go backwards or pass the glyph data are damage.
    if (next < at || next > glyf->length) return kTTBadArgument;
    g->offset = at;
    // Two equal entries make a length of zero, which marks an empty glyph.
    g->length = next - at;
    at = next;
  }
  return 0;
}

int32_t locaTABLE::Write() {
  TTF* font = FontOf(this);
  const auto* glyf = font != nullptr ? dynamic_cast<const glyfTABLE*>(font->glyf()) : nullptr;
  // The offsets are those of a glyph table written from its glyphs; a raw
  // one keeps its raw locations.
  if (glyf == nullptr || !glyf->Decoded()) {
    // Locations that were read but not decoded are written back unchanged.
    if (status == kTTRead && !parsed) return TTF_TABLE::Write();
    return glyf == nullptr && status != kTTEmpty ? Fail(kTTBadArgument) : TTF_TABLE::Write();
  }
  return TTParsedTable::Write();
}

// Writes the locations from the offsets and lengths that glyfTABLE::Write left on the glyphs, and
// picks the entry format.
int32_t locaTABLE::Build(BytesOut& out) {
  TTF* font = FontOf(this);
  const auto* glyf = font != nullptr ? dynamic_cast<const glyfTABLE*>(font->glyf()) : nullptr;
  if (glyf == nullptr) return kTTBadArgument;
  uint64_t end = 0;
  // Looks back from the last glyph for the end of the data, passing over glyphs whose offset and
  // length are both zero.
  for (int32_t i = glyf->childCount - 1; i >= 0 && end == 0; --i)
    end = uint64_t{glyf->Glyph(i)->offset} + glyf->Glyph(i)->length;
  // A short entry holds up to 65535, which stands for 131070. From 0x20000 = 131072 on, the half
  // no longer fits in 16 bits.
  const bool isShort = end < 0x20000;
  // The head table has to name the same format, so it must be written after this has run.
  if (auto* head = dynamic_cast<headTABLE*>(font->head())) head->indexToLocFormat = isShort ? 0 : 1;
  auto put = [&](uint64_t v) { isShort ? out.U16(static_cast<uint32_t>(v / 2)) : out.U32(static_cast<uint32_t>(v)); };
  put(0);
  for (int32_t i = 0; i < glyf->childCount; ++i) {
    const TTGLYPH* g = glyf->Glyph(i);
    // The end of one glyph is also the start of the next, so the glyphs must lie end to end.
    // Lengths 12, 0 and 20 give the entries 0, 12, 12 and 32.
    put(uint64_t{g->offset} + g->length);
  }
  return 0;
}

// Prefers the glyf table and falls back to maxp for a font without one.
TTObject* GlyphOwner(const TTF* font) {
  if (font == nullptr) return nullptr;
  if (TTF_TABLE* glyf = font->glyf()) return glyf;
  return font->maxp();
}

// True once maxp has been decoded; locaTABLE::Parse waits for this before it goes through the
// glyphs.
bool GlyphsKnown(const TTF* font) {
  const auto* maxp = font != nullptr ? dynamic_cast<const TTParsedTable*>(font->maxp()) : nullptr;
  return maxp != nullptr && maxp->Decoded();
}

// Climbs the parent chain from the object itself, so a font finds itself. An object that is not
// attached to a font gives null, which callers have to expect.
TTF* FontOf(const TTObject* object) {
  for (const TTObject* o = object; o != nullptr; o = o->parent)
    if (auto* font = dynamic_cast<const TTF*>(o)) return const_cast<TTF*>(font);
  return nullptr;
}

}  // namespace eng
