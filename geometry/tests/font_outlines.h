// Glyph outlines of real fonts, read with FreeType in font units, as cubic
// contours (quadratic pieces raised exactly), and built into engine paths.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <string>
#include <vector>

#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/paths.h"

namespace kip::geomtest {

struct FontContour {
  GeomPoint start;
  std::vector<GeomCubic> cubics;  // each from the previous end
};
using FontGlyph = std::vector<FontContour>;

struct FontOutlines {
  std::vector<FontGlyph> glyphs;  // by glyph index
  std::vector<GeomRect> pointBoxes;  // the box of every outline point
  std::vector<uint32_t> charToGlyph;  // for the characters tests ask about
  std::vector<bool> composite;  // by glyph index: built of other glyphs
  double unitsPerEm = 1000;
  bool ok = false;
};

namespace detail {

// Walks the outline's points and tags itself: FT_Outline_Decompose rounds
// the implied on-curve midpoints between two quadratic controls to whole
// units, which moves the curve off the font's own outline.
inline void Decompose(const FT_Outline& o, FontGlyph& glyph) {
  auto point = [&](int i) { return GeomPoint{double(o.points[i].x), double(o.points[i].y)}; };
  auto tag = [&](int i) { return FT_CURVE_TAG(o.tags[i]); };
  auto mid = [](GeomPoint a, GeomPoint b) { return GeomPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    if (last < first || last >= o.n_points) return;
    GeomPoint start;
    int i = first, end = last;
    if (tag(first) == FT_CURVE_TAG_ON) {
      start = point(first);
      i = first + 1;
    } else if (tag(last) == FT_CURVE_TAG_ON) {
      start = point(last);
      end = last - 1;
    } else {
      start = mid(point(first), point(last));
    }
    FontContour contour{start, {}};
    GeomPoint at = start;
    auto line = [&](GeomPoint e) {
      contour.cubics.push_back({at, e, e, e});
      at = e;
    };
    auto conic = [&](GeomPoint q, GeomPoint e) {
      const GeomPoint c1{at.x + 2.0 / 3.0 * (q.x - at.x), at.y + 2.0 / 3.0 * (q.y - at.y)};
      const GeomPoint c2{e.x + 2.0 / 3.0 * (q.x - e.x), e.y + 2.0 / 3.0 * (q.y - e.y)};
      contour.cubics.push_back({at, c1, c2, e});
      at = e;
    };
    auto pointOrStart = [&](int k) { return k <= end ? point(k) : start; };
    bool closed = false;
    while (i <= end && !closed) {
      if (tag(i) == FT_CURVE_TAG_ON) {
        line(point(i++));
      } else if (tag(i) == FT_CURVE_TAG_CONIC) {
        GeomPoint q = point(i++);
        for (;;) {
          if (i > end) {
            conic(q, start);
            closed = true;
            break;
          }
          if (tag(i) == FT_CURVE_TAG_ON) {
            conic(q, point(i++));
            break;
          }
          const GeomPoint next = point(i++);
          conic(q, mid(q, next));
          q = next;
        }
      } else {
        const GeomPoint c1 = point(i), c2 = pointOrStart(i + 1), e = pointOrStart(i + 2);
        contour.cubics.push_back({at, c1, c2, e});
        at = e;
        if (i + 2 > end) closed = true;
        i += 3;
      }
    }
    if (!(at == start)) line(start);
    glyph.push_back(std::move(contour));
    first = last + 1;
  }
}

}  // namespace detail

// Reads every glyph of face `index` of the font file.
inline FontOutlines LoadFontOutlines(const std::string& file, const std::vector<uint32_t>& chars,
                                     int index = 0, int maxGlyphs = 1 << 30) {
  FontOutlines out;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return out;
  FT_Face face;
  if (FT_New_Face(lib, file.c_str(), index, &face)) {
    FT_Done_FreeType(lib);
    return out;
  }
  const int count = std::min<int>(face->num_glyphs, maxGlyphs);
  if (face->units_per_EM > 0) out.unitsPerEm = face->units_per_EM;
  out.glyphs.resize(count);
  out.pointBoxes.resize(count);
  out.composite.resize(count);
  for (int g = 0; g < count; ++g) {
    if (!FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE | FT_LOAD_NO_BITMAP)) {
      out.composite[g] = face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE;
    }
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    detail::Decompose(face->glyph->outline, out.glyphs[g]);
    if (face->glyph->outline.n_points > 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      out.pointBoxes[g] = {double(box.xMin), double(box.yMin), double(box.xMax), double(box.yMax)};
    }
  }
  for (uint32_t c : chars) out.charToGlyph.push_back(FT_Get_Char_Index(face, c));
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  out.ok = true;
  return out;
}

// The engine contour made from each font contour (null when the insertion
// rule left nothing of it), in the order of the font.
struct BuiltGlyph {
  GeomPath* path = nullptr;
  std::vector<GeomContour*> contours;
};

// Builds a glyph into a new path; every cubic the insertion rule split is
// reported to onSplit (the normalised source, the parameter, the segment
// holding the first piece).
template <typename OnSplit>
BuiltGlyph BuildGlyph(const FontGlyph& glyph, OnSplit&& onSplit) {
  BuiltGlyph b;
  b.path = NewGeomPath();
  for (const FontContour& c : glyph) {
    GeomPathMoveTo(b.path, c.start.x, c.start.y);
    GeomContour* contour = b.path->contours;
    for (const GeomCubic& q : c.cubics) {
      const int32_t before = contour->segmentCount;
      GeomSegment* last = contour->last;
      const GeomPoint from = last->end;
      GeomPathCurveTo(b.path, q.p1.x, q.p1.y, q.p2.x, q.p2.y, q.p3.x, q.p3.y);
      if (contour->segmentCount == before + 2) {
        GeomCubic src{from, q.p1, q.p2, q.p3};
        GeomCubicNormalizeInsert(src);
        onSplit(src, GeomCubicSplitParam(src), last->next);
      }
    }
    const int32_t before = b.path->contourCount;
    GeomPathClose(b.path);
    b.contours.push_back(b.path->contourCount == before ? b.path->contours : nullptr);
  }
  return b;
}

inline BuiltGlyph BuildGlyph(const FontGlyph& glyph) {
  return BuildGlyph(glyph, [](const GeomCubic&, double, const GeomSegment*) {});
}

}  // namespace kip::geomtest
