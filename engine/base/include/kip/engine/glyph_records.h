// Small records of the engine glyph that live beside the foundation's value
// types: stems and link hints, hint replacement entries, bitmap strikes,
// guide names, the multiple-master layout data block, the TrueType
// instruction record and a few work records of the glyph's geometry code.
// Only the members listed here are defined with the foundation; the glyph
// model adds its own operations (streams, instances, remapping).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/engine/dynarray.h"
#include "kip/engine/memory.h"
#include "kip/engine/points.h"
#include "kip/engine/rects.h"

namespace eng {

class IMAGE;

// A stem: {position, width}; a negative width counts from the other edge.
struct HINT {
  int16_t position = 0;
  int16_t width = 0;

  // The same stem seen from its other edge: position += width, width = -width.
  void Reverse() {
    position = static_cast<int16_t>(position + width);
    width = static_cast<int16_t>(-width);
  }
};

// A link hint between two node indices (-1: none).
struct HINTLINK {
  int32_t first = -1;
  int32_t second = -1;

  // 1 when the two indices are a and b in either order.
  int Joins(int32_t a, int32_t b) const { return (first == a && second == b) || (first == b && second == a) ? 1 : 0; }
};

// An entry of the hint replacement program: kind 1 horizontal stem,
// 2 vertical stem, 255 the start of a new group; the stem or node index.
struct HINTREPL {
  int16_t kind = 0;
  int32_t index = 0;
};

// One bitmap strike of a glyph.  The image is owned by the glyph's code,
// never by the list that holds the entry.
struct GLYPHBITMAP {
  // Deletes the image and returns to size -1, offset and advance (0, 0).
  void Reset();

  int16_t size = -1;
  SPOINT offset;
  SPOINT advance;
  IMAGE* image = nullptr;
};
// The glyph's strikes: a plain DYNARRAY, whose default entry (and every
// entry made by growth) is all zero bytes, not a fresh GLYPHBITMAP.
using GLYPHBITMAPLIST = DYNARRAY<GLYPHBITMAP>;

// The box of the glyph's point-measuring work record.
struct GLYPHPOINTBOX {
  IRECT box;
  void SetBox(const IRECT& r) { box = r; }
};

// A guide's name: up to 31 characters and a terminator; value -1 when new.
struct GUIDENAME {
  char name[32] = {};
  int32_t value = -1;
};

// A point record of the glyph's geometry code: one integer point, three
// double points and a value, all cleared when made.
struct GLYPHWORKPOINT {
  IPOINT point;
  DPOINT d[3];
  int32_t value = 0;
};

// One integer point per master and a value.
struct MASTERIPOINTS {
  IPOINT points[16];
  int32_t value = 0;
};

// Four per-master point lists (16 SPOINTs each), all (0, 0) when made.
struct MASTERSPOINTS {
  SPOINT points[4][16];
};

// A coordinate that may be tied to a point (index -1: none).  Inside an
// MMDATA the values array (count entries, from MemAlloc) belongs to the
// block.
struct IndexedValue {
  int16_t value = 0;
  int16_t index = -1;
  uint16_t* values = nullptr;
  uint16_t count = 0;
};

// A named anchor with its position in every master.
struct ANCHOR {
  IndexedValue x;
  IndexedValue y;
  int32_t positions[16][2] = {};
  char name[64] = {};
  uint16_t flags = 1;
  int32_t data = 0;
};

// The glyph's OpenType layout data: its glyph class and three lists
// (anchors, ligature carets, further 16-bit values).  The block owns the
// `values` arrays of its IndexedValue entries: copies duplicate them and
// Clear frees them.
class MMDATA {
 public:
  MMDATA() = default;
  // Builds the three lists, resets the class, then copies `other`; when a
  // copy cannot grow, the lists already built are destroyed and the int
  // kErrNoMemory passes on.
  MMDATA(const MMDATA& other) {
    ResetCount();
    try {
      Assign(other);
    } catch (...) {
      Clear();  // frees the value arrays already duplicated
      throw;
    }
  }
  MMDATA& operator=(const MMDATA& other) {
    Assign(other);
    return *this;
  }
  // Empties the block; the lists then go in reverse order.
  ~MMDATA() { Clear(); }

  void ResetCount() { glyphClass = 0; }
  void Clear() {
    glyphClass = 0;
    FreeValueArrays();
    anchorList.RemoveAll();
    carets.RemoveAll();
    extraValues.RemoveAll();
  }
  void Assign(const MMDATA& other) {
    if (&other == this) return;
    Clear();
    glyphClass = other.glyphClass;
    try {
      anchorList.Assign(&other.anchorList);
      carets.Assign(&other.carets);
      extraValues.Assign(&other.extraValues);
    } catch (...) {
      // Lists copied so far point at other's arrays: drop, never free them.
      ForEachIndexedValue([](IndexedValue* v) {
        v->values = nullptr;
        v->count = 0;
      });
      Clear();
      throw;
    }
    CopyValueArrays();
  }

  // Every IndexedValue of the block (anchor x and y, carets) in turn.
  template <typename F>
  void ForEachIndexedValue(F fn) {
    for (int i = 0; i < anchorList.Count(); ++i) {
      fn(&anchorList.At(i)->x);
      fn(&anchorList.At(i)->y);
    }
    for (int i = 0; i < carets.Count(); ++i) fn(carets.At(i));
  }

  uint16_t glyphClass = 0;
  DYNARRAY<ANCHOR> anchorList;
  DYNARRAY<IndexedValue> carets;
  DYNARRAY<uint16_t> extraValues;

 private:
  // The block owns the value arrays of its IndexedValue entries.
  void FreeValueArrays() {
    ForEachIndexedValue([](IndexedValue* v) {
      MemFree(v->values);
      v->values = nullptr;
      v->count = 0;
    });
  }
  // After a byte-for-byte list copy the entries still point at the source's
  // arrays: every pointer is dropped first, then each array is duplicated,
  // so a refused allocation leaves no shared pointer behind.
  void CopyValueArrays() {
    struct Pending {
      const uint16_t* values;
      uint16_t count;
    };
    DYNARRAY<Pending> pending;
    ForEachIndexedValue([&](IndexedValue* v) {
      const Pending p{v->values, v->count};
      pending.Append(&p);
      v->values = nullptr;
      v->count = 0;
    });
    int k = 0;
    ForEachIndexedValue([&](IndexedValue* v) {
      const Pending* p = pending.At(k++);
      if (p->values == nullptr || p->count == 0) return;
      auto* copy = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * p->count));
      if (copy == nullptr) Throw(kErrNoMemory);
      std::memcpy(copy, p->values, sizeof(uint16_t) * p->count);
      v->values = copy;
      v->count = p->count;
    });
  }
};

// A TrueType point: the glyf flag byte in the low byte of `flags` (bit 0
// on-curve) and the position.  One record for the glyph's TrueType data,
// the sfnt glyph table, its converter and its export iterator.  A fresh
// point has flags 0xFF and both coordinates 0x7FFF.
// The coordinates are reached as x and y or together as `position` (the
// two views share the same two 16-bit words).
struct TTPOINT {
  uint32_t flags = 0xFF;
  union {
    struct {
      int16_t x;
      int16_t y;
    };
    SPOINT position;
  };

  TTPOINT() : x(0x7FFF), y(0x7FFF) {}
  TTPOINT(uint32_t f, int16_t px, int16_t py) : flags(f), x(px), y(py) {}
  TTPOINT(uint32_t f, SPOINT p) : flags(f), x(p.x), y(p.y) {}

  SPOINT Position() const { return SPOINT(x, y); }
  void Offset(const TTPOINT& by) {
    x = static_cast<int16_t>(x + by.x);
    y = static_cast<int16_t>(y + by.y);
  }
  // offset − this point (flags of offset).
  TTPOINT Difference(const TTPOINT& offset) const {
    TTPOINT d = offset;
    d.x = static_cast<int16_t>(offset.x - x);
    d.y = static_cast<int16_t>(offset.y - y);
    return d;
  }
  // Both coordinates times a 2.14 factor, rounded to the nearest unit (as
  // FreeType places a scaled component's points).
  void Scale(int16_t factor) {
    x = RoundMul2Dot14(x, factor);
    y = RoundMul2Dot14(y, factor);
  }
  // x' = xScale·x + scale10·y, y' = scale01·x + yScale·y (2.14 factors),
  // each product rounded to the nearest unit as FreeType rounds it (a
  // turned component truncated toward minus infinity moves by up to a unit
  // and changes its area).
  void Transform(int16_t xScale, int16_t scale01, int16_t scale10, int16_t yScale) {
    const int16_t nx = static_cast<int16_t>(RoundMul2Dot14(xScale, x) + RoundMul2Dot14(scale10, y));
    const int16_t ny = static_cast<int16_t>(RoundMul2Dot14(scale01, x) + RoundMul2Dot14(yScale, y));
    x = nx;
    y = ny;
  }
  // a·b in 2.14 fixed point, rounded half away from zero, taken as 16 bits.
  static int16_t RoundMul2Dot14(int16_t a, int16_t b) {
    const int32_t p = int32_t{a} * int32_t{b};
    return static_cast<int16_t>(p >= 0 ? (p + 0x2000) >> 14 : -((-p + 0x2000) >> 14));
  }
  // a·b in 2.14 fixed point: the product shifted right by 14 (rounding
  // toward minus infinity), taken as 16 bits.
  static int16_t Mul2Dot14(int16_t a, int16_t b) {
    return static_cast<int16_t>((int32_t{a} * int32_t{b}) >> 14);
  }
};

class BYTESTREAM;

// The glyph in TrueType form: five header values the TrueType import keeps
// with the glyph, the glyph's box, the contour end points, the points, the
// instructions and an opaque block of at most 255 bytes.  Every array is
// owned and null while its count is 0.
class GLYPHTTDATA {
 public:
  GLYPHTTDATA() = default;
  virtual ~GLYPHTTDATA() { Free(); }
  GLYPHTTDATA(const GLYPHTTDATA&) = delete;
  GLYPHTTDATA& operator=(const GLYPHTTDATA&) = delete;

  // Frees the four arrays and returns to the initial values.
  void Free();
  // Frees, then copies header, box and every array of other present with a
  // positive count.  Throws kErrNoMemory.
  void Assign(const GLYPHTTDATA* other);
  // The TrueType data item of the glyph body (sections 41 .. 44, then 40).
  // Load empties the record first, reads sections in any order and stops at
  // the first byte outside 41 .. 44 or at the end of the stream; a count
  // that is negative, above its field or beyond the bytes left, or end
  // points that do not increase within the points, fail it (false) with the
  // record left empty.
  void Save(BYTESTREAM* s) const;
  bool Load(BYTESTREAM* s);

  int16_t header[5] = {0, 0, 0, 0, 1};
  SRECT box;
  int16_t endPointCount = 0;
  uint16_t* endPoints = nullptr;
  int16_t pointCount = 0;
  TTPOINT* points = nullptr;
  int16_t instructionLength = 0;
  uint8_t* instructions = nullptr;
  uint8_t extraLength = 0;
  uint8_t* extra = nullptr;
  // Set by a producer that knows the record's points are the glyph's
  // outline as it stands (the source's own points of an unedited glyph):
  // the TrueType build then writes them without comparing them with the
  // outline.  Not stored.
  bool describesOutline = false;
  // A composite's components as its TrueType source stored them (glyph
  // numbers of the FONT, flags, arguments and matrix untouched), set by a
  // producer that knows the glyph still looks as they draw it: the build
  // writes them as they are, so the glyph's program finds its points and
  // the rounding and metrics flags stay the source's.  Not stored.
  struct KeptComponent {
    int32_t glyph = -1;
    uint16_t flags = 0;
    int16_t argument1 = 0, argument2 = 0;
    int16_t xScale = 0x4000, scale01 = 0, scale10 = 0, yScale = 0x4000;
  };
  std::vector<KeptComponent> keptComponents;
};

}  // namespace eng
