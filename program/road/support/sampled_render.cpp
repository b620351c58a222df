// FreeType's glyph sampled as the printing tests measure their pages.
#include "road/support/sampled_render.h"

#include FT_OUTLINE_H

#include <cmath>

namespace kip::testing {

// Draws the outline once as a one-bit bitmap four times the box's size each way, then turns every
// 4 x 4 block into one grey byte. A glyph that fails to load or has no outline gives a blank box
// of full size.
std::vector<uint8_t> RenderSampled(FT_Face ft, int gid, double perUnit, double ox, double oy, int w, int h) {
  constexpr int kSub = 4;
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  if (FT_Load_Glyph(ft, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return out;
  FT_Outline* outline = &ft->glyph->outline;
  // A 16.16 factor from font units to 26.6 sub-pixels: at perUnit 0.064, 1000 units become 16384,
  // which is 256 sub-pixels or 64 pixels.
  const auto k = static_cast<FT_Fixed>(std::lround(perUnit * kSub * 64 * 65536));
  FT_Matrix m{k, 0, 0, k};
  FT_Outline_Transform(outline, &m);
  FT_Outline_Translate(outline, static_cast<FT_Pos>(std::lround(ox * kSub * 64)),
                       static_cast<FT_Pos>(std::lround(oy * kSub * 64)));
  // Otherwise the raster could add pixels where a thin stem covers no sample centre.
  outline->flags |= FT_OUTLINE_IGNORE_DROPOUTS;
  const int W = w * kSub, H = h * kSub, pitch = (W + 7) / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(pitch) * static_cast<size_t>(H), 0);
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(H);
  bitmap.width = static_cast<unsigned>(W);
  // Positive, so the top row comes first, though oy counts up from the bottom.
  bitmap.pitch = pitch;
  bitmap.buffer = bits.data();
  bitmap.num_grays = 2;
  bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
  FT_Raster_Params params{};
  params.target = &bitmap;
  FT_Outline_Render(ft->glyph->library, outline, &params);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int on = 0;
      for (int j = 0; j < kSub; ++j)
        for (int i = 0; i < kSub; ++i) {
          const int sx = x * kSub + i, sy = y * kSub + j;
          on += (bits[static_cast<size_t>(sy) * pitch + sx / 8] >> (7 - sx % 8)) & 1;
        }
      // Rounds down: 8 of 16 samples give 127, all 16 give 255.
      out[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(on * 255 / (kSub * kSub));
    }
  return out;
}

}  // namespace kip::testing
