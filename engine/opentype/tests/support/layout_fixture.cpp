/*
 * Builds a font of eighteen named glyphs, appended in the order of FixtureGlyph so that the enum
 * values match their positions.
 */
#include "layout_fixture.h"

#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"

namespace eng::testing {

std::unique_ptr<FONT> LayoutFixtureFont() {
  // A name added or moved here needs the same change in FixtureGlyph.
  static const char* const kNames[] = {".notdef", "space", "A", "V", "W", "a", "b", "c", "d",
                                       "f", "i", "l", "f_i", "f_f_i", "f_f", "a.smcp", "acute", "grave"};
  auto font = std::make_unique<FONT>(0);
  for (const char* name : kNames) {
    auto* g = new GLYPH(1);
    g->SetName(name, 0);
    font->AppendGlyph(g);
  }
  font->info.unitsPerEm = 1000;
  font->tt.unitsPerEm = 1000;
  return font;
}

}  // namespace eng::testing
