// Contours built from node records, and the points of every node collected.
#include <vector>

#include "glyph_outline_build.h"
#include "kip/engine/errors.h"
#include "kip/engine/outline_ops.h"

namespace eng {
namespace {

// Points must agree exactly in every master; a difference in one is enough to separate them.
bool SamePoints(const SPOINT* a, const SPOINT* b, int masters) {
  for (int m = 0; m < masters; ++m) {
    if (a[m] != b[m]) return false;
  }
  return true;
}

}  // namespace

// Converts the records with the given key into a contour built on the side, so an error leaves out
// as it was. An unknown kind is refused only in records with that key.
int BuildFromNodeRecords(CONTOUR* out, int masters, const DYNARRAY<NODERECORD>& records, int32_t key) {
  if (out == nullptr || masters < 1 || masters > kMaxMasters) return kErrRange;
  // The records taken, and where each sub-contour starts among them.
  std::vector<const NODERECORD*> taken;
  std::vector<int> index;
  for (int i = 0; i < records.Count(); ++i) {
    const NODERECORD* r = records.At(i);
    if (r->key != key) continue;
    if (r->kind != 1 && r->kind != 35 && r->kind != 65) return kErrRange;
    taken.push_back(r);
    // The position in the full list is kept because the off-curve case looks at the record that
    // follows there, whatever its key.
    index.push_back(i);
  }
  std::vector<bool> starts(taken.size(), false);
  for (size_t i = 0; i < taken.size(); ++i) {
    // A record that does not start where the one before it ended begins a new sub-contour.
    starts[i] = i == 0 || !SamePoints(taken[i]->start, taken[i - 1]->end, masters);
  }
  CONTOUR built(masters);
  const int code = BuildAside(built, [&] {
    size_t i = 0;
    while (i < taken.size()) {
      size_t end = i + 1;
      while (end < taken.size() && !starts[end]) ++end;
      bool open = false;
      // One open record makes the whole run open.
      for (size_t k = i; k < end; ++k) open = open || taken[k]->open != 0;
      const int move = built.Count();
      // The move node starts with kNodeFlag set, and close() clears it once the run returns to its
      // start.
      NODE node(masters, kNodeMove | kNodeFlag, nullptr);
      for (int m = 0; m < masters; ++m) node.SetPoint(masters, taken[i]->start[m], m, 0);
      built.AppendNode(&node);
      const SPOINT* home = taken[i]->start;
      // A line or curve back at the start closes the sub-contour.
      auto closes = [&](const SPOINT* p) { return !open && SamePoints(p, home, masters); };
      auto close = [&] {
        NODE* m = built.GetNode(move);
        if (m != nullptr) m->header = static_cast<uint16_t>(m->header & ~kNodeFlag);
      };
      auto addLine = [&](const NODERECORD* r) {
        // The closing line gets no node of its own. Lines (0,0) to (100,0) to (100,100) and back
        // to (0,0) give a move and two line nodes, with the flag cleared.
        if (closes(r->end)) {
          close();
          return;
        }
        NODE line(masters, kNodeLine | (r->selected & kNodeSelected), nullptr);
        for (int m = 0; m < masters; ++m) line.SetPoint(masters, r->end[m], m, 0);
        built.AppendNode(&line);
      };
      for (size_t k = i; k < end; ++k) {
        const NODERECORD* r = taken[k];
        const uint16_t selected = static_cast<uint16_t>(r->selected & kNodeSelected);
        if (r->kind == 1) {
          addLine(r);
        } else if (r->kind == 35) {
          NODE curve(masters, kNodeCurve | selected, nullptr);
          for (int m = 0; m < masters; ++m) {
            curve.SetPoint(masters, r->end[m], m, 0);
            curve.SetPoint(masters, r->control1[m], m, 1);
            curve.SetPoint(masters, r->control2[m], m, 2);
          }
          // Unlike a closing line, a closing curve is still appended, since its control points
          // would otherwise be lost.
          built.AppendNode(&curve);
          if (closes(r->end)) close();
        } else {
          NODE off(masters, kNodeOffCurve | selected, nullptr);
          for (int m = 0; m < masters; ++m) off.SetPoint(masters, r->control1[m], m, 0);
          built.AppendNode(&off);
          // The run goes on through an implied point when the record is
          // selected and the record after it in the list continues it.
          const int at = index[k];
          const NODERECORD* after = at + 1 < records.Count() ? records.At(at + 1) : nullptr;
          // When the run continues, the end point is left out and just the off-curve node is
          // stored. Otherwise addLine stores the end point, or closes the contour if it lies at
          // the start.
          const bool continues = (r->selected & kNodeSelected) != 0 && after != nullptr && after->kind == 65 &&
                                 after->key == key && SamePoints(after->start, r->end, masters);
          if (!continues) addLine(r);
        }
      }
      i = end;
    }
  });
  if (code != 0) return code;
  out->Init(masters);
  out->Adopt(&built);
  return 0;
}

// Appends one entry per node even when no points can be taken, so entries added to an empty array
// line up with node indices. Master -1 needs a blend.
void CollectPoints(const CONTOUR& c, int master, const BLENDVECTOR* blend, DYNARRAY<NODEPOINTS>* out) {
  if (out == nullptr) return;
  const int masters = c.Masters();
  const bool take = (master >= 0 && master < masters) || (master == -1 && blend != nullptr);
  for (int i = 0; i < c.Count(); ++i) {
    const NODE* n = c.GetNode(i);
    NODEPOINTS e;
    if (take) {
      SPOINT pts[kMaxMasters];
      n->GetPoints(masters, master, pts, blend);
      e.count = n->PointCount() > 3 ? 3 : n->PointCount();
      for (int k = 0; k < e.count; ++k) e.points[k] = pts[k];
    }
    out->Append(&e);
  }
  out->Compact(false);
}

}  // namespace eng
