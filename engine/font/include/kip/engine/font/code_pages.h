// Standard single-byte code pages: the Unicode value of each of the 256
// codes of 28 built-in tables with their OS/2 code-page bits, the registry
// of further code pages (which may override a built-in table by name), and
// the coverage test that decides which code pages a font supports.
//
// The built-in tables are made by scripts/make_code_pages.py from Python's
// codecs; each differs from the published mapping only at the positions the
// script lists (codes that map to themselves, private-use values).  The
// registry is process-wide and stays empty in this system (nothing adds to
// it), so every look-up falls back to the built-in tables.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace eng {

class FONT;

struct STDCODEPAGE {
  int32_t os2Bit = 0xFFFF;   // bit of the OS/2 code-page range, 0xFFFF none
  int32_t unicode[256] = {}; // -1 undefined, 0xFFFF no character
};

inline constexpr int kStandardCodePageCount = 28;

// One lead byte of a double-byte code page: the Unicode value of each of
// the 256 codes lead × 256 + position (-1 undefined, 0xFFFF no character).
struct LEADBYTEPAGE {
  uint8_t leadByte = 0;
  int32_t unicode[256] = {};
};

// A registered code page.
struct CODEPAGE {
  CODEPAGE();
  char name[80] = {};
  char group[64] = {};  // "Custom", "MS Windows", "MS DOS", "IBM", "ISO", "MacOS", "OS/2"
  STDCODEPAGE table;    // all -1 and no OS/2 bit after construction
  // Alternative tables; the os2Bit word of an alternative is its key.
  std::vector<std::unique_ptr<STDCODEPAGE>> alternatives;
  // Double-byte code pages: the pages of the lead bytes, in order.
  std::vector<LEADBYTEPAGE> leadPages;

  // The alternative of a positive key when there is one, else table.
  const STDCODEPAGE* Table(int32_t key) const;
  int FindAlternative(int32_t key) const;
};

// Standard code page index (0 .. 27); null for other indexes.  A code page
// of the registry named as the index's registry name (ignoring case) takes
// the place of the built-in table, with the built-in OS/2 bit.  Code page 0
// is Windows 1252 with 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D and 0x9E mapping
// to themselves.
const STDCODEPAGE* GetStandardCodePage(int index);
// The registry name of a standard code page; null for none.
const char* StandardCodePageName(int index);

// 1 when the font's glyphs carry at least percent per cent of the counted
// Unicode values of standard code page index; control codes, U+007F ..
// U+009F, U+2028 and U+2029 are never counted.  0 for a null font, an
// unknown index or a page with nothing counted.
int FontCoversCodePage(int index, const FONT* font, double percent);
// The same test for many pages: the font's codes are gathered once, each
// page is then counted against them.
class CodePageCoverage {
 public:
  explicit CodePageCoverage(const FONT* font);
  // FontCoversCodePage(index, font, percent) of the font gathered.
  int Covers(int index, double percent) const;

 private:
  bool valid_ = false;
  std::vector<uint8_t> bmp_;    // by code: a glyph carries it
  std::vector<int32_t> high_;   // codes past U+FFFF, sorted, once per glyph code carried
};
// The code values that the coverage test never counts.
bool IsIgnoredCoverageCode(int64_t value);

// --- the registry ---------------------------------------------------------------
int CodePageCount();
const CODEPAGE* CodePageAt(int i);
const char* CodePageGroupAt(int i);
const STDCODEPAGE* CodePageTable(int i, int32_t key);
// Index of the first registered code page named name ignoring case (with
// prefixOnly: whose first 15 characters equal name's); -1.
int FindCodePage(const char* name, int prefixOnly);
// The registered code page of a Windows code-page number (1252, 1250 ..
// 1258, 874, 950, 936, 932, 949); -1 for others or when not registered.
int CodePageForWindowsCodePage(int number);
// 0 .. 6 for a text beginning with "Custom", "MS Windows", "MS DOS", "IBM",
// "ISO", "MacOS" or "OS/2" (case-sensitive, in that order); -1.
int CodePageGroupIndex(const char* text);
void ClearCodePages();
// Adds a code page to the registry (the registry owns it); answers its
// index.  Readers of code-page files and tests register through it.
int AddCodePage(std::unique_ptr<CODEPAGE> page);
// Every value of count tables of 256, sorted ascending without repeats.
std::vector<int32_t> MergeCodeTables(int count, const STDCODEPAGE* const* tables);
// List order of two code pages: negative when a comes first.
int CompareCodePages(const CODEPAGE& a, const CODEPAGE& b);

}  // namespace eng
