// One Undo step for a command that changes the widths and outlines of many
// glyphs in place (Auto space, with the metric equivalences it applies).
//
// GlyphChangeStep notes every glyph's width, box and a copy of its outline
// when it is made; Record then keeps, for each glyph whose width or outline
// changed since, the values from before in a dictionary command (one per
// glyph, gathered in one compound command named by the menu command's
// number) and puts it on the font's history as a step already done.  Undo
// exchanges the values back (the glyphs announced as changed), Redo
// exchanges them again.  Glyphs made during the run are not part of it.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

class GlyphChangeStep {
 public:
  explicit GlyphChangeStep(Obj font);
  ~GlyphChangeStep();
  GlyphChangeStep(const GlyphChangeStep&) = delete;
  GlyphChangeStep& operator=(const GlyphChangeStep&) = delete;

  // Records what changed as one step of the font's history on the manager;
  // answers the number of glyphs in it (0: nothing recorded).  Once only.
  int32_t Record(Obj manager, uint16_t number);

 private:
  struct Before {
    Obj glyph;    // retained
    Obj outline;  // retained copy, or null
    Fixed width;
    FixRect box;
  };
  std::vector<Before> before_;
};

}  // namespace kip
