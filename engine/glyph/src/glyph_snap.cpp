// Snapping a dragged point: the targets a view offers are tried in a fixed
// order, each replacing the coordinates it matches.
#include <cstdlib>

#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/numeric.h"

#include "glyph_view_internal.h"

namespace eng {

namespace {

// Outlines from this many nodes on are not searched for snapping.
constexpr int kSnapNodeLimit = 500;

int64_t Gap(int32_t a, int32_t b) { return std::llabs(static_cast<int64_t>(a) - b); }

int32_t GridValue(int32_t v, int32_t step) {
  if (step <= 0) return v;
  return RoundToInt(static_cast<double>(v) / step) * step;
}

// The node or segment point of an outline under the point, in glyph units.
bool SnapToOutline(const CONTOUR* c, const GLYPHOPTIONS& o, int32_t t, IPOINT* point) {
  if (c == nullptr || c->Count() == 0 || c->Count() >= kSnapNodeLimit) return false;
  GLYPHOPTIONS any = o;
  any.flags |= 1;  // every node point is a target, selected or not
  if (any.master >= c->Masters()) return false;
  ContourHit hit;
  if (ScanContour(*c, any, any.MapXY(point->x, point->y), t, 3, -1, &hit) < 0) return false;
  *point = any.UnmapXY(hit.at.x, hit.at.y);
  return true;
}

}  // namespace

int GLYPH::SnapPoint(const GLYPHOPTIONS* options, int32_t t, int what, IPOINT* point, const GLYPHSTEMS* fontGuides,
                     const CONTOUR* second, const DYNARRAY<IPOINT>* points) const {
  const GLYPHOPTIONS& o = *options;
  int snapped = 0;
  const auto view = [&o, point] { return o.MapXY(point->x, point->y); };
  // 1: the grid.
  if ((what & 8) && (o.flags & 0x80000)) {
    const IPOINT v = view();
    const int32_t gx = GridValue(point->x, o.gridStep.x);
    const int32_t gy = GridValue(point->y, o.gridStep.y);
    if (Gap(o.MapX(gx), v.x) <= t) point->x = gx, snapped |= 8;
    if (Gap(o.MapY(gy), v.y) <= t) point->y = gy, snapped |= 8;
  }
  // 2: metrics lines.
  if ((what & 0x20) && (o.flags & 0x800)) {
    const int hit = PickMetrics(&o, view(), t, 0);
    const int m = o.master >= 0 && o.master < Masters() ? o.master : 0;
    if (hit & 1) point->x = 0;
    if (hit & 2) point->x = metrics[m].x;
    if (hit & 4) point->y = 0;
    if (hit & 8) point->y = metrics[m].y;
    if (hit & 0x10) point->y = verticalEnd[m];
    if (hit != 0) snapped |= 0x20;
  }
  // 3, 4: a second outline, the mask.
  if ((what & 0x40) && (o.flags & 0x2000) && SnapToOutline(second, o, t, point)) snapped |= 0x40;
  if ((what & 4) && (o.flags & 0x100000) && SnapToOutline(mask, o, t, point)) snapped |= 4;
  // 5: stem and link edges.
  if ((what & 1) && (o.flags & 0x10000)) {
    int edge = 0;
    int32_t at = 0;
    if (HitTestHints(&o, view(), 1, t, &edge, &at) >= 0 || HitTestLinks(&o, view(), 1, t, &edge, &at) >= 0) {
      point->y = at;
      snapped |= 1;
    }
    if (HitTestHints(&o, view(), 2, t, &edge, &at) >= 0 || HitTestLinks(&o, view(), 2, t, &edge, &at) >= 0) {
      point->x = at;
      snapped |= 1;
    }
  }
  // 6: the glyph's guides, then the font's.
  if ((what & 2) && (o.flags & 0x40000)) {
    for (const GLYPHSTEMS* g : {static_cast<const GLYPHSTEMS*>(guides), fontGuides}) {
      int32_t at = 0;
      if (GuideHit(g, &o, view(), 1, t, &at) >= 0) {
        point->y = at;
        snapped |= 2;
      }
      if (GuideHit(g, &o, view(), 2, t, &at) >= 0) {
        point->x = at;
        snapped |= 2;
      }
    }
  }
  // 7: nodes, of a point list or of this glyph.
  if (what & 0x10) {
    const IPOINT v = view();
    if (points != nullptr) {
      if (EnginePrefs().snapPerAxis) {
        int64_t bestX = t + 1, bestY = t + 1;
        IPOINT to = *point;
        for (int i = 0; i < points->Count(); ++i) {
          const IPOINT q = o.MapXY(points->At(i)->x, points->At(i)->y);
          if (Gap(q.x, v.x) < bestX) bestX = Gap(q.x, v.x), to.x = points->At(i)->x;
          if (Gap(q.y, v.y) < bestY) bestY = Gap(q.y, v.y), to.y = points->At(i)->y;
        }
        if (to.x != point->x || to.y != point->y) snapped |= 0x10;
        *point = to;
      } else {
        for (int i = 0; i < points->Count(); ++i) {
          if (!o.HitPoint(*points->At(i), v, t)) continue;
          *point = *points->At(i);
          snapped |= 0x10;
          break;
        }
      }
    } else {
      IPOINT at;
      if (FindNearest(&o, v, t, 3, nullptr, nullptr, -1, &at) >= 0) {
        *point = o.UnmapXY(at.x, at.y);
        snapped |= 0x10;
      }
    }
  }
  // 8: anchors.
  if ((what & 0x200) && (o.flags & 0x800000)) {
    const int a = PickAnchor(&o, view(), t);
    if (a >= 0) {
      int32_t at[2];
      PositionFor(anchors->anchorList.At(a)->positions, o.master, o.blend, at);
      *point = IPOINT(at[0], at[1]);
      snapped |= 0x200;
    }
  }
  return snapped;
}

}  // namespace eng
