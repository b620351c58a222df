// A character's closed contours as a FreeType outline: each triple's anchor
// on the curve and its two controls as cubic controls, so FreeType draws
// exactly the editor's cubics.  Header only: the including test links the
// model and FreeType.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"

namespace kip::testing {

struct CharacterOutline {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  // A view of the vectors (valid while they are not changed).
  FT_Outline Outline() {
    FT_Outline o{};
    o.n_contours = static_cast<short>(ends.size());
    o.n_points = static_cast<short>(points.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = ends.data();
    return o;
  }
};

// In 26.6 pixels: s pixels per internal unit, the character's origin at
// (ox, oy) pixels.
inline CharacterOutline CharacterContours(Obj character, double s, double ox, double oy) {
  CharacterOutline out;
  Obj list = Send<sel::GetPathList_t>(TagDictGet(character, tag::path));
  auto add = [&](const PathPoint& p, char tag) {
    out.points.push_back(FT_Vector{static_cast<FT_Pos>(std::lround((FixedToDouble(p.x) * s + ox) * 64)),
                                   static_cast<FT_Pos>(std::lround((FixedToDouble(p.y) * s + oy) * 64))});
    out.tags.push_back(tag);
  };
  for (int32_t i = 0; list && i < MListSize(list); ++i) {
    Obj contour = MListAt(list, i);
    if (!contour || !Send<sel::IsClosed_t>(contour)) continue;
    const int32_t n = Send<sel::PathCountTriples_t>(contour);
    std::vector<PathTriple> t(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) Send<sel::PathGetTriple_t>(contour, k, &t[static_cast<size_t>(k)]);
    for (int32_t k = 0; k < n; ++k) {
      add(t[static_cast<size_t>(k)].anchor, FT_CURVE_TAG_ON);
      add(t[static_cast<size_t>(k)].out, FT_CURVE_TAG_CUBIC);
      add(t[static_cast<size_t>((k + 1) % n)].in, FT_CURVE_TAG_CUBIC);
    }
    if (n > 0) out.ends.push_back(static_cast<short>(out.points.size() - 1));
  }
  return out;
}

// An outline already in 26.6 pixels, drawn anti-aliased into a w x h grey
// box (row 0 at the top).
inline std::vector<uint8_t> RenderOutlineGrey(FT_Library library, FT_Outline* outline, int w, int h) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(h);
  bitmap.width = static_cast<unsigned>(w);
  bitmap.pitch = w;
  bitmap.buffer = pixels.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &bitmap;
  params.flags = FT_RASTER_FLAG_AA;
  FT_Outline_Render(library, outline, &params);
  return pixels;
}

}  // namespace kip::testing
