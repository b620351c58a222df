// Point-index remapping: after an operation rebuilt the outline, the parts
// of a glyph that name nodes by index (the visual program, the active node
// and focus, replacement group starts, link hints) follow a point map.
#include "kip/engine/point_remap.h"

#include <climits>

#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"

namespace eng {

namespace {

// Limits the stored count to 0 through 6, so that a negative or oversized pointCount cannot drive
// the loops below beyond six slots.
int PointSlots(const TTH_COMMAND* c) { return c->pointCount < 0 ? 0 : (c->pointCount > 6 ? 6 : c->pointCount); }

}  // namespace

// Stops with 1 at the first point the map has lost. Slots before it are already rewritten, so the
// caller must then discard the command, as RemapPointIndices does with the whole program.
int RemapCommandPoints(TTH_COMMAND* c, const int32_t* map, int32_t mapSize) {
  for (int k = 0; k < PointSlots(c); ++k) {
    c->points[k] = MapPoint(map, mapSize, c->points[k]);
    if (c->points[k] < 0) return 1;
  }
  return 0;
}

int CommandHasPoint(const TTH_COMMAND* c, int32_t p) {
  for (int k = 0; k < PointSlots(c); ++k) {
    if (c->points[k] == p) return 1;
  }
  return 0;
}

// Makes room for n points at from: with from 5 and n 2, point 4 stays and point 5 becomes 7.
void ShiftCommandPoints(TTH_COMMAND* c, int32_t from, int32_t n) {
  for (int k = 0; k < PointSlots(c); ++k) {
    if (c->points[k] >= from) c->points[k] = Wrap32(static_cast<int64_t>(c->points[k]) + n);
  }
}

// With from 4 and n 2, point 3 stays, 4 or 5 answers 1, and 6 becomes 4. On 1, earlier slots may
// already be shifted.
int DeleteCommandPoints(TTH_COMMAND* c, int32_t from, int32_t n) {
  const int64_t end = static_cast<int64_t>(from) + n;
  for (int k = 0; k < PointSlots(c); ++k) {
    if (c->points[k] >= from && c->points[k] < end) return 1;
    if (c->points[k] >= end) c->points[k] -= n;
  }
  return 0;
}

// Kind 1 looks its point up in the first map and kind 2 in the second. If the point is gone, the
// command is turned into kind 8 with point 0, so it keeps its place in the sequence.
void RemapCommandTarget(TTH_COMMAND* c, const int32_t* map, int32_t mapSize, const int32_t* map2,
                        int32_t mapSize2) {
  if (c->kind != 1 && c->kind != 2) return;
  const int32_t p = c->kind == 1 ? MapPoint(map, mapSize, c->points[0]) : MapPoint(map2, mapSize2, c->points[0]);
  if (p < 0) {
    c->InitKind(8);
    c->points[0] = 0;
    return;
  }
  c->points[0] = p;
}

void RemapCommandSlot(TTH_COMMAND* c, const int32_t* map, int32_t mapSize, const int32_t* map2, int32_t mapSize2) {
  if (c->slot < 0 || c->slot > 5) return;
  int32_t& p = c->points[c->slot];
  // Only kinds 3 to 6 carry a point in this slot, 3 and 5 through the first map, 4 and 6 through
  // the second. Other kinds get -2, which also replaces a lookup result of -1.
  if (c->kind < 3 || c->kind > 6) {
    p = -2;
    return;
  }
  if (p < 0) return;
  p = (c->kind == 3 || c->kind == 5) ? MapPoint(map, mapSize, p) : MapPoint(map2, mapSize2, p);
  if (p == -1) p = -2;
}

void SwapLink(HINTLINK* link) {
  // A negative second means the link has no second node, so there is nothing to exchange and first
  // must stay valid.
  if (link->second < 0) return;
  const int32_t t = link->first;
  link->first = link->second;
  link->second = t;
}

int DeleteLinkNodes(HINTLINK* link, int32_t from, int32_t n) {
  const int64_t end = static_cast<int64_t>(from) + n;
  const auto in = [&](int32_t v) { return v >= from && v < end; };
  // Both ends are tested before either is changed, so a link answered with 1 is untouched. After
  // this test an end above from lies beyond the deleted range: with from 4 and n 2, node 7 becomes
  // 5.
  if (in(link->first) || in(link->second)) return 1;
  if (link->first > from) link->first -= n;
  if (link->second > from) link->second -= n;
  return 0;
}

void InsertLinkNodes(HINTLINK* link, int32_t from, int32_t n) {
  if (link->first >= from) link->first += n;
  if (link->second >= from) link->second += n;
}

int GLYPH::FocusIsPoint() const {
  return focusIndex >= 0 && (focusKind == 1 || focusKind == 17 || focusKind == 18) ? 1 : 0;
}

// Kinds 17 and 18 count as no ordinary focus although FocusIsPoint accepts them; kind 1 is
// ordinary in both.
int GLYPH::HasNoOrdinaryFocus() const {
  return focusIndex >= 0 && focusKind != 0 && focusKind != 17 && focusKind != 18 ? 0 : 1;
}

// The map leads from old node indices to new ones, with a negative result for a lost node. Answers
// 0 without changing anything while the mask is shown or there are neither nodes nor components.
int GLYPH::RemapPointIndices(const int32_t* map, int32_t mapSize) {
  if (maskShown) return 0;
  if (!HasParts(kPartNodes | kPartComponents)) return 0;
  // 1: the visual program, whole or not at all.
  if (ttProgram != nullptr) {
    TTH_BASIC_INTERPRETER interpreter;
    interpreter.LoadProgram(ttProgram, ttProgramSize, 0);
    bool lost = false;
    for (int i = 0; i < interpreter.commands.Count() && !lost; ++i) {
      lost = RemapCommandPoints(*interpreter.commands.At(i), map, mapSize) != 0;
    }
    // The stored program is dropped in either case. It is written anew from the remapped commands
    // only if no point was lost, since a partly remapped program would name wrong nodes.
    DropTrueTypeProgram();
    if (!lost) {
      int32_t length = 0;
      ttProgram = interpreter.SaveProgram(&length);
      ttProgramSize = length;
    }
  }
  // 2, 3: the active node and a focused point.
  if (activeNode >= 0) {
    activeNode = MapPoint(map, mapSize, activeNode);
    activePart = 0;
  }
  if (FocusIsPoint()) focusIndex = MapPoint(map, mapSize, focusIndex);
  // 4: the TrueType data no longer fits the outline.
  DropTrueTypeData();
  if (hints == nullptr) return 1;
  // 5: replacement group starts.
  DYNARRAY<HINTREPL>& program = hints->Replacement();
  for (int i = 0; i < program.Count();) {
    HINTREPL* e = program.At(i);
    // The sign of the index is set aside for the lookup and put back afterwards: -7 with node 7
    // mapped to 4 becomes -4.
    const int32_t n = e->index < 0 ? -e->index : e->index;
    if (e->kind != 255 || e->index == INT32_MIN || n >= Count()) {
      ++i;
      continue;
    }
    const int32_t to = MapPoint(map, mapSize, n);
    if (to < 0) {
      // i stays where it is, because the next entry moves into the deleted one's place.
      program.Delete(i);
      continue;
    }
    e->index = e->index < 0 ? -to : to;
    ++i;
  }
  // 6: links, or ordinary hints where a node is gone.
  for (int kind = 1; kind <= 2; ++kind) {
    for (int i = 0;;) {
      // The list is fetched anew on each pass, as LinkToHint works on the same hints. When it
      // succeeds i is not advanced, which relies on link i having left the list.
      DYNARRAY<HINTLINK>* links = kind == 1 ? hints->HorizontalLinks() : hints->VerticalLinks();
      if (links == nullptr || i >= links->Count()) break;
      HINTLINK* l = links->At(i);
      const int32_t first = MapPoint(map, mapSize, l->first);
      // A negative second is a marker and not a node, so it bypasses the map and does not count as
      // lost.
      const int32_t second = l->second >= 0 ? MapPoint(map, mapSize, l->second) : l->second;
      if (first < 0 || (l->second >= 0 && second < 0)) {
        if (LinkToHint(i, kind)) continue;
        links->Delete(i);  // LinkToHint refused: the link cannot stay with a lost node
        continue;
      }
      l->first = first;
      l->second = second;
      ++i;
    }
    DYNARRAY<HINTLINK>* links = kind == 1 ? hints->HorizontalLinks() : hints->VerticalLinks();
    if (links != nullptr && links->Count() == 0) hints->DropEmptyLinks();
  }
  return 1;
}

}  // namespace eng
