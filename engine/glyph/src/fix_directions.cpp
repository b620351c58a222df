// Contour directions by nesting depth (see fix_directions.h).
#include "kip/engine/fix_directions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/glyph.h"
#include "glyph_internal.h"

namespace eng {

namespace {

// One sub-contour flattened: its points are [begin, end) of the shared
// coordinate arrays.
struct Poly {
  int first = 0;  // move node
  int count = 0;  // nodes
  size_t begin = 0, end = 0;
  double area2 = 0;  // twice the signed area, counter-clockwise positive
  double minX = 1e18, maxX = -1e18, minY = 1e18, maxY = -1e18;
  double insideX = 0, insideY = 0;
  size_t Size() const { return end - begin; }
};

// The sub-contour as a polygon: on-curve points, and each cubic sampled at
// quarter steps.  `node` is its move node; the nodes follow one another in
// the contour's buffer.  `exact`, when given, holds the fractional places
// of the sub-contour's points (node by node, GLYPH::ExactPoints' order),
// used instead of the whole units: shapes half a unit apart would meet
// once rounded.
void Flatten(const NODE* node, int masters, const DPOINT* exact, Poly* p, std::vector<double>* xs,
             std::vector<double>* ys) {
  double cx = 0, cy = 0;
  p->begin = xs->size();
  for (int i = 0; i < p->count; ++i, node = node->Next(masters)) {
    auto at = [&](int k) {
      return exact != nullptr ? exact[k] : DPOINT(*node->PointAt(masters, 0, k));
    };
    if (node->IsCurve()) {
      const DPOINT end = at(0), first = at(1), second = at(2);
      const DPOINT* e = &end;
      const DPOINT* c1 = &first;
      const DPOINT* c2 = &second;
      for (int k = 1; k <= 4; ++k) {
        const double t = k / 4.0, u = 1 - t;
        const double x = u * u * u * cx + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * e->x;
        const double y = u * u * u * cy + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * e->y;
        xs->push_back(x);
        ys->push_back(y);
      }
      cx = e->x;
      cy = e->y;
    } else if (node->PointCount() >= 1) {
      const DPOINT e = at(0);
      xs->push_back(e.x);
      ys->push_back(e.y);
      cx = e.x;
      cy = e.y;
    }
    if (exact != nullptr) exact += node->PointCount();
  }
  p->end = xs->size();
  const double* px = xs->data() + p->begin;
  const double* py = ys->data() + p->begin;
  const size_t m = p->Size();
  for (size_t i = 0; i < m; ++i) {
    const size_t j = i + 1 == m ? 0 : i + 1;
    p->area2 += px[i] * py[j] - px[j] * py[i];
    p->minX = std::min(p->minX, px[i]);
    p->maxX = std::max(p->maxX, px[i]);
    p->minY = std::min(p->minY, py[i]);
    p->maxY = std::max(p->maxY, py[i]);
  }
  // A point a quarter unit inside the longest edge (the inside is on the
  // left of a counter-clockwise polygon's edges).
  double best = 0;
  for (size_t i = 0; i < m; ++i) {
    const size_t j = i + 1 == m ? 0 : i + 1;
    const double dx = px[j] - px[i], dy = py[j] - py[i];
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len <= best) continue;
    best = len;
    const double side = p->area2 > 0 ? 1.0 : -1.0;
    p->insideX = (px[i] + px[j]) / 2 - side * dy / len * 0.25;
    p->insideY = (py[i] + py[j]) / 2 + side * dx / len * 0.25;
  }
}

bool Contains(const Poly& p, const double* xs, const double* ys, double x, double y) {
  bool in = false;
  const double* px = xs + p.begin;
  const double* py = ys + p.begin;
  const size_t m = p.Size();
  for (size_t i = 0, j = m - 1; i < m; j = i++) {
    if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) {
      in = !in;
    }
  }
  return in;
}

// Whether segments a-b and c-d meet: cross, touch or run along each
// other (within a hundredth of a unit).
bool SegmentsMeet(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  constexpr double kEps = 0.01;
  auto cross = [](double ox, double oy, double px, double py, double qx, double qy) {
    return (px - ox) * (qy - oy) - (py - oy) * (qx - ox);
  };
  auto onSegment = [&](double ox, double oy, double px, double py, double qx, double qy) {
    // q on o-p: near the line and within its box.
    const double len = std::hypot(px - ox, py - oy);
    if (len < kEps) return std::hypot(qx - ox, qy - oy) <= kEps;
    return std::fabs(cross(ox, oy, px, py, qx, qy)) / len <= kEps && qx >= std::min(ox, px) - kEps &&
           qx <= std::max(ox, px) + kEps && qy >= std::min(oy, py) - kEps && qy <= std::max(oy, py) + kEps;
  };
  const double d1 = cross(cx, cy, dx, dy, ax, ay), d2 = cross(cx, cy, dx, dy, bx, by);
  const double d3 = cross(ax, ay, bx, by, cx, cy), d4 = cross(ax, ay, bx, by, dx, dy);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return onSegment(cx, cy, dx, dy, ax, ay) || onSegment(cx, cy, dx, dy, bx, by) || onSegment(ax, ay, bx, by, cx, cy) ||
         onSegment(ax, ay, bx, by, dx, dy);
}

// Whether the edge from (x0, y0) to (x1, y1) stays clear of the box by
// more than a hundredth of a unit on some side.
bool EdgeMissesBox(double x0, double y0, double x1, double y1, double minX, double maxX, double minY, double maxY) {
  constexpr double kEps = 0.01;
  return std::max(x0, x1) + kEps < minX || std::min(x0, x1) - kEps > maxX || std::max(y0, y1) + kEps < minY ||
         std::min(y0, y1) - kEps > maxY;
}

// Whether two flattened sub-contours cross or touch.
bool PolysMeet(const Poly& p, const Poly& q, const double* xs, const double* ys) {
  constexpr double kEps = 0.01;
  if (p.maxX + kEps < q.minX || q.maxX + kEps < p.minX || p.maxY + kEps < q.minY || q.maxY + kEps < p.minY) return false;
  const size_t m = p.Size(), k = q.Size();
  // Edge j of the other: its two ends.
  auto edgeOf = [&](size_t j, double* cx, double* cy, double* dx, double* dy) {
    const size_t j2 = j + 1 == k ? 0 : j + 1;
    *cx = xs[q.begin + j], *cy = ys[q.begin + j], *dx = xs[q.begin + j2], *dy = ys[q.begin + j2];
  };
  // The other's edges that reach this one's box, in order: an edge whose
  // box meets an edge of this one reaches its box, so no pair the test
  // below would look at is left out.
  static thread_local std::vector<size_t> near;
  near.clear();
  for (size_t j = 0; j < k; ++j) {
    double cx, cy, dx, dy;
    edgeOf(j, &cx, &cy, &dx, &dy);
    if (!EdgeMissesBox(cx, cy, dx, dy, p.minX, p.maxX, p.minY, p.maxY)) near.push_back(j);
  }
  if (near.empty()) return false;
  for (size_t i = 0; i < m; ++i) {
    const size_t i2 = i + 1 == m ? 0 : i + 1;
    const double ax = xs[p.begin + i], ay = ys[p.begin + i], bx = xs[p.begin + i2], by = ys[p.begin + i2];
    // Only the edges that reach the other's box.
    if (EdgeMissesBox(ax, ay, bx, by, q.minX, q.maxX, q.minY, q.maxY)) continue;
    for (const size_t j : near) {
      double cx, cy, dx, dy;
      edgeOf(j, &cx, &cy, &dx, &dy);
      if (EdgeMissesBox(cx, cy, dx, dy, std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)))
        continue;
      if (SegmentsMeet(ax, ay, bx, by, cx, cy, dx, dy)) return true;
    }
  }
  return false;
}

// Appends sub-contour [first, first + count) of src to `into` reversed,
// node for node as CONTOUR::ReverseContours turns a contour of that one
// sub-contour, when it is a move node followed by line and curve nodes: a
// move to the last point, then each node from the last to the second with
// the point before it as its end (a curve's controls swapped) and the
// smooth and selection bits of the node before it.  Node i of the
// sub-contour lands at count - 1 - i.  False, and nothing appended, for
// any other sub-contour (off-curve points, a missing move node).
bool AppendReversed(CONTOUR* into, const CONTOUR& src, int first, int count, std::vector<const NODE*>* nodes) {
  const int mc = src.Masters();
  if (count < 1 || mc != into->Masters() || first < 0 || first + count > src.Count()) return false;
  nodes->clear();
  const uint8_t* const end = src.Buffer() + src.Used();
  const NODE* n = src.GetNode(first);
  for (int i = 0; i < count; ++i, n = n->Next(mc)) {
    if (n == nullptr || reinterpret_cast<const uint8_t*>(n) >= end) return false;
    if (i == 0 ? !n->IsMove() : !(n->IsLine() || n->IsCurve())) return false;
    nodes->push_back(n);
  }
  constexpr uint16_t kBits = kNodeSelected | kNodeSmoothBits;
  NODEBUFFER buffer;
  NODE* node = buffer.AsNode();
  auto endAt = [&](const NODE* from) {
    for (int m = 0; m < mc; ++m) *node->PointAt(mc, m, 0) = *from->PointAt(mc, m, 0);
  };
  const NODE* move = (*nodes)[0];
  const NODE* last = (*nodes)[static_cast<size_t>(count - 1)];
  node->CopyFrom(mc, move);
  node->header = static_cast<uint16_t>((move->header & ~kBits) | (last->header & kBits));
  endAt(last);
  if (into->AppendNode(node) == nullptr) return false;
  for (int k = count - 1; k >= 1; --k) {
    const NODE* a = (*nodes)[static_cast<size_t>(k)];
    const NODE* b = (*nodes)[static_cast<size_t>(k - 1)];
    node->CopyFrom(mc, a);
    node->header = static_cast<uint16_t>(a->header & ~kBits);
    if (a->IsCurve()) {
      for (int m = 0; m < mc; ++m) std::swap(*node->PointAt(mc, m, 1), *node->PointAt(mc, m, 2));
    }
    node->header |= b->header & kBits;
    endAt(b);
    if (into->AppendNode(node) == nullptr) return false;
  }
  return true;
}

}  // namespace

// The sub-contours of master 0 and the ones that run the wrong way.  The
// nodes are read in buffer order (each follows the one before), the same
// nodes the contour's index gives.
ContourDirections::ContourDirections(const CONTOUR& glyph, const DPOINT* exact) {
  const int n = glyph.Count();
  const int masters = glyph.Masters();
  const uint8_t* buffer = glyph.Buffer();
  const uint32_t used = glyph.Used();
  // Work arrays kept from glyph to glyph (a font's worth of glyphs is
  // measured in a row), emptied here.
  static thread_local std::vector<Poly> polys;
  static thread_local std::vector<const NODE*> starts;
  static thread_local std::vector<size_t> firstPoints;
  static thread_local std::vector<double> xs, ys;
  polys.clear();
  starts.clear();
  firstPoints.clear();
  xs.clear();
  ys.clear();
  uint32_t offset = 0;
  size_t pointsBefore = 0;
  for (int i = 0; i < n && buffer != nullptr && offset < used; ++i) {
    const NODE* node = reinterpret_cast<const NODE*>(buffer + offset);
    if (node->IsMove() || polys.empty()) {
      polys.emplace_back();
      polys.back().first = i;
      starts.push_back(node);
      firstPoints.push_back(pointsBefore);
    }
    pointsBefore += static_cast<size_t>(node->PointCount());
    ++polys.back().count;
    offset += static_cast<uint32_t>(node->Size(masters));
  }
  xs.reserve(static_cast<size_t>(n) * 4);
  ys.reserve(static_cast<size_t>(n) * 4);
  for (size_t k = 0; k < polys.size(); ++k)
    Flatten(starts[k], masters, exact != nullptr ? exact + firstPoints[k] : nullptr, &polys[k], &xs, &ys);
  parts_.resize(polys.size());
  // Sub-contours that cross or touch one another form a group whose fill
  // is their joint winding: turning one of them alone changes what is
  // filled (a stroke drawn twice over loses its ink, a shape crossing a
  // hole fills the hole's inside).  A group turns as a whole, the way its
  // largest sub-contour's depth asks; a sub-contour meeting no other one
  // is a group of its own.
  std::vector<size_t> group(polys.size());
  for (size_t k = 0; k < polys.size(); ++k) group[k] = k;
  auto root = [&](size_t k) {
    while (group[k] != k) k = group[k] = group[group[k]];
    return k;
  };
  for (size_t k = 0; k < polys.size(); ++k) {
    if (polys[k].Size() < 2) continue;
    for (size_t j = k + 1; j < polys.size(); ++j) {
      if (polys[j].Size() < 2 || root(k) == root(j)) continue;
      if (PolysMeet(polys[k], polys[j], xs.data(), ys.data())) group[root(j)] = root(k);
    }
  }
  std::vector<size_t> leader(polys.size(), SIZE_MAX);  // by group root: its largest sub-contour
  for (size_t k = 0; k < polys.size(); ++k) {
    parts_[k].first = polys[k].first;
    parts_[k].count = polys[k].count;
    if (polys[k].Size() < 3 || polys[k].area2 == 0) continue;
    size_t& l = leader[root(k)];
    if (l == SIZE_MAX || std::fabs(polys[k].area2) > std::fabs(polys[l].area2)) l = k;
  }
  std::vector<int8_t> turn(polys.size(), 0);  // by group root: 1 to reverse
  for (size_t r = 0; r < polys.size(); ++r) {
    const size_t k = leader[r];
    if (k == SIZE_MAX) continue;
    const Poly& p = polys[k];
    int depth = 0;
    for (size_t j = 0; j < polys.size(); ++j) {
      if (root(j) == r || polys[j].Size() < 3) continue;
      // Nested: the box lies within the other's box and a point just
      // inside this sub-contour lies inside the other (sub-contours of
      // different groups never meet, so one lies wholly inside the other
      // or not at all).
      const Poly& q = polys[j];
      if (p.minX < q.minX || p.maxX > q.maxX || p.minY < q.minY || p.maxY > q.maxY) continue;
      if (std::fabs(p.area2) > std::fabs(q.area2)) continue;
      if (Contains(q, xs.data(), ys.data(), p.insideX, p.insideY)) ++depth;
    }
    const bool counterClockwise = p.area2 > 0;
    turn[r] = counterClockwise != (depth % 2 == 0) ? 1 : 0;
  }
  for (size_t k = 0; k < polys.size(); ++k) {
    if (polys[k].Size() < 3 || polys[k].area2 == 0 || turn[root(k)] == 0) continue;
    parts_[k].reverse = true;
    ++wrong_;
  }
}

int WrongDirectionCount(const GLYPH& glyph) { return ContourDirections(glyph, glyph.ExactPoints()).WrongCount(); }

int FixDirections(GLYPH* glyph) {
  if (glyph == nullptr || glyph->Count() == 0) return 0;
  return FixDirections(glyph, ContourDirections(*glyph, glyph->ExactPoints()));
}

int FixDirections(GLYPH* glyph, const ContourDirections& directions) {
  if (glyph == nullptr || glyph->Count() == 0) return 0;
  if (directions.WrongCount() == 0) return 0;
  const int n = glyph->Count();
  const std::vector<ContourDirections::Part>& parts = directions.Parts();
  CONTOUR built(glyph->Masters());
  // Room for the whole outline at once (a reversed sub-contour that ends
  // on an off-curve point gains one move node), not one growth per node.
  const uint32_t moveBytes = static_cast<uint32_t>(2 + 4 * glyph->Masters());
  built.ReserveTotal(glyph->Used() + moveBytes * static_cast<uint32_t>(parts.size()));
  // The fractional points follow the same steps on a tagged copy.
  std::unique_ptr<CONTOUR> tags = ExactTags(*glyph);
  CONTOUR builtTags(1);
  std::vector<int32_t> map(static_cast<size_t>(n) + 2, -1);
  int reversed = 0;
  std::vector<const NODE*> nodes;
  for (const ContourDirections::Part& p : parts) {
    const int base = built.Count();
    if (!p.reverse) {
      built.AppendNodes(glyph, p.first, p.count);
      if (tags != nullptr) builtTags.AppendNodes(tags.get(), p.first, p.count);
      for (int i = 0; i < p.count; ++i) map[static_cast<size_t>(p.first + i)] = base + i;
      continue;
    }
    // Plain sub-contours straight into the result; others through a
    // contour of their own reversed by the general walk.
    const int tagBase = builtTags.Count();
    if (built.Error() == kContourSound && AppendReversed(&built, *glyph, p.first, p.count, &nodes) &&
        (tags == nullptr || AppendReversed(&builtTags, *tags, p.first, p.count, &nodes))) {
      for (int i = 0; i < p.count; ++i) map[static_cast<size_t>(p.first + i)] = base + p.count - 1 - i;
      ++reversed;
      continue;
    }
    // Undo a partial append before the general walk.
    while (built.Count() > base) built.RemoveLastNode();
    while (builtTags.Count() > tagBase) builtTags.RemoveLastNode();
    CONTOUR part(glyph->Masters());
    part.AppendNodes(glyph, p.first, p.count);
    std::vector<int> index(static_cast<size_t>(p.count), -1);
    part.ReverseContours(index.data());
    built.AppendNodes(&part, 0, part.Count());
    if (tags != nullptr) {
      CONTOUR tagPart(1);
      tagPart.AppendNodes(tags.get(), p.first, p.count);
      std::vector<int> tagIndex(static_cast<size_t>(p.count), -1);
      tagPart.ReverseContours(tagIndex.data());
      builtTags.AppendNodes(&tagPart, 0, tagPart.Count());
    }
    for (int i = 0; i < p.count; ++i) {
      const int to = index[static_cast<size_t>(i)];
      map[static_cast<size_t>(p.first + i)] = to < 0 ? -1 : base + to;
    }
    ++reversed;
  }
  if (built.Error() != kContourSound || built.Count() == 0) return 0;
  map[static_cast<size_t>(n)] = built.Count();
  map[static_cast<size_t>(n) + 1] = built.Count() + 1;
  std::vector<DPOINT> exact = tags != nullptr ? ExactFromTags(builtTags, built, glyph->exactPoints) : std::vector<DPOINT>();
  glyph->AdoptOutline(&built, map.data(), n + 2);
  glyph->exactPoints = std::move(exact);
  return reversed;
}

}  // namespace eng
