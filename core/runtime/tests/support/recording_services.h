// Test double of the core services: records every alert shown, answers
// preferences from a map and localized strings from tables, lets a test set
// the user's decimal separator, and logs progress.  Construct it to install
// every concern; it uninstalls itself when destroyed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"

namespace kip::testing {

// One object stands behind all five service interfaces. Installing it routes the runtime's service
// calls here; a call either appends to a log or answers from a public field, so a test fills the
// fields first, runs the code under test, then reads alerts and progressLog. Nothing is cleared
// between calls, so a test that checks two phases must clear the logs itself.
class RecordingServices : public AlertService,
                          public PreferenceService,
                          public ProgressService,
                          public DefaultPathService,
                          public DefaultTextService {
 public:
  struct Alert {
    uint32_t flags = 0;
    std::vector<std::string> buttons;
    std::string messageKey;
    // Keeps a null explanation apart from an empty one, since explanationKey is empty in both
    // cases.
    bool hasExplanation = false;
    std::string explanationKey;
    std::vector<std::string> arguments;
  };

  RecordingServices() { Install(this); }
  // Leaves no service installed rather than the earlier one, so two of these objects must not
  // overlap: the end of either removes the other.
  ~RecordingServices() override { Install(nullptr); }
  RecordingServices(const RecordingServices&) = delete;
  RecordingServices& operator=(const RecordingServices&) = delete;

  int AlertShow(AlertFlags flags, const std::vector<std::string>& buttonTitles,
                const std::string& messageKey, const std::string* explanationKey,
                const std::vector<std::string>& arguments) override {
    Alert a;
    a.flags = flags;
    a.buttons = buttonTitles;
    a.messageKey = messageKey;
    a.hasExplanation = explanationKey != nullptr;
    if (explanationKey != nullptr) a.explanationKey = *explanationKey;
    a.arguments = arguments;
    alerts.push_back(std::move(a));
    return alertAnswer;
  }

  int32_t PrefGetValue(int number) override {
    // Using find rather than operator[] keeps a lookup of an unset number, which answers 0, from
    // adding an entry to the map.
    auto it = preferences.find(number);
    return it == preferences.end() ? 0 : it->second;
  }

  void ProgressSetMax(int bar, int32_t maximum, bool) override {
    progressLog += "max" + std::to_string(bar) + "=" + std::to_string(maximum) + " ";
  }
  void ProgressSetValue(int bar, int32_t value) override {
    progressLog += "set" + std::to_string(bar) + "=" + std::to_string(value) + " ";
  }
  // Raises the user-cancel failure (value `cancelValue`) once
  // `cancelAfter` more advances have passed (never while it is negative).
  void ProgressAdvance(int bar, int32_t steps) override {
    progressLog += "adv" + std::to_string(bar) + "+" + std::to_string(steps) + " ";
    // The advance is logged before the failure leaves the method. With cancelAfter 2, two advances
    // count it down to 1 and 0, and the third takes it to -1 and raises; it then stays negative,
    // so later advances pass until a test sets it again.
    if (cancelAfter >= 0 && --cancelAfter < 0) RaiseFailure(kFailStop, cancelValue);
  }
  void ProgressCheckCancel() override {}
  bool ProgressIsOpen() override { return progressOpen; }
  std::string ProgressGetText() override { return progressText; }
  void ProgressSetText(const std::string& text) override {
    progressText = text;
    progressLog += "text=" + text + " ";
  }
  void ProgressSetLocText(const std::string& key) override {
    // The log takes the key while progressText takes the translation, which is the key itself if
    // the table lacks it.
    progressText = LocString("Localizable", key);
    progressLog += "loc=" + key + " ";
  }
  void ProgressPushState() override { progressLog += "push "; }
  void ProgressPopState() override { progressLog += "pop "; }
  void ProgressBegin(int dialog, int32_t maximum) override {
    // A plain flag, not a depth: after two begins a single end reads as closed.
    progressOpen = true;
    progressLog += "begin" + std::to_string(dialog) + "=" + std::to_string(maximum) + " ";
  }
  void ProgressEnd() override {
    progressOpen = false;
    progressLog += "end ";
  }
  void SetBusyCursor(bool on) override { progressLog += on ? "busy " : "idle "; }

  char UserDecimalSeparator() override { return decimalSeparator; }
  std::string LocString(const std::string& table, const std::string& key) override {
    auto t = strings.find(table);
    if (t == strings.end()) return key;
    auto k = t->second.find(key);
    return k == t->second.end() ? key : k->second;
  }

  std::vector<Alert> alerts;
  std::map<int, int32_t> preferences;
  std::map<std::string, std::map<std::string, std::string>> strings;
  int alertAnswer = 1;
  char decimalSeparator = '.';
  std::string progressLog;
  int cancelAfter = -1;
  int32_t cancelValue = 0;
  bool progressOpen = false;
  std::string progressText;

 private:
  static void Install(RecordingServices* s) {
    SetAlertService(s);
    SetPreferenceService(s);
    SetProgressService(s);
    SetPathService(s);
    SetTextService(s);
  }
};

}  // namespace kip::testing

