// Shared by the PostScript hinters: hinting a glyph on its cubic,
// counter-clockwise form and putting the outline back.
#pragma once

#include <functional>

namespace eng {

class GLYPH;

// Runs hint on the glyph when its outline is PostScript-shaped (cubic,
// outer contour counter-clockwise in master); otherwise on the glyph
// converted to that form, after which the glyph gets its own outline back
// exactly, with the new stems (links it had stay as they were; a
// replacement program is rebuilt on the restored outline).  A non-zero
// result leaves the glyph as it was.  Answers hint's result.
int HintOnPostScriptForm(GLYPH* glyph, int master, const std::function<int(GLYPH*)>& hint);

}  // namespace eng
