// MLinkValue (class 125): a label link and a value link side by side.
#include <QAction>
#include <QFont>
#include <QMenu>
#include <QWidget>
#include <algorithm>

#include "controls/control_internal.h"
#include "controls/control_text.h"
#include "kip/app/guarded_call.h"
#include "kip/app/link_control.h"

namespace kip {
namespace {

// Shows a label link and a value link in one box and lets the control shrink by swapping a long
// label for a short one. The box is built on the first request for the handle, and functions that
// need the links get them through Ensure, which makes that request. Moving the label or changing
// the images, the value's text or its width runs Layout, Recompute and a kKeep resize in that
// order, because the resize reads the limits that Recompute sets. A click or menu choice on the
// label stores the value first and then performs the action.
constexpr size_t kLVValue = kControlSize, kLVFlags = kControlSize + 4;
// Minus one in 16.16 fixed point; LVSizeTo takes a negative width or height as "keep this one".
constexpr Fixed kKeep = -0x10000;

// The links are guarded pointers, so they read null once Qt has destroyed the widgets. A copy
// takes the three strings only; its links stay null until its own box is built.
struct LinkValueRecord : ControlRecord {
  std::string menuName, longLabel, shortLabel;
  QPointer<LinkControl> label, value;
  std::unique_ptr<ControlRecord> CopyWithoutWidget() const override {
    auto copy = std::make_unique<LinkValueRecord>();
    copy->menuName = menuName;
    copy->longLabel = longLabel;
    copy->shortLabel = shortLabel;
    return copy;
  }
};

LinkValueRecord* Rec(Obj c) { return RecordAs<LinkValueRecord>(c); }
// Bits as used here: 0x01 the value is a menu position, 0x02 arrow cursor on the label, 0x04 no
// underline, 0x08 smaller font, 0x10 label cut to the control's width, 0x20 check mark, 0x40 value
// link sizes itself.
uint32_t Flags(Obj c) { return GetField<uint32_t>(c->data, kLVFlags); }

QFont LinkFont(uint32_t flags, bool underline) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize((flags & 0x08) ? 10 : 11);
  f.setWeight(QFont::Normal);
  f.setUnderline(underline);
  return f;
}

// The link's size and measure results carry the width in the low 16 bits; the upper half is
// dropped.
int Low16(uint32_t packed) { return static_cast<int>(packed & 0xFFFF); }

// label left + the label's size for the label text + (the value's size + 4
// when above 0), in pixels.
int Measure(LinkValueRecord* r, const QString* labelText, const QString* valueText) {
  // A null text stands for what the link shows now. With the label at x 2 and 50 wide and a value
  // 30 wide the result is 2 + 50 + 34 = 86; an empty-width value adds no gap either, giving 52.
  LinkControl* label = r->label;
  LinkControl* value = r->value;
  if (!label || !value) return 0;
  const QString ownLabel = label->text(), ownValue = value->text();
  int w = label->x() + Low16(label->LCM_GETSIZE(-1, labelText ? labelText : &ownLabel));
  const int v = Low16(value->LCM_GETSIZE(-1, valueText ? valueText : &ownValue));
  if (v > 0) w += v + 4;
  return w;
}

// The long label gives the maximum width and the short one the minimum, both with the same value
// text. The shift turns whole pixels into Fixed, so 86 becomes 86.0.
void Recompute(Obj c, const QString* valueText = nullptr) {
  LinkValueRecord* r = Rec(c);
  if (!r || !r->label) return;
  const QString longText = ControlText(r->longLabel), shortText = ControlText(r->shortLabel);
  Send<sel::MViewSetMaxWidth_t>(c, Measure(r, &longText, valueText) << 16);
  Send<sel::MViewSetMinWidth_t>(c, Measure(r, &shortText, valueText) << 16);
}

// Puts the value right after the label and gives it the label's top and height. The value keeps
// its own width, so that must be set before this runs; the 4 pixel gap is left out when the width
// is 0.
void Layout(LinkValueRecord* r) {
  LinkControl* label = r->label;
  LinkControl* value = r->value;
  if (!label || !value) return;
  const int vw = value->width();
  value->setWindowPos(vw > 0 ? label->x() + label->width() + 4 : label->x() + label->width(), label->y(), vw,
                      label->height());
}

void Command(Obj c, int notification, int id) {
  // The action runs arbitrary handlers, so a reference is held on the control until this returns.
  HeldRef hold(c);
  LinkValueRecord* r = Rec(c);
  if (!r || !r->label) return;
  if (notification == 1) {
    // The new value is the label's check state, 0 for a label without a check mark only if the
    // link reports so; the value is stored before the action so that a handler reads the new one.
    Send<sel::MCtrlSetValue_t>(c, r->label->LCM_GETCHECK());
  } else if (notification == 2) {
    Send<sel::MCtrlSetValue_t>(c, id);
  } else {
    return;
  }
  Send<sel::MCtrlPerformAction_t>(c);
}

// Builds the box once; later calls only bring its visibility in step with the control and return
// the same widget. Null means there is no record or no parent widget yet, and a later call tries
// again.
void* LinkValueHandle(Obj c) {
  LinkValueRecord* r = Rec(c);
  if (!r) return nullptr;
  if (QWidget* w = r->widget) {
    w->setVisible(Send<sel::MViewIsVisible_t>(c));
    return w;
  }
  QWidget* parent = WidgetParent(c, true);
  if (!parent) return nullptr;
  const uint32_t flags = Flags(c);
  auto* box = new QWidget(parent);
  box->setObjectName("MLinkValue");
  box->setCursor(Qt::ArrowCursor);
  box->setGeometry(ControlDeviceRect(c, parent));

  uint32_t labelStyle = LCS_TRANSPARENT | LCS_AUTOSIZE | LCS_TIPWHENCLIPPED | LCS_BUFFERED;
  // A label with a menu opens it on press and reports the choice; one without reports plain
  // clicks. Command tells the two apart by the notification number.
  labelStyle |= r->menuName.empty() ? LCS_NOTIFY : (LCS_ACTONPRESS | LCS_MENUNOTIFY);
  if (flags & 0x10) labelStyle |= LCS_ENDELLIPSIS;
  if (flags & 0x20) labelStyle |= LCS_CHECK;
  auto* label = new LinkControl(box, labelStyle);
  label->setFont(LinkFont(flags, !(flags & 0x04)));
  if (!r->menuName.empty()) label->LCM_SETMENU(2, r->menuName.c_str());
  label->LCM_SETCOLOR(0x7F7F7F, 0);
  label->LCM_SETHOTCOLOR(0xFF0000, 0);
  label->LCM_SETPRESSEDCOLOR(0x9F0000, 0);
  if (flags & 0x02) label->LCM_SETCURSOR(QCursor(Qt::ArrowCursor));
  if (flags & 0x10) label->LCM_SETWIDTHLIMIT(0, 0);

  uint32_t valueStyle = LCS_TRANSPARENT | LCS_TIPWHENCLIPPED | LCS_BUFFERED | LCS_MIDELLIPSIS;
  if (flags & 0x40) valueStyle |= LCS_AUTOSIZE;
  auto* value = new LinkControl(box, valueStyle);
  value->setFont(LinkFont(flags, false));
  value->LCM_SETCOLOR(0, 0);
  value->LCM_SETHOTCOLOR(0, 0);
  value->LCM_SETPRESSEDCOLOR(0, 0);
  value->LCM_SETCURSOR(QCursor(Qt::ArrowCursor));

  r->label = label;
  r->value = value;
  // The callback captures the handle, not the object, so a notification that comes after the
  // control is gone resolves to null and does nothing.
  const uint32_t handle = ObjectHandle(c);
  label->onCommand = [handle](int notification, int id) {
    if (Obj self = ObjectFromHandle(handle))
      GuardedCall(GuardPolicy::kLoop, [&] { Command(self, notification, id); });
  };
  Layout(r);
  // Stored before the messages below, so that a handler asking for the handle again gets this box
  // and does not build a second one.
  r->widget = box;
  box->setEnabled(Send<sel::MCtrlIsEnabled_t>(c));
  box->setVisible(Send<sel::MViewIsVisible_t>(c));
  // A value set before the label existed was only stored; sending it again now puts the check
  // marks on the menu or the label.
  Send<sel::MCtrlSetValue_t>(c, GetField<int32_t>(c->data, kLVValue));
  return box;
}

// The record is fetched after the build, and the result is null unless the box and both links
// exist, so callers can use all three without further tests.
LinkValueRecord* Ensure(Obj c) {
  LinkValueHandle(c);
  LinkValueRecord* r = Rec(c);
  return r && r->widget && r->label && r->value ? r : nullptr;
}

// The field is written even when there is no label yet. With flag 0x01 the value is a position in
// the menu counted from 1: 3 checks actions[2], and 0 leaves nothing checked. Separators are not
// checkable but still use up a position. Flag 0x20 counts only when 0x01 is off.
int32_t LVSetValue(Obj c, int32_t value) {
  SetField<int32_t>(c->data, kLVValue, value);
  LinkValueRecord* r = Rec(c);
  if (!r || !r->label) return 0;
  const uint32_t flags = Flags(c);
  if (flags & 0x01) {
    if (QMenu* menu = r->label->LCM_GETMENU()) {
      const QList<QAction*> actions = menu->actions();
      for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->isSeparator()) continue;
        actions[i]->setCheckable(true);
        actions[i]->setChecked(i == value - 1);
      }
    }
  } else if (flags & 0x20) {
    r->label->LCM_SETCHECK(value != 0, 0);
  }
  return 0;
}

// With flag 0x01 the menu's first checked action wins over the stored field; the field answers
// when there is no label, no menu or nothing checked.
int32_t LVGetValue(Obj c) {
  const int32_t stored = GetField<int32_t>(c->data, kLVValue);
  LinkValueRecord* r = Rec(c);
  if (!(Flags(c) & 0x01) || !r || !r->label) return stored;
  if (QMenu* menu = r->label->LCM_GETMENU()) {
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i)
      if (actions[i]->isChecked()) return i + 1;
  }
  return stored;
}

// Settles on one of three widths rather than the one asked for, and picks the label text to match.
// The first ControlSizeTo comes before Ensure, so a box built here starts from the requested size.
void LVSizeTo(Obj c, Fixed w, Fixed h) {
  const bool keepW = w < 0, keepH = h < 0;
  const FixRect b = MViewBounds(c);
  if (keepW) w = b.right - b.left;
  // Top minus bottom, because the view's vertical axis points up.
  if (keepH) h = b.top - b.bottom;
  ControlSizeTo(c, w, h);
  LinkValueRecord* r = Ensure(c);
  if (!r) return;
  LinkControl* label = r->label;
  // Here the label is tied to the control's width. Both limits are written before they are read
  // back for the choice below.
  if (Flags(c) & 0x10) {
    const int px = std::max(0, static_cast<int>(FixedRound(w)));
    label->LCM_SETWIDTHLIMIT(px, 0);
    label->setWindowPos(label->x(), label->y(), px, label->height(), false);
    Send<sel::MViewSetMaxWidth_t>(c, w);
    Send<sel::MViewSetMinWidth_t>(c, w);
  }
  const Fixed maxW = Send<sel::MViewGetMaxWidth_t>(c), minW = Send<sel::MViewGetMinWidth_t>(c);
  const QString* shown = nullptr;
  QString longText = ControlText(r->longLabel), shortText = ControlText(r->shortLabel);
  // With limits 120 and 80, a request of 120 or more, or a kept width, gives 120 and the long
  // label; 100 gives 80 and the short label; 60 gives 0 and leaves the text alone.
  if (keepW || w >= maxW) {
    w = maxW;
    shown = &longText;
  } else if (w < minW) {
    w = 0;
  } else {
    w = minW;
    shown = &shortText;
  }
  // A changed text can change the label's width, so the value has to be placed again.
  if (shown && label->text() != *shown) {
    label->setText(*shown);
    Layout(r);
  }
  // A kept height is read from the widget itself, after the steps above may have changed it.
  if (keepH) h = FixedFromInt(r->widget->height());
  ControlSizeTo(c, w, h);
}

// Qt passes the enabled state of the box on to both links inside it.
void LVSetEnabled(Obj c, bool on) {
  ControlSetEnabled(c, on);
  if (QWidget* w = ControlWidget(c)) w->setEnabled(on);
}

// Paints nothing: the links are widgets and draw themselves.
void LVDraw(Obj, const FixRect*, int16_t) {}

}  // namespace

// Makes no widget; the fields and the record are kept until the handle is first asked for. A null
// and an empty menu name both mean a label without a menu.
Obj NewMLinkValue(ClassIndex cls, const FixRect& frame, const char* menuName, int32_t value, uint32_t flags) {
  InstallControlClasses();
  Obj c = NewMViewWith(cls, frame);
  auto record = std::make_unique<LinkValueRecord>();
  if (menuName && *menuName) record->menuName = menuName;
  SetRecord(c, std::move(record));
  SetField<int32_t>(c->data, kLVValue, value);
  SetField<uint32_t>(c->data, kLVFlags, flags);
  return c;
}

// Moves the label inside the box, not the control. The label's x is part of both width limits, so
// they are worked out again.
void LinkValueMoveTo(Obj c, Fixed x, Fixed y) {
  LinkValueRecord* r = Ensure(c);
  if (!r) return;
  r->label->move(FixedRound(x), FixedRound(y));
  Layout(r);
  Recompute(c);
  Send<sel::MViewSizeTo_t>(c, kKeep, kKeep);
}

void LinkValueSetImages(Obj c, const char* type, const char* normal, const char* hovered, const char* pressed) {
  LinkValueRecord* r = Ensure(c);
  if (!r) return;
  r->label->LCM_SETIMAGE(0, type, normal);
  r->label->LCM_SETIMAGE(1, type, hovered);
  r->label->LCM_SETIMAGE(2, type, pressed);
  Layout(r);
  Recompute(c);
  Send<sel::MViewSizeTo_t>(c, kKeep, kKeep);
}

// Rounds to whole pixels and stops at 0. The width goes in before Layout, which reads it to decide
// on the gap.
void LinkValueSetWidth(Obj c, Fixed width) {
  LinkValueRecord* r = Ensure(c);
  if (!r) return;
  r->value->setWindowPos(r->value->x(), r->value->y(), std::max(0, static_cast<int>(FixedRound(width))),
                         r->label->height(), false);
  Layout(r);
  Recompute(c);
  Send<sel::MViewSizeTo_t>(c, kKeep, kKeep);
}

void LinkValueSetText(Obj c, const char* text) {
  LinkValueRecord* r = Ensure(c);
  if (!r) return;
  const QString t = ControlText(text ? std::string(text) : std::string());
  LinkControl* value = r->value;
  const int limit = value->LCM_GETWIDTHLIMIT();
  // When the new text is wider than the link, the link opens to its full limit, not just to the
  // text: with a limit of 100, a width of 40 and a text of 70 it becomes 100.
  if (limit > 0 && value->width() < Low16(value->LCM_MEASURE(-1, &t)))
    value->setWindowPos(value->x(), value->y(), limit, value->height(), false);
  value->setText(t);
  Layout(r);
  Recompute(c, &t);
  Send<sel::MViewSizeTo_t>(c, kKeep, kKeep);
}

// A null label leaves that text and its limit as they were. The label link is not touched here;
// the resize at the end has a kept width, so LVSizeTo puts the long label in.
void LinkValueSetLabels(Obj c, const char* longLabel, const char* shortLabel) {
  if (LinkValueRecord* r = Ensure(c)) {
    if (longLabel) {
      r->longLabel = longLabel;
      const QString t = ControlText(r->longLabel);
      Send<sel::MViewSetMaxWidth_t>(c, Measure(r, &t, nullptr) << 16);
    }
    if (shortLabel) {
      r->shortLabel = shortLabel;
      const QString t = ControlText(r->shortLabel);
      Send<sel::MViewSetMinWidth_t>(c, Measure(r, &t, nullptr) << 16);
    }
  }
  Send<sel::MViewSizeTo_t>(c, kKeep, kKeep);
}

// Items count from 1 and separators count too, matching the positions used by LVSetValue. An item
// out of range or a label without a menu gives an empty string.
std::string LinkValueGetItemText(Obj c, int32_t item) {
  LinkValueRecord* r = Ensure(c);
  if (!r || item < 1) return {};
  QMenu* menu = r->label->LCM_GETMENU();
  if (!menu) return {};
  const QList<QAction*> actions = menu->actions();
  if (item > actions.size()) return {};
  return actions[item - 1]->text().toStdString();
}

void LinkValueSetToolTip(Obj c, const char* text) {
  LinkValueRecord* r = Ensure(c);
  if (!r) return;
  const QString t = ControlText(text ? std::string(text) : std::string());
  r->value->LCM_SETTIPTEXT(text ? -1 : 0, text ? &t : nullptr);
}

namespace {
// Character counts become pixels as a row of that many W's: 3.0 measures "WWW", and a negative
// count measures an empty string.
int WidthOfWs(LinkControl* link, Fixed n) {
  const QString ws(std::max(0, static_cast<int>(FixedRound(n))), QChar('W'));
  return Low16(link->LCM_MEASURE(-1, &ws));
}
}  // namespace

void LinkValueSetMaxChars(Obj c, Fixed n) {
  LinkValueRecord* r = Ensure(c);
  if (!r) return;
  r->value->LCM_SETWIDTHLIMIT(-1, 0);
  r->value->LCM_SETWIDTHLIMIT(WidthOfWs(r->value, n), 0);
}

void LinkValueSetWidthChars(Obj c, Fixed n) {
  LinkValueRecord* r = Ensure(c);
  if (!r) return;
  LinkValueSetWidth(c, FixedFromInt(WidthOfWs(r->value, n)));
}

// A count below 1 asks for the text's own width. If the W's come out narrower than the text the
// answer is false and the output is not written: with a text of 50 and W's of 11, 4 gives 44 and
// fails, 5 gives 55.
bool LinkValueMeasureChars(Obj c, Fixed n, Fixed* width) {
  LinkValueRecord* r = Ensure(c);
  if (!r) return false;
  const int own = Low16(r->value->LCM_MEASURE(-1, nullptr));
  const int candidate = n < kFixedOne ? own : WidthOfWs(r->value, n);
  if (candidate < own) return false;
  if (width) *width = FixedFromInt(candidate);
  return true;
}

// Only ever narrows the value: with a width of 80 a fit of 55 is applied, while a fit of 80 or
// more returns false and changes nothing.
bool LinkValueFitChars(Obj c, Fixed n) {
  Fixed w = 0;
  if (!LinkValueMeasureChars(c, n, &w)) return false;
  LinkValueRecord* r = Rec(c);
  if (w >= FixedFromInt(r->value->width())) return false;
  LinkValueSetWidth(c, w);
  return true;
}

LinkControl* LinkValueLabelLink(Obj c) {
  LinkValueRecord* r = Ensure(c);
  return r ? r->label.data() : nullptr;
}
LinkControl* LinkValueValueLink(Obj c) {
  LinkValueRecord* r = Ensure(c);
  return r ? r->value.data() : nullptr;
}
// Reads the record alone, so unlike the link getters it does not build the box.
std::string LinkValueLongLabel(Obj c) {
  LinkValueRecord* r = Rec(c);
  return r ? r->longLabel : std::string();
}
std::string LinkValueShortLabel(Obj c) {
  LinkValueRecord* r = Rec(c);
  return r ? r->shortLabel : std::string();
}

// Command and the functions above send messages instead of calling the handlers, so these entries
// decide where their value and size changes arrive.
void InstallLinkValueClass() {
  const ClassIndex c = kClass_MLinkValue;
  SetMethod<sel::MCtrlGetHandle_t>(c, &LinkValueHandle);
  SetMethod<sel::MCtrlSetValue_t>(c, &LVSetValue);
  SetMethod<sel::MCtrlGetValue_t>(c, &LVGetValue);
  SetMethod<sel::MCtrlSetEnabled_t>(c, &LVSetEnabled);
  SetMethod<sel::MViewSetVisible_t>(c, &ControlSetVisible);
  SetMethod<sel::MViewSizeTo_t>(c, &LVSizeTo);
  SetMethod<sel::MViewDraw_t>(c, &LVDraw);
}

}  // namespace kip
