// FreeType's view of a font file for the TrueType build tests: ink of a
// glyph on a fixed canvas (so two fonts' glyphs line up), exact bounds in
// font units, orientation and glyph names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FT_FaceRec_;

namespace eng::testsupport {

class InkFace {
 public:
  explicit InkFace(const std::string& path, int faceIndex = 0);
  ~InkFace();
  InkFace(const InkFace&) = delete;
  InkFace& operator=(const InkFace&) = delete;
  bool ok() const { return face_ != nullptr; }
  int GlyphCount() const;
  std::string GlyphName(int index) const;

  // Gray ink (0 .. 255) of glyph `index` at `ppem` on a canvas of
  // 3 × ppem squared with the glyph origin at (ppem, ppem); hinting with
  // interpreter 35 or 40, or none (interpreter 0).  Empty on failure.
  std::vector<uint8_t> Ink(int index, int ppem, int interpreter) const;
  // The exact box in font units (FT_Outline_Get_BBox of the unscaled
  // outline), false for an empty glyph or a failure.
  bool Bounds(int index, long box[4]) const;
  // FT_Outline_Get_Orientation of the unscaled outline (-1 empty).
  int Orientation(int index) const;
  // The embedded bitmap of glyph `index` at `ppem` (false when FreeType
  // has none there): rows top to bottom as '#' and '.', its left and top
  // bearings and advance in pixels.
  struct Strike {
    std::vector<std::string> rows;
    int left = 0, top = 0, advance = 0;
  };
  bool EmbeddedBitmap(int index, int ppem, Strike* out) const;

 private:
  void* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
};

// Intersection over union of two canvases' ink, each pixel counting its
// coverage (the sum of the smaller values over the sum of the larger); 1
// when both are empty.
double InkIoU(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace eng::testsupport
