// Glyph bounds and measurement: control and exact boxes (components,
// slant, mask), the width of the outline at a height, fitting the
// background image and fitting the glyph into a view.
#include <algorithm>
#include <cmath>
#include <memory>

#include "kip/engine/contour_iterator.h"
#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"
#include "kip/engine/numeric.h"
#include "kip/engine/segments.h"
#include "kip/engine/view_transform.h"

#include "glyph_internal.h"

namespace eng {

namespace {

void IncludeIPoint(SRECT* box, const IPOINT& p) { box->IncludePoint(SPOINT(p.x, p.y)); }

void IncludeIRect(SRECT* box, const IRECT& r) {
  // The corners of an empty rectangle would otherwise be added as if they were points.
  if (r.IsEmpty()) return;
  IncludeIPoint(box, r.min);
  IncludeIPoint(box, r.max);
}

// The outline a bounds operation measures: the glyph's own outline (in
// `mask`) under flag 1 while the mask is shown.
const CONTOUR* MeasuredOutline(const GLYPH* g, int flags) {
  // Falls back to the glyph itself when there is no mask.
  if ((flags & 1) && g->maskShown && g->mask != nullptr) return g->mask;
  return g;
}

// Walks an outline adding each node's points as `fetch` gives them (up to
// three, the end point first) to box: cubic curves by their extrema, every
// other point as it stands.
template <typename Fetch>
void WalkExact(const CONTOUR* outline, SRECT* box, Fetch fetch) {
  // current holds the end point of the last node walked, which is where the next curve starts.
  IPOINT current;
  IPOINT pts[3];
  // The nodes follow one another in the buffer (the ones the index gives).
  const int masters = outline->Masters();
  // Steps through the raw buffer by node size. Both the node count and the used size bound the
  // loop, and a null buffer adds no points.
  const uint8_t* const buffer = outline->Buffer();
  const uint32_t used = outline->Used();
  uint32_t offset = 0;
  for (int i = 0; i < outline->Count() && buffer != nullptr && offset < used; ++i) {
    const NODE* node = reinterpret_cast<const NODE*>(buffer + offset);
    // Advanced before the type test, so a node of another type is stepped over and the walk stays
    // aligned.
    offset += static_cast<uint32_t>(node->Size(masters));
    const int type = node->Type();
    if (type != kNodeMove && type != kNodeLine && type != kNodeCurve && type != kNodeOffCurve) continue;
    fetch(node, pts);
    if (type == kNodeCurve) {
      // The control points do not count by themselves: from (0, 0) to (100, 0) with controls (0,
      // 100) and (100, 100), the box reaches y 75, not 100.
      const CURVE c(current, pts[1], pts[2], pts[0]);
      IncludeIRect(box, c.ExactBounds());
    } else {
      IncludeIPoint(box, pts[0]);
    }
    current = pts[0];
  }
}

// Calls fn with the built glyph (COMPONENT::MakeGlyph) of every component
// a glyph list gives.
template <typename Fn>
void ForEachBuiltComponent(const GLYPH& g, GLYPH* const* glyphs, int glyphCount, Fn fn) {
  // Without a glyph list no component can be built, so fn is not called. Each built glyph is
  // deleted after its call, so fn must not keep a pointer to it.
  if (glyphs == nullptr || g.components == nullptr) return;
  for (int i = 0; i < g.components->Count(); ++i) {
    std::unique_ptr<GLYPH> built(g.components->At(i)->MakeGlyph(glyphs, glyphCount));
    if (built != nullptr) fn(*built);
  }
}

void FinishExact(SRECT* out) {
  // An inverted width means that no point was added; the box is brought to the standard empty
  // form.
  if (out->max.x < out->min.x) out->SetEmpty();
}

}  // namespace

// Collects the nodes in options->bounds through AddNode, so the options passed in are changed and
// out is overwritten, not extended. GetControlBounds passes a local GLYPHOPTIONS for this reason.
// flags chooses between outline and mask for this glyph only, not for the built components.
void GLYPH::AddControlBounds(GLYPHOPTIONS* options, SRECT* out, GLYPH* const* glyphs, int glyphCount, double slant,
                             int flags) const {
  options->bounds.SetEmpty();
  ForEachBuiltComponent(*this, glyphs, glyphCount, [&](const GLYPH& built) {
    for (int k = 0; k < built.Count(); ++k) options->AddNode(built.GetNode(k), built.Masters(), slant);
  });
  const CONTOUR* outline = MeasuredOutline(this, flags);
  for (int k = 0; k < outline->Count(); ++k) options->AddNode(outline->GetNode(k), outline->Masters(), slant);
  *out = options->bounds;
}

void GLYPH::GetControlBounds(const GLYPHOPTIONS* options, SRECT* out, GLYPH* const* glyphs, int glyphCount,
                             double slant, int flags) const {
  out->SetEmpty();
  GLYPHOPTIONS plain;
  SRECT box;
  // Master -1 stands for the blend, which is measured once instead of master by master.
  if (options->master == -1) {
    plain.Init(-1, options->blend, 0, nullptr, 0, 0);
    AddControlBounds(&plain, out, glyphs, glyphCount, slant, flags);
    return;
  }
  for (int m = 0; m < Masters(); ++m) {
    // The options' own master counts besides those in masterSet: with master 1 and masterSet 5,
    // masters 0, 1 and 2 are all measured and their boxes joined.
    if (m != options->master && (options->masterSet & (1u << m)) == 0) continue;
    plain.Init(m, nullptr, 0, nullptr, 0, 0);
    AddControlBounds(&plain, &box, glyphs, glyphCount, slant, flags);
    out->Include(box);
  }
}

// Returns the left edge of the box. An empty box also returns 0, which can be a real left edge, so
// callers who must tell the two apart have to test out.
int GLYPH::GetExactBounds(int master, SRECT* out, GLYPH* const* glyphs, int glyphCount, double slant,
                          int flags) const {
  out->SetEmpty();
  auto walk = [&](const CONTOUR* outline, SRECT* box) {
    const int masters = outline->Masters();
    // Tested for each outline, as a built component may have another master count than this glyph.
    // An outline without the requested master adds nothing.
    if (master < 0 || master >= masters) return;
    WalkExact(outline, box, [&](const NODE* node, IPOINT* pts) {
      for (int k = 0; k < node->PointCount() && k < 3; ++k) {
        const SPOINT p = *node->PointAt(masters, master, k);
        // Slant shifts x in proportion to height and leaves y alone: at slant 0.2, the point (100,
        // 700) moves to (240, 700).
        pts[k] = IPOINT(p.x + (slant != 0.0 ? RoundToInt(slant * p.y) : 0), p.y);
      }
    });
  };
  // Each component measured from its built outline alone.
  if (glyphs != nullptr && components != nullptr) {
    for (int i = 0; i < components->Count(); ++i) {
      const std::unique_ptr<CONTOUR> built = BuiltComponentOutline(*components->At(i), glyphs, glyphCount);
      if (built == nullptr) continue;
      SRECT box;
      box.SetEmpty();
      walk(built.get(), &box);
      FinishExact(&box);
      out->Include(box);
    }
  }
  walk(MeasuredOutline(this, flags), out);
  FinishExact(out);
  return out->IsEmpty() ? 0 : out->min.x;
}

int GLYPH::GetExactBoundsFor(const GLYPHOPTIONS* options, SRECT* out, GLYPH* const* glyphs, int glyphCount,
                             double slant, int flags) const {
  out->SetEmpty();
  ForEachBuiltComponent(*this, glyphs, glyphCount, [&](const GLYPH& built) {
    SRECT box;
    // The null glyph list ends the recursion after one level, as the built glyph's own components
    // are then passed over.
    built.GetExactBoundsFor(options, &box, nullptr, 0, slant, flags);
    out->Include(box);
  });
  const CONTOUR* outline = MeasuredOutline(this, flags);
  const int masters = outline->Masters();
  WalkExact(outline, out,
            [&](const NODE* node, IPOINT* pts) { options->NodeViewPoints(node, pts, masters, slant); });
  FinishExact(out);
  return out->IsEmpty() ? 0 : out->min.x;
}

int GLYPH::MeasureAtHeight(int master, int32_t height, int32_t* left, int32_t* right, GLYPH* const* glyphs,
                           int glyphCount) const {
  std::unique_ptr<GLYPH> flat;
  const GLYPH* measured = this;
  if (glyphs != nullptr && components != nullptr) {
    // Decomposing changes a glyph, so it is done on a copy, which flat keeps alive until the
    // measurement ends.
    flat = std::make_unique<GLYPH>(this);
    flat->DecomposeComponents(glyphs, glyphCount, 1);
    measured = flat.get();
  }
  if (master < 0 || master >= measured->Masters()) return 0;
  BAR_ITERATOR bar(height);
  RENDER_CONTOUR_ITERATOR render(&bar);
  measured->Iterate(&render, master, 0, EnginePrefs().hideFlaggedContours ? 1 : 0);
  // Nothing was met at this height. left and right are then not written, so callers must look at
  // the return value first.
  if (bar.min == BAR_ITERATOR::kNoMin) return 0;
  *left = bar.min;
  *right = bar.max;
  return 1;
}

// Scales and places the image so that its ink, not its full area, lands on the glyph. With ink
// starting 20 columns from the left and 10 rows above the bottom, a target corner at (50, 0) and
// scale 5, the box starts at (-50, -50). height counts only when the glyph has neither nodes nor
// components.
void GLYPH::FitBackground(int master, GLYPH* const* glyphs, int glyphCount, int32_t height) {
  if (background.IsEmpty()) return;
  const int w = background.Width();
  const int h = background.Height();
  int inkLeft = 0, inkTop = 0, inkRight = w - 1, inkBottom = h - 1;
  // If no ink is found the whole image counts; the values are set again in case InkBounds changed
  // them.
  if (!background.InkBounds(&inkLeft, &inkTop, &inkRight, &inkBottom)) {
    inkLeft = 0;
    inkTop = 0;
    inkRight = w - 1;
    inkBottom = h - 1;
  }
  // Offset of the ink from the image's lower left corner (rows run down).
  const double rx = inkLeft;
  const double ry = (h - 1) - inkBottom;
  // At least 1, because ink one column wide or one row high would give a zero divisor.
  const double inkW = std::max(1, inkRight - inkLeft);
  const double inkH = std::max(1, inkBottom - inkTop);
  double k = 0;
  double tx = 0;
  double ty = 0;
  if (HasParts(kPartNodes | kPartComponents)) {
    SRECT target;
    GetExactBounds(master, &target, glyphs, glyphCount, 0.0, 1);
    // There is nothing to fit to, so backgroundBox keeps its old value.
    if (target.IsEmpty()) return;
    tx = target.min.x;
    ty = target.min.y;
    // The smaller ratio keeps the image's proportions and holds the ink inside the target in both
    // directions.
    k = std::min((static_cast<double>(target.max.x) - target.min.x) / inkW,
                 (static_cast<double>(target.max.y) - target.min.y) / inkH);
  } else {
    // A one-row image stands for a height of one row.
    k = height / static_cast<double>(h > 1 ? h - 1 : 1);
  }
  const int32_t x0 = RoundToInt(tx - rx * k);
  const int32_t y0 = RoundToInt(ty - ry * k);
  backgroundBox.min = SPOINT(x0, y0);
  backgroundBox.max = SPOINT(x0 + RoundToInt((w - 1) * k), y0 + RoundToInt((h - 1) * k));
}

// zoom chooses the mode: a negative value is a fixed scale in thousandths, a positive one a
// percentage applied to a fit, and 0 a plain fit of the box. With no transform or an empty box
// nothing is changed.
void GLYPH::FitInView(GLYPHOPTIONS* options, int zoom, const IRECT& view, GLYPH* const* glyphs, int glyphCount,
                      int fitWhenNeeded, int32_t size, int32_t ascender, int32_t descender) const {
  if (options->transform == nullptr) return;
  SRECT box;
  GetControlBounds(options, &box, glyphs, glyphCount, 0.0, 0);
  // Adding the origin and the advance point makes the whole advance width count as content, not
  // just the outline.
  if (zoom != 0 || (options->flags & 0x800) != 0) {
    const int advance = GetMetricsPoint(options->master, options->blend).x;
    box.IncludePoint(SPOINT(0, 0));
    box.IncludePoint(SPOINT(advance, 0));
  }
  if ((options->flags & 0x80) != 0 && !background.IsEmpty()) box.Include(backgroundBox);
  if ((options->flags & 0x100000) != 0 && options->master >= 0 && mask != nullptr &&
      options->master < mask->Masters()) {
    SRECT maskBox;
    mask->GetBounds(&maskBox, options->master);
    box.Include(maskBox);
  }
  VIEWTRANSFORM* t = options->transform;
  if (box.IsEmpty()) return;
  // The product is taken in 64 bits before the division, as it could overflow 32. An ascender of
  // 800 at size 2000 gives 1600.
  const int32_t top = static_cast<int32_t>(static_cast<int64_t>(ascender) * size / 1000);
  const int32_t bottom = static_cast<int32_t>(static_cast<int64_t>(descender) * size / 1000);
  const IRECT content(box.min.x, box.min.y, box.max.x, box.max.y);
  IRECT inset(view.min.x + 15, view.min.y + 15, view.max.x - 15, view.max.y - 15);
  // A view under 30 units either way has no room for two margins of 15. The empty inset then makes
  // plainFit leave the transform alone.
  if (view.max.x - view.min.x < 30 || view.max.y - view.min.y < 30) inset.SetEmpty();
  const auto plainFit = [&] {
    if (inset.IsEmpty()) return;
    t->Fit(inset, content, 1, 0x22, 1, 0, 1.0);
  };
  if (zoom < 0) {
    // A zoom of -500 gives scale 0.5. The vertical scale is negated because glyph y runs up and
    // view y runs down.
    const double s = -zoom / 1000.0;
    t->scaleX = s;
    t->scaleY = -s;
    const double cx = (static_cast<double>(box.min.x) + box.max.x) / 2;
    const double cy = (static_cast<double>(top) + bottom) / 2;
    // Puts the content's centre on the view's centre: x from 0 to 600 at scale 0.5 in a view from
    // 0 to 800 gives 400 - 150 = 250. The vertical centre comes from ascender and descender, not
    // the box, so glyphs of different heights share a baseline.
    t->offsetX = (view.min.x + view.max.x) / 2 - RoundToInt(cx * s);
    t->offsetY = (view.min.y + view.max.y) / 2 + RoundToInt(cy * s);
    return;
  }
  if (zoom > 0) {
    // min and max accept the two heights in either order.
    const IRECT extent(box.min.x, std::min<int32_t>(bottom, top), box.max.x, std::max<int32_t>(bottom, top));
    t->Fit(view, extent, 1, 0x22, 1, 0, zoom / 100.0);
    if (fitWhenNeeded) {
      // The fit above took its height from ascender and descender and then applied zoom, so the
      // real box may still stick out and is tested here. min and max are needed because the
      // mapping can turn an axis over.
      const IPOINT a = t->MapXY(box.min.x, box.min.y);
      const IPOINT b = t->MapXY(box.max.x, box.max.y);
      if (std::min(a.x, b.x) < view.min.x || std::max(a.x, b.x) > view.max.x || std::min(a.y, b.y) < view.min.y ||
          std::max(a.y, b.y) > view.max.y) {
        plainFit();
      }
    }
    return;
  }
  plainFit();
}

}  // namespace eng
