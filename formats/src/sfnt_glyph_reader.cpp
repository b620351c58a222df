// The stand-alone TrueType glyph reader.
#include "kip/formats/sfnt_glyph_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kip/formats/truetype.h"
#include "kip/runtime/failure.h"
#include "sfnt_bytes.h"

namespace kip {

using sfnt::Bytes;
using sfnt::Damaged;

namespace {

// ---- reading the source ----
size_t SourceSize(const SfntGlyphReader* r) {
  if (r->sourceFlags & kSfntSourceNone) return 0;
  if (r->sourceFlags & kSfntSourceFile) {
    if (!r->file) return 0;
    // The file position is put back after measuring, so asking for the size does not disturb a
    // reader of the same file. A failed measurement counts as size 0, which makes later nonempty
    // reads fail the range check.
    const long at = std::ftell(r->file);
    std::fseek(r->file, 0, SEEK_END);
    const long end = std::ftell(r->file);
    std::fseek(r->file, at, SEEK_SET);
    return end < 0 ? 0 : static_cast<size_t>(end);
  }
  return r->memorySize;
}

// count bytes at `at`; past the source's end is a damaged font.
std::vector<uint8_t> ReadSource(const SfntGlyphReader* r, uint64_t at, uint64_t count) {
  std::vector<uint8_t> out;
  if (r->sourceFlags & kSfntSourceNone) return out;
  const uint64_t size = SourceSize(r);
  // The range is checked against the real source before the buffer is sized, so a false length in
  // the font cannot ask for a huge allocation. The subtraction avoids an overflow in at + count.
  if (at > size || count > size - at) Damaged(static_cast<int32_t>(at));
  out.resize(static_cast<size_t>(count));
  if (count == 0) return out;
  if (r->sourceFlags & kSfntSourceFile) {
    if (std::fseek(r->file, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fread(out.data(), 1, out.size(), r->file) != out.size()) {
      // The range is already known to be inside the file, so a short read here is reported as an
      // access failure and not as a damaged font.
      RaiseFailure(kFailAccessDenied, 0);
    }
  } else {
    std::memcpy(out.data(), r->memory + at, out.size());
  }
  return out;
}

// `found` tells a missing table from one that is present with length 0.
struct Entry {
  uint32_t offset = 0, length = 0;
  bool found = false;
};
// Searches the directory in order, and the first record with the tag wins. Records are 16 bytes
// long after a 12 byte header, so record 2 starts at 44, with its offset at 52 and its length at
// 56.
Entry FindEntry(const std::vector<uint8_t>& directory, uint32_t tag) {
  Entry e;
  if (directory.size() < 12) return e;
  Bytes d(directory);
  const uint16_t n = d.u16At(4);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t rec = 12 + 16 * static_cast<size_t>(i);
    if (d.u32At(rec) == tag) {
      e.offset = d.u32At(rec + 8);
      e.length = d.u32At(rec + 12);
      e.found = true;
      return e;
    }
  }
  return e;
}

// Reads the header first to learn the table count, then header and records together: 10 tables
// make 12 + 160 = 172 bytes. FindEntry relies on having all the records the count promises.
std::vector<uint8_t> LoadDirectory(const SfntGlyphReader* r, uint32_t at) {
  const std::vector<uint8_t> head = ReadSource(r, at, 12);
  const uint16_t n = Bytes(head).u16At(4);
  if (n > kMaxSfntTables) Damaged(n);
  return ReadSource(r, at, 12 + 16 * static_cast<uint64_t>(n));
}

// A missing table gives an empty vector and no failure, so callers test the size. With
// kSfntSourceFromStart the bytes are read at fontOffset, and the directory supplies just the
// length.
std::vector<uint8_t> LoadTable(const SfntGlyphReader* r, const std::vector<uint8_t>& directory, uint32_t tag,
                               uint32_t fontOffset) {
  const Entry e = FindEntry(directory, tag);
  if (!e.found) return {};
  const uint64_t at = (r->sourceFlags & kSfntSourceFromStart) ? fontOffset : e.offset;
  return ReadSource(r, at, e.length);
}

// The full name of a member: the first of the Macintosh English, Windows
// US English, Unicode and any language-0 records of name ID 4.
std::string FullName(const std::vector<uint8_t>& name) {
  if (name.size() < 6) return {};
  Bytes b(name);
  const uint16_t count = b.u16At(2), storage = b.u16At(4);
  struct Want {
    int platform, encoding, language;
  };
  // A platform or encoding of -1 matches any value. The outer loop runs over these wishes, so a
  // later wish is tried only after the whole table has failed the earlier one.
  const Want wants[] = {{1, 0, 0}, {3, -1, 1033}, {0, -1, 0}, {-1, -1, 0}};
  for (const Want& w : wants) {
    for (uint32_t i = 0; i < count; ++i) {
      const size_t rec = 6 + 12 * static_cast<size_t>(i);
      if (rec + 12 > name.size()) break;
      const uint16_t p = b.u16At(rec), e = b.u16At(rec + 2), l = b.u16At(rec + 4), id = b.u16At(rec + 6);
      if (id != 4 || (w.platform >= 0 && p != w.platform) || (w.encoding >= 0 && e != w.encoding) ||
          l != w.language) {
        continue;
      }
      const size_t at = static_cast<size_t>(storage) + b.u16At(rec + 10), len = b.u16At(rec + 8);
      // A string that runs outside the table is passed over, and the search goes on to the next
      // record.
      if (at > name.size() || name.size() - at < len) continue;
      return DecodeSfntName(p, e, name.data() + at, len);
    }
  }
  return {};
}

// ---- character map ----
int32_t GlyphOfFormat4(const Bytes& c, size_t at, int32_t code) {
  const uint16_t segCountX2 = c.u16At(at + 6);
  // The four arrays follow one another, with two bytes of padding after the end codes. With two
  // segments segCountX2 is 4, so the ends are at 14, the starts at 20, the deltas at 24 and the
  // ranges at 28, counted from the subtable.
  const size_t ends = at + 14, starts = ends + segCountX2 + 2, deltas = starts + segCountX2,
               ranges = deltas + segCountX2;
  for (size_t j = 0; j < segCountX2 / 2u; ++j) {
    const uint16_t start = c.u16At(starts + 2 * j);
    // Segments are sorted by code, so a code below this start lies in a gap and no later segment
    // can hold it.
    if (code < start) break;
    if (code > c.u16At(ends + 2 * j)) continue;
    const uint16_t delta = c.u16At(deltas + 2 * j), range = c.u16At(ranges + 2 * j);
    // The sum wraps at 65536, which lets a delta act as a negative number: code 65 with delta
    // 65500 gives 65565, which becomes glyph 29.
    if (range == 0) return (code + delta) & 0xFFFF;
    // The range offset is counted in bytes from the range word itself, so that word's own position
    // is part of the sum.
    const size_t entry = ranges + 2 * j + range + 2 * static_cast<size_t>(code - start);
    if (entry + 2 > c.n) return 0;
    const uint16_t g = c.u16At(entry);
    // A stored 0 means no glyph and must stay 0; adding the delta would turn it into a real glyph
    // number.
    return g == 0 ? 0 : (g + delta) & 0xFFFF;
  }
  return 0;
}

// Looks up a code in the mixed one and two byte map. The high byte picks a subheader, whose first
// code, count, delta and range then place the low byte in the glyph array.
int32_t GlyphOfFormat2(const Bytes& c, size_t at, int32_t code) {
  const int32_t high = code >> 8 & 0xFF, low = code & 0xFF;
  if (code > 0xFFFF) return 0;
  const uint16_t key = c.u16At(at + 6 + 2 * static_cast<size_t>(high)) / 8;
  // Key 0 marks a byte that stands alone as a one byte code, so a two byte code cannot begin with
  // it.
  if (high != 0 && key == 0) return 0;
  // The 256 keys take 512 bytes after the 6 byte header and subheaders are 8 bytes each, so key 3
  // leads to offset 542 in the subtable.
  const size_t sub = at + 6 + 512 + 8 * static_cast<size_t>(key);
  const uint16_t first = c.u16At(sub), count = c.u16At(sub + 2);
  const uint16_t delta = c.u16At(sub + 4), range = c.u16At(sub + 6);
  const int32_t byte = high != 0 ? low : code;
  if (byte < first || byte >= first + count) return 0;
  // As in format 4, the range offset counts from its own word, here at sub + 6.
  const size_t entry = sub + 6 + range + 2 * static_cast<size_t>(byte - first);
  if (entry + 2 > c.n) return 0;
  const uint16_t g = c.u16At(entry);
  return g == 0 ? 0 : (g + delta) & 0xFFFF;
}

// ---- decoded glyphs ----
struct Point {
  uint8_t on;
  int32_t x, y;  // font units
};
struct Transform {  // 16.16: x' = xx x + yx y + dx, y' = xy x + yy y + dy
  // 65536 is 1.0, so the defaults form the identity. The offsets are font units in 16.16, and the
  // 64-bit fields leave room for the products taken while composing transforms.
  int64_t xx = 65536, xy = 0, yx = 0, yy = 65536, dx = 0, dy = 0;
};
// One part of a composite. By the time it is stored, `m` holds the final offset, whether that came
// from numbers or from matched points.
struct Component {
  uint16_t flags = 0, glyph = 0;
  Transform m;
};
// A negative contour count marks a composite, which fills `components`; otherwise `ends` and
// `points` hold the outline. A default Glyph has no contours and stands for a blank one.
struct Glyph {
  int16_t contours = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<uint16_t> ends;
  std::vector<Point> points;
  std::vector<Component> components;
};

bool GlyphRange(SfntGlyphReader* r, int32_t glyph, uint32_t* from, uint32_t* to) {
  const bool longOffsets = Bytes(r->head).u16At(50) != 0;
  const size_t size = longOffsets ? 4 : 2;
  const size_t at = static_cast<size_t>(glyph) * size;
  // The end of a glyph is the start of the next, so two entries are needed. In the short form
  // glyph 3 uses bytes 6 to 9, and stored values are half the real offset.
  if (glyph < 0 || at + 2 * size > r->loca.size()) return false;
  Bytes l(r->loca);
  *from = longOffsets ? l.u32At(at) : 2u * l.u16At(at);
  *to = longOffsets ? l.u32At(at + size) : 2u * l.u16At(at + size);
  return true;
}

// The first longCount glyphs have 4 byte records of advance and bearing; later ones have a bare 2
// byte bearing. With longCount 3, glyph 1 reads at 6 and glyph 5 at 12 + 4 = 16. Missing metrics
// give 0.
int16_t SideBearingOf(SfntGlyphReader* r, int32_t glyph) {
  if (r->hhea.size() < 36 || glyph < 0) return 0;
  const uint16_t longCount = Bytes(r->hhea).u16At(34);
  Bytes h(r->hmtx);
  size_t at;
  if (glyph < longCount) {
    at = 4 * static_cast<size_t>(glyph) + 2;
  } else {
    at = 4 * static_cast<size_t>(longCount) + 2 * static_cast<size_t>(glyph - longCount);
  }
  if (at + 2 > h.n) return 0;
  return static_cast<int16_t>(h.u16At(at));
}

// Declared early because Decode and DecodeComposite call each other. `implied` asks for the
// on-curve midpoints to be added, and `part` keeps the glyph's own coordinates instead of moving
// it to its side bearing.
Glyph Decode(SfntGlyphReader* r, int32_t glyph, bool implied, bool part = false);

// The bytes of a glyph from inside 'glyf' (empty for an empty range).
std::vector<uint8_t> GlyphBytes(SfntGlyphReader* r, int32_t glyph) {
  uint32_t from = 0, to = 0;
  if (!GlyphRange(r, glyph, &from, &to) || to <= from) return {};
  const Entry glyf = FindEntry(r->directory, SfntTag("glyf"));
  if (!glyf.found) return {};
  // The offsets come from 'loca', so they are checked against the length of 'glyf' before anything
  // is read; the failure carries the glyph number.
  if (to > glyf.length) Damaged(glyph);
  const uint64_t base = (r->sourceFlags & kSfntSourceFromStart) ? r->fontOffset : glyf.offset;
  return ReadSource(r, base + from, to - from);
}

// Reads an outline in its stored order: contour ends, instructions, flags, then the x and the y
// coordinates. The steps cannot be swapped, because each begins where the cursor was left by the
// one before.
void DecodeSimple(Bytes& b, Glyph* g, int16_t lsb, bool implied) {
  for (int i = 0; i < g->contours; ++i) {
    const uint16_t e = b.u16();
    // Ends must rise strictly. The last one sets the point count, and the later loops index points
    // from each contour's end without another check.
    if (!g->ends.empty() && e <= g->ends.back()) Damaged(i);
    g->ends.push_back(e);
  }
  const size_t count = g->contours > 0 ? g->ends.back() + 1u : 0;
  b.skip(b.u16());  // instructions
  std::vector<uint8_t> flags;
  flags.reserve(count);
  while (flags.size() < count) {
    const uint8_t f = b.u8();
    flags.push_back(f);
    if (f & 0x8) {
      const uint8_t repeat = b.u8();
      // A repeat count gives extra copies of the flag, and more copies than points left means
      // damage.
      if (flags.size() + repeat > count) Damaged(static_cast<int32_t>(flags.size()));
      flags.insert(flags.end(), repeat, f);
    }
  }
  g->points.resize(count);
  // Shifts the outline so that its left edge falls on the side bearing: xMin 50 with bearing 30
  // starts x at -20. For a part the caller passes xMin, so the shift is 0.
  int32_t x = lsb - g->xMin;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t f = flags[i];
    // 0x2 means a one byte distance whose sign is given by 0x10. Without 0x2, a set 0x10 means x
    // is unchanged and no bytes are stored, while a clear one means a signed 16-bit step.
    if (f & 0x2) {
      const int32_t d = b.u8();
      x += (f & 0x10) ? d : -d;
    } else if (!(f & 0x10)) {
      x += b.s16();
    }
    // Coordinates are 16-bit values, so the running sum wraps as one.
    x = static_cast<int16_t>(x);
    g->points[i] = {static_cast<uint8_t>(f & 1), x, 0};
  }
  int32_t y = 0;
  // A second pass is needed because the y values are stored after the last x value.
  for (size_t i = 0; i < count; ++i) {
    const uint8_t f = flags[i];
    if (f & 0x4) {
      const int32_t d = b.u8();
      y += (f & 0x20) ? d : -d;
    } else if (!(f & 0x20)) {
      y += b.s16();
    }
    y = static_cast<int16_t>(y);
    g->points[i].y = y;
  }
  if (!implied) return;
  std::vector<Point> out;
  std::vector<uint16_t> ends;
  size_t first = 0;
  for (uint16_t end : g->ends) {
    // Starting from the contour's last point treats the outline as a ring, so a midpoint is also
    // added between the last and first points when both are off the curve.
    Point prev = g->points[end];
    for (size_t i = first; i <= end; ++i) {
      const Point p = g->points[i];
      // Two neighbouring off-curve points have an on-curve point halfway between them: (0,0) and
      // (10,20) give (5,10). Walker::walk relies on never meeting two off-curve points in a row.
      if (!prev.on && !p.on) out.push_back({1, (prev.x + p.x) / 2, (prev.y + p.y) / 2});
      out.push_back(p);
      prev = p;
    }
    ends.push_back(static_cast<uint16_t>(out.size() - 1));
    first = end + 1u;
  }
  g->points = std::move(out);
  g->ends = std::move(ends);
}

// Turns a 2.14 number into 16.16: the stored 16384, which is 1.0, times 4 is 65536.
Fixed F2Dot14(Bytes& b) { return static_cast<Fixed>(b.s16()) * 4; }

// Point numbers come from the font's data, so they are checked against the decoded outline before
// use.
Point PointOf(const Glyph& g, uint32_t i) {
  if (i >= g.points.size()) Damaged(static_cast<int32_t>(i));
  return g.points[i];
}

// Reads parts until one lacks the 0x20 flag, giving each its matrix and then its offset. The parts
// are not drawn here; Walker decodes them again when it walks the composite.
void DecodeComposite(SfntGlyphReader* r, Bytes& b, Glyph* g) {
  Glyph first;
  bool haveFirst = false;
  for (;;) {
    Component c;
    c.flags = b.u16();
    c.glyph = b.u16();
    int32_t a1, a2;
    // 0x1 selects 16-bit arguments instead of single bytes. 0x2, tested below, decides whether
    // they are offsets or point numbers.
    if (c.flags & 0x1) {
      a1 = b.s16();
      a2 = b.s16();
    } else {
      a1 = b.s8();
      a2 = b.s8();
    }
    // At most one matrix form is read: one scale for both axes, a scale for each axis, or all four
    // values. With none of the flags the identity stays.
    if (c.flags & 0x8) {
      c.m.xx = c.m.yy = F2Dot14(b);
    } else if (c.flags & 0x40) {
      c.m.xx = F2Dot14(b);
      c.m.yy = F2Dot14(b);
    } else if (c.flags & 0x80) {
      c.m.xx = F2Dot14(b);
      c.m.xy = F2Dot14(b);
      c.m.yx = F2Dot14(b);
      c.m.yy = F2Dot14(b);
    }
    if (c.flags & 0x2) {
      c.m.dx = static_cast<int64_t>(a1) * 65536;
      c.m.dy = static_cast<int64_t>(a2) * 65536;
      // A scaled offset (0x800) is multiplied by the lengths of the
      // matrix's columns, as FreeType reads it; otherwise (0x1000 or
      // neither) the offset is where the part's origin lands.
      if ((c.flags & 0x800) && (c.flags & (0x8 | 0x40 | 0x80))) {
        // With both scales at 0.5 the lengths are 0.5, so a stored offset of 100 moves the part by
        // 50.
        const double sx = std::hypot(double(c.m.xx), double(c.m.yx)) / 65536;
        const double sy = std::hypot(double(c.m.yy), double(c.m.xy)) / 65536;
        c.m.dx = std::llround(double(c.m.dx) * sx);
        c.m.dy = std::llround(double(c.m.dy) * sy);
      }
    } else {
      // Point matching: a point of the first component's glyph onto a
      // point of this component's glyph (unsigned point numbers).
      if (!haveFirst) {
        if (g->components.empty()) Damaged(0);
        // Decoded without the added midpoints, because they would shift the point numbers that the
        // font refers to. The result is kept for later parts that also match points.
        first = Decode(r, g->components.front().glyph, false, true);
        haveFirst = true;
      }
      const Glyph mine = Decode(r, c.glyph, false, true);
      const Point p = PointOf(first, static_cast<uint16_t>(a1)), q = PointOf(mine, static_cast<uint16_t>(a2));
      c.m.dx = static_cast<int64_t>(p.x - q.x) * 65536;
      c.m.dy = static_cast<int64_t>(p.y - q.y) * 65536;
    }
    g->components.push_back(c);
    if (!(c.flags & 0x20)) break;
    if (g->components.size() > 0xFFFF) Damaged(0);
  }
}

// Decodes one glyph; the chain of composites being decoded guards against
// cycles and depth (thread-confined to the reader's caller).
thread_local std::vector<int32_t> tChain;

// A glyph drawn alone starts at its side bearing; a part of a composite
// keeps its own coordinates (the composite's offset places it).
Glyph Decode(SfntGlyphReader* r, int32_t glyph, bool implied, bool part) {
  Glyph g;
  const std::vector<uint8_t> bytes = GlyphBytes(r, glyph);
  // A blank glyph, such as a space, has an empty range and comes back with no contours and zero
  // bounds.
  if (bytes.empty()) return g;
  Bytes b(bytes);
  g.contours = b.s16();
  g.xMin = b.s16();
  g.yMin = b.s16();
  g.xMax = b.s16();
  g.yMax = b.s16();
  if (g.contours >= 0) {
    DecodeSimple(b, &g, part ? g.xMin : SideBearingOf(r, glyph), implied);
  } else {
    // A glyph that is already being decoded further up the chain would contain itself and never
    // finish. The -1 entries pushed by Walker count toward the depth limit only.
    if (std::find(tChain.begin(), tChain.end(), glyph) != tChain.end()) Damaged(glyph);
    if (static_cast<int>(tChain.size()) >= kSfntMaxComponentDepth) Damaged(glyph);
    tChain.push_back(glyph);
    try {
      DecodeComposite(r, b, &g);
    } catch (...) {
      // The entry must come off on failure as well, or the chain would keep a glyph that is no
      // longer being decoded.
      tChain.pop_back();
      throw;
    }
    tChain.pop_back();
  }
  return g;
}

// Converts 16.16 font units to the target em. Both ems are in 16.16, so their ratio is plain: 1024
// units of a 2048 unit em at a target of 1000 give 500. Results outside the Fixed range are
// clamped.
Fixed Scale(const SfntGlyphReader* r, int64_t v16) {
  const int64_t q = v16 * r->targetEm / r->unitsPerEm;  // truncated toward zero
  return static_cast<Fixed>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// Turns a decoded glyph into calls to the caller's drawing routines, transforming and scaling each
// point on the way. `value` is passed through untouched, and a routine left null is skipped.
struct Walker {
  SfntGlyphReader* r;
  const SfntDrawRoutines& routines;
  void* value;
  void deliver(const Transform& m, int64_t x, int64_t y, Fixed* ox, Fixed* oy) const {
    const int64_t tx = (m.xx * x + m.yx * y) / 65536 + m.dx;
    const int64_t ty = (m.xy * x + m.yy * y) / 65536 + m.dy;
    *ox = Scale(r, tx);
    *oy = Scale(r, ty);
  }
  void move(const Transform& m, int64_t x, int64_t y) const {
    Fixed a, b;
    deliver(m, x, y, &a, &b);
    if (routines.moveTo) routines.moveTo(a, b, value);
  }
  void line(const Transform& m, int64_t x, int64_t y) const {
    Fixed a, b;
    deliver(m, x, y, &a, &b);
    if (routines.lineTo) routines.lineTo(a, b, value);
  }
  // A quadratic from p0 through q to p2 (16.16, before the transform).
  void curve(const Transform& m, int64_t x0, int64_t y0, int64_t qx, int64_t qy, int64_t x2, int64_t y2) const {
    Fixed a, b, c, d;
    // The quadratic routine is preferred. Without it the curve is raised to a cubic, and with
    // neither routine the curve is not drawn.
    if (routines.quadTo) {
      deliver(m, qx, qy, &a, &b);
      deliver(m, x2, y2, &c, &d);
      routines.quadTo(a, b, c, d, value);
    }
    if (routines.cubicTo) {
      // The same curve as a cubic: from 0 through 30 to 60 the control values are 20 and 20 + 60 /
      // 3 = 40. Doing this before the transform is sound because the transform is affine.
      const int64_t c1x = x0 + 2 * (qx - x0) / 3, c1y = y0 + 2 * (qy - y0) / 3;
      const int64_t c2x = c1x + (x2 - x0) / 3, c2y = c1y + (y2 - y0) / 3;
      Fixed e, f;
      deliver(m, c1x, c1y, &a, &b);
      deliver(m, c2x, c2y, &c, &d);
      deliver(m, x2, y2, &e, &f);
      routines.cubicTo(a, b, c, d, e, f, value);
    }
  }

  void walk(const Glyph& g, const Transform& m, int depth) const {
    if (g.contours < 0) {
      for (const Component& c : g.components) {
        Transform t;  // the component's transform, then m
        // The part's matrix is applied first and the parent's second. A part scaled by 0.5 and
        // moved by 10, in a parent scaled by 2 and moved by 5, ends with scale 1 and offset 10 * 2
        // + 5 = 25.
        t.xx = (c.m.xx * m.xx + c.m.xy * m.yx) / 65536;
        t.xy = (c.m.xx * m.xy + c.m.xy * m.yy) / 65536;
        t.yx = (c.m.yx * m.xx + c.m.yy * m.yx) / 65536;
        t.yy = (c.m.yx * m.xy + c.m.yy * m.yy) / 65536;
        t.dx = (c.m.dx * m.xx + c.m.dy * m.yx) / 65536 + m.dx;
        t.dy = (c.m.dx * m.xy + c.m.dy * m.yy) / 65536 + m.dy;
        if (depth >= kSfntMaxComponentDepth) Damaged(c.glyph);
        tChain.push_back(-1);  // keeps Decode's depth in step with the walk
        try {
          // Decode has already taken the parent off the chain, so the depth check on nested parts
          // depends on the placeholder pushed just above.
          const Glyph sub = Decode(r, c.glyph, true, true);
          walk(sub, t, depth + 1);
        } catch (...) {
          tChain.pop_back();
          throw;
        }
        tChain.pop_back();
      }
      return;
    }
    size_t first = 0;
    for (uint16_t end : g.ends) {
      const size_t last = end;
      auto P = [&](size_t i) { return std::pair<int64_t, int64_t>{g.points[i].x * 65536LL, g.points[i].y * 65536LL}; };
      // A path has to start on the curve. If the first point is off it, the next one is on it,
      // thanks to the midpoints added in DecodeSimple, and the first point is kept for the closing
      // curve.
      const size_t start = g.points[first].on || last == first ? first : first + 1;
      auto [px, py] = P(start);
      move(m, px, py);
      for (size_t i = start + 1; i <= last; ++i) {
        if (g.points[i].on) {
          const auto [x, y] = P(i);
          line(m, x, y);
          px = x, py = y;
          continue;
        }
        const auto [qx, qy] = P(i);
        // When the last point is off the curve, its curve ends at the first point, which closes
        // the ring.
        const size_t next = i == last ? first : i + 1;
        const auto [x2, y2] = P(next);
        curve(m, px, py, qx, qy, x2, y2);
        px = x2, py = y2;
        // The curve's end point has been used, so it is stepped over; otherwise a line of no
        // length would follow.
        if (i != last) ++i;
      }
      // The skipped first point now serves as the control of the final curve. For off A, on B, on
      // C this gives a move to B, a line to C and a curve through A back to B.
      if (start != first) {
        const auto [qx, qy] = P(first);
        const auto [sx, sy] = P(start);
        curve(m, px, py, qx, qy, sx, sy);
      }
      // A straight closing edge is not sent as a line; closing the path is what draws it.
      if (routines.closePath) routines.closePath(value);
      first = last + 1;
    }
  }
};

}  // namespace

// Stores the source, picks a collection member if one is wanted, and loads the tables the other
// calls use. Memory and file are borrowed, not copied or closed, and must stay valid while glyphs
// are read. wantedName and wantedMember must be set before the call.
void SfntReaderOpen(SfntGlyphReader* r, const uint8_t* memory, size_t size, FILE* file, int32_t,
                    Fixed targetEm, uint32_t sourceFlags) {
  r->memory = memory;
  r->memorySize = memory ? size : 0;
  r->file = file;
  r->sourceFlags = sourceFlags;
  r->targetEm = targetEm;
  r->fontOffset = 0;
  // Drops the tables of an earlier font first, so that none of them can mix with the new ones.
  SfntReaderClose(r);
  try {
    // Asks for no more bytes than there are, so a very short source gets past this line and fails
    // in LoadDirectory.
    const std::vector<uint8_t> start = ReadSource(r, 0, std::min<uint64_t>(12, SourceSize(r)));
    const bool byName = !r->wantedName.empty(), byPlace = r->wantedMember >= 0;
    if ((byName || byPlace) && start.size() >= 12 && std::memcmp(start.data(), "ttcf", 4) == 0) {
      const uint32_t count = Bytes(start).u32At(8);
      // The offsets must fit in the bytes after the 12 byte header. The size is at least 12 here,
      // so the subtraction cannot wrap.
      if (count == 0 || count > (SourceSize(r) - 12) / 4) Damaged(static_cast<int32_t>(count));
      const std::vector<uint8_t> offsets = ReadSource(r, 12, 4 * static_cast<uint64_t>(count));
      // A wanted place takes precedence over a wanted name, and the loop below does not run then.
      if (byPlace) {
        if (static_cast<uint32_t>(r->wantedMember) >= count) Damaged(r->wantedMember);
        r->fontOffset = Bytes(offsets).u32At(4 * static_cast<size_t>(r->wantedMember));
      }
      for (uint32_t i = 0; i < count && !byPlace; ++i) {
        const uint32_t at = Bytes(offsets).u32At(4 * static_cast<size_t>(i));
        const std::vector<uint8_t> dir = LoadDirectory(r, at);
        if (FullName(LoadTable(r, dir, SfntTag("name"), at)) == r->wantedName) {
          r->fontOffset = at;
          break;
        }
      }
    }
    r->directory = LoadDirectory(r, r->fontOffset);
    r->cmap = LoadTable(r, r->directory, SfntTag("cmap"), r->fontOffset);
    r->head = LoadTable(r, r->directory, SfntTag("head"), r->fontOffset);
    // 'cmap' and 'head' are required, and 54 bytes cover the fields of 'head' read here and in
    // GlyphRange. The other tables may be missing, and their users then give blank glyphs or zero
    // metrics.
    if (r->cmap.size() < 4 || r->head.size() < 54) Damaged(0);
    r->hhea = LoadTable(r, r->directory, SfntTag("hhea"), r->fontOffset);
    r->loca = LoadTable(r, r->directory, SfntTag("loca"), r->fontOffset);
    r->hmtx = LoadTable(r, r->directory, SfntTag("hmtx"), r->fontOffset);
    r->name = LoadTable(r, r->directory, SfntTag("name"), r->fontOffset);
    const uint16_t upm = Bytes(r->head).u16At(18);
    // The lower limit also keeps Scale from dividing by zero.
    if (upm < 16) Damaged(upm);
    r->unitsPerEm = static_cast<int64_t>(upm) * 65536;
  } catch (const std::bad_alloc&) {
    // The tables are released before the failure goes on, so a failed open leaves none of them
    // half loaded.
    SfntReaderClose(r);
    RaiseFailure(kFailNoMemory, 0);
  } catch (...) {
    SfntReaderClose(r);
    throw;
  }
}

void SfntReaderClose(SfntGlyphReader* r) {
  for (auto* v : {&r->directory, &r->cmap, &r->head, &r->hhea, &r->loca, &r->hmtx, &r->name}) {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(*v);
  }
}

// Maps a code to a glyph number, 0 for none, and keeps it in currentGlyph. Subtables are tried in
// the order 4, 0, 6, 2, moving on while the answer is 0. They are chosen by format alone, without
// regard to platform or encoding.
int32_t SfntReaderCodeToGlyph(SfntGlyphReader* r, int32_t code) {
  if (r->cmap.size() < 4 || code < 0) return 0;
  Bytes c(r->cmap);
  const uint16_t count = c.u16At(2);
  // Indexed by format number, with -1 for a format not present. When two subtables share a format
  // the later one replaces the earlier.
  int64_t byFormat[7] = {-1, -1, -1, -1, -1, -1, -1};
  for (uint32_t i = 0; i < count; ++i) {
    const size_t rec = 4 + 8 * static_cast<size_t>(i);
    if (rec + 8 > c.n) break;
    // In 64 bits: an offset near 2^32 must not wrap past the check.
    const uint64_t at = c.u32At(rec + 4);
    if (at + 2 > c.n) continue;
    const uint16_t f = c.u16At(at);
    if (f == 0 || f == 2 || f == 4 || f == 6) byFormat[f] = static_cast<int64_t>(at);
  }
  const CaughtFailure caught = CatchFailure([&] {
    int32_t g = 0;
    if (byFormat[4] >= 0) g = GlyphOfFormat4(c, static_cast<size_t>(byFormat[4]), code);
    // Format 0 holds one byte per code after a 6 byte header, so it can answer for codes up to 255
    // only.
    if (!g && byFormat[0] >= 0 && code <= 255) {
      const size_t at = static_cast<size_t>(byFormat[0]) + 6 + static_cast<size_t>(code);
      g = at < c.n ? c.p[at] : 0;
    }
    if (!g && byFormat[6] >= 0 && code <= 255) {
      const size_t at = static_cast<size_t>(byFormat[6]);
      const uint16_t first = c.u16At(at + 6), n = c.u16At(at + 8);
      // The glyphs are a plain array that starts at the first code: with first 32, code 65 is
      // entry 33 and is read at 10 + 66 = 76 in the subtable.
      if (code >= first && code - first < n) g = c.u16At(at + 10 + 2 * static_cast<size_t>(code - first));
    }
    if (!g && byFormat[2] >= 0) g = GlyphOfFormat2(c, static_cast<size_t>(byFormat[2]), code);
    r->currentGlyph = g;
  });
  // A damaged map names no glyph.
  if (caught.failed) r->currentGlyph = 0;
  return r->currentGlyph;
}

// Draws the glyph for a code through the routines. An unmapped code draws glyph 0 and returns
// false, so the result tells whether the code was mapped and not whether anything was drawn.
bool SfntReaderWalkGlyph(SfntGlyphReader* r, int32_t code, const SfntDrawRoutines& routines, void* value) {
  r->currentCode = code;
  const int32_t glyph = SfntReaderCodeToGlyph(r, code);
  // The chain is shared by all readers on the thread, so each walk starts and fails with it empty.
  tChain.clear();
  try {
    const Glyph g = Decode(r, glyph, true);
    Walker{r, routines, value}.walk(g, Transform{}, 0);
  } catch (...) {
    tChain.clear();
    throw;
  }
  return glyph != 0;
}

bool SfntReaderAdvance(SfntGlyphReader* r, int32_t code, Fixed* width) {
  const int32_t glyph = SfntReaderCodeToGlyph(r, code);
  int64_t advance = 0;
  if (r->hhea.size() >= 36) {
    const uint16_t longCount = Bytes(r->hhea).u16At(34);
    if (longCount > 0) {
      // Glyphs past the long records share the last advance: with longCount 3, glyph 10 uses
      // record 2, at byte 8.
      const size_t at = 4 * static_cast<size_t>(std::min<int32_t>(glyph, longCount - 1));
      if (at + 2 <= r->hmtx.size()) advance = Bytes(r->hmtx).u16At(at);
    }
  }
  *width = Scale(r, advance * 65536);
  return glyph != 0;
}

// Answers as SfntReaderAdvance does: the value is set in either case, for glyph 0 when the code is
// unmapped, and the result tells whether the code has a glyph.
bool SfntReaderSideBearing(SfntGlyphReader* r, int32_t code, Fixed* sideBearing) {
  const int32_t glyph = SfntReaderCodeToGlyph(r, code);
  *sideBearing = Scale(r, static_cast<int64_t>(SideBearingOf(r, glyph)) * 65536);
  return glyph != 0;
}

// Gives the box stored in the glyph's header, in unscaled font units. The outline is decoded on
// the way, so a damaged one raises a failure here.
void SfntReaderGlyphBounds(SfntGlyphReader* r, int32_t glyph, int16_t bounds[4]) {
  tChain.clear();
  const Glyph g = Decode(r, glyph, false);
  bounds[0] = g.xMin;
  bounds[1] = g.yMin;
  bounds[2] = g.xMax;
  bounds[3] = g.yMax;
}

bool SfntReaderBounds(SfntGlyphReader* r, int32_t code, FixRect* bounds) {
  const int32_t glyph = SfntReaderCodeToGlyph(r, code);
  int16_t b[4];
  SfntReaderGlyphBounds(r, glyph, b);
  // The stored order is xMin, yMin, xMax, yMax, which fills left, bottom, right and top. The box
  // is not moved to the side bearing as drawn points are.
  bounds->left = Scale(r, b[0] * 65536LL);
  bounds->bottom = Scale(r, b[1] * 65536LL);
  bounds->right = Scale(r, b[2] * 65536LL);
  bounds->top = Scale(r, b[3] * 65536LL);
  return glyph != 0;
}

void SfntReaderGetName(SfntGlyphReader* r, int32_t platformID, int32_t encodingID, int32_t languageID,
                       int32_t nameID, int32_t size, char* buffer) {
  if (size < 1 || !buffer) return;
  // Ending the string first means that each later return without a match leaves an empty string.
  buffer[0] = 0;
  if (r->name.size() < 6) return;
  Bytes b(r->name);
  const uint16_t count = b.u16At(2), storage = b.u16At(4);
  // 0x7FFF as an asked value matches anything.
  auto match = [](int32_t asked, uint16_t v) { return asked == 0x7FFF || asked == v; };
  for (uint32_t i = 0; i < count; ++i) {
    const size_t rec = 6 + 12 * static_cast<size_t>(i);
    if (rec + 12 > r->name.size()) return;
    const uint16_t p = b.u16At(rec), e = b.u16At(rec + 2), l = b.u16At(rec + 4), id = b.u16At(rec + 6);
    if (!match(platformID, p) || !match(encodingID, e) || !match(languageID, l) || !match(nameID, id)) continue;
    const size_t at = static_cast<size_t>(storage) + b.u16At(rec + 10), len = b.u16At(rec + 8);
    // The first matching record decides: if its string lies outside the table the buffer stays
    // empty, and no later record is tried.
    if (at > r->name.size() || r->name.size() - at < len) return;
    std::string text = DecodeSfntName(p, e, r->name.data() + at, len);
    // One byte is kept for the terminator. A cut inside a character then moves back to its lead
    // byte: for 61 C3 A9 and size 3 the length drops from 2 to 1, and just the letter a is copied.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    // Never cut a UTF-8 sequence.
    while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return;
  }
}

int32_t SfntReaderTableLength(SfntGlyphReader* r, uint32_t tag) {
  const Entry e = FindEntry(r->directory, tag);
  // -1 means the table is missing, while 0 means it is present and empty. Longer lengths are
  // capped so that they cannot turn negative.
  return e.found ? static_cast<int32_t>(std::min<uint32_t>(e.length, INT32_MAX)) : -1;
}

// Copies part of a table into the buffer, which must have room for it. A count below 1 asks for
// the rest: length 100 at offset 40 gives 60 bytes. Asking for more than remains returns false and
// copies nothing.
bool SfntReaderReadTable(SfntGlyphReader* r, uint32_t tag, int32_t offset, int32_t count, void* buffer) {
  const Entry e = FindEntry(r->directory, tag);
  if (!e.found || offset < 0 || static_cast<uint32_t>(offset) > e.length) return false;
  const uint32_t rest = e.length - static_cast<uint32_t>(offset);
  const uint32_t n = count < 1 ? rest : static_cast<uint32_t>(count);
  if (n > rest) return false;
  const uint64_t base = (r->sourceFlags & kSfntSourceFromStart) ? r->fontOffset : e.offset;
  // A table the directory places past the end of the source cannot be read.
  std::vector<uint8_t> bytes;
  const CaughtFailure read = CatchFailure([&] { bytes = ReadSource(r, base + static_cast<uint32_t>(offset), n); });
  if (read.failed) {
    // Just the damaged-format failure turns into false; a file that cannot be read is still raised
    // to the caller.
    if (read.code != kFailUnknownFormat) RaiseFailure(read.code, read.value);
    return false;
  }
  // An empty vector may hold a null pointer, which must not be given to memcpy.
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return true;
}

}  // namespace kip
