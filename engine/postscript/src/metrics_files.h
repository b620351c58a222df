// Helpers the metrics writers and the ".mmm" reader share: writing a file
// beside its target and renaming it over, text cleaning, numbers in the C
// locale, the standard-encoding decision and the working encoding.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "kip/engine/font/encoding.h"

namespace eng {

struct FONTINFO;

namespace metrics_files {

// Writes bytes to a new file beside path, then renames it over path.  0
// written; 1 when the target is a folder or anything but a regular file,
// the work file cannot be made or written, or the rename fails (the old
// file, when there was one, stays as it was and no work file is left).
int WriteBeside(const char* path, std::string_view bytes);

// The text with every control character (below 32, and 127) as a blank, so
// that no value can end a line or start another.
std::string Clean(const char* text);
inline bool IsSet(const char* text) { return text != nullptr && text[0] != '\0'; }
// The first set text, else fallback.
const char* FirstSet(std::initializer_list<const char*> texts, const char* fallback);

// Integers and reals with '.' whatever the locale.
std::string Int(int64_t v);
// printf's "%.<decimals>f".
std::string Fixed(double v, int decimals);
// printf's "%.<digits>g".
std::string General(double v, int digits);

// The standard-encoding decision of the AFM and INF writers: the record's
// encoding kind (1 standard unless the swap flag, 2 standard, 4 standard
// only with the swap), then the writer's encoding choice (0 and 3 not
// standard, 1 standard, 2 keep); a Windows character set other than 0 is
// never standard.
bool StandardEncoding(const FONTINFO& info, uint32_t option);

// A copy of own (own null: an empty encoding) when useOwn, else the
// encoding of Windows code page 1252 named through the global name table;
// empty slots carry placeholder names.
std::unique_ptr<ENCODING> WorkingEncoding(const ENCODING* own, bool useOwn, const NAMETABLE* names);

// The first code 0 .. 255 whose slot holds exactly name; -1.
int FindCode(const ENCODING& encoding, const char* name);

}  // namespace metrics_files
}  // namespace eng
