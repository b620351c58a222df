// FreeType's view of a font file (see ft_ink.h).
#include "support/ft_ink.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_BITMAP_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>

namespace eng::testsupport {

// Opens a font with FreeType and reports what it draws: coverage canvases, exact bounds, outline
// direction and embedded bitmaps. If opening fails, the constructor returns early and the methods
// answer with their empty or failure value after testing face_. The loading methods share the
// face's one glyph slot and pixel size, so each call overwrites the state left by the one before,
// const or not. InkIoU compares two canvases from Ink.
InkFace::InkFace(const std::string& path, int faceIndex) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  library_ = library;
  // Outlines as drawn, without the CFF driver's stem darkening.
  FT_Bool noDarkening = 1;
  // The result is ignored, so a FreeType without the CFF driver still goes on to open the face.
  FT_Property_Set(library, "cff", "no-stem-darkening", &noDarkening);
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), faceIndex, &face) != 0) return;
  face_ = face;
}

// The face must go first: FT_Done_FreeType also discards the library's faces, and releasing one
// afterwards would touch freed memory.
InkFace::~InkFace() {
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int InkFace::GlyphCount() const { return face_ != nullptr ? static_cast<int>(face_->num_glyphs) : 0; }

std::string InkFace::GlyphName(int index) const {
  char name[256] = {};
  if (face_ == nullptr || !FT_HAS_GLYPH_NAMES(face_) || FT_Get_Glyph_Name(face_, static_cast<FT_UInt>(index), name, sizeof name) != 0)
    return {};
  return name;
}

// An interpreter of 0 draws the unhinted outline; another value selects that TrueType interpreter
// version and loads with monochrome hinting. The version is set on the library, so it stays in
// force for later calls.
std::vector<uint8_t> InkFace::Ink(int index, int ppem, int interpreter) const {
  if (face_ == nullptr) return {};
  FT_Library library = static_cast<FT_Library>(library_);
  if (interpreter != 0) {
    FT_UInt version = static_cast<FT_UInt>(interpreter);
    FT_Property_Set(library, "truetype", "interpreter-version", &version);
  }
  if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem)) != 0) return {};
  const FT_Int32 flags = FT_LOAD_NO_BITMAP | (interpreter == 0 ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_MONO);
  if (FT_Load_Glyph(face_, static_cast<FT_UInt>(index), flags) != 0) return {};
  if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return {};
  // The canvas is three ems square, and the outline is moved by one em each way, in 1/64 pixels,
  // so ink outside the em box is kept. At 20 ppem that is 60 by 60 pixels and a shift of 1280.
  const int size = 3 * ppem;
  std::vector<uint8_t> canvas(static_cast<size_t>(size) * size, 0);
  FT_Bitmap bitmap;
  FT_Bitmap_Init(&bitmap);
  bitmap.rows = static_cast<unsigned>(size);
  bitmap.width = static_cast<unsigned>(size);
  bitmap.pitch = size;
  bitmap.buffer = canvas.data();
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  bitmap.num_grays = 256;
  FT_Outline* outline = &face_->glyph->outline;
  FT_Outline_Translate(outline, ppem * 64, ppem * 64);
  if (FT_Outline_Get_Bitmap(library, outline, &bitmap) != 0) return {};
  return canvas;
}

// Measures in font units and takes the true extremes of the curves, not of their control points.
// The box is left untouched on false.
bool InkFace::Bounds(int index, long box[4]) const {
  if (face_ == nullptr || FT_Load_Glyph(face_, static_cast<FT_UInt>(index), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0)
    return false;
  if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face_->glyph->outline.n_points == 0) return false;
  FT_BBox b;
  if (FT_Outline_Get_BBox(&face_->glyph->outline, &b) != 0) return false;
  box[0] = b.xMin;
  box[1] = b.yMin;
  box[2] = b.xMax;
  box[3] = b.yMax;
  return true;
}

// Gives FreeType's FT_Orientation value, or -1 when the glyph fails to load or has no points.
int InkFace::Orientation(int index) const {
  if (face_ == nullptr || FT_Load_Glyph(face_, static_cast<FT_UInt>(index), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0)
    return -1;
  if (face_->glyph->outline.n_points == 0) return -1;
  return FT_Outline_Get_Orientation(&face_->glyph->outline);
}

bool InkFace::EmbeddedBitmap(int index, int ppem, Strike* out) const {
  if (face_ == nullptr || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem)) != 0) return false;
  if (FT_Load_Glyph(face_, static_cast<FT_UInt>(index), FT_LOAD_DEFAULT) != 0) return false;
  const FT_GlyphSlot slot = face_->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
  out->rows.clear();
  for (unsigned y = 0; y < slot->bitmap.rows; ++y) {
    std::string row;
    // Pixels are packed eight to a byte, highest bit first: x = 10 is bit 5 of byte 1 in its row.
    for (unsigned x = 0; x < slot->bitmap.width; ++x)
      row += (slot->bitmap.buffer[y * static_cast<unsigned>(slot->bitmap.pitch) + x / 8] >> (7 - x % 8)) & 1 ? '#' : '.';
    out->rows.push_back(row);
  }
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->advance = static_cast<int>(slot->advance.x >> 6);
  return true;
}

// Sums the darker and the lighter value per pixel, so partial coverage counts. Two blank canvases
// score 1.0, and so do two empty vectors, which Ink returns on failure; callers must tell these
// apart.
double InkIoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 0.0;
  uint64_t both = 0, either = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    both += std::min(a[i], b[i]);
    either += std::max(a[i], b[i]);
  }
  return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

}  // namespace eng::testsupport
