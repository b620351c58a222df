// Single-master instances of a glyph and metrics of a master or blend.
#include <cstring>
#include <memory>

#include "kip/engine/blend_ops.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_layout.h"
#include "kip/engine/memory.h"
#include "kip/engine/numeric.h"

#include "glyph_internal.h"

namespace eng {

namespace {

// The master to take from source: any master of a one-master source is
// master 0 (the source is copied whole).
int InstanceMaster(const GLYPH* source, int master, const BLENDVECTOR* blend) {
  if (source == nullptr || source->Masters() < 2) return 0;
  return ResolveInstanceMaster(master, blend, source->Masters());
}

double SumDoubles(const double* weights, int masters, const double (*scale)[2], int k) {
  double sum = 0.0;
  // Plain weighted sum without rounding: scales 1.0 and 2.0 with weights 0.25 and 0.75 give 1.75.
  for (int m = 0; m < masters; ++m) sum += scale[m][k] * weights[m];
  return sum;
}

}  // namespace

// A null source gives a glyph without copied parts. A source with one master is copied whole
// through Assign, so blending matters only from two masters on.
GLYPH::GLYPH(const GLYPH* source, int master, const BLENDVECTOR* blend)
    : CONTOUR(source, InstanceMaster(source, master, blend), blend) {
  maskMetrics[0].x = kNoMaskMetrics;
  if (source == nullptr) return;
  if (source->Masters() < 2) {
    Assign(source);
    return;
  }
  try {
    BuildInstanceOf(*source, InstanceMaster(source, master, blend), blend);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the parts built so
    // far have to be freed here.
    FreeParts();
    throw;
  }
}

// A non-negative m picks that master; a negative m means a blend, and then blend must not be null
// because it is dereferenced below.
void GLYPH::BuildInstanceOf(const GLYPH& src, int m, const BLENDVECTOR* blend) {
  mark = src.mark;
  if (src.hints != nullptr) hints = GLYPHHINTS::MakeInstance(*src.hints, m, blend);
  if (src.guides != nullptr) guides = GLYPHSTEMS::MakeInstance(*src.guides, m, blend);
  // The value lists start empty with one master per row. They are filled further down, once the
  // partner lists that set their length have been copied.
  if (src.kernValues != nullptr) kernValues = new DYNARRAY<int16_t>(1, true);
  if (src.kernValues2 != nullptr) kernValues2 = new DYNARRAY<int16_t>(1, true);
  if (src.mask != nullptr) {
    mask = new CONTOUR(src.mask, m, blend);
    for (int i = 0; i < 16; ++i) maskMetrics[i] = src.maskMetrics[i];
  }
  DropKernIndex();
  kernPartners.Assign(&src.kernPartners);
  kernPartners2.Assign(&src.kernPartners2);
  auxValues.Assign(&src.auxValues);
  if (src.anchors != nullptr) anchors = MakeLayoutInstance(*src.anchors, m, blend);
  referencePoint = src.referencePoint;
  extraBytes = DupBytes(src.extraBytes, src.extraBytesSize);
  // The size follows the copy and not the source: DupBytes returns null for an empty block, and
  // the size is then 0.
  extraBytesSize = extraBytes != nullptr ? src.extraBytesSize : 0;
  ttProgram = DupBytes(src.ttProgram, src.ttProgramSize);
  ttProgramSize = ttProgram != nullptr ? src.ttProgramSize : 0;
  pointData = DupBytes(src.pointData, src.pointDataSize);
  pointDataSize = pointData != nullptr ? src.pointDataSize : 0;

  if (src.components != nullptr && src.components->Count() > 0) {
    components = new COMPONENTLIST();
    const int sm = src.Masters();
    for (int i = 0; i < src.components->Count(); ++i) {
      const COMPONENT* from = static_cast<const COMPONENTLIST*>(src.components)->At(i);
      COMPONENT c;
      c.glyph = from->glyph;
      if (m >= 0) {
        c.offset[0] = from->offset[m];
        c.scale[0][0] = from->scale[m][0];
        c.scale[0][1] = from->scale[m][1];
      } else {
        c.offset[0] = blend->BlendPoint(from->offset);
        // The two scale factors are blended separately, the first with the x weights and the
        // second with the y weights.
        c.scale[0][0] = SumDoubles(blend->weightsX, sm, from->scale, 0);
        c.scale[0][1] = SumDoubles(blend->weightsY, sm, from->scale, 1);
      }
      components->Append(&c);
    }
  }
  for (int list = 0; list < 2; ++list) {
    DYNARRAY<int16_t>* values = Values(list);
    if (values == nullptr) continue;
    for (int p = 0; p < Partners(list).Count(); ++p) {
      // One value is appended per partner in partner order, so index p means the same pair in both
      // lists.
      const auto v = static_cast<int16_t>(src.KernValue(list, p, m, blend));
      values->Append(&v);
    }
  }
  metricsInline = src.GetMetricsPoint(m, blend);
  verticalEndInline = m >= 0 ? src.verticalEnd[m] : static_cast<int16_t>(blend->BlendX(src.verticalEnd, 2));
  SetName(src.name, 0);
  SetNote(src.note);
  CopyNamedPoints(&namedPoints, src.namedPoints);
  for (int i = 0; i < namedPoints.Count(); ++i) {
    NAMEDPOINT* p = namedPoints.At(i);
    // The position is worked out from the point's own masters, so it goes to a local first and
    // only then overwrites master 0.
    int32_t at[2];
    NamedPointPosition(*p, m, blend, at);
    p->positions[0][0] = at[0];
    p->positions[0][1] = at[1];
  }
  SetExtraNote(src.extraNote);
  CopyUnicodes(&src);
  namesChanged = src.namesChanged;
}

void GLYPH::BuildInstanceOutline(int master, const BLENDVECTOR* blend) {
  DropInstanceOutline();
  const int m = Masters() < 2 ? 0 : ResolveInstanceMaster(master, blend, Masters());
  instanceOutline = new CONTOUR(this, m, blend);
  // The outline copy starts with no node selected, whatever is selected in the glyph.
  for (int i = 0; i < instanceOutline->Count(); ++i) instanceOutline->GetNode(i)->Deselect();
}

// A master in range wins over the blend, which is used only for -1. Anything else, including -1
// without a blend, falls back to master 0.
SPOINT GLYPH::GetMetricsPoint(int master, const BLENDVECTOR* blend) const {
  if (master >= 0 && master < Masters()) return metrics[master];
  if (master == -1 && blend != nullptr) return blend->BlendPoint(metrics);
  return metrics[0];
}

// The out array needs an entry for each master, but only those that differ are written, so the
// caller has to clear it beforehand. A result of 0 means equal metrics, a null argument or
// different master counts.
int GLYPH::MetricsDifference(const GLYPH* other, SPOINT* out) const {
  if (other == nullptr || out == nullptr || other->Masters() != Masters()) return 0;
  int any = 0;
  for (int m = 0; m < Masters(); ++m) {
    if (metrics[m] == other->metrics[m]) continue;
    out[m] = SPOINT(static_cast<int16_t>(metrics[m].x - other->metrics[m].x),
                    static_cast<int16_t>(metrics[m].y - other->metrics[m].y));
    any = 1;
  }
  return any;
}

}  // namespace eng
