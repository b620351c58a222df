// The outline nodes a glyph's stems lie on, for every stem of one outline
// in one master: the answers of GLYPHHINTS::FindLinkForHint, from the
// outline's on-curve nodes sorted once by each coordinate, so that a stem
// looks only at the nodes within the tolerance of its two edges instead of
// walking the outline three times.  The TrueType autohinter links every
// stem of a glyph this way.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/glyph_records.h"

namespace eng {

class HintLinkFinder {
 public:
  // The outline must not change while the finder is used.  A master outside
  // the outline's, or an outline whose nodes cannot all be stepped through,
  // leaves every answer to GLYPHHINTS::FindLinkForHint itself.
  HintLinkFinder(const CONTOUR& outline, int master);

  // GLYPHHINTS::FindLinkForHint(&outline, row, kind, master, link).
  int Find(const HINT* row, int kind, HINTLINK* link) const;

 private:
  struct Entry {
    int32_t coord;
    int32_t node;
  };
  // The entries of `axis` whose coordinate lies within the tolerance of value.
  static const Entry* Lower(const std::vector<Entry>& axis, int32_t value);

  const CONTOUR& outline_;
  int master_;
  bool indexed_ = false;
  std::vector<Entry> byY_, byX_;  // on-curve nodes by (coordinate, index)
  std::vector<SPOINT> points_;    // point 0 of every node in the master
};

}  // namespace eng
