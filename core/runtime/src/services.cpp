// The installed core services and their default.
#include "kip/runtime/services.h"

#include <unistd.h>

#include <atomic>

namespace kip {
namespace {

DefaultCoreServices& DefaultServices() {
  static DefaultCoreServices* services = new DefaultCoreServices;  // lives until exit
  return *services;
}

std::atomic<CoreServices*> gServices{nullptr};

}  // namespace

CoreServices& Services() {
  CoreServices* s = gServices.load(std::memory_order_acquire);
  return s ? *s : DefaultServices();
}

void SetCoreServices(CoreServices* services) { gServices.store(services, std::memory_order_release); }

void TextToUserDecimal(std::string& text) {
  const char sep = Services().UserDecimalSeparator();
  if (sep == '.' || sep == '\0') return;
  for (char& c : text) {
    if (c == '.') c = sep;
  }
}

void TextFromUserDecimal(std::string& text) {
  const char sep = Services().UserDecimalSeparator();
  if (sep == '.' || sep == '\0') return;
  for (char& c : text) {
    if (c == sep) c = '.';
  }
}

void TextTrimTrailingZeros(std::string& text) {
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
}

bool IsMemoryErrorCode(int code) { return code == -108 || code == -1100; }

int DefaultCoreServices::AlertShow(uint32_t flags, const std::vector<std::string>& buttonTitles,
                                   const std::string& messageKey, const std::string* explanationKey,
                                   const std::vector<std::string>& arguments) {
  Alert a;
  a.flags = flags;
  a.buttons = buttonTitles;
  a.messageKey = messageKey;
  a.hasExplanation = explanationKey != nullptr;
  if (explanationKey) a.explanationKey = *explanationKey;
  a.arguments = arguments;
  alerts.push_back(std::move(a));
  return alertAnswer;
}

int32_t DefaultCoreServices::PrefGetValue(int number) {
  auto it = preferences.find(number);
  return it == preferences.end() ? 0 : it->second;
}

int DefaultCoreServices::LineEndModeForPlatform(int platformCode) {
  switch (platformCode) {
    case 0:
      return LineEndModeForPlatform(3);
    case 2:
      return 2;
    case 3:
      return 1;
    default:
      return 0;
  }
}

bool DefaultCoreServices::PathAccessCheck(const std::string& path, int access) {
  int mode = 0;
  if (access & 1) mode |= R_OK;
  if (access & 2) mode |= W_OK;
  if (access & 4) mode |= X_OK;
  return ::access(path.c_str(), mode == 0 ? F_OK : mode) == 0;
}

std::string DefaultCoreServices::LocString(const std::string& table, const std::string& key) {
  auto t = strings.find(table);
  if (t == strings.end()) return key;
  auto k = t->second.find(key);
  return k == t->second.end() ? key : k->second;
}

}  // namespace kip
