// The recent-files list: at most ten whole paths, most recent first, kept
// in preference record 60 (ten slots of 260 bytes) between runs and shown
// as the items of menu element 991 ("Open recent").
//
// A path is never cut: one too long for its slot (259 bytes and a NUL)
// stays in this run's list and menu but is not saved.  A slot without a
// NUL or with text that is not UTF-8 is skipped when the list is loaded.
// A file that no longer exists leaves the list at the next rebuild of the
// menu.  UI thread only.
#pragma once

#include <string>
#include <vector>

namespace kip {

class MMenu;

constexpr int kRecentFilesRecord = 60;
constexpr int kRecentFilesMax = 10;
constexpr int kRecentFilesElement = 991;

const std::vector<std::string>& RecentFiles();
// Whether two paths name one file (the same device and inode when both
// exist, else the same text).
bool RecentIsSameFile(const std::string& a, const std::string& b);
// Puts the path at the head (an entry of the same file moves there); the
// eleventh entry and later are dropped.
void AppendRecent(const std::string& path);
void ClearRecent();
// Record 60 into the list / the list into record 60.
void RecentFilesLoad();
void RecentFilesStore();
// Rebuilds element 991 of the menu (the active menu when null): vanished
// files leave the list; the element's value becomes 0xFFFF.
void BuildRecentMenu(MMenu* menu = nullptr);
// The path of the item chosen in element 991 (empty when none is valid).
std::string ChosenRecentPath(MMenu* menu = nullptr);
// Installs the menu's recent-list builder.
void InstallRecentFiles();

}  // namespace kip
