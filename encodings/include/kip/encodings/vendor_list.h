// The vendor list: four-letter vendor identifiers (the OS/2 vendor ID) and
// their display names, read once from the support file "vendor.dat".
//
// File: text, one vendor a line: the identifier up to the first blank or
// tab, the name from the next byte that is neither to the end of the line.
// Lines starting with "%" are comments; lines without a blank or tab, with
// an empty name, or longer than 1,023 bytes are skipped.  Look-ups fold
// case through ICU's upper-case mapping: names match in any case,
// identifiers only as the file writes them in upper case.  A key already
// present keeps its first line.
//
// The process-wide list is made on first use from the first "vendor.dat"
// found in the folders given to SetVendorListFolders (the user's data
// folder first, so a user's file wins over the shipped one); none found
// leaves the list empty.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kip {

constexpr size_t kVendorLineLimit = 1023;
// Larger files are not read (the list stays empty).
constexpr size_t kVendorFileLimit = 16u << 20;

// UTF-8 text through ICU's upper-case (or lower-case) mapping; invalid
// UTF-8 and texts past 2,048 UTF-16 units (or 1,024 bytes out) give "".
std::string StringToUpperCase(std::string_view text);
std::string StringToLowerCase(std::string_view text);

class CVendorInfo {
 public:
  CVendorInfo() = default;
  virtual ~CVendorInfo() = default;
  // Adds the vendors of a file's text.
  void Load(std::string_view text);
  bool LoadFile(const std::string& path);
  // Null (false) when unknown.
  const std::string* NameForCode(std::string_view code) const;
  const std::string* CodeForName(std::string_view name) const;
  // Calls back (name, identifier) in the order of the folded names until
  // it answers false.
  bool Enumerate(const std::function<bool(const std::string& name, const std::string& code)>& callback) const;
  size_t Size() const { return folded_.size(); }

 private:
  std::map<std::string, std::string> byName_;
  std::map<std::string, std::string> byCode_;
  std::map<std::string, std::string> folded_;
};

// The folders searched for "vendor.dat", in order; resets the list so the
// next use reads again.
void SetVendorListFolders(std::vector<std::string> folders);
// The process-wide list.
const CVendorInfo& VendorList();
// "" when unknown (the null of the look-ups).
std::string VendorNameForCode(std::string_view code);
std::string VendorCodeForName(std::string_view name);
// False when the callback threw.
bool VendorEnumerate(const std::function<bool(const std::string& name, const std::string& code)>& callback);
// The identifier of generated fonts without a vendor.
const char* VendorDefaultCode();

}  // namespace kip
