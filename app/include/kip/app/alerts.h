// Alerts: every question and error message of the editor.
//
// A caller names the message by a key of the localized table "Alerts" (the
// key is also the English text), may add an explanation key, up to three
// custom button titles and arguments, and picks a button set, an icon and a
// default button in a 16-bit flag word:
//   bits 0-3  button set: 0 OK, 1 OK Cancel, 2 Retry Cancel, 3 Yes No,
//             4 Yes No Cancel, 5 Abort Retry Ignore, 6-15 as 0;
//   bits 4-7  icon: 0x10 information, 0x20 warning, 0x30 error;
//   bits 8-11 default button: 0 the first, 0x100 the second, ...
// Set 0 with the warning or error icon shows Close in place of OK.
// Results are button identifiers: 1 OK, 2 Cancel, 3 Abort, 4 Retry,
// 5 Ignore, 6 Yes, 7 No, 8 Close; a custom button answers the identifier
// of the common button it replaced.  The alert is a QMessageBox; tests answer
// it through the answer hook without showing anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kip/platform/text_format.h"
#include "kip/runtime/services.h"

class QWidget;

namespace kip {

enum AlertButtonId : int {
  kAlertIdOK = 1,
  kAlertIdCancel = 2,
  kAlertIdAbort = 3,
  kAlertIdRetry = 4,
  kAlertIdIgnore = 5,
  kAlertIdYes = 6,
  kAlertIdNo = 7,
  kAlertIdClose = 8,
};

enum AlertIcon : int { kAlertIconNone = 0, kAlertIconInformation, kAlertIconWarning, kAlertIconError };

struct AlertButton {
  std::string text;
  int id = 0;
};

// Everything an alert shows, built from the flags, keys and arguments.
struct AlertContent {
  std::string title;
  std::string message;
  std::string explanation;  // empty when there is none
  AlertIcon icon = kAlertIconNone;
  std::vector<AlertButton> buttons;  // in the order shown
  int defaultId = 0;
};

// The common buttons of a button set (the low four bits), in order.
std::vector<int> AlertCommonButtons(uint16_t flags);
// The icon of the flag word.
AlertIcon AlertIconOf(uint16_t flags);

// Builds an alert's content; custom titles (each may be null) are keys of
// "Alerts" and replace common buttons: the first replaces OK or else Yes,
// the second Cancel or else No, the third No, else Cancel, else Retry, else
// Close.  A custom title whose button set has none of those is not shown.
AlertContent AlertBuild(uint16_t flags, const std::string* title1, const std::string* title2,
                        const std::string* title3, const std::string& messageKey,
                        const std::string* explanationKey, const std::vector<FormatArg>& args);

// Shows an alert (or asks the answer hook) and answers the chosen button's
// identifier.  Owner null: the main frame, else the active window.
int AlertRun(QWidget* owner, uint16_t flags, const std::string* title1, const std::string* title2,
             const std::string* title3, const std::string& messageKey,
             const std::string* explanationKey, const std::vector<FormatArg>& args);

// Wrappers with the owner fixed (the main frame) and no arguments.
int AlertShow(uint16_t flags, const std::string* title1, const std::string* title2,
              const std::string* title3, const std::string& messageKey,
              const std::string* explanationKey, const std::vector<FormatArg>& args = {});
int AlertYesNo(uint16_t flags, const std::string& key);
int AlertOKCancel(uint16_t flags, const std::string& key);
int AlertAskCustom(uint16_t flags, const std::string& key, const std::string& explanationKey,
                   const std::string& title1, const std::string& title2);
int AlertOKCancelExpl(uint16_t flags, const std::string& key, const std::string& explanationKey);
int AlertExpl(uint16_t flags, const std::string& key, const std::string& explanationKey);
int AlertMessage(uint16_t flags, const std::string& key);
// Only the icon bits are kept; set 0 shows a message, 1 OK/Cancel, 3 Yes/No,
// any other set shows nothing.  Answers 1 for OK or Yes, otherwise 2.
int AlertByKind(uint16_t flags, const std::string& key);

// Tests: a hook that answers every alert in place of the user (it receives
// the content that would be shown).  Null shows the real box.
using AlertAnswerHook = std::function<int(const AlertContent&)>;
void SetAlertAnswerHook(AlertAnswerHook hook);

// The core's alert service over AlertRun ("%@" arguments are texts).
class AppAlertService : public AlertService {
 public:
  int AlertShow(AlertFlags flags, const std::vector<std::string>& buttonTitles,
                const std::string& messageKey, const std::string* explanationKey,
                const std::vector<std::string>& arguments) override;
  // The system's warning sound (QApplication::beep; nothing without one).
  void AlertBeep() override;
};
AppAlertService& AppAlerts();

}  // namespace kip
