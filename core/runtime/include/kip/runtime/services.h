// Services the editor core needs from the layers above it.
//
// The core is built before the platform layer and the application shell and
// never links them.  It declares here what it asks of them; at start-up the
// application installs an implementation with SetCoreServices.  Until then
// (and in the core's own tests) a plain default is used: alerts are recorded,
// preferences come from a map, progress does nothing, the decimal separator
// is '.', and every path is accessible as far as the file system says.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kip {

class CoreServices {
 public:
  virtual ~CoreServices() = default;

  // --- alerts (application shell) ---
  // Shows an alert: the message key is looked up in the localized alert
  // strings, "%@" placeholders take the arguments in order, the explanation
  // is looked up by its key (or by the message key + "_Explanation" when
  // none is given).  Answers the number of the button chosen.
  virtual int AlertShow(uint32_t flags, const std::vector<std::string>& buttonTitles,
                        const std::string& messageKey, const std::string* explanationKey,
                        const std::vector<std::string>& arguments) = 0;

  // --- preferences (application shell) ---
  virtual int32_t PrefGetValue(int number) = 0;

  // --- progress (application shell) ---
  virtual void ProgressSetMax(int bar, int32_t maximum, bool reset) = 0;
  virtual void ProgressSetValue(int bar, int32_t value) = 0;
  // Adds steps to a bar; raises the user-cancel failure (code 0) when the
  // user pressed Cancel.  Does nothing when no progress window is open.
  virtual void ProgressAdvance(int bar, int32_t steps) = 0;
  virtual void ProgressCheckCancel() = 0;

  // --- text conventions (application shell and platform layer) ---
  // Line-end mode of a platform code: 0 gives the mode of code 3, 2 gives 2,
  // 3 gives 1, any other code 0.
  virtual int LineEndModeForPlatform(int platformCode) = 0;
  // The user's decimal separator (a process-wide setting).
  virtual char UserDecimalSeparator() = 0;
  // Whether the current user has the requested access to a path.
  // access: bit 0 read, bit 1 write, bit 2 execute (as access(2) takes them).
  virtual bool PathAccessCheck(const std::string& path, int access) = 0;
  // Localized text of a key in a named table ("Localizable", "Alerts",
  // "Help"); the key itself when the table has no entry for it.
  virtual std::string LocString(const std::string& table, const std::string& key) = 0;
};

// The services in force; never null.
CoreServices& Services();
// Installs services (null restores the default).  The caller keeps ownership.
void SetCoreServices(CoreServices* services);

// Helpers over the installed services.
void TextToUserDecimal(std::string& text);    // '.' -> user's separator
void TextFromUserDecimal(std::string& text);  // user's separator -> '.'
void TextTrimTrailingZeros(std::string& text);
bool IsMemoryErrorCode(int code);

// The default services, also the test double: records every alert shown,
// answers preferences from a map, and answers alerts with a chosen button.
class DefaultCoreServices : public CoreServices {
 public:
  struct Alert {
    uint32_t flags = 0;
    std::vector<std::string> buttons;
    std::string messageKey;
    bool hasExplanation = false;
    std::string explanationKey;
    std::vector<std::string> arguments;
  };

  int AlertShow(uint32_t flags, const std::vector<std::string>& buttonTitles,
                const std::string& messageKey, const std::string* explanationKey,
                const std::vector<std::string>& arguments) override;
  int32_t PrefGetValue(int number) override;
  void ProgressSetMax(int, int32_t, bool) override {}
  void ProgressSetValue(int, int32_t) override {}
  void ProgressAdvance(int, int32_t) override {}
  void ProgressCheckCancel() override {}
  int LineEndModeForPlatform(int platformCode) override;
  char UserDecimalSeparator() override { return decimalSeparator; }
  bool PathAccessCheck(const std::string& path, int access) override;
  std::string LocString(const std::string& table, const std::string& key) override;

  std::vector<Alert> alerts;
  std::map<int, int32_t> preferences;
  std::map<std::string, std::map<std::string, std::string>> strings;
  int alertAnswer = 1;
  char decimalSeparator = '.';
};

}  // namespace kip
