// MSearchField (class 124): a one-line edit with a clear button and a
// search-mode menu.
#include <QAction>
#include <QCoreApplication>
#include <QActionGroup>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

#include "controls/control_internal.h"
#include "controls/control_text.h"
#include "controls/menu_resources.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/guarded_call.h"
#include "kip/app/resources.h"
#include "kip/platform/application.h"
#include "kip/platform/window.h"

namespace kip {
namespace {

// Wraps a line edit in a control that reports every text change, mode choice and clear click as
// the control's action. The edit is built on the first request for the handle; from then on the
// mode lives in the record, which was seeded from the control's data. UpdateLook is the one place
// that sets the cue and the icon, and it runs after text, focus and menu changes. Qt callbacks
// hold the object's handle and look it up again, so a late signal finds nothing once the control
// is gone.
constexpr size_t kSFLayout = kControlSize, kSFValue = kControlSize + 4, kSFMode = kControlSize + 8;

bool gIconsOff = false;
int gEnterCount = 0;

// A copy takes the two strings only. Its mode is read from the control's data again when its own
// edit is built.
struct SearchRecord : ControlRecord {
  std::string name, key;
  // Held as a widget and cast when used: while the edit is being destroyed
  // (focus events still arrive) it is no longer a QLineEdit.
  QPointer<QWidget> editWidget;
  QLineEdit* edit() const { return qobject_cast<QLineEdit*>(editWidget.data()); }
  // Both actions belong to the edit and stay null when the field is built without icons.
  QAction* clearAction = nullptr;
  QAction* menuAction = nullptr;
  QPointer<QMenu> menu;
  uint16_t mode = 0;
  bool buttons = false;
  ~SearchRecord() override {
    // The menu has no parent, so nothing else would delete it; the guarded pointer is null if it
    // is already gone.
    if (menu) delete menu.data();
  }
  std::unique_ptr<ControlRecord> CopyWithoutWidget() const override {
    auto copy = std::make_unique<SearchRecord>();
    copy->name = name;
    copy->key = key;
    return copy;
  }
};

SearchRecord* Rec(Obj c) { return RecordAs<SearchRecord>(c); }

const char* const kCues[4] = {"Search by text ranges", "Search by glyph name", "Search by unicode codepoint",
                              "Search by unicode name"};

// The two icons, loaded once: 329 shows while the field is empty, 330 (the
// clear cross) while it holds text.
const QIcon* Icon(int number) {
  static QIcon icons[2];
  static bool loaded[2] = {false, false};
  static bool present[2] = {false, false};
  const int i = number == 329 ? 0 : 1;
  if (!loaded[i]) {
    // Set before the attempt, so a missing or unreadable icon is not looked for again.
    loaded[i] = true;
    if (ResHandle res = ResLoad("ICON", number)) {
      QPixmap pixmap;
      if (pixmap.loadFromData(res->data(), static_cast<uint32_t>(res->size()))) {
        icons[i] = QIcon(pixmap);
        present[i] = true;
      }
    }
  }
  // The switch hides icon 329 alone, which is enough: SearchHandle adds neither button when that
  // icon is missing.
  if (number == 329 && gIconsOff) return nullptr;
  return present[i] ? &icons[i] : nullptr;
}

QIcon MenuArrowIcon() {
  QPixmap pixmap(14, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0));
  // The triangle hangs from a base between (4, 7) and (10, 7) to its tip at (7, 10).
  const int cx = 7, cy = 8 - 1;
  QPolygon tri;
  tri << QPoint(cx - 3, cy) << QPoint(cx + 3, cy) << QPoint(cx, cy + 3);
  p.drawPolygon(tri);
  return QIcon(pixmap);
}

void Perform(uint32_t handle) {
  if (Obj c = ObjectFromHandle(handle)) GuardedCall(GuardPolicy::kLoop, [&] { Send<sel::MCtrlPerformAction_t>(c); });
}

void UpdateLook(SearchRecord* r) {
  QLineEdit* edit = r->edit();
  if (!edit) return;
  // The cue only while empty and unfocused.
  const bool showCue = edit->text().isEmpty() && !edit->hasFocus();
  // SFSetValue accepts any 16-bit mode, so the index is held at 3: mode 7 shows the last cue.
  edit->setPlaceholderText(showCue ? QString::fromUtf8(kCues[std::min<int>(r->mode, 3)]) : QString());
  if (r->clearAction) {
    const QIcon* icon = Icon(edit->text().isEmpty() ? 329 : 330);
    // Without an icon for the new state the button keeps the one it has.
    if (icon) r->clearAction->setIcon(*icon);
  }
}

// Keeps the cue in step with the focus and sends Enter to the key window.
class SearchEditFilter : public QObject {
 public:
  SearchEditFilter(QObject* parent, uint32_t handle) : QObject(parent), handle_(handle) {}
  // Focus events are passed on to the edit, but Enter is used up here, so the edit never sees it
  // and does not emit returnPressed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      (void)watched;
      if (Obj c = ObjectFromHandle(handle_))
        if (SearchRecord* r = Rec(c)) UpdateLook(r);
    } else if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Counts each Enter press, whether or not there is a key window to take it.
        ++gEnterCount;
        if (Obj w = AppKeyWindow())
          if (QWidget* host = WindowHost(w)) {
            // The host gets an event of its own; sendEvent returns after delivery, so one on the
            // stack is enough.
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(host, &copy);
          }
        return true;
      }
    }
    return false;
  }

 private:
  uint32_t handle_;
};

// Layout -1 lets the edit fill the box. Otherwise the template is scaled: at 1.5 pixels per
// horizontal unit the left edge is 6 and the width 183.
QRect EditRect(Obj c, const QRect& device) {
  const int32_t layout = GetField<int32_t>(c->data, kSFLayout);
  if (layout == -1) return QRect(0, 0, device.width(), device.height());
  // The font window's template: an edit of 122 x 13 dialog units at (4, 5).
  auto du = [](double units, bool across) {
    return static_cast<int>(std::lround(units * (across ? DialogUnitX() : DialogUnitY())));
  };
  return QRect(du(4, true), du(5, false), du(122, true), du(13, false));
}

void ClearClicked(uint32_t handle) {
  Obj c = ObjectFromHandle(handle);
  if (!c) return;
  SearchRecord* r = Rec(c);
  if (!r || !r->edit()) return;
  // Clearing an empty field is a change too.
  if (r->edit()->text().isEmpty()) {
    Perform(handle);
  } else {
    // This emits textChanged, whose handler updates the look and performs the action. An already
    // empty edit would emit nothing, hence the direct call above; either way the action is sent
    // once.
    r->edit()->clear();
  }
}

void MenuChosen(uint32_t handle, int command) {
  Obj c = ObjectFromHandle(handle);
  if (!c) return;
  SearchRecord* r = Rec(c);
  if (!r) return;
  // Command 40002 becomes mode 2. The mode is stored before Perform so that a handler asking for
  // the value gets the new one.
  r->mode = static_cast<uint16_t>(command - 40000);
  UpdateLook(r);
  Perform(handle);
}

// Builds a fresh menu each time, so the check mark follows the current mode. The popup call does
// not wait: the choice comes later through MenuChosen. Null means no edit, no buttons or no menu
// resource.
QMenu* OpenMenu(Obj c) {
  SearchRecord* r = Rec(c);
  if (!r || !r->edit() || !r->buttons) return nullptr;
  if (r->menu) delete r->menu.data();
  QMenu* menu = LoadMenuResource("110");
  if (!menu) return nullptr;
  r->menu = menu;
  const uint32_t handle = ObjectHandle(c);
  auto* group = new QActionGroup(menu);
  for (QAction* a : menu->actions()) {
    const int command = a->data().toInt();
    // Commands outside the four modes stay in the menu but are neither checkable nor connected.
    if (command < 40000 || command > 40003) continue;
    a->setCheckable(true);
    // The group is exclusive by default, so one mode at a time is checked.
    a->setActionGroup(group);
    a->setChecked(command == 40000 + r->mode);
    QObject::connect(a, &QAction::triggered, menu, [handle, command] { MenuChosen(handle, command); });
  }
  // Opens below the edit, 14 pixels in from its right edge: for an edit 183 wide that is x 169.
  menu->popup(r->edit()->mapToGlobal(QPoint(r->edit()->width() - 14, r->edit()->height())));
  return menu;
}

// Builds the box once; later calls update its visibility, raise it above its siblings and return
// it.
void* SearchHandle(Obj c) {
  SearchRecord* r = Rec(c);
  if (!r) return nullptr;
  if (QWidget* w = r->widget) {
    w->setVisible(Send<sel::MViewIsVisible_t>(c));
    w->raise();
    return w;
  }
  QWidget* parent = WidgetParent(c, true);
  if (!parent) return nullptr;
  auto* box = new QWidget(parent);
  box->setObjectName("MSearchField");
  const QRect device = ControlDeviceRect(c, parent);
  box->setGeometry(device);
  auto* edit = new QLineEdit(box);
  edit->setGeometry(EditRect(c, device));
  r->editWidget = edit;
  // From here on the record's mode is the one that counts; SFGetValue stops reading the data
  // field.
  r->mode = static_cast<uint16_t>(GetField<int16_t>(c->data, kSFMode));
  const uint32_t handle = ObjectHandle(c);
  if (const QIcon* icon = Icon(329)) {
    r->buttons = true;
    r->clearAction = edit->addAction(*icon, QLineEdit::TrailingPosition);
    r->menuAction = edit->addAction(MenuArrowIcon(), QLineEdit::TrailingPosition);
    QObject::connect(r->clearAction, &QAction::triggered, edit, [handle] { ClearClicked(handle); });
    QObject::connect(r->menuAction, &QAction::triggered, edit, [handle] {
      if (Obj self = ObjectFromHandle(handle)) OpenMenu(self);
    });
  }
  // The look is brought up to date before the action, whose handlers may do anything, including
  // removing the control.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [handle] {
    if (Obj self = ObjectFromHandle(handle))
      if (SearchRecord* rr = Rec(self)) UpdateLook(rr);
    Perform(handle);
  });
  edit->installEventFilter(new SearchEditFilter(edit, handle));
  // Stored before the messages below, so a handler that asks for the handle gets this box.
  r->widget = box;
  UpdateLook(r);
  box->setEnabled(Send<sel::MCtrlIsEnabled_t>(c));
  box->setVisible(Send<sel::MViewIsVisible_t>(c));
  box->raise();
  return box;
}

// The mode is returned as Fixed: mode 2 gives 0x20000. Until the edit exists the answer comes from
// the control's data.
int32_t SFGetValue(Obj c) {
  SearchRecord* r = Rec(c);
  if (!r || !r->edit()) return static_cast<int32_t>(GetField<int16_t>(c->data, kSFMode)) * 0x10000;
  return static_cast<int32_t>(r->mode) * 0x10000;
}
// Changes the record without performing the action, unlike a choice from the menu. Without an edit
// the call has no effect.
int32_t SFSetValue(Obj c, int32_t mode) {
  SearchRecord* r = Rec(c);
  if (!r || !r->edit()) return 0;
  r->mode = static_cast<uint16_t>(mode);
  return 0;
}

// The field is shown at its maximum width or not at all: with a maximum of 200, a request of 250
// gives 200 and 199 gives 0.
void SFSizeTo(Obj c, Fixed w, Fixed h) {
  const Fixed maxW = Send<sel::MViewGetMaxWidth_t>(c);
  w = w >= maxW ? maxW : 0;
  ControlSizeTo(c, w, h);
}
void SFMoveTo(Obj c, Fixed x, Fixed y) {
  SendAs<sel::MViewMoveTo_t>(kClass_MView, c, x, y);
  SyncWidget(c);
  // Must follow SyncWidget: the widget keeps the x it has just been given but is pinned to the top
  // of its parent.
  if (QWidget* w = ControlWidget(c)) w->move(w->x(), 0);
}
void SFSetVisible(Obj c, bool on) {
  ControlSetVisible(c, on);
  if (QWidget* w = ControlWidget(c)) w->raise();
}
void SFSetKeyboardFocus(Obj c, bool) {
  // Asking for the handle builds the edit if needed, so focus can be set on a field not shown
  // before. The flag is ignored, and an edit that already has the focus is left alone.
  Send<sel::MCtrlGetHandle_t>(c);
  if (SearchRecord* r = Rec(c); r && r->edit() && !r->edit()->hasFocus()) r->edit()->setFocus(Qt::OtherFocusReason);
}
void SFNothing(Obj, const FixRect*, int16_t) {}
int32_t SFMouseDown(Obj, MouseEvent*) { return 0; }

}  // namespace

// Makes no widget; the mode stored here is what SearchHandle later starts the record with. Null
// strings are kept as empty ones.
Obj NewMSearchField(ClassIndex cls, const FixRect& frame, int32_t layoutDialog, int32_t value, int16_t mode,
                    const char* name, const char* key) {
  InstallControlClasses();
  Obj c = NewMViewWith(cls, frame);
  auto record = std::make_unique<SearchRecord>();
  if (name) record->name = name;
  if (key) record->key = key;
  SetRecord(c, std::move(record));
  SetField<int32_t>(c->data, kSFLayout, layoutDialog);
  SetField<int32_t>(c->data, kSFValue, value);
  SetField<int16_t>(c->data, kSFMode, mode);
  return c;
}

// Does not build the edit, so a field whose handle was never asked for reads as empty.
std::string MSearchFieldGetText(Obj c) {
  SearchRecord* r = Rec(c);
  if (!r || !r->edit()) return {};
  return ControlUtf8(r->edit()->text());
}
QLineEdit* SearchFieldEdit(Obj c) {
  Send<sel::MCtrlGetHandle_t>(c);
  SearchRecord* r = Rec(c);
  return r ? r->edit() : nullptr;
}
// A mode out of range gives an empty string here, where UpdateLook would fall back to the last
// cue.
std::string SearchCueText(int mode) { return mode >= 0 && mode < 4 ? kCues[mode] : std::string(); }
std::string SearchFieldShownCue(Obj c) {
  SearchRecord* r = Rec(c);
  if (!r || !r->edit()) return {};
  // Worked out afresh, so the answer fits the present text, focus and mode.
  UpdateLook(r);
  return ControlUtf8(r->edit()->placeholderText());
}
bool SearchFieldHasButtons(Obj c) {
  SearchRecord* r = Rec(c);
  return r && r->buttons;
}
void SearchFieldClickClear(Obj c) {
  SearchRecord* r = Rec(c);
  // Goes through the action's signal and so takes the same path as a real click; a field without
  // buttons does nothing.
  if (r && r->clearAction) r->clearAction->trigger();
}
QMenu* SearchFieldOpenMenu(Obj c) {
  Send<sel::MCtrlGetHandle_t>(c);
  return OpenMenu(c);
}
// Buttons are decided when a field is built, so this must be set beforehand; fields already built
// keep theirs.
void SetSearchFieldIconsForTest(bool present) { gIconsOff = !present; }
// A running total over all search fields, never reset here.
int SearchFieldLastEnterCount() { return gEnterCount; }

// Drawing and mouse presses get handlers that do nothing, since the edit is a widget that paints
// itself and takes its own input.
void InstallSearchFieldClass() {
  const ClassIndex c = kClass_MSearchField;
  SetMethod<sel::MCtrlGetHandle_t>(c, &SearchHandle);
  SetMethod<sel::MCtrlGetValue_t>(c, &SFGetValue);
  SetMethod<sel::MCtrlSetValue_t>(c, &SFSetValue);
  SetMethod<sel::MViewSizeTo_t>(c, &SFSizeTo);
  SetMethod<sel::MViewMoveTo_t>(c, &SFMoveTo);
  SetMethod<sel::MViewSetVisible_t>(c, &SFSetVisible);
  SetMethod<sel::MCtrlSetKeyboardFocus_t>(c, &SFSetKeyboardFocus);
  SetMethod<sel::MViewDraw_t>(c, &SFNothing);
  SetMethod<sel::MRespMouseDown_t>(c, &SFMouseDown);
}

}  // namespace kip
