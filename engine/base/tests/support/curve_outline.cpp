/*
 * Reads glyph outlines through FreeType in font units and recasts them as raw points, drawing
 * segments or contour nodes; it also measures how far a glyph reaches in x at one height by
 * rasterizing a thin row. A raw outline is a copy, so the two static converters need no face.
 * Loading and scanning share the face's single glyph slot, and scanning rescales the points there,
 * so each of them loads the glyph afresh. If the library or the font fails to open, the handles
 * stay null and those calls return false.
 */
#include "curve_outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace eng::testsupport {
namespace {

FT_Library Lib(void* p) { return static_cast<FT_Library>(p); }
FT_Face Face(void* p) { return static_cast<FT_Face>(p); }

// Without scaling FreeType reports point coordinates as whole font units, not 26.6 pixels, and no
// pixel size has to be set first.
constexpr int kLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Pixels per font unit of the scanline raster: fine in y, so that the one
// row sampled is a thin band, and fine enough in x.
constexpr long kScaleX = 16;
// One pixel row is 1/64 of a font unit high.
constexpr long kScaleY = 64;

struct SpanRange {
  bool any = false;
  int minX = 0;
  int maxX = 0;
};

// Called by the rasterizer with the spans of a row. x + len is one past the last pixel, so maxX is
// an exclusive edge and maxX - minX is a width.
void CollectSpans(int y, int count, const FT_Span* spans, void* user) {
  auto* r = static_cast<SpanRange*>(user);
  if (y != 0) return;
  for (int i = 0; i < count; ++i) {
    if (spans[i].coverage == 0) continue;
    const int x0 = spans[i].x;
    const int x1 = spans[i].x + spans[i].len;
    if (!r->any) {
      r->any = true;
      r->minX = x0;
      r->maxX = x1;
    } else {
      r->minX = std::min(r->minX, x0);
      r->maxX = std::max(r->maxX, x1);
    }
  }
}

}  // namespace

CurveOutlineFace::CurveOutlineFace(const std::string& path, int faceIndex) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), faceIndex, &face) == 0) face_ = face;
}

// The face goes first: FT_Done_FreeType also destroys the faces of its library, so the reverse
// order would release the face twice.
CurveOutlineFace::~CurveOutlineFace() {
  if (face_) FT_Done_Face(Face(face_));
  if (library_) FT_Done_FreeType(Lib(library_));
}

int CurveOutlineFace::GlyphCount() const { return face_ ? static_cast<int>(Face(face_)->num_glyphs) : 0; }

int CurveOutlineFace::XHeight() const {
  if (!face_) return 0;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Face(face_), FT_SFNT_OS2));
  // The sxHeight field exists from version 2 of the OS/2 table on.
  return os2 != nullptr && os2->version >= 2 ? os2->sxHeight : 0;
}

bool CurveOutlineFace::Load(int index, RawOutline* out) {
  *out = RawOutline();
  if (!face_ || FT_Load_Glyph(Face(face_), static_cast<FT_UInt>(index), kLoadFlags) != 0) return false;
  const FT_GlyphSlot slot = Face(face_)->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  const FT_Outline& o = slot->outline;
  for (int i = 0; i < o.n_points; ++i) {
    out->points.emplace_back(static_cast<int32_t>(o.points[i].x), static_cast<int32_t>(o.points[i].y));
    // FT_CURVE_TAG keeps the low two bits, whose values match RawOutline::Tag.
    out->tags.push_back(static_cast<uint8_t>(FT_CURVE_TAG(o.tags[i])));
  }
  for (int c = 0; c < o.n_contours; ++c) out->ends.push_back(o.contours[c]);
  return true;
}

// On (0,0), off (100,0), off (100,100), on (0,100) gives a move, a quadratic ending at the implied
// (100,50), a quadratic ending at (0,100) and the closing line.
std::vector<OutlineSegment> CurveOutlineFace::Segments(const RawOutline& o) {
  std::vector<OutlineSegment> segs;
  int first = 0;
  for (int end : o.ends) {
    const int n = end - first + 1;
    // An empty contour ends at first - 1, so first already stands at the next contour.
    if (n <= 0) continue;
    auto pt = [&](int i) { return o.points[first + (i % n)]; };
    auto tag = [&](int i) { return o.tags[first + (i % n)]; };
    // Start at an on-curve point; a contour of off-curve points only starts
    // at the midpoint of its last and first points.
    int s = 0;
    while (s < n && tag(s) != RawOutline::kOn) ++s;
    IPOINT start;
    if (s < n) {
      start = pt(s);
    } else {
      s = 0;
      start = IPOINT((pt(n - 1).x + pt(0).x) / 2, (pt(n - 1).y + pt(0).y) / 2);
      s = -1;  // every point follows the implied start
    }
    OutlineSegment move;
    move.kind = 0;
    move.p[0] = start;
    segs.push_back(move);
    IPOINT cur = start;
    int i = s + 1;
    // stop is where the start point comes round again. With n = 5 and s = 2, i runs from 3 to 7
    // and 7 closes; with the implied start, s = -1 and n = 4, i runs over 0 to 3 and 4 closes.
    const int stop = s + n + (s < 0 ? 1 : 0);
    while (i <= stop) {
      const bool closing = i == stop;
      const IPOINT p = closing ? start : pt(i);
      const uint8_t t = closing ? uint8_t{RawOutline::kOn} : tag(i);
      if (t == RawOutline::kOn) {
        if (p != cur) {
          OutlineSegment l;
          l.kind = 1;
          l.p[0] = cur;
          l.p[1] = p;
          segs.push_back(l);
        }
        cur = p;
        ++i;
      } else if (t == RawOutline::kCubic) {
        OutlineSegment c;
        c.kind = 3;
        c.p[0] = cur;
        c.p[1] = p;
        c.p[2] = pt(i + 1);
        // A cubic that runs out of points ends at the start; i then moves past stop, so no closing
        // line follows.
        c.p[3] = i + 2 >= stop ? start : pt(i + 2);
        segs.push_back(c);
        cur = c.p[3];
        i += 3;
      } else {
        const bool nextIsEnd = i + 1 >= stop;
        const IPOINT q = nextIsEnd ? start : pt(i + 1);
        const bool nextOn = nextIsEnd || tag(i + 1) == RawOutline::kOn;
        OutlineSegment c;
        c.kind = 2;
        c.p[0] = cur;
        c.p[1] = p;
        c.p[2] = nextOn ? q : IPOINT((p.x + q.x) / 2, (p.y + q.y) / 2);
        segs.push_back(c);
        cur = c.p[2];
        // An on-curve end is consumed with its control point. After an implied midpoint i moves by
        // one, since the next off-curve point is still needed as the control of the following
        // piece.
        i += nextOn ? 2 : 1;
      }
    }
    first = end + 1;
  }
  return segs;
}

// Gives each master the same points. The closing line is left implied: a contour whose last point
// differs from its start gets no node for the way back.
void CurveOutlineFace::BuildContour(const RawOutline& o, CONTOUR* out) {
  const int masters = out->Masters();
  auto append = [&](int header, std::initializer_list<IPOINT> pts) {
    NODEBUFFER buffer;
    NODE* node = buffer.AsNode();
    *node = NODE(masters, header, nullptr);
    int k = 0;
    // Points arrive in storage order, so a cubic lists its end point before its two controls.
    for (const IPOINT& p : pts) node->SetPointAllMasters(masters, SPOINT::FromIPOINT(p), k++);
    out->AppendNode(node);
  };
  int first = 0;
  for (int end : o.ends) {
    const int n = end - first + 1;
    if (n <= 0) continue;
    auto pt = [&](int i) { return o.points[first + (i % n)]; };
    auto tag = [&](int i) { return o.tags[first + (i % n)]; };
    int s = 0;
    while (s < n && tag(s) != RawOutline::kOn) ++s;
    if (s == n) {
      // Off-curve points only: start at the (rounded) implied midpoint.
      append(kNodeMove, {IPOINT((pt(n - 1).x + pt(0).x) / 2, (pt(n - 1).y + pt(0).y) / 2)});
      for (int i = 0; i < n; ++i) append(kNodeOffCurve, {pt(i)});
      first = end + 1;
      continue;
    }
    append(kNodeMove, {pt(s)});
    for (int i = s + 1; i < s + n;) {
      if (tag(i) == RawOutline::kOn) {
        append(kNodeLine, {pt(i)});
        ++i;
      } else if (tag(i) == RawOutline::kCubic) {
        const IPOINT endPt = i + 2 >= s + n ? pt(s) : pt(i + 2);
        append(kNodeCurve, {endPt, pt(i), pt(i + 1)});
        i += 3;
      } else {
        append(kNodeOffCurve, {pt(i)});
        ++i;
      }
    }
    first = end + 1;
  }
}

bool CurveOutlineFace::Scanline(int index, int y, double* minX, double* maxX) {
  if (!face_ || FT_Load_Glyph(Face(face_), static_cast<FT_UInt>(index), kLoadFlags) != 0) return false;
  const FT_GlyphSlot slot = Face(face_)->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return false;
  FT_Outline& o = slot->outline;
  // Font units to 26.6 pixels: row 0 is the band around height y.
  long xMin = 0;
  long xMax = 0;
  for (int i = 0; i < o.n_points; ++i) {
    o.points[i].x = o.points[i].x * kScaleX * 64;
    // The added 32 is half a pixel and puts height y in the middle of row 0, which so spans y -
    // 1/128 to y + 1/128. For y = 100, a point at 101 lands at 64 * 64 + 32 = 4128.
    o.points[i].y = (o.points[i].y - y) * kScaleY * 64 + 32;
    // The division truncates toward zero, so a spare pixel on each side keeps the outline inside
    // the clip box.
    xMin = std::min(xMin, o.points[i].x / 64 - 1);
    xMax = std::max(xMax, o.points[i].x / 64 + 1);
  }
  SpanRange range;
  FT_Raster_Params params{};
  params.source = &o;
  // Direct mode sends spans to the callback instead of filling a bitmap, and the clip box limits
  // the work to row 0.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = CollectSpans;
  params.user = &range;
  params.clip_box.xMin = xMin;
  params.clip_box.xMax = xMax;
  params.clip_box.yMin = 0;
  params.clip_box.yMax = 1;
  if (FT_Outline_Render(Lib(library_), &o, &params) != 0 || !range.any) return false;
  *minX = static_cast<double>(range.minX) / kScaleX;
  *maxX = static_cast<double>(range.maxX) / kScaleX;
  return true;
}

}  // namespace eng::testsupport
