// FreeType's grey rendering of a font file's glyph, the reference the
// windows' drawings are compared with (InkIoU compares the coverage).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/testing/freetype_area.h"  // InkIoU, the coverage comparison

namespace kip::testing {

// A glyph rendered into a w x h box (row 0 at the top): scale pixels per
// font unit, the glyph origin at (ox, oy) pixels from the box's left and
// bottom; unhinted, anti-aliased.
class FreeTypeFace {
 public:
  explicit FreeTypeFace(const std::string& path, int member = 0) {
    if (FT_Init_FreeType(&lib_) == 0) FT_New_Face(lib_, path.c_str(), member, &face_);
  }
  ~FreeTypeFace() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;
  bool ok() const { return face_ != nullptr; }
  // The glyph the font's character map gives a character code (0: none).
  int GlyphOf(unsigned long code) const { return face_ ? static_cast<int>(FT_Get_Char_Index(face_, code)) : 0; }
  std::vector<uint8_t> Render(int glyphIndex, double scale, double ox, double oy, int w, int h) {
    return RenderWith(glyphIndex, scale, false, ox, oy, w, h);
  }
  // The same with the glyph turned a quarter counter-clockwise about its
  // origin first ((x, y) becomes (-y, x)): vertical text laid on its side.
  std::vector<uint8_t> RenderTurned(int glyphIndex, double scale, double ox, double oy, int w, int h) {
    return RenderWith(glyphIndex, scale, true, ox, oy, w, h);
  }
  // FreeType's vertical layout of a glyph in font units: its vertical
  // advance (0 when the glyph does not load).
  long VerticalAdvance(int glyphIndex) {
    if (!face_ || FT_Load_Glyph(face_, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                                                       FT_LOAD_VERTICAL_LAYOUT) != 0)
      return 0;
    return face_->glyph->metrics.vertAdvance;
  }

 private:
  std::vector<uint8_t> RenderWith(int glyphIndex, double scale, bool turned, double ox, double oy, int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h), 0);
    if (FT_Load_Glyph(face_, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return pixels;
    if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return pixels;
    FT_Outline* outline = &face_->glyph->outline;
    // Unscaled points are font units; the rasterizer reads 26.6 pixels.
    const auto k = static_cast<FT_Fixed>(std::lround(scale * 64 * 65536));
    FT_Matrix m = turned ? FT_Matrix{0, -k, k, 0} : FT_Matrix{k, 0, 0, k};
    FT_Outline_Transform(outline, &m);
    FT_Outline_Translate(outline, static_cast<FT_Pos>(std::lround(ox * 64)), static_cast<FT_Pos>(std::lround(oy * 64)));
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
    FT_Outline_Render(lib_, outline, &params);
    return pixels;
  }

  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace kip::testing
