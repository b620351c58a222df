// Copying selected parts between glyphs, the reset after an outline change,
// node flags and the glyph's bitmap strikes.
#include <memory>

#include "kip/engine/glyph.h"
#include "kip/engine/image.h"
#include "kip/engine/memory.h"

#include "glyph_internal.h"

namespace eng {

void GLYPH::FreeBitmaps() {
  for (int i = 0; i < bitmaps.Count(); ++i) bitmaps.At(i)->Reset();
  bitmaps.RemoveAll();
}

void GLYPH::AssignBitmaps(const GLYPHBITMAPLIST* other) {
  if (other == &bitmaps) return;
  FreeBitmaps();
  for (int i = 0; other != nullptr && i < other->Count(); ++i) {
    GLYPHBITMAP entry = *other->At(i);
    entry.image = nullptr;
    GLYPHBITMAP* stored = bitmaps.Append(&entry);
    if (other->At(i)->image != nullptr) stored->image = new IMAGE(other->At(i)->image);
  }
}

void GLYPH::OutlineChanged() {
  if (maskShown) return;
  ResetActive();
  ClearTrueTypeHints();
  if (hints != nullptr) hints->ClearReplacement();
  UpdateHintStatus();
}

void GLYPH::RecalcNodeFlags(const GLYPHOPTIONS* options) {
  const int master = options != nullptr && options->master >= 0 ? options->master : 0;
  MarkSmoothNodes(master);
}

namespace {

// Left and right side bearings of one master: from the exact bounds, or
// with atHeight from the outline's crossings of that height where it has
// any.  An empty glyph has a left side bearing of 0 and its advance as
// the right one.
void SideBearings(const GLYPH& g, int master, GLYPH* const* glyphs, int glyphCount, bool atHeight, int32_t height,
                  int32_t* left, int32_t* right) {
  SRECT box;
  g.GetExactBounds(master, &box, glyphs, glyphCount, 0.0, 0);
  const int32_t advance = g.Metrics(master).x;
  *left = box.IsEmpty() ? 0 : box.min.x;
  *right = box.IsEmpty() ? advance : advance - box.max.x;
  int32_t l = 0, r = 0;
  if (atHeight && g.MeasureAtHeight(master, height, &l, &r, glyphs, glyphCount)) {
    *left = l;
    *right = advance - r;
  }
}

}  // namespace

void GLYPH::CopyParts(const GLYPH* source, int flags, int32_t componentIndex, GLYPH* const* glyphs, int glyphCount,
                      GLYPH* const* sourceGlyphs, int sourceGlyphCount, int heightSource, int heightThis) {
  if (source == nullptr || source == this || source->Masters() != Masters()) return;
  flags &= 0xFFFF;
  const bool swapped = maskShown != 0;
  if (swapped) SwapAlternateOutline(0);
  if (flags & 0x0001) {
    if (flags & 0x2000) {
      delete ttData;
      ttData = nullptr;
    } else {
      OutlineChanged();
    }
    CopyFrom(source);
    TakeComponents(*source);
  }
  if (flags & 0x0400) TakeMask(*source);
  if (flags & 0x0040) TakeGuides(*source);
  if (flags & 0x0080) {
    uint8_t* copy = DupBytes(source->pointData, source->pointDataSize);
    MemFree(pointData);
    pointData = copy;
    pointDataSize = copy != nullptr ? source->pointDataSize : 0;
  }
  if (flags & 0x0200) TakeBackground(*source);
  if (flags & 0x0100) AssignBitmaps(&source->bitmaps);
  // A component index means a glyph of the one list both glyphs share.
  if ((flags & 0x0800) && componentIndex >= 0 && glyphs != nullptr && glyphs == sourceGlyphs &&
      glyphCount == sourceGlyphCount) {
    AddComponent(nullptr, componentIndex, glyphs, glyphCount, nullptr, 0);
  }
  if (flags & 0x0008) {
    for (int m = 0; m < Masters(); ++m) {
      metrics[m] = source->metrics[m];
      verticalEnd[m] = source->verticalEnd[m];
    }
  }
  if (flags & 0x8000) mark = source->mark;
  if (flags & 0x0006) {
    const bool atHeight = (flags & 0x1000) != 0;
    for (int m = 0; m < Masters(); ++m) {
      int32_t sourceLeft, sourceRight, left, right;
      SideBearings(*source, m, sourceGlyphs, sourceGlyphCount, atHeight, heightSource, &sourceLeft, &sourceRight);
      SideBearings(*this, m, glyphs, glyphCount, atHeight, heightThis, &left, &right);
      const int32_t d = sourceLeft - left;
      if ((flags & 0x0002) && d != 0) {
        Shift(m, d, 0, 0, nullptr, 0, nullptr);
        metrics[m].x = static_cast<int16_t>(metrics[m].x + d);
      }
      if (flags & 0x0004) metrics[m].x = static_cast<int16_t>(metrics[m].x + sourceRight - right);
    }
  }
  if (swapped) SwapAlternateOutline(0);
}

}  // namespace eng
