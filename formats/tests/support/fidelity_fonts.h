// The fonts of the whole-font fidelity tests: TrueType and OpenType-CFF
// fonts the test packages install, of several families and scripts, with
// and without OpenType layout.  Picked by package and file name (never by
// what a folder holds), so every machine tests the same fonts.
#pragma once

#include <vector>

namespace kip::testing {

struct FidelityFont {
  const char* package;
  const char* file;
  bool cff;     // OpenType-CFF outlines (else TrueType)
  bool layout;  // the font has GSUB or GPOS
};

inline const std::vector<FidelityFont>& FidelityFonts() {
  static const std::vector<FidelityFont> fonts = {
      {"fonts-dejavu-core", "DejaVuSans.ttf", false, true},
      {"fonts-dejavu-core", "DejaVuSerif-Bold.ttf", false, true},
      {"fonts-dejavu-core", "DejaVuSansMono.ttf", false, true},
      {"fonts-liberation2", "LiberationSans-Regular.ttf", false, true},
      {"fonts-liberation2", "LiberationSerif-Italic.ttf", false, true},
      {"fonts-liberation2", "LiberationMono-Regular.ttf", false, true},
      {"fonts-freefont-ttf", "FreeSerif.ttf", false, true},
      {"fonts-freefont-ttf", "FreeMono.ttf", false, true},
      {"fonts-crosextra-carlito", "Carlito-Regular.ttf", false, true},
      {"fonts-crosextra-carlito", "Carlito-BoldItalic.ttf", false, true},
      {"fonts-noto-core", "NotoSerif-Regular.ttf", false, true},
      {"fonts-noto-core", "NotoSansArabic-Regular.ttf", false, true},
      {"fonts-noto-core", "NotoSansHebrew-Regular.ttf", false, true},
      {"fonts-noto-core", "NotoSansThai-Regular.ttf", false, true},
      {"fonts-noto-core", "NotoSansGeorgian-Regular.ttf", false, true},
      {"fonts-noto-core", "NotoSansArmenian-Regular.ttf", false, true},
      {"fonts-noto-core", "NotoLoopedLao-Bold.ttf", false, true},
      {"fonts-urw-base35", "NimbusSans-Regular.otf", true, true},
      {"fonts-urw-base35", "NimbusRoman-Italic.otf", true, true},
      {"fonts-urw-base35", "C059-Roman.otf", true, true},
      {"fonts-urw-base35", "StandardSymbolsPS.otf", true, false},
      {"fonts-urw-base35", "D050000L.otf", true, false},
      {"fonts-inconsolata", "Inconsolata.otf", true, false},
      {"fonts-ebgaramond", "EBGaramond12-Regular.otf", true, true},
      {"fonts-lmodern", "lmroman10-regular.otf", true, true},
      {"fonts-lmodern", "lmmono10-regular.otf", true, true},
      // Glyphs mapped from several code points (space, hyphen, the wide spaces).
      {"fonts-cantarell", "Cantarell-Regular.otf", true, true},
  };
  return fonts;
}

}  // namespace kip::testing
