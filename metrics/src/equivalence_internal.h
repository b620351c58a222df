// Helpers the equivalence files and windows share (library-private).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/object.h"
#include "kip/runtime/pslex.h"

namespace kip {
struct EquivalenceFilePrompts;
// The Load and Save prompts the assistance dialogs were given.
EquivalenceFilePrompts CurrentEquivalenceFilePrompts();
}  // namespace kip

namespace kip::equ_detail {

struct Glyph {
  int32_t code;
  std::string text;  // the text typed for it
};
// The glyphs of typed text with a code above 0 other than the blank.
std::vector<Glyph> GlyphsOf(const std::string& text, Obj font);
// "(", ")" and "\" escaped by a backslash.
std::string EscapeText(const std::string& text);
// "%.6f" in the C locale.
std::string FormatReal6(double v);
// Written beside the target, then renamed over it.
void WriteFileReplacing(const std::string& path, const std::string& bytes);
// The whole file (refused past 16 MB).
std::string ReadFileWhole(const std::string& path);

// The PostScript-like tokens of the bytes to the routine; the scanner's own
// complaints end the text quietly.
void LexBytes(std::string_view bytes, PSTokenRoutine routine, intptr_t client);

}  // namespace kip::equ_detail
