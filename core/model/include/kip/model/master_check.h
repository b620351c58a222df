// Outline compatibility of one glyph across the masters of a multiple-master
// font or a blend: the same number of contours, of the same kinds, with the
// same number of points.  Optionally the contour directions are corrected
// first and point-count differences repaired by matching the contours
// (path_match.h).  The glyphs themselves are changed (tidied, corrected,
// repaired).
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {

// Result codes (results, not failures).
constexpr int32_t kMasterContourCount = 11506;  // another number of contours than the first glyph
constexpr int32_t kMasterContourKind = 11507;   // contour k of another kind (cubic, quadratic, component)
constexpr int32_t kMasterPointCount = 11508;    // contour k with another number of points

// Failure of an outline operation (weight change, stroke expansion, the
// calligraphic pen) asked of a glyph whose font is a master of a
// multiple-master set: changing one master alone would leave the masters
// incompatible, so the glyph is refused before anything changes.
constexpr int16_t kFailSeveralMasters = 12002;
// True when the character's font belongs to a document with a
// multiple-master set (the document's MultiMaster object).
bool CharHasSeveralMasters(Obj character);
// Raises kFailSeveralMasters for such a character.
void RefuseSeveralMasters(Obj character);

// Flag word.
constexpr uint32_t kMasterRepairPoints = 0x1;     // match contours whose point counts differ
constexpr uint32_t kMasterCorrectDirection = 0x2; // correct every glyph's contour directions first

// glyphs: a list (MList or array) of characters, the first master first.
// Answers 0 when compatible (after any repair), else one of the codes with
// *master the index of the glyph that differs and, for 11507 and 11508,
// *contour the contour number counted from 1.  Failures of the repair
// (11500 for a contour too long to measure) pass through.
int32_t CheckMasterOutlines(Obj glyphs, int32_t* master, int32_t* contour, uint32_t flags);
// The font model's name for the same check.
inline int32_t CharsMatchPaths(Obj glyphs, int32_t* master, int32_t* contour, uint32_t flags) {
  return CheckMasterOutlines(glyphs, master, contour, flags);
}

}  // namespace kip
