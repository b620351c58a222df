// Test-only access to FreeType, the oracle for the engine's rasters and
// outlines.  Not part of the engine library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng::testsupport {

// A glyph rendered by FreeType in mono mode, in FreeType's own polarity:
// 1 is ink, rows top to bottom, most significant bit first.
struct MonoGlyph {
  int width = 0;
  int rows = 0;
  int pitch = 0;
  std::vector<uint8_t> bits;

  bool Ink(int x, int y) const { return (bits[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8)) & 1; }
};

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const std::string& path, int faceIndex = 0);
  ~FreeTypeFace();
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  bool ok() const { return face_ != nullptr; }
  int GlyphCount() const;
  // Renders glyph `index` at `pixels` per em; false when FreeType fails.
  bool RenderMono(int index, int pixels, MonoGlyph* out);

 private:
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
};

}  // namespace eng::testsupport
