// Helpers shared by the converter's source files.
#pragma once

#include <cstdint>
#include <string>

namespace eng {

class FONT;

// RoundHalfDown(v) as an integer: every scaled coordinate and metric.
int32_t ConverterRound(double v);
// A 'post' name made safe: at most 255 bytes, the characters
// -=  \/()[],:;`"'%$!<>| replaced by "_", a leading digit prefixed by "_".
std::string CleanGlyphName(const std::string& name);

}  // namespace eng
