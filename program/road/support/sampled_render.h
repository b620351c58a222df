// FreeType's glyph sampled as the printing tests measure their pages.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

namespace kip::testing {

// The glyph as the pages are measured: sampled at pixel centres four times
// as finely in each direction (no anti-aliasing, no dropout control) and
// averaged over 4 x 4, so that small sizes are compared with what that
// sampling can show (exact coverage differs from it by 4 % at 12 points,
// 13 % at 4).  Scale, origin and box as FreeTypeFace::Render takes them.
// Built optimised (tests' support code): the pages hold millions of pixels.
std::vector<uint8_t> RenderSampled(FT_Face ft, int gid, double perUnit, double ox, double oy, int w, int h);

}  // namespace kip::testing
