// The installed core services and their do-nothing defaults.
#include "kip/runtime/services.h"

#include <unistd.h>

#include <atomic>

namespace kip {
namespace {

// Callers reach alerts, preferences, progress, paths and text conventions through accessors that
// return a reference, so they never test for a missing service. Each accessor asks its slot, which
// hands back the installed object or, while none is installed, a built-in default. The decimal
// helpers fetch the separator through the same route on every call, so a newly installed text
// service affects the next conversion.
class NoAlerts : public AlertService {
 public:
  int AlertShow(AlertFlags, const std::vector<std::string>&, const std::string&, const std::string*,
                const std::vector<std::string>&) override {
    // Replies at once without showing anything, so a caller waiting for an answer is not held up.
    return 1;
  }
};

class NoPreferences : public PreferenceService {
 public:
  int32_t PrefGetValue(int) override { return 0; }
};

class NoProgress : public ProgressService {
 public:
  void ProgressSetMax(int, int32_t, bool) override {}
  void ProgressSetValue(int, int32_t) override {}
  void ProgressAdvance(int, int32_t) override {}
  void ProgressCheckCancel() override {}
};

// One installed service of a concern, with its default; installing is a
// single atomic store, so a reader on another thread sees one or the other.
template <typename Service, typename Default>
class Slot {
 public:
  // The acquire load pairs with the release in Set, so a reader that sees the new pointer also
  // sees the object as it was set up beforehand. A reference kept across a later Set still names
  // the old service.
  Service& Get() {
    Service* s = installed_.load(std::memory_order_acquire);
    return s != nullptr ? *s : default_;
  }
  // The slot does not own the service: it must outlive its use here. Null brings the default back.
  void Set(Service* s) { installed_.store(s, std::memory_order_release); }

 private:
  std::atomic<Service*> installed_{nullptr};
  Default default_;
};

// Never destroyed, so that services stay usable during exit.
Slot<AlertService, NoAlerts>& AlertSlot() {
  // Built on first use, so an accessor also works while other static objects are still being
  // constructed.
  static auto* slot = new Slot<AlertService, NoAlerts>;
  return *slot;
}
Slot<PreferenceService, NoPreferences>& PreferenceSlot() {
  static auto* slot = new Slot<PreferenceService, NoPreferences>;
  return *slot;
}
Slot<ProgressService, NoProgress>& ProgressSlot() {
  static auto* slot = new Slot<ProgressService, NoProgress>;
  return *slot;
}
Slot<PathService, DefaultPathService>& PathSlot() {
  static auto* slot = new Slot<PathService, DefaultPathService>;
  return *slot;
}
Slot<TextService, DefaultTextService>& TextSlot() {
  static auto* slot = new Slot<TextService, DefaultTextService>;
  return *slot;
}

}  // namespace

AlertService& Alerts() { return AlertSlot().Get(); }
PreferenceService& Preferences() { return PreferenceSlot().Get(); }
ProgressService& Progress() { return ProgressSlot().Get(); }
PathService& Paths() { return PathSlot().Get(); }
TextService& TextConventions() { return TextSlot().Get(); }

void SetAlertService(AlertService* service) { AlertSlot().Set(service); }
void SetPreferenceService(PreferenceService* service) { PreferenceSlot().Set(service); }
void SetProgressService(ProgressService* service) { ProgressSlot().Set(service); }
void SetPathService(PathService* service) { PathSlot().Set(service); }
void SetTextService(TextService* service) { TextSlot().Set(service); }

bool DefaultPathService::PathAccessCheck(const std::string& path, PathAccess access) {
  int mode = 0;
  if (access & kPathRead) mode |= R_OK;
  if (access & kPathWrite) mode |= W_OK;
  if (access & kPathExecute) mode |= X_OK;
  // With no flag set only existence is tested; read plus write needs both granted. The parameter
  // hides the system call's name, hence the leading ::.
  return ::access(path.c_str(), mode == 0 ? F_OK : mode) == 0;
}

LineEndMode DefaultTextService::LineEndModeForPlatform(int platformCode) {
  switch (platformCode) {
    case 0:
      // Code 0 is answered as 3, giving CRLF.
      return LineEndModeForPlatform(3);
    case 2:
      return kLineEndLF;
    case 3:
      return kLineEndCRLF;
    default:
      return kLineEndCR;
  }
}

void TextToUserDecimal(std::string& text) {
  const char sep = TextConventions().UserDecimalSeparator();
  // A separator of '.' or NUL leaves the text alone; with ',' "3.5" becomes "3,5".
  if (sep == '.' || sep == '\0') return;
  for (char& c : text) {
    if (c == '.') c = sep;
  }
}

void TextFromUserDecimal(std::string& text) {
  const char sep = TextConventions().UserDecimalSeparator();
  if (sep == '.' || sep == '\0') return;
  for (char& c : text) {
    // Dots already present stay, so with ',' "1.234,5" becomes "1.234.5".
    if (c == sep) c = '.';
  }
}

void TextTrimTrailingZeros(std::string& text) {
  // Without this test "100" would shrink to "1".
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // "2.500" ends as "2.5", while "3.000" is first cut to "3." and loses its point here.
  if (!text.empty() && text.back() == '.') text.pop_back();
}

bool IsMemoryErrorCode(int code) { return code == -108 || code == -1100; }

}  // namespace kip
