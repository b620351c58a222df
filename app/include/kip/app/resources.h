// The program's resources and its localized strings.
//
// Resources are files compiled into the program under ":/resources/TYPE/NAME"
// (app/resources/app_resources.qrc); TYPE and NAME are upper case there, and
// a request matches them without regard to case.  Numbered resources are
// named by their decimal number ("STR/105").
//
// Formats read here:
// - STRINGS (tables "Localizable", "Alerts", "Help"): UTF-16 little-endian
//   text that starts with the byte-order mark, of entries
//   "key" = "value"; with // and /* */ comments; see ParseStringsTable.
// - LIST: 8-bit lines ended by LF, CR or CR LF; empty lines do not count.
// - STR: NUL-terminated 8-bit strings numbered from 1, ended by an empty one.
//
// Missing resources and keys are not failures: a missing key yields the key
// itself, a missing resource an empty text (and error word 3).  The caches
// fill once and are never emptied; they are locked, so a worker thread may
// ask too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kip {

// ---- raw access ----

// The resource error word: 0 none, 2 locking failed, 3 not found.
enum ResErrorCode : int16_t { kResNoError = 0, kResLockFailed = 2, kResNotFound = 3 };
int16_t ResError();
void ResClearError();

// A loaded resource: its bytes, valid while the handle lives.
class Resource {
 public:
  explicit Resource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};
using ResHandle = std::unique_ptr<Resource>;

// By type name and resource name; every blank of the name becomes "_"
// before the search.  Null and error word 3 when not found.
ResHandle ResLoadNamed(std::u16string_view type, std::u16string_view name, size_t* size = nullptr);
ResHandle ResLoadNamed(std::string_view type, std::string_view name, size_t* size = nullptr);
// By four-character type (only the first four characters count; trailing
// blanks are dropped) and number.  Number 0 or a missing resource: null and
// error word 3.
ResHandle ResLoad(std::string_view type, int32_t number);
// The byte size; 0 and error word 3 when missing or empty.
size_t ResGetSize(std::string_view type, int32_t number);
// The data of a loaded resource; null and error word 2 for a null handle.
const uint8_t* ResLock(const ResHandle& handle);
// Releases the resource and clears the error word.
void ResFree(ResHandle& handle);
// A dialog template of the program by name (type "DIALOG").
bool LoadDialogTemplate(std::string_view name, ResHandle* out);

// ---- STRINGS tables ----

// Hashes UTF-16 text of any kind, so that look-ups take views.
struct WideTextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>()(s); }
};
using StringsTable = std::unordered_map<std::u16string, std::u16string, WideTextHash, std::equal_to<>>;
// Parses a STRINGS resource.  Without the byte-order mark the table is
// empty; parsing stops at the first token that is neither a comment nor a
// complete entry, keeping the entries before it; a repeated key keeps its
// last value.
StringsTable ParseStringsTable(std::span<const uint8_t> bytes);

// A cache of parsed tables, each loaded on its first request.  The loader
// answers a table's resource bytes, or none when the table does not exist.
class StringsCache {
 public:
  using Loader = std::function<std::optional<std::vector<uint8_t>>(std::u16string_view table)>;
  explicit StringsCache(Loader loader);
  // False (out untouched) when the table does not exist; otherwise out is
  // the key's value, or the key when the table lacks it.
  bool Lookup(std::u16string_view table, std::u16string_view key, std::u16string& out);

 private:
  Loader loader_;
  std::unordered_map<std::u16string, StringsTable, WideTextHash, std::equal_to<>> tables_;
};

// ---- localized strings (over the program's resources) ----

// An empty table name means "Localizable".
bool LocStringLookup(std::u16string_view table, std::u16string_view key, std::u16string& out);
// A new UTF-16 copy of the result; null for a null key or a missing table.
std::unique_ptr<char16_t[]> LocStringDup(const char16_t* table, const char16_t* key);
// The result into a buffer of size units/bytes, set empty first; nothing for
// a null buffer or key; empty when the table does not exist.  The text is
// cut to fit at a code-point boundary.
void LocStringCopyW(char16_t* out, size_t size, const char16_t* table, const char16_t* key);
void LocStringCopyUTF8(char* out, size_t size, const char16_t* table, const char16_t* key);
void LocStringCopyUTF8(char* out, size_t size, const char* table, const char* key);
// The UTF-8 result; empty when the table does not exist.
std::string LocStringUtf8(std::string_view table, std::string_view key);
// Whether the table's resource exists.
bool LocStringTableExists(std::string_view table);

// ---- lists ----

// Line n (from 1) of the named LIST into a buffer of size bytes; empty when
// the LIST does not exist, has fewer lines, or n is 0.
void ResListString(char* out, size_t size, const char* listName, int n);
std::string ResListLine(std::string_view listName, int n);
// The whole text of a LIST, none when it does not exist.
std::optional<std::string> LoadListResource(std::string_view listName);
// Its non-empty lines in order, none when it does not exist.
std::optional<std::vector<std::string>> LoadListLines(std::string_view listName);
// Splits LIST bytes into its non-empty lines.
std::vector<std::string> SplitListLines(std::span<const uint8_t> bytes);

// ---- numbered strings ----

// String n (from 1) of the STR resource into a buffer of size bytes; empty
// and error word 3 when the resource is missing or has fewer strings.
// Consecutive numbers of one resource resume where the last search ended.
void ResGetIndString(char* out, size_t size, int16_t strNumber, int16_t n);
std::string ResIndString(int16_t strNumber, int16_t n);
// String n of STR bytes, scanning from string `first` at byte `offset`;
// answers the string and the offset of the string after it.
std::optional<std::pair<std::string, size_t>> FindIndString(std::span<const uint8_t> bytes, int first,
                                                            size_t offset, int n);

// ---- sounds ----

// Lets the editing code play its feedback sounds (start-up sets it once).
void EnableFeedbackSounds();
bool FeedbackSoundsEnabled();

}  // namespace kip
