// Standard folders, the system version and the main-window hook.
//
// Settings and the log live in the user's configuration folder
// ($XDG_CONFIG_HOME/Kipwriter, ~/.config/Kipwriter without the variable),
// made private (0700) when it is created.  When no configuration folder can
// be had there is no preferences folder at all: callers then keep nothing
// rather than writing into whatever the current folder is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kip {

struct ObjectRec;

// The name of the per-user folder under the configuration folder.
inline constexpr const char* kPreferencesFolderName = "Kipwriter";

// The major version of the system as the alerts and the search field read
// it: task dialogs and themed borders are always available here, so 6.
int32_t GetOSMajorVersion();

// The per-user preferences folder, created (0700) when missing; nothing when
// the configuration folder is unknown or the folder cannot be made.
std::optional<std::string> GetPreferencesFolder();

// The user's documents folder; nothing when the system does not name one.
std::optional<std::string> GetDocumentsFolder();

// The application's main window object (the document window last made
// main), answered by the hook the shell installs; null without one.
using MainWindowHook = ObjectRec* (*)();
void SetMainWindowHook(MainWindowHook hook);
ObjectRec* MainWindowObject();

}  // namespace kip
