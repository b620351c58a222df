// The vendor list and its process-wide access functions.
#include "kip/encodings/vendor_list.h"

#include <unicode/unistr.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace kip {

namespace {

constexpr size_t kLongestLine = 1023;
constexpr int32_t kMostUnits = 2048;
constexpr size_t kMostBytes = 1024;

std::string CutBytes(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

std::string MapCase(std::string_view text, bool upper) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (s.length() > kMostUnits) s.truncate(kMostUnits);
  if (upper) {
    s.toUpper();
  } else {
    s.toLower();
  }
  std::string out;
  s.toUTF8String(out);
  return CutBytes(std::move(out), kMostBytes);
}

std::mutex gMutex;
std::vector<std::string> gRoots;
std::unique_ptr<CVendorInfo> gList;

}  // namespace

std::string StringToUpperCase(std::string_view text) { return MapCase(text, true); }
std::string StringToLowerCase(std::string_view text) { return MapCase(text, false); }

void CVendorInfo::AddText(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLongestLine || line.empty() || line[0] == '%') continue;
    const size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos || gap == 0) continue;
    const size_t start = line.find_first_not_of(" \t", gap);
    if (start == std::string_view::npos) continue;
    const std::string code(line.substr(0, gap)), name(line.substr(start));
    byName_.emplace(name, code);
    byCode_.emplace(code, name);
    folded_.emplace(StringToUpperCase(name), name);
  }
}

bool CVendorInfo::AddFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  AddText(text.str());
  return true;
}

const std::string* CVendorInfo::NameForCode(const std::string& code) const {
  const auto it = byCode_.find(StringToUpperCase(code));
  return it == byCode_.end() ? nullptr : &it->second;
}

const std::string* CVendorInfo::CodeForName(const std::string& name) const {
  const auto folded = folded_.find(StringToUpperCase(name));
  if (folded == folded_.end()) return nullptr;
  const auto it = byName_.find(folded->second);
  return it == byName_.end() ? nullptr : &it->second;
}

bool CVendorInfo::Enumerate(const std::function<bool(const std::string&, const std::string&)>& callback) const {
  try {
    for (const auto& [upper, name] : folded_) {
      const auto it = byName_.find(name);
      if (it == byName_.end()) continue;
      if (!callback(name, it->second)) break;
    }
  } catch (...) {
    return false;
  }
  return true;
}

void SetVendorListRoots(const std::vector<std::string>& roots) {
  std::lock_guard lock(gMutex);
  gRoots = roots;
  gList.reset();
}

const CVendorInfo& VendorList() {
  std::lock_guard lock(gMutex);
  if (!gList) {
    gList = std::make_unique<CVendorInfo>();
    for (const std::string& root : gRoots)
      if (gList->AddFile(root + "/Data/vendor.dat")) break;
  }
  return *gList;
}

const std::string* VendorNameForCode(const std::string& code) { return VendorList().NameForCode(code); }
const std::string* VendorCodeForName(const std::string& name) { return VendorList().CodeForName(name); }
bool VendorEnumerate(const std::function<bool(const std::string&, const std::string&)>& callback) {
  return VendorList().Enumerate(callback);
}
const char* VendorDefaultCode() { return "BRVN"; }

}  // namespace kip
