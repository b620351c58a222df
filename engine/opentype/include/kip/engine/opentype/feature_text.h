// Feature-file text: statements' pieces, the kern feature from a font's
// kerning, and the text utilities used to split and rename feature text.
//
// Text written here is Adobe feature-file syntax as makeotfexe and
// fontTools' feaLib compile it.  Statements end with LF; the blocks of a
// whole feature text are separated by CR LF.  Numbers go through
// std::to_chars (never the locale).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kip/engine/glyph_records.h"
#include "kip/engine/opentype/ot_coverage.h"
#include "kip/engine/opentype/ot_subtable.h"

namespace eng {

class FONT;
class OT_FEATURE_INFO;

// Rules per kern subtable before a "subtable;" break: glyph and partial
// class rules, then class-against-class rules.
inline constexpr int KERN_RULES_PER_SUBTABLE = 5000;
inline constexpr int KERN_CLASS_RULES_PER_SUBTABLE = 1250;

// Appends a number in decimal ('-' when negative).
void AppendNumber(OT_TEXT& out, int64_t value);
// True for the words of feature syntax that a glyph name must escape.
bool IsFeatureKeyword(std::string_view word);
// True when name fits [A-Za-z_.][A-Za-z0-9_.-]* and 63 characters.
bool IsValidFeatureName(std::string_view name);
// A comment-safe copy: control characters and non-ASCII bytes as "\xNN".
std::string CommentSafe(std::string_view text);

// "<anchor x y>", "<anchor x y contourpoint n>", or "<anchor NULL>" for an
// absent anchor (x point index -2).
void WriteAnchor(const ANCHOR& anchor, OT_TEXT& out);
// The x advance alone when the other three are 0, else "<xp yp xa ya>".
void WriteValueCompact(const OT_VALUE& value, OT_TEXT& out);
// Always "<xp yp xa ya>".
void WriteValueRecord(const OT_VALUE& value, OT_TEXT& out);

// A new text with every whole-word occurrence of word replaced (a word is
// bounded by the start or end of the text or by one of
// " \t\n\r[];,'\\-={"); null when an argument is null or empty or the word
// does not occur.
std::unique_ptr<char[]> ReplaceWholeWord(const char* text, const char* word, const char* replacement);
// The delimiters of feature-text words: blank, tab, LF, CR, "[]" ";" ","
// "'" "\\" "-" "=" "{".
inline constexpr const char kFeatureWordDelimiters[] = " \t\n\r[];,'\\-={";
// Splits text in place at the delimiters and answers the first token equal
// to word, or null.  A token after the first that begins with '#' starts a
// comment running to the line end.
char* FindToken(char* text, const char* word, const char* delimiters);
// Appends every non-empty line of text (split at CR and LF), each followed
// by suffix, to out and answers out.
std::string& AppendToEveryLine(std::string& out, const char* text, const char* suffix);

// Tag display names (kind 1 script, 2 language, 3 feature): process-wide,
// empty unless loaded.  The text is lines of quoted, comma-separated
// fields: "SCRIPT"|"LANGUAGE"|"FEATURE", "display name", "tag"; it stops
// at an empty field or "END".
void LoadTagNames(const char* text, size_t length);
void ClearTagNames();

// The 'kern' block from the font's glyph kerning and kerning classes
// ("feature kern { ... } kern;" and LF); nothing when the font is null or
// has no master-0 pairs.  The font's selected master is kept.
void WriteKernFeature(FONT* font, OT_TEXT& out);
// The block as a new info tagged "kern" (caller owns); null for a null font.
// master -1: values of master 0.
std::unique_ptr<OT_FEATURE_INFO> BuildKernFeatureInfo(FONT* font, int master);

}  // namespace eng
