// Finding the bridge's support files.
#include "kip/formats/support_files.h"

#include <sys/stat.h>

#include <mutex>

namespace kip {

namespace {

std::mutex gMutex;
std::vector<std::string> gFolders;

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Replaces the whole list. Relative and empty paths are dropped, so the result does not depend on
// the working directory.
void SetSupportDataFolders(const std::vector<std::string>& folders) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFolders.clear();
  for (const std::string& f : folders) {
    if (!f.empty() && f[0] == '/') gFolders.push_back(f);
  }
}

std::vector<std::string> SupportDataFolders() {
  // The copy is made under the lock, so callers can walk it while another thread sets new folders.
  std::lock_guard<std::mutex> lock(gMutex);
  return gFolders;
}

std::string ShippedFormatsDataDir() { return KIP_FORMATS_DATA_DIR; }

// The set folders are tried in order and the shipped one last, so a set folder can override it.
// Returns an empty string if none has the file.
std::string GetStandardNamPath() {
  std::vector<std::string> folders = SupportDataFolders();
  folders.push_back(ShippedFormatsDataDir());
  for (const std::string& folder : folders) {
    if (folder.empty() || folder[0] != '/') continue;
    const std::string path = folder + "/Mapping/standard.nam";
    if (path.size() < 1024 && IsFile(path)) return path;
  }
  return {};
}

}  // namespace kip
