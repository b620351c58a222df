// Font names: the weight, width, slope and optical-size tables, the composed
// style, full, PostScript, menu and file names, and the automatic font
// information of a font.
//
// Names are UTF-8.  Every length limit (31 for style, menu and file names,
// 63 for full names, 29 for PostScript names) counts bytes, as the files that
// carry the names do, and a cut never splits a character: it ends at the last
// whole character that fits.
//
// The four tables are list resources ("FontInfoWeightTable",
// "FontInfoWidthTable", "FontInfoSlopeTable", "FontInfoOpticalTable") read
// through the list reader of the encoding loader (SetResListReader), once per
// run.  A missing or empty resource leaves its table absent: the operations
// that need it then change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kip/model/font_info.h"
#include "kip/runtime/object.h"

namespace kip {

// Recomputes the font's dimensions and credit texts when the font asks for
// it (before generating, before the native document is written).  False when
// the naming tables cannot be loaded (nothing changed).
bool FontInfoApplyAuto(Obj font);

// The base of the font's file names: its PostScript name when it has one,
// else the PostScript name built from its family and style choices.
std::string FontGetBaseFileName(Obj font);

// The file name for a base name under a naming scheme and a file format (at
// most 31 bytes, extension included).
std::string MakeFontFileName(const std::string& base, int32_t scheme, int32_t format);

// ---- the naming tables ----
enum NamingRowFlags : uint32_t {
  kNamingDefault = 1,    // the table's default row (the last such row)
  kNamingPreferred = 2,  // the preferred row among rows of equal value
  kNamingNeutral = 4,    // shown in parentheses, left out of composed names
  kNamingStandIn = 8,    // neutral too, and stands in for an empty composed name
  kNamingSeparator = 16,
};
struct NamingRow {
  uint32_t flags = 0;
  std::string name, abbreviation, shortAbbreviation;
  int32_t value1 = 0, value2 = 0;
  bool monospaced = false;  // width table only
  // The row's text at a level: 1 the name, 2 the abbreviation, 3 the short.
  const std::string& Text(int level) const;
  bool Neutral() const { return (flags & (kNamingNeutral | kNamingStandIn)) != 0; }
};
struct NamingTable {
  std::vector<NamingRow> rows;
  int32_t defaultIndex = -1;
  const NamingRow* Row(int32_t index) const;
};

bool LoadWeightTable();
bool LoadWidthTable();
bool LoadSlopeTable();
bool LoadOpticalTable();
// The tables (null while not loaded).
const NamingTable* WeightTable();
const NamingTable* WidthTable();
const NamingTable* SlopeTable();
const NamingTable* OpticalTable();
// Loads the four tables (width, weight, slope, optical) and clears the
// working record; true only when all are loaded.
bool NamingTablesReady(FontInfoRec* record);
// Forgets the loaded tables (tests of missing resources).
void ResetNamingTables();

// Look-ups: a row index or -1; separators never match.
int32_t WeightFindByClass(int32_t weightClass);
int32_t WeightFindByValue2(int32_t value);
int32_t WeightFindByName(const std::string& text);
int32_t WidthFindByClass(int32_t widthClass, bool monospaced);  // -1: any class
int32_t WidthFindByStyleBit(int32_t bit, bool monospaced);
int32_t WidthFindByName(const std::string& text);
int32_t WidthClassByName(const std::string& text);  // the row's width class, or -1
int32_t SlopeFindBySelectionBit(int32_t bit);
int32_t SlopeFindByItalicFlag(int32_t flag);
int32_t SlopeFindByName(const std::string& text);
int32_t OpticalFindBySize(int32_t size);
int32_t OpticalFindByName(const std::string& text);
// The popups' texts: each row's name and a line feed, neutral rows in
// parentheses, separators "%-%"; a new MString (count 0), null without table.
Obj WeightPopupText();
Obj WidthPopupText();
Obj SlopePopupText();
Obj OpticalPopupText();

// ---- composed names (row indices into the tables; -1 for none) ----
std::string ComposeStyleText(int32_t width, int32_t weight, int32_t slope, const std::string& other, int level,
                             bool spaced);
std::string ComposeGroupStyleText(int32_t width, int32_t weight, const std::string& other, int level);
std::string BuildStyleName(int32_t width, int32_t weight, int32_t slope, const std::string& other);
std::string BuildFullName(int32_t width, int32_t weight, int32_t slope, const std::string& other,
                          const std::string& family);
std::string BuildPostScriptName(int32_t width, int32_t weight, int32_t slope, const std::string& other,
                                const std::string& family);
std::string BuildMenuName(int32_t width, int32_t weight, const std::string& other, const std::string& family);
// 0 regular, 1 italic, 32 bold, 33 bold italic.
int32_t StylingLinkFromRows(int32_t weight, int32_t slope);
// Removes every space, decimal digit and byte of value 0x80 or more.
void PostScriptNameFilter(std::string* text);
// The longest prefix of at most `limit` bytes that ends on a character
// boundary.
std::string CutUtf8(const std::string& text, int32_t limit);

// ---- the font's credit fields ----
// The "Copyright" dictionary: an LODict of texts by key (0 vendor name, 2
// copyright, 3 trademark, 4 designer, 5 designer URL, 6 vendor URL, 7
// licence text, 8 licence URL); made when absent and create is set, else
// null.
Obj FontCopyrightDict(Obj font, bool create);
// An entry's text ("" when the dictionary is null or the entry is no text).
std::string FontCopyrightEntry(Obj dict, int32_t key);
void FontCopyrightPut(Obj dict, int32_t key, const std::string& text);
// "CreationDate": UTC seconds since 1970 held as a point (high and low
// 32-bit halves).  Get answers false when the font has none.
bool FontGetCreationDate(Obj font, int64_t* seconds);
void FontPutCreationDate(Obj font, int64_t seconds);

// ---- automatic font information ----
// Completes and normalises the font's names, dimensions, version and credits
// (isNew: made by the New command; false after opening or importing).
void FontInfoNormalize(Obj font, bool isNew);

// What the automatic font information needs from the application; each may
// be null.  Defaults: no user name, measured dimensions (mode 0), no vendor
// list (the default vendor "BRVN"), "Untitled" as the new family, the
// current time.
struct FontNamingServices {
  std::string (*userName)() = nullptr;
  int32_t (*metricsCalcMode)() = nullptr;
  std::string (*vendorIdForName)(const std::string& name) = nullptr;
  std::string (*vendorNameForId)(const std::string& id) = nullptr;
  std::string (*localized)(const std::string& key) = nullptr;
  int64_t (*now)() = nullptr;  // UTC seconds since 1970
  // Cleans a name for Macintosh file names (control characters, spaces and
  // punctuation other than "-" removed, the first letter upper-cased).
  std::string (*cleanNameToken)(const std::string& name) = nullptr;
};
void SetFontNamingServices(const FontNamingServices& services);

// ---- file names ----
// Naming schemes: 0 cross-platform, 1 Macintosh, 2 Unix, 3 PC; 6 the default
// (3).  Format codes: 0 Type 1, 1 Type 1 ASCII, 2 PFM, 3 TrueType, 4 AFM, 5
// EPS, 6 PICT, 8 native document, 20 INF, 24 FON, 25 bitmap strike, 26
// OpenType, 27 the sibling editor's font file.
struct FileTypeRow {
  std::string extension;  // with its "." (empty: none)
  bool required = false;  // the extension is needed to recognise the format
  std::string creator, fileType;
  bool found = false;
};
FileTypeRow FileTypeLookup(int32_t scheme, int32_t format);
// The 5-3-3 abbreviation: Sample-BoldOblique gives SamplBolObl.
std::string MacFileNameAbbrev(const std::string& name);
// The name cut (abbreviated first unless truncateOnly) to leave room for the
// suffix within 31 bytes, then the suffix.
std::string AppendFileSuffix(const std::string& name, const std::string& suffix, bool truncateOnly);
// The name, or "base N.ext" (N from 2) when a file of that name exists in the
// folder, within 31 bytes.
std::string MakeUniqueFileName(const std::string& name, const std::string& folder);
// True when a scheme 0 to 4 has a row for the format that lists the file
// type and either does not require its extension or the name contains it.
bool FileNameMatchesFormat(int32_t format, const std::string& fileType, const std::string& fileName);

}  // namespace kip
