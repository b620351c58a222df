// Services the editor core needs from the layers above it, one interface per
// concern: alerts, preferences, progress, paths and text conventions.
//
// The core is built before the platform layer and the application shell and
// never links them.  It declares here what it asks of them; at start-up the
// application installs its implementations with the Set... functions.  Until
// then a do-nothing default answers: alerts are not shown and answer the
// first button, every preference is 0, progress does nothing, paths are
// accessible as far as the file system says, the decimal separator is '.',
// and a localized string is its key.  Tests install the recording double of
// the tests' support (recording_services.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kip {

// The icon and kind of an alert (the values are the stored flag bits).
enum AlertFlags : uint32_t {
  kAlertNone = 0,
  kAlertStop = 0x10,
  kAlertQuestion = 0x20,
  kAlertCaution = 0x30,
  kAlertNote = 0x40,
};

// Line ends written to text files.
enum LineEndMode : int16_t { kLineEndCR = 0, kLineEndCRLF = 1, kLineEndLF = 2 };

// The access asked of a path; kPathExists alone asks whether it exists.
enum PathAccess : unsigned {
  kPathExists = 0,
  kPathRead = 1,
  kPathWrite = 2,
  kPathExecute = 4,
};
constexpr PathAccess operator|(PathAccess a, PathAccess b) {
  return static_cast<PathAccess>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

class AlertService {
 public:
  virtual ~AlertService() = default;
  // Shows an alert: the message key is looked up in the localized alert
  // strings, "%@" placeholders take the arguments in order, the explanation
  // is looked up by its key (or by the message key + "_Explanation" when
  // none is given).  Answers the number of the button chosen (from 1).
  virtual int AlertShow(AlertFlags flags, const std::vector<std::string>& buttonTitles,
                        const std::string& messageKey, const std::string* explanationKey,
                        const std::vector<std::string>& arguments) = 0;
  // The system's warning sound (a refused action); the default is silent.
  virtual void AlertBeep() {}
};

class PreferenceService {
 public:
  virtual ~PreferenceService() = default;
  // The value of numbered preference `number`.
  virtual int32_t PrefGetValue(int number) = 0;
};

class ProgressService {
 public:
  virtual ~ProgressService() = default;
  virtual void ProgressSetMax(int bar, int32_t maximum, bool reset) = 0;
  virtual void ProgressSetValue(int bar, int32_t value) = 0;
  // Adds steps to a bar; raises the user-cancel failure (code 0) when the
  // user pressed Cancel.  Does nothing when no progress window is open.
  virtual void ProgressAdvance(int bar, int32_t steps) = 0;
  virtual void ProgressCheckCancel() = 0;
  // The progress window itself, for operations that open their own; the
  // defaults stand for no window.
  virtual bool ProgressIsOpen() { return false; }
  virtual std::string ProgressGetText() { return {}; }
  virtual void ProgressSetText(const std::string& text) { (void)text; }
  // Message of a key of the "Localizable" table.
  virtual void ProgressSetLocText(const std::string& key) { (void)key; }
  virtual void ProgressPushState() {}
  virtual void ProgressPopState() {}
  // Opens (or re-arms) the window from a dialog resource with a bar maximum.
  virtual void ProgressBegin(int dialog, int32_t maximum) {
    (void)dialog;
    (void)maximum;
  }
  virtual void ProgressEnd() {}
  virtual void SetBusyCursor(bool on) { (void)on; }
};

class PathService {
 public:
  virtual ~PathService() = default;
  // Whether the current user has the requested access to a path.
  virtual bool PathAccessCheck(const std::string& path, PathAccess access) = 0;
};

class TextService {
 public:
  virtual ~TextService() = default;
  // Line-end mode of a platform code: 0 gives the mode of code 3, 2 gives
  // LF, 3 gives CR LF, any other code CR.
  virtual LineEndMode LineEndModeForPlatform(int platformCode) = 0;
  // The user's decimal separator (a process-wide setting).
  virtual char UserDecimalSeparator() = 0;
  // Localized text of a key in a named table ("Localizable", "Alerts",
  // "Help"); the key itself when the table has no entry for it.
  virtual std::string LocString(const std::string& table, const std::string& key) = 0;
  // Line n (from 1) of a named string list; "" past its end or for a list
  // that does not exist (the default knows no lists).
  virtual std::string ListString(const std::string& list, int n) {
    (void)list;
    (void)n;
    return {};
  }
};

// The services in force; never null.
AlertService& Alerts();
PreferenceService& Preferences();
ProgressService& Progress();
PathService& Paths();
TextService& TextConventions();

// Install a service (null restores the default).  The caller keeps ownership.
void SetAlertService(AlertService* service);
void SetPreferenceService(PreferenceService* service);
void SetProgressService(ProgressService* service);
void SetPathService(PathService* service);
void SetTextService(TextService* service);

// The defaults, for implementations that override only part of a concern.
class DefaultPathService : public PathService {
 public:
  // access(2) on the path.
  bool PathAccessCheck(const std::string& path, PathAccess access) override;
};

class DefaultTextService : public TextService {
 public:
  LineEndMode LineEndModeForPlatform(int platformCode) override;
  char UserDecimalSeparator() override { return '.'; }
  std::string LocString(const std::string&, const std::string& key) override { return key; }
};

// Helpers over the installed services.
void TextToUserDecimal(std::string& text);    // '.' -> user's separator
void TextFromUserDecimal(std::string& text);  // user's separator -> '.'
void TextTrimTrailingZeros(std::string& text);
bool IsMemoryErrorCode(int code);

}  // namespace kip
