// Test support: the TrueType side of a FONT that the engine-font test
// loader read from a TrueType file, fed by one fontTools run: every glyph's
// stored TrueType record (points, contour ends, instructions, metrics,
// component flags), the font programs and maxp limits, gasp, the header,
// hhea and OS/2 values and every name record.  It stands in for the
// TrueType-to-engine reader until that reader exists.
#pragma once

#include <string>

#include "kip/engine/font/font.h"

namespace eng::testsupport {

// False when fontTools could not read the file.
bool AttachTrueTypeData(FONT* font, const std::string& path, int faceIndex = 0);

}  // namespace eng::testsupport
