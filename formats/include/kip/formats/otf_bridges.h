// The editor's own OpenType-CFF reader and writer: an editor font read
// from, and written to, an OpenType font with CFF outlines through the
// table library (otf), without the engine and without the font
// development kit.  `OpenType::FontRead` and `OpenType::FontWrite`
// (font_files.h) reach them once `InstallOpenTypeCFFBridges` has run.
//
// Reading (`ReadOpenTypeFont`): head, hhea, post, OS/2 and name values,
// the CFF Top and Private DICT values (zones from BlueValues and
// OtherBlues, stem snaps), one character per character code of every
// glyph (a glyph without a code gives one character), glyph names made
// unique with ".002", ".003" ..., GPOS and 'kern' pairs into `kernPairs`,
// GPOS class pairs as `KernEqu1`/`KernEqu2` lists (at most
// kMaxReadClassPairs expanded pairs; the rest are named in the read's
// report), and `Copyright`.  A font of more than 32,767 characters shows
// the "Cannot open font" alert and ends with the silent cancel.
//
// Writing (`WriteOpenTypeFont`): head, hhea, maxp, hmtx, OS/2, name (three
// selections), post, cmap, 'CFF ' (CFFFontBuilder), GPOS with the kern
// feature and GSUB.  Counts, metrics, the character map and kerning come
// from the glyphs actually added: a character whose conversion fails
// leaves no gap.  The head box, hhea extents, OS/2 average width and
// first/last codes are computed from the glyphs.  Character maps: (0,3)
// and (3,1) format 4, plus (0,4) and (3,10) format 12 when a code lies past
// U+FFFF.  An em outside 16 .. 16,384, a coordinate past 16 bits or more
// than 64,999 glyph names refuse the font with a message (nothing
// written).
//
// UI thread only; progress through the "Please Wait" window (dialog 146),
// whose Stop is the silent cancel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/otf/streams.h"
#include "kip/runtime/object.h"

namespace kip {

// The most GPOS class pairs, counted as the character pairs they stand
// for, that a read keeps.
constexpr int64_t kMaxReadClassPairs = 65535;

// What the last read or write on this thread could not keep.
struct OpenTypeBridgeReport {
  std::vector<std::string> lines;
};
const OpenTypeBridgeReport& LastOpenTypeBridgeReport();

// ---- reading ----

// A new editor font (one reference for the caller) read from the editor
// stream, or null when the table library cannot read it as OpenType-CFF.
// The cancel is raised.
Obj ReadOpenTypeFont(Obj stream);
// The same from a table-library stream (the reader's body).
Obj ReadOpenTypeFontFrom(otf::IOStream& stream);

// The PostScript name rule of name ID 6: punctuation other than "-" and
// "." removed, and a "Regular" ending cut off a longer name.
std::string FontNameFromPostScriptName(const std::string& psName);

// ---- writing ----

// 0 when the font was written to the editor stream, 1 otherwise (the
// reason is in the report).
int32_t WriteOpenTypeFont(Obj stream, Obj font);
// The same into a table-library stream.
int32_t WriteOpenTypeFontTo(otf::IOStream& stream, Obj font);

// Values of the writer, exposed for its table of cases.
uint16_t FsTypeFromNotice(const std::string& notice);       // "ROE" 4, "RWE" 8, "NOE" 2, else 0
uint8_t PanoseWeight(int32_t weight);                       // (weight + 50) / 100
uint16_t MacStyleOf(int32_t weight, bool italic);           // bit 1 italic, bit 0 weight above 599
uint16_t FsSelectionOf(int32_t weight, bool italic);        // 0x01 italic, 0x20 bold, else 0x40
// round(em x factor / 65536), halves away from zero.
int16_t ScaledEm(int32_t em, int32_t factor);

// Called for every character before the writer converts it; a failure it
// raises is a failure of that character's conversion (the character is
// left out, without a gap).  Null by default; tests install one to stand
// for a conversion that fails.
using CharacterConversionCheck = void (*)(int32_t number, Obj character);
void SetOpenTypeWriterConversionCheck(CharacterConversionCheck check);

// Called after the writer has filled every table and before the font is
// laid out (the licence data's place); the default does nothing.
using FontWriteAfterBuildRoutine = void (*)(Obj font, void* openTypeFont);
void SetFontWriteAfterBuild(FontWriteAfterBuildRoutine routine);

// The texts the writer takes from the application; each may be null
// (the default in brackets).
struct OpenTypeWriterServices {
  std::string (*appNameAndVersion)() = nullptr;  // ["Kipwriter"]
  std::string (*userName)() = nullptr;           // [$USER]
  std::string (*shortDate)() = nullptr;          // [YYYY-MM-DD]
  std::string (*localized)(const std::string& key) = nullptr;  // [the key]
  // The font name as a PostScript name ([letters, digits and "-" kept]).
  std::string (*cleanNameToken)(const std::string& text) = nullptr;
};
void SetOpenTypeWriterServices(const OpenTypeWriterServices& services);

// The current year of the formats' replaceable clock, as decimal text.
std::string FormatCurrentYear();

// Installs ReadOpenTypeFont and WriteOpenTypeFont as the OpenType class's
// bridges (SetOpenTypeCFFBridges).  Idempotent.
void InstallOpenTypeCFFBridges();

// File > Open's "OpenType PS, built-in reader (*.otf)": while a scope is
// alive on the thread, FontRW::FontOpen reads the chosen file only through
// OpenType::FontRead (no native, engine or interpreter attempt).
class BuiltInOpenTypeOpenScope {
 public:
  BuiltInOpenTypeOpenScope();
  ~BuiltInOpenTypeOpenScope();
  BuiltInOpenTypeOpenScope(const BuiltInOpenTypeOpenScope&) = delete;
  BuiltInOpenTypeOpenScope& operator=(const BuiltInOpenTypeOpenScope&) = delete;
  static bool Active();
  // The next FontRW::FontOpen on this thread (one whose file the open
  // dialog chooses) reads through the built-in reader; taken by that open.
  static void RequestForNextOpen();
  static bool TakeRequest();

 private:
  bool previous_;
};

}  // namespace kip
