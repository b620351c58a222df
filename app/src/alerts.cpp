// Alerts shown as QMessageBox, with the texts of the "Alerts" table.
#include "kip/app/alerts.h"

#include "kip/app/frame_handle.h"

#include <QApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

namespace kip {
namespace {

// Both limits count UTF-16 units, because Cut measures the text as a QString; a character outside
// the basic plane uses two of them.
constexpr int kMessageLimit = 259;
constexpr int kExplanationLimit = 999;

// The hook lives in a function-local static, built on first use, and is returned by reference so
// that SetAlertAnswerHook can assign to it. While it is empty, AlertRun goes on to show the alert
// itself.
AlertAnswerHook& AnswerHook() {
  static AlertAnswerHook hook;
  return hook;
}

std::string Loc(const std::string& key) { return TextConventions().LocString("Alerts", key); }

// Cuts a text to a number of UTF-16 units without splitting a character.
std::string Cut(const std::string& text, int limit) {
  QString s = QString::fromUtf8(text);
  if (s.size() <= limit) return text;
  int n = limit;
  // A high surrogate in the last kept place has its partner just past the cut, so it goes too.
  // With limit 259 and a pair at indexes 258 and 259, 258 units remain.
  if (n > 0 && s[n - 1].isHighSurrogate()) --n;
  return s.left(n).toStdString();
}

// These labels are fixed English text; only the titles a caller passes go through Loc. The default
// case also serves kAlertIdClose.
const char* CommonText(int id) {
  switch (id) {
    case kAlertIdOK: return "OK";
    case kAlertIdCancel: return "Cancel";
    case kAlertIdAbort: return "Abort";
    case kAlertIdRetry: return "Retry";
    case kAlertIdIgnore: return "Ignore";
    case kAlertIdYes: return "Yes";
    case kAlertIdNo: return "No";
    default: return "Close";
  }
}

}  // namespace

// The low four bits of flags choose the button set. The order matters, since AlertBuild picks the
// default button by its index here, and the list must never be empty, since AlertBuild subtracts
// one from its size.
std::vector<int> AlertCommonButtons(uint16_t flags) {
  switch (flags & 0xF) {
    case 1: return {kAlertIdOK, kAlertIdCancel};
    case 2: return {kAlertIdRetry, kAlertIdCancel};
    case 3: return {kAlertIdYes, kAlertIdNo};
    case 4: return {kAlertIdYes, kAlertIdNo, kAlertIdCancel};
    case 5: return {kAlertIdAbort, kAlertIdRetry, kAlertIdIgnore};
    case 0: {
      const int icon = flags & 0xF0;
      // A warning or error with button set 0 gets Close instead of OK. A first title finds no
      // button to rename there, while a third title can rename Close.
      if (icon == 0x20 || icon == 0x30) return {kAlertIdClose};
      return {kAlertIdOK};
    }
    default: return {kAlertIdOK};
  }
}

AlertIcon AlertIconOf(uint16_t flags) {
  switch (flags & 0xF0) {
    case 0x10: return kAlertIconInformation;
    case 0x20: return kAlertIconWarning;
    case 0x30: return kAlertIconError;
    default: return kAlertIconNone;
  }
}

// Works out the whole content of an alert without touching any window, so the hook, standard error
// and the message box all get the same result. In flags, bits 0 to 3 choose the buttons, bits 4 to
// 7 the icon and bits 8 to 11 the default button.
AlertContent AlertBuild(uint16_t flags, const std::string* title1, const std::string* title2,
                        const std::string* title3, const std::string& messageKey,
                        const std::string* explanationKey, const std::vector<FormatArg>& args) {
  AlertContent c;
  c.title = Loc("AppName");
  c.icon = AlertIconOf(flags);
  const std::string tmpl = Loc(messageKey);
  // The cut comes before the lookups below, so a formatted message is used as a key in its
  // shortened form.
  std::string message = Cut(FormatTextArgs(tmpl, args.data(), args.size()), kMessageLimit);
  // A message the arguments changed may have a text and an explanation of
  // its own under the formatted text as key.
  const bool formatted = message != tmpl;
  const std::string base = formatted ? message : messageKey;
  std::string translated;
  if (formatted) translated = Loc(message);
  std::string explanation;
  if (explanationKey) {
    explanation = Loc(*explanationKey);
  } else {
    const std::string companion = base + "_Explanation";
    const std::string found = Loc(companion);
    // A lookup that gives back the key itself counts as no entry, and the explanation stays empty.
    if (found != companion) explanation = found;
  }
  if (formatted && !translated.empty()) message = Cut(translated, kMessageLimit);
  // The arguments go into the explanation only when they left the message as it was; otherwise the
  // explanation is used just as it was looked up.
  if (!explanation.empty() && !formatted)
    explanation = FormatTextArgs(explanation, args.data(), args.size());
  c.message = message;
  c.explanation = Cut(explanation, kExplanationLimit);

  std::vector<int> common = AlertCommonButtons(flags);
  for (int id : common) c.buttons.push_back({CommonText(id), id});
  auto has = [&](int id) {
    return std::any_of(c.buttons.begin(), c.buttons.end(),
                       [&](const AlertButton& b) { return b.id == id; });
  };
  std::vector<int> customIds;
  // Gives the title to the first button in order that is present and not yet renamed. Only the
  // text changes; the id stays, so callers test the same answers. With Yes and No, title2 finds no
  // Cancel and takes No, and a title3 then finds nothing left and is dropped.
  auto replace = [&](const std::string* title, std::initializer_list<int> order) {
    if (!title) return;
    for (int id : order) {
      if (!has(id)) continue;
      // Already replaced by an earlier title: look further.
      if (std::find(customIds.begin(), customIds.end(), id) != customIds.end()) continue;
      for (AlertButton& b : c.buttons)
        if (b.id == id) b.text = Loc(*title);
      customIds.push_back(id);
      return;
    }
  };
  replace(title1, {kAlertIdOK, kAlertIdYes});
  replace(title2, {kAlertIdCancel, kAlertIdNo});
  replace(title3, {kAlertIdNo, kAlertIdCancel, kAlertIdRetry, kAlertIdClose});
  const int defaultBits = (flags >> 8) & 0xF;
  if (!customIds.empty()) {
    // With custom titles, the default bits only choose between the first and second renamed
    // button. Flags 0x103 with two titles renames Yes and No and makes No the default.
    c.defaultId = (defaultBits != 0 && customIds.size() >= 2) ? customIds[1] : customIds[0];
  } else {
    // The index is held to the last button: flags 0x301 asks for index 3 of OK and Cancel, and
    // gets Cancel.
    const size_t index = std::min<size_t>(defaultBits, c.buttons.size() - 1);
    c.defaultId = c.buttons[index].id;
  }
  return c;
}

void SetAlertAnswerHook(AlertAnswerHook hook) { AnswerHook() = std::move(hook); }

int AlertRun(QWidget* owner, uint16_t flags, const std::string* title1, const std::string* title2,
             const std::string* title3, const std::string& messageKey,
             const std::string* explanationKey, const std::vector<FormatArg>& args) {
  // An alert always shows the normal cursor.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()))
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  const AlertContent c = AlertBuild(flags, title1, title2, title3, messageKey, explanationKey, args);
  // The hook is asked before any check for a window system, so it can answer without one. Only the
  // low 16 bits of its answer are kept.
  if (AnswerHook()) return AnswerHook()(c) & 0xFFFF;
  // The cast also fails for a plain QCoreApplication, which cannot show widgets. Nobody is asked
  // then, and the default button's id is the answer.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // No window system: the message goes to standard error.
    std::fprintf(stderr, "%s: %s\n", c.title.c_str(), c.message.c_str());
    if (!c.explanation.empty()) std::fprintf(stderr, "%s\n", c.explanation.c_str());
    return c.defaultId;
  }
  if (!owner) owner = MainFrameWidget() ? MainFrameWidget() : QApplication::activeWindow();
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(c.title));
  box.setText(QString::fromStdString(c.message));
  if (!c.explanation.empty()) box.setInformativeText(QString::fromStdString(c.explanation));
  switch (c.icon) {
    case kAlertIconInformation: box.setIcon(QMessageBox::Information); break;
    case kAlertIconWarning: box.setIcon(QMessageBox::Warning); break;
    case kAlertIconError: box.setIcon(QMessageBox::Critical); break;
    default: break;
  }
  std::vector<std::pair<QPushButton*, int>> made;
  // Yes, No and Cancel together ask Save / Don't Save / Cancel: the roles
  // of those standard buttons (accept, destructive, reject), so the desktop
  // lays them out and the keys answer as its other programs do.
  auto has = [&](int id) {
    return std::any_of(c.buttons.begin(), c.buttons.end(), [&](const AlertButton& b) { return b.id == id; });
  };
  const bool saveDiscardCancel = has(kAlertIdYes) && has(kAlertIdNo) && has(kAlertIdCancel);
  for (const AlertButton& b : c.buttons) {
    const bool rejects = b.id == kAlertIdCancel || b.id == kAlertIdNo || b.id == kAlertIdClose;
    const QMessageBox::ButtonRole role =
        b.id == kAlertIdCancel || b.id == kAlertIdClose ? QMessageBox::RejectRole
        : b.id == kAlertIdNo  ? (saveDiscardCancel ? QMessageBox::DestructiveRole : QMessageBox::NoRole)
        : b.id == kAlertIdYes ? (saveDiscardCancel ? QMessageBox::AcceptRole : QMessageBox::YesRole)
                              : QMessageBox::AcceptRole;
    QPushButton* button = box.addButton(QString::fromStdString(b.text), role);
    made.emplace_back(button, b.id);
    if (b.id == c.defaultId) box.setDefaultButton(button);
    // Escape answers Cancel or Close where there is one, and No only in a two-button alert. With
    // Yes, No and Cancel, the size test keeps Escape on Cancel.
    if (rejects && (b.id != kAlertIdNo || c.buttons.size() == 2)) box.setEscapeButton(button);
  }
  // Not narrower than about fifty characters: a long message wraps into a
  // readable block, not a tall column.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int least = box.fontMetrics().averageCharWidth() * 50;
    // The empty spacer spans all the columns in a new last row, so its width sets a minimum for
    // the whole grid. The layout takes ownership of it.
    grid->addItem(new QSpacerItem(least, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  box.exec();
  // The button pointer is matched to its id, because the value exec returns for custom buttons is
  // not one of the alert ids.
  for (auto& [button, id] : made)
    if (box.clickedButton() == button) return id;
  // Reached when the box closed without one of these buttons; the answer is Cancel even if the
  // alert has no such button.
  return kAlertIdCancel;
}

int AlertShow(uint16_t flags, const std::string* title1, const std::string* title2,
              const std::string* title3, const std::string& messageKey,
              const std::string* explanationKey, const std::vector<FormatArg>& args) {
  return AlertRun(nullptr, flags, title1, title2, title3, messageKey, explanationKey, args);
}

// The button set is combined by OR, so the low four bits of flags should come in as zero: 4 | 3
// gives 7, which shows OK alone.
int AlertYesNo(uint16_t flags, const std::string& key) {
  return AlertShow(static_cast<uint16_t>(flags | 3), nullptr, nullptr, nullptr, key, nullptr);
}
int AlertOKCancel(uint16_t flags, const std::string& key) {
  return AlertShow(static_cast<uint16_t>(flags | 1), nullptr, nullptr, nullptr, key, nullptr);
}
// title1 lands on Yes and title2 on No, so the answer is still kAlertIdYes or kAlertIdNo whatever
// the buttons say.
int AlertAskCustom(uint16_t flags, const std::string& key, const std::string& explanationKey,
                   const std::string& title1, const std::string& title2) {
  return AlertShow(static_cast<uint16_t>(flags | 3), &title1, &title2, nullptr, key, &explanationKey);
}
int AlertOKCancelExpl(uint16_t flags, const std::string& key, const std::string& explanationKey) {
  return AlertShow(static_cast<uint16_t>(flags | 1), nullptr, nullptr, nullptr, key, &explanationKey);
}
int AlertExpl(uint16_t flags, const std::string& key, const std::string& explanationKey) {
  return AlertShow(flags, nullptr, nullptr, nullptr, key, &explanationKey);
}
int AlertMessage(uint16_t flags, const std::string& key) {
  return AlertShow(flags, nullptr, nullptr, nullptr, key, nullptr);
}

// Reduces an alert to 1 for OK or Yes and 2 for anything else. Only the icon bits are passed on,
// so default button bits in flags have no effect. Button sets other than 0, 1 and 3 answer 2
// without showing an alert.
int AlertByKind(uint16_t flags, const std::string& key) {
  const uint16_t icon = flags & 0xF0;
  int result = 0;
  switch (flags & 0xF) {
    case 0: result = AlertMessage(icon, key); break;
    case 1: result = AlertOKCancel(icon, key); break;
    case 3: result = AlertYesNo(icon, key); break;
    default: return 2;
  }
  return result == kAlertIdOK || result == kAlertIdYes ? 1 : 2;
}

int AppAlertService::AlertShow(AlertFlags flags, const std::vector<std::string>& buttonTitles,
                               const std::string& messageKey, const std::string* explanationKey,
                               const std::vector<std::string>& arguments) {
  std::vector<FormatArg> args(arguments.begin(), arguments.end());
  const std::string* t[3] = {nullptr, nullptr, nullptr};
  // The pointers refer into buttonTitles, which outlives the call. Titles past the third are
  // ignored, and missing ones stay null, leaving the common labels.
  for (size_t i = 0; i < buttonTitles.size() && i < 3; ++i) t[i] = &buttonTitles[i];
  // The kip:: prefix is needed, as the member of the same name hides the free function here.
  return kip::AlertShow(static_cast<uint16_t>(flags), t[0], t[1], t[2], messageKey, explanationKey,
                        args);
}

void AppAlertService::AlertBeep() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

AppAlertService& AppAlerts() {
  static AppAlertService* service = new AppAlertService;  // lives until exit
  return *service;
}

}  // namespace kip
