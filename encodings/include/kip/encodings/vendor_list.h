// The vendor list: four-letter OS/2 vendor identifiers and their display
// names, read once from the support file "Data/vendor.dat".
//
// File format (text, one vendor a line, lines of at most 1023 bytes; longer
// lines are skipped whole): a line whose first byte is "%" is a comment;
// otherwise the identifier runs to the first blank or tab and the name from
// the next byte that is neither to the end of the line (CR LF or LF).  A
// line without a blank or tab, or with nothing after the identifier, adds
// nothing.  Three maps, each ordered by plain byte comparison and each
// keeping the first entry of a key: name -> identifier, identifier -> name,
// upper-cased name -> name.  Upper case is ICU's full mapping (so "ß" folds
// to "SS").
//
// Look-ups upper-case their query: identifiers written in lower case in the
// file are never found by identifier (they are still found by name).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

class CVendorInfo {
 public:
  CVendorInfo() = default;
  virtual ~CVendorInfo() = default;
  // Reads the vendors of a file's text (added to what is there).
  void AddText(std::string_view text);
  // Reads a file; false (nothing added) when it cannot be read.
  bool AddFile(const std::string& path);

  // The display name of an identifier, or null.
  const std::string* NameForCode(const std::string& code) const;
  // The identifier of a display name (any case), or null.
  const std::string* CodeForName(const std::string& name) const;
  // Every vendor in the order of the folded names: callback (name, id)
  // answers false to stop.  False when the callback threw.
  bool Enumerate(const std::function<bool(const std::string&, const std::string&)>& callback) const;
  size_t size() const { return folded_.size(); }

 private:
  std::map<std::string, std::string> byName_, byCode_, folded_;
};

// Upper and lower case of UTF-8 text (at most 2048 UTF-16 units in, 1024
// bytes out; longer text is cut on a character boundary).
std::string StringToUpperCase(std::string_view text);
std::string StringToLowerCase(std::string_view text);

// The folders searched for "Data/vendor.dat", the first found wins (the
// user's folder first).  Setting them drops the process's list, which is
// read again on the next use.
void SetVendorListRoots(const std::vector<std::string>& roots);
// The process's list (read on first use).
const CVendorInfo& VendorList();
const std::string* VendorNameForCode(const std::string& code);
const std::string* VendorCodeForName(const std::string& name);
bool VendorEnumerate(const std::function<bool(const std::string&, const std::string&)>& callback);
// The identifier of generated fonts: "BRVN".
const char* VendorDefaultCode();

}  // namespace kip
