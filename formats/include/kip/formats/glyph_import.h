// Importing glyphs of installed TrueType fonts into a character (the
// "TrueType character..." import command), through the stand-alone glyph
// reader: the outline, the advance width and the notice trail of the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// Appends the outline of the glyph of `code` in the installed font named
// `fullName` to the outline character, scaled to its font's em, sets its
// width (with setWidth), and adds the file's notice trail to the font.
// False when the code has no glyph; 2 when no installed font has the name,
// 11501 for a damaged font.
bool ImportInstalledGlyph(Obj character, const std::string& fullName, int32_t code, bool setWidth);

// The import dialog (installed by the dialogs library): answers false when
// the user cancels, else the chosen font's full name and code.
struct GlyphImportChoice {
  std::string fullName;
  int32_t code = 0;
  bool setWidth = true;
};
using ImportGlyphDialogRoutine = std::function<bool(GlyphImportChoice* choice)>;
void SetImportGlyphDialog(ImportGlyphDialogRoutine routine);

// TrueType::CharRead: runs the import dialog and imports the chosen glyph
// into the character.  Without a dialog installed it fails with 10009 ("not
// available"); a cancel answers false.
bool TrueTypeCharRead(Obj character, Obj documentManager, int32_t flag);

}  // namespace kip
