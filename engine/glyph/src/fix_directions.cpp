// Contour directions by nesting depth (see fix_directions.h).
#include "kip/engine/fix_directions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kip/engine/contour.h"
#include "kip/engine/glyph.h"
#include "glyph_internal.h"

namespace eng {

namespace {

struct Poly {
  int first = 0;  // move node
  int count = 0;  // nodes
  std::vector<double> x, y;
  double area2 = 0;  // twice the signed area, counter-clockwise positive
  double minX = 1e18, maxX = -1e18, minY = 1e18, maxY = -1e18;
  double insideX = 0, insideY = 0;
};

// The sub-contour as a polygon: on-curve points, and each cubic sampled at
// quarter steps.
void Flatten(const CONTOUR& c, Poly* p) {
  double cx = 0, cy = 0;
  for (int i = p->first; i < p->first + p->count; ++i) {
    const NODE* n = c.GetNode(i);
    if (n == nullptr) break;
    const int masters = c.Masters();
    if (n->IsCurve()) {
      const SPOINT* e = n->PointAt(masters, 0, 0);
      const SPOINT* c1 = n->PointAt(masters, 0, 1);
      const SPOINT* c2 = n->PointAt(masters, 0, 2);
      for (int k = 1; k <= 4; ++k) {
        const double t = k / 4.0, u = 1 - t;
        const double x = u * u * u * cx + 3 * u * u * t * c1->x + 3 * u * t * t * c2->x + t * t * t * e->x;
        const double y = u * u * u * cy + 3 * u * u * t * c1->y + 3 * u * t * t * c2->y + t * t * t * e->y;
        p->x.push_back(x);
        p->y.push_back(y);
      }
      cx = e->x;
      cy = e->y;
    } else if (n->PointCount() >= 1) {
      const SPOINT* e = n->PointAt(masters, 0, 0);
      p->x.push_back(e->x);
      p->y.push_back(e->y);
      cx = e->x;
      cy = e->y;
    }
  }
  const size_t m = p->x.size();
  for (size_t i = 0; i < m; ++i) {
    const size_t j = (i + 1) % m;
    p->area2 += p->x[i] * p->y[j] - p->x[j] * p->y[i];
    p->minX = std::min(p->minX, p->x[i]);
    p->maxX = std::max(p->maxX, p->x[i]);
    p->minY = std::min(p->minY, p->y[i]);
    p->maxY = std::max(p->maxY, p->y[i]);
  }
  // A point a quarter unit inside the longest edge (the inside is on the
  // left of a counter-clockwise polygon's edges).
  double best = 0;
  for (size_t i = 0; i < m; ++i) {
    const size_t j = (i + 1) % m;
    const double dx = p->x[j] - p->x[i], dy = p->y[j] - p->y[i];
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len <= best) continue;
    best = len;
    const double side = p->area2 > 0 ? 1.0 : -1.0;
    p->insideX = (p->x[i] + p->x[j]) / 2 - side * dy / len * 0.25;
    p->insideY = (p->y[i] + p->y[j]) / 2 + side * dx / len * 0.25;
  }
}

bool Contains(const Poly& p, double x, double y) {
  bool in = false;
  const size_t m = p.x.size();
  for (size_t i = 0, j = m - 1; i < m; j = i++) {
    if ((p.y[i] > y) != (p.y[j] > y) &&
        x < (p.x[j] - p.x[i]) * (y - p.y[i]) / (p.y[j] - p.y[i]) + p.x[i]) {
      in = !in;
    }
  }
  return in;
}

// The sub-contours of master 0 with the ones that run the wrong way.
std::vector<Poly> Analyse(const CONTOUR& glyph, std::vector<bool>* reverse, int* wrong) {
  const int n = glyph.Count();
  std::vector<Poly> polys;
  for (int i = 0; i < n; ++i) {
    const NODE* node = glyph.GetNode(i);
    if (node == nullptr) break;
    if (node->IsMove() || polys.empty()) {
      polys.emplace_back();
      polys.back().first = i;
    }
    ++polys.back().count;
  }
  for (Poly& p : polys) Flatten(glyph, &p);
  reverse->assign(polys.size(), false);
  *wrong = 0;
  for (size_t k = 0; k < polys.size(); ++k) {
    const Poly& p = polys[k];
    if (p.x.size() < 3 || p.area2 == 0) continue;
    int depth = 0;
    for (size_t j = 0; j < polys.size(); ++j) {
      if (j == k || polys[j].x.size() < 3) continue;
      // Nested: the box lies within the other's box and a point just
      // inside this sub-contour lies inside the other (a hole may touch
      // its outer contour).  Shapes that only overlap (components of a
      // composite) are not nested: they all run the outer way, and the
      // fill joins them.
      const Poly& q = polys[j];
      if (p.minX < q.minX || p.maxX > q.maxX || p.minY < q.minY || p.maxY > q.maxY) continue;
      if (std::fabs(p.area2) > std::fabs(q.area2)) continue;
      if (Contains(q, p.insideX, p.insideY)) ++depth;
    }
    const bool counterClockwise = p.area2 > 0;
    if (counterClockwise != (depth % 2 == 0)) {
      (*reverse)[k] = true;
      ++*wrong;
    }
  }
  return polys;
}

}  // namespace

int WrongDirectionCount(const GLYPH& glyph) {
  std::vector<bool> reverse;
  int wrong = 0;
  Analyse(glyph, &reverse, &wrong);
  return wrong;
}

int FixDirections(GLYPH* glyph) {
  if (glyph == nullptr || glyph->Count() == 0) return 0;
  const int n = glyph->Count();
  std::vector<bool> reverse;
  int wrong = 0;
  const std::vector<Poly> polys = Analyse(*glyph, &reverse, &wrong);
  const bool any = wrong > 0;
  if (!any) return 0;
  CONTOUR built(glyph->Masters());
  // The fractional points follow the same steps on a tagged copy.
  std::unique_ptr<CONTOUR> tags = ExactTags(*glyph);
  CONTOUR builtTags(1);
  std::vector<int32_t> map(static_cast<size_t>(n) + 2, -1);
  int reversed = 0;
  for (size_t k = 0; k < polys.size(); ++k) {
    const Poly& p = polys[k];
    const int base = built.Count();
    if (!reverse[k]) {
      built.AppendNodes(glyph, p.first, p.count);
      if (tags != nullptr) builtTags.AppendNodes(tags.get(), p.first, p.count);
      for (int i = 0; i < p.count; ++i) map[static_cast<size_t>(p.first + i)] = base + i;
      continue;
    }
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
