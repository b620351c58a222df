// The encoding loader: fills the model's encoding registry at start-up from
// encoding files (".enc" text) found under the encoding roots and from list
// resources read line by line through a hook, then fixes the well-known ids.
//
// Roots are searched in order (the shipped data folder, then the user's
// $XDG_DATA_HOME/Kipwriter); in each the tree "Encoding" is scanned, folders
// whose names begin with "." skipped, and files whose names end exactly in
// ".enc" taken; a file in a later root replaces one of the same name in an
// earlier one.  At most 996 encodings are loaded (ids 996 to 1000 are
// working slots); further ones are dropped and logged.
//
// List resources: line 1 of "EncodingList" counts rows of four lines
// (number, name, size, flags), each naming a list of one line per code;
// "EncodingListNC" holds ranged rows (first compacted code, number, name,
// flags) naming a ranged list: first code and last code in hexadecimal, one
// line per code ("undef" for none), ended by "ffffffff".  Names in a line are
// separated by blanks: the first is the code's name, all are its aliases.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kip/runtime/object.h"

namespace kip {

// ---- well-known ids (valid after InitEncodings) ----
int32_t EncIdStandard();
int32_t EncIdISOLatin1();
int32_t EncIdMacintosh();
int32_t EncIdWindows();
int32_t EncIdUnicode();
int32_t EncIdExpert();
int32_t EncIdTrueTypeGlyphs();
int32_t EncIdUnicodeAlt();
int32_t EncIdNotdef();
// The first slot with the number, else EncIdNotdef.
int32_t EncodingFindByNumber(int32_t number);

// ---- configuration ----
void SetEncodingRoots(std::vector<std::string> roots);
// Line `line` (from 1) of a list resource; empty beyond its end.  A name's
// blanks become "_" before the reader sees it.
using ResListReader = std::function<std::string(const std::string& list, int32_t line)>;
void SetResListReader(ResListReader reader);
std::string EncodingResListString(const std::string& list, int32_t line);
// A reader of list files "<folder>/<NAME>.lst" (one line per line).
ResListReader FolderListReader(const std::string& folder);
// Where messages of the loader go (dropped encodings); stderr by default.
void SetEncodingLog(std::function<void(const std::string&)> log);
// The shipped data folder of this build ("encodings/data" of the source).
std::string ShippedEncodingDataDir();

// Installs the loader into the model's registry; InitEncodings() then runs
// it.  Idempotent.
void InstallEncodingLoader();

// The registry filled from the shipped data with the loader's messages
// dropped: InstallEncodingLoader, the shipped folder and its lists, then
// InitEncodings().  The set-up of tests, benchmarks and fuzz targets.
void InitShippedEncodings();

// The encoding-file groups the registry lists first, in this order; the
// other groups follow in name order.
inline constexpr const char* kOpenTypeEncodingGroup = "OpenType";
inline constexpr const char* kType1BasicEncodingGroup = "Type 1 Basic";

// ---- the encoding-file reader, for tests and tools ----
struct EncodingFileData {
  std::string group = "UndefinedGroup";
  std::string name;  // as written
  int32_t number = 0;
  int32_t macScript = -1;
  int32_t winCharset = -1;
  std::vector<std::string> glyphs;  // padded to 256
};
EncodingFileData ParseEncodingFile(const std::string& text);

}  // namespace kip
