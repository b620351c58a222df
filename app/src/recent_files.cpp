// The recent-files list and its menu.
#include "kip/app/recent_files.h"

#include <sys/stat.h>
#include <unicode/utf8.h>

#include <cstring>

#include "kip/app/menus.h"
#include "kip/app/preferences.h"
#include "kip/runtime/stream.h"

namespace kip {
namespace {

// Keeps the list of recently used files, newest first, and moves it between a preferences record,
// memory and a menu. The record has kRecentFilesMax slots of 260 bytes, each holding a
// NUL-terminated path. Menu positions equal list positions, which is how a chosen item is turned
// back into a path.
constexpr size_t kSlot = 260;

std::vector<std::string>& List() {
  static std::vector<std::string> list;
  return list;
}

bool ValidUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    // U8_NEXT advances i itself and gives a negative c for a malformed sequence.
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& RecentFiles() { return List(); }

// Device and inode match for links and different spellings of one file. If either file cannot be
// examined, only equal text counts.
bool RecentIsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

void AppendRecent(const std::string& path) {
  if (path.empty()) return;
  std::vector<std::string>& list = List();
  // Removing the old entry first moves a reopened file to the front. Since this shifts the
  // elements, path must not refer to one of them.
  std::erase_if(list, [&](const std::string& e) { return RecentIsSameFile(e, path); });
  list.insert(list.begin(), path);
  if (list.size() > static_cast<size_t>(kRecentFilesMax)) list.resize(kRecentFilesMax);
}

void ClearRecent() { List().clear(); }

void RecentFilesLoad() {
  List().clear();
  const uint8_t* r = PrefGetPtr(kRecentFilesRecord);
  if (!r) return;
  for (int i = 0; i < kRecentFilesMax; ++i) {
    const auto* slot = reinterpret_cast<const char*>(r + i * kSlot);
    const void* nul = std::memchr(slot, 0, kSlot);
    if (!nul || slot[0] == 0) continue;  // empty, or cut without its NUL
    std::string path(slot, static_cast<const char*>(nul));
    if (!ValidUtf8(path)) continue;
    if (List().size() < static_cast<size_t>(kRecentFilesMax)) List().push_back(std::move(path));
  }
}

void RecentFilesStore() {
  uint8_t* r = PrefGetPtr(kRecentFilesRecord);
  if (!r) return;
  // Clearing the record empties unused slots and supplies the NUL after each path.
  std::memset(r, 0, kSlot * kRecentFilesMax);
  int slot = 0;
  for (const std::string& path : List()) {
    // A path that does not fit whole is not saved (a cut path could name
    // another file).
    if (path.size() >= kSlot) continue;
    std::memcpy(r + slot * kSlot, path.data(), path.size());
    // Counted apart from the list, so a skipped path leaves no gap.
    ++slot;
  }
}

void BuildRecentMenu(MMenu* menu) {
  if (!menu) menu = ActiveMenu();
  if (!menu) return;
  menu->DeleteAll(kRecentFilesElement);
  std::vector<std::string>& list = List();
  for (size_t i = 0; i < list.size();) {
    if (!FileExistsByPath(list[i])) {
      // Drops the missing file from the list itself. The next entry moves to index i, so i stays.
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    menu->InsertItem(kRecentFilesElement, static_cast<int>(i), list[i], true);
    ++i;
  }
  menu->SetValue(kRecentFilesElement, 0xFFFF);
}

std::string ChosenRecentPath(MMenu* menu) {
  if (!menu) menu = ActiveMenu();
  if (!menu) return {};
  const int index = menu->GetValue(kRecentFilesElement);
  // The index is only right while the list is unchanged since BuildRecentMenu.
  if (index < 0 || index >= static_cast<int>(List().size())) return {};
  return List()[index];
}

void InstallRecentFiles() {
  MMenu::SetRecentBuilder([](MMenu& menu) { BuildRecentMenu(&menu); });
}

}  // namespace kip
