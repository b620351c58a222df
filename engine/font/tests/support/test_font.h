// Test support: the one loader that builds an engine FONT from an installed
// font file for the engine's and the bridge's tests.  Outlines come from
// FreeType (unscaled, unhinted; TrueType composites become components);
// names, advance widths, Unicode values (the (3,10) or (3,1) cmap), the
// first kerning list ('kern' format 0) and the em come from fontTools, run
// once per font.  Not part of the engine library.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kip/engine/font/font.h"

namespace eng::testsupport {

enum TestFontOptions : int {
  kWithOutlines = 1,  // FreeType outlines and components (else empty glyphs)
  kWithKerning = 2,
};

struct TestFontFacts {
  int unitsPerEm = 0;
  int isFixedPitch = 0;
  int composites = 0;
  int kernPairs = 0;
  // Glyph names in order; the composites' (component glyph, dx, dy) lists.
  std::vector<std::string> names;
  std::vector<std::vector<std::array<int, 3>>> components;
  // fontTools' best cmap ((3,10), else (3,1)): code -> glyph.
  std::map<uint32_t, int> cmap;
};

// The font (null when the file cannot be read); facts, when given, receives
// what fontTools reported.
std::unique_ptr<FONT> LoadTestFont(const std::string& path, int faceIndex = 0,
                                   int options = kWithOutlines | kWithKerning, TestFontFacts* facts = nullptr);

}  // namespace eng::testsupport
