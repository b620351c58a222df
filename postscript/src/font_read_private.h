// Internals of the font reader: the glyph conversion context shared by the
// font dictionary conversion and the two glyph decoders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kGlyphStackSize = 1000;
constexpr int32_t kGlyphTableSize = 1000;
constexpr int32_t kMaxSubrDepth = 10;
constexpr int32_t kMaxMasters = 16;
constexpr int32_t kBlendValues = kMaxMasters * 6;
constexpr int32_t kMark = static_cast<int32_t>(0x80000000u);

struct PSGlyphContext {
  Matrix transform;
  Fixed x = 0, y = 0;
  Fixed startX = 0, startY = 0;
  Fixed sbx = 0, sby = 0;
  Obj font = nullptr;
  Obj character = nullptr;
  Obj path = nullptr;       // the character's CompPath
  Obj contour = nullptr;    // the contour being drawn (owned by the path)
  Obj style = nullptr;
  Obj hints = nullptr;
  Obj vstems = nullptr;
  Obj hstems = nullptr;
  int32_t charFlags = 0;
  int32_t version = 5;
  int32_t lenIV = 4;
  bool flex = false;
  bool absolute = false;
  bool scaleFlag = false;
  int32_t masters = 0;
  std::array<Fixed, kMaxMasters> weights{};
  // Subroutines, decrypted once per font (lenIV bytes dropped).
  std::vector<std::string> subrs;
  std::array<int32_t, kGlyphStackSize> stack{};
  int32_t depth = 0;
  std::array<int16_t, kGlyphTableSize> xTable{};
  std::array<int16_t, kGlyphTableSize> yTable{};
  int32_t xCount = 0, yCount = 0;
  int32_t contourCount = -1;
  int32_t callDepth = 0;
  bool ended = false;  // endchar or seac: nothing more runs
  Matrix composite;
};

// Decrypts a charstring with the charstring key and drops the first lenIV
// bytes; a negative lenIV answers the bytes as they are.
std::string DecryptCharstring(std::string_view cipher, int32_t lenIV);

// Builds one character from a glyph program of the context's version (5
// Type 1, 1-4 legacy Type 3); the character has count 0 and is not yet in
// the font.  Failures free it and pass on.
Obj GlyphToCharacter(PSGlyphContext* c, std::string_view program, int32_t code);

// Sorts each stem list of types 0 and 1 by its edges and drops repeats.
void CharHintsSortMerge(Obj hints);

// Adds a line to the read's log (PSFontReadTakeLog).
void PSFontReadLog(const std::string& line);

// FontXecutive's class set-up (font_xecutive.cpp).
void InstallFontXecutiveClass();

}  // namespace kip
