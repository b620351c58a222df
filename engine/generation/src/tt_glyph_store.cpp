// The sfnt side of the TrueType build: BuiltGlyphs into the 'glyf' table
// (see tt_glyph_store.h for why this file never includes the glyph model).
#include "tt_glyph_store.h"

#include <algorithm>
#include <new>

#include "kip/engine/truetype/glyf.h"
#include "kip/engine/truetype/metrics_tables.h"
#include "kip/engine/truetype/post.h"
#include "kip/engine/truetype/ttf.h"

namespace eng {

namespace {

// Moves finished glyph descriptions into the slots of the 'glyf' table and reads measurements back
// for the other build steps. Slots are created or appended first, StoreGlyph fills them by index,
// and FinishGlyphBounds settles boxes and side bearings once the parts of composites are in place.
// Only then do the summaries of RecomputeGlyphTables and FontBox describe the final outlines. The
// functions that work on glyphs share the table through Glyf, whose null result they treat as a
// failure or as a font without glyphs.
glyfTABLE* Glyf(const TTF* ttf) { return ttf != nullptr ? dynamic_cast<glyfTABLE*>(ttf->glyf()) : nullptr; }

bool Fits16(int32_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

// Slots get their index and em size here but no outline. A missing table or a failed creation
// returns false before any slot is touched.
bool CreateGlyphSlots(TTF* ttf, int32_t n, uint16_t unitsPerEm) {
  glyfTABLE* glyf = Glyf(ttf);
  if (glyf == nullptr || glyf->CreateGlyphs(n) == 0) return false;
  for (int32_t i = 0; i < n; ++i) {
    glyf->Glyph(i)->index = static_cast<uint16_t>(i);
    glyf->Glyph(i)->unitsPerEm = unitsPerEm;
  }
  return true;
}

int32_t AppendGlyphSlot(TTF* ttf, const BuiltGlyph& glyph) {
  glyfTABLE* glyf = Glyf(ttf);
  if (glyf == nullptr) return -1;
  TTGLYPH* g = glyf->AddGlyph(TTGLYPH::kEmpty, 0, 0, 0, 0);
  if (g == nullptr) return -1;
  // The new glyph sits at the end of the table, so its index is the grown count less one.
  const int32_t index = glyf->childCount - 1;
  g->index = static_cast<uint16_t>(index);
  std::string why;
  return StoreGlyph(ttf, index, glyph, &why) ? index : -1;
}

// Kind 2 makes a composite, kind 1 with points a simple glyph, and anything else an empty one. The
// pointer why must be valid, since failures write to it unchecked. A false return can leave the
// slot partly filled, as names and metrics are set before the outline is examined.
bool StoreGlyph(TTF* ttf, int32_t index, const BuiltGlyph& b, std::string* why) {
  glyfTABLE* glyf = Glyf(ttf);
  TTGLYPH* g = glyf != nullptr ? glyf->Glyph(index) : nullptr;
  if (g == nullptr) {
    *why = "no glyph slot";
    return false;
  }
  if (b.hasName && g->SetName(b.name.c_str()) == 0) {
    *why = "no memory for the glyph name";
    return false;
  }
  g->advanceWidth = b.advanceWidth;
  g->advanceHeight = b.advanceHeight;
  g->topSideBearing = b.topSideBearing;
  g->yPel = b.yPel;
  g->leftSideBearing = b.leftSideBearing;
  if (b.kind == 2) {
    for (const BuiltComponent& c : b.components) {
      if (c.verbatim) {
        TTCOMPONENT r;
        r.flags = c.flags;
        r.glyphIndex = c.glyph;
        r.argument1 = c.dx;
        r.argument2 = c.dy;
        // One source value fills both fields, so the record is right whether its flags announce a
        // uniform or a separate x scale.
        r.scale = r.xScale = c.xScale;
        r.yScale = c.yScale;
        r.scale01 = c.scale01;
        r.scale10 = c.scale10;
        // Arguments that no longer fit a byte each take words.
        const bool xy = (r.flags & kArgsAreXY) != 0;
        // Offsets are signed bytes and point numbers unsigned ones: 200 needs words as an offset
        // but still fits a byte as a point number. The flag is added when needed, and one already
        // stored is kept.
        if (xy ? (r.argument1 < -128 || r.argument1 > 127 || r.argument2 < -128 || r.argument2 > 127)
               : (r.argument1 < 0 || r.argument1 > 255 || r.argument2 < 0 || r.argument2 > 255))
          r.flags |= kArgsAreWords;
        if (g->AddComponent(r) == 0) {
          *why = "no memory for a component";
          return false;
        }
        continue;
      }
      TTCOMPONENT r = TTCOMPONENT::Make(c.glyph, c.dx, c.dy, true, false, c.useMyMetrics, c.xScale, c.yScale, 0, 0);
      // Stored flags the record does not compute itself (rounding, overlap)
      // travel along.  The offset is where the part's origin lands, never
      // scaled with it: a scaled part says so (unscaled offset), and a
      // stored scaled-offset flag would misplace it.
      r.flags |= static_cast<uint16_t>(c.flags & (kRoundXYToGrid | kOverlapCompound));
      if ((r.flags & (kHaveScale | kHaveXYScale | kHaveTwoByTwo)) != 0) r.flags |= kUnscaledComponentOffset;
      if (g->AddComponent(r) == 0) {
        *why = "no memory for a component";
        return false;
      }
    }
    g->kind = TTGLYPH::kComposite;
  } else if (b.kind == 1 && !b.points.empty()) {
    // ends holds the last point index of each contour, so two contours of four points give 3 and
    // 7, and 7 + 1 must match the 8 points. Point counts beyond 16 bits are refused too.
    if (b.points.size() > 0xFFFF || b.ends.empty() || b.ends.back() + 1u != b.points.size()) {
      *why = "the outline's point and contour counts disagree";
      return false;
    }
    std::vector<TTPOINT> pts(b.points.size());
    for (size_t i = 0; i < b.points.size(); ++i) {
      // Checked before the narrowing casts, which would otherwise turn 40000 into -25536.
      if (!Fits16(b.points[i].x) || !Fits16(b.points[i].y)) {
        *why = "a coordinate leaves 16 bits";
        return false;
      }
      pts[i].x = static_cast<int16_t>(b.points[i].x);
      pts[i].y = static_cast<int16_t>(b.points[i].y);
      pts[i].flags = b.points[i].onCurve ? kOnCurve : 0;
    }
    if (g->SetPoints(pts.data(), static_cast<int32_t>(pts.size())) == 0 ||
        g->SetEndPoints(b.ends.data(), static_cast<int32_t>(b.ends.size())) == 0) {
      *why = "the outline does not fit a TrueType glyph";
      return false;
    }
    g->kind = TTGLYPH::kSimple;
  } else {
    g->kind = TTGLYPH::kEmpty;
  }
  // Instructions given for an empty glyph are passed over without an error.
  if (g->kind != TTGLYPH::kEmpty && !b.instructions.empty() &&
      g->SetInstructions(b.instructions.data(), static_cast<int32_t>(b.instructions.size())) == 0) {
    *why = "the instructions do not fit";
    return false;
  }
  // For a composite this box is provisional when its parts are stored later; FinishGlyphBounds
  // computes it again.
  g->ComputeBoundingBox();
  g->status = kTTModified;
  return true;
}

// keptSide tells how to treat the side bearing: 0 replaces it, 2 reads it as a distance from xMin,
// and other values leave it alone. Glyphs past its end count as 0. Call it once per build, because
// a second pass would add xMin again to the glyphs marked 2.
void FinishGlyphBounds(TTF* ttf, const std::vector<uint8_t>& keptSide) {
  glyfTABLE* glyf = Glyf(ttf);
  if (glyf == nullptr) return;
  for (int32_t i = 0; i < glyf->childCount; ++i) {
    TTGLYPH* g = glyf->Glyph(i);
    g->ComputeBoundingBox();
    const uint8_t kept = static_cast<size_t>(i) < keptSide.size() ? keptSide[static_cast<size_t>(i)] : 0;
    if (kept == 2) {
      // A relative bearing of -10 with xMin 50 becomes 40. The sum is formed in 32 bits and
      // clamped so that it cannot wrap.
      g->leftSideBearing = static_cast<int16_t>(std::clamp<int32_t>(g->xMin + g->leftSideBearing, -32768, 32767));
      continue;
    }
    if (kept != 0) continue;
    g->leftSideBearing = g->kind == TTGLYPH::kEmpty ? 0 : g->xMin;
  }
}

// A missing table or glyph yields a default GlyphFacts instead of an error.
GlyphFacts FactsOf(const TTF* ttf, int32_t index) {
  GlyphFacts f;
  glyfTABLE* glyf = Glyf(ttf);
  const TTGLYPH* g = glyf != nullptr ? glyf->Glyph(index) : nullptr;
  if (g == nullptr) return f;
  f.kind = g->kind;
  f.xMin = g->xMin;
  f.yMin = g->yMin;
  f.xMax = g->xMax;
  f.yMax = g->yMax;
  f.advanceWidth = g->advanceWidth;
  f.advanceHeight = g->advanceHeight;
  f.topSideBearing = g->topSideBearing;
  f.yPel = g->yPel;
  if (g->kind == TTGLYPH::kComposite && g->componentCount > 0) {
    f.firstComponent = g->components[0].glyphIndex;
    for (int32_t c = 0; c < g->componentCount; ++c) {
      // Only the second argument is kept. It is a y offset or a point number depending on the
      // flags stored at the same position, so callers such as partBoxes must test those first.
      f.components.emplace_back(g->components[c].glyphIndex, g->components[c].argument2);
      f.componentFlags.push_back(g->components[c].flags);
    }
  }
  return f;
}

int32_t StoredGlyphCount(const TTF* ttf) {
  glyfTABLE* glyf = Glyf(ttf);
  return glyf != nullptr ? glyf->childCount : 0;
}

void FontBox(const TTF* ttf, int16_t box[4]) {
  glyfTABLE* glyf = Glyf(ttf);
  int32_t x0 = 0x7FFF, y0 = 0x7FFF, x1 = -0x7FFF, y1 = -0x7FFF;
  for (int32_t i = 0; glyf != nullptr && i < glyf->childCount; ++i) {
    const TTGLYPH* g = glyf->Glyph(i);
    // An empty glyph has no outline, and counting its box could stretch the font box toward the
    // origin.
    if (g->kind == TTGLYPH::kEmpty) continue;
    x0 = std::min<int32_t>(x0, g->xMin);
    y0 = std::min<int32_t>(y0, g->yMin);
    x1 = std::max<int32_t>(x1, g->xMax);
    y1 = std::max<int32_t>(y1, g->yMax);
  }
  // The start values are still crossed when no glyph had an outline; the box then becomes zero.
  if (x0 > x1) x0 = y0 = x1 = y1 = 0;
  box[0] = static_cast<int16_t>(x0);
  box[1] = static_cast<int16_t>(y0);
  box[2] = static_cast<int16_t>(x1);
  box[3] = static_cast<int16_t>(y1);
}

// These tables summarize the glyphs, so run this after the last change to outlines or metrics. A
// table the font lacks, such as vhea, is passed over.
void RecomputeGlyphTables(TTF* ttf) {
  if (auto* maxp = dynamic_cast<maxpTABLE*>(ttf->maxp())) maxp->Compute();
  if (auto* hhea = dynamic_cast<hheaTABLE*>(ttf->hhea())) hhea->Compute();
  if (auto* vhea = dynamic_cast<vheaTABLE*>(ttf->vhea())) vhea->Compute();
}

void DropPostNames(TTF* ttf) {
  // Version 3 of 'post' is the form that carries no glyph names.
  if (auto* post = dynamic_cast<postTABLE*>(ttf->post())) post->version = 0x00030000;
}

}  // namespace eng
