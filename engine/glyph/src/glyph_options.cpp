// The view-area operations of GLYPHOPTIONS: node points selected by master
// or blend, slanted and mapped, gathered into the bounds accumulator.
#include "kip/engine/glyph_options.h"

#include "kip/engine/blend_ops.h"
#include "kip/engine/contour.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/numeric.h"
#include "kip/engine/view_transform.h"

namespace eng {

// Glyph coordinates never come here directly: p is already in view units, and bounds grows to take
// it in.
void GLYPHOPTIONS::AddPoint(const IPOINT& p) { bounds.IncludePoint(SPOINT(p.x, p.y)); }

IPOINT GLYPHOPTIONS::MapXY(int32_t x, int32_t y) const {
  return transform != nullptr ? transform->MapXY(x, y) : IPOINT(x, y);
}

// Writes PointCount() view points to out and returns that number, so out needs room for them;
// AddNode passes three slots. An m from 0 to masters - 1 reads that master's own points, and a
// negative m with a blend takes interpolated ones.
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
    // The slant shears in glyph units, before mapping: at slant 0.2 a point at y 500 gains 100 in
    // x, and one at y 0 stays put.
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
      // Bit m of masterSet admits master m: a set of 5 admits masters 0 and 2, and if master is 0
      // only 2 is added here.
      if (m == master || (masterSet & (1u << m)) == 0) continue;
      AddNodePoints(pts, NodeViewPointsOf(node, pts, masters, m, slant));
    }
  }
  if (showBlend && blend != nullptr && master >= 0 && !BlendIsWholeMasters(*blend)) {
    AddNodePoints(pts, NodeViewPointsOf(node, pts, masters, -1, slant));
  }
}

HINT GLYPHOPTIONS::HintFor(const HINT* row, int masters) const {
  if (master >= 0 && master < masters) return row[master];
  if (master == -1 && blend != nullptr) {
    // The vector is copied so that its master count can be cut to the row's length; BlendX then
    // does not step past the last HINT of the row, and the caller's blend is unchanged.
    BLENDVECTOR b = *blend;
    if (b.masters > masters) b.masters = masters;
    HINT h;
    h.position = static_cast<int16_t>(b.BlendX(&row[0].position, sizeof(HINT)));
    h.width = static_cast<int16_t>(b.BlendX(&row[0].width, sizeof(HINT)));
    return h;
  }
  return row[0];
}

// Adds two opposite corners of the band. For kind 1, position 100 and width 20 give the mapped
// heights of 100 and 120, stretched over the full width of clipRect; other kinds swap the axes.
void GLYPHOPTIONS::AddHintBand(int32_t position, int32_t width, int kind) {
  const int32_t end = position + width;
  if (kind == 1) {
    AddPoint(IPOINT(clipRect.min.x, MapXY(0, position).y));
    AddPoint(IPOINT(clipRect.max.x, MapXY(0, end).y));
  } else {
    AddPoint(IPOINT(MapXY(position, 0).x, clipRect.min.y));
    AddPoint(IPOINT(MapXY(end, 0).x, clipRect.max.y));
  }
}

void GLYPHOPTIONS::GuideEndsInView(const HINT& guide, const SRECT& rect, int kind, int32_t ends[2]) const {
  const int32_t edges[2] = {kind == 1 ? rect.min.x : rect.min.y, kind == 1 ? rect.max.x : rect.max.y};
  // Above scale 1 the drift of a sloped guide is worked out in view units, since a glyph position
  // passed to MapXY is a whole number and its rounding would be magnified. The width is a slope
  // per 10000: an edge 500 view units from the origin with width 200 drifts by 10.
  const bool fine = transform != nullptr && transform->scaleX > 1;
  for (int i = 0; i < 2; ++i) {
    const int32_t e = edges[i];
    if (kind == 1) {
      ends[i] = fine ? MapXY(0, guide.position).y -
                           RoundToInt((MapXY(e, 0).x - MapXY(0, 0).x) / 10000.0 * guide.width)
                     : MapXY(0, GLYPHSTEMS::PositionAt(guide, e)).y;
    } else {
      ends[i] = fine ? MapXY(guide.position, 0).x +
                           RoundToInt((MapXY(0, 0).y - MapXY(0, e).y) / 10000.0 * guide.width)
                     : MapXY(GLYPHSTEMS::PositionAt(guide, e), 0).x;
    }
  }
}

// Answers 0 for the edge at position, 1 for the edge at position + width, or -1. The first edge
// wins when both are in reach: edges mapped to 50 and 53 with t 4 give 0 for a pointer at 52.
int GLYPHOPTIONS::HitHintEdge(const HINT& hint, const IPOINT& p, int kind, int32_t t) const {
  const int32_t end = hint.position + hint.width;
  const int32_t first = kind == 1 ? MapXY(0, hint.position).y : MapXY(hint.position, 0).x;
  const int32_t second = kind == 1 ? MapXY(0, end).y : MapXY(end, 0).x;
  const int32_t c = kind == 1 ? p.y : p.x;
  if (c >= first - t && c <= first + t) return 0;
  if (c >= second - t && c <= second + t) return 1;
  return -1;
}

}  // namespace eng
