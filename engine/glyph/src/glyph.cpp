/*
 * Builds, empties, copies and inspects a glyph, which adds metrics, hints, guides, components,
 * kerning, TrueType data and a mask to the outline in its CONTOUR base. The parts are held through
 * raw pointers, where null means absent. Init overwrites those pointers without freeing them, so
 * it may run only on a new glyph or after FreeParts, as in Clear. Assign copies part by part into
 * storage of this glyph's own. Metrics sit inline for one master and in heap arrays for more, so
 * that storage must follow every change of master count. While maskShown is set, outline and mask
 * have changed places.
 */
#include "kip/engine/glyph.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "kip/engine/errors.h"
#include "kip/engine/memory.h"

#include "glyph_internal.h"

namespace eng {
namespace {

template <typename T>
T* ZeroedArray(int n) {
  // No constructor runs on this memory, so T must be a plain type for which zero bytes are a valid
  // value. Callers ask for at least two entries, as one master uses the inline fields, and release
  // the block with MemFree.
  auto* block = static_cast<T*>(MemCalloc(static_cast<size_t>(n), sizeof(T)));
  if (block == nullptr) Throw(kErrNoMemory);
  return block;
}

}  // namespace

GLYPH::GLYPH(int masters) : CONTOUR(masters) {
  maskMetrics[0].x = kNoMaskMetrics;
  Init(masters);
}

// Delegating to the one-master constructor means the object counts as constructed before Assign
// runs: if Assign throws, the destructor still runs and frees the parts copied so far. A null
// source gives an empty glyph.
GLYPH::GLYPH(const GLYPH* source) : GLYPH(1) {
  if (source != nullptr) Assign(source);
}

GLYPH::~GLYPH() {
  // The sub-records belong to the glyph whoever owns the node buffer; the
  // CONTOUR base releases the nodes by its own ownership flag.
  FreeParts();
  // FreeParts leaves the bitmaps and the per-master arrays alone, so they are released here. The
  // inline fields are part of the object and must not reach MemFree.
  FreeBitmaps();
  if (metrics != &metricsInline) MemFree(metrics);
  if (verticalEnd != &verticalEndInline) MemFree(verticalEnd);
}

// Gives the fields their starting values without looking at the old ones. A heap pointer still
// held at this point would be lost.
void GLYPH::Init(int masters) {
  CONTOUR::Init(masters);
  std::memset(nameBuffer, 0, sizeof nameBuffer);
  name = nullptr;
  unicodeValue = 0;
  unicodeList = nullptr;
  namesChanged = 1;
  metricsInline = SPOINT();
  verticalEndInline = 0;
  note = nullptr;
  extraNote = nullptr;
  hints = nullptr;
  guides = nullptr;
  components = nullptr;
  anchors = nullptr;
  modifiedCallback = nullptr;
  mask = nullptr;
  maskShown = 0;
  instanceOutline = nullptr;
  workBuffer = nullptr;
  workBufferSize = 0;
  workBox.SetEmpty();
  ttData = nullptr;
  ttProgram = nullptr;
  ttProgramSize = 0;
  status = kGlyphStatusInitial;
  kernValues = nullptr;
  kernValues2 = nullptr;
  mark = 0;
  extraBytesSize = 0;
  extraBytes = nullptr;
  pointDataSize = 0;
  pointData = nullptr;
  subrIndex = -1;
  subrIndex2 = -1;
  cache = nullptr;
  referencePoint = SPOINT();
  // Set directly first, so that SetModified sees no change and makes no callback.
  modified = 0;
  SetModified(0);
  ResetActive();
  focusPoint = 0;
  metrics = &metricsInline;
  verticalEnd = &verticalEndInline;
  if (Masters() > 1) {
    metrics = ZeroedArray<SPOINT>(Masters());
    verticalEnd = ZeroedArray<int16_t>(Masters());
  }
}

// Nulls the pointers as it releases them, so it can run again, as when a cleared glyph is
// destroyed. The metrics arrays are left to the callers.
void GLYPH::FreeParts() {
  MemFree(extraBytes);
  extraBytes = nullptr;
  extraBytesSize = 0;
  MemFree(pointData);
  pointData = nullptr;
  pointDataSize = 0;
  MemFree(cache);
  cache = nullptr;
  delete hints;
  hints = nullptr;
  delete guides;
  guides = nullptr;
  delete components;
  components = nullptr;
  delete anchors;
  anchors = nullptr;
  delete kernValues;
  kernValues = nullptr;
  delete kernValues2;
  kernValues2 = nullptr;
  DropKernIndex();
  kernPartners.RemoveAll();
  kernPartners2.RemoveAll();
  DropMask();
  DropInstanceOutline();
  // The name may point at nameBuffer inside the object; only a separate block goes to MemFree.
  if (name != nameBuffer) MemFree(name);
  name = nullptr;
  MemFree(note);
  note = nullptr;
  MemFree(extraNote);
  extraNote = nullptr;
  FreeNamedPointNames(&namedPoints);
  FreeTrueTypeParts();
  FreeWorkBuffer();
  MemFree(unicodeList);
  unicodeList = nullptr;
}

// Leaves an empty glyph with one master. The order matters: release first, then Init(1), which
// resets the pointers. Init also nulls modifiedCallback, so no callback stays installed after a
// Clear.
void GLYPH::Clear() {
  FreeParts();
  exactPoints.clear();
  if (metrics != &metricsInline) MemFree(metrics);
  if (verticalEnd != &verticalEndInline) MemFree(verticalEnd);
  metrics = &metricsInline;
  verticalEnd = &verticalEndInline;
  CONTOUR::Clear();
  Init(1);
}

void GLYPH::SetPerMasterStorage(int masters) {
  // metrics and verticalEnd move together, both inline or both on the heap, so testing one is
  // enough. New code must keep the pair in step.
  const bool heapNow = metrics != &metricsInline;
  // Below two masters the inline fields take over. If they are already in use their values stay;
  // values held in the arrays are not carried back.
  if (masters < 2) {
    if (heapNow) {
      MemFree(metrics);
      MemFree(verticalEnd);
      metrics = &metricsInline;
      verticalEnd = &verticalEndInline;
    }
    return;
  }
  // Both new arrays exist before the old ones are freed, so a failed allocation leaves the glyph
  // as it was. The new entries are zero even if the count has not changed, which is why Assign
  // fills them right afterwards.
  auto* m = ZeroedArray<SPOINT>(masters);
  int16_t* v = nullptr;
  try {
    v = ZeroedArray<int16_t>(masters);
  } catch (...) {
    MemFree(m);
    throw;
  }
  if (heapNow) {
    MemFree(metrics);
    MemFree(verticalEnd);
  }
  metrics = m;
  verticalEnd = v;
}

void GLYPH::CopyWidths(const GLYPH* other) {
  // Widths are matched master by master, so a different master count copies nothing at all,
  // TrueType data included.
  if (other == nullptr || other->Masters() != Masters()) return;
  for (int m = 0; m < Masters(); ++m) metrics[m].x = other->metrics[m].x;
  if (ttData != nullptr) ttData->Free();
  if (other->ttData != nullptr) {
    if (ttData == nullptr) ttData = new GLYPHTTDATA();
    ttData->Assign(other->ttData);
  }
}

void GLYPH::Assign(const GLYPH* source) {
  // Self-assignment has to stop here, because later steps free this glyph's parts before reading
  // the source's.
  if (source == nullptr || source == this) return;
  // 1-2: outline and master count.
  if (source->Masters() != Masters()) Clear();
  // From here on Masters() must give the source's count, as the metrics loop and any new hint and
  // guide objects are sized by it.
  CopyFrom(source);
  exactPoints = source->exactPoints;
  maskShown = source->maskShown;
  mark = source->mark;
  // The active node may lie beyond the end of the new outline: with 5 nodes copied in, index 7 is
  // dropped and index 4 is kept.
  if (activeNode >= Count()) {
    activeNode = -1;
    activePart = 0;
  }
  // 3-5: flag, name, notes, named points.
  SetModified(source->modified);
  SetName(source->name, 0);
  SetNote(source->note);
  CopyNamedPoints(&namedPoints, source->namedPoints);
  SetExtraNote(source->extraNote);
  // 6: per-master metrics.
  SetPerMasterStorage(Masters());
  for (int m = 0; m < Masters(); ++m) {
    metrics[m] = source->metrics[m];
    verticalEnd[m] = source->verticalEnd[m];
  }
  // 7: hints.
  if (source->hints != nullptr) {
    if (hints == nullptr) hints = new GLYPHHINTS(Masters());
    hints->Assign(source->hints);
  } else {
    delete hints;
    hints = nullptr;
  }
  // 8: work buffer.
  FreeWorkBuffer();
  if (source->workBuffer != nullptr && source->workBufferSize > 0) {
    workBuffer = DupBytes(source->workBuffer, source->workBufferSize);
    workBufferSize = source->workBufferSize;
    workPoint = source->workPoint;
    workBox = source->workBox;
  }
  // 9: guides.
  TakeGuides(*source);
  // 10: anchors, aux values, reference point.
  delete anchors;
  // Nulled before the copy is made, so a throwing new leaves no pointer to the deleted anchors.
  anchors = nullptr;
  auxValues.Assign(&source->auxValues);
  if (source->anchors != nullptr) anchors = new MMDATA(*source->anchors);
  referencePoint = source->referencePoint;
  // 11: components.
  TakeComponents(*source);
  // 12: kerning.
  DropKernIndex();
  kernPartners.Assign(&source->kernPartners);
  kernPartners2.Assign(&source->kernPartners2);
  for (int list = 0; list < 2; ++list) {
    const DYNARRAY<int16_t>* from = source->Values(list);
    DYNARRAY<int16_t>*& to = Values(list);
    if (from == nullptr) {
      delete to;
      to = nullptr;
    } else if (to == nullptr || to->Width() != from->Width()) {
      // A list with another number of values per entry is replaced, not assigned into. The copy is
      // made first, so the old list is still in place if that throws.
      auto* copy = new DYNARRAY<int16_t>(*from);
      delete to;
      to = copy;
    } else {
      to->Assign(from);
    }
  }
  // 13: background.
  TakeBackground(*source);
  // 14: TrueType data, program, opaque bytes, point data.
  FreeTrueTypeParts();
  if (source->ttData != nullptr) {
    ttData = new GLYPHTTDATA();
    ttData->Assign(source->ttData);
  }
  if (source->ttProgram != nullptr) {
    ttProgram = DupBytes(source->ttProgram, source->ttProgramSize);
    // Size and pointer must agree: if DupBytes yields null, the size is recorded as 0.
    ttProgramSize = ttProgram != nullptr ? source->ttProgramSize : 0;
  }
  MemFree(extraBytes);
  extraBytes = DupBytes(source->extraBytes, source->extraBytesSize);
  extraBytesSize = extraBytes != nullptr ? source->extraBytesSize : 0;
  MemFree(pointData);
  pointData = DupBytes(source->pointData, source->pointDataSize);
  pointDataSize = pointData != nullptr ? source->pointDataSize : 0;
  // 15: mask.
  TakeMask(*source);
  // 16: bitmaps, status, Unicode values.
  AssignBitmaps(&source->bitmaps);
  status = source->status;
  CopyUnicodes(source);
  // Taken after SetName and CopyUnicodes, so the source's value stands whatever those calls leave
  // in the field.
  namesChanged = source->namesChanged;
  // 17: cache.
  MemFree(cache);
  // Dropped and not copied, because it was held for the contents just replaced.
  cache = nullptr;
}

// Reuses the object this glyph already has and allocates only when there is none; a source without
// guides removes them here. TakeComponents follows the same pattern.
void GLYPH::TakeGuides(const GLYPH& source) {
  if (source.guides != nullptr) {
    if (guides == nullptr) guides = new GLYPHSTEMS(Masters());
    guides->Assign(source.guides);
  } else {
    delete guides;
    guides = nullptr;
  }
}

void GLYPH::TakeComponents(const GLYPH& source) {
  if (source.components != nullptr) {
    if (components == nullptr) components = new COMPONENTLIST();
    components->Assign(*source.components);
  } else {
    delete components;
    components = nullptr;
  }
}

void GLYPH::TakeBackground(const GLYPH& source) {
  if (source.background.IsEmpty()) {
    background.Free();
    backgroundBox.SetEmpty();
  } else {
    source.background.CopyTo(&background);
    backgroundBox = source.backgroundBox;
  }
}

void GLYPH::TakeMask(const GLYPH& source) {
  if (source.mask != nullptr) {
    if (mask == nullptr) mask = new CONTOUR();
    mask->CopyFrom(source.mask);
    maskBlend = source.maskBlend;
    // All 16 entries are copied, whatever the master count.
    for (int i = 0; i < 16; ++i) maskMetrics[i] = source.maskMetrics[i];
  } else {
    DropMask();
  }
}

// The new value is stored before the callback runs, so the callback can read it. Setting the same
// value again makes no call.
void GLYPH::SetModified(int value) {
  const int previous = modified;
  modified = value;
  if (previous != value && modifiedCallback != nullptr) modifiedCallback(this);
}

void GLYPH::ResetActive() {
  // -1 stands for no active node, since 0 is a valid index.
  activeNode = -1;
  activePart = 0;
  focusKind = 0;
  focusIndex = -1;
}

void GLYPH::FreeWorkBuffer() {
  MemFree(workBuffer);
  workBuffer = nullptr;
  workBox.SetEmpty();
  workBufferSize = 0;
}

void GLYPH::DropMask() {
  delete mask;
  mask = nullptr;
}

void GLYPH::DropInstanceOutline() {
  delete instanceOutline;
  instanceOutline = nullptr;
}

void GLYPH::FreeTrueTypeParts() {
  delete ttData;
  ttData = nullptr;
  MemFree(ttProgram);
  ttProgram = nullptr;
  ttProgramSize = 0;
}

void GLYPH::DropTrueTypeData() {
  // Does nothing while the mask is shown, unlike FreeTrueTypeParts, which releases the data in any
  // state.
  if (maskShown) return;
  delete ttData;
  ttData = nullptr;
}

void GLYPH::DropTrueTypeProgram() {
  if (maskShown) return;
  MemFree(ttProgram);
  ttProgram = nullptr;
  ttProgramSize = 0;
}

void GLYPH::ClearTrueTypeHints() {
  DropTrueTypeData();
  DropTrueTypeProgram();
}

int GLYPH::HintsOverlap() const {
  if (hints == nullptr || HasParts(kPartHorizontalStems | kPartVerticalStems | kPartHorizontalLinks |
                                   kPartVerticalLinks) == 0) {
    return 0;
  }
  // While the mask is shown, the glyph's own outline waits in `mask`.
  const CONTOUR* own = maskShown && mask != nullptr ? mask : this;
  return hints->Overlaps(own);
}

// Returns 1 as soon as one requested part is found. kPartOwnOutline is settled first, from
// components and outline alone, and the other bits are then not looked at.
int GLYPH::HasParts(int m) const {
  const bool hasComponents = components != nullptr && components->Count() > 0;
  if (m & kPartOwnOutline) {
    if (hasComponents) return 1;
    // While the mask is shown, the glyph's own outline waits in `mask`.
    if (maskShown) return mask != nullptr && mask->Count() > 0 ? 1 : 0;
    return Count() > 0 ? 1 : 0;
  }
  if ((m & kPartNodes) && Count() > 0) return 1;
  if ((m & kPartBackground) && !background.IsEmpty()) return 1;
  if ((m & kPartComponents) && hasComponents) return 1;
  if (m & kPartMaskNodes) return mask != nullptr && mask->Count() > 0 ? 1 : 0;
  if (hints != nullptr) {
    if ((m & kPartHorizontalStems) && hints->Horizontal().Count() > 0) return 1;
    if ((m & kPartVerticalStems) && hints->Vertical().Count() > 0) return 1;
    if ((m & kPartHorizontalLinks) && hints->HorizontalLinks() && hints->HorizontalLinks()->Count() > 0) return 1;
    if ((m & kPartVerticalLinks) && hints->VerticalLinks() && hints->VerticalLinks()->Count() > 0) return 1;
  }
  if (guides != nullptr) {
    if ((m & kPartHorizontalGuides) && guides->Horizontal().Count() > 0) return 1;
    if ((m & kPartVerticalGuides) && guides->Vertical().Count() > 0) return 1;
  }
  if ((m & kPartTrueTypeProgram) && ttProgram != nullptr && ttProgramSize >= 1) return 1;
  if ((m & kPartTrueTypeData) && ttData != nullptr) return 1;
  return 0;
}

// Hands out the fractional coordinates only if they still match the integer outline, which may
// have changed since they were stored. Null tells the caller to use the integer points.
const DPOINT* GLYPH::ExactPoints() const {
  if (exactPoints.empty() || Masters() != 1) return nullptr;
  size_t at = 0;
  bool fractional = false;
  for (int i = 0; i < Count(); ++i) {
    const NODE* node = GetNode(i);
    if (node == nullptr) return nullptr;
    for (int k = 0; k < node->PointCount(); ++k, ++at) {
      if (at >= exactPoints.size()) return nullptr;
      const DPOINT& e = exactPoints[at];
      const SPOINT& p = *node->PointAt(1, 0, k);
      // Each exact value must lie within half a unit of its stored point: 10.5 beside 11 passes,
      // 10.4 beside 11 does not. The 1e-9 absorbs floating-point error at the half, and the
      // negated test also rejects NaN.
      if (!(std::abs(e.x - p.x) <= 0.5 + 1e-9 && std::abs(e.y - p.y) <= 0.5 + 1e-9)) return nullptr;
      fractional = fractional || e.x != std::floor(e.x) || e.y != std::floor(e.y);
    }
  }
  // Leftover exact points mean the outline has fewer points than when they were stored, and values
  // that are all whole add nothing to the integer ones; both cases give null.
  return at == exactPoints.size() && fractional ? exactPoints.data() : nullptr;
}

}  // namespace eng
