// TrueType glyph objects: simple glyphs with their points, composite
// glyphs, the 'glyf' entry writer and reader, the conversions between
// characters and glyphs, the resolution of composites after writing, the
// composite statistics of 'maxp', and the cmap format 4 record builder.
#include "kip/model/glyph_forms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/path_edit.h"
#include "kip/model/paths.h"
#include "kip/model/quad_paths.h"
#include "kip/runtime/array.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"
#include "path_private.h"

namespace kip {

namespace {
// ---- layout ----
constexpr size_t kHeaderOffset = 12;   // five i16 after the Array fields
// The two references follow the header: 12 + 5 * 2 = 22. They are raw fields of the object, so
// changes must go through SetRef to keep the reference counts right.
constexpr size_t kInstructionsOffset = 22;
constexpr size_t kPointsOffset = 26;
constexpr size_t kPointCountOffset = 12;  // GlyphPoints
// An end point is a 16-bit index, and the last point of a full glyph is then 0xFFFE.
constexpr int32_t kMaxPoints = 0xFFFF;

// Optional. While it is null, BasicCharToGlyph leaves its glyphs without instructions.
InstructGlyphRoutine gInstruct = nullptr;

// Ill-formed input of whatever kind ends here, with the offending value or position passed along.
// It does not return, so the readers go on without a further check.
[[noreturn]] void Malformed(int32_t value) { RaiseFailure(kFailShortInput, value); }

// The five header words in file order: contour count (-1 for a composite), xMin, yMin, xMax, yMax.
// The index is not checked.
int16_t Header(Obj g, int i) { return GetField<int16_t>(g->data, kHeaderOffset + 2 * static_cast<size_t>(i)); }
void SetHeader(Obj g, int i, int16_t v) { SetField<int16_t>(g->data, kHeaderOffset + 2 * static_cast<size_t>(i), v); }

// A retained reference field: the new value retained, the old released.
void SetRef(Obj g, size_t offset, Obj p) {
  Obj old = GetObjField(g->data, offset);
  if (p) ObjectRetain(p);
  SetObjField(g->data, offset, p);
  if (old) ObjectRelease(old);
}
Obj PointsOf(Obj g) { return GetObjField(g->data, kPointsOffset); }
void SetPoints(Obj g, Obj p) { SetRef(g, kPointsOffset, p); }
Obj InstructionsOf(Obj g) { return GetObjField(g->data, kInstructionsOffset); }
void SetInstructions(Obj g, Obj p) { SetRef(g, kInstructionsOffset, p); }

// ---- GlyphPoints ----
GlyphPoint PointAt(Obj pts, int32_t i) {
  GlyphPoint p{0, 0, 0};
  if (i >= 0 && i < ObjectGetCount(pts)) std::memcpy(&p, ArrayElementAt(pts, i), sizeof p);
  return p;
}
void SetPointAt(Obj pts, int32_t i, const GlyphPoint& p) { std::memcpy(ArrayElementAt(pts, i), &p, sizeof p); }
// Mirrors the array's count in the object's own 16-bit field. It has to follow a change of the
// array's length, or the two disagree.
void SyncCount(Obj pts) { SetField<int16_t>(pts->data, kPointCountOffset, static_cast<int16_t>(ObjectGetCount(pts))); }

void PointsGet(Obj pts, int32_t i, int16_t* flags, int16_t* x, int16_t* y) {
  const GlyphPoint p = PointAt(pts, i);
  if (flags) *flags = p.flags;
  if (x) *x = p.x;
  if (y) *y = p.y;
}
// A null pointer leaves that part of the point as it is, so flags and coordinates can be set
// separately. An index past the end grows the array.
void PointsPut(Obj pts, int32_t i, const int16_t* flags, const int16_t* x, const int16_t* y) {
  if (i < 0 || i >= kMaxPoints) RaiseFailure(kFailOutOfRange, i);
  if (i >= ObjectGetCount(pts)) ArrayEnsureIndex(pts, i);
  GlyphPoint p = PointAt(pts, i);
  if (flags) p.flags = *flags;
  if (x) p.x = *x;
  if (y) p.y = *y;
  SetPointAt(pts, i, p);
  SyncCount(pts);
}

// Output bytes of an entry.
struct Out {
  std::vector<uint8_t> b;
  void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  void write(Obj stream) {
    auto n = static_cast<int32_t>(b.size());
    if (n > 0) StreamWrite(stream, &n, b.data());
  }
};

// Input bytes of one entry; every read is checked against its end.
struct In {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  // Written as k > n - at and not at + k > n, because the sum could wrap for a large k. The
  // difference cannot, as at does not pass n.
  void need(size_t k) const {
    if (k > n - at) Malformed(static_cast<int32_t>(at));
  }
  uint8_t u8() {
    need(1);
    return p[at++];
  }
  uint16_t u16() {
    need(2);
    const uint16_t v = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
    at += 2;
    return v;
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  void skip(size_t k) {
    need(k);
    at += k;
  }
};

// The file flags, repeats and coordinates of the points.
void WritePoints(Obj pts, Out* out) {
  const int32_t n = ObjectGetCount(pts);
  std::vector<uint8_t> flags(static_cast<size_t>(n));
  int32_t px = 0, py = 0;
  for (int32_t i = 0; i < n; ++i) {
    GlyphPoint p = PointAt(pts, i);
    const int32_t dx = p.x - px, dy = p.y - py;
    // Only the on-curve bit is taken over. Bit 0x10 has two meanings: with 0x02 it says that the
    // one-byte x difference is positive, without it that x is unchanged and has no bytes. So -5
    // gives 0x02 and the byte 5, 0 gives 0x10 alone, and 300 sets neither and takes two bytes.
    // 0x04 and 0x20 do the same for y.
    uint8_t f = p.flags & 0x01;
    if (dx == 0) {
      f |= 0x10;
    } else if (std::abs(dx) < 256) {
      f |= 0x02;
      if (dx >= 0) f |= 0x10;
    }
    if (dy == 0) {
      f |= 0x20;
    } else if (std::abs(dy) < 256) {
      f |= 0x04;
      if (dy >= 0) f |= 0x20;
    }
    flags[static_cast<size_t>(i)] = f;
    // The file flags replace the point's flags, so marks set by GlyphMarkPoints are gone after
    // writing.
    p.flags = f;
    SetPointAt(pts, i, p);
    px = p.x;
    py = p.y;
  }
  for (int32_t i = 0; i < n;) {
    // Equal flags are folded into one flag with 0x08 and a count of further points. Four equal
    // ones become the flag and a 3. The count is one byte, so a run ends after 255 repeats.
    int32_t repeats = 0;
    while (i + 1 + repeats < n && repeats < 255 &&
           (flags[static_cast<size_t>(i + 1 + repeats)] & 0x3F) == (flags[static_cast<size_t>(i)] & 0x3F)) {
      ++repeats;
    }
    if (repeats > 0) {
      out->u8(flags[static_cast<size_t>(i)] | 0x08);
      out->u8(static_cast<uint32_t>(repeats));
    } else {
      out->u8(flags[static_cast<size_t>(i)]);
    }
    i += repeats + 1;
  }
  for (int axis = 0; axis < 2; ++axis) {
    const uint8_t shortBit = axis == 0 ? 0x02 : 0x04, sameBit = axis == 0 ? 0x10 : 0x20;
    int32_t prev = 0;
    for (int32_t i = 0; i < n; ++i) {
      const GlyphPoint p = PointAt(pts, i);
      const int32_t v = axis == 0 ? p.x : p.y;
      const int32_t d = v - prev;
      prev = v;
      const uint8_t f = flags[static_cast<size_t>(i)];
      if (f & shortBit) {
        out->u8(static_cast<uint32_t>(std::abs(d)));
      } else if (!(f & sameBit)) {
        // A difference beyond 16 bits wraps, and the reader's cast undoes it: from -20000 to 20000
        // the step 40000 is stored as -25536, and -45536 cut to 16 bits is 20000 again.
        out->u16(static_cast<uint16_t>(static_cast<int16_t>(d)));
      }
    }
  }
}

// Reads count points; repeats running past the count are not stored.
Obj ReadPoints(In* in, int32_t count) {
  Obj pts = NewGlyphPoints(count);
  try {
    std::vector<uint8_t> flags;
    flags.reserve(static_cast<size_t>(count));
    // The flags must be unpacked completely before the first coordinate, because their packed
    // length is not stored and the x values start right after them.
    while (static_cast<int32_t>(flags.size()) < count) {
      const uint8_t f = in->u8();
      flags.push_back(f);
      if (f & 0x08) {
        const uint8_t r = in->u8();
        for (int k = 0; k < r && static_cast<int32_t>(flags.size()) < count; ++k) flags.push_back(f);
      }
    }
    for (int axis = 0; axis < 2; ++axis) {
      const uint8_t shortBit = axis == 0 ? 0x02 : 0x04, sameBit = axis == 0 ? 0x10 : 0x20;
      int32_t v = 0;
      for (int32_t i = 0; i < count; ++i) {
        const uint8_t f = flags[static_cast<size_t>(i)];
        if (f & shortBit) {
          const int32_t b = in->u8();
          // For a one-byte difference the 0x10 or 0x20 bit is the sign. Without the short bit, the
          // same bit means no change and no bytes.
          v += (f & sameBit) ? b : -b;
        } else if (!(f & sameBit)) {
          v += in->i16();
        }
        GlyphPoint p = PointAt(pts, i);
        // The running sum stays a 16-bit coordinate, as the format keeps it.
        if (axis == 0) {
          p.x = static_cast<int16_t>(v);
          p.flags = f;
        } else {
          p.y = static_cast<int16_t>(v);
        }
        SetPointAt(pts, i, p);
      }
    }
  } catch (...) {
    // The new array is not yet held by anyone. Retaining and releasing it once drops it; the same
    // pair is used for half-built glyphs and characters below.
    ObjectRelease(ObjectRetain(pts));
    throw;
  }
  return pts;
}

// ---- end points (stored as the u16 bit pattern) ----
uint16_t EndPointAt(Obj g, int32_t i) {
  uint16_t v = 0;
  std::memcpy(&v, ArrayElementAt(g, i), 2);
  return v;
}
void SetEndPointAt(Obj g, int32_t i, uint16_t v) {
  if (i >= ObjectGetCount(g)) ArrayEnsureIndex(g, i);
  std::memcpy(ArrayElementAt(g, i), &v, 2);
}

Obj ReadBasic(In* in) {
  Obj g = NewBasicGlyph();
  try {
    int16_t h[5];
    for (int16_t& v : h) v = in->i16();
    for (int i = 0; i < 5; ++i) SetHeader(g, i, h[i]);
    const int16_t contours = h[0];
    if (contours < 0) Malformed(contours);
    // A glyph without contours ends after its header: no end points, instruction length or points
    // are read.
    if (contours == 0) {
      SetPoints(g, NewGlyphPoints(0));
      return g;
    }
    // Checked for the whole table at once, so a false contour count fails before the glyph is
    // grown.
    in->need(2 * static_cast<size_t>(contours));
    int32_t last = -1;
    for (int16_t c = 0; c < contours; ++c) {
      const uint16_t e = in->u16();
      // End points must rise strictly, so each contour has at least one point. The upper limit of
      // 0xFFFE keeps last + 1 within kMaxPoints.
      if (static_cast<int32_t>(e) <= last || e > 0xFFFE) Malformed(e);
      SetEndPointAt(g, c, e);
      last = e;
    }
    const uint16_t instructions = in->u16();
    // Instructions of the file are passed over and not kept; the glyph's instruction reference
    // stays unset.
    in->skip(instructions);
    SetPoints(g, ReadPoints(in, last + 1));
  } catch (...) {
    ObjectRelease(ObjectRetain(g));
    throw;
  }
  return g;
}

// The loca table has one entry more than there are glyphs, so 101 entries allow indexes 0 to 100
// exclusive. Without it the glyph count serves, and without that the full 16-bit range.
int32_t GlyphLimit(const TrueTypeState* state) {
  if (state && state->loca.size() > 1) return static_cast<int32_t>(state->loca.size() - 1);
  if (state && state->glyphCount > 0) return state->glyphCount;
  return 0x10000;
}

Obj ReadComposite(In* in, const TrueTypeState* state, bool checkIndexes) {
  Obj g = NewCompGlyph();
  try {
    for (int i = 0; i < 5; ++i) SetHeader(g, i, in->i16());
    if (Header(g, 0) != -1) Malformed(Header(g, 0));
    // CompGlyphResolve reads entries whose index fields still hold character numbers. These may
    // exceed the glyph count, so it turns the limit off.
    const int32_t limit = checkIndexes ? GlyphLimit(state) : 0x10000;
    for (int32_t i = 0;; ++i) {
      CompComponent c;
      c.flags = in->u16();
      c.glyphIndex = in->u16();
      if (c.glyphIndex >= limit) Malformed(c.glyphIndex);
      // Two 16-bit values are read as signed even when they are point numbers; CompGlyphToChar
      // casts them back to unsigned. One-byte arguments are signed only as offsets.
      if (c.flags & kCompArgsAreWords) {
        c.arg1 = in->i16();
        c.arg2 = in->i16();
      } else if (c.flags & kCompArgsAreXY) {
        c.arg1 = static_cast<int8_t>(in->u8());
        c.arg2 = static_cast<int8_t>(in->u8());
      } else {
        // Point numbers are unsigned.
        c.arg1 = in->u8();
        c.arg2 = in->u8();
      }
      Matrix m;
      // F2Dot14 to 16.16: the value 1.0 is 0x4000 in the file, and times 4 it is 0x10000.
      auto f2 = [&] { return static_cast<Fixed>(static_cast<int32_t>(in->i16()) * 4); };
      if (c.flags & kCompHaveScale) {
        const Fixed s = f2();
        m.setFx(kMa, s);
        m.setFx(kMd, s);
      } else if (c.flags & kCompXYScale) {
        m.setFx(kMa, f2());
        m.setFx(kMd, f2());
      } else if (c.flags & kCompTwoByTwo) {
        // Separate statements fix the order in which the four values leave the input; as arguments
        // of one call their order would be open.
        m.setFx(kMa, f2());
        m.setFx(kMb, f2());
        m.setFx(kMc, f2());
        m.setFx(kMd, f2());
      }
      // The elements were set one at a time, so the matrix flags are worked out anew before the
      // matrix is stored.
      MatrixSetFlags(&m, true);
      c.matrix = m;
      CompGlyphPut(g, i, c);
      if (!(c.flags & kCompMoreComponents)) break;
      if (i >= 0xFFFF) Malformed(i);
      // The entry's end with more components announced: refused.
      if (in->at >= in->n) Malformed(static_cast<int32_t>(in->at));
    }
  } catch (...) {
    ObjectRelease(ObjectRetain(g));
    throw;
  }
  return g;
}

// The bytes of the current entry, read whole from the stream.
std::vector<uint8_t> EntryBytes(Obj stream, const TrueTypeState* state, int32_t* start) {
  *start = Send<sel::MStreamGetPosition_t>(stream);
  const int32_t streamEnd = Send<sel::MStreamGetEnd_t>(stream);
  // A negative entryEnd means that no entry limit is known, and the entry may then reach to the
  // end of the stream. An end before the start or past the stream is refused before memory is
  // taken.
  int32_t end = state && state->entryEnd >= 0 ? state->entryEnd : streamEnd;
  if (end > streamEnd || end < *start) Malformed(end);
  std::vector<uint8_t> bytes(static_cast<size_t>(end - *start));
  if (!bytes.empty()) MStreamReadExact(stream, static_cast<int32_t>(bytes.size()), bytes.data());
  return bytes;
}

Obj ReadEntry(Obj stream, const TrueTypeState* state, int kind, bool checkIndexes = true) {
  int32_t start = 0;
  const std::vector<uint8_t> bytes = EntryBytes(stream, state, &start);
  In in{bytes.data(), bytes.size()};
  Obj g;
  // Kind 0 decides by the first word, the contour count: -1 is a composite (2), another value a
  // simple glyph (1), where ReadBasic refuses the remaining negative counts.
  if (kind == 0) {
    if (bytes.size() < 2) Malformed(0);
    kind = static_cast<int16_t>(bytes[0] << 8 | bytes[1]) == -1 ? 2 : 1;
  }
  g = kind == 2 ? ReadComposite(&in, state, checkIndexes) : ReadBasic(&in);
  // The whole entry was read ahead, so the stream is set back to the first byte the reader did not
  // use. Padding or composite instructions after it are left for the caller.
  Send<sel::MStreamSetPosition_t>(stream, start + static_cast<int32_t>(in.at));
  return g;
}

Obj GenReadObject(ClassIndex, Obj stream, const void* state) {
  return ReadEntry(stream, static_cast<const TrueTypeState*>(state), 0);
}
Obj BasicReadObject(ClassIndex, Obj stream, const void* state) {
  return ReadEntry(stream, static_cast<const TrueTypeState*>(state), 1);
}
Obj CompReadObject(ClassIndex, Obj stream, const void* state) {
  return ReadEntry(stream, static_cast<const TrueTypeState*>(state), 2);
}
Obj PointsReadObject(ClassIndex, Obj stream, const void* count) {
  // For points the read state is a pointer to their number, since the format does not store it
  // with them. A null pointer means none.
  const int32_t n = count ? *static_cast<const int32_t*>(count) : 0;
  if (n < 0 || n > kMaxPoints) Malformed(n);
  const int32_t start = Send<sel::MStreamGetPosition_t>(stream);
  const int32_t end = Send<sel::MStreamGetEnd_t>(stream);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(0, end - start)));
  if (!bytes.empty()) MStreamReadExact(stream, static_cast<int32_t>(bytes.size()), bytes.data());
  In in{bytes.data(), bytes.size()};
  Obj p = ReadPoints(&in, n);
  Send<sel::MStreamSetPosition_t>(stream, start + static_cast<int32_t>(in.at));
  return p;
}

// ---- writing ----
void WriteHeader(Obj g, Out* out) {
  for (int i = 0; i < 5; ++i) out->u16(static_cast<uint16_t>(Header(g, i)));
}

void BasicWrite(Obj g, Obj stream) {
  const int16_t contours = Header(g, 0);
  // An empty glyph writes no bytes, not even a header. Its loca entries can then be equal, which
  // is how the format marks a glyph without outline.
  if (contours <= 0) return;
  Out out;
  WriteHeader(g, &out);
  for (int16_t c = 0; c < contours; ++c) out.u16(c < ObjectGetCount(g) ? EndPointAt(g, c) : 0);
  // Without instructions a zero length word is written here. With them the object writes itself
  // directly to the stream, so the bytes collected so far go out first, and the object has to
  // supply the length word in that place.
  Obj instructions = InstructionsOf(g);
  if (!instructions) out.u16(0);
  out.write(stream);
  if (instructions) Send<sel::WriteObject_t>(instructions, stream);
  Out pts;
  if (Obj p = PointsOf(g)) WritePoints(p, &pts);
  pts.write(stream);
}

void PointsWrite(Obj pts, Obj stream) {
  Out out;
  WritePoints(pts, &out);
  out.write(stream);
}

// Offsets are written unscaled (UNSCALED_COMPONENT_OFFSET), so every
// rasteriser places a scaled component where the editor shows it.
void CompWrite(Obj g, Obj stream) {
  Out out;
  WriteHeader(g, &out);
  const int32_t n = CompGlyphCount(g);
  // Flags that describe the layout are derived again from the values; of the stored flags just the
  // character number marks and bits 0x0200 and 0x0400 are kept. The arguments go out as offsets,
  // whatever the flags said before.
  for (int32_t i = 0; i < n; ++i) {
    CompComponent c = CompGlyphAt(g, i);
    uint16_t flags = c.flags & (kCompCharNum | kCompWideCharNum | 0x0200 | 0x0400);
    flags |= kCompArgsAreXY | kCompRoundXY | kCompUnscaledOffset;
    if (i + 1 < n) flags |= kCompMoreComponents;
    // One flag covers both arguments, so a single one outside -128 to 127 makes both of them
    // words.
    const bool words = c.arg1 < -128 || c.arg1 > 127 || c.arg2 < -128 || c.arg2 > 127;
    if (words) flags |= kCompArgsAreWords;
    Fixed v[4];
    for (int k = 0; k < 4; ++k) {
      const Fixed raw = c.matrix.isFloat() ? DoubleToFixed(c.matrix.real(k)) : c.matrix.fx(k);
      // The lowest two bits do not fit F2Dot14. Clearing them before the tests lets the scale form
      // be chosen by what will be written: 0x10003 becomes 0x10000 and counts as 1.
      v[k] = raw & ~3;
    }
    const bool identity = v[0] == kFixedOne && v[1] == 0 && v[2] == 0 && v[3] == kFixedOne;
    int scaleCount = 0;
    if (!identity) {
      // The shortest form that holds the matrix is chosen: one value for an even scale, two for
      // separate x and y scales, four for the rest. An identity writes none.
      if (v[1] == 0 && v[2] == 0 && v[0] == v[3]) {
        flags |= kCompHaveScale;
        scaleCount = 1;
      } else if (v[1] == 0 && v[2] == 0) {
        flags |= kCompXYScale;
        scaleCount = 2;
      } else {
        flags |= kCompTwoByTwo;
        scaleCount = 4;
      }
    }
    out.u16(flags);
    out.u16(c.glyphIndex);
    if (words) {
      out.u16(static_cast<uint16_t>(c.arg1));
      out.u16(static_cast<uint16_t>(c.arg2));
    } else {
      // Both bytes go out as one word, the first argument in the high half: -3 and 10 give 0xFD0A.
      out.u16(static_cast<uint16_t>((c.arg1 << 8) | (c.arg2 & 0xFF)));
    }
    // Positions in the matrix by scale form: 0 and 3 are the x and y scales.
    const int order1[1] = {0}, order2[2] = {0, 3}, order4[4] = {0, 1, 2, 3};
    const int* order = scaleCount == 1 ? order1 : scaleCount == 2 ? order2 : order4;
    for (int k = 0; k < scaleCount; ++k) out.u16(static_cast<uint16_t>(v[order[k]] >> 2));
  }
  out.write(stream);
}

// ---- marks and implied points ----
int Sign(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// First and last point index of a contour, both included.
struct Contour {
  int32_t first;
  int32_t last;
};
// Rebuilds the ranges from the end points: a contour starts after the end of the one before. The
// count is limited by the header as well as by the end points actually stored.
std::vector<Contour> Contours(Obj g) {
  std::vector<Contour> out;
  int32_t first = 0;
  for (int16_t c = 0; c < Header(g, 0) && c < ObjectGetCount(g); ++c) {
    const int32_t e = EndPointAt(g, c);
    out.push_back({first, e});
    first = e + 1;
  }
  return out;
}

// Adds direction marks to the on-curve points. Neighbours are asked for nothing but position and
// the on-curve bit, which does not change, so marking in place does not affect later points.
void GlyphMarkPoints(Obj g) {
  Obj pts = PointsOf(g);
  if (!pts) return;
  for (const Contour& c : Contours(g)) {
    const int32_t n = c.last - c.first + 1;
    if (n <= 0) continue;
    // Wraps round the contour in both directions: with n = 5, k = -1 is point 4. Two steps may
    // pass a short contour's end more than once, which the double remainder covers.
    auto at = [&](int32_t k) { return PointAt(pts, c.first + ((k % n) + n) % n); };
    for (int32_t k = 0; k < n; ++k) {
      GlyphPoint p = at(k);
      if (!(p.flags & kMarkOnCurve)) continue;
      uint16_t flags = static_cast<uint16_t>(p.flags);
      // Finds the point that gives the direction towards one side. An on-curve neighbour forms a
      // line, marked vertical or horizontal when the smaller difference is at most a sixteenth of
      // the larger: 10 across to 160 up is vertical. Past an off-curve neighbour the point one
      // step further is used, and no line mark is set.
      auto neighbour = [&](int32_t step) {
        GlyphPoint q = at(k + step);
        if (q.flags & kMarkOnCurve) {
          const int32_t dx = std::abs(p.x - q.x), dy = std::abs(p.y - q.y);
          if (dx <= (dy >> 4)) flags |= kMarkVertical;
          if (dy <= (dx >> 4)) flags |= kMarkHorizontal;
        } else {
          q = at(k + 2 * step);
        }
        return q;
      };
      const GlyphPoint prev = neighbour(-1), next = neighbour(+1);
      const int sxIn = Sign(p.x - prev.x), sxOut = Sign(next.x - p.x);
      const int syIn = Sign(p.y - prev.y), syOut = Sign(next.y - p.y);
      // A change in the sign of x means that the outline turns there, stops or starts moving
      // sideways. The up or down mark tells in which y direction it runs, and both can be set. The
      // y test below works the same way with left and right.
      if (sxIn != sxOut) {
        if (syIn == 1 || syOut == 1) flags |= kMarkTurnXUp;
        if (syIn == -1 || syOut == -1) flags |= kMarkTurnXDown;
      }
      if (syIn != syOut) {
        if (sxIn == 1 || sxOut == 1) flags |= kMarkTurnYRight;
        if (sxIn == -1 || sxOut == -1) flags |= kMarkTurnYLeft;
      }
      p.flags = static_cast<int16_t>(flags);
      SetPointAt(pts, c.first + k, p);
    }
  }
}

// Removes on-curve points that a reader restores by itself as the middle between two off-curve
// points. It works in two passes, marking and then removing, so that each test still sees the full
// contour. GlyphMarkPoints must come first, since some marks protect a point.
void GlyphDropImpliedPoints(Obj g, TrueTypeState* state) {
  Obj pts = PointsOf(g);
  if (!pts) return;
  for (const Contour& c : Contours(g)) {
    const int32_t n = c.last - c.first + 1;
    if (n < 3) continue;
    for (int32_t k = 0; k < n; ++k) {
      GlyphPoint p = PointAt(pts, c.first + k);
      const uint16_t f = static_cast<uint16_t>(p.flags);
      // A point carrying one of the mask's bits is kept even if it lies in the middle.
      if (!(f & kMarkOnCurve) || (f & 0x6740)) continue;
      const GlyphPoint a = PointAt(pts, c.first + (k + n - 1) % n), b = PointAt(pts, c.first + (k + 1) % n);
      if ((a.flags & kMarkOnCurve) || (b.flags & kMarkOnCurve)) continue;
      // One unit of deviation is allowed in x and y. Between off-curve points (0, 0) and (100, 50)
      // the middle is (50, 25), so a point at (51, 25) is dropped.
      if (std::abs(p.x - ((a.x + b.x) >> 1)) <= 1 && std::abs(p.y - ((a.y + b.y) >> 1)) <= 1) {
        p.flags = static_cast<int16_t>(f | kMarkImplied);
        SetPointAt(pts, c.first + k, p);
      }
    }
  }
  int16_t box[4] = {0x7FFF, 0x7FFF, -32768, -32768};
  for (int32_t i = 0; i < ObjectGetCount(pts);) {
    const GlyphPoint p = PointAt(pts, i);
    if (static_cast<uint16_t>(p.flags) & kMarkImplied) {
      // The next point moves into place i, so i is not advanced. End points at or after i go down
      // by one to stay on their points, and the state's running count follows.
      ArrayRemoveRange(pts, i, 1);
      for (int16_t c = 0; c < Header(g, 0); ++c) {
        const uint16_t e = EndPointAt(g, c);
        if (e >= i && e > 0) SetEndPointAt(g, c, static_cast<uint16_t>(e - 1));
      }
      if (state && state->pointCount > 0) --state->pointCount;
      continue;
    }
    // The box is taken anew from the points that remain, off-curve ones included, and becomes the
    // header's xMin, yMin, xMax and yMax.
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
    ++i;
  }
  SyncCount(pts);
  for (int i = 0; i < 4; ++i) SetHeader(g, i + 1, box[i]);
}

// ---- characters to glyphs ----
Obj PathOf(Obj character) {
  Obj p = character && ObjectIsKindOf(character, kClass_TagDict) ? TagDictGet(character, tag::path) : nullptr;
  return p && ObjectIsKindOf(p, kClass_CompPath) ? p : nullptr;
}
Obj ListOf(Obj comp) {
  Obj l = GetObjField(comp->data, kPathListOffset);
  return l && ObjectIsKindOf(l, kClass_MList) ? l : nullptr;
}
// Counts the direct members of the path, which is enough to choose between a simple and a
// composite glyph. A nested composite counts as one composite member, and its contents are not
// looked at.
void CountElements(Obj comp, int32_t* composite, int32_t* contours, int depth = 0) {
  Obj list = ListOf(comp);
  if (!list || depth > kMaxComponentDepth) return;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    if (!m) continue;
    if (ObjectIsKindOf(m, kClass_CharCompPath) || ObjectIsKindOf(m, kClass_CompPath)) {
      ++*composite;
    } else if (ObjectIsKindOf(m, kClass_PointArray)) {
      ++*contours;
    }
  }
}

// Appends the points of a quadratic contour; a pen move inside it starts a
// new contour of the glyph.
void EmitQuad(Obj glyph, Obj quad, TrueTypeState* state) {
  const int32_t n = PointArrayCount(quad);
  const PathPoint* r = PointArrayRecords(quad);
  Obj pts = PointsOf(glyph);
  // Closes the contour with the index of its last point. A run that added no points leaves no
  // contour behind, which keeps the end points strictly rising.
  auto finish = [&](int32_t startCount) {
    if (state->pointCount == startCount) return;
    const int16_t c = Header(glyph, 0);
    if (c == 0x7FFF) RaiseFailure(kFailOutOfRange, c);
    SetEndPointAt(glyph, c, static_cast<uint16_t>(state->pointCount - 1));
    SetHeader(glyph, 0, static_cast<int16_t>(c + 1));
  };
  int32_t s = 0;
  while (s < n) {
    int32_t e = s + 1;
    while (e < n && r[e].kind != kPointMove) ++e;  // records s .. e-1
    int32_t last = e - 1;
    // Glyph contours close by themselves, so a last record that repeats the first is left out.
    // Runs of one or two records are kept whole.
    if (last - s + 1 > 2 && r[last].x == r[s].x && r[last].y == r[s].y) --last;
    const int32_t startCount = state->pointCount;
    for (int32_t i = s; i <= last; ++i) {
      if (r[i].kind != kPointAnchor && r[i].kind != kPointQuad) continue;
      if (state->pointCount >= kMaxPoints) RaiseFailure(kFailOutOfRange, state->pointCount);
      const int16_t flags = r[i].kind == kPointAnchor ? 1 : 0;
      // Rounded to whole user units, which is what the file stores.
      const int16_t x = EmScaleToUserRounded(r[i].x), y = EmScaleToUserRounded(r[i].y);
      PointsPut(pts, state->pointCount, &flags, &x, &y);
      ++state->pointCount;
    }
    finish(startCount);
    s = e + 1;  // past the pen move's control: its anchor starts the next
  }
}

void EmitAll(Obj glyph, Obj path, TrueTypeState* state, int depth) {
  if (depth > kMaxComponentDepth) return;
  if (ObjectIsKindOf(path, kClass_QuadPath)) {
    EmitQuad(glyph, path, state);
    return;
  }
  if (!ObjectIsKindOf(path, kClass_CompPath)) return;
  Obj list = ListOf(path);
  if (!list) return;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    if (Obj m = MListAt(list, i)) EmitAll(glyph, m, state, depth + 1);
  }
}

// Yields a simple glyph, or null when there is nothing to make one of: the space character, or a
// path that has components but no contours of its own, which is work for CompCharToGlyph. Another
// character without outline gets an empty glyph with a zero header.
Obj BasicCharToGlyph(ClassIndex, Obj character, TrueTypeState* state) {
  Obj path = PathOf(character);
  int32_t composite = 0, contours = 0;
  if (path) CountElements(path, &composite, &contours);
  const int32_t number = character ? TagDictGetLong(character, tag::charNum) : -1;
  if (composite == 0 && contours == 0) {
    if (number == state->spaceCharNum) return nullptr;
    Obj g = NewBasicGlyph();
    for (int i = 0; i < 5; ++i) SetHeader(g, i, 0);
    state->currentSimple = g;
    return g;
  }
  if (contours == 0) return nullptr;
  // Cleaning and converting work on a clone, so the character keeps its own cubic outline.
  Obj copy = ObjectRetain(Send<sel::Clone_t>(path));
  Obj quad = nullptr;
  try {
    PathCleanUp(copy, true, EmScaleFromUser(kFixedOne));
    quad = ObjectRetain(Send<sel::ToQuad_t>(copy));
  } catch (...) {
    ObjectRelease(copy);
    throw;
  }
  ObjectRelease(copy);
  Obj g = NewBasicGlyph();
  try {
    state->currentSimple = g;
    // The contour count starts at 0 because EmitQuad uses it as the next contour's index. The box
    // starts inverted and is filled in by GlyphDropImpliedPoints.
    const int16_t h[5] = {0, 0x7FFF, 0x7FFF, -32768, -32768};
    for (int i = 0; i < 5; ++i) SetHeader(g, i, h[i]);
    SetPoints(g, NewGlyphPoints(0));
    state->pointCount = 0;
    EmitAll(g, quad, state, 0);
    ObjectRelease(quad);
    // Set to null after the release so that a failure further on does not release it a second
    // time.
    quad = nullptr;
    if (Header(g, 0) == 0) {
      state->currentSimple = nullptr;
      ObjectRelease(ObjectRetain(g));
      return nullptr;
    }
    GlyphMarkPoints(g);
    GlyphDropImpliedPoints(g, state);
    // Fewer than two points draw nothing. The glyph becomes an empty one, which BasicWrite then
    // writes as no bytes.
    if (ObjectGetCount(PointsOf(g)) < 2) {
      SetPoints(g, nullptr);
      SetHeader(g, 0, 0);
    } else if (gInstruct) {
      // Instructions refer to points by number, so they are made after the implied points are gone
      // and the numbering is final.
      SetInstructions(g, gInstruct(g, character, state));
    }
  } catch (...) {
    if (quad) ObjectRelease(quad);
    state->currentSimple = nullptr;
    ObjectRelease(ObjectRetain(g));
    throw;
  }
  return g;
}

// Follows nested composites down to their component references, in drawing order. Unlike
// CountElements it does descend.
void CollectComponents(Obj comp, std::vector<Obj>* out, int depth = 0) {
  Obj list = ListOf(comp);
  if (!list || depth > kMaxComponentDepth) return;
  for (int32_t i = 0; i < MListSize(list); ++i) {
    Obj m = MListAt(list, i);
    if (!m) continue;
    if (ObjectIsKindOf(m, kClass_CharCompPath)) {
      out->push_back(m);
    } else if (ObjectIsKindOf(m, kClass_CompPath)) {
      CollectComponents(m, out, depth + 1);
    }
  }
}

int16_t UserRounded(Fixed v) { return EmScaleToUserRounded(v); }

// Builds a composite whose components still carry character numbers, because the glyph indexes are
// not settled while glyphs are being made; CompGlyphResolve replaces them later. Null means that
// the character has no components or cannot be written as a composite.
Obj CompCharToGlyph(ClassIndex, Obj character, TrueTypeState* state) {
  Obj path = PathOf(character);
  int32_t composite = 0, contours = 0;
  if (path) CountElements(path, &composite, &contours);
  if (composite == 0) return nullptr;
  std::vector<Obj> refs;
  CollectComponents(path, &refs);
  // Matrices the format cannot hold (F2Dot14 covers -2 to just under 2):
  // the writer decomposes such a character instead.
  std::vector<Matrix> matrices;
  for (Obj r : refs) {
    Matrix m;
    Send<sel::GetMatrix_t>(r, &m, nullptr);
    for (int k = 0; k < 6; ++k) {
      const double v = m.real(k);
      if (k < 4 && (v < -2.0 || v >= 2.0)) return nullptr;
    }
    matrices.push_back(m);
  }
  Obj g = NewCompGlyph();
  try {
    state->currentComposite = g;
    FixRect box;
    CharGetBBox(character, &box);
    SetHeader(g, 0, -1);
    // An inverted box means no outline; its extreme values would not make sense in the header, so
    // zeros are stored.
    if (box.left > box.right || box.bottom > box.top) {
      for (int i = 1; i < 5; ++i) SetHeader(g, i, 0);
    } else {
      SetHeader(g, 1, UserRounded(box.left));
      SetHeader(g, 2, UserRounded(box.bottom));
      SetHeader(g, 3, UserRounded(box.right));
      SetHeader(g, 4, UserRounded(box.top));
    }
    int32_t index = 0;
    // A character with contours besides its components refers to them as component 0, under the
    // glyph number state->glyphCount. That is a real glyph index without kCompCharNum, so
    // resolution leaves it alone and the caller must place the contours' glyph at that number.
    if (contours > 0) {
      CompComponent base;
      base.glyphIndex = state->glyphCount;
      CompGlyphPut(g, index++, base);
    }
    for (size_t i = 0; i < refs.size(); ++i) {
      CompComponent c;
      c.flags = kCompCharNum;
      const int32_t number = Send<sel::GetCharNum_t>(refs[i]);
      if (number < 0 || number > 0xFFFF) {
        // Kept whole until resolution.
        c.flags |= kCompWideCharNum;
        // The 16-bit field cannot hold this number, so it gets the position in wideCharNums. The
        // number itself waits there until CompGlyphResolve reads it back.
        c.glyphIndex = static_cast<uint16_t>(state->wideCharNums.size());
        if (state->wideCharNums.size() >= 0xFFFF) RaiseFailure(kFailOutOfRange, number);
        state->wideCharNums.push_back(number);
      } else {
        c.glyphIndex = static_cast<uint16_t>(number);
      }
      Matrix m = matrices[i];
      Matrix fixedM;
      for (int k = 0; k < 6; ++k) fixedM.setFx(k, m.isFloat() ? DoubleToFixed(m.real(k)) : m.fx(k));
      for (int k = 0; k < 4; ++k) {
        const Fixed v = fixedM.fx(k);
        // A fraction below 1/256 is dropped, so 0x100FF becomes exactly 1 and 0x0040 becomes 0.
        // This lets CompWrite recognise a plain scale or an identity.
        if ((v & 0xFFFF) < 0x100) fixedM.setFx(k, v & ~0xFFFF);
      }
      MatrixSetFlags(&fixedM, true);
      c.matrix = fixedM;
      // The format takes the move as whole user units in the arguments; CompWrite writes the move
      // from them and not from the matrix.
      c.arg1 = UserRounded(fixedM.fx(kMtx));
      c.arg2 = UserRounded(fixedM.fx(kMty));
      CompGlyphPut(g, index++, c);
    }
  } catch (...) {
    state->currentComposite = nullptr;
    ObjectRelease(ObjectRetain(g));
    throw;
  }
  return g;
}

// ---- glyphs to characters ----
Obj NewOutlineChar(TrueTypeState* state) {
  Obj ch = NewCharOf(kClass_OutlineCharacter, state->charNum, state->font);
  if (Obj style = TagDictGet(ch, tag::style)) {
    if (ObjectIsKindOf(style, kClass_TagDict)) TagDictPutLong(style, tag::flags, 0, 0);
  }
  return ch;
}

struct Builder {
  PathProcs procs;
  Fixed minX = 0x1F400000;
  bool any = false;
  void see(Fixed x) {
    minX = std::min(minX, x);
    any = true;
  }
};

// The move that places a simple glyph's outline as a TrueType rasteriser
// does (its origin phantom point at xMin - lsb): the glyph's left side
// bearing less the xMin of its header, for a glyph with contours and a
// metric, else 0.  The header is what the file says; the points' own
// minimum is not used, since a stray point (a degenerate contour at 0, 0) or
// a stale box would move the whole outline away from where every renderer
// shows it.  BasicGlyphToChar applies the move, and a composite takes it
// back from each component it references (through the component's matrix),
// so that a component lands where the file places it.
Fixed SideBearingShift(Obj g, const TrueTypeState* state, int32_t glyphIndex) {
  if (glyphIndex < 0 || static_cast<size_t>(glyphIndex) >= state->hmtx.size() || Header(g, 0) <= 0) return 0;
  const int32_t d = state->hmtx[static_cast<size_t>(glyphIndex)].lsb - Header(g, 1);
  // The shift is done unsigned, since the difference can be negative. A side bearing of 50 and an
  // xMin of 20 give a move of 30 units.
  return static_cast<Fixed>(static_cast<uint32_t>(d) << 16);
}

// Turns the contours into cubic paths through the path procedures. Unlike cubic controls, a
// quadratic off-curve point may follow another; the on-curve point between them is then implied
// and has to be made here.
Obj BasicGlyphToChar(Obj g, TrueTypeState* state) {
  Obj ch = NewOutlineChar(state);
  try {
    Obj comp = TagDictGet(ch, tag::path);
    Obj pts = PointsOf(g);
    Builder b;
    const int32_t available = pts ? ObjectGetCount(pts) : 0;
    for (const Contour& c : Contours(g)) {
      // Contours rise, so testing the last index covers the points of this contour.
      if (c.last >= available) Malformed(c.last);
      Obj contour = ObjectRetain(NewCubicPath());
      try {
        CubicPathProcsInit(contour, &b.procs);
        PathProcs& p = b.procs;
        auto pt = [&](int32_t i) {
          const GlyphPoint q = PointAt(pts, i);
          return FixPoint{static_cast<Fixed>(q.x) << 16, static_cast<Fixed>(q.y) << 16};
        };
        auto on = [&](int32_t i) { return (PointAt(pts, i).flags & 1) != 0; };
        // Halved before adding, because the sum of two 16.16 coordinates could overflow.
        auto mid = [](FixPoint a, FixPoint q) { return FixPoint{(a.x >> 1) + (q.x >> 1), (a.y >> 1) + (q.y >> 1)}; };
        // The start: the first point when on-curve, else the last when
        // on-curve (the first point then comes in the loop), else their
        // midpoint (every point comes in the loop).
        int32_t i = c.first, end = c.last;
        FixPoint start;
        if (on(c.first)) {
          start = pt(c.first);
          i = c.first + 1;
        } else if (on(c.last)) {
          start = pt(c.last);
          end = c.last - 1;
        } else {
          start = mid(pt(c.first), pt(c.last));
        }
        p.move(start.x, start.y, &p);
        b.see(start.x);
        FixPoint prev = start;
        bool prevOn = true;
        for (; i <= end; ++i) {
          const FixPoint q = pt(i);
          b.see(q.x);
          // prev is the last point seen and prevOn tells whether it was on the curve. On after on
          // is a line, and on after off ends a curve with prev as its control. Off after off ends
          // a curve at their middle: controls (0, 0) and (100, 0) meet at (50, 0).
          if (on(i)) {
            if (prevOn) {
              p.line(q.x, q.y, &p);
            } else {
              p.quad(prev.x, prev.y, q.x, q.y, &p);
            }
            prevOn = true;
          } else {
            if (!prevOn) {
              const FixPoint m = mid(prev, q);
              b.see(m.x);
              p.quad(prev.x, prev.y, m.x, m.y, &p);
            }
            prevOn = false;
          }
          prev = q;
        }
        // Closes the contour: an open control leads a last curve back to the start, otherwise a
        // line does so unless the pen is already there. A single on-curve point needs neither.
        if (c.last > c.first || !prevOn) {
          if (!prevOn) {
            p.quad(prev.x, prev.y, start.x, start.y, &p);
          } else if (!(p.current == start)) {
            p.line(start.x, start.y, &p);
          }
        }
        Send<sel::SetClosed_t>(contour, true);
        Send<sel::PathCleanup_t>(contour);
        // A contour that has nothing left after the clean-up is not added to the character.
        if (Send<sel::PathCountTriples_t>(contour) > 0) CompPathAppend(comp, contour);
      } catch (...) {
        ObjectRelease(contour);
        throw;
      }
      ObjectRelease(contour);
    }
    if (b.any) {
      // Applied once to the whole path after the contours are in, so they keep their places
      // relative to one another. Without drawn points there is nothing to move.
      if (const Fixed d = SideBearingShift(g, state, state->glyphIndex)) Send<sel::Translate_t>(comp, d, 0);
    }
  } catch (...) {
    ObjectRelease(ObjectRetain(ch));
    throw;
  }
  return ch;
}

Obj CompGlyphToChar(Obj g, TrueTypeState* state) {
  Obj ch = NewOutlineChar(state);
  try {
    Obj comp = TagDictGet(ch, tag::path);
    const int32_t n = CompGlyphCount(g);
    // Read once in advance: when arguments are point numbers, the first refers to a point of this
    // component's glyph.
    Obj base = n > 0 && state->readGlyph ? state->readGlyph(state, CompGlyphAt(g, 0).glyphIndex) : nullptr;
    for (int32_t i = 0; i < n; ++i) {
      const CompComponent c = CompGlyphAt(g, i);
      double dx = 0, dy = 0;
      if (c.flags & kCompArgsAreXY) {
        dx = c.arg1;
        dy = c.arg2;
        // Scaled offsets are multiplied by the length of the matrix part for their axis: an offset
        // of 100 under a scale of 2 becomes 200. If both flags are set, the unscaled one wins.
        if ((c.flags & kCompScaledOffset) && !(c.flags & kCompUnscaledOffset)) {
          dx *= std::hypot(c.matrix.real(kMa), c.matrix.real(kMc));
          dy *= std::hypot(c.matrix.real(kMd), c.matrix.real(kMb));
        }
      } else {
        Obj other = state->readGlyph ? state->readGlyph(state, c.glyphIndex) : nullptr;
        Obj bp = base && ObjectIsKindOf(base, kClass_BasicGlyph) ? PointsOf(base) : nullptr;
        Obj op = other && ObjectIsKindOf(other, kClass_BasicGlyph) ? PointsOf(other) : nullptr;
        const auto a1 = static_cast<uint16_t>(c.arg1), a2 = static_cast<uint16_t>(c.arg2);
        if (bp && op && a1 < ObjectGetCount(bp) && a2 < ObjectGetCount(op)) {
          dx = PointAt(bp, a1).x - PointAt(op, a2).x;
          dy = PointAt(bp, a1).y - PointAt(op, a2).y;
        } else {
          // A pair that cannot be matched leaves the offset at 0 and is counted, so the import
          // goes on and the caller can tell.
          ++state->pointMatchMisses;
        }
      }
      // The component's character was moved to its side bearing; the
      // offset takes that move back through the component's matrix.
      Fixed shift = 0;
      if (state->readGlyph) {
        if (Obj other = state->readGlyph(state, c.glyphIndex)) {
          // Only simple glyphs were moved by BasicGlyphToChar; a composite has no move of its own
          // to take back.
          if (ObjectIsKindOf(other, kClass_BasicGlyph)) shift = SideBearingShift(other, state, c.glyphIndex);
        }
      }
      Matrix m = c.matrix;
      // Brought to fixed point first, because the elements are set as fixed values below.
      if (m.isFloat()) {
        Matrix f;
        for (int k = 0; k < 6; ++k) f.setFx(k, DoubleToFixed(m.real(k)));
        m = f;
      }
      // The old move must not enter the final matrix, where the offset takes its place.
      m.setFx(kMtx, 0);
      m.setFx(kMty, 0);
      MatrixSetFlags(&m, true);
      FixPoint back{0, 0};
      if (shift != 0) MatrixTransformVector(m, shift, 0, &back);
      // Example: a move of 30 under a scale of 2 gives back = 60, so an offset of 100 becomes 40.
      // The component's character already lies 30 to the right, which the scale doubles, and 60 +
      // 40 puts it at 100 as the file says.
      m.setFx(kMtx, DoubleToFixed(dx) - back.x);
      m.setFx(kMty, DoubleToFixed(dy) - back.y);
      MatrixSetFlags(&m, true);
      // Without a mapping routine the glyph index itself serves as the character number.
      const int32_t number = state->charOfGlyph ? state->charOfGlyph(state, c.glyphIndex) : c.glyphIndex;
      CompPathAppend(comp, NewCharCompPath(state->font, m, number));
    }
  } catch (...) {
    ObjectRelease(ObjectRetain(ch));
    throw;
  }
  return ch;
}

// ---- methods ----
Obj BasicClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  // The reference fields are cleared before the setters run. SetRef releases what it finds there,
  // and those objects belong to self.
  SetObjField(copy->data, kPointsOffset, nullptr);
  SetObjField(copy->data, kInstructionsOffset, nullptr);
  // The points are cloned, as PutGlyphPoint changes them in place, while the instructions are
  // shared by reference.
  if (Obj p = PointsOf(self)) SetPoints(copy, Send<sel::Clone_t>(p));
  if (Obj i = InstructionsOf(self)) SetInstructions(copy, i);
  return copy;
}
// The references are given back first, while the fields still exist; the Array class then frees
// the object.
void BasicFree(Obj self) {
  SetPoints(self, nullptr);
  SetInstructions(self, nullptr);
  SendAs<sel::Free_t>(kClass_Array, self);
}
void GetInfo(Obj g, int16_t* out) {
  for (int i = 0; i < 5; ++i) out[i] = Header(g, i);
}
void SetInfo(Obj g, const int16_t* in) {
  for (int i = 0; i < 5; ++i) SetHeader(g, i, in[i]);
}
// An index outside the glyph returns false and leaves out untouched. The value is the 16-bit
// pattern, so an end point above 32767 reads as negative and needs a cast back to unsigned.
bool GetEndPt(Obj g, int32_t i, int16_t* out) {
  if (i < 0 || i >= ObjectGetCount(g)) return false;
  *out = static_cast<int16_t>(EndPointAt(g, i));
  return true;
}
void SetEndPt(Obj g, int32_t i, int16_t v) {
  if (i < 0 || i > 0x7FFF) RaiseFailure(kFailOutOfRange, i);
  SetEndPointAt(g, i, static_cast<uint16_t>(v));
}
// A glyph without points leaves the outputs as they were, so callers should set them beforehand.
void BasicGetPoint(Obj g, int32_t i, int16_t* f, int16_t* x, int16_t* y) {
  if (Obj p = PointsOf(g)) PointsGet(p, i, f, x, y);
}
void BasicPutPoint(Obj g, int32_t i, const int16_t* f, const int16_t* x, const int16_t* y) {
  if (!PointsOf(g)) SetPoints(g, NewGlyphPoints(0));
  PointsPut(PointsOf(g), i, f, x, y);
}
// Defaults for the general glyph class, which converts nothing itself; the simple and composite
// classes install their own.
Obj NoGlyph(ClassIndex, Obj, TrueTypeState*) { return nullptr; }
Obj NoChar(Obj, TrueTypeState*) { return nullptr; }

// ---- composite statistics ----
struct StatsWalk {
  TrueTypeState* state;
  std::vector<int32_t> chain;
};

// Reads the glyph from the stream and adds up its components recursively. Two simple glyphs with
// 10 and 20 points and 1 and 2 contours give 30 points, 3 contours, 2 components and depth 1.
void Stats(int32_t index, StatsWalk* w, CompositeStats* out) {
  TrueTypeState* s = w->state;
  *out = CompositeStats{};
  if (index < 0 || static_cast<size_t>(index) + 1 >= s->loca.size()) Malformed(index);
  // A glyph that contains itself, directly or through others, would recurse without end; the
  // length test after it limits honest nesting too.
  if (std::find(w->chain.begin(), w->chain.end(), index) != w->chain.end()) Malformed(index);
  if (static_cast<int>(w->chain.size()) >= kMaxGlyphComponentDepth) Malformed(index);
  const uint32_t from = s->loca[static_cast<size_t>(index)], to = s->loca[static_cast<size_t>(index) + 1];
  if (to < from) Malformed(index);
  // Too short even for the contour count: an empty glyph, whose statistics stay at zero.
  if (to - from < 2) return;
  const int32_t saved = s->entryEnd;
  s->entryEnd = s->glyfStart + static_cast<int32_t>(to);
  Obj g = nullptr;
  try {
    Send<sel::MStreamSetPosition_t>(s->stream, s->glyfStart + static_cast<int32_t>(from));
    g = ObjectRetain(ReadEntry(s->stream, s, 0));
    // Restored before the recursion, since each level sets its own end and puts back the one it
    // found.
    s->entryEnd = saved;
    if (ObjectIsKindOf(g, kClass_BasicGlyph)) {
      const int16_t c = Header(g, 0);
      if (c > 0) {
        out->contours = c;
        // End points rise, so the last one plus 1 is the number of points.
        out->points = EndPointAt(g, c - 1) + 1;
      }
    } else {
      w->chain.push_back(index);
      const int32_t n = CompGlyphCount(g);
      out->components = n;
      for (int32_t i = 0; i < n; ++i) {
        CompositeStats sub;
        Stats(CompGlyphAt(g, i).glyphIndex, w, &sub);
        out->points += sub.points;
        out->contours += sub.contours;
        // Points and contours are summed, but for components the largest number at a single level
        // counts, and for depth the deepest branch.
        out->components = std::max(out->components, sub.components);
        out->depth = std::max(out->depth, sub.depth + 1);
      }
      w->chain.pop_back();
    }
  } catch (...) {
    s->entryEnd = saved;
    if (g) ObjectRelease(g);
    throw;
  }
  ObjectRelease(g);
}

uint16_t Clamp16(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }

// Connects the routines above to the classes. kClass_GlyphPoints answers the same point selectors
// as the simple glyph, which hands them on to its points; here the point array itself is the
// receiver.
void Install() {
  SetMethod<sel::ReadObject_t>(kClass_GenGlyph, &GenReadObject);
  SetMethod<sel::CharToGlyph_t>(kClass_GenGlyph, &NoGlyph);
  SetMethod<sel::GlyphToChar_t>(kClass_GenGlyph, &NoChar);
  SetMethod<sel::GetGlyphInfo_t>(kClass_GenGlyph, &GetInfo);
  SetMethod<sel::SetGlyphInfo_t>(kClass_GenGlyph, &SetInfo);

  const ClassIndex b = kClass_BasicGlyph;
  SetMethod<sel::Clone_t>(b, &BasicClone);
  SetMethod<sel::Free_t>(b, &BasicFree);
  SetMethod<sel::ReadObject_t>(b, &BasicReadObject);
  SetMethod<sel::WriteObject_t>(b, &BasicWrite);
  SetMethod<sel::CharToGlyph_t>(b, &BasicCharToGlyph);
  SetMethod<sel::GlyphToChar_t>(b, &BasicGlyphToChar);
  SetMethod<sel::GetNdxEndPt_t>(b, &GetEndPt);
  SetMethod<sel::SetNdxEndPt_t>(b, &SetEndPt);
  SetMethod<sel::GetGlyphPoint_t>(b, &BasicGetPoint);
  SetMethod<sel::PutGlyphPoint_t>(b, &BasicPutPoint);

  const ClassIndex c = kClass_CompGlyph;
  SetMethod<sel::ReadObject_t>(c, &CompReadObject);
  SetMethod<sel::WriteObject_t>(c, &CompWrite);
  SetMethod<sel::CharToGlyph_t>(c, &CompCharToGlyph);
  SetMethod<sel::GlyphToChar_t>(c, &CompGlyphToChar);

  const ClassIndex p = kClass_GlyphPoints;
  SetMethod<sel::ReadObject_t>(p, &PointsReadObject);
  SetMethod<sel::WriteObject_t>(p, &PointsWrite);
  SetMethod<sel::GetGlyphPoint_t>(p, &PointsGet);
  SetMethod<sel::PutGlyphPoint_t>(p, &PointsPut);
}
}  // namespace

void InstallGlyphFormClasses() { Install(); }

Obj NewBasicGlyph() { return ObjectNew(kClass_BasicGlyph, 0); }
Obj NewCompGlyph() { return ObjectNew(kClass_CompGlyph, 0); }
// Returns an array that is not yet retained, with its count field already in step. SetPoints takes
// a reference to it.
Obj NewGlyphPoints(int32_t count) {
  if (count < 0 || count > kMaxPoints) RaiseFailure(kFailOutOfRange, count);
  Obj p = ObjectNew(kClass_GlyphPoints, 0);
  if (count > 0) ArrayEnsureIndex(p, count - 1);
  SyncCount(p);
  return p;
}
int16_t GlyphContourCount(Obj glyph) { return Header(glyph, 0); }
Obj BasicGlyphPoints(Obj glyph) { return PointsOf(glyph); }
int32_t GlyphPointsCount(Obj points) { return points ? ObjectGetCount(points) : 0; }
GlyphPoint GlyphPointsAt(Obj points, int32_t i) { return PointAt(points, i); }
int32_t CompGlyphCount(Obj glyph) { return ObjectGetCount(glyph); }
// An index outside the glyph gives a default component. The element is a packed record: flags at
// 0, glyph index at 2, arguments at 4 and 6 and the matrix at 8, copied one by one so that the
// struct's own layout does not matter.
CompComponent CompGlyphAt(Obj glyph, int32_t i) {
  CompComponent c;
  if (i < 0 || i >= ObjectGetCount(glyph)) return c;
  const uint8_t* e = ArrayElementAt(glyph, i);
  std::memcpy(&c.flags, e, 2);
  std::memcpy(&c.glyphIndex, e + 2, 2);
  std::memcpy(&c.arg1, e + 4, 2);
  std::memcpy(&c.arg2, e + 6, 2);
  std::memcpy(&c.matrix, e + 8, sizeof(Matrix));
  return c;
}
// Must use the same offsets as CompGlyphAt. An index past the end grows the glyph.
void CompGlyphPut(Obj glyph, int32_t i, const CompComponent& c) {
  if (i < 0 || i > 0xFFFF) RaiseFailure(kFailOutOfRange, i);
  if (i >= ObjectGetCount(glyph)) ArrayEnsureIndex(glyph, i);
  uint8_t* e = ArrayElementAt(glyph, i);
  std::memcpy(e, &c.flags, 2);
  std::memcpy(e + 2, &c.glyphIndex, 2);
  std::memcpy(e + 4, &c.arg1, 2);
  std::memcpy(e + 6, &c.arg2, 2);
  std::memcpy(e + 8, &c.matrix, sizeof(Matrix));
}

Obj ReadGlyphEntry(Obj stream, TrueTypeState* state) { return ReadEntry(stream, state, 0); }

// Returns the former routine, so that a caller can put it back.
InstructGlyphRoutine SetInstructGlyphRoutine(InstructGlyphRoutine routine) {
  InstructGlyphRoutine old = gInstruct;
  gInstruct = routine;
  return old;
}

// Starts with an empty chain. The walk moves the stream, and restoring the position is up to the
// caller, as CompGlyphResolve does.
void CompositeGlyphStats(int32_t glyphIndex, TrueTypeState* state, CompositeStats* out) {
  StatsWalk w{state, {}};
  Stats(glyphIndex, &w, out);
}

// Runs after the glyphs are written, when character numbers can be turned into glyph indexes. A
// first pass rewrites the composites in place and a second gathers the statistics for maxp. The
// stream position and entryEnd are put back on success and on failure.
void CompGlyphResolve(TrueTypeState* state) {
  Obj stream = state->stream;
  const int32_t saved = Send<sel::MStreamGetPosition_t>(stream);
  const int32_t savedEnd = state->entryEnd;
  try {
    // loca may cover fewer glyphs than glyphCount; each glyph needs its own entry and the next.
    const int32_t count = std::min<int32_t>(state->glyphCount, static_cast<int32_t>(state->loca.size()) - 1);
    std::vector<int32_t> composites;
    for (int32_t i = 2; i < count; ++i) {
      const uint32_t from = state->loca[static_cast<size_t>(i)], to = state->loca[static_cast<size_t>(i) + 1];
      // Less than the 10 bytes of a header: there is no composite to resolve.
      if (to < from + 10) continue;
      const int32_t at = state->glyfStart + static_cast<int32_t>(from);
      Send<sel::MStreamSetPosition_t>(stream, at);
      if (MStreamReadBEShort(stream) != -1) continue;
      Send<sel::MStreamSetPosition_t>(stream, at);
      state->entryEnd = state->glyfStart + static_cast<int32_t>(to);
      // Character numbers are not glyph indexes yet: no index limit here.
      Obj g = ObjectRetain(ReadEntry(stream, state, 2, false));
      state->entryEnd = savedEnd;
      try {
        const int32_t n = CompGlyphCount(g);
        state->maxComponentElements = std::max(state->maxComponentElements, Clamp16(n));
        for (int32_t k = 0; k < n; ++k) {
          CompComponent c = CompGlyphAt(g, k);
          if (!(c.flags & kCompCharNum)) continue;
          int32_t number = c.glyphIndex;
          if (c.flags & kCompWideCharNum) {
            // A position outside wideCharNums becomes -1 and is left to glyphOf to answer. Without
            // a glyphOf routine the component refers to glyph 0.
            number = c.glyphIndex < state->wideCharNums.size() ? state->wideCharNums[c.glyphIndex] : -1;
          }
          const int32_t glyph = state->glyphOf ? state->glyphOf(state, number) : 0;
          c.glyphIndex = static_cast<uint16_t>(std::clamp(glyph, 0, 0xFFFF));
          // The marks are cleared so that the final entry has glyph indexes only and a second run
          // would leave it unchanged.
          c.flags &= static_cast<uint16_t>(~(kCompCharNum | kCompWideCharNum));
          CompGlyphPut(g, k, c);
        }
        Send<sel::MStreamSetPosition_t>(stream, at);
        // Overwrites the entry where it stands. This works because only the index and the marks
        // changed: CompWrite derives the same argument and scale sizes again, so the length is the
        // same and loca stays right.
        Send<sel::WriteObject_t>(g, stream);
      } catch (...) {
        ObjectRelease(g);
        throw;
      }
      ObjectRelease(g);
      composites.push_back(i);
    }
    // A separate pass, since a composite may contain one that comes later in the file; its
    // components must have glyph indexes before Stats can follow them.
    for (int32_t i : composites) {
      CompositeStats s;
      CompositeGlyphStats(i, state, &s);
      state->maxCompositePoints = std::max(state->maxCompositePoints, Clamp16(s.points));
      state->maxCompositeContours = std::max(state->maxCompositeContours, Clamp16(s.contours));
      state->maxComponentElements = std::max(state->maxComponentElements, Clamp16(s.components));
      state->maxComponentDepth = std::max(state->maxComponentDepth, Clamp16(s.depth));
    }
  } catch (...) {
    state->entryEnd = savedEnd;
    Send<sel::MStreamSetPosition_t>(stream, saved);
    throw;
  }
  state->entryEnd = savedEnd;
  Send<sel::MStreamSetPosition_t>(stream, saved);
}

// ---- cmap format 4 and arrays ----
Obj NewUSArray() { return ObjectNew(kClass_USArray, 0); }

// The builder is reset without releasing what it held, so a used one must go through
// CmapFormat4Release first. The reset also makes the fields null, which lets a failure halfway
// release just the arrays already made.
void CmapFormat4Create(CmapFormat4Builder* b) {
  *b = CmapFormat4Builder{};
  Obj* arrays[5] = {&b->endCode, &b->startCode, &b->idDelta, &b->idRangeOffset, &b->glyphIdArray};
  try {
    for (Obj* a : arrays) *a = ObjectRetain(NewUSArray());
  } catch (...) {
    CmapFormat4Release(b);
    throw;
  }
}

// The fields are set to null, so a second call does nothing.
void CmapFormat4Release(CmapFormat4Builder* b) {
  for (Obj* a : {&b->endCode, &b->startCode, &b->idDelta, &b->idRangeOffset, &b->glyphIdArray}) {
    if (*a) ObjectRelease(*a);
    *a = nullptr;
  }
}

// Stores the low bytes of value, lowest first, in as many bytes as the element has: 0x12345 in a
// two-byte element becomes 0x2345. Elements wider than four bytes get zeros above, up to eight
// bytes.
void ArrayPutValue(Obj array, int32_t i, uint32_t value) {
  const int16_t size = ClassElementSize(ObjectGetClass(array));
  if (i < 0 || size <= 0) RaiseFailure(kFailNoMemory, i);
  if (i >= ObjectGetCount(array)) ArrayEnsureIndex(array, i);
  uint8_t bytes[8] = {};
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(value >> (8 * k));
  std::memcpy(ArrayElementAt(array, i), bytes, static_cast<size_t>(std::min<int16_t>(size, 8)));
}

// A missing array, an index outside it or an element under two bytes gives 0, so a result of 0
// does not prove that the element exists.
uint16_t ArrayGetShort(Obj array, int32_t i) {
  if (!array || i < 0 || i >= ObjectGetCount(array) || ClassElementSize(ObjectGetClass(array)) < 2) return 0;
  uint16_t v;
  std::memcpy(&v, ArrayElementAt(array, i), 2);
  return v;
}

// Narrower elements fill the first bytes of a zeroed value, which on a little-endian machine
// extends them with zeros. Of wider ones the first four bytes are returned.
uint32_t ArrayGetLong(Obj array, int32_t i) {
  if (!array || i < 0 || i >= ObjectGetCount(array)) return 0;
  const int16_t size = ClassElementSize(ObjectGetClass(array));
  uint32_t v = 0;
  std::memcpy(&v, ArrayElementAt(array, i), static_cast<size_t>(std::clamp<int16_t>(size, 0, 4)));
  return v;
}

}  // namespace kip
