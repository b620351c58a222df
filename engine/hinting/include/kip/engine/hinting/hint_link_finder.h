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
  HintLinkFinder() = default;
  HintLinkFinder(const CONTOUR& outline, int master) { Index(outline, master); }

  // Indexes `outline` in `master`, keeping the storage of an earlier index.
  // The outline must not change while the finder answers for it.  A master
  // outside the outline's, or an outline whose nodes cannot all be stepped
  // through, leaves every answer to GLYPHHINTS::FindLinkForHint itself.
  void Index(const CONTOUR& outline, int master);

  // GLYPHHINTS::FindLinkForHint(&outline, row, kind, master, link).
  int Find(const HINT* row, int kind, HINTLINK* link) const;

 private:
  struct Entry {
    int32_t coord;
    int32_t node;
  };
  // The first entry of `axis` at or above value.
  static const Entry* Lower(const std::vector<Entry>& axis, int32_t value);
  // Sorts an axis by coordinate, keeping node order among equal ones.
  void SortAxis(std::vector<Entry>* axis);

  const CONTOUR* outline_ = nullptr;
  int master_ = 0;
  bool indexed_ = false;
  std::vector<Entry> byY_, byX_;  // on-curve nodes by (coordinate, index)
  std::vector<Entry> spare_;      // the sort's other half
  std::vector<SPOINT> points_;    // point 0 of every node in the master
};

}  // namespace eng
