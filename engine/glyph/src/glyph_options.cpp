// The view-area operations of GLYPHOPTIONS: node points selected by master
// or blend, slanted and mapped, gathered into the bounds accumulator.
#include "kip/engine/glyph_options.h"

#include "kip/engine/blend_ops.h"
#include "kip/engine/contour.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/numeric.h"
#include "kip/engine/view_transform.h"

namespace eng {

void GLYPHOPTIONS::AddPoint(const IPOINT& p) { bounds.IncludePoint(SPOINT(p.x, p.y)); }

IPOINT GLYPHOPTIONS::MapXY(int32_t x, int32_t y) const {
  return transform != nullptr ? transform->MapXY(x, y) : IPOINT(x, y);
}

int GLYPHOPTIONS::NodeViewPointsOf(const NODE* node, IPOINT* out, int masters, int m, double slant) const {
  const int n = node->PointCount();
  SPOINT pts[kMaxMasters];
  if (m < 0 && blend == nullptr) m = 0;  // a blend without a vector shows master 0
  for (int k = 0; k < n; ++k) {
    SPOINT p;
    if (m >= 0 && m < masters) {
      p = *node->PointAt(masters, m, k);
    } else {
      node->GetPoints(masters, -1, pts, blend);
      p = pts[k];
    }
    int32_t x = p.x;
    if (slant != 0.0) x += RoundToInt(slant * p.y);
    out[k] = MapXY(x, p.y);
  }
  return n;
}

void GLYPHOPTIONS::AddNodePoints(const IPOINT* points, int count) {
  if (count <= 0) return;
  AddPoint(points[0]);
  for (int k = 1; k < count; ++k) AddPoint(points[k]);
}

void GLYPHOPTIONS::AddNode(const NODE* node, int masters, double slant) {
  IPOINT pts[3];
  AddNodePoints(pts, NodeViewPoints(node, pts, masters, slant));
  if (EnginePrefs().showAllMasters && node->IsSelected() && masters > 1) {
    for (int m = 0; m < masters; ++m) {
      if (m == master || (masterSet & (1u << m)) == 0) continue;
      AddNodePoints(pts, NodeViewPointsOf(node, pts, masters, m, slant));
    }
  }
  if (showBlend && blend != nullptr && master >= 0 && !BlendIsWholeMasters(*blend)) {
    AddNodePoints(pts, NodeViewPointsOf(node, pts, masters, -1, slant));
  }
}

}  // namespace eng
