// System helpers of the application shell: the program's version strings,
// special folders, the search for support files, scroll-bar sizes, sounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace kip {

// ---- version strings ----

// The value at a version sub-block path of the program's version block,
// "\StringFileInfo\000904b0\<name>" with the names CompanyName,
// FileDescription, FileVersion, InternalName, LegalCopyright,
// OriginalFilename, ProductName and ProductVersion (matched without regard
// to case).  The values are constants of the build.  None for another path.
std::optional<std::string> VersionValue(std::string_view subBlock);
// UTF-16 form into a buffer of size units; false (empty) when missing.
bool GetVersionString(const char16_t* subBlock, char16_t* out, size_t size);
// UTF-8 form, cut to 260 bytes.
bool GetVersionStringUtf8(const char* subBlock, char* out, size_t size);
std::string GetProductName();
// "<product name> <file version>", at most 260 bytes.
std::string GetAppVersionString();

// ---- files and folders ----

// True when the path names something in the file system; false for null.
bool FileExists(const char* path);

// Special folders, numbered as the shell numbers them.
enum SpecialFolderId : int {
  kFolderDocuments = 5,             // the user's documents
  kFolderDesktop = 16,
  kFolderFonts = 20,
  kFolderAppData = 26,              // the user's data folder
  kFolderLocalAppData = 28,         // the user's data folder
  kFolderCommonAppData = 35,        // the program's data folder
  kFolderCommonProgramFiles = 43,   // the program's data folder
};
// The current path of a special folder; none for an unknown id or a folder
// the system does not give.
std::optional<std::string> SpecialFolderPath(int folderId);

// Looks for a support file in the maker's folder "Brevant" of each data
// folder: first the program's data folders (in the system's order), then
// the user's.  In each: "<folder>/Brevant/Kipwriter 5/<sub>/<file>", then
// "<folder>/Brevant/<sub>/<file>" (sub-folder and file when given).  With
// neither, the product folder itself.  Never the current folder.  A name
// that is absolute or has a ".." part, and a path over 1024 bytes, find
// nothing.
std::optional<std::string> FindAppDataFile(const char* file, const char* subFolder);
// The buffer form: the path cut to size bytes.
bool FindAppDataFile(const char* file, const char* subFolder, char* out, size_t size);
// Gives the engine its support roots (the product and maker folders of every
// data folder, in FindAppDataFile's order; the user's product folder takes
// what the engine writes).  Called once at start-up.
void InstallEngineSupportRoots();

// ---- system ----

// The horizontal scroll bar's height and the vertical one's width, 16.16.
int32_t HScrollBarHeightFix();
int32_t VScrollBarWidthFix();

// Plays sound resource n ("WAVE") when the sound preference is on; -1
// stops the current sound.  Qt's widgets cannot play sound data: a found
// sound rings the system bell.
void PlayResourceSound(int n);
// The sound switch of the general preferences (the preference block sets it).
void SetResourceSoundsOn(bool on);

// Destroys a dialog window.
void DestroyDialog(QWidget* window);

}  // namespace kip
