// Encoding vectors, the Unicode/glyph-name table and the "uni"/"u" naming
// rules.
//
// ENCODING is a vector of glyph names by code position (256 slots, more
// when an encoding file places names beyond) with the Unicode value of
// each name.  NAMETABLE maps glyph names to Unicode values and back.  There
// is no process-wide table: whoever makes a FONT gives it its table
// (FONT::nameTable; the open hands on the one it was given), and encoding
// code look-ups are given theirs, so nothing depends on what ran before.
//
// Name-table file (the reader takes hostile input: lines of any length,
// codes out of range, empty names are skipped or refused, never trusted):
//   line 1:  "%%BREVANT NAMETABLE" and anything after it
//   then:    <code> <name>     code a C integer literal (decimal, 0x hex,
//                              leading-0 octal), 0 .. 0x10FFFF; a name
//                              beginning with "!" is a secondary entry (the
//                              name maps to the code, the code does not map
//                              back to it); lines beginning "%" are comments
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kip/engine/dynarray.h"
#include "kip/engine/font/strings.h"

namespace eng {

// The Unicode value spelled by a "uniXXXX" (exactly 7 characters) or
// "uXXXX" .. "uXXXXXXXX" glyph name (hexadecimal digits of either case);
// -1 for any other name or a null one.
int32_t ParseUniName(const char* name);

class NAMETABLE;

class ENCODING {
 public:
  ENCODING();
  ENCODING(const ENCODING&) = delete;
  ENCODING& operator=(const ENCODING&) = delete;

  // 256 empty names and 256 codes of -1.
  void Clear();
  // Every empty slot i is named "_%04i" (slot 7: _0007).
  void FillDefaultNames();
  // 0 for a null source.  Otherwise Clear, names 0 .. 255 become trimmed
  // copies of the source's, FillDefaultNames, the whole code list copied; 1.
  int Assign(const ENCODING* source);
  // 1 when some slot is named name.
  int HasName(const char* name) const;
  // 0 when this encoding has fewer slots than list, or a named slot of list
  // is empty or differently named here; else 1.
  int SameNames(const STRINGLIST& list) const;
  // The code list as long as the name list, each code the table's code
  // for the slot's name (-1 for an empty slot or an unknown name).  Without
  // a table nothing is recomputed.
  void UpdateCodes(const NAMETABLE* table);
  // Fills the encoding from an encoding file (support_files.h): the 256
  // placeholder names, then the file's names at their positions.  0 for a
  // missing file (the placeholders stay), else 1.  ReadText reads the same
  // from text in memory.
  // The codes come from table (none: not recomputed).
  int ReadFile(const char* path, const NAMETABLE* table = nullptr);
  int ReadText(const std::string& text, const NAMETABLE* table = nullptr);
  // The code of a slot; 0xFFFF beyond the list.
  int32_t CodeAt(int i) const { return i >= 0 && i < codes.Count() ? *codes.At(i) : 0xFFFF; }
  const char* NameAt(int i) const { return names.NameAt(i); }
  void SetName(int i, const char* name) { names.SetName(i, name); }

  STRINGLIST names;
  DYNARRAY<int32_t> codes;
};

// The 149 names of the Adobe StandardEncoding by code (null where the
// encoding places nothing); code outside 0 .. 255 gives null.
const char* StandardEncodingName(int code);

struct NAMEENTRY {
  std::string name;   // never empty
  int32_t code = 0;   // 0 .. 0x10FFFF
  uint16_t flags = 0; // bit 0: secondary entry
};

class NAMETABLE {
 public:
  static constexpr uint16_t kSecondary = 1;
  static constexpr int kMaxLine = 2047;

  NAMETABLE();

  // Reads a name-table file (grammar above), replacing the entries; 0 when
  // line 1 does not begin with the keyword or the file cannot be opened
  // (the table is then empty), else 1.  Lines of any length are read.
  int Read(const char* path);
  // The same from text in memory (the reader of Read).
  int ReadText(const std::string& text);
  // Appends one entry (refused: an empty name or a code outside 0 ..
  // 0x10FFFF); call Rebuild after the last.
  bool Add(const char* name, int32_t code, uint16_t flags);
  // Sorts the entries by code (primary before secondary), rebuilds the
  // code index, the supplementary codes and the name index.
  void Rebuild();

  int Count() const { return static_cast<int>(entries_.size()); }
  const NAMEENTRY& Entry(int i) const { return entries_[static_cast<size_t>(i)]; }

  // Position of an entry of that name (binary search of the name index);
  // -1 when none or for a null name.
  int SearchNameIndex(const char* name) const;
  // Every entry of that name: the one found, then its equal neighbours
  // below, then above, in name-index order; answers the count.
  int FindAllByName(const char* name, std::vector<int32_t>* out) const;
  // The code of an entry of that name, else ParseUniName(name); -1 for null.
  int32_t CodeForName(const char* name) const;
  // The codes of the entries of that name, or ParseUniName's value (none
  // when it is -1 or 0xFFFF); answers the count.
  int CodesForName(const char* name, std::vector<int32_t>* out) const;
  // The primary name of a code, else "uni%04X" (0 .. 0xFFFE) or "u%X"
  // (above 0xFFFF); "" for 0xFFFF and for codes above 0x10FFFF.
  std::string NameForUnicode(uint32_t code) const;
  // The primary entry of a code, -1 when none.
  int EntryForCode(uint32_t code) const;

 private:
  // First position of nameIndex_ whose name is not below key.
  size_t LowerBound(std::string_view key) const;

  std::vector<NAMEENTRY> entries_;
  std::vector<int32_t> codeIndex_;                     // 65,536 positions
  std::vector<std::pair<int32_t, int32_t>> bigCodes_;  // {code, position} sorted by code
  std::vector<int32_t> nameIndex_;
  // Each name's first entry (the one SearchNameIndex answers), made by
  // Rebuild: opening a font looks names up tens of thousands of times.
  // Empty until then (and after an Add), when the name index answers.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> firstByName_;
};

// Engine start: the first call starts the engine preferences; later calls
// do nothing (std::call_once).  Name tables are made by their users
// (NAMETABLE::Read) and handed to each open.
void EngineStartup();

// The known encoding files.  This system registers none, so only the
// built-in StandardEncoding (id 2) is ever loaded; reading encoding files
// comes with the auxiliary text files.
struct ENCODINGFILE {
  std::string name;   // from the header, at most 79 characters
  std::string group;  // the platform or group, at most 63 characters
  std::string path;
  uint32_t id = 0;    // 0xFFFF: no identifier
};

class ENCODINGFILELIST {
 public:
  // Reads the header of the file at path; 0 when it is no encoding file.
  // A record of the same name and id is replaced, else one is appended; 1.
  int Add(const char* path);
  // First record of that name (ignoring case) and id; a negative id on
  // either side matches any.  -1 when none.
  int Find(const char* name, int32_t id) const;
  void ClearPaths() { files.clear(); }
  int Count() const { return static_cast<int>(files.size()); }
  std::vector<ENCODINGFILE> files;

  // id 2: Clear, FillDefaultNames, the StandardEncoding names, UpdateCodes
  // with table; 1.  Other ids: 0; with fillWhenMissing the encoding becomes
  // the 256 placeholder names.
  int LoadEncoding(ENCODING* encoding, int32_t id, int fillWhenMissing, const NAMETABLE* table = nullptr) const;
  // The position of the first registered encoding file whose names equal
  // names, -1 when none; with no files registered, always -1.
  int FindMatching(const STRINGLIST& names) const;
};

// 0, 1 or 2 when name begins with "Adobe", "Macintosh" or "Windows"; -1.
int PlatformOfEncodingName(const char* name);

}  // namespace eng
