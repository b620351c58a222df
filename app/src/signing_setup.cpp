/*
 * Connects the signing code to the program's preferences, alerts, HTTP client and log.
 * InstallSigningServices hands over a table of functions, and those that deal with settings and
 * the password work on preference records through Slot. Settings and password are read afresh at
 * each call, so nothing is cached here and a stored change shows at the next read.
 */
#include "kip/app/signing_setup.h"

#include <openssl/crypto.h>

#include <cstring>
#include <span>

#include "kip/app/http_client.h"
#include "kip/app/log_file.h"
#include "kip/app/preferences.h"
#include "kip/runtime/services.h"

namespace kip {
namespace {

// Byte positions inside the signing record. The three text slots lie back to back: 44 + 260 = 304,
// 304 + 260 = 564, and the last ends at 824, so changing kPathSize means moving the offsets too.
constexpr size_t kAskOffset = 25;
constexpr size_t kStampOffset = 28;
constexpr size_t kCertificateOffset = 44;
constexpr size_t kKeyOffset = 304;
constexpr size_t kPasswordOffset = 564;
constexpr size_t kPathSize = 260;

// A view into the record itself, so writing through it changes the preference in place.
std::span<uint8_t> Slot(int record, size_t at, size_t size) { return {PrefGetPtr(record) + at, size}; }

void IncorrectPassword() {
  Alerts().AlertShow(kAlertQuestion, {}, "The password you typed is incorrect. Please retype your current password.",
                     nullptr, {});
}

sign::HttpClient* Http() { return &ProgramHttp(); }

void ReportLine(const std::string& line) {
  if (LogIsOpen()) LogWrite(line + "\n");
}

}  // namespace

SigningSettings SigningSettingsFromPrefs() {
  const uint8_t* r = PrefGetPtr(kPrefsSigningRecord);
  SigningSettings s;
  s.askPassword = r[kAskOffset] != 0;
  s.timeStamp = r[kStampOffset] != 0;
  s.certificatePath = PrefsGetText(Slot(kPrefsSigningRecord, kCertificateOffset, kPathSize));
  s.keyPath = PrefsGetText(Slot(kPrefsSigningRecord, kKeyOffset, kPathSize));
  s.timeStampUrl = TimeStampServer();
  return s;
}

std::string StoredSigningPassword() { return PrefsGetText(Slot(kPrefsSigningRecord, kPasswordOffset, kPathSize)); }

void StoreSigningPassword(const std::string& password) {
  const std::span<uint8_t> slot = Slot(kPrefsSigningRecord, kPasswordOffset, kPathSize);
  // Clears all 260 bytes first, so a shorter password leaves no tail of a longer old one.
  OPENSSL_cleanse(slot.data(), slot.size());
  PrefsSetText(slot, password);
}

std::string TimeStampServer() {
  const size_t size = PrefsFindRecord(kPrefsTimeStampRecord)->size;
  return PrefsGetText(Slot(kPrefsTimeStampRecord, 0, size));
}

bool SetTimeStampServer(const std::string& url) {
  const size_t size = PrefsFindRecord(kPrefsTimeStampRecord)->size;
  return PrefsSetText(Slot(kPrefsTimeStampRecord, 0, size), url);
}

void InstallSigningServices(bool (*askPassword)(const std::string& keyPath, std::string* password)) {
  SigningServices s;
  s.settings = &SigningSettingsFromPrefs;
  s.storedPassword = &StoredSigningPassword;
  s.storePassword = &StoreSigningPassword;
  s.askPassword = askPassword;
  s.incorrectPassword = &IncorrectPassword;
  s.http = &Http;
  s.report = &ReportLine;
  SetSigningServices(s);
}

}  // namespace kip
