// The path builder's neutral outlines (otf::GlyphOutline) as editor
// objects, and the accent look-up the builder needs.
#pragma once

#include <cstdint>
#include <functional>

#include "kip/otf/path_builder.h"
#include "kip/runtime/object.h"

namespace kip {

// A new CompPath: one closed CubicPath per contour (points in font units
// times scale, each converted to 16.16 once), then each accent component's
// whole CompPath as one element.  With hints, *hints receives a new
// CharHint (defaults 0x2210F, flags 2) holding the stems (horizontal
// records of kind 4, vertical of kind 2), which the caller owns.
Obj OutlineToCompPath(const otf::GlyphOutline& outline, double scale, Obj* hints);

// The path builder's accent look-up over a cmap look-up (Unicode value →
// glyph, 0 for none): a standard-encoding code is mapped to Unicode
// through the encoding registry (the standard encoding, key 2, into the
// Unicode encoding), then through glyphForUnicode.  The cmap table's own
// class is not needed: any Unicode → glyph answer serves.
otf::PathBuilder::CodeLookup StandardCodeLookup(std::function<uint32_t(uint32_t unicode)> glyphForUnicode);

}  // namespace kip
