// Stem-to-node links for many stems of one outline (see the header).  The
// three walks of FindLinkForHint become range look-ups: the first edge's
// node (exact, else the nearest within the tolerance), the second edge's
// node nearest the first, then the first edge's node nearest the second;
// each keeps the lowest node index among equal costs, as the walks do.
#include "kip/engine/hinting/hint_link_finder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "kip/engine/glyph_parts.h"

namespace eng {

namespace {
constexpr int kTolerance = 3;
}  // namespace

void HintLinkFinder::Index(const CONTOUR& outline, int master) {
  outline_ = &outline;
  master_ = master;
  indexed_ = false;
  points_.clear();
  byY_.clear();
  byX_.clear();
  const int masters = outline.Masters(), count = outline.Count();
  if (master < 0 || master >= masters) return;
  const uint8_t* end = outline.Buffer() + outline.Used();
  const NODE* n = outline.GetNode(0);
  for (int i = 0; i < count; ++i) {
    if (n == nullptr || reinterpret_cast<const uint8_t*>(n) >= end) return;
    const SPOINT p = *n->PointAt(masters, master, 0);
    points_.push_back(p);
    if (!n->IsOffCurve()) {
      byY_.push_back({p.y, i});
      byX_.push_back({p.x, i});
    }
    n = n->Next(masters);
  }
  SortAxis(&byY_);
  SortAxis(&byX_);
  indexed_ = true;
}

// Two stable counting passes over the 16-bit coordinate, low byte first:
// the entries come in node order, so equal coordinates keep it.
void HintLinkFinder::SortAxis(std::vector<Entry>* axis) {
  std::vector<Entry>& a = *axis;
  spare_.resize(a.size());
  for (int shift = 0; shift <= 8; shift += 8) {
    uint32_t counts[257] = {};
    for (const Entry& e : a) ++counts[((static_cast<uint32_t>(e.coord + 32768) >> shift) & 0xFF) + 1];
    for (int k = 0; k < 256; ++k) counts[k + 1] += counts[k];
    for (const Entry& e : a) spare_[counts[(static_cast<uint32_t>(e.coord + 32768) >> shift) & 0xFF]++] = e;
    a.swap(spare_);
  }
}

const HintLinkFinder::Entry* HintLinkFinder::Lower(const std::vector<Entry>& axis, int32_t value) {
  return std::lower_bound(axis.data(), axis.data() + axis.size(), value,
                          [](const Entry& e, int32_t v) { return e.coord < v; });
}

int HintLinkFinder::Find(const HINT* row, int kind, HINTLINK* link) const {
  if (!indexed_ || row == nullptr || link == nullptr || (kind != 1 && kind != 2))
    return GLYPHHINTS::FindLinkForHint(outline_, row, kind, master_, link);
  const int masters = outline_->Masters(), m = master_;
  bool ghost20 = true, ghost21 = true;
  for (int k = 0; k < masters; ++k) {
    ghost20 = ghost20 && (row[k].width == 20 || row[k].width == -20);
    ghost21 = ghost21 && row[k].width == -21;
  }
  const std::vector<Entry>& axis = kind == 1 ? byY_ : byX_;
  const Entry* const axisEnd = axis.data() + axis.size();
  // Calls visit(entry, distance) for every on-curve node within the
  // tolerance of value.
  auto near = [&](int value, auto visit) {
    for (const Entry* e = Lower(axis, value - kTolerance); e != axisEnd && e->coord <= value + kTolerance; ++e)
      visit(*e, std::abs(e->coord - value));
  };
  const int target = ghost21 ? row[m].position + row[m].width : row[m].position;
  int first = -1, nearest = -1, nearestDistance = INT32_MAX;
  near(target, [&](const Entry& e, int d) {
    if (d == 0 && first < 0) first = e.node;
    if (d < nearestDistance || (d == nearestDistance && e.node < nearest)) {
      nearestDistance = d;
      nearest = e.node;
    }
  });
  if (first < 0 && nearestDistance <= kTolerance) first = nearest;
  const bool ghost = kind == 1 && (ghost20 || ghost21);
  if (ghost) {
    if (first < 0) return 0;
    *link = HINTLINK{first, row[0].width == -20 ? -2 : -1};
    if (row[0].width != 20) return 1;
  }
  if (first < 0) return 0;
  // The lowest cost among the nodes near `edge`, measured from `from`; the
  // lowest node index among equal costs.
  auto cheapest = [&](int edge, int32_t from, double* cost) {
    const SPOINT b = points_[static_cast<size_t>(from)];
    int found = -1;
    near(edge, [&](const Entry& e, int d) {
      const SPOINT a = points_[static_cast<size_t>(e.node)];
      const double dx = a.x - b.x, dy = a.y - b.y;
      double c = 0;
      c += d * 100000000.0 + dx * dx + dy * dy;
      if (found < 0 || c < *cost || (c == *cost && e.node < found)) {
        *cost = c;
        found = e.node;
      }
    });
    return found;
  };
  double best = 1e16, c2 = 0;
  int second = cheapest(row[m].position + row[m].width, first, &c2);
  if (second >= 0 && c2 < best) best = c2;
  else second = -1;
  if (second < 0) return ghost ? 1 : 0;
  double c3 = 0;
  const int other = cheapest(row[m].position, second, &c3);
  if (other >= 0 && c3 < best) first = other;
  *link = HINTLINK{first, second};
  return 1;
}

}  // namespace eng
