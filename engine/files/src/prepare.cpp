// Finishing a font read from a Type 1 file: vertical metrics and the values
// the editor expects of an imported font.
#include <cmath>
#include <cstdint>

#include "kip/engine/files/files.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"
#include "kip/engine/rects.h"

namespace eng {
namespace {

int16_t Clamp16(double v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

}  // namespace

void DeriveVerticalMetrics(FONT* font, bool adjust) {
  if (font == nullptr) return;
  const MASTERINFO& master = font->masters.Get(0);
  const double em = font->info.unitsPerEm;
  const int32_t ascender = master.ascender;
  const int32_t descender = master.descender > 0 ? 0 : master.descender;
  double gap = RoundHalfDown(1.2 * em - (ascender - descender));
  if (gap < 0) gap = 0;

  // The union of the glyphs' exact bounds, the top clamped to at least 0
  // and the bottom to at most 0, and the root-mean-square top and bottom.
  int64_t n = 0;
  double sumTop = 0, sumBottom = 0;
  int32_t unionTop = INT32_MIN, unionBottom = INT32_MAX;
  const int count = font->GlyphCount();
  GLYPH* const* glyphs = font->glyphs.Data();
  for (int i = 0; i < count; ++i) {
    GLYPH* glyph = font->GetGlyph(i);
    if (glyph == nullptr) continue;
    SRECT box;
    glyph->GetExactBounds(0, &box, glyphs, count, 0.0, 0);
    if (box.IsEmpty()) continue;
    const int32_t top = box.max.y < 0 ? 0 : box.max.y;
    const int32_t bottom = box.min.y > 0 ? 0 : box.min.y;
    if (top > unionTop) unionTop = top;
    if (bottom < unionBottom) unionBottom = bottom;
    ++n;
    sumTop += double(top) * top;
    sumBottom += double(bottom) * bottom;
  }
  if (n == 0) unionTop = unionBottom = 0;
  double topRms = 0, bottomRms = 0;
  if (n > 0) {
    topRms = RoundHalfDown(std::sqrt(sumTop / n));
    bottomRms = -RoundHalfDown(std::sqrt(sumBottom / n));
  }
  const double r = topRms == bottomRms ? 1.0 : topRms / (topRms - bottomRms);
  const double up = RoundHalfDown(gap * r);
  const double down = RoundHalfDown(gap * (1 - r));

  double winTop = unionTop, winBottom = unionBottom;
  if (adjust && winTop - winBottom < ascender - descender + gap) {
    winTop = ascender + up;
    winBottom = descender - down;
  }
  TTINFO& tt = font->tt;
  tt.winAscent = Clamp16(winTop);
  tt.winDescent = Clamp16(-winBottom);
  tt.hheaLineGap = 0;
  tt.hheaAscender = Clamp16(adjust ? ascender + up : winTop);
  tt.hheaDescender = Clamp16(adjust ? descender - down : winBottom);
  tt.typoAscender = ascender;
  tt.typoDescender = descender;
  tt.typoLineGap = static_cast<int32_t>(gap);
}

void PrepareImportedFont(FONT* font) {
  if (font == nullptr) return;
  DeriveVerticalMetrics(font, true);
  // The standard stems of each direction harmonised together.
  font->tt.Cluster();
  font->BuildAlignmentZones();
  font->BuildCodeMap();
  // Unicode values from the glyph names, keeping those the font gave.
  font->AssignUnicodesFromNames(1, nullptr);
  if (font->info.isFixedPitch != 0) font->info.panose[3] = 9;  // monospaced proportion
}

}  // namespace eng
