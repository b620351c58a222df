// The editor's own PostScript font programs: the output set-up (output em,
// scale, measured heights), the template fields, Type 1 charstrings and
// subroutines, Type 3 glyph procedures, and the whole programs built from
// the LIST templates of ps_templates.cpp.
//
// Output state is one module-wide record (`PSOutput`): a run starts with
// PSFontOutputSetup and ends when the program is written.  UI thread only;
// one run at a time.
//
// Names written into programs are cleaned to PostScript name characters
// (bytes 33-126 other than the delimiters "()<>[]{}/%", at most 127
// bytes); a glyph keeps one name in the Encoding and CharStrings alike, and
// two glyphs never share one.  Comment fields (the user name, the notice)
// lose their line ends.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- services the application installs (the program's own texts) ----
struct PSOutputServices {
  // The name clean-up of font names (control characters, blanks and
  // punctuation other than "-" removed, first letter upper-cased).  Null:
  // the same rule built in.
  std::string (*cleanNameToken)(const std::string& name) = nullptr;
  // The current date and time as the user reads them.  Null: UTC as
  // "YYYY-MM-DD hh:mm".
  std::string (*nowDateTime)() = nullptr;
  // The user name of the preferences.  Null: none.
  std::string (*userName)() = nullptr;
};
void SetPSOutputServices(const PSOutputServices& services);
const PSOutputServices& GetPSOutputServices();

// ---- generation flags ----
constexpr uint32_t kPSKindMask = 0x8387;
constexpr uint32_t kPSType1Family = 0x80;
constexpr uint32_t kPSKindMMPfb = 0x81;    // multiple master in the PFB form
constexpr uint32_t kPSKindPfb = 0x82;      // Windows Type 1
constexpr uint32_t kPSKindPfa = 0x83;      // ASCII Type 1
constexpr uint32_t kPSKindMMRaw = 0x84;    // Windows Multiple Master (raw binary eexec)
constexpr uint32_t kPSType3 = 0x8000;
constexpr uint32_t kPSType3Dialog = 0x8100;
constexpr uint32_t kPSType3Absolute = 0x2000;
constexpr uint32_t kPSType3Uncompressed = 0x4000;
constexpr uint32_t kPSDescentNegated = 0x10000;
constexpr uint32_t kPSType1Flex = 0x40000000u;
constexpr uint32_t kPSType1Hints = 0x80000000u;

// The highest VMusage a program announces (seven digits).
constexpr int32_t kPSMaxVMUsage = 9999999;
// Failure of a multiple-master kind asked of a font that has no
// multiple-master object.
constexpr int16_t kFailNoMultipleMaster = 12001;

// ---- the output state ----
struct PSOutputState {
  int16_t outputEm = 1000;
  Obj multiMaster = nullptr;  // the document's MultiMaster object (multiple-master kinds)
  int16_t capHeight = 0, xHeight = 0, ascender = 0, descender = 0;
  FixRect bbox{};             // internal units, from FontGetBBox
  int32_t charCount = 0;
  int32_t kernPairCount = 0;
  bool suppressUniqueID = false;
  Obj singleChar = nullptr;   // the printer's one character (not retained)
  // The printer's current sample code, which field 22 shows (-1: none),
  // and the count of sample glyphs drawn inline so far.
  int32_t sampleCode = -1;
  int32_t sampleGlyphCount = 0;
  // Character numbers a program is limited to (with the characters their
  // references use); empty: the whole font.
  std::set<int32_t> subset;
  std::map<int32_t, int32_t> codeMap;  // character number -> Type 3 code
  int32_t highestCode = 255;
  bool notdefWritten = false;
  // The run.
  uint32_t flags = 0;
  uint32_t kind = 0;
  bool type3 = false;
  char open = '<', close = '>';
  std::string procSetName = "Kip3x";
  int32_t vmPosition = 0;     // 0: no VMusage placeholder written
  int32_t eexecStart = -1, eexecEnd = -1;  // positions of fields 41 and 40
  int32_t glyphPosition = -1;  // where field 42's entries go
  std::string glyphText;       // field 42's entries, put in when the program is assembled
  int32_t compositeDepth = 0;
  Fixed curX = 0, curY = 0, startX = 0, startY = 0;
  bool blendMode = false;
  std::map<int32_t, std::string> names;  // character number -> output glyph name
  std::map<std::string, int32_t> nameOwners;
};
PSOutputState& PSOutput();

// Prepares a font for output at the em (1000 for Type 1, the font's
// UserEm for Type 3): hints brought up to date, a non-breaking space made,
// the encoding registered as id 1000, the scale set and the heights
// measured (see the heights of the output state).  Type 3 procedures carry
// no hints, so their writers pass makeHints false: the font's hints are
// then left as they are (a font opened from TrueType would otherwise have
// every glyph hinted for nothing).
void PSFontOutputSetup(Obj font, int16_t outputEm, uint32_t flags, bool makeHints = true);
// Every character of the font's "chars" with its number, in number order
// (none when the font has no character dictionary).
std::vector<std::pair<int32_t, Obj>> FontCharactersInOrder(Obj font);
// True when one of the letters is in the character dictionary: the first
// one found gives its box.
bool MeasureLetters(const char* letters, int count, Obj chars, FixRect* out);
// The non-breaking space made when the font has a space but none (the
// bitmap strike generator's operation; installed by formats, none: nothing).
using EnsureNonBreakingSpaceRoutine = void (*)(Obj font, int32_t* spaceCode, int32_t* nbspCode);
void SetEnsureNonBreakingSpace(EnsureNonBreakingSpaceRoutine routine);

// The cleaned, unique output name of a character number (computed once per
// run from encoding 1000; ".notdef" for code 0 without a name).
std::string OutputGlyphName(int32_t charNum);
// PostScript name characters only, at most 127 bytes; empty stays empty.
std::string CleanPSName(std::string_view name);

// ---- charstrings ----
// Appends a number in the Type 1 charstring encoding (the value as a
// signed 16-bit integer).
void PutCharStringNumber(std::string* out, int32_t v);
// Appends the command of an index of the command table (0 rlineto ... 24
// setcurrentpoint).
void PutCharStringCommand(std::string* out, int index);
// Type 3 compressed numbers: one byte for -99..99, two below 1600, more
// through "100 mul add".
void PutType3Number(std::string* out, int32_t v);
// A 16.16 value: a whole number below 100 in one byte, otherwise three
// bytes (mantissa in two, a power of two).
void PutType3Fixed(std::string* out, Fixed v);
// The charstring of a character (unencrypted, hsbw to endchar); empty when
// the character is not written.  seac when it is a base and a translated
// accent of the standard encoding.
std::string BuildType1CharString(Obj character);
// The glyph procedure of a Type 3 character ("/name <...>def" or
// "/name {...}def" with its "c" alias for codes of 256 and up), written to
// the stream; nothing for a character that is not used.
void WriteType3Glyph(Obj stream, int32_t charNum, Obj character);
void WriteType3Glyph(std::string* out, int32_t charNum, Obj character);
// A character drawn inline with the current font's matrix at the current
// point, which then moves by its advance: "%g 0 currentfont /FontMatrix get
// transform", the contours (references included) as moveto, lineto, curveto
// and closepath in output units, filled or stroked as its style says.
// With wrap, a glyph that would pass _GetRM first moves to _NextLine (the
// sample prolog's procedures).
std::string PSInlineGlyph(Obj character, bool wrap);
// Encrypts a charstring (key 4330, four leading bytes).
std::string EncryptCharString(const std::string& plain);

// ---- fields and templates ----
// The template lines of a LIST (line i from 1; "" past the end).
std::string PSTemplateLine(const std::string& list, int line);
// Writes field `code` (the field character minus 48) and answers where the
// line goes on.
std::string FontTemplateField(Obj stream, Obj font, int code, const std::string& rest);
void WriteEncodingArray(Obj stream);
// The notice text scrambled for a "% Notices" line (two upper-case
// hexadecimal digits a byte).
std::string ScrambleNotice(std::string_view text);

// ---- whole programs ----
// The program of the font for the flags' kind: Type 3 (bit 0x8000) or Type
// 1 from "Type1Strings" (kinds 0x81 PFB segments, 0x82 PFB, 0x83 hexadecimal
// eexec, 0x84 raw binary eexec).  PSFontOutputSetup must have run.
std::string PSFontProgram(Obj font, uint32_t flags);
// FontWrite: the program written to an open stream.
void PSFontWrite(Obj font, Obj stream, uint32_t flags);
// Writes the bytes to the path beside it first and renames over it; a
// failure (5 no access, -202 the disk full) leaves an earlier file whole
// and no temporary file.
void WriteFileBeside(const std::string& path, const std::string& bytes);

}  // namespace kip
