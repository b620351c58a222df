// The encoding loader: encoding files, list resources, the all-.notdef
// encoding and the well-known ids.
#include "kip/encodings/encodings.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kip/model/encoding.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/ps_string.h"

#ifndef KIP_ENCODINGS_DATA_DIR
#define KIP_ENCODINGS_DATA_DIR ""
#endif

namespace kip {
namespace {

namespace fs = std::filesystem;

// Room() refuses further file and list encodings once the next free id reaches this value.
constexpr int32_t kFirstWorkingSlot = 996;
// Longer names in an encoding file are cut to this many bytes without an error.
constexpr size_t kMaxToken = 259;

// Holds both the configuration (roots, reader, log) and the results of a load. Loader() resets the
// counters and sets the ids anew but leaves the configuration alone, so a second load uses the
// same sources.
struct LoaderState {
  std::vector<std::string> roots;
  ResListReader reader;
  std::function<void(const std::string&)> log;
  int32_t count = 0;  // the next free id
  int32_t group = 0;  // the group counter
  bool full = false;  // the loaded encodings reached the working slots
  int32_t standard = 0, latin1 = 0, mac = 0, windows = 0, unicode = 0, notdef = 0;
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

void Log(const std::string& text) {
  LoaderState& s = State();
  // Without a callback the text goes to stderr. To silence the loader, install a callback that
  // does nothing, as InitShippedEncodings() does.
  if (s.log) {
    s.log(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

// Decimal value: an optional sign and the leading digits; 0 when none.
int32_t Decimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Unsigned arithmetic makes an overlong number wrap instead of overflowing a signed type, and 0u
  // - value negates it under the same rule.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// Hexadecimal value: any other character counts as a digit of value 256,
// wrapping at 32 bits.
uint32_t Hex(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    // "1F" gives 1 * 16 + 15 = 31, while "4G" gives 4 * 16 + 256 = 320. Malformed text is thus not
    // reported; the ranged loader checks the bounds of what comes back.
    uint32_t d = 256;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    value = value * 16 + d;
  }
  return value;
}

// Simple (one code point to one) upper-casing of a UTF-8 text; bytes that
// are not UTF-8 are kept.
std::string UpperCase(const std::string& text) {
  std::string out;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i < n) {
    const int32_t start = i;
    UChar32 c = 0;
    // Moves i past one character or one ill-formed sequence. A negative c means ill-formed, and
    // the bytes from start to i are then copied as they were.
    U8_NEXT(s, i, n, c);
    if (c < 0) {
      out.append(text, static_cast<size_t>(start), static_cast<size_t>(i - start));
      continue;
    }
    c = u_toupper(c);
    uint8_t buffer[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(buffer, len, 4, c, error);
    (void)error;
    out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(len));
  }
  return out;
}

std::vector<std::string> SplitBlanks(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    // Runs of blanks produce no empty words, so a line of blanks alone gives an empty vector,
    // which EnterLine() takes as no names.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      // Needed after the move above, because a moved-from string has no specified content.
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Turns a list's or an encoding's name into the name the reader is asked for: "Mac Roman" becomes
// "MAC_ROMAN".
std::string ResourceName(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '_');
  return UpperCase(name);
}

std::string ListLine(const std::string& list, int32_t line) {
  LoaderState& s = State();
  // Lines count from 1. With no reader, as with a line past the end in FolderListReader(), the
  // answer is an empty string, which Decimal() reads as 0 and the ranged loader as the end of its
  // list.
  if (!s.reader || line < 1) return {};
  return s.reader(ResourceName(list), line);
}

// ---- the encoding file database ----
struct Database {
  std::map<std::string, std::string> files;  // file name -> path
  // Group, then upper-case name, then glyph names by code. The map's ordering settles the order in
  // which encodings of a group get their ids.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> encodings;
  // These three are keyed by the name as the file spells it, not by the upper-case key of the
  // encodings map.
  std::map<std::string, int32_t> numbers, scripts, charsets;
  // Leads from the upper-case name back to the spelling that the three maps above use as key.
  std::map<std::string, std::string> display;
};

// Walks the tree under one root. The set of canonical paths is shared by all roots, so a folder
// reached twice is scanned once, and the depth limit bounds the recursion. A folder that can't be
// read is passed over without an error.
void ScanEncodingFolder(Database& db, const fs::path& folder, int depth, std::set<fs::path>& seen) {
  std::error_code ec;
  if (depth > 32) return;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec || !seen.insert(canonical).second) return;  // missing, or a loop of links
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (it->is_directory(typeError)) {
      if (!name.empty() && name[0] != '.') ScanEncodingFolder(db, it->path(), depth + 1, seen);
      continue;
    }
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".enc") == 0) {
      // Keyed by file name alone: the same name in a later root replaces the path found in an
      // earlier one.
      db.files[name] = it->path().string();
    }
  }
}

void ReadEncodingFile(Database& db, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  // Unreadable and empty files are passed over, so one bad file does not stop the rest from
  // loading.
  if (bytes.empty()) return;
  EncodingFileData data = ParseEncodingFile(bytes);
  // An encoding with number 1 does not enter the database.
  if (data.number == 1) return;
  const std::string upper = UpperCase(data.name);
  // Names that differ only in case share this slot within a group, so the file read later, in file
  // name order, supplies the glyphs.
  db.encodings[data.group][upper] = std::move(data.glyphs);
  db.numbers[data.name] = data.number;
  db.scripts[data.name] = data.macScript;
  db.charsets[data.name] = data.winCharset;
  db.display[upper] = data.name;
}

// Scans all roots before reading anything, so a file replaced by a later root is not parsed at
// all.
void LoadDatabase(Database& db) {
  std::set<fs::path> seen;
  for (const std::string& root : State().roots) {
    if (root.empty()) continue;
    ScanEncodingFolder(db, fs::path(root) / "Encoding", 0, seen);
  }
  for (const auto& [name, path] : db.files) ReadEncodingFile(db, path);
}

// ---- registration ----
bool Room() {
  LoaderState& s = State();
  if (s.count >= kFirstWorkingSlot) {
    // The flag limits the message to one per load, though Room() is asked again by each loader
    // that follows.
    if (!s.full) Log("Encodings: more than 996 encodings found; the rest are not loaded.");
    s.full = true;
    return false;
  }
  return true;
}

Obj Intern(const std::string& text) { return Send<sel::FindMName_t>(kClass_MName, text.c_str()); }

void RegisterVector(int32_t id, Obj vector, const std::string& name, int32_t number, int32_t flags, int32_t group) {
  // The vector is entered before its attributes. An empty name is not stored, and
  // EncodingIsListed() keeps nameless encodings out of the menus. Callers release their own
  // reference to the vector afterwards.
  EncodingRegister(id, vector);
  if (!name.empty()) EncodingSetName(id, name.c_str());
  EncodingSetKey(id, number);
  EncodingSetFlags(id, flags);
  EncodingSetGroup(id, group);
}

// Gives each group a number of its own and each encoding the next free id. The two well-known
// groups come first when present, the others follow in the map's order, and the menu code later
// puts separators where the group number changes.
void RegisterFileEncodings(Database& db) {
  LoaderState& s = State();
  std::vector<std::string> order;
  for (const char* first : {kOpenTypeEncodingGroup, kType1BasicEncodingGroup}) {
    // Testing first keeps an absent group out of the order, where it would use up a group number.
    if (db.encodings.count(first)) order.emplace_back(first);
  }
  for (const auto& [group, list] : db.encodings) {
    if (group != kOpenTypeEncodingGroup && group != kType1BasicEncodingGroup) order.push_back(group);
  }
  for (const std::string& group : order) {
    ++s.group;
    for (const auto& [upper, glyphs] : db.encodings[group]) {
      if (!Room()) return;
      const std::string& shown = db.display[upper];
      const auto size = static_cast<int32_t>(glyphs.size());
      // The reference taken here must be given back on both paths, hence the release before the
      // rethrow as well as after the try block.
      Obj vector = ObjectRetain(NewPSArray(size));
      try {
        for (int32_t c = 0; c < size; ++c) {
          // An empty name leaves the element as the new array has it.
          if (!glyphs[static_cast<size_t>(c)].empty()) PsOpPut(vector, c, Intern(glyphs[static_cast<size_t>(c)]));
        }
        RegisterVector(s.count, vector, shown, db.numbers[shown], 1, s.group);
        EncodingSetAux(s.count, db.scripts[shown], db.charsets[shown]);
      } catch (...) {
        ObjectRelease(vector);
        throw;
      }
      ObjectRelease(vector);
      // Advanced last, so an encoding that fails halfway does not move the next free id.
      ++s.count;
    }
  }
}

void LoadEncodingFiles() {
  // A failure while the database loads leaves it empty; start-up goes on.
  auto db = std::make_unique<Database>();
  try {
    LoadDatabase(*db);
  } catch (const std::exception&) {
    db = std::make_unique<Database>();
  }
  // Stands outside the try block: a failure while registering goes on to the caller, unlike one
  // while reading the files.
  RegisterFileEncodings(*db);
}

// Names of one list line: the first is the code's name, all are aliases.
void EnterLine(int32_t id, Obj vector, int32_t code, const std::string& line,
               std::vector<std::pair<Obj, int32_t>>& reverse) {
  const std::vector<std::string> words = SplitBlanks(line);
  if (words.empty()) return;
  // A line "space nbspace" for code 32 stores space in the vector and enters both names as aliases
  // and as reverse pairs with 32.
  PsOpPut(vector, code, Intern(words[0]));
  for (const std::string& w : words) {
    Obj name = Intern(w);
    EncodingAddAltName(id, code, name);
    reverse.emplace_back(name, code);
  }
}

// Loads one pair of lists, the plain and the ranged, and tells whether a loaded encoding has the
// listed bit. Loader() uses the answer to decide whether the group number moves on.
bool LoadEncodingListResources(const std::string& list, const std::string& rangedList) {
  LoaderState& s = State();
  bool listed = false;
  // Rows of whole lists.
  const int32_t rows = Decimal(ListLine(list, 1));
  // The cap bounds the work when the count line is damaged; a missing or negative count loads no
  // rows.
  for (int32_t i = 0; i < rows && i < 4096; ++i) {
    if (!Room()) break;
    const int32_t number = Decimal(ListLine(list, 4 * i + 2));
    const std::string name = ListLine(list, 4 * i + 3);
    // The clamp keeps a damaged size from asking for a negative or huge array.
    const int32_t size = std::clamp(Decimal(ListLine(list, 4 * i + 4)), 0, 65536);
    const int32_t flags = Decimal(ListLine(list, 4 * i + 5));
    Obj vector = ObjectRetain(NewPSArray(size));
    try {
      RegisterVector(s.count, vector, name, number, flags, s.group);
      std::vector<std::pair<Obj, int32_t>> reverse;
      const std::string resource = ResourceName(name);
      // The names come from a second list, called after the encoding itself, with code j on line j
      // + 1.
      for (int32_t j = 0; j < size; ++j) EnterLine(s.count, vector, j, ListLine(resource, j + 1), reverse);
      EncodingSetReversePairs(s.count, std::move(reverse));
    } catch (...) {
      ObjectRelease(vector);
      throw;
    }
    ObjectRelease(vector);
    // The same bit that EncodingIsListed() tests.
    listed |= (flags & 1) != 0;
    ++s.count;
  }
  // Ranged rows: a sparse encoding, then compacted copies of it.
  const int32_t ranged = Decimal(ListLine(rangedList, 1));
  // Ranged rows work in pairs. The first builds a sparse encoding and parks it here, the second
  // makes a compacted copy and clears it, and a third starts a new pair.
  Obj pending = nullptr;
  int32_t line = 2;
  for (int32_t i = 0; i < ranged && i < 4096; ++i) {
    const int32_t first = Decimal(ListLine(rangedList, line));
    const int32_t number = Decimal(ListLine(rangedList, line + 1));
    line += 2;
    // A row whose first value is -1 takes two lines, the others four. The line counter has to
    // advance to match, or all later rows are read from the wrong place.
    if (first == -1) continue;
    const std::string name = ListLine(rangedList, line);
    const int32_t flags = Decimal(ListLine(rangedList, line + 1));
    line += 2;
    if (!Room()) break;
    listed |= (flags & 1) != 0;
    if (!pending) {
      Obj sparse = ObjectRetain(NewSparseDict());
      try {
        RegisterVector(s.count, sparse, name, number, flags, 0);
        std::vector<std::pair<Obj, int32_t>> reverse;
        const std::string resource = ResourceName(name);
        int32_t at = 1;
        for (;;) {
          const std::string firstLine = ListLine(resource, at);
          if (firstLine.empty()) break;  // no end marker: the list's end
          const uint32_t from = Hex(firstLine);
          if (from == 0xFFFFFFFFu) break;
          const std::string lastLine = ListLine(resource, at + 1);
          if (lastLine.empty()) break;
          const uint32_t to = Hex(lastLine);
          at += 2;
          // A reversed or too high range ends the list. The upper bound also keeps the code loop
          // from wrapping around before it passes the last code.
          if (to < from || to > 0x10FFFF) break;
          bool ended = false;
          for (uint32_t code = from; code <= to; ++code, ++at) {
            const std::string names = ListLine(resource, at);
            if (names.empty()) {
              ended = true;
              break;
            }
            // Holds the place of a code without a glyph: code and line both advance, but nothing
            // is entered.
            if (names == "undef") continue;
            EnterLine(s.count, sparse, static_cast<int32_t>(code), names, reverse);
          }
          if (ended) break;
        }
        EncodingSetReversePairs(s.count, std::move(reverse));
      } catch (...) {
        ObjectRelease(sparse);
        throw;
      }
      pending = sparse;  // keeps the reference until the copy is made
    } else {
      Obj copy = ObjectRetain(NewPSArray(0));
      try {
        // With -2 here, the test for a consecutive code can't succeed on the first key, since -2 +
        // 1 is no valid code.
        int32_t previousCode = -2;
        int32_t previousPos = -1;
        int32_t key = 0;
        Obj value = nullptr;
        for (bool more = Send<sel::LODictSearch_t>(pending, &key, &value, kSearchFirst); more;
             more = Send<sel::LODictSearch_t>(pending, &key, &value, kSearchNext)) {
          // Codes below the row's first value keep their own position; those from it upward are
          // packed.
          int32_t pos = key;
          if (key >= first) {
            if (key == previousCode + 1) {
              pos = previousPos + 1;
            } else {
              // Packs in rows of 16 and keeps the low four bits of the code. After code 0x41 at
              // position 65, code 0x120 lies in another row, so the block moves from 64 to 80 and
              // the position is 80. Code 0x125 then stays in that block and gets 85, and 0x130
              // opens the next one at 96. This relies on the keys arriving in ascending order.
              int32_t block = previousPos < 0 ? 0 : (previousPos & ~15);
              if (previousCode < 0 || (key >> 4) != (previousCode >> 4)) block += previousPos < 0 ? 0 : 16;
              pos = block | (key & 15);
            }
          }
          if (pos < 0 || pos > 0x10FFFF) break;
          // The copy starts with no elements, so it has to grow as positions are filled.
          Send<sel::PsOpPutMakeRoom_t>(copy, pos, value);
          previousCode = key;
          previousPos = pos;
        }
        RegisterVector(s.count, copy, name, number, flags, 0);
      } catch (...) {
        ObjectRelease(copy);
        // The copy and the parked original are both still held at this point, so a failure has to
        // give up both.
        ObjectRelease(pending);
        throw;
      }
      ObjectRelease(copy);
      ObjectRelease(pending);
      pending = nullptr;
    }
    ++s.count;
  }
  // Covers an original that no later row copied, including the case where Room() ended the loop
  // between the two rows of a pair.
  ObjectRelease(pending);
  return listed;
}

// Fills the registry in a fixed order: encoding files, the standard lists, the user's lists, then
// the all-.notdef encoding, whose id is returned. The order matters because searches by number
// take the lowest id, so an encoding from a file wins over a list entry with the same number.
int32_t Loader() {
  LoaderState& s = State();
  s.count = 0;
  s.group = 0;
  s.full = false;
  LoadEncodingFiles();
  bool listed = LoadEncodingListResources("EncodingList", "EncodingListNC");
  // Gives the user's lists a different group number from the standard ones, but only if the
  // standard lists had something to show.
  if (listed) ++s.group;
  listed = LoadEncodingListResources("UserEncodingList", "UserEncodingListNC");
  if (listed) ++s.group;
  // The all-.notdef encoding.
  Obj notdef = Intern(".notdef");
  Obj vector = ObjectRetain(NewPSArray(256));
  try {
    for (int32_t c = 0; c < 256; ++c) PsOpPut(vector, c, notdef);
    // No name and no flags, so this encoding does not show in the menus.
    RegisterVector(s.count, vector, "", 0, 0, 0);
    // The reverse table gets a single pair, leading from .notdef to 255, although all 256 codes
    // hold the name.
    EncodingSetReversePairs(s.count, {{notdef, 255}});
  } catch (...) {
    ObjectRelease(vector);
    throw;
  }
  ObjectRelease(vector);
  s.notdef = s.count;
  // The well-known ids.
  auto find = [&s](int32_t number) {
    // Compares keys, the numbers given to RegisterVector(), not ids. If none matches, the .notdef
    // encoding stands in, so the well-known ids refer to a registered encoding in either case.
    for (int32_t id = 0; id < s.notdef; ++id) {
      if (EncodingHasVector(id) && EncodingGetKey(id) == number) return id;
    }
    return s.notdef;
  };
  s.standard = find(2);
  s.latin1 = find(3);
  s.mac = find(4);
  s.windows = find(8);
  s.unicode = find(-1);
  EncodingSetUnicodeId(s.unicode);
  EncodingSetPlatformId(s.windows);
  return s.notdef;
}

}  // namespace

int32_t EncIdStandard() { return State().standard; }
int32_t EncIdISOLatin1() { return State().latin1; }
int32_t EncIdMacintosh() { return State().mac; }
int32_t EncIdWindows() { return State().windows; }
int32_t EncIdUnicode() { return State().unicode; }
// These ids have no encoding of their own here and answer with the all-.notdef one, as do the two
// alternatives below.
int32_t EncIdExpert() { return State().notdef; }
int32_t EncIdTrueTypeGlyphs() { return State().notdef; }
int32_t EncIdUnicodeAlt() { return State().notdef; }
int32_t EncIdNotdef() { return State().notdef; }

int32_t EncodingFindByNumber(int32_t number) {
  // Searches the registry as it is now, but only below the .notdef encoding. Before a load that id
  // is still 0, so the loop does not run and 0 is returned.
  const int32_t last = std::min(State().notdef, EncodingSlotsInUse());
  for (int32_t id = 0; id < last; ++id) {
    if (EncodingHasVector(id) && EncodingGetKey(id) == number) return id;
  }
  return State().notdef;
}

// Stored for the next run of Loader(); encodings already registered do not change.
void SetEncodingRoots(std::vector<std::string> roots) { State().roots = std::move(roots); }
void SetResListReader(ResListReader reader) { State().reader = std::move(reader); }
std::string EncodingResListString(const std::string& list, int32_t line) { return ListLine(list, line); }
void SetEncodingLog(std::function<void(const std::string&)> log) { State().log = std::move(log); }
std::string ShippedEncodingDataDir() { return KIP_ENCODINGS_DATA_DIR; }

ResListReader FolderListReader(const std::string& folder) {
  // Each list is read once and kept; empty lines do not count.
  auto cache = std::make_shared<std::map<std::string, std::vector<std::string>>>();
  return [folder, cache](const std::string& list, int32_t line) -> std::string {
    auto it = cache->find(list);
    if (it == cache->end()) {
      std::vector<std::string> lines;
      // A file that can't be opened gives an empty list, and that is cached too, so a file added
      // later is not noticed by this reader.
      std::ifstream in(fs::path(folder) / (list + ".lst"), std::ios::binary);
      for (std::string text; std::getline(in, text);) {
        // getline() leaves the carriage return of a CR LF line end in the text. Removing it first
        // lets the next test recognise such a line as empty.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!text.empty()) lines.push_back(std::move(text));
      }
      it = cache->emplace(list, std::move(lines)).first;
    }
    if (line < 1 || static_cast<size_t>(line) > it->second.size()) return {};
    return it->second[static_cast<size_t>(line - 1)];
  };
}

// Hands Loader() to the registry without running it.
void InstallEncodingLoader() {
  InstallPSStringClasses();
  SetEncodingListLoader(&Loader);
}

void InitShippedEncodings() {
  InstallEncodingLoader();
  const std::string data = ShippedEncodingDataDir();
  // Roots, reader and log are in place before InitEncodings(), because Loader() uses all three
  // whenever it runs.
  SetEncodingRoots({data});
  SetResListReader(FolderListReader(data + "/lists"));
  SetEncodingLog([](const std::string&) {});
  InitEncodings();
}

// Reads the text in one pass, a character at a time. Lines starting with a percent sign carry
// comments or keywords such as the name and number; other entries are a glyph name with an
// optional code. Where a keyword has a value, the loop index jumps to the value's end.
EncodingFileData ParseEncodingFile(const std::string& text) {
  enum State { kStart, kPercent, kKeyword, kName, kCode };
  EncodingFileData data;
  State state = kStart;
  std::string token;
  std::string pendingName;
  int32_t index = -1;
  auto append = [&token](char c) {
    if (token.size() < kMaxToken) token += c;
  };
  // A name alone takes the code after the previous entry's.
  auto entryWithoutCode = [&] {
    ++index;
    data.glyphs.push_back(token);
    token.clear();
  };
  // A missing, unreadable or zero code means the next one in sequence. A higher code leaves a gap:
  // after code 2, "A 65" first adds empty names for 3 to 64, so that A lands at position 65.
  auto entryWithCode = [&] {
    int32_t code = Decimal(token);
    if (code == 0) code = index + 1;
    // The size test stops a huge code from filling memory with empty names.
    for (int32_t p = index + 1; p < code && data.glyphs.size() < 0x110000; ++p) data.glyphs.emplace_back();
    index = code;
    data.glyphs.push_back(pendingName);
    token.clear();
  };
  const size_t n = text.size();
  auto isLineEnd = [](char c) { return c == '\n' || c == '\r'; };
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  // The value of a keyword: up to a TAB or a line end.
  auto valueEnd = [&](size_t from, bool semicolon) {
    size_t i = from;
    while (i < n && !isLineEnd(text[i]) && text[i] != '\t' && !(semicolon && text[i] == ';')) ++i;
    return i;
  };
  // Runs one step past the text, which completes a last entry that has no line end.
  for (size_t i = 0; i <= n; ++i) {
    const char c = i < n ? text[i] : '\n';  // the end acts as a line end
    const bool blank = isBlank(c);
    const bool lineEnd = isLineEnd(c);
    switch (state) {
      case kStart:
        if (c == '%') {
          state = kPercent;
        } else if (!blank && !lineEnd) {
          append(c);
          state = kName;
        }
        break;
      case kPercent:
        // After the first percent sign other characters are skipped, until a second one or an
        // exclamation mark opens a keyword or the line ends.
        if (c == '%' || c == '!') {
          state = kKeyword;
          token.clear();
        } else if (lineEnd) {
          state = kStart;
        }
        break;
      case kKeyword:
        // No colon came, so what was collected was a comment and not a keyword.
        if (lineEnd) {
          token.clear();
          state = kStart;
        } else if (c == ':') {
          const std::string keyword = token;
          token.clear();
          size_t v = i + 1;
          while (v < n && isBlank(text[v])) ++v;
          if (v >= n || isLineEnd(text[v])) {
            // No value: the rest of the line is dropped.
            i = v - 1;
            break;
          }
          // Takes a number, a semicolon and a name, as in "2; Standard". Without the semicolon
          // neither is set and the rest of the line is passed over.
          if (keyword == "BREVANT ENCODING") {
            const size_t end = valueEnd(v, true);
            const std::string number = text.substr(v, std::min(end - v, kMaxToken));
            if (!number.empty() && end < n && text[end] == ';') {
              data.number = Decimal(number);
              size_t nameStart = end + 1;
              while (nameStart < n && isBlank(text[nameStart])) ++nameStart;
              const size_t nameEnd = valueEnd(nameStart, false);
              data.name = text.substr(nameStart, nameEnd - nameStart);
              // Points at the character that ended the name; the loop's own increment then steps
              // over it.
              i = nameEnd;
              state = kStart;
            }
          } else if (keyword == "GROUP") {
            const size_t end = valueEnd(v, false);
            data.group = text.substr(v, end - v);
            i = end;
            state = kStart;
          } else if (keyword == "Macintosh Script" || keyword == "Windows Charset") {
            const size_t end = valueEnd(v, false);
            const int32_t value = Decimal(text.substr(v, end - v));
            (keyword == "Macintosh Script" ? data.macScript : data.winCharset) = value;
            i = end;
            state = kStart;
          }
          // Any other keyword: the rest of the line is collected and dropped.
        } else {
          append(c);
        }
        break;
      case kName:
        if (c == '%') {
          entryWithoutCode();
          state = kPercent;
        } else if (blank) {
          // The name has to wait here because the token is reused to collect the code.
          pendingName = token;
          token.clear();
          state = kCode;
        } else if (lineEnd) {
          entryWithoutCode();
          state = kStart;
        } else {
          append(c);
        }
        break;
      case kCode:
        if (c == '%') {
          entryWithCode();
          // A percent sign right after the code closes the entry and starts a comment on the same
          // line.
          state = kPercent;
        } else if (blank || lineEnd) {
          entryWithCode();
          state = kStart;
        } else {
          append(c);
        }
        break;
    }
  }
  // Short files are padded with empty names to a full 256 codes; longer ones keep their length.
  if (data.glyphs.size() < 256) data.glyphs.resize(256);
  return data;
}

}  // namespace kip
