// Encoding vectors, the name table and the naming rules of Unicode names.
#include "kip/engine/font/encoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "kip/engine/engine_prefs.h"

namespace eng {

namespace {

// The last code point of Unicode.
constexpr int32_t kMaxCode = 0x10FFFF;

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Answers -1 for a character that is no hex digit or a value above 0x7FFFFFFF. Callers pass at
// most eight digits, which the 64-bit sum holds without overflow.
int32_t HexValue(const char* digits, size_t n) {
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsHex(digits[i])) return -1;
    const char c = digits[i];
    // Digits come before letters in ASCII, and | 0x20 folds "A" to "a", so both cases give 10:
    // "1F600" becomes 128512.
    v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v > 0x7FFFFFFF ? -1 : static_cast<int32_t>(v);
}

struct StandardName {
  int code;
  const char* name;
};

// The Adobe StandardEncoding of the PostScript language.
constexpr StandardName kStandardEncoding[] = {
    {32, "space"}, {33, "exclam"}, {34, "quotedbl"}, {35, "numbersign"}, {36, "dollar"},
    {37, "percent"}, {38, "ampersand"}, {39, "quoteright"}, {40, "parenleft"}, {41, "parenright"},
    {42, "asterisk"}, {43, "plus"}, {44, "comma"}, {45, "hyphen"}, {46, "period"}, {47, "slash"},
    {48, "zero"}, {49, "one"}, {50, "two"}, {51, "three"}, {52, "four"}, {53, "five"}, {54, "six"},
    {55, "seven"}, {56, "eight"}, {57, "nine"}, {58, "colon"}, {59, "semicolon"}, {60, "less"},
    {61, "equal"}, {62, "greater"}, {63, "question"}, {64, "at"}, {65, "A"}, {66, "B"}, {67, "C"},
    {68, "D"}, {69, "E"}, {70, "F"}, {71, "G"}, {72, "H"}, {73, "I"}, {74, "J"}, {75, "K"},
    {76, "L"}, {77, "M"}, {78, "N"}, {79, "O"}, {80, "P"}, {81, "Q"}, {82, "R"}, {83, "S"},
    {84, "T"}, {85, "U"}, {86, "V"}, {87, "W"}, {88, "X"}, {89, "Y"}, {90, "Z"},
    {91, "bracketleft"}, {92, "backslash"}, {93, "bracketright"}, {94, "asciicircum"},
    {95, "underscore"}, {96, "quoteleft"}, {97, "a"}, {98, "b"}, {99, "c"}, {100, "d"}, {101, "e"},
    {102, "f"}, {103, "g"}, {104, "h"}, {105, "i"}, {106, "j"}, {107, "k"}, {108, "l"}, {109, "m"},
    {110, "n"}, {111, "o"}, {112, "p"}, {113, "q"}, {114, "r"}, {115, "s"}, {116, "t"}, {117, "u"},
    {118, "v"}, {119, "w"}, {120, "x"}, {121, "y"}, {122, "z"}, {123, "braceleft"}, {124, "bar"},
    {125, "braceright"}, {126, "asciitilde"}, {161, "exclamdown"}, {162, "cent"},
    {163, "sterling"}, {164, "fraction"}, {165, "yen"}, {166, "florin"}, {167, "section"},
    {168, "currency"}, {169, "quotesingle"}, {170, "quotedblleft"}, {171, "guillemotleft"},
    {172, "guilsinglleft"}, {173, "guilsinglright"}, {174, "fi"}, {175, "fl"}, {177, "endash"},
    {178, "dagger"}, {179, "daggerdbl"}, {180, "periodcentered"}, {182, "paragraph"},
    {183, "bullet"}, {184, "quotesinglbase"}, {185, "quotedblbase"}, {186, "quotedblright"},
    {187, "guillemotright"}, {188, "ellipsis"}, {189, "perthousand"}, {191, "questiondown"},
    {193, "grave"}, {194, "acute"}, {195, "circumflex"}, {196, "tilde"}, {197, "macron"},
    {198, "breve"}, {199, "dotaccent"}, {200, "dieresis"}, {202, "ring"}, {203, "cedilla"},
    {205, "hungarumlaut"}, {206, "ogonek"}, {207, "caron"}, {208, "emdash"}, {225, "AE"},
    {227, "ordfeminine"}, {232, "Lslash"}, {233, "Oslash"}, {234, "OE"}, {235, "ordmasculine"},
    {241, "ae"}, {245, "dotlessi"}, {248, "lslash"}, {249, "oslash"}, {250, "oe"},
    {251, "germandbls"},
};
// Catches a row lost or added by accident when the table is edited.
static_assert(std::size(kStandardEncoding) == 149);

}  // namespace

// Reads "uni" with four hex digits, or "u" with four to eight: "uni0041" gives 65 and "u1F600"
// gives 128512. Ordinary names of a fitting length fail on their first letter that is no hex
// digit, as "udieresis" does on "i", and give -1.
int32_t ParseUniName(const char* name) {
  if (name == nullptr) return -1;
  const size_t n = std::strlen(name);
  if (n == 7 && std::strncmp(name, "uni", 3) == 0) return HexValue(name + 3, 4);
  if (name[0] == 'u' && n >= 5 && n <= 9) return HexValue(name + 1, n - 1);
  return -1;
}

// Codes without a character in StandardEncoding, such as 128, give null.
const char* StandardEncodingName(int code) {
  if (code < 0 || code > 255) return nullptr;
  for (const StandardName& e : kStandardEncoding) {
    if (e.code == code) return e.name;
  }
  return nullptr;
}

// --- ENCODING -----------------------------------------------------------------

ENCODING::ENCODING() {
  names.Resize(256);
  codes.Default() = 0xFFFF;
  codes.Reserve(256);
}

// Leaves 256 slots without names and with code -1, so names and codes have the same length again.
void ENCODING::Clear() {
  names.FreeAll();
  names.Resize(256);
  codes.SetCount(0);
  codes.Reserve(256);
  const int32_t none = -1;
  for (int i = 0; i < 256; ++i) codes.Append(&none);
}

// Slots that already have a name are left alone, so this can follow a partial fill. Slot 65 gets
// "_0065".
void ENCODING::FillDefaultNames() {
  char text[16];
  for (int i = 0; i < names.Count(); ++i) {
    if (names.NameAt(i) != nullptr) continue;
    std::snprintf(text, sizeof text, "_%04i", i);
    names.SetName(i, text);
  }
}

int ENCODING::Assign(const ENCODING* source) {
  if (source == nullptr) return 0;
  // This must come before Clear, which would otherwise empty the source along with the target.
  if (source == this) return 1;
  Clear();
  for (int i = 0; i < 256; ++i) names.SetName(i, source->names.NameAt(i));
  // Slots that are unnamed in the source get default names, so the copy can have names where the
  // source has none.
  FillDefaultNames();
  codes = source->codes;
  return 1;
}

int ENCODING::HasName(const char* name) const {
  int position = -1;
  return names.FindNext(name, &position);
}

// A slot without a name in list matches whatever stands here, and names beyond the end of list are
// not looked at. A named slot in list fails against an unnamed one here.
int ENCODING::SameNames(const STRINGLIST& list) const {
  if (names.Count() < list.Count()) return 0;
  for (int i = 0; i < list.Count(); ++i) {
    const char* other = list.NameAt(i);
    if (other == nullptr) continue;
    const char* mine = names.NameAt(i);
    if (mine == nullptr || std::strcmp(mine, other) != 0) return 0;
  }
  return 1;
}

// Must be called after names change, or codes keeps describing the old names. Without a table it
// only brings codes to the length of names.
void ENCODING::UpdateCodes(const NAMETABLE* table) {
  const int n = names.Count();
  if (codes.Count() < n) {
    // Called for its effect: reaching for the last slot makes the array grow to n entries.
    codes.At(n - 1);
  } else if (codes.Count() > n) {
    codes.SetCount(n);
  }
  if (table == nullptr) return;
  for (int i = 0; i < n; ++i) {
    const char* name = names.NameAt(i);
    *codes.At(i) = name == nullptr ? -1 : table->CodeForName(name);
  }
}

// --- NAMETABLE ----------------------------------------------------------------

NAMETABLE::NAMETABLE() : codeIndex_(0x10000, -1) { entries_.reserve(4096); }

// A file that cannot be opened leaves the text empty; ReadText then finds no header and answers 0
// with an empty table.
int NAMETABLE::Read(const char* path) {
  std::string text;
  if (path != nullptr && *path != 0) {
    std::ifstream in(path, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return ReadText(text);
}

// The old content goes first, so a failed read leaves an empty table, not the former one. The
// answer is 1 once the header line is right, even if the lines after it are all passed over.
int NAMETABLE::ReadText(const std::string& text) {
  entries_.clear();
  nameIndex_.clear();
  firstByName_.clear();
  bigCodes_.clear();
  std::fill(codeIndex_.begin(), codeIndex_.end(), -1);

  size_t pos = 0;
  bool first = true;
  int result = 0;
  while (pos < text.size()) {
    // A line may end in CR, LF or both; the two tests below take a CR LF pair as one line end.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    // Lines of any length: an over-long line is read like any other rather
    // than ending the table early while answering success.
    if (first) {
      first = false;
      // The first 19 characters are the header text itself, so anything may follow it on the line.
      // It must be the very first line: a blank or comment before it fails the read.
      if (line.substr(0, 19) != "%%BREVANT NAMETABLE") break;
      result = 1;
      continue;
    }
    if (line.empty() || line[0] == '%') continue;
    // " %i %s": blanks, a C integer literal, blanks, one name token.
    const std::string copy(line);
    const char* p = copy.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    // strtoll would skip further kinds of white space on its own, so the number must start right
    // here.
    if (!(*p >= '0' && *p <= '9') && *p != '-' && *p != '+') continue;
    char* after = nullptr;
    errno = 0;
    // Base 0 lets the code be written as 65, 0x41 or 0101, all giving 65; a leading zero therefore
    // means octal. errno is cleared before because strtoll sets it only on failure.
    const long long code = std::strtoll(p, &after, 0);
    if (after == p || errno == ERANGE || code < 0 || code > kMaxCode) continue;
    p = after;
    while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
    const char* nameEnd = p;
    while (*nameEnd != 0 && *nameEnd != ' ' && *nameEnd != '\t' && *nameEnd != '\v' && *nameEnd != '\f') ++nameEnd;
    std::string name(p, nameEnd);
    uint16_t flags = 0;
    // A "!" marks a name that leads to its code without being offered as the name of that code.
    // The mark itself is not part of the name.
    if (!name.empty() && name[0] == '!') {
      flags = kSecondary;
      name.erase(0, 1);
    }
    Add(name.c_str(), static_cast<int32_t>(code), flags);
  }
  if (result == 0) {
    entries_.clear();
  }
  Rebuild();
  return result;
}

// The entry goes to the end of entries_ and into no index, so lookups by name or code do not find
// it until Rebuild has run. Codes outside Unicode and null names are refused.
bool NAMETABLE::Add(const char* name, int32_t code, uint16_t flags) {
  if (name == nullptr || code < 0 || code > kMaxCode) return false;
  char* trimmed = DupTrimmedString(name);
  if (trimmed == nullptr) return false;
  entries_.push_back(NAMEENTRY{trimmed, code, flags});
  delete[] trimmed;
  firstByName_.clear();  // stale until Rebuild: the name index answers
  return true;
}

// Sorts the entries and builds the indexes anew. The sort must come first because the indexes hold
// positions in entries_, which it changes.
void NAMETABLE::Rebuild() {
  std::stable_sort(entries_.begin(), entries_.end(), [](const NAMEENTRY& a, const NAMEENTRY& b) {
    if (a.code != b.code) return a.code < b.code;
    // Within a code, primary names come before secondary ones, and the stable sort keeps primaries
    // in the order they were added. The first one added therefore becomes the name of the code.
    return (a.flags & kSecondary) < (b.flags & kSecondary);
  });
  std::fill(codeIndex_.begin(), codeIndex_.end(), -1);
  bigCodes_.clear();
  nameIndex_.resize(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    nameIndex_[i] = static_cast<int32_t>(i);
    const NAMEENTRY& e = entries_[i];
    // A code that has just secondary names stays at -1, so NameForUnicode makes up a name for it.
    if (e.flags & kSecondary) continue;
    if (e.code < 0x10000) {
      if (codeIndex_[static_cast<size_t>(e.code)] == -1) codeIndex_[static_cast<size_t>(e.code)] = static_cast<int32_t>(i);
    } else if (bigCodes_.empty() || bigCodes_.back().first != e.code) {
      // Entries are sorted by code, so the first primary entry of a code
      // arrives first and bigCodes_ stays sorted.
      bigCodes_.emplace_back(e.code, static_cast<int32_t>(i));
    }
  }
  std::stable_sort(nameIndex_.begin(), nameIndex_.end(), [this](int32_t a, int32_t b) {
    return entries_[static_cast<size_t>(a)].name < entries_[static_cast<size_t>(b)].name;
  });
  // The lowest entry of each name, as the stable name index has it first.
  firstByName_.clear();
  firstByName_.reserve(entries_.size());
  // emplace does not replace an existing key, so a name listed with several codes leads to its
  // lowest code, as entries_ is sorted by code.
  for (size_t i = 0; i < entries_.size(); ++i) firstByName_.emplace(entries_[i].name, static_cast<int32_t>(i));
}

// Gives the first place in nameIndex_ whose name is not less than key, which may be the end;
// callers must check that the name there is really equal.
size_t NAMETABLE::LowerBound(std::string_view key) const {
  auto it = std::lower_bound(nameIndex_.begin(), nameIndex_.end(), key, [this](int32_t e, std::string_view k) {
    return std::string_view(entries_[static_cast<size_t>(e)].name) < k;
  });
  return static_cast<size_t>(it - nameIndex_.begin());
}

int NAMETABLE::SearchNameIndex(const char* name) const {
  if (name == nullptr) return -1;
  // An empty map means that entries were added since the last Rebuild, or that there are none. The
  // binary search then gives the same first entry among those already indexed.
  if (!firstByName_.empty()) {
    const auto found = firstByName_.find(std::string_view(name));
    return found != firstByName_.end() ? found->second : -1;
  }
  const size_t i = LowerBound(name);
  if (i == nameIndex_.size() || entries_[static_cast<size_t>(nameIndex_[i])].name != name) return -1;
  return nameIndex_[i];
}

// Lists positions in entries_, in ascending order of code, and answers how many there are.
int NAMETABLE::FindAllByName(const char* name, std::vector<int32_t>* out) const {
  out->clear();
  if (name == nullptr) return 0;
  // The search meets the first entry of the name in name-index order; its
  // equal neighbours follow it.
  for (size_t i = LowerBound(name); i < nameIndex_.size() && entries_[static_cast<size_t>(nameIndex_[i])].name == name; ++i) {
    out->push_back(nameIndex_[i]);
  }
  return static_cast<int>(out->size());
}

// The table is asked first, so an entry named "uni0041" can give a code other than 0x41. The
// reading of uni names is the fallback, and -1 means the name has no code.
int32_t NAMETABLE::CodeForName(const char* name) const {
  if (name == nullptr) return -1;
  const int e = SearchNameIndex(name);
  if (e >= 0) return entries_[static_cast<size_t>(e)].code;
  return ParseUniName(name);
}

// Unlike CodeForName, this gives each code listed for the name. A name read by the uni rule gives
// one code at most, and 0xFFFF counts as no code there.
int NAMETABLE::CodesForName(const char* name, std::vector<int32_t>* out) const {
  out->clear();
  if (name == nullptr) return 0;
  std::vector<int32_t> found;
  if (FindAllByName(name, &found) > 0) {
    for (int32_t e : found) out->push_back(entries_[static_cast<size_t>(e)].code);
    return static_cast<int>(out->size());
  }
  const int32_t v = ParseUniName(name);
  if (v == -1 || v == 0xFFFF) return 0;
  out->push_back(v);
  return 1;
}

// Codes up to 0xFFFF are read directly from an array, higher ones by binary search in bigCodes_.
// Both hold primary entries only.
int NAMETABLE::EntryForCode(uint32_t code) const {
  if (code <= 0xFFFF) return codeIndex_[code];
  auto it = std::lower_bound(bigCodes_.begin(), bigCodes_.end(), code,
                             [](const std::pair<int32_t, int32_t>& p, uint32_t c) { return static_cast<uint32_t>(p.first) < c; });
  return it != bigCodes_.end() && static_cast<uint32_t>(it->first) == code ? it->second : -1;
}

std::string NAMETABLE::NameForUnicode(uint32_t code) const {
  if (code == 0xFFFF || code > static_cast<uint32_t>(kMaxCode)) return {};
  const int e = EntryForCode(code);
  if (e >= 0) return entries_[static_cast<size_t>(e)].name;
  char text[16];
  if (code > 0xFFFF) {
    // A code beyond 0xFFFF has five or six digits, so it gives names like "u1F600"; lower codes
    // are padded to four, as in "uni0041". ParseUniName turns both forms back into the same code.
    std::snprintf(text, sizeof text, "u%X", code);
  } else {
    std::snprintf(text, sizeof text, "uni%.4X", code);
  }
  return text;
}

// May be called repeatedly and from several threads: one call does the work and the others wait
// until it is finished.
void EngineStartup() {
  static std::once_flag once;
  std::call_once(once, [] { StartEnginePreferences(); });
}

// The answer is an index into files, not an id. Files with a real id are tried first, those with
// 0xFFFF in the second pass. Files are read anew on each search, so a call costs up to one read
// per file.
int ENCODINGFILELIST::FindMatching(const STRINGLIST& names) const {
  ENCODING scratch;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < files.size(); ++i) {
      if ((files[i].id == 0xFFFF) != (pass == 1)) continue;
      scratch.ReadFile(files[i].path.c_str());
      // In the first pass a file with more than 256 names is passed over even if its names fit;
      // the second pass has no such limit.
      if ((pass == 1 || scratch.names.Count() <= 256) && scratch.SameNames(names)) return static_cast<int>(i);
    }
  }
  return -1;
}

// Answers 1 when id is 2 or is found in the list. For an unknown id the answer is 0, and encoding
// is left untouched unless fillWhenMissing asks for default names.
int ENCODINGFILELIST::LoadEncoding(ENCODING* encoding, int32_t id, int fillWhenMissing, const NAMETABLE* table) const {
  if (encoding == nullptr) return 0;
  // Id 2 is built from the table above and needs no file; an entry with that id in files is not
  // consulted.
  if (id == 2) {
    encoding->Clear();
    encoding->FillDefaultNames();
    // The default names are set first and overwritten here, so slots outside StandardEncoding keep
    // names such as "_0128".
    for (const StandardName& e : kStandardEncoding) encoding->SetName(e.code, e.name);
    // Comes last because codes are derived from the finished names. Without a table they stay at
    // the -1 that Clear put in.
    encoding->UpdateCodes(table);
    return 1;
  }
  for (const ENCODINGFILE& f : files) {
    if (f.id == static_cast<uint32_t>(id)) {
      encoding->ReadFile(f.path.c_str(), table);
      return 1;
    }
  }
  if (fillWhenMissing) {
    encoding->Clear();
    encoding->FillDefaultNames();
  }
  return 0;
}

// The beginning of the name decides, case included: "Windows Latin" gives 2, "windows latin" gives
// -1.
int PlatformOfEncodingName(const char* name) {
  if (name == nullptr) return -1;
  if (std::strncmp(name, "Adobe", 5) == 0) return 0;
  if (std::strncmp(name, "Macintosh", 9) == 0) return 1;
  if (std::strncmp(name, "Windows", 7) == 0) return 2;
  return -1;
}

}  // namespace eng
