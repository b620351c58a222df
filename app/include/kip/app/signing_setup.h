// Signing generated fonts from the program's preferences: the settings of
// record 47 (ask flag at 25, time-stamp flag at 28, certificate path at 44,
// private-key path at 304, the stored password at 564, which never leaves
// memory) and the time-stamp server (record 65, a text of at most 119
// characters; there is no built-in server).
#pragma once

#include <string>

#include "kip/formats/font_signing.h"

namespace kip {

inline constexpr int kPrefsSigningRecord = 47;
inline constexpr int kPrefsTimeStampRecord = 65;

SigningSettings SigningSettingsFromPrefs();
std::string StoredSigningPassword();
// Replaces the stored password (the old bytes wiped first).
void StoreSigningPassword(const std::string& password);
// The time-stamp server of the preferences, and setting it (false when it
// does not fit).
std::string TimeStampServer();
bool SetTimeStampServer(const std::string& url);

// Installs the settings, the password store, the incorrect-password alert,
// the HTTP helper and the log as the signing services; the password dialog
// is the caller's (dialogs installs dialog 420).
void InstallSigningServices(bool (*askPassword)(const std::string& keyPath, std::string* password));

}  // namespace kip
