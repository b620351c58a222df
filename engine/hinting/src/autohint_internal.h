// Shared by the PostScript hinters: hinting a glyph on its cubic,
// counter-clockwise form and putting the outline back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class GLYPH;

// Runs hint on the glyph when its outline is PostScript-shaped (cubic,
// outer contour counter-clockwise in master); otherwise on the glyph
// converted to that form, after which the glyph gets its own outline back
// exactly, with the new stems (links it had stay as they were; a
// replacement program is rebuilt on the restored outline).  A non-zero
// result leaves the glyph as it was.  Answers hint's result.
int HintOnPostScriptForm(GLYPH* glyph, int master, const std::function<int(GLYPH*)>& hint);

// The conversion HintOnPostScriptForm makes in place: quadratic pieces to
// cubic, then the contours reversed when the outer one runs clockwise in
// master.  0 on success.
int ToPostScriptForm(GLYPH* glyph, int master);
// The outline hint would see: glyph itself when it is PostScript-shaped,
// else a converted copy kept in *copy; null when it cannot be converted.
const GLYPH* PostScriptForm(const GLYPH* glyph, int master, std::unique_ptr<GLYPH>* copy);

// The path CAutoColor::Run sends for one master of a cubic,
// counter-clockwise glyph (nodes[k]: the node of path element k).
std::string PsautohintPath(const GLYPH* glyph, int master, const std::string& name, std::vector<int32_t>* nodes);

}  // namespace eng
