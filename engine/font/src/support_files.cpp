// The support files: encoding files, the name table, aliases, glyph groups
// and neighbours, and their look-up in the host's support folders.
#include "kip/engine/font/support_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <strings.h>

namespace eng {

namespace {

// Finds, reads and writes the text files that hold encodings, the name table, aliases, glyph
// groups and neighbours. Files given by name are searched for in the list of support roots and
// written below the single user root, so SetSupportRoots has to run before either can succeed. One
// mutex guards both settings, and callers work on copies of them. Text is cut up by SplitLines and
// Tokens, and every file written here goes through WriteTextBeside, which swaps the finished file
// in with one rename.
std::mutex gRootsMutex;
std::vector<std::string> gRoots;
std::string gUserRoot;

// The blank at the end belongs to the match; the id is read from what follows it.
constexpr const char* kEncodingKeyword = "%%BREVANT ENCODING: ";
constexpr const char* kNameTableKeyword = "%%BREVANT NAMETABLE";
constexpr const char* kAliasKeyword = "%%BREVANT ALIASES";
constexpr const char* kGroupKeyword = "%%BREVANT GROUPS";
constexpr const char* kNeighborKeyword = "%%BREVANT NEIGHBORS";

// A line shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

std::string Join(const std::string& root, const char* sub, const char* file) {
  std::string path = root;
  if (!path.empty() && path.back() != '/') path += '/';
  path += sub;
  path += '/';
  path += file;
  return path;
}

// Only a regular file counts: a folder with the wanted name does not end the search in
// FindSupportFile.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Tokens of a line split at any of the separators.
std::vector<std::string> Tokens(const std::string& line, const char* separators) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < line.size()) {
    // Runs of separators are skipped as one, so no token is ever empty and a line of separators
    // alone gives an empty list.
    p = line.find_first_not_of(separators, p);
    if (p == std::string::npos) break;
    size_t q = line.find_first_of(separators, p);
    if (q == std::string::npos) q = line.size();
    out.push_back(line.substr(p, q - p));
    p = q;
  }
  return out;
}

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// A C integer literal filling the whole token (decimal, 0x hexadecimal, 0
// octal, an optional sign); false for anything else ("09", "12a", "").
bool WholeInteger(const std::string& token, long long* value) {
  if (token.empty() || token.size() > 40) return false;
  // strtoll reports overflow only through errno and never clears it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(token.c_str(), &end, 0);
  if (errno != 0 || end == token.c_str() || *end != 0) return false;
  *value = v;
  return true;
}

int ReadLooked(const char* subfolder, const char* file, std::string* text) {
  std::string path;
  if (!FindSupportFile(&path, subfolder, file)) return 0;
  return ReadTextFile(path.c_str(), text) ? 1 : 0;
}

}  // namespace

void SetSupportRoots(const std::vector<std::string>& roots, const std::string& userRoot) {
  std::lock_guard<std::mutex> lock(gRootsMutex);
  gRoots.clear();
  for (const std::string& r : roots) {
    // Empty roots are dropped and only the first four others are kept, in the order given, which
    // is also the search order.
    if (!r.empty() && gRoots.size() < 4) gRoots.push_back(r);
  }
  gUserRoot = userRoot;
}

// Returns a copy, so that FindSupportFile can touch the disk without holding the lock.
std::vector<std::string> SupportRoots() {
  std::lock_guard<std::mutex> lock(gRootsMutex);
  return gRoots;
}

std::string UserSupportRoot() {
  std::lock_guard<std::mutex> lock(gRootsMutex);
  return gUserRoot;
}

// Accepts a single path element only. The test for ".." is a plain search, so a name such as
// "a..b" is refused as well.
bool IsPlainSupportName(const char* name) {
  if (name == nullptr || name[0] == 0) return false;
  if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) return false;
  return std::strstr(name, "..") == nullptr;
}

// The first root that has the file wins, so an earlier root hides the same file in a later one.
// The user root is not searched by itself: a file written there is found only if that folder is
// also among the roots. On failure *path is empty.
bool FindSupportFile(std::string* path, const char* subfolder, const char* file) {
  path->clear();
  if (!IsPlainSupportName(subfolder) || !IsPlainSupportName(file)) return false;
  for (const std::string& root : SupportRoots()) {
    std::string candidate = Join(root, subfolder, file);
    if (Exists(candidate)) {
      *path = std::move(candidate);
      return true;
    }
  }
  return false;
}

// Makes the root and the subfolder if they are not there, one level each. The results of mkdir are
// not looked at, since an existing folder fails too; a folder that could not be made shows up when
// the file is written.
bool UserSupportPath(std::string* path, const char* subfolder, const char* file) {
  path->clear();
  const std::string root = UserSupportRoot();
  if (root.empty() || !IsPlainSupportName(subfolder) || !IsPlainSupportName(file)) return false;
  std::string folder = root;
  if (folder.back() != '/') folder += '/';
  folder += subfolder;
  ::mkdir(root.c_str(), 0777);
  ::mkdir(folder.c_str(), 0777);
  *path = Join(root, subfolder, file);
  return true;
}

bool WriteTextBeside(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  // The temporary file lies in the target's folder because rename cannot cross file systems.
  // mkstemp replaces the six X characters in place, so temp holds the real name afterwards.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done; a call broken by a
    // signal is tried again.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename makes it visible, or a crash could leave the
  // final name on an incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  // mkstemp creates the file for its owner alone; this lets others read it once it has its final
  // name.
  if (ok) ::chmod(temp.c_str(), 0644);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  // Files written here end their lines with LF; older ones and files from
  // other systems end them with CR LF or a lone CR.
  std::vector<std::string> lines;
  size_t p = 0;
  while (p < text.size()) {
    const size_t end = text.find_first_of("\r\n", p);
    if (end == std::string::npos) {
      lines.push_back(text.substr(p));
      break;
    }
    lines.push_back(text.substr(p, end - p));
    // CR LF is passed over as one line end: in "a\r\nb" the CR is at 1 and the next line starts at
    // 3. Two LF in a row do give an empty line, but an LF at the very end adds none.
    p = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

bool ReadTextFile(const char* path, std::string* text) {
  text->clear();
  if (path == nullptr || path[0] == 0) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// --- encoding files -----------------------------------------------------------

int ReadEncodingHeaderText(ENCODINGFILE* record, const std::string& text) {
  // The header is in the first two lines, so no more than 65536 bytes are split.
  const std::vector<std::string> lines = SplitLines(text.substr(0, std::min<size_t>(text.size(), 1 << 16)));
  if (lines.empty() || !StartsWith(lines[0], kEncodingKeyword)) return 0;
  const std::string rest = lines[0].substr(std::strlen(kEncodingKeyword));
  const size_t semicolon = rest.find(';');
  if (semicolon == std::string::npos) return 0;
  long long id = 0;
  // The id must be a whole number from 0 to 0xFFFFFFFF. Up to here the record is untouched, so a
  // refused header leaves it as it was.
  if (!WholeInteger(Trimmed(rest.substr(0, semicolon)), &id) || id < 0 || id > 0xFFFFFFFFLL) return 0;
  record->id = static_cast<uint32_t>(id);
  std::string name = rest.substr(semicolon + 1);
  // If the name is all blanks, find_first_not_of gives npos and erase empties the string.
  name.erase(0, name.find_first_not_of(" \t"));
  record->name = name.substr(0, 79);
  static const char* const kPlatforms[] = {"Adobe", "Macintosh", "Windows"};
  const int platform = PlatformOfEncodingName(record->name.c_str());
  // The group follows from the name at first; a "%%GROUP:" line directly below the header then
  // replaces it, even with an empty text.
  record->group = platform >= 0 ? kPlatforms[platform] : "";
  if (lines.size() > 1 && StartsWith(lines[1], "%%GROUP:")) {
    std::string group = lines[1].substr(8);
    group.erase(0, group.find_first_not_of(" \t"));
    record->group = group.substr(0, 63);
  }
  return 1;
}

int ReadEncodingHeader(ENCODINGFILE* record, const char* path) {
  std::string text;
  if (record == nullptr || !ReadTextFile(path, &text)) return 0;
  if (!ReadEncodingHeaderText(record, text)) return 0;
  record->path = Trimmed(path);
  return 1;
}

// Rebuilds the encoding from lines of the form "name code". The first line is passed over as the
// header without a check, and lines starting with '%' are comments. The code is optional: a name
// without one takes the position after the last name stored.
int ENCODING::ReadText(const std::string& text, const NAMETABLE* table) {
  Clear();
  FillDefaultNames();
  std::vector<std::string> lines = SplitLines(text);
  long long position = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == '%') continue;
    const std::vector<std::string> tokens = Tokens(line, " \t,;\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\r");
    if (tokens.empty()) continue;
    const std::string& name = tokens[0];
    // A name already present is skipped before its code can move the
    // position.
    if (HasName(name.c_str())) continue;
    long long code = position;
    long long value = 0;
    if (tokens.size() > 1 && WholeInteger(tokens[1], &value)) {
      code = value;
      // A code can only move the position forward. After a name stored at 5 the position is 6: a
      // following code 10 stores at 10, while a following code 3 stores at 6.
      if (code > position) position = code;
    }
    if (!name.empty() && code >= 0 && code <= 0xFFFF && position <= 0xFFFF) {
      SetName(static_cast<int>(position), name.c_str());
      ++position;
    }
  }
  UpdateCodes(table);
  return 1;
}

int ENCODING::ReadFile(const char* path, const NAMETABLE* table) {
  std::string text;
  if (!ReadTextFile(path, &text)) {
    // An unreadable file still leaves a usable encoding, the default names with their codes
    // brought up to date, and only the result 0 tells the difference.
    Clear();
    FillDefaultNames();
    UpdateCodes(table);
    return 0;
  }
  return ReadText(text, table);
}

int WriteEncodingFile(const STRINGLIST& names, const char* path, const char* name, int32_t id) {
  if (path == nullptr) return 0;
  std::string text = std::string(kEncodingKeyword) + std::to_string(id) + "; " + (name != nullptr ? name : "") + "\n";
  for (int i = 0; i < names.Count(); ++i) {
    const char* n = names.NameAt(i);
    // Empty slots are left out, and the written index lets ReadText step over the gap: names in
    // slots 0 and 5 come back in 0 and 5 because the codes rise.
    if (n != nullptr && n[0] != 0) text += std::string(n) + " " + std::to_string(i) + "\n";
  }
  return WriteTextBeside(path, text) ? 1 : 0;
}

int ENCODINGFILELIST::Add(const char* path) {
  ENCODINGFILE record;
  if (!ReadEncodingHeader(&record, path)) return 0;
  // A file with the same name and a matching id replaces the old record in place, so the indexes
  // of the other records stay valid.
  const int at = Find(record.name.c_str(), static_cast<int32_t>(record.id));
  if (at >= 0) {
    files[static_cast<size_t>(at)] = std::move(record);
  } else {
    files.push_back(std::move(record));
  }
  return 1;
}

int ENCODINGFILELIST::Find(const char* name, int32_t id) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto own = static_cast<int32_t>(files[i].id);
    // A negative id on either side matches any id. Stored ids above 0x7FFFFFFF turn negative in
    // the cast and so match any id too.
    if (strcasecmp(files[i].name.c_str(), name) == 0 && (id < 0 || own < 0 || own == id)) return static_cast<int>(i);
  }
  return -1;
}

// --- name table ------------------------------------------------------------------

std::string NameTableText(const NAMETABLE& table) {
  std::vector<int> order(static_cast<size_t>(table.Count()));
  for (int i = 0; i < table.Count(); ++i) order[static_cast<size_t>(i)] = i;
  // Orders by code, then by name, so the text does not depend on the order of the table; entries
  // equal in both keep their table order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const NAMEENTRY& x = table.Entry(a);
    const NAMEENTRY& y = table.Entry(b);
    return x.code != y.code ? x.code < y.code : x.name < y.name;
  });
  std::string text = std::string(kNameTableKeyword) + "\n";
  char code[16];
  for (int i : order) {
    const NAMEENTRY& e = table.Entry(i);
    std::snprintf(code, sizeof code, "0x%.4X", static_cast<unsigned>(e.code));
    text += code;
    text += ' ';
    // The mark goes between code and name: a secondary entry "A" with code 0x41 is written as
    // "0x0041 !A".
    if (e.flags & NAMETABLE::kSecondary) text += '!';
    text += e.name + "\n";
  }
  return text;
}

int WriteNameTable(const NAMETABLE& table, const char* file) {
  std::string path;
  if (!UserSupportPath(&path, kMappingFolder, file)) return 0;
  return WriteTextBeside(path, NameTableText(table)) ? 1 : 0;
}

int LoadNameTable(NAMETABLE* table, const char* file) {
  std::string path;
  if (table == nullptr || !FindSupportFile(&path, kMappingFolder, file)) return 0;
  return table->Read(path.c_str());
}

// --- aliases, groups, neighbours --------------------------------------------------

int ALIASLIST::ReadText(const std::string& text) {
  pairs.clear();
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || !StartsWith(lines[0], kAliasKeyword)) return 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '%') continue;
    const std::vector<std::string> t = Tokens(lines[i], " \t\r");
    // Lines with fewer than two tokens are skipped and tokens after the second are ignored.
    if (t.size() >= 2) pairs.push_back({t[0], t[1]});
  }
  return 1;
}

int ALIASLIST::Read(const char* file) {
  std::string text;
  if (!ReadLooked(kDataFolder, file, &text)) return 0;
  return ReadText(text);
}

// To walk through several pairs with one name, call again with the last result plus 1; a negative
// start means 0.
int ALIASLIST::IndexOfFirst(const char* name, int from) const {
  if (name == nullptr) return -1;
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < pairs.size(); ++i) {
    if (pairs[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int GROUPLIST::ReadText(const std::string& text) {
  groups.clear();
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || !StartsWith(lines[0], kGroupKeyword)) return 0;
  // Unlike an alias file, a group file needs at least one line after the header.
  if (lines.size() < 2) return 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '%') continue;
    // The slash is a separator, so "/A /B" and "A B" give the same group.
    std::vector<std::string> t = Tokens(lines[i], " \t/\r");
    if (!t.empty()) groups.push_back(std::move(t));
  }
  return 1;
}

int GROUPLIST::Read(const char* file) {
  std::string text;
  if (!ReadLooked(kDataFolder, file, &text)) return 0;
  return ReadText(text);
}

std::string GROUPLIST::Text() const {
  std::string text = std::string(kGroupKeyword) + "\n";
  for (const auto& g : groups) {
    if (g.empty()) continue;
    for (size_t i = 0; i < g.size(); ++i) text += (i ? " " : "") + g[i];
    text += "\n";
  }
  return text;
}

int GROUPLIST::Write(const char* file) const {
  std::string path;
  if (!UserSupportPath(&path, kDataFolder, file)) return 0;
  return WriteTextBeside(path, Text()) ? 1 : 0;
}

// Returns the first group holding the name and, if asked, its place there. *position is set to -1
// before the search, so it is also valid after a failure.
int GROUPLIST::FindGroupOf(const char* name, int* position) const {
  if (position != nullptr) *position = -1;
  if (name == nullptr) return -1;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = 0; i < groups[g].size(); ++i) {
      if (groups[g][i] == name) {
        if (position != nullptr) *position = static_cast<int>(i);
        return static_cast<int>(g);
      }
    }
  }
  return -1;
}

int NEIGHBORLIST::ReadText(const std::string& text) {
  Clear();
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || !StartsWith(lines[0], kNeighborKeyword)) return 0;
  if (lines.size() < 2) return 0;
  // A "-" holds the place of a missing neighbour and is kept as an empty string; Text turns it
  // back into "-".
  auto neighbour = [](const std::string& t) { return t == "-" ? std::string() : t; };
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '%') continue;
    const std::vector<std::string> t = Tokens(lines[i], " \t/\r");
    // A line needs a left neighbour and a glyph; the right one may be absent. "- A V" stores an
    // empty left, glyph A and right V. The three lists grow together, so one index serves them
    // all.
    if (t.size() < 2 || t[1] == "-") continue;
    left.push_back(neighbour(t[0]));
    glyphs.push_back(t[1]);
    right.push_back(t.size() > 2 ? neighbour(t[2]) : std::string());
  }
  return 1;
}

int NEIGHBORLIST::Read(const char* file) {
  std::string text;
  if (!ReadLooked(kDataFolder, file, &text)) return 0;
  return ReadText(text);
}

std::string NEIGHBORLIST::Text() const {
  std::string text = std::string(kNeighborKeyword) + "\n";
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i].empty()) continue;
    text += (left[i].empty() ? "-" : left[i]) + " " + glyphs[i] + " " + (right[i].empty() ? "-" : right[i]) + "\n";
  }
  return text;
}

int NEIGHBORLIST::Write(const char* file) const {
  std::string path;
  if (!UserSupportPath(&path, kDataFolder, file)) return 0;
  return WriteTextBeside(path, Text()) ? 1 : 0;
}

}  // namespace eng
