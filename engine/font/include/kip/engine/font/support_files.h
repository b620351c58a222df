// The engine's support files: small line-oriented texts that carry glyph
// naming knowledge (encoding files, the name table, aliases, glyph groups,
// neighbours), found in the support folders the host names at start-up.
//
// Each file begins with a header line ("%%BREVANT ENCODING:", "%%BREVANT
// NAMETABLE", "%%BREVANT ALIASES", "%%BREVANT GROUPS", "%%BREVANT
// NEIGHBORS"), compared as a prefix; then one record per line, "%" lines are
// comments.  Readers take LF and CR LF and lines of any length; writers write
// CR LF, beside the target, then rename it into place.
//
// Support roots: the host sets them once (the program's data folder and the
// user's); unset, nothing is found.  Look-ups never use the current folder;
// file and sub-folder names holding "/" or ".." (or empty) are refused.
// Writers write only under the user's root.  Sub-folders: "Mapping" (name
// tables) and "data" (aliases, groups, neighbours).
#pragma once

#include <string>
#include <vector>

#include "kip/engine/font/encoding.h"
#include "kip/engine/font/strings.h"

namespace eng {

inline constexpr const char* kMappingFolder = "Mapping";
inline constexpr const char* kDataFolder = "data";

// The roots tried in order (at most four are kept) and the user's root,
// where writers write (empty: writers fail).
void SetSupportRoots(const std::vector<std::string>& roots, const std::string& userRoot);
std::vector<std::string> SupportRoots();
std::string UserSupportRoot();

// True for a file or folder name that stays inside its folder.
bool IsPlainSupportName(const char* name);
// The first existing root/subfolder/file; false (path emptied) when none.
bool FindSupportFile(std::string* path, const char* subfolder, const char* file);
// userRoot/subfolder/file (the sub-folder made when missing); false for a
// refused name or no user root.
bool UserSupportPath(std::string* path, const char* subfolder, const char* file);
// Writes text to path through a file beside it, then renames it; false when
// any step fails (the old file, if any, then stays as it was).
bool WriteTextBeside(const std::string& path, const std::string& text);

// Lines of a text, the line ends (LF, CR LF or CR) removed.
std::vector<std::string> SplitLines(const std::string& text);
// The whole file; false when it cannot be read.
bool ReadTextFile(const char* path, std::string* text);

// The header of an encoding file: 0 for a null path, an unreadable file or
// a first line that is no "%%BREVANT ENCODING: <id>; <name>"; else 1.
int ReadEncodingHeader(ENCODINGFILE* record, const char* path);
int ReadEncodingHeaderText(ENCODINGFILE* record, const std::string& text);
// An encoding file of the named slots: "%%BREVANT ENCODING: id; name", then
// "<glyph> <slot>" lines.  1 when written.
int WriteEncodingFile(const STRINGLIST& names, const char* path, const char* name, int32_t id);

// The name table: written to the user's Mapping folder, ordered by code,
// then name; read back from the first root holding it.
int WriteNameTable(const NAMETABLE& table, const char* file);
std::string NameTableText(const NAMETABLE& table);
int LoadNameTable(NAMETABLE* table, const char* file);

struct ALIASPAIR {
  std::string name;
  std::string alias;
};

class ALIASLIST {
 public:
  // 0 when no root has the file or its header is wrong; else 1.
  int Read(const char* file);
  int ReadText(const std::string& text);
  int IndexOfFirst(const char* name, int from) const;
  int Count() const { return static_cast<int>(pairs.size()); }
  std::vector<ALIASPAIR> pairs;
};

class GROUPLIST {
 public:
  int Read(const char* file);
  int ReadText(const std::string& text);
  // 1 when written under the user's data folder.
  int Write(const char* file) const;
  std::string Text() const;
  // The group holding name and, in *position, its place there; -1 and -1.
  int FindGroupOf(const char* name, int* position) const;
  int Count() const { return static_cast<int>(groups.size()); }
  std::vector<std::vector<std::string>> groups;
};

class NEIGHBORLIST {
 public:
  int Read(const char* file);
  int ReadText(const std::string& text);
  int Write(const char* file) const;
  std::string Text() const;
  void Clear() {
    glyphs.clear();
    left.clear();
    right.clear();
  }
  int Count() const { return static_cast<int>(glyphs.size()); }
  // Parallel lists; an empty neighbour is "".
  std::vector<std::string> glyphs, left, right;
};

}  // namespace eng
