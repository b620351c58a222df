// Hinting on the PostScript form of an outline (autohint_internal.h).
#include <algorithm>
#include <memory>

#include "autohint_internal.h"
#include "kip/engine/contour_helpers.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/hinting/autohint.h"

namespace eng {

// Brings an outline to cubic curves with a counter-clockwise outer contour: in place, on a copy,
// or only for as long as a hinter runs. The in-place conversion serves the other two, which first
// clamp the master index and return early when the outline already fits. It can fail after the
// curves were converted, so a caller that needs the old outline must keep its own copy.
int ToPostScriptForm(GLYPH* glyph, int master) {
  if (glyph->HasQuadraticPoints() != 0 && glyph->ConvertToCubic() != 0) return -1;
  if (IsOuterReversed(*glyph, master) != 0 && glyph->ReverseAllContours() != 0) return -1;
  return 0;
}

// The result points at glyph or into *copy, so the one it came from must outlive it. *copy stays
// untouched when nothing needs converting.
const GLYPH* PostScriptForm(const GLYPH* glyph, int master, std::unique_ptr<GLYPH>* copy) {
  const int m = std::max(0, std::min(glyph->Masters() - 1, master));
  if (glyph->HasQuadraticPoints() == 0 && IsOuterReversed(*glyph, m) == 0) return glyph;
  *copy = std::make_unique<GLYPH>(glyph);
  return ToPostScriptForm(copy->get(), m) == 0 ? copy->get() : nullptr;
}

int HintOnPostScriptForm(GLYPH* glyph, int master, const std::function<int(GLYPH*)>& hint) {
  if (glyph == nullptr) return -1;
  const int m = std::max(0, std::min(glyph->Masters() - 1, master));
  const bool quadratic = glyph->HasQuadraticPoints() != 0;
  if (!quadratic && IsOuterReversed(*glyph, m) == 0) return hint(glyph);

  // Taken before the first change, because both failure paths and the success path restore from
  // it.
  GLYPH keep(glyph);
  if (ToPostScriptForm(glyph, m) != 0) {
    glyph->Assign(&keep);
    return -1;
  }
  const int result = hint(glyph);
  if (result != 0) {
    glyph->Assign(&keep);
    return result;
  }
  // The new stems go onto the kept glyph; links name nodes of the kept
  // outline as they were; a program names converted nodes and is rebuilt.
  std::unique_ptr<GLYPHHINTS> found;
  if (glyph->hints != nullptr) {
    found = std::make_unique<GLYPHHINTS>(glyph->hints->Masters());
    found->Assign(glyph->hints);
    const bool links = (glyph->hints->HorizontalLinks() != nullptr && glyph->hints->HorizontalLinks()->Count() > 0) ||
                       (glyph->hints->VerticalLinks() != nullptr && glyph->hints->VerticalLinks()->Count() > 0);
    found->DropLinks();
    found->ClearReplacement();
    // Old links return only if the hinted glyph still has some, so a hinter that removed them all
    // leaves none.
    if (links && keep.hints != nullptr) {
      for (bool horizontal : {true, false}) {
        const DYNARRAY<HINTLINK>* list = horizontal ? keep.hints->HorizontalLinks() : keep.hints->VerticalLinks();
        for (int i = 0; list != nullptr && i < list->Count(); ++i) found->LinksFor(horizontal).Append(list->At(i));
      }
      found->DropEmptyLinks();
    }
  }
  glyph->Assign(&keep);
  delete glyph->hints;
  // The glyph takes ownership; with no hints after hinting, found is null and the glyph ends
  // without hints.
  glyph->hints = found.release();
  if (glyph->HintsOverlap()) FixHintOverlaps(glyph);
  glyph->UpdateHintStatus();
  return 0;
}

}  // namespace eng
