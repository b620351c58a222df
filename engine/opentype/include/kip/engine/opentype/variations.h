// The variation tables 'fvar' and 'gvar' read into an engine FONT: the
// font's variation axes become multiple-master axes, and the glyph deltas
// become the positions of the masters at the corners of the design space.
//
// FVAR_TABLE adds one FONT axis per fvar axis (FONT::AddAxis, which doubles
// the masters; master m has axis a at its maximum when bit a of m is set)
// and gives every master the same weight.
//
// GVAR_TABLE reads the glyph variations of a FONT converted from the same
// font with quadratic outlines (TTF_CONVERTER without flag 0x0002), whose
// per-glyph point maps it is given: deltas reach the nodes through the map
// (TrueType point number -> node).  Each corner master m (m >= 1) becomes
// the default design plus the sum of the tuples whose peak lies at 0 or +1
// on every axis with +1 only on axes set in m, exactly the tuples that
// apply in full at that corner.  Points a tuple does not list are inferred
// from the listed ones of their contour, as font renderers do; the advance
// delta is phantom point n - 3's (the point after the outline's points).
// Tuples with another peak (a -1 or fractional coordinate) or with an
// intermediate region are skipped and counted (`skippedTuples`).
//
// Hostile data: every read is bounds-checked (OT_EXCEPTION -100 past the
// table); an axis count other than the FONT's throws -9, a shared-tuple
// index past the shared tuples -2, a point number past the glyph's points
// is ignored, runs of deltas stop at their tuple's data size.  No owner
// container -4, no FONT -8, no stream -3.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/opentype/sfnt.h"

namespace eng {

class FONT;
struct TTPointMap;

class FVAR_TABLE : public OTF_TABLE {
 public:
  FVAR_TABLE() = default;
  // Reads the axes into `font` (from stream, or the owner's source).
  int Read(TTF_FILE* stream) override;
  void Write(TTF_FILE*) override {}
  uint32_t ComputeLength() override { return 0; }

  uint32_t version = 0;
  FONT* font = nullptr;  // not owned
  uint16_t axisCount = 0;
};

class GVAR_TABLE : public OTF_TABLE {
 public:
  GVAR_TABLE() = default;
  int Read(TTF_FILE* stream) override;
  void Write(TTF_FILE*) override {}
  uint32_t ComputeLength() override { return 0; }

  uint32_t version = 0;
  FONT* font = nullptr;  // not owned
  // The converter's point maps, one per glyph (not owned; null: node i is
  // point i).
  const std::vector<TTPointMap>* pointMaps = nullptr;
  uint16_t axisCount = 0;
  // axisCount coordinates (2.14) per shared tuple.
  std::vector<int16_t> sharedTuples;
  uint16_t sharedTupleCount = 0;
  // Per shared tuple: the set of axes at +1 (bit a) when its peak lies at
  // 0 or +1 on every axis and somewhere at +1, else -1.
  std::vector<int32_t> masterOfTuple;
  // Tuple variations read but not used (other peaks, intermediate regions).
  int32_t skippedTuples = 0;
};

}  // namespace eng
