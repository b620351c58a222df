// A character's closed contours as FreeType renders them, the reference
// the road tests compare the windows' drawings and the files' glyphs with.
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

// Into a w x h box (row 0 at the top), anti-aliased: s pixels per internal
// unit, the character's origin at (ox, oy) pixels from the box's left and
// bottom.
inline std::vector<uint8_t> RenderCharacterContours(Obj character, double s, double ox, double oy, int w, int h) {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  Obj list = Send<sel::GetPathList_t>(TagDictGet(character, tag::path));
  auto add = [&](const PathPoint& p, char tag) {
    points.push_back(FT_Vector{static_cast<FT_Pos>(std::lround((FixedToDouble(p.x) * s + ox) * 64)),
                               static_cast<FT_Pos>(std::lround((FixedToDouble(p.y) * s + oy) * 64))});
    tags.push_back(tag);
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
    ends.push_back(static_cast<short>(points.size() - 1));
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h), 0);
  if (points.empty()) return pixels;
  FT_Outline outline{};
  outline.n_contours = static_cast<short>(ends.size());
  outline.n_points = static_cast<short>(points.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = ends.data();
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return pixels;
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
  FT_Outline_Render(lib, &outline, &params);
  FT_Done_FreeType(lib);
  return pixels;
}

}  // namespace kip::testing
