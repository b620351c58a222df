/*
 * Lists the locales ICU knows by number (LCID) and turns such numbers into QLocale objects,
 * language names and list entries. A table built once from ICU serves the lookups.
 * ListSystemLocales walks its ids, writes those that fit 16 bits as hex text and hands them to
 * LocaleEnumProc, which parses them back and adds to the list in gFilling; larger ids are added
 * directly. gFilling is set only during that walk and has no lock, so two walks must not overlap.
 */
#include "kip/app/system_locales.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace kip {

namespace {

struct LcidTable {
  std::map<uint32_t, std::string> names;  // LCID -> ICU locale id
  std::vector<uint32_t> ids;
};

const LcidTable& Table() {
  static LcidTable table;
  static std::once_flag once;
  std::call_once(once, [] {
    // Every number an ICU locale carries, named by ICU's own locale of
    // that number (many locales fall back to their language's number).
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
      const char* id = uloc_getAvailable(i);
      const uint32_t lcid = id ? uloc_getLCID(id) : 0;
      // Zero means ICU has no number for the locale; a number already named is not looked up
      // again.
      if (lcid == 0 || table.names.count(lcid)) continue;
      char name[ULOC_FULLNAME_CAPACITY];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t n = uloc_getLocaleForLCID(lcid, name, sizeof name, &status);
      if (U_FAILURE(status) || n <= 0 || n >= static_cast<int32_t>(sizeof name)) continue;
      table.names[lcid] = std::string(name, static_cast<size_t>(n));
    }
    // Map order makes the ids ascending.
    for (const auto& [lcid, name] : table.names) table.ids.push_back(lcid);
  });
  return table;
}

PtrList* gFilling = nullptr;

}  // namespace

const std::vector<uint32_t>& SystemLocaleIds() { return Table().ids; }

bool LocaleForLcid(uint32_t lcid, QLocale* out) {
  const LcidTable& t = Table();
  auto it = t.names.find(lcid);
  if (it == t.names.end()) return false;
  QLocale locale(QString::fromLatin1(it->second.c_str()));
  // QLocale falls back to C for a name it cannot match, which counts as unknown here.
  if (locale.language() == QLocale::C) return false;
  if (out) *out = locale;
  return true;
}

std::string LocaleLanguageName(uint32_t lcid) {
  QLocale locale;
  if (!LocaleForLcid(lcid, &locale)) return {};
  QString name = QLocale::languageToString(locale.language());
  // Qt fills in a likely territory even for a bare language, so it is shown only when ICU's name
  // has an underscore: "de" gives "German", "de_DE" gives "German (Germany)".
  if (Table().names.at(lcid).find('_') != std::string::npos && locale.territory() != QLocale::AnyTerritory)
    name += " (" + QLocale::territoryToString(locale.territory()) + ")";
  return name.toStdString();
}

uint32_t ParseLocaleText(const char* text) {
  if (!text) return 0;
  size_t n = 0;
  while (n < 9 && text[n]) ++n;
  if (n != 8) return 0;
  uint32_t v = 0;
  // The upper four digits are skipped unchecked: "00000407" gives 0x0407, which is 1031.
  for (int i = 4; i < 8; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return 0;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

bool LocaleEnumProc(const char* text) {
  const uint32_t lcid = ParseLocaleText(text);
  if (lcid != 0 && gFilling) AddLocaleLanguage(gFilling, nullptr, lcid);
  return true;
}

bool AddLocaleLanguage(PtrList* list, PtrNode* position, uint32_t lcid) {
  if (!list) return false;
  const std::string name = LocaleLanguageName(lcid);
  if (name.empty()) return false;
  PtrEntry* entry = PtrEntryNew(name.c_str(), static_cast<int32_t>(lcid));
  if (!entry) return false;
  PtrListInsertBefore(list, entry, position);
  return true;
}

bool ListSystemLocales(PtrList* list) {
  gFilling = list;
  char text[16];
  for (uint32_t lcid : SystemLocaleIds()) {
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(lcid & 0xFFFF));
    if ((lcid >> 16) == 0) LocaleEnumProc(text);
    else AddLocaleLanguage(list, nullptr, lcid);  // sort ids beyond the text's four digits
  }
  gFilling = nullptr;
  return true;
}

}  // namespace kip
