// Strikes made from the outlines: the bitmap generator's GenerateFont in its
// least form, and the size changes and recalculation the bitmap dialogs
// apply through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

constexpr uint32_t kGenerateFitLines = 0x1;     // fit between the strike's ascent and descent
constexpr uint32_t kGenerateSelected = 0x2;     // selected glyphs only
constexpr uint32_t kGenerateChanged = 0x4;      // stale glyphs only
constexpr uint32_t kGenerateMissing = 0x20;     // glyphs missing from the strike only

struct BitmapGenerationRequest {
  std::vector<int16_t> sizes;
  uint32_t flags = 0;
  std::vector<int32_t> selected;  // the character numbers flag 0x2 takes
  int32_t firstChar = 0, lastChar = 0;  // filled in by the generator
  // The space and non-breaking space (-1 when absent), filled in by the
  // generator, which makes a missing non-breaking space first: both are
  // always drawn, "Missing only" included.
  int32_t spaceCode = -1, nbspCode = -1;
};

// Makes the strikes of the sizes that lie in 1..255 (others are skipped)
// and rasterises the chosen glyphs of the font into them: used glyphs and
// the space and non-breaking space, "Changed only" skipping glyphs that are
// not stale, "Missing only" glyphs a strike holds.  Each strike's
// maxAscent and maxDescent grow to every new bitmap (whole pixels, "Dict
// Changed" posted), then the strikes' metrics follow the outline font.
// Nothing for an empty size list.  Answers the number of glyphs drawn.
int32_t BMFontGeneratorGenerateFont(Obj font, BitmapGenerationRequest* request);

// The sizes of the document's strikes in list order ("12,24").
std::string FormatStrikeSizes(Obj font);
bool HasBitmapFonts(Obj font);

// Makes the strike list match the text: deletes the strikes not listed
// (when ask is set, only after confirm answers yes), creates the new ones
// and fills every stale or missing glyph.  An invalid text changes nothing.
void ApplyBitmapSizes(const std::string& text, Obj font, bool ask, bool (*confirm)(void*) = nullptr,
                      void* data = nullptr);

// Recalculation settings (preference record 50): glyphs 1 All, 2 Changed
// only, 3 Selected only, 4 Missing only; preserve 1 glyph shapes, 2 lines
// spacing.
struct RecalcSettings {
  int16_t glyphs = 1;
  int16_t preserve = 1;
};
uint32_t RecalcFlags(const RecalcSettings& settings);
// selected: the character numbers "Selected only" takes.
void RecalcBitmaps(Obj font, const RecalcSettings& settings, const std::string& text,
                   const std::vector<int32_t>& selected = {});

}  // namespace kip
