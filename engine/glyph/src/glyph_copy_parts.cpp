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

void GLYPH::CopyParts(const GLYPH* source, int flags, int32_t, GLYPH* const*, int, GLYPH* const*, int, int, int) {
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
  if (flags & 0x0008) {
    for (int m = 0; m < Masters(); ++m) {
      metrics[m] = source->metrics[m];
      verticalEnd[m] = source->verticalEnd[m];
    }
  }
  if (flags & 0x8000) mark = source->mark;
  if (swapped) SwapAlternateOutline(0);
}

}  // namespace eng
