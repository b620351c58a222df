// The glyph's mask (its alternate outline) and the status bits.
#include "kip/engine/engine_prefs.h"
#include "kip/engine/glyph.h"

namespace eng {

void GLYPH::UpdateHintStatus() {
  status &= ~kGlyphHintStatus;
  if (hints == nullptr) return;
  if (HintsOverlap()) status |= kGlyphHintsOverlap;
  else if (hints->Replacement().Count() > 0) status |= kGlyphHintReplacement;
}

void GLYPH::UpdateMaskStatus() {
  status &= ~kGlyphMaskStatus;
  if (mask == nullptr || Count() == 0 || mask->Count() == 0) return;
  status |= IsCompatible(mask, 0) ? kGlyphMaskCompatible : kGlyphMaskIncompatible;
}

void GLYPH::SwapAlternateOutline(int keepLinks) {
  const bool links = keepLinks && HasParts(kPartHorizontalLinks | kPartVerticalLinks);
  if (keepLinks && maskShown) {
    // The shown outline becomes the glyph's own for good; the links, which
    // name nodes of the former own outline (in `mask`), are found again on it.
    if (links && mask != nullptr) {
      GLYPH aside(Masters());
      aside.CopyFrom(mask);
      aside.hints = new GLYPHHINTS(Masters());
      aside.hints->Assign(hints);
      aside.BeginLinkEdit();
      aside.CopyFrom(this);
      aside.EndLinkEdit();
      hints->Assign(aside.hints);
    }
    maskShown = 0;
    return;
  }
  CONTOUR former(static_cast<const CONTOUR*>(this));
  if (EnginePrefs().maskSwapsMetrics) {
    if (maskMetrics[0].x == kNoMaskMetrics) {
      for (int m = 0; m < Masters() && m < 16; ++m) maskMetrics[m] = metrics[m];
    } else {
      for (int m = 0; m < Masters() && m < 16; ++m) {
        const SPOINT t = metrics[m];
        metrics[m] = maskMetrics[m];
        maskMetrics[m] = t;
      }
    }
  }
  if (links) BeginLinkEdit();
  if (!maskShown && mask != nullptr && mask->Masters() != Masters()) {
    CONTOUR rebuilt(Masters());
    rebuilt.CopyMaster(mask, 0);
    mask->Adopt(&rebuilt);
  }
  if (mask != nullptr) {
    const int masters = Masters();
    CopyFrom(mask);
    if (Masters() != masters) {
      // The outline keeps the glyph's master count.
      CONTOUR same(masters);
      same.CopyMaster(mask, 0);
      Adopt(&same);
    }
    mask->CopyFrom(&former);
  } else {
    CONTOUR::Clear();
    mask = new CONTOUR(static_cast<const CONTOUR*>(&former));
  }
  if (!keepLinks) maskShown = maskShown ? 0 : 1;
  ResetActive();
  if (links) EndLinkEdit();
}

}  // namespace eng
