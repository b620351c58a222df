// Transformations of a glyph's masters: a point operation applied to one
// master with every part that carries coordinates kept in step, shifting
// without changing the metrics, reordering, interpolating and doubling the
// masters.
#include <cmath>
#include <memory>

#include "kip/engine/contour_helpers.h"
#include "kip/engine/errors.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/numeric.h"

#include "glyph_internal.h"

namespace eng {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Keeps the low 16 bits, so 40000 becomes -25536; results beyond the range wrap instead of being
// clamped.
int16_t To16(int32_t v) { return static_cast<int16_t>(v); }
SPOINT ToS(const IPOINT& p) { return SPOINT(To16(p.x), To16(p.y)); }

// The glyph's own outline shown for the length of an operation: a shown
// mask is swapped back and shown again afterwards.
class OwnOutlineView {
 public:
  // The state is remembered before the swap, because swapping flips maskShown. The destructor then
  // restores the view on each way out, an exception included.
  explicit OwnOutlineView(GLYPH* g) : g_(g), swapped_(g->maskShown != 0) {
    if (swapped_) g_->SwapAlternateOutline(0);
  }
  ~OwnOutlineView() {
    if (swapped_) g_->SwapAlternateOutline(0);
  }
  // A copy would swap a second time when destroyed and leave the wrong outline showing.
  OwnOutlineView(const OwnOutlineView&) = delete;
  OwnOutlineView& operator=(const OwnOutlineView&) = delete;

 private:
  GLYPH* g_;
  bool swapped_;
};

// Visits each point of each node, control points too. A master the contour lacks is passed over in
// silence, which lets TransformMaster hand it a mask with fewer masters.
template <typename F>
void ForEachPointOfMaster(CONTOUR* c, int master, F fn) {
  const int n = c->Masters();
  if (master < 0 || master >= n) return;
  for (int i = 0; i < c->Count(); ++i) {
    NODE* node = c->GetNode(i);
    for (int k = 0; k < node->PointCount(); ++k) fn(node->PointAt(n, master, k));
  }
}

bool IsGhostWidth(int16_t w) { return w == -21 || w == -20; }

// One ordinary width makes the row an ordinary stem, even if the other masters hold -20 or -21.
bool RowAllGhosts(const HINT* row, int masters) {
  for (int m = 0; m < masters; ++m) {
    if (!IsGhostWidth(row[m].width)) return false;
  }
  return true;
}

// A contour of n masters whose master k lies at t between masters
// pairs[k][0] and pairs[k][1] of src (pairs beyond src's masters take its
// last master).
void InterpolateContour(const CONTOUR& src, CONTOUR* out, int n, const int (*pairs)[2], double t) {
  const int sm = src.Masters();
  // A mask may have fewer masters than the glyph the pairs were checked against: with 2 masters,
  // the pair {0, 3} reads masters 0 and 1.
  const auto clamp = [sm](int m) { return m < sm ? m : sm - 1; };
  for (int i = 0; i < src.Count(); ++i) {
    const NODE* from = src.GetNode(i);
    NODE node(n, from->header, nullptr);
    for (int k = 0; k < from->PointCount(); ++k) {
      for (int m = 0; m < n; ++m) {
        const SPOINT& a = *from->PointAt(sm, clamp(pairs[m][0]), k);
        const SPOINT& b = *from->PointAt(sm, clamp(pairs[m][1]), k);
        *node.PointAt(n, m, k) = SPOINT(Lerp16(a.x, b.x, t), Lerp16(a.y, b.y, t));
      }
    }
    if (out->AppendNode(&node) == nullptr) Throw(kErrNoMemory);
  }
}

// Appends the nodes in source order, each with its masters repeated. A failed duplication or
// append throws, leaving out partly filled.
void DoubleContour(const CONTOUR& src, CONTOUR* out) {
  for (int i = 0; i < src.Count(); ++i) {
    NODEBUFFER b;
    if (!b.node.DuplicateMasters(src.Masters(), src.GetNode(i)) || out->AppendNode(&b.node) == nullptr) {
      Throw(kErrNoMemory);
    }
  }
}

}  // namespace

// The meaning of a and b depends on kind: distances for a move, factors for a scale, sine and
// cosine for a rotation. A move rounds them to whole units and ignores c2; an unlisted kind
// returns the point unchanged.
IPOINT POINTOP::Apply(const IPOINT& p, const IPOINT& c2) const {
  switch (kind) {
    case kMove:
      return MovePoint(p, IPOINT(RoundToInt(a), RoundToInt(b)));
    case kScale:
      return ScalePoint(p, a, b, c2);
    case kRotate:
      return RotatePoint(p, a, b, c2);
    case kSlant:
      return SlantPoint(p, a, b, c2);
    case kMirror:
      return MirrorPoint(p, a, b, c2);
  }
  return p;
}

// --- shifting ------------------------------------------------------------------------

namespace {

// The parts of one master (every master for -1) that follow a shift of the
// outline: nodes, components, stems, guides and (with mask) the mask.
void ShiftMasterParts(GLYPH* g, int master, int32_t dx, int32_t dy, bool mask) {
  const SPOINT d(To16(dx), To16(dy));
  g->OffsetPoints(master, d, 0, -1);
  if (g->components != nullptr) {
    for (int c = 0; c < g->components->Count(); ++c) {
      COMPONENT* comp = g->components->At(c);
      for (int m = 0; m < g->Masters() && m < kMaxMasters; ++m) {
        if (master >= 0 && m != master) continue;
        comp->offset[m] = SPOINT(To16(comp->offset[m].x + dx), To16(comp->offset[m].y + dy));
      }
    }
  }
  if (g->hints != nullptr) {
    // The hints have their own master count, so they are walked by it. Horizontal stems (1) hold y
    // positions and take dy; vertical stems (2) hold x positions and take dx.
    for (int m = 0; m < g->hints->Masters(); ++m) {
      if (master >= 0 && m != master) continue;
      g->hints->ShiftHints(1, dy, 0, -1, m);
      g->hints->ShiftHints(2, dx, 0, -1, m);
    }
  }
  if (g->guides != nullptr) g->guides->Shift(master, dx, dy);
  // The mask may have fewer masters than the glyph, so a master it lacks is skipped.
  if (mask && g->mask != nullptr && (master < 0 || master < g->mask->Masters())) g->mask->OffsetPoints(master, d, 0, -1);
}

template <typename F>
void ForEachPosition(GLYPH* g, int master, F fn) {
  // Hands fn the x and y pair of each anchor and named point, for one master or for all when
  // master is negative. fn changes the pair in place, and the summary points are refreshed
  // afterwards.
  const int n = g->Masters() < kMaxMasters ? g->Masters() : kMaxMasters;
  for (int m = 0; m < n; ++m) {
    if (master >= 0 && m != master) continue;
    if (g->anchors != nullptr) {
      for (int i = 0; i < g->anchors->anchorList.Count(); ++i) fn(g->anchors->anchorList.At(i)->positions[m]);
    }
    for (int i = 0; i < g->namedPoints.Count(); ++i) fn(g->namedPoints.At(i)->positions[m]);
  }
  if (g->anchors != nullptr) {
    // The summary point follows master 0.
    for (int i = 0; i < g->anchors->anchorList.Count(); ++i) {
      ANCHOR* a = g->anchors->anchorList.At(i);
      a->x.value = To16(a->positions[0][0]);
      a->y.value = To16(a->positions[0][1]);
    }
  }
}

}  // namespace

// Moves one master, or all for a negative one, together with what hangs on it. Flag 1 leaves the
// mask in place and flag 2 leaves the composites alone. The reference point, carets and background
// box have no master of their own, so each call moves them, whichever master is named.
void GLYPH::Shift(int master, int32_t dx, int32_t dy, int flags, GLYPH* const* glyphs, int glyphCount,
                  DYNARRAY<int32_t>* changed) {
  if (dx == 0 && dy == 0) return;
  if (master >= Masters()) Throw(kErrRange);
  if (master < 0) master = -1;
  OwnOutlineView own(this);
  // 1: composites that use this glyph keep their look.
  int32_t self = -1;
  // Components name glyphs by index, so the glyph must first find its own. Without a table, or
  // when it is not in it, no composite is adjusted.
  for (int g = 0; glyphs != nullptr && g < glyphCount; ++g) {
    if (glyphs[g] == this) self = g;
  }
  for (int g = 0; (flags & 2) == 0 && self >= 0 && g < glyphCount; ++g) {
    GLYPH* other = glyphs[g];
    if (other == nullptr || other == this || other->components == nullptr) continue;
    bool touched = false;
    for (int c = 0; c < other->components->Count(); ++c) {
      COMPONENT* comp = other->components->At(c);
      if (comp->glyph != self) continue;
      for (int m = 0; m < other->Masters() && m < kMaxMasters; ++m) {
        if (master >= 0 && m != master) continue;
        // The opposite shift cancels the glyph's own: with scale 1, an offset of 50 and dx 10, the
        // offset becomes 40 and a point at 0 moves to 10, so it still lands at 50.
        comp->offset[m] = SPOINT(To16(comp->offset[m].x - dx), To16(comp->offset[m].y - dy));
      }
      touched = true;
    }
    if (!touched) continue;
    // Reached once per changed composite, however many of its components use the glyph, so changed
    // lists each index once.
    other->SetModified(1);
    if (changed != nullptr) changed->Append(&g);
  }
  // 2, 5, 6, 8: nodes, components, stems, guides, mask.
  ShiftMasterParts(this, master, dx, dy, (flags & 1) == 0);
  // 3, 4: the reference point (once), anchors, named points, carets.
  referencePoint = SPOINT(To16(referencePoint.x + dx), To16(referencePoint.y + dy));
  ForEachPosition(this, master, [dx, dy](int32_t* p) {
    // Added in 64 bits and wrapped afterwards, since a 32-bit sum could overflow.
    p[0] = Wrap32(static_cast<int64_t>(p[0]) + dx);
    p[1] = Wrap32(static_cast<int64_t>(p[1]) + dy);
  });
  if (anchors != nullptr) {
    for (int i = 0; i < anchors->carets.Count(); ++i) {
      IndexedValue* caret = anchors->carets.At(i);
      caret->value = To16(caret->value + dx);
    }
  }
  // 7: the background box, shared by every master.
  if (!backgroundBox.IsEmpty()) {
    backgroundBox.min = SPOINT(To16(backgroundBox.min.x + dx), To16(backgroundBox.min.y + dy));
    backgroundBox.max = SPOINT(To16(backgroundBox.max.x + dx), To16(backgroundBox.max.y + dy));
  }
}

// --- transformations -----------------------------------------------------------------

void GLYPH::TransformMaster(int master, const POINTOP& op, const IPOINT& c2, int flags) {
  // Applies op to one master. The outline and component offsets always follow; flags choose the
  // rest: 1 stems, 2 metrics and positions, 4 guides, 0x10 the background box, 0x40 the mask.
  // There is no -1 here; TransformMasters does the looping.
  if (master < 0 || master >= Masters()) Throw(kErrRange);
  OwnOutlineView own(this);
  const auto map = [&op, &c2](int32_t x, int32_t y) { return op.Apply(IPOINT(x, y), c2); };
  const auto mapPoint = [&map](SPOINT* p) { *p = ToS(map(p->x, p->y)); };
  // 1, 2: the outline and the components' offsets.
  ForEachPointOfMaster(this, master, mapPoint);
  if (components != nullptr) {
    for (int c = 0; c < components->Count(); ++c) mapPoint(&components->At(c)->offset[master]);
  }
  // 3: the background box is shared: transformed with master 0.
  const bool shared = master == 0;
  if ((flags & 0x10) && shared && !background.IsEmpty()) {
    const IPOINT a = map(backgroundBox.min.x, backgroundBox.min.y);
    const IPOINT b = map(backgroundBox.max.x, backgroundBox.max.y);
    // The box is rebuilt from its mapped corners because an operation can swap them: scaling x by
    // -1 about 0 turns 10 and 50 into -10 and -50, and including both gives -50 to -10.
    backgroundBox.SetEmpty();
    backgroundBox.IncludePoint(ToS(a));
    backgroundBox.IncludePoint(ToS(b));
  }
  // 4: the mask.
  if ((flags & 0x40) && mask != nullptr) ForEachPointOfMaster(mask, master, mapPoint);
  // 5: stems.
  if ((flags & 1) && hints != nullptr && master < hints->Masters()) {
    const int hm = hints->Masters();
    for (int i = 0; i < hints->Horizontal().Count(); ++i) {
      HINT* row = hints->Horizontal().At(i);
      HINT& h = row[master];
      // Both edges are mapped before the row changes, and the width is their difference: position
      // 100 and width 50 scaled by 2 about 0 give 200 and 300, so the width is 100.
      const int32_t y0 = map(c2.x, h.position).y;
      const int32_t y1 = map(c2.x, h.position + h.width).y;
      // In a row of ghosts the widths are markers, not sizes. They stay as they are, which also
      // keeps the row recognisable when the next master is transformed.
      if (!RowAllGhosts(row, hm)) h.width = To16(y1 - y0);
      h.position = To16(y0);
    }
    for (int i = 0; i < hints->Vertical().Count(); ++i) {
      HINT& h = hints->Vertical().At(i)[master];
      // Vertical stems have no ghost case, so their width follows the mapped edges in each row.
      const int32_t x0 = map(h.position, c2.y).x;
      const int32_t x1 = map(h.position + h.width, c2.y).x;
      h.position = To16(x0);
      h.width = To16(x1 - x0);
    }
  }
  // 6: guides (slopes stay).
  if ((flags & 4) && guides != nullptr && master < guides->Masters()) {
    for (int i = 0; i < guides->Horizontal().Count(); ++i) {
      HINT& g = guides->Horizontal().At(i)[master];
      // A horizontal guide is mapped at the centre's x and a vertical one at its y.
      g.position = To16(map(c2.x, g.position).y);
    }
    for (int i = 0; i < guides->Vertical().Count(); ++i) {
      HINT& g = guides->Vertical().At(i)[master];
      g.position = To16(map(g.position, c2.y).x);
    }
  }
  // Without flag 2 the metrics, kerning, anchors, named points, reference point and carets keep
  // their values.
  if ((flags & 2) == 0) return;
  // 7: metrics.  Every part ends at T(p) - o, so that the origin stays.
  // f, the operation's horizontal scale, measured far enough from the
  // origin that its rounding does not reach the kerning values.
  const IPOINT o = map(0, 0);
  constexpr int32_t kFar = 1 << 24;
  // Rounding by one unit at 16777216 changes f by 1/16777216, which is below 0.002 units on the
  // largest 16-bit kerning value.
  const double f = (map(kFar, kFar).x - static_cast<double>(o.x)) / kFar;
  const IPOINT d = map(metrics[master].x, metrics[master].y);
  // The nodes were mapped above; this takes the image of the origin off again. Scaling x by 2
  // about 100 sends 0 to -100 and an advance of 500 to 900; less o they become 0 and 1000.
  ShiftMasterParts(this, master, -o.x, -o.y, true);
  metrics[master] = SPOINT(To16(d.x - o.x), To16(d.y - o.y));
  // Zero is left as zero instead of being mapped.
  if (verticalEnd[master] != 0) verticalEnd[master] = To16(map(0, verticalEnd[master]).y - o.y);
  for (DYNARRAY<int16_t>* values : {kernValues, kernValues2}) {
    if (values == nullptr || master >= values->Width()) continue;
    for (int p = 0; p < values->Count(); ++p) {
      int16_t& v = values->At(p)[master];
      // The marker for a missing value must come through unscaled, or it would turn into an
      // ordinary kerning number.
      if (v != kNoKernValue) v = To16(RoundToInt(v * f));
    }
  }
  // ShiftMasterParts does not touch these positions, so they are mapped and corrected here in one
  // step.
  ForEachPosition(this, master, [&map, &o](int32_t* p) {
    const IPOINT q = map(p[0], p[1]);
    p[0] = Wrap32(static_cast<int64_t>(q.x) - o.x);
    p[1] = Wrap32(static_cast<int64_t>(q.y) - o.y);
  });
  // What follows has one value for all masters. Tying it to master 0 keeps a run over several
  // masters from transforming it repeatedly.
  if (!shared) return;
  const IPOINT r = map(referencePoint.x, referencePoint.y);
  referencePoint = SPOINT(To16(r.x - o.x), To16(r.y - o.y));
  if (anchors != nullptr) {
    for (int i = 0; i < anchors->carets.Count(); ++i) {
      IndexedValue* caret = anchors->carets.At(i);
      // A caret is a bare x value, so it is mapped as a point at y 0.
      caret->value = To16(map(caret->value, 0).x - o.x);
    }
  }
  if (!backgroundBox.IsEmpty()) {
    // Only the origin correction is applied here; the mapping of the corners belongs to the flag
    // 0x10 step above.
    backgroundBox.min = SPOINT(To16(backgroundBox.min.x - o.x), To16(backgroundBox.min.y - o.y));
    backgroundBox.max = SPOINT(To16(backgroundBox.max.x - o.x), To16(backgroundBox.max.y - o.y));
  }
}

namespace {

// The wrappers: one master or, for -1, each in turn.
void TransformMasters(GLYPH* g, int master, const POINTOP& op, const IPOINT& c2, int flags) {
  // Only -1 stands for all masters; other negative values throw. The check comes first, so a bad
  // master clears no hints.
  if (master >= g->Masters() || master < -1) Throw(kErrRange);
  // Flag 0x20 keeps the TrueType hints; otherwise they are dropped once, before the first master
  // changes.
  if ((flags & 0x20) == 0) g->ClearTrueTypeHints();
  for (int m = 0; m < g->Masters(); ++m) {
    if (master < 0 || m == master) g->TransformMaster(m, op, c2, flags);
  }
}

}  // namespace

void GLYPH::Move(int master, int32_t dx, int32_t dy, int flags) {
  // The distances travel as doubles, which hold any 32-bit integer exactly, so Apply's rounding
  // returns the same numbers.
  TransformMasters(this, master, POINTOP{POINTOP::kMove, static_cast<double>(dx), static_cast<double>(dy)},
                   IPOINT(0, 0), flags);
}

void GLYPH::Scale(int master, double sx, double sy, const IPOINT& c2, int flags) {
  TransformMasters(this, master, POINTOP{POINTOP::kScale, sx, sy}, c2, flags);
}

void GLYPH::Rotate(int master, double degrees, const IPOINT& c2, int flags) {
  // The sine goes into a and the cosine into b, the order Apply passes on to RotatePoint. 90
  // degrees gives a sine of 1 and a cosine of practically 0.
  const double r = degrees * kPi / 180.0;
  TransformMasters(this, master, POINTOP{POINTOP::kRotate, std::sin(r), std::cos(r)}, c2, flags);
}

void GLYPH::Slant(int master, double kx, double ky, const IPOINT& c2, int flags) {
  TransformMasters(this, master, POINTOP{POINTOP::kSlant, kx, ky}, c2, flags);
}

// --- reordering, interpolating, doubling --------------------------------------------

void GLYPH::ReorderMasters(const int* order) {
  const int n = Masters();
  // order needs one entry per master, entry i naming the old master that moves to place i. The
  // whole list is checked before the first change, so a bad entry leaves the glyph as it was.
  // Repeated entries are not rejected.
  for (int i = 0; i < n; ++i) {
    if (order[i] < 0 || order[i] >= n) Throw(kErrRange);
  }
  FreeWorkBuffer();
  PermuteMasters(order);
  // A mask with a different master count is left in its own order, since the list does not fit it.
  if (mask != nullptr && mask->Masters() == n) mask->PermuteMasters(order);
  if (hints != nullptr) hints->ReorderMasters(order);
  if (guides != nullptr) guides->ReorderMasters(order);
  // The loop below overwrites entries it still needs: with order {2, 0, 1} master 1 takes the old
  // entry 0, which has been replaced by then.
  SPOINT oldMask[16], oldMetrics[16];
  int16_t oldEnd[16];
  for (int m = 0; m < n; ++m) {
    oldMask[m] = maskMetrics[m];
    oldMetrics[m] = metrics[m];
    oldEnd[m] = verticalEnd[m];
  }
  // A mask without metrics of its own keeps its marker in entry 0.
  const bool maskHasMetrics = maskMetrics[0].x != kNoMaskMetrics;
  for (int m = 0; m < n; ++m) {
    // SwapAlternateOutline looks for the marker in entry 0 alone; moved elsewhere, it would later
    // be taken for a real metric.
    if (maskHasMetrics) maskMetrics[m] = oldMask[order[m]];
    metrics[m] = oldMetrics[order[m]];
    verticalEnd[m] = oldEnd[order[m]];
  }
  if (components != nullptr) {
    for (int c = 0; c < components->Count(); ++c) ReorderComponentMasters(components->At(c), order, n);
  }
  for (DYNARRAY<int16_t>* values : {kernValues, kernValues2}) {
    // Rows narrower than the master count are left alone, as the loops below would read past their
    // end.
    if (values == nullptr || values->Width() < n) continue;
    for (int p = 0; p < values->Count(); ++p) {
      int16_t* row = values->At(p);
      int16_t old[16];
      for (int m = 0; m < n; ++m) old[m] = row[m];
      for (int m = 0; m < n; ++m) row[m] = old[order[m]];
    }
  }
  if (anchors != nullptr) ReorderLayoutMasters(anchors, order, n);
  for (int i = 0; i < namedPoints.Count(); ++i) ReorderPositions(namedPoints.At(i)->positions, order, n);
}

namespace {

// What MakeInterpolated and DoubleMasters copy unchanged from the source.
void CopyCommonParts(const GLYPH& src, GLYPH* out) {
  // The anchors, named points and components arrive with the source's master entries, so callers
  // must run this before they interpolate or double those tables. Kerning partners are copied
  // here, but their values are rebuilt later for the new width.
  out->referencePoint = src.referencePoint;
  out->mark = src.mark;
  out->SetName(src.GetName(), 0);
  out->namesChanged = src.namesChanged;
  out->SetNote(src.note);
  out->SetExtraNote(src.extraNote);
  out->CopyUnicodes(&src);
  out->maskBlend = src.maskBlend;
  for (int i = 0; i < 16; ++i) out->maskMetrics[i] = src.maskMetrics[i];
  if (!src.background.IsEmpty()) {
    src.background.CopyTo(&out->background);
    out->backgroundBox = src.backgroundBox;
  }
  out->status = src.status;
  // The strikes belong to both glyphs: the new one gets copies.
  out->AssignBitmaps(&src.bitmaps);
  if (src.anchors != nullptr) out->anchors = new MMDATA(*src.anchors);
  CopyNamedPoints(&out->namedPoints, src.namedPoints);
  if (src.components != nullptr) {
    out->components = new COMPONENTLIST();
    out->components->Assign(*src.components);
  }
  out->kernPartners.Assign(&src.kernPartners);
  out->kernPartners2.Assign(&src.kernPartners2);
}

// Kerning rows of the new width, each row filled by fill(source row, new row).
template <typename F>
void RebuildKernValues(const DYNARRAY<int16_t>* from, DYNARRAY<int16_t>** to, int width, F fill) {
  if (from == nullptr) return;
  *to = new DYNARRAY<int16_t>(width, true);
  // Rows keep their order and number, so row p still belongs to kerning partner p. Asking for a
  // row past the end extends the new list.
  for (int p = 0; p < from->Count(); ++p) fill(from->At(p), (*to)->At(p));
}

}  // namespace

// Builds a new glyph of n masters, master k lying at t between the source masters pairs[k][0] and
// pairs[k][1]. With fewer than two masters there is nothing to interpolate and the result is null;
// bad pairs throw before anything changes. The caller owns the glyph.
GLYPH* GLYPH::MakeInterpolated(int n, const int (*pairs)[2], double t) {
  const int sm = Masters();
  if (sm < 2) return nullptr;
  if (n < 1 || n > kMaxMasters || pairs == nullptr) Throw(kErrRange);
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < 2; ++j) {
      if (pairs[k][j] < 0 || pairs[k][j] >= sm) Throw(kErrRange);
    }
  }
  // Unlike OwnOutlineView this does not swap back: the source is left showing its own outline.
  if (maskShown) SwapAlternateOutline(0);
  auto out = std::make_unique<GLYPH>(n);
  // 1: outline and mask.
  InterpolateContour(*this, out.get(), n, pairs, t);
  if (mask != nullptr) {
    out->mask = new CONTOUR(n);
    InterpolateContour(*mask, out->mask, n, pairs, t);
  }
  // 2, 4, 8: copied parts (the strikes copied too).
  CopyCommonParts(*this, out.get());
  // 3: stems, guides, anchors and named points.
  if (hints != nullptr) out->hints = hints->MakeInterpolated(n, pairs, t);
  if (guides != nullptr) out->guides = guides->MakeInterpolated(n, pairs, t);
  if (out->anchors != nullptr) {
    for (int i = 0; i < out->anchors->anchorList.Count(); ++i) {
      ANCHOR* a = out->anchors->anchorList.At(i);
      // The table still holds the source's masters, copied by CopyCommonParts, and is replaced in
      // place. The summary point is then taken from the new master 0.
      InterpolatePositions(a->positions, n, pairs, t);
      a->x.value = To16(a->positions[0][0]);
      a->y.value = To16(a->positions[0][1]);
    }
  }
  for (int i = 0; i < out->namedPoints.Count(); ++i) InterpolatePositions(out->namedPoints.At(i)->positions, n, pairs, t);
  // 5: metrics.
  for (int k = 0; k < n; ++k) {
    const SPOINT& a = metrics[pairs[k][0]];
    const SPOINT& b = metrics[pairs[k][1]];
    out->metrics[k] = SPOINT(Lerp16(a.x, b.x, t), Lerp16(a.y, b.y, t));
    out->verticalEnd[k] = Lerp16(verticalEnd[pairs[k][0]], verticalEnd[pairs[k][1]], t);
  }
  // 6: components.
  if (out->components != nullptr) {
    for (int c = 0; c < out->components->Count(); ++c) InterpolateComponent(out->components->At(c), n, pairs, t);
  }
  // 7: kerning rows.
  const auto interpolateRow = [n, pairs, t](const int16_t* from, int16_t* to) {
    for (int k = 0; k < n; ++k) {
      const int16_t a = from[pairs[k][0]];
      const int16_t b = from[pairs[k][1]];
      // The marker is not a number and must not be mixed in, so one missing end makes the result
      // missing. Otherwise -40 and -80 at t 0.25 give -50.
      to[k] = (a == kNoKernValue || b == kNoKernValue) ? kNoKernValue : Lerp16(a, b, t);
    }
  };
  RebuildKernValues(kernValues, &out->kernValues, n, interpolateRow);
  RebuildKernValues(kernValues2, &out->kernValues2, n, interpolateRow);
  return out.release();
}

// Returns a new glyph in which master m + k repeats master k, so 2 masters become 0, 1, 0, 1. More
// than 8 masters would exceed the limit of 16 and give null. The caller owns the result.
GLYPH* GLYPH::DoubleMasters() {
  const int m = Masters();
  if (m > 8) return nullptr;
  if (maskShown) SwapAlternateOutline(0);
  auto out = std::make_unique<GLYPH>(2 * m);
  DoubleContour(*this, out.get());
  if (mask != nullptr) {
    // A mask of its own master count (above 8 masters) is carried as it is.
    out->mask = new CONTOUR(mask->Masters() <= 8 ? 2 * mask->Masters() : mask->Masters());
    if (mask->Masters() <= 8) {
      DoubleContour(*mask, out->mask);
    } else {
      out->mask->CopyFrom(mask);
    }
  }
  CopyCommonParts(*this, out.get());
  if (maskMetrics[0].x != kNoMaskMetrics) {
    // CopyCommonParts has already copied the first half. When entry 0 holds the marker there are
    // no metrics to repeat.
    for (int k = 0; k < m; ++k) out->maskMetrics[m + k] = maskMetrics[k];
  }
  if (hints != nullptr) out->hints = hints->DuplicateMasters();
  if (guides != nullptr) out->guides = guides->DuplicateMasters();
  if (out->anchors != nullptr) {
    // The summary points need no update here, because doubling leaves master 0 unchanged.
    for (int i = 0; i < out->anchors->anchorList.Count(); ++i) DuplicatePositions(out->anchors->anchorList.At(i)->positions, m);
  }
  for (int i = 0; i < out->namedPoints.Count(); ++i) DuplicatePositions(out->namedPoints.At(i)->positions, m);
  for (int k = 0; k < m; ++k) {
    out->metrics[k] = out->metrics[m + k] = metrics[k];
    out->verticalEnd[k] = out->verticalEnd[m + k] = verticalEnd[k];
  }
  if (out->components != nullptr) {
    for (int c = 0; c < out->components->Count(); ++c) DuplicateComponentMasters(out->components->At(c), m);
  }
  const auto doubleRow = [m](const int16_t* from, int16_t* to) {
    // Each source value fills two places: with m = 2 the row -30, -50 becomes -30, -50, -30, -50.
    // A missing-value marker is repeated like any other value.
    for (int k = 0; k < m; ++k) to[k] = to[m + k] = from[k];
  };
  RebuildKernValues(kernValues, &out->kernValues, 2 * m, doubleRow);
  RebuildKernValues(kernValues2, &out->kernValues2, 2 * m, doubleRow);
  return out.release();
}

}  // namespace eng
