// Finishing a font read from a Type 1 file: vertical metrics and the values
// the editor expects of an imported font.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kip/engine/files/files.h"
#include "kip/engine/font/weight_width.h"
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

void DeriveVerticalMetrics(FONT* font, bool adjust, int32_t lineGap) {
  if (font == nullptr) return;
  const MASTERINFO& master = font->masters.Get(0);
  const double em = font->info.unitsPerEm;
  const int32_t ascender = master.ascender;
  const int32_t descender = master.descender > 0 ? 0 : master.descender;
  double gap = lineGap >= 0 ? double(lineGap) : RoundHalfDown(1.2 * em - (ascender - descender));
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

namespace {

// A font matrix that slants the glyphs: the slant goes into the outlines
// (x + y * tan(angle), truncated, every master), and the matrix and the
// angle lose it so that it is applied once.  Vertical stems no longer
// stand upright: a glyph with vertical hints loses them and its
// replacement program.
void ApplyMatrixSlant(FONT* font) {
  const double angle = font->matrixSlant;
  if (angle == 0 || !std::isfinite(angle)) return;
  const double s = std::tan(angle * M_PI / 180.0);
  for (int g = 0; g < font->GlyphCount(); ++g) {
    GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    const int masters = glyph->Masters();
    for (int i = 0; i < glyph->Count(); ++i) {
      NODE* node = glyph->GetNode(i);
      if (node == nullptr) continue;
      for (int k = 0; k < node->PointCount(); ++k)
        for (int m = 0; m < masters; ++m) {
          SPOINT* p = node->PointAt(masters, m, k);
          const double x = std::trunc(p->x + p->y * s);
          p->x = static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0));
        }
    }
    if (glyph->hints != nullptr && glyph->hints->Vertical().Count() > 0) {
      glyph->hints->Vertical().SetCount(0);
      glyph->hints->ClearReplacement();
    }
  }
  for (int m = 0; m < font->MasterCount(); ++m) font->masters.Get(m).fontMatrix[2] = 0;
  font->matrixSlant = 0;
}

}  // namespace

void PrepareImportedFont(FONT* font, int32_t lineGap) {
  if (font == nullptr) return;
  DeriveVerticalMetrics(font, true, lineGap);
  // The generation defaults of Type 1 data.
  const bool type1 = font->sourceFormat == 2;
  font->info.generationDefaults[0] = 50;
  font->info.generationDefaults[1] = 250;
  font->info.generationDefaults[2] = type1 ? 31 : 1;
  font->info.generationDefaults[3] = type1 ? 0 : 1;
  // The standard stems of each direction harmonised together.
  font->tt.Cluster();
  font->BuildAlignmentZones();
  font->BuildCodeMap();
  // Unicode values from the glyph names, keeping those the font gave.
  font->AssignUnicodesFromNames(1, nullptr);
  // Style values: the weight class from the weight name when the font
  // has none, the style flags and the PANOSE digits from the font.
  if (font->info.weightClass < 0) {
    const int weight = WeightClassFromName(font->info.weightName);
    font->info.weightClass = weight > 0 ? weight : 400;
  }
  font->info.UpdateStyleFlags();
  font->AutoPanose();
  if (font->info.isFixedPitch != 0) font->info.panose[3] = 9;  // monospaced proportion
  ApplyMatrixSlant(font);
}

}  // namespace eng
