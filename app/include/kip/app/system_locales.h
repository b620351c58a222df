// The languages the system supports, each with its locale number (LCID),
// for the dialogs that offer a language.
//
// The LCIDs are the published Windows language ids, as ICU carries them
// (every ICU locale that has one); the names come from QLocale: the
// language's English name, then the territory in parentheses when the
// locale names one ("French (France)").
#pragma once

#include <QLocale>
#include <cstdint>
#include <string>
#include <vector>

#include "kip/runtime/dialog_text.h"

namespace kip {

// Every supported LCID, ascending, each once.
const std::vector<uint32_t>& SystemLocaleIds();
// The locale of an LCID; false when it is not supported.
bool LocaleForLcid(uint32_t lcid, QLocale* out);
// The UTF-8 name of an LCID's language, "" when it is not supported.
std::string LocaleLanguageName(uint32_t lcid);

// Reads characters 4 to 7 of an eight-character locale text ("0000040C",
// letters in either case) as a hexadecimal number; 0 for any other text.
uint32_t ParseLocaleText(const char* text);
// The enumeration callback: the number of the text's locale is added to the
// list being filled.  Answers true (go on).
bool LocaleEnumProc(const char* text);
// Adds {name, lcid} before position (at the end for null); nothing when the
// locale's name cannot be read.  False when nothing was added.
bool AddLocaleLanguage(PtrList* list, PtrNode* position, uint32_t lcid);
// Appends one entry per supported locale, in ascending LCID order; answers
// true.  Not re-entrant: the list being filled is module-wide meanwhile.
bool ListSystemLocales(PtrList* list);

}  // namespace kip
