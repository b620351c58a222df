// The editor's own TrueType reader: opening a TrueType font (or a member of
// a collection) as a new outline font, and importing widths, kerning and
// header values from a TrueType file into an open font.  Independent of the
// font engine.
//
// Every table is read whole from the stream into memory and parsed there
// with bounds checks; glyph entries go to the model's glyph forms through a
// memory stream holding the 'glyf' table alone, so no reader runs past a
// table.  Format errors raise 11501; a failure of the stream itself passes
// as it came (5, 2, -201 ...); memory -108; a cancelled collection chooser
// the silent cancel (code 0, value 0x10000).
//
// Character numbers are not glyph indexes: every glyph that becomes a
// character gets a number (see ReadCharacterMap), and the reading is driven
// by the two maps between numbers and glyph indexes of the TTReadContext.
//
// UI thread only: the reading registers the font's encoding under the
// working ids 1000 (and 999 for the metrics import) while it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kip/model/glyph_forms.h"
#include "kip/runtime/object.h"

namespace kip {

constexpr uint32_t SfntTag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 | static_cast<uint8_t>(t[3]);
}
std::string SfntTagText(uint32_t tag);

// ---- the table directory ----
struct SfntTableEntry {
  uint32_t tag = 0;
  uint32_t checkSum = 0;
  uint32_t offset = 0;  // from the start of the file (of the collection)
  uint32_t length = 0;
};
struct SfntDirectory {
  uint32_t version = 0;
  uint16_t numTables = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
  std::vector<SfntTableEntry> entries;
  const SfntTableEntry* Find(uint32_t tag) const;
};
constexpr int kMaxSfntTables = 256;

// Reads the directory at `at`: more than 256 tables, or a directory past
// the stream's end, raise 11501.
SfntDirectory ReadSfntDirectory(Obj stream, int32_t at);
// The whole table (empty when the directory has none); a table reaching
// past the stream's end raises 11501.
std::vector<uint8_t> ReadSfntTable(Obj stream, const SfntDirectory& dir, uint32_t tag);

// ---- header records ----
struct TTHead {
  uint32_t version = 0, fontRevision = 0, checkSumAdjustment = 0, magicNumber = 0;
  uint16_t flags = 0, unitsPerEm = 0;
  int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t macStyle = 0, lowestRecPPEM = 0;
  int16_t fontDirectionHint = 0, indexToLocFormat = 0, glyphDataFormat = 0;
};
struct TTHhea {
  bool present = false;
  int16_t ascender = 0, descender = 0, lineGap = 0;
  uint16_t advanceWidthMax = 0;
  uint16_t numberOfHMetrics = 0;
};

// ---- the reading context ----
struct TTReadContext {
  TTReadContext() = default;
  ~TTReadContext();
  TTReadContext(const TTReadContext&) = delete;
  TTReadContext& operator=(const TTReadContext&) = delete;

  std::vector<uint16_t> glyphToCode;       // numGlyphs + 1 entries, 0xFFFF: no code
  std::map<int32_t, int32_t> codeToGlyph;  // code -> glyph index
  std::vector<uint32_t> loca;              // numGlyphs + 1 byte offsets into 'glyf'
  std::vector<TrueTypeMetric> hmtx;        // one per glyph
  std::vector<Obj> glyphs;                 // glyph dictionary (retained), by glyph index
  Obj chars = nullptr;                     // characters of the target font (borrowed)
  Obj font = nullptr;                      // the target font (borrowed)
  Obj encoding = nullptr;                  // target encoding vector (retained), id 1000
  int32_t em = 0;
  TTHead head;
  TTHhea hhea;
  int32_t firstCode6 = 0;
  uint16_t numGlyphs = 0;
  int32_t ticks = 0;  // progress ticks of the mappings
  std::map<int32_t, int32_t> codeUnicode;  // the Unicode pass: code -> its first Unicode value
};

// Maps a code to a glyph in both maps; a glyph index at or beyond the
// glyph-to-code array raises 11501.
void MapCodeToGlyph(TTReadContext* c, int32_t code, int32_t glyph);
// Reads 'maxp' and 'cmap' and numbers the glyphs; answers the largest code.
int32_t ReadCharacterMap(const SfntDirectory& dir, Obj stream, TTReadContext* c);
// Mapping mode (true): builds the maps from the Unicode subtable; false: the
// Unicode pass, giving characters their Unicode values.  Answers the
// largest code mapped.
int32_t MapFormat4(const SfntDirectory& dir, Obj stream, TTReadContext* c, bool mapping);
// Codes above 8000: renumbered consecutively (below 256 kept).  Answers the
// new largest code, or 0 when nothing changed.
int32_t RenumberWideCodes(TTReadContext* c);
// Reads 'post' into the context's encoding vector (at most `maxChars` codes).
void ReadGlyphNames(const SfntDirectory& dir, Obj stream, TTReadContext* c, int32_t maxChars);

// ---- texts of the 'name' table ----
// A 'name' string as UTF-8: platforms 0 and 3 are UTF-16BE, platform 1
// Mac Roman (encoding 0), anything else taken byte for byte.
std::string DecodeSfntName(uint16_t platformID, uint16_t encodingID, const uint8_t* bytes, size_t length);

// ---- hooks ----
// The collection chooser: the members' names; answers the chosen index, or
// -1 when the user cancels.  Called only with two entries or more.  The
// default (none installed) takes the first member.
using ChooseFontRoutine = std::function<int32_t(const std::vector<std::string>& names)>;
void SetChooseFontDialog(ChooseFontRoutine routine);
ChooseFontRoutine GetChooseFontDialog();
// The chooser of the members to open of a collection opened through the
// engine: fills one mark a member (the members checked) and answers false
// when the user cancels or checks none.  When none is installed, the
// single chooser above picks one member.
using ChooseFontsRoutine = std::function<bool(const std::vector<std::string>& names, std::vector<bool>* chosen)>;
void SetChooseFontsDialog(ChooseFontsRoutine routine);
ChooseFontsRoutine GetChooseFontsDialog();
// Loads a file's licence data into the font after FontRead of a file
// stream (installed by the licence metadata library; none by default).
using LoadEPARRoutine = int (*)(Obj font, const std::string& path);
void SetLoadEPARIntoFont(LoadEPARRoutine routine);
LoadEPARRoutine GetLoadEPARIntoFont();
// The three texts of the provenance record: user name, preference 26 and
// preference 27 (defaults: $USER, "", "").
struct ProvenanceTexts {
  std::string user, name, org;
};
void SetProvenanceTextsRoutine(ProvenanceTexts (*routine)());
// The clock of the Copyright year (seconds since 1970; null: the system's).
void SetFormatsClock(int64_t (*seconds)());
// The seed of the provenance key, shared with the direct TrueType writer.
constexpr uint16_t kProvenanceSeed = 0x4B57;

// ---- the TrueType format class ----
struct GenerationRequest;
struct TrueType {
  // Writes one TrueType file of the font through the engine (font_files.h).
  static void GenerateFont(Obj font, const GenerationRequest& request);
  // The direct sfnt writer (not built yet: 10009).
  static void FontWrite(Obj font, Obj stream);
  // A new OutlineFont (count 0) from a whole TrueType font or collection.
  static Obj FontRead(Obj stream);
  // Imports into `font`: flags 0x1 widths, 0x2 kerning, 0x10 header values.
  // False for anything unreadable (no failure passes but the cancel and
  // memory).
  static bool FMStreamRead(Obj font, Obj stream, int32_t flags);
};
constexpr int32_t kMetricsWidths = 0x01;
constexpr int32_t kMetricsKerning = 0x02;
constexpr int32_t kMetricsHeader = 0x10;

// An installed font face as fontconfig lists it.
struct InstalledFace {
  std::string file;
  int32_t index = 0;                  // the member of a collection
  std::string fullName;               // the first full name
  std::vector<std::string> families;  // every family name
  int32_t weight = 80, slant = 0, width = 100;  // fontconfig's scales (80 regular, 0 roman, 100 normal)
};
// The installed faces whose `key` ("family", "fullname"; empty: any) is
// `value`, only those of format "TrueType" when trueTypeOnly.  A
// configuration of its own is loaded and destroyed for each listing, so
// nothing of fontconfig stays alive between listings.
std::vector<InstalledFace> ListInstalledFaces(const std::string& key, const std::string& value, bool trueTypeOnly);

// Installed fonts (fontconfig): the file of the font whose full name is
// `fullName` (and its index in a collection); false when none.
bool FindInstalledFont(const std::string& fullName, std::string* path, int32_t* index);
// Opens an installed TrueType font by its full name: FontRead over the
// file's bytes, the collection member chosen by name.  2 when not found.
Obj OpenInstalledTrueType(const std::string& fullName);

}  // namespace kip
