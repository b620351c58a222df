// Font names: the weight, width, slope and optical-size tables, the composed
// style, full, PostScript, menu and file names, and the automatic font
// information of a font.  Names are UTF-8; every length limit cuts at a
// character boundary.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// Recomputes the font's dimensions and credit texts when the font asks for
// it (before generating, before the native document is written).
void FontInfoApplyAuto(Obj font);

// The base of the font's file names: its PostScript name when it has one,
// else the PostScript name built from its family and style choices.
std::string FontGetBaseFileName(Obj font);

// The file name for a base name under a naming scheme and a file format (at
// most 31 characters, extension included).
std::string MakeFontFileName(const std::string& base, int32_t scheme, int32_t format);

}  // namespace kip
