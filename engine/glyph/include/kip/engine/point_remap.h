// Point-index operations on the records that name outline nodes by index:
// the commands of the visual TrueType program and the link hints.  A point
// map is passed with its length: map[i] is the new index of node i, a
// negative entry a node that no longer exists, and an index outside the
// map counts as a lost node.
#pragma once

#include <cstdint>

#include "kip/engine/glyph_records.h"
#include "kip/engine/hint_records.h"

namespace eng {

// The new index of node i (-1 for a lost node or an index outside the map).
inline int32_t MapPoint(const int32_t* map, int32_t mapSize, int32_t i) {
  return map != nullptr && i >= 0 && i < mapSize ? map[i] : -1;
}

// --- on the point operands of one command ---------------------------------------
// Each point p becomes map[p]; 1 as soon as one maps below 0 (the points
// before it renumbered already), else 0.
int RemapCommandPoints(TTH_COMMAND* c, const int32_t* map, int32_t mapSize);
int CommandHasPoint(const TTH_COMMAND* c, int32_t p);
// n points inserted at `from`: every point not below from grows by n.
void ShiftCommandPoints(TTH_COMMAND* c, int32_t from, int32_t n);
// n points deleted at `from`: 1 as soon as a point lies in [from, from + n);
// points at or beyond from + n decrease by n.
int DeleteCommandPoints(TTH_COMMAND* c, int32_t from, int32_t n);
// Kinds 1 and 2 hold one point, renumbered with the first map (kind 1) or
// the second (kind 2); a lost point turns the command into kind 8 on point
// 0.  Other kinds are left alone.
void RemapCommandTarget(TTH_COMMAND* c, const int32_t* map, int32_t mapSize, const int32_t* map2, int32_t mapSize2);
// The point at the command's slot (when slot >= 0): kinds 3 and 5 with the
// first map, 4 and 6 with the second; a point below 0 stays, one that maps
// to -1 becomes -2; in any other kind it becomes -2.
void RemapCommandSlot(TTH_COMMAND* c, const int32_t* map, int32_t mapSize, const int32_t* map2, int32_t mapSize2);

// --- on one link hint ------------------------------------------------------------
// Exchanges first and second when second is a node (0 or more).
void SwapLink(HINTLINK* link);
// 1 when first or second lies in [from, from + n); otherwise each of them
// above from decreases by n, and 0.
int DeleteLinkNodes(HINTLINK* link, int32_t from, int32_t n);
// Each of first and second not below from grows by n.
void InsertLinkNodes(HINTLINK* link, int32_t from, int32_t n);

}  // namespace eng
