// The built-in standard code pages, the (empty) registry and the coverage
// test.
#include "kip/engine/font/code_pages.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "kip/engine/font/font.h"

namespace eng {

namespace {

// The member order must match the initialisers in code_page_tables.inc. registryName may be null,
// which GetStandardCodePage allows for.
struct BUILTINPAGE {
  int32_t os2Bit;
  const char* registryName;
  int32_t unicode[256];
};

const BUILTINPAGE kBuiltIn[kStandardCodePageCount] = {
#include "code_page_tables.inc"
};

// Pages are held through pointers, so the address of a page stays the same while the vector grows.
// It ends with ClearCodePages.
std::vector<std::unique_ptr<CODEPAGE>>& Registry() {
  static std::vector<std::unique_ptr<CODEPAGE>> registry;
  return registry;
}

// The built-in pages are copied into STDCODEPAGE form once, on first use, and then stay for the
// life of the program. index is not checked here; GetStandardCodePage does that.
const STDCODEPAGE* BuiltInTable(int index) {
  static const auto tables = [] {
    auto t = std::make_unique<STDCODEPAGE[]>(kStandardCodePageCount);
    for (int i = 0; i < kStandardCodePageCount; ++i) {
      t[i].os2Bit = kBuiltIn[i].os2Bit;
      std::memcpy(t[i].unicode, kBuiltIn[i].unicode, sizeof t[i].unicode);
    }
    return t;
  }();
  return &tables[index];
}

bool StartsWithIgnoringCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

CODEPAGE::CODEPAGE() {
  table.os2Bit = 0xFFFF;
  // -1 marks a slot without a character. Coverage skips such slots, so a page left like this
  // covers nothing.
  for (int32_t& v : table.unicode) v = -1;
}

int CODEPAGE::FindAlternative(int32_t key) const {
  for (size_t i = 0; i < alternatives.size(); ++i) {
    if (alternatives[i]->os2Bit == key) return static_cast<int>(i);
  }
  return -1;
}

// Falls back to the page's own table when key is zero or negative or matches no alternative, so
// the answer is never null.
const STDCODEPAGE* CODEPAGE::Table(int32_t key) const {
  if (key > 0 && !alternatives.empty()) {
    const int i = FindAlternative(key);
    if (i >= 0) return alternatives[static_cast<size_t>(i)].get();
  }
  return &table;
}

const char* StandardCodePageName(int index) {
  return index >= 0 && index < kStandardCodePageCount ? kBuiltIn[index].registryName : nullptr;
}

// A registered page with the same name, case ignored, takes precedence over the built-in one. Its
// os2Bit is overwritten with the built-in value, so this lookup changes the registry entry. The
// pointer then belongs to the registry and ends with ClearCodePages.
const STDCODEPAGE* GetStandardCodePage(int index) {
  if (index < 0 || index >= kStandardCodePageCount) return nullptr;
  if (const char* name = kBuiltIn[index].registryName) {
    const int r = FindCodePage(name, 0);
    if (r >= 0) {
      CODEPAGE* page = Registry()[static_cast<size_t>(r)].get();
      page->table.os2Bit = kBuiltIn[index].os2Bit;
      return &page->table;
    }
  }
  return BuiltInTable(index);
}

// Covers the control codes and the line and paragraph separators. The 64-bit parameter takes both
// signed table values and unsigned glyph codes without changing them; a negative value is not
// ignored here and needs its own test.
bool IsIgnoredCoverageCode(int64_t v) {
  return (v >= 0 && v <= 0x1F) || (v >= 0x7F && v <= 0x9F) || v == 0x2028 || v == 0x2029;
}

// Walks the font once, so one object can answer for many pages. Codes up to 0xFFFF become a flag
// each, however many glyphs carry them; higher codes go to a list that keeps repeats and is sorted
// for the search in Covers.
CodePageCoverage::CodePageCoverage(const FONT* font) : valid_(font != nullptr) {
  if (font == nullptr) return;
  bmp_.assign(0x10000, 0);
  for (int g = 0; g < font->GlyphCount(); ++g) {
    const GLYPH* glyph = font->GetGlyph(g);
    if (glyph == nullptr) continue;
    for (int u = 0; u < glyph->GetUnicodeCount(); ++u) {
      const uint32_t v = glyph->GetUnicode(u);
      if (IsIgnoredCoverageCode(v)) continue;
      if (v <= 0xFFFF)
        bmp_[v] = 1;
      else
        high_.push_back(static_cast<int32_t>(v));
    }
  }
  std::sort(high_.begin(), high_.end());
}

// Answers 1 when the share of hits reaches percent: 150 hits out of 200 counted slots pass at 75
// and fail at 80.
int CodePageCoverage::Covers(int index, double percent) const {
  const STDCODEPAGE* page = GetStandardCodePage(index);
  if (!valid_ || page == nullptr) return 0;
  // Each value of the page counts once however many glyphs carry it, so
  // that 100 per cent means every counted value is present; a value the
  // page lists twice past U+FFFF counts as often as glyphs carry it, up to
  // the page's count.
  std::vector<int32_t> bmp, high;
  int total = 0, hits = 0;
  for (int32_t v : page->unicode) {
    if (v == 0xFFFF || v == -1 || v < 0 || IsIgnoredCoverageCode(v)) continue;
    ++total;
    (v <= 0xFFFF ? bmp : high).push_back(v);
  }
  // A page without counted values is not covered, and the division below would have no divisor.
  if (total == 0) return 0;
  std::sort(bmp.begin(), bmp.end());
  bmp.erase(std::unique(bmp.begin(), bmp.end()), bmp.end());
  for (const int32_t v : bmp) hits += bmp_[static_cast<size_t>(v)];
  std::sort(high.begin(), high.end());
  for (size_t i = 0; i < high.size();) {
    size_t j = i;
    while (j < high.size() && high[j] == high[i]) ++j;
    const auto [from, to] = std::equal_range(high_.begin(), high_.end(), high[i]);
    // For a value the page lists twice, one glyph carrying it gives 1 hit and three glyphs give 2.
    hits += static_cast<int>(std::min<ptrdiff_t>(static_cast<ptrdiff_t>(j - i), to - from));
    i = j;
  }
  return percent / 100.0 <= static_cast<double>(hits) / total ? 1 : 0;
}

// Goes through the whole font on each call; to test several pages, build one CodePageCoverage and
// ask it for each. The index is checked first to spare that walk.
int FontCoversCodePage(int index, const FONT* font, double percent) {
  if (font == nullptr || GetStandardCodePage(index) == nullptr) return 0;
  return CodePageCoverage(font).Covers(index, percent);
}

int CodePageCount() { return static_cast<int>(Registry().size()); }

const CODEPAGE* CodePageAt(int i) { return i >= 0 && i < CodePageCount() ? Registry()[static_cast<size_t>(i)].get() : nullptr; }

const char* CodePageGroupAt(int i) {
  const CODEPAGE* page = CodePageAt(i);
  return page != nullptr ? page->group : nullptr;
}

const STDCODEPAGE* CodePageTable(int i, int32_t key) {
  const CODEPAGE* page = CodePageAt(i);
  return page != nullptr ? page->Table(key) : nullptr;
}

// The first match in registry order wins. With prefixOnly, 15 characters are compared, the length
// of "MS Windows 1252", so the description after the number may differ. A name shorter than that
// must match in full.
int FindCodePage(const char* name, int prefixOnly) {
  if (name == nullptr) return -1;
  for (int i = 0; i < CodePageCount(); ++i) {
    const char* n = Registry()[static_cast<size_t>(i)]->name;
    if (prefixOnly ? strncasecmp(n, name, 15) == 0 : strcasecmp(n, name) == 0) return i;
  }
  return -1;
}

int CodePageForWindowsCodePage(int number) {
  static const struct {
    int number;
    const char* name;
  } kWindows[] = {{1252, "MS Windows 1252 Latin 1"},
                  {1250, "MS Windows 1250 Eastern European"},
                  {1251, "MS Windows 1251 Cyrillic"},
                  {1253, "MS Windows 1253 Greek"},
                  {1254, "MS Windows 1254 Turkish"},
                  {1255, "MS Windows 1255 Hebrew"},
                  {1256, "MS Windows 1256 Arabic"},
                  {1257, "MS Windows 1257 Baltic"},
                  {1258, "MS Windows/DOS 1258 Vietnamese"},
                  {874, "MS Windows 874 Thai(OEM)"},
                  {950, "MS Windows 950 Chinese Traditional"},
                  {936, "MS Windows 936 Chinese Simplified"},
                  {932, "MS Windows 932 Japanese"},
                  {949, "MS Windows 949 Korean"}};
  for (const auto& w : kWindows) {
    if (w.number == number) return FindCodePage(w.name, 1);
  }
  return -1;
}

// The answer is the position in kGroups, so the order of the list matters: "ISO 8859-1" gives 4.
// The comparison heeds case, and the loop bound of 7 must follow the length of the list.
int CodePageGroupIndex(const char* text) {
  if (text == nullptr) return -1;
  static const char* const kGroups[] = {"Custom", "MS Windows", "MS DOS", "IBM", "ISO", "MacOS", "OS/2"};
  for (int i = 0; i < 7; ++i) {
    if (std::strncmp(text, kGroups[i], std::strlen(kGroups[i])) == 0) return i;
  }
  return -1;
}

// Destroys the pages, so pointers obtained from CodePageAt or CodePageTable are no longer valid.
void ClearCodePages() { Registry().clear(); }

// The registry takes ownership. Pages are added at the end, so indexes given out earlier remain
// right until ClearCodePages.
int AddCodePage(std::unique_ptr<CODEPAGE> page) {
  if (page == nullptr) return -1;
  Registry().push_back(std::move(page));
  return CodePageCount() - 1;
}

// Gives the ascending union of the tables without repeats; null tables are passed over. Values
// that mark empty slots are not filtered, so a -1 in a table comes out first.
std::vector<int32_t> MergeCodeTables(int count, const STDCODEPAGE* const* tables) {
  std::vector<int32_t> values;
  for (int i = 0; i < count; ++i) {
    if (tables[i] != nullptr) values.insert(values.end(), tables[i]->unicode, tables[i]->unicode + 256);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// A three-way comparison: pages with a group come before those without. Different groups are
// compared by group name, pages of the same group by their own name. Names starting with "ms
// windows" go first, then others starting with "ms", then the rest.
int CompareCodePages(const CODEPAGE& a, const CODEPAGE& b) {
  const bool ga = a.group[0] != 0;
  const bool gb = b.group[0] != 0;
  if (ga != gb) return ga ? -1 : 1;
  const bool sameGroup = strcasecmp(a.group, b.group) == 0;
  const char* ka = sameGroup ? a.name : a.group;
  const char* kb = sameGroup ? b.name : b.group;
  const bool wa = StartsWithIgnoringCase(ka, "ms windows");
  const bool wb = StartsWithIgnoringCase(kb, "ms windows");
  if (wa != wb) return wa ? -1 : 1;
  if (wa && wb) {
    // Among the Windows entries, those with 1252 lead, so 1252 stands before 1250 although strcmp
    // would put it after.
    const bool la = std::strstr(ka, "1252") != nullptr;
    const bool lb = std::strstr(kb, "1252") != nullptr;
    if (la != lb) return la ? -1 : 1;
  }
  const bool ma = StartsWithIgnoringCase(ka, "ms");
  const bool mb = StartsWithIgnoringCase(kb, "ms");
  if (ma != mb) return ma ? -1 : 1;
  const int c = std::strcmp(ka, kb);
  return c;
}

}  // namespace eng
