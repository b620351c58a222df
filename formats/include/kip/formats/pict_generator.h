// PICTGenerator: a run of glyphs laid out as a picture.
//
// The layout sets the glyphs in lines at a size (pixels a em): the first
// pen at (20, -(ascent x scale) - 20) with y up, kerned by the font's pairs,
// a new line (one ascent lower) before a glyph that would pass 1656 and at
// the line-break code 4109.  The frame is the widest pen reached by the
// lowest baseline.  With the bitmap flag the caller draws the laid-out
// glyphs (the application draws them through its painter); without it the
// picture file is the 540-byte "GWRD" header alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kPictureLineBreak = 4109;
constexpr double kPictureWrap = 1656.0;
constexpr int16_t kPictureAlsoEPS = 0x4;
constexpr int16_t kPictureBitmap = 0x8;

// The picture option record (its own type: the file of GenerateFont is a
// separate argument, never read from the codes).
struct PictureOptions {
  std::vector<int32_t> codes;       // used when characters is empty
  std::vector<Obj> characters;      // glyphs to lay out
  bool useCharacters = false;
  Fixed size = 100 << 16;
  int16_t flags = 0;
};

struct PictureGlyph {
  Obj character = nullptr;
  int32_t number = 0;
  double x = 0, y = 0;  // the pen, y up (negative below the top)
};
struct PictureLayout {
  std::vector<PictureGlyph> glyphs;
  double scale = 0;
  int32_t right = 0, bottom = 0;  // the frame, whole units
};

// No codes and no characters: every glyph of the font.  Codes the font has
// no glyph for are passed over.
PictureLayout PICTLayout(Obj font, const PictureOptions& options);
// The picture file's header: 540 bytes, "GWRD" and 72 at 140 and 148.
std::string PICTHeader();
// Writes the header file beside path and renames it over path.
void PICTGeneratorGenerateFont(Obj font, const std::string& path, const PictureOptions& options);

}  // namespace kip
