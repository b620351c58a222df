// A character's closed contours as FreeType renders them, the reference
// the road tests compare the windows' drawings and the files' glyphs with.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <vector>

#include "kip/testing/character_outline.h"

namespace kip::testing {

// Into a w x h box (row 0 at the top), anti-aliased: s pixels per internal
// unit, the character's origin at (ox, oy) pixels from the box's left and
// bottom.
inline std::vector<uint8_t> RenderCharacterContours(Obj character, double s, double ox, double oy, int w, int h) {
  CharacterOutline contours = CharacterContours(character, s, ox, oy);
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h), 0);
  if (contours.points.empty()) return pixels;
  FT_Outline outline = contours.Outline();
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return pixels;
  pixels = RenderOutlineGrey(lib, &outline, w, h);
  FT_Done_FreeType(lib);
  return pixels;
}

}  // namespace kip::testing
