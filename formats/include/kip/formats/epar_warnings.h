// The licence warnings' choice and texts, from the working licence
// abstract (epar_font_data.h): the font warning shown while a font file
// with an abstract opens, and the glyph warning shown on the first glyph
// window of a font whose abstract restricts editing.  The window that shows
// them is the program's (app's warning window); this half builds no widget.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

// The localized text of a key (a missing key shows as itself).  The program
// installs its string table; none installed: the key.
void SetEPARWarningLocalizer(const char* (*localize)(const char* key));

// Off while several dropped files open at once: no font warning then.
bool& EULAWarningsEnabled();

// One row of the warning table: the window's total time (seconds) and its
// size limits in pixels.
struct WarningTemplate {
  const char* name;
  float total;
  int minWidth, maxWidth, minHeight, maxHeight, minCaptionHeight, maxCaptionHeight;
};
const WarningTemplate& FontWarningTemplate();   // "EULAFontWarning", 7 s, 400 x 300
const WarningTemplate& GlyphWarningTemplate();  // "EULAGlyphWarning", 5 s, 300 x 200

// The words of the texts (false: no word, or an empty one).
bool PermissionModalWord(uint16_t value, std::string* word);
bool EmbeddingTargetWord(uint16_t kind, std::string* word);
bool EmbeddingLevelWord(uint16_t value, std::string* word);
bool LicensingUnitWord(uint16_t value, std::string* word);
// "s" appended to a word.
std::string AppendPluralS(const std::string& word);

// The texts, from the working document (false / empty without one).
bool AppendLicensingSentence(std::string* text);
bool AppendEULAReferences(std::string* text);
// Empty without a working document.
std::string FontWarningText();
std::string GlyphWarningText();
// The caption: the font's name and its copyright notice (from the font, or
// without one from the naming table of the file at path).
std::string FontWarningCaption(Obj font, const std::string& path);
// The full name (name 4) and copyright notice (name 0) of an sfnt in
// memory, Windows Unicode records first, then Macintosh Roman; false for
// bytes that are not an sfnt with a readable 'name' table.  Each text is
// cut to 259 bytes at a character boundary.
bool SfntNameAndNotice(const uint8_t* bytes, size_t size, std::string* name, std::string* notice);

// Whether a glyph window of the font gets the glyph warning: the working
// document's MODIFICATION value is NONE or a condition.  Every font that
// gets this far (a glyph window, a working document, not yet warned) is
// remembered as warned, so each is considered once.
bool GlyphWarningApplies(Obj font, bool isGlyphWindow);
bool WarnedFontsContain(Obj font);
void MarkFontWarned(Obj font);
// A font window is freed: its font may warn again when it opens again.
void ForgetWarnedFont(Obj font);

// Chooses the warning for (font, path) and builds it: loads the working
// document from the font's abstract, or without one imports the file's
// (only the file's own table; nothing is fetched), and resets it before
// returning.  False when there is nothing to show (warnings off, no
// abstract, an unreadable one, no template whose test holds, an empty
// text).
struct LicenceWarning {
  const WarningTemplate* layout = nullptr;
  std::string caption;  // empty for the glyph warning
  std::string text;
};
bool PrepareLicenceWarning(Obj font, const std::string& path, bool isMainWindow, bool isGlyphWindow,
                           LicenceWarning* out);

}  // namespace kip
