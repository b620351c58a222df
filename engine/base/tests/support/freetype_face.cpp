#include "freetype_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

namespace eng::testsupport {

FreeTypeFace::FreeTypeFace(const std::string& path, int faceIndex) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  library_ = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), faceIndex, &face) == 0) face_ = face;
}

FreeTypeFace::~FreeTypeFace() {
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int FreeTypeFace::GlyphCount() const {
  return face_ == nullptr ? 0 : static_cast<int>(static_cast<FT_Face>(face_)->num_glyphs);
}

bool FreeTypeFace::RenderMono(int index, int pixels, MonoGlyph* out) {
  FT_Face face = static_cast<FT_Face>(face_);
  if (face == nullptr || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(index), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    return false;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
  out->width = static_cast<int>(bitmap.width);
  out->rows = static_cast<int>(bitmap.rows);
  out->pitch = std::abs(bitmap.pitch);
  out->bits.assign(static_cast<size_t>(out->pitch) * out->rows, 0);
  for (int y = 0; y < out->rows; ++y) {
    // A negative pitch stores the rows bottom-up.
    const int source = bitmap.pitch >= 0 ? y : out->rows - 1 - y;
    for (int i = 0; i < out->pitch; ++i) {
      out->bits[static_cast<size_t>(y) * out->pitch + i] = bitmap.buffer[source * out->pitch + i];
    }
  }
  return true;
}

}  // namespace eng::testsupport
