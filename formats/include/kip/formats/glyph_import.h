// Importing one glyph of an installed TrueType font into a character (the
// "TrueType character..." import command), through the stand-alone glyph
// reader: the outline as one undoable command, the advance width when the
// character had no outline, and a provenance notice in the font's notice
// trail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

// What the import dialog answers: the installed family and the character,
// plus the owner texts the provenance notice names (filled by whoever has
// the preferences).
struct GlyphImportChoice {
  std::string family;        // an installed family name, matched exactly
  int32_t code = 0;          // a character code of the basic plane
  std::string userText;      // the exporter's user name
  std::string userName;      // the user's name
  std::string organisation;  // the user's organisation
};

// The file and collection member of an installed TrueType family, matched
// exactly (fontconfig, format "TrueType"); of a family's faces the upright
// one of regular weight is taken.  False when none is installed.
bool FindInstalledFamily(const std::string& family, std::string* path, int32_t* index);

// The notice a glyph import adds to the font's trail: the user text,
// " %Name: ", the user's name, " %Org: ", the organisation, " %Font: ", the
// font's identifier, " %Notice: ", its notice — whole, however long.
std::string ImportNoticeText(const GlyphImportChoice& choice, const std::string& fontId, const std::string& notice);

// Imports the outline of choice.code from the installed family into the
// outline character, scaled to its font's em, as one command performed by
// the document manager (undoable; without a manager the change is made
// directly).  replace: the character's outline is replaced, else the
// contours are added.  The advance width is set when the target outline
// had no contours.  Degenerate contours (fewer than two triples after clean
// up) are dropped; a glyph without contours changes nothing and answers
// false.  Then the provenance notice and the file's own notice strings join
// the font's trail.  Failures: 2 no installed family of the name, 5 the
// file cannot be read, −108 it cannot be opened, 11501 a damaged font, 12060
// a character outside the basic plane.
bool ImportGlyphFromInstalledFont(Obj character, bool replace, Obj documentManager,
                                  const GlyphImportChoice& choice);

// The import dialog (installed by the dialogs library): answers false when
// the user cancels, else fills the choice.
using ImportGlyphDialogRoutine = std::function<bool(GlyphImportChoice* choice)>;
void SetImportGlyphDialog(ImportGlyphDialogRoutine routine);

// TrueType::CharRead: runs the import dialog and imports the chosen glyph
// into the character (flag non-zero: replacing its outline).  Without a
// dialog installed it fails with 10009 ("not available"); a cancel answers
// false.
bool TrueTypeCharRead(Obj character, Obj documentManager, int32_t flag);

}  // namespace kip
