// The strike rasteriser: an outline character scaled to a strike's pixel
// size, grid-fitted by a piecewise-linear map built from its stem hints,
// the font's standard widths and zones, filled by inverting row runs at
// scanline centres, with dropout pixels for thin parts and composite
// components rendered through their transforms.
//
// Working state lives in one record per call: the rasteriser is reentrant.
// Limits: 100 keys per axis table, 100 stem pairs per axis, 384 crossings
// per dropout list, components 16 deep (a component already being drawn is
// skipped), and the pixel box is held to 8 ems of the strike either side.
#pragma once

#include <cstdint>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr int32_t kStrikeFitLines = 0x1;     // fit between the strike's ascent and descent
constexpr int32_t kStrikePlainScale = 0x8;   // no grid fitting
constexpr int32_t kStrikeEnsureHints = 0x10; // recompute the outline's hints first

constexpr int32_t kStrikeMaxKeys = 100;
constexpr int32_t kStrikeMaxStems = 100;
constexpr int32_t kStrikeMaxCrossings = 384;
constexpr int32_t kStrikeMaxComponentDepth = 16;

// Stores the strike character's "bits" (a VNBitmap, minimized) and "width"
// (the advance in whole pixels, halves up) and clears its flag 0x8.
// strikeChar's font is the strike (its "em" the pixel size); outlineChar is
// the outline character of the same number.
void CharToBitmapStrike(Obj strikeChar, Obj outlineChar, int32_t flags);

// One axis of the grid fit, exposed for tests: keys (outline units) and
// their pixel targets, the scale and the zone values (y only).
struct GridFitTable {
  Fixed scale = 0;
  // The exact ratio behind scale (strike em / outline em) when known: plain
  // scaling then rounds once.
  Fixed num = 0, den = 0;
  int32_t count = 0;
  Fixed source[kStrikeMaxKeys] = {};
  Fixed target[kStrikeMaxKeys] = {};
  Fixed slope[kStrikeMaxKeys] = {};
  Fixed intercept[kStrikeMaxKeys] = {};
  bool hasZones = false;
  Fixed zones[5] = {};
  bool zoneKnown[5] = {};  // a zone from a missing statistics list snaps nothing
};
void GridFitAddKey(GridFitTable* t, Fixed v);
void GridFitAddStem(GridFitTable* t, Fixed a, Fixed b, Fixed w);
void GridFitFinish(GridFitTable* t);
Fixed GridFitMap(const GridFitTable& t, Fixed v);

}  // namespace kip
