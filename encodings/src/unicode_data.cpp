// The Unicode Character Database store, its name rules and the program's
// loaded copy.
#include "kip/encodings/unicode_data.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "kip/model/unicode_names.h"

namespace kip {
namespace {

// Accepts either letter case; the -1 for any other character makes ParseCode reject the whole
// column.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of a first column: one to six hexadecimal digits (blanks
// around them allowed) naming at most 0x10FFFF; -1 otherwise.
int32_t ParseCode(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Six digits reach at most 0xFFFFFF, so the sum below cannot overflow int32_t. "1F" gives 1,
  // then 1 * 16 + 15 = 31.
  if (s.empty() || s.size() > 6) return -1;
  int32_t v = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v <= kUnicodeLast ? v : -1;
}

bool Bracketed(std::string_view s) { return s.size() >= 2 && s.front() == '<' && s.back() == '>'; }
bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// "<CJK Ideograph, First>" becomes "<CJK Ideograph>"; other texts stay.
std::string RangeName(std::string_view name) {
  if (!Bracketed(name)) return std::string(name);
  // Cuts at the last comma, so a name with earlier commas keeps them: "<A, B, First>" becomes "<A,
  // B>".
  const size_t comma = name.rfind(',');
  if (comma == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, comma)) + ">";
}

// Holds null until a load succeeds. Returned by reference so that callers can replace or reset the
// one shared store.
std::unique_ptr<UnicodeDataStore>& Loaded() {
  static std::unique_ptr<UnicodeDataStore> store;
  return store;
}

std::string LoadedName(int32_t code) { return UnicodeDataCharName(code); }

}  // namespace

// Records hold offsets into text_ rather than copies, so both must change together. Views handed
// out by Field and Lookup point into text_ too and do not outlive the next Parse.
void UnicodeDataStore::Parse(std::string text) {
  text_ = std::move(text);
  records_.clear();
  const size_t n = text_.size();
  if (n > UINT32_MAX) {  // offsets are 32-bit; no real file comes near
    text_.clear();
    return;
  }
  bool ordered = true;
  size_t pos = 0;
  while (pos < n) {
    // Either line-end character stops the scan. In a CRLF file the LF then forms an empty line,
    // which has no semicolon and is skipped.
    size_t end = pos;
    while (end < n && text_[end] != '\n' && text_[end] != '\r') ++end;
    const std::string_view line(text_.data() + pos, end - pos);
    const size_t semi = line.find(';');
    if (semi != std::string_view::npos) {
      const int32_t code = ParseCode(line.substr(0, semi));
      if (code >= 0) {
        // Equal codes clear the flag as well, since duplicates need the pass below even in a
        // sorted file.
        if (!records_.empty() && records_.back().code >= code) ordered = false;
        // The record starts after the first semicolon, so field 0 is the column following the
        // code. For "0041;X;Lu;" at offset 0, begin is 5, field 0 is "X" and field 1 is "Lu".
        records_.push_back({code, static_cast<uint32_t>(pos + semi + 1), static_cast<uint32_t>(end)});
      }
    }
    pos = end + 1;
  }
  if (!ordered) {
    // A later record of a code point replaces an earlier one: after a
    // stable sort the last of equal codes is the one kept.
    std::stable_sort(records_.begin(), records_.end(),
                     [](const Record& a, const Record& b) { return a.code < b.code; });
    std::vector<Record> unique;
    unique.reserve(records_.size());
    for (const Record& r : records_) {
      if (!unique.empty() && unique.back().code == r.code) unique.back() = r;
      else unique.push_back(r);
    }
    records_ = std::move(unique);
  }
}

// Counts semicolons from the record's start. In "X;;Lu" field 0 is "X", field 1 is empty, and
// field 2 is empty too because no semicolon closes it; callers cannot tell these cases apart.
std::string_view UnicodeDataStore::Field(const Record& r, int field) const {
  if (field < 0 || field > kUnicodeFieldLimit) return {};
  const std::string_view line(text_.data() + r.begin, r.end - r.begin);
  size_t start = 0;
  for (int i = 0;; ++i) {
    const size_t semi = line.find(';', start);
    if (semi == std::string_view::npos) return {};  // not ended by ";": no field
    if (i == field) return line.substr(start, semi - start);
    start = semi + 1;
  }
}

// The binary search relies on Parse leaving records_ sorted and free of duplicates. The pointer is
// good only until the next Parse.
const UnicodeDataStore::Record* UnicodeDataStore::Own(int32_t code) const {
  auto it = std::lower_bound(records_.begin(), records_.end(), code,
                             [](const Record& r, int32_t c) { return r.code < c; });
  return it != records_.end() && it->code == code ? &*it : nullptr;
}

int32_t UnicodeDataStore::RecordAtOrBelow(int32_t code) const {
  auto it = std::upper_bound(records_.begin(), records_.end(), code,
                             [](int32_t c, const Record& r) { return c < r.code; });
  return it == records_.begin() ? -1 : std::prev(it)->code;
}

int32_t UnicodeDataStore::RecordAbove(int32_t code) const {
  auto it = std::upper_bound(records_.begin(), records_.end(), code,
                             [](int32_t c, const Record& r) { return c < r.code; });
  return it == records_.end() ? -1 : it->code;
}

// Without exact, a code point lacking a record borrows the field of the nearest record below, but
// only if another record lies above. A record whose own field is empty returns empty and borrows
// nothing.
std::string_view UnicodeDataStore::Lookup(int32_t code, int field, bool exact) const {
  if (code < 0 || code > kUnicodeLast || field < 0 || field > kUnicodeFieldLimit) return {};
  if (const Record* r = Own(code)) return Field(*r, field);
  if (exact || RecordAbove(code) < 0) return {};
  const int32_t below = RecordAtOrBelow(code);
  // Own cannot return null here, because below was read from an existing record.
  return below < 0 ? std::string_view{} : Field(*Own(below), field);
}

// A file that cannot be opened leaves the store as it was.
bool UnicodeDataParse(UnicodeDataStore& store, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  store.Parse(std::move(text).str());
  return true;
}

std::string_view UnicodeDataLookup(const UnicodeDataStore& store, int32_t code, int field, bool exact) {
  return store.Lookup(code, field, exact);
}

std::string UnicodeStoreCharName(const UnicodeDataStore& store, int32_t code) {
  if (code < 0 || code > kUnicodeLast || store.Empty()) return {};
  // Field 9 is the Unicode 1.0 name and wins over field 0 when filled, so U+0000 gives "NULL"
  // rather than "<control>".
  if (const std::string_view u1 = store.Lookup(code, 9, true); !u1.empty()) return std::string(u1);
  if (const std::string_view own = store.Lookup(code, 0, true); !own.empty()) return RangeName(own);
  // Above the last record the name is empty, not "<reserved>".
  if (store.RecordAbove(code) < 0) return {};
  const int32_t below = store.RecordAtOrBelow(code);
  if (below < 0) return {};
  const std::string_view name = store.Lookup(below, 0, true);
  if (name.empty()) return {};
  if (!Bracketed(name)) return "<reserved>";
  if (name.find(',') == std::string_view::npos) return std::string(name);
  // Inside a range only: after its first record and before the last one
  // that closes it.  Past a range's last record, or after a first record
  // that no last record closes, the code point is unassigned.
  if (!EndsWith(name, "First>")) return "<reserved>";
  const std::string_view next = store.Lookup(store.RecordAbove(code), 0, true);
  if (!Bracketed(next) || !EndsWith(next, "Last>") || RangeName(next) != RangeName(name)) return "<reserved>";
  return RangeName(name);
}

// Parses into a fresh store, so a failed load keeps the previous one. A successful load destroys
// it, ending references and views taken from it.
int LoadUnicodeData(const std::string& path) {
  auto store = std::make_unique<UnicodeDataStore>();
  if (!UnicodeDataParse(*store, path)) return -1;
  Loaded() = std::move(store);
  SetUnicodeNameProvider(&LoadedName);
  return 0;
}

void UnloadUnicodeData() {
  Loaded().reset();
  SetUnicodeNameProvider(nullptr);
}

bool UnicodeDataLoaded() { return Loaded() != nullptr; }

const UnicodeDataStore& LoadedUnicodeData() {
  static const UnicodeDataStore empty;
  return Loaded() ? *Loaded() : empty;
}

std::string UnicodeDataCharName(int32_t code) {
  return Loaded() ? UnicodeStoreCharName(*Loaded(), code) : std::string();
}

// Copies the field, so the result survives a later load or unload.
std::string UnicodeCharField(int32_t code, int field, bool exact) {
  return Loaded() ? std::string(Loaded()->Lookup(code, field, exact)) : std::string();
}

std::string UnicodeDataGeneralCategory(int32_t code) {
  if (!Loaded() || code < 0 || code > kUnicodeLast) return {};
  const UnicodeDataStore& s = *Loaded();
  if (const std::string_view own = s.Lookup(code, 1, true); !own.empty()) return std::string(own);
  const std::string name = UnicodeStoreCharName(s, code);
  // Gaps and code points past the last record count as unassigned; with nothing loaded the result
  // is empty instead.
  if (name.empty() || name == "<reserved>") return "Cn";
  // Only names borrowed from the record below get here, so the inexact lookup takes that record's
  // category: U+4E01 gets "Lo" from U+4E00.
  return std::string(s.Lookup(code, 1, false));
}

std::string SystemUnicodeDataPath() { return "/usr/share/unicode/UnicodeData.txt"; }

}  // namespace kip
