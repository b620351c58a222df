// FreeType's grey rendering of a font file's glyph, the reference the
// windows' drawings are compared with, and the coverage comparison.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h), 0);
    if (FT_Load_Glyph(face_, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return pixels;
    if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return pixels;
    FT_Outline* outline = &face_->glyph->outline;
    // Unscaled points are font units; the rasterizer reads 26.6 pixels.
    const auto k = static_cast<FT_Fixed>(std::lround(scale * 64 * 65536));
    FT_Matrix m{k, 0, 0, k};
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
  // The same coverage, measured on a grid `factor` times finer and averaged
  // back onto the w x h pixels. The rasterizer flattens cubic curves
  // coarser than quadratic ones at small sizes (a round glyph made cubic
  // loses about 1% of its ink at 64 ppem); finer, both kinds come out at
  // their true area, so outlines of either kind compare fairly.
  std::vector<uint8_t> RenderFine(int glyphIndex, double scale, double ox, double oy, int w, int h, int factor) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h), 0);
    if (factor < 1 || FT_Load_Glyph(face_, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
      return pixels;
    if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return pixels;
    FT_Outline* outline = &face_->glyph->outline;
    const auto k = static_cast<FT_Fixed>(std::lround(scale * factor * 64 * 65536));
    FT_Matrix m{k, 0, 0, k};
    FT_Outline_Transform(outline, &m);
    FT_Outline_Translate(outline, static_cast<FT_Pos>(std::lround(ox * factor * 64)),
                         static_cast<FT_Pos>(std::lround(oy * factor * 64)));
    // Only the whole pixels the glyph touches are rendered.
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    const int x0 = std::max(0, static_cast<int>(std::floor(box.xMin / 64.0 / factor)));
    const int x1 = std::min(w, static_cast<int>(std::ceil(box.xMax / 64.0 / factor)));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.yMin / 64.0 / factor)));
    const int y1 = std::min(h, static_cast<int>(std::ceil(box.yMax / 64.0 / factor)));
    if (x1 <= x0 || y1 <= y0) return pixels;
    const int fw = (x1 - x0) * factor, fh = (y1 - y0) * factor;
    FT_Outline_Translate(outline, -static_cast<FT_Pos>(x0) * factor * 64, -static_cast<FT_Pos>(y0) * factor * 64);
    std::vector<uint8_t> fine(static_cast<size_t>(fw * fh), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(fh);
    bitmap.width = static_cast<unsigned>(fw);
    bitmap.pitch = fw;
    bitmap.buffer = fine.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Raster_Params params{};
    params.target = &bitmap;
    params.flags = FT_RASTER_FLAG_AA;
    FT_Outline_Render(lib_, outline, &params);
    // The fine rows run from the top of the window (row fh - 1 is y0).
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        int sum = 0;
        for (int j = 0; j < factor; ++j) {
          const uint8_t* row = fine.data() + static_cast<size_t>((fh - 1 - ((y - y0) * factor + j)) * fw);
          for (int i = 0; i < factor; ++i) sum += row[(x - x0) * factor + i];
        }
        pixels[static_cast<size_t>((h - 1 - y) * w + x)] = static_cast<uint8_t>(sum / (factor * factor));
      }
    return pixels;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// Coverage IoU: the sum of the smaller over the sum of the larger coverage.
inline double CoverageIoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double lo = 0, hi = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    lo += std::min(a[i], b[i]);
    hi += std::max(a[i], b[i]);
  }
  return hi == 0 ? 1.0 : lo / hi;
}

}  // namespace kip::testing
