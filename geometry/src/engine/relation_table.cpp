// Relations of prepared contours: the segment pairs that can matter are
// those ending at the same point, found over the cubics computed once.
#include "relation_table.h"

#include <cstdint>
#include <cstring>

#include "engine_state.h"
#include "kip/geometry/engine/contours.h"
#include "kip/geometry/engine/paths.h"
#include "kip/geometry/engine/primitives.h"

namespace kip::geom_internal {

namespace {

bool Closed(const GeomContour* c) {
  return c && c->first && c->segmentCount > 1 && c->last->end == c->first->end;
}

GeomCubic LineForm(GeomCubic c) {
  GeomCubicDegenerateLine(c);
  return c;
}

}  // namespace

RelationTable::RelationTable(const GeomPath* path) {
  if (!path) return;
  size_t count = 0;
  for (const GeomContour* c = path->contours; c; c = c->next) ++count;
  entries_.reserve(count);
  index_.reserve(count);
  for (const GeomContour* c = path->contours; c; c = c->next) {
    // Open contours are answered by GeomContourRelation (always apart).
    if (!Closed(c) || !c->first->next) continue;
    Entry e;
    e.contour = c;
    e.cubics.reserve(static_cast<size_t>(c->segmentCount));
    GeomPoint start = c->first->end;
    for (const GeomSegment* s = c->first->next; s; s = s->next) {
      e.cubics.push_back(LineForm(GeomSegmentCubic(start, *s)));
      start = s->end;
    }
    e.cubics.push_back(LineForm(GeomSegmentCubic(c->last->end, *c->first->next)));
    e.lengths.reserve(e.cubics.size());
    for (const GeomCubic& k : e.cubics) e.lengths.push_back(GeomCubicApproxLength(k));
    e.wrapExact = std::memcmp(&c->last->end, &c->first->end, sizeof(GeomPoint)) == 0;
    index_.emplace(c, entries_.size());
    entries_.push_back(std::move(e));
  }
}

int RelationVerdict(const GeomContour* a, const GeomContour* b, bool touch, uint8_t flagA, uint8_t flagB,
                    bool same) {
  if (touch) {
    if (flagA) return GEOM_REL_A_IN_B_TOUCH;
    if (flagB) return GEOM_REL_B_IN_A_TOUCH;
    return same ? GEOM_REL_SAME : GEOM_REL_TOUCH;
  }
  if (GeomContourWindingAt(b, a->first->end.x, a->first->end.y) != 0) return GEOM_REL_A_IN_B;
  if (GeomContourWindingAt(a, b->first->end.x, b->first->end.y) != 0) return GEOM_REL_B_IN_A;
  return GEOM_REL_APART;
}

int RelationTable::Relation(const GeomContour* a, const GeomContour* b) const {
  const auto ia = index_.find(a), ib = index_.find(b);
  if (ia == index_.end() || ib == index_.end()) return GeomContourRelation(a, b, false);
  return Relation(entries_[ia->second], entries_[ib->second]);
}

// The pair loop of GeomContourRelation without crossing search: a pair of
// segments acts only when both end at the same point, so only such pairs
// are visited, in the same order.
int RelationTable::Relation(const Entry& ea, const Entry& eb) const {
  const GeomContour* a = ea.contour;
  const GeomContour* b = eb.contour;
  const GeomRect& ra = a->bounds;
  const GeomRect& rb = b->bounds;
  if (ra.xMin > rb.xMax || rb.xMin > ra.xMax || ra.yMin > rb.yMax || rb.yMin > ra.yMax) {
    return GEOM_REL_APART;
  }
  bool same = a->segmentCount == b->segmentCount;
  bool touch = false;
  uint8_t flagA = 0, flagB = 0;
  const int32_t steps = a->segmentCount - 1;
  const size_t na = ea.cubics.size() - 1, nb = eb.cubics.size() - 1;
  // A walk in step that kept `same` for one alignment keeps it for every
  // start of that alignment (it compares every other pair of the same
  // cubics): remembered while both first segments read alike from the wrap.
  const bool memo = ea.wrapExact && eb.wrapExact;
  size_t walked = SIZE_MAX;
  for (size_t i = 0; i < na; ++i) {
    GeomCheckInterrupt();
    const GeomCubic& ca = ea.cubics[i];
    const GeomCubic& ca2 = ea.cubics[i + 1];
    for (size_t j = 0; j < nb; ++j) {
      const GeomCubic& cb = eb.cubics[j];
      if (!(cb.p3 == ca.p3)) continue;
      const GeomCubic& cb2 = eb.cubics[j + 1];
      touch = true;
      CornersTouchMeasured(ca, ca2, cb, cb2,
                           {ea.lengths[i], ea.lengths[i + 1], eb.lengths[j], eb.lengths[j + 1]}, flagA,
                           flagB);
      if (same && !flagA && !flagB && GeomCubicsCoincide(ca, cb)) {
        const size_t offset = (j + na - i) % na;
        if (!(memo && walked == offset)) {
          // Walk both contours forward in step from this pair; a walk that
          // passes the first segment reaches it in its wrapped form.
          size_t wa = i, wb = j;
          for (int32_t k = 1; k < steps && same; ++k) {
            wa = wa + 1 == na ? 0 : wa + 1;
            wb = wb + 1 == nb ? 0 : wb + 1;
            const GeomCubic& x = wa == 0 ? ea.cubics[na] : ea.cubics[wa];
            const GeomCubic& y = wb == 0 ? eb.cubics[nb] : eb.cubics[wb];
            if (!GeomCubicsCoincide(x, y)) same = false;
          }
          if (same) walked = offset;
        }
        break;
      }
      same = false;
      if (flagA && flagB) return GEOM_REL_CROSS;
    }
  }
  return RelationVerdict(a, b, touch, flagA, flagB, same);
}

}  // namespace kip::geom_internal
