// Helpers shared by the converter's source files.
#pragma once

#include <cstdint>
#include <string>

namespace eng {

class FONT;
class GLYPH;

// RoundHalfDown(v) as an integer: every scaled coordinate and metric.
int32_t ConverterRound(double v);
// A 'post' name made safe: at most 255 bytes, the characters
// -=  \/()[],:;`"'%$!<>| replaced by "_", a leading digit prefixed by "_".
std::string CleanGlyphName(const std::string& name);
// The clean-up of a converted outline (the node index, the smooth marks,
// the outer contour's direction when *fixDirection, a bool, says so), run
// beside the glyph loop or by the thread that converted the glyph.
void FinishConvertedOutline(GLYPH* glyph, const void* fixDirection);

}  // namespace eng
