// The vendor list: "vendor.dat" into three maps, ICU case folding.
#include "kip/encodings/vendor_list.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace kip {
namespace {

// This bounds the UTF-16 working buffers, while kMaxBytes bounds the UTF-8 result. Plain ASCII
// text of 1024 bytes therefore converts, but 1025 bytes yields an empty string.
constexpr int32_t kMaxUnits = 2048;
constexpr int32_t kMaxBytes = 1024;

std::string Convert(std::string_view text, bool upper) {
  // One UTF-16 unit comes from at most three UTF-8 bytes, so text above 6144 bytes cannot fit. The
  // test also keeps the narrowing to int32_t below in range.
  if (text.size() > static_cast<size_t>(kMaxUnits) * 3) return {};
  UChar source[kMaxUnits];
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(source, kMaxUnits, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  UChar mapped[kMaxUnits];
  status = U_ZERO_ERROR;
  // Case mapping can change the length ("ß" becomes "SS"), so the later steps use n and not
  // length.
  const int32_t n = upper ? u_strToUpper(mapped, kMaxUnits, source, length, "", &status)
                          : u_strToLower(mapped, kMaxUnits, source, length, "", &status);
  // A result that fills the buffer exactly gets just a warning from ICU for the lacking
  // terminator. It still passes, because n carries the length.
  if (U_FAILURE(status) || n > kMaxUnits) return {};
  char out[kMaxBytes];
  int32_t bytes = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, kMaxBytes, &bytes, mapped, n, &status);
  if (U_FAILURE(status) || bytes > kMaxBytes) return {};
  return std::string(out, static_cast<size_t>(bytes));
}

// Guards gFolders and gList. A null gList means that the list has not been built since the folders
// were last set.
std::mutex gMutex;
std::vector<std::string> gFolders;
std::unique_ptr<CVendorInfo> gList;

}  // namespace

std::string StringToUpperCase(std::string_view text) { return Convert(text, true); }
std::string StringToLowerCase(std::string_view text) { return Convert(text, false); }

// Each line holds a code, a run of blanks and a name that may itself contain blanks: "ABCD  Some
// Foundry" gives "ABCD" and "Some Foundry".
void CVendorInfo::Load(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Without a final newline, end is the text size, so this steps past it and ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Over-long lines are skipped whole, never split into bogus entries.
    if (line.size() > kVendorLineLimit || line.empty() || line[0] == '%') continue;
    const size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos || gap == 0) continue;
    const size_t start = line.find_first_not_of(" \t", gap);
    if (start == std::string_view::npos) continue;
    const std::string code(line.substr(0, gap));
    const std::string name(line.substr(start));
    if (name.find('\0') != std::string::npos || code.find('\0') != std::string::npos) continue;
    // The fold is empty when the name is malformed UTF-8 or too long for Convert. Such a line
    // enters none of the maps.
    const std::string fold = StringToUpperCase(name);
    if (fold.empty()) continue;
    byName_.emplace(name, code);
    byCode_.emplace(code, name);
    folded_.emplace(fold, name);
  }
}

// Returns false for a file that cannot be opened or is over the limit, but true for one without a
// usable line.
bool CVendorInfo::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) > kVendorFileLimit) return false;
  in.seekg(0);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Load(text);
  return true;
}

const std::string* CVendorInfo::NameForCode(std::string_view code) const {
  const std::string key = StringToUpperCase(code);
  if (key.empty()) return nullptr;
  auto it = byCode_.find(key);
  return it == byCode_.end() ? nullptr : &it->second;
}

// Looks up in two steps: the uppercased name finds the spelling in the file, and that spelling
// finds the code.
const std::string* CVendorInfo::CodeForName(std::string_view name) const {
  const std::string key = StringToUpperCase(name);
  if (key.empty()) return nullptr;
  auto f = folded_.find(key);
  if (f == folded_.end()) return nullptr;
  auto it = byName_.find(f->second);
  return it == byName_.end() ? nullptr : &it->second;
}

// A callback that returns false ends the walk early and the result is still true. False means that
// something was thrown.
bool CVendorInfo::Enumerate(
    const std::function<bool(const std::string& name, const std::string& code)>& callback) const {
  try {
    for (const auto& [fold, name] : folded_) {
      auto it = byName_.find(name);
      if (it == byName_.end()) continue;
      if (!callback(name, it->second)) break;
    }
  } catch (...) {
    return false;
  }
  return true;
}

void SetVendorListFolders(std::vector<std::string> folders) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFolders = std::move(folders);
  gList.reset();
}

const CVendorInfo& VendorList() {
  std::lock_guard<std::mutex> lock(gMutex);
  // The first folder whose file loads wins. If none does, the empty list stays until
  // SetVendorListFolders drops it.
  if (!gList) {
    gList = std::make_unique<CVendorInfo>();
    for (const std::string& folder : gFolders)
      if (!folder.empty() && gList->LoadFile(folder + "/vendor.dat")) break;
  }
  return *gList;
}

std::string VendorNameForCode(std::string_view code) {
  const std::string* name = VendorList().NameForCode(code);
  return name ? *name : std::string();
}

std::string VendorCodeForName(std::string_view name) {
  const std::string* code = VendorList().CodeForName(name);
  return code ? *code : std::string();
}

bool VendorEnumerate(const std::function<bool(const std::string& name, const std::string& code)>& callback) {
  return VendorList().Enumerate(callback);
}

const char* VendorDefaultCode() { return "BRVN"; }

}  // namespace kip
