// MButton (49), MScrlBar (48), MListControl (47) and MPopup (123): controls
// over standard widgets.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>

#include "controls/control_internal.h"
#include "controls/control_text.h"
#include "kip/app/guarded_call.h"
#include "kip/app/resources.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

// Backs buttons, scroll bars, multi-column lists and labelled pop-up menus with Qt widgets. The
// control object comes first; its widget is built when something first asks for it and a parent
// widget exists, so methods must cope with having none. User input comes back through Qt signals
// whose lambdas carry an object handle, look the object up and send it a message. Buttons keep
// their state in the object's own data, while scroll bars and lists keep theirs in the widget.
// Control values are read as 16.16 fixed point, so 0x10000 is 1. The install functions at the end
// of each section put the methods into the class tables.
const char* const kControlProperty = "kipControl";

// Stores the object's handle on the widget, not its pointer. Tagged() can then answer null for a
// widget whose handle no longer finds an object, and its callers must check for that.
void Tag(QWidget* w, Obj c) { w->setProperty(kControlProperty, QVariant::fromValue<uint>(ObjectHandle(c))); }
Obj Tagged(QWidget* w) { return w ? ObjectFromHandle(w->property(kControlProperty).toUInt()) : nullptr; }

// A failure inside a widget's signal never crosses the event loop: it is
// reported as the loop reports failures.
template <typename F>
void Guarded(F&& body) {
  GuardedCall(GuardPolicy::kLoop, [&] { body(); });
}

void* NoHandle(Obj) { return nullptr; }
// During a paint the redraw is only queued, because repaint() there would paint recursively;
// otherwise the widget is painted before the call returns. A control without a widget is left
// alone, as drawing does not create one.
void RedrawNow(Obj c, const FixRect*, int16_t) {
  if (QWidget* w = ControlWidget(c)) {
    if (WinPainting())
      w->update();
    else
      w->repaint();
  }
}
void* OwnWidget(Obj c) { return ControlEnsureWidget(c); }

// ---- MButton ----
constexpr size_t kBtnTitle = kControlSize, kBtnKind = kControlSize + 4, kBtnState = kControlSize + 6;

Obj Title(Obj c) { return GetObjField(c->data, kBtnTitle); }
int16_t Kind(Obj c) { return GetField<int16_t>(c->data, kBtnKind); }
bool State(Obj c) { return GetField<uint8_t>(c->data, kBtnState) != 0; }

// The title is retained before the base constructor runs, so a failure there has to release it
// before the exception goes on. SendAs runs MControl's NewMView with cls as the class to create.
// An ordinary send to cls would reach BtnNewView, which sends NewMButton and would come back here
// without end.
Obj BtnNew(ClassIndex cls, const FixRect* frame, int16_t kind) {
  Obj title = ObjectRetain(Send<sel::NewMString_t>(kClass_MString, "Button"));
  Obj c = nullptr;
  try {
    c = SendAs<sel::NewMView_t>(kClass_MControl, cls, frame);
  } catch (...) {
    ObjectRelease(title);
    throw;
  }
  SetField<int16_t>(c->data, kBtnKind, kind);
  SetObjField(c->data, kBtnTitle, title);
  return c;
}
Obj BtnNewView(ClassIndex cls, const FixRect* frame) { return Send<sel::NewMButton_t>(cls, frame, int16_t{0}); }
// The title goes in through the setter message, which also releases the default "Button" string
// that BtnNew stored.
Obj BtnNew2(ClassIndex cls, const FixRect* frame, int16_t kind, const char* title) {
  Obj c = Send<sel::NewMButton_t>(cls, frame, kind);
  Send<sel::MBtnSetTitle_t>(c, title);
  return c;
}

std::string BtnGetTitle(Obj c) {
  Obj t = Title(c);
  return t ? std::string(Send<sel::MStrGetPtr_t>(t)) : std::string();
}

// The state changes before the action is sent, so an action handler that reads the button sees the
// new value. A check button flips, a radio button can only be turned on by a press, and the other
// kinds keep their state. A disabled button, or one without a widget, ignores the press.
int32_t BtnMouseDown(Obj c, MouseEvent*) {
  if (!Send<sel::MCtrlIsEnabled_t>(c) || !ControlWidget(c)) return 0;
  if (Kind(c) == kButtonCheck) Send<sel::MBtnSetState_t>(c, !Send<sel::MBtnGetState_t>(c));
  if (Kind(c) == kButtonRadio) Send<sel::MBtnSetState_t>(c, true);
  Send<sel::MCtrlPerformAction_t>(c);
  return 0;
}

// The field is the real state and the widget only mirrors it. Signals are blocked during
// setChecked() so that this mirroring emits no toggled signal. When nothing changes the widget is
// not touched, so code that alters the widget's check mark directly has to put it back itself, as
// BtnClicked does.
void BtnSetState(Obj c, bool on) {
  const bool old = State(c);
  SetField<uint8_t>(c->data, kBtnState, on ? 1 : 0);
  if (old == on) return;
  if (auto* b = qobject_cast<QAbstractButton*>(ControlWidget(c))) {
    const QSignalBlocker block(b);
    b->setChecked(on);
  }
}

// The new string is created and retained before the old one is released, so a failure while
// creating it leaves the old title in place. Null text becomes an empty title. An image button
// uses its title as the name of its picture resource, so it is not shown as text.
void BtnSetTitle(Obj c, const char* text) {
  Obj title = ObjectRetain(Send<sel::NewMString_t>(kClass_MString, text ? text : ""));
  Obj old = Title(c);
  SetObjField(c->data, kBtnTitle, title);
  ObjectRelease(old);
  if (auto* b = qobject_cast<QAbstractButton*>(ControlWidget(c)); b && Kind(c) != kButtonImage)
    b->setText(ControlText(BtnGetTitle(c)));
}

int32_t BtnGetValue(Obj c) { return Send<sel::MBtnGetState_t>(c) ? 0x10000 : 0; }
// Any nonzero value turns the button on, so the fraction 1/65536 counts as on just as 0x10000
// does; reading back gives 0x10000 or 0.
int32_t BtnSetValue(Obj c, int32_t v) {
  Send<sel::MBtnSetState_t>(c, v != 0);
  return 0;
}

// Example for a check button that is off: Qt has already checked the widget when this runs, so the
// mark is first taken back to off. The mouse-down message then flips the field to on, and
// BtnSetState checks the widget again. If the press is refused, widget and field still agree.
void BtnClicked(uint32_t handle) {
  Obj c = ObjectFromHandle(handle);
  if (!c) return;
  // The messages below may run handlers that drop the last other reference, so the object is held
  // until this function ends.
  HeldRef hold(c);
  // The object, not the widget, decides the state: undo the widget's own
  // toggle, then act as a press on the view.
  if (auto* b = qobject_cast<QAbstractButton*>(ControlWidget(c)); b && b->isCheckable()) {
    const QSignalBlocker block(b);
    b->setChecked(State(c));
  }
  if (Obj w = Send<sel::MViewGetWindow_t>(c)) Send<sel::MWinSetFirstResponder_t>(w, c);
  MouseEvent e;
  e.kind = 1;
  Guarded([&] { Send<sel::MRespMouseDown_t>(c, &e); });
}

// The cloned data holds the same title pointer, and each of the two buttons releases it in
// BtnFree, so the copy needs a reference of its own.
Obj BtnClone(Obj c) {
  Obj copy = ControlClone(c);
  if (Obj t = Title(copy)) ObjectRetain(t);
  return copy;
}
// The field is cleared before the release, so anything that reads the title while the button is
// being torn down finds null, which BtnGetTitle turns into an empty string. The base free comes
// last because it ends the use of c.
void BtnFree(Obj c) {
  Obj t = Title(c);
  SetObjField(c->data, kBtnTitle, nullptr);
  ObjectRelease(t);
  ControlFree(c);
}

}  // namespace

// Answers the existing widget or builds one from the kind, title and state stored at that moment.
// The result is null for a null object, for an object of another class, and when there is no
// parent widget yet.
QAbstractButton* ButtonWidget(Obj c) {
  if (!c || !ObjectIsKindOf(c, kClass_MButton)) return nullptr;
  if (auto* existing = qobject_cast<QAbstractButton*>(ControlWidget(c))) return existing;
  QWidget* parent = WidgetParent(c, false);
  if (!parent) return nullptr;
  QAbstractButton* b = nullptr;
  switch (Kind(c)) {
    case kButtonCheck: b = new QCheckBox(parent); break;
    case kButtonRadio: {
      auto* r = new QRadioButton(parent);
      // Qt would otherwise uncheck sibling radio buttons by itself, and their state fields would
      // not follow. Turning the others off is left to the program.
      r->setAutoExclusive(false);
      b = r;
      break;
    }
    default: {
      auto* p = new QPushButton(parent);
      // Inside a dialog Qt makes push buttons auto-default, which lets them take over the Enter
      // key. Only the default kind may have that role here.
      p->setAutoDefault(false);
      p->setDefault(Kind(c) == kButtonDefault);
      b = p;
    }
  }
  if (Kind(c) == kButtonImage) {
    // The image: the first 15 pixels of a strip, magenta as the mask.
    const std::string name = BtnGetTitle(c);
    // A PNG resource wins over a BITMAP of the same name. If neither is found or the data does not
    // decode, the button is still built, without an icon.
    ResHandle res = ResLoadNamed(std::string_view("PNG"), name);
    if (!res) res = ResLoadNamed(std::string_view("BITMAP"), name);
    QPixmap strip;
    if (res && strip.loadFromData(res->data(), static_cast<uint32_t>(res->size()))) {
      // The min() keeps the copy inside a narrow strip: one 60 pixels wide gives a 15-pixel icon,
      // one 10 pixels wide gives a 10-pixel icon.
      QPixmap first = strip.copy(0, 0, std::min(15, strip.width()), strip.height());
      first.setMask(first.createMaskFromColor(QColor(255, 0, 255)));
      b->setIcon(QIcon(first));
      b->setIconSize(first.size());
    }
  } else {
    b->setText(ControlText(BtnGetTitle(c)));
  }
  // Checkable has to be set first, because Qt ignores setChecked() on a button that is not
  // checkable.
  b->setCheckable(Kind(c) == kButtonCheck || Kind(c) == kButtonRadio);
  if (b->isCheckable()) b->setChecked(State(c));
  Tag(b, c);
  // The lambda captures the handle by value, so a click that arrives after the object is gone
  // finds null and does nothing. With b as context object, the connection ends with the widget.
  const uint32_t handle = ObjectHandle(c);
  QObject::connect(b, &QAbstractButton::clicked, b, [handle] { BtnClicked(handle); });
  AdoptWidget(c, b);
  return b;
}

// Sends only the action; unlike a click, it changes neither the check state nor the first
// responder.
void ButtonPerformAction(QWidget* widget) {
  Obj c = Tagged(widget);
  if (c && ObjectIsKindOf(c, kClass_MButton)) Send<sel::MCtrlPerformAction_t>(c);
}

void InstallButtonClasses() {
  const ClassIndex c = kClass_MButton;
  SetMethod<sel::NewMView_t>(c, &BtnNewView);
  SetMethod<sel::NewMButton_t>(c, &BtnNew);
  SetMethod<sel::NewMButton2_t>(c, &BtnNew2);
  SetMethod<sel::Clone_t>(c, &BtnClone);
  SetMethod<sel::Free_t>(c, &BtnFree);
  SetMethod<sel::MRespMouseDown_t>(c, &BtnMouseDown);
  SetMethod<sel::MViewDraw_t>(c, &RedrawNow);
  SetMethod<sel::MCtrlGetHandle_t>(c, &NoHandle);
  SetMethod<sel::MViewGetHandle_t>(c, &OwnWidget);
  SetMethod<sel::MCtrlGetValue_t>(c, &BtnGetValue);
  SetMethod<sel::MCtrlSetValue_t>(c, &BtnSetValue);
  SetMethod<sel::MBtnGetState_t>(c, &State);
  SetMethod<sel::MBtnGetTitle_t>(c, &BtnGetTitle);
  SetMethod<sel::MBtnSetState_t>(c, &BtnSetState);
  SetMethod<sel::MBtnSetTitle_t>(c, &BtnSetTitle);
}

// ---- MScrlBar ----
namespace {
constexpr size_t kSbThumb = kControlSize;

bool Vertical(Obj c) { return (CtrlFlags(c) & kCtrlVertical) != 0; }
// ScrollBarWidget attaches this record when it builds the bar. The setters call that function
// first, which is why they can use the record without a null check.
struct ScrollRecord : ControlRecord {
  bool setting = false;  // a value set by the program, not the user
};

int32_t SbMouseDown(Obj c, MouseEvent*) {
  Send<sel::MCtrlPerformAction_t>(c);
  return 0;
}
// A vertical QScrollBar has its minimum at the top, so the range is negated and its ends swapped
// to put the largest value there: 0 to 100 is stored as -100 to 0. Changing the range can make Qt
// clamp the value and emit valueChanged, so the flag is up during the call to keep that from
// sending an action.
int32_t SbSetRange(Obj c, int32_t min, int32_t max) {
  QScrollBar* b = ScrollBarWidget(c);
  if (!b) return 0;
  auto* r = RecordAs<ScrollRecord>(c);
  r->setting = true;
  if (Vertical(c)) b->setRange(-FixedRound(max), -FixedRound(min));
  else b->setRange(FixedRound(min), FixedRound(max));
  r->setting = false;
  return 0;
}
// Qt clamps the value to the current range, so set the range first. Fractions are rounded away. On
// a vertical bar 30.0 is stored as -30, and SbGetValue turns it back into 30 * 0x10000.
int32_t SbSetValue(Obj c, int32_t v) {
  QScrollBar* b = ScrollBarWidget(c);
  if (!b) return 0;
  auto* r = RecordAs<ScrollRecord>(c);
  r->setting = true;
  b->setValue(Vertical(c) ? -FixedRound(v) : FixedRound(v));
  r->setting = false;
  return 0;
}
int32_t SbGetValue(Obj c) {
  QScrollBar* b = ScrollBarWidget(c);
  if (!b) return 0;
  const int32_t v = b->value() * 0x10000;
  return Vertical(c) ? -v : v;
}
// Either output pointer may be null. Without a bar both ends are answered as 0.
void SbGetRange(Obj c, Fixed* min, Fixed* max) {
  QScrollBar* b = ScrollBarWidget(c);
  Fixed lo = 0, hi = 0;
  if (b) {
    // A vertical bar holds (-max, -min): answer the range as it was set.
    if (Vertical(c)) {
      // With 0 to 100 stored as -100 to 0, the low end is -(0) = 0 and the high end is -(-100) =
      // 100.
      lo = -b->maximum() * 0x10000;
      hi = -b->minimum() * 0x10000;
    } else {
      lo = b->minimum() * 0x10000;
      hi = b->maximum() * 0x10000;
    }
  }
  if (min) *min = lo;
  if (max) *max = hi;
}
int32_t SbThumb(Obj c) { return GetField<int32_t>(c->data, kSbThumb); }
bool True(Obj) { return true; }
}  // namespace

// Finds or builds the bar. Callers that read or write values must come through here first, because
// this is where the vertical flag, which decides the sign of those values, is set.
QScrollBar* ScrollBarWidget(Obj c) {
  if (!c || !ObjectIsKindOf(c, kClass_MScrlBar)) return nullptr;
  if (auto* existing = qobject_cast<QScrollBar*>(ControlWidget(c))) return existing;
  QWidget* parent = WidgetParent(c, false);
  if (!parent) return nullptr;
  const QRect device = ControlDeviceRect(c, parent);
  // The shape decides the orientation: 16 by 200 is vertical, 200 by 16 is horizontal, and a
  // square counts as horizontal.
  const bool vertical = device.width() < device.height();
  Send<sel::MCtrlSetFlag_t>(c, uint16_t{kCtrlVertical}, int32_t{vertical});
  auto* b = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, parent);
  Tag(b, c);
  if (!RecordAs<ScrollRecord>(c)) SetRecord(c, std::make_unique<ScrollRecord>());
  const uint32_t handle = ObjectHandle(c);
  QObject::connect(b, &QScrollBar::valueChanged, b, [handle](int) {
    Obj self = ObjectFromHandle(handle);
    if (!self) return;
    // Only a change that was not made by SbSetRange or SbSetValue sends the action, so a handler
    // that sets the value does not trigger itself.
    if (auto* r = RecordAs<ScrollRecord>(self); r && !r->setting)
      Guarded([&] { Send<sel::MCtrlPerformAction_t>(self); });
  });
  AdoptWidget(c, b);
  b->setVisible(true);
  return b;
}

// One style metric serves both functions: it is the width of a vertical bar and also the height of
// a horizontal one.
Fixed ScrollBarWidth() { return FixedFromInt(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)); }
Fixed ScrollBarHeight() { return FixedFromInt(QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)); }

// ---- MListControl ----
namespace {
constexpr size_t kLcStyle = kControlSize, kLcExStyle = kControlSize + 4, kLcId = kControlSize + 8;

Obj LcNewView(ClassIndex cls, const FixRect* frame) {
  return Send<sel::NewMListControl_t>(cls, frame, uint32_t{0x4001}, uint32_t{0x20}, int32_t{0});
}
// The style words and the id are only stored here. LcGetList reads them when it builds the tree,
// so writing these fields later has no effect on an existing widget.
Obj LcNew(ClassIndex cls, const FixRect* frame, uint32_t style, uint32_t exStyle, int32_t id) {
  Obj c = SendAs<sel::NewMView_t>(kClass_MControl, cls, frame);
  SetField<uint32_t>(c->data, kLcStyle, style);
  SetField<uint32_t>(c->data, kLcExStyle, exStyle);
  SetField<int32_t>(c->data, kLcId, id);
  return c;
}
// Goes through the message and not straight to LcGetList, so a subclass can supply its own tree.
// The first use builds the widget, and null means that there is no parent yet.
QTreeWidget* List(Obj c) { return Send<sel::MLCGetList_t>(c); }

// The whole mask is kept as a property on the tree. The full-row bit takes effect at once, while
// the check-box bit is read as each item is inserted, so items already in the list stay as they
// were.
void ApplyExStyle(QTreeWidget* t, uint32_t ex) {
  t->setAllColumnsShowFocus((ex & kListExFullRow) != 0);
  t->setProperty("kipExStyle", ex);
}
bool CheckBoxes(QTreeWidget* t) { return (t->property("kipExStyle").toUInt() & kListExCheckBoxes) != 0; }

// A null tree, a negative index and an index past the end all give null, so callers need only one
// test.
QTreeWidgetItem* Item(QTreeWidget* t, int32_t i) { return t && i >= 0 ? t->topLevelItem(i) : nullptr; }

int32_t LcInsertColumn(Obj c, int32_t column, const char* text, int32_t format, int32_t width) {
  QTreeWidget* t = List(c);
  if (!t || column < 0) return -1;
  // The tree starts with one column: the first insertion takes it.
  const int inserted = t->property("kipColumns").toInt();
  // The first insertion goes to column 0 whatever was asked. After that the index is limited to
  // the current count: with one column in place, a request for column 5 gets column 1 and the tree
  // grows to two. The column really used is returned, and callers should go on with that number.
  column = inserted == 0 ? 0 : std::min(column, t->columnCount());
  t->setProperty("kipColumns", inserted + 1);
  if (column >= t->columnCount()) t->setColumnCount(column + 1);
  t->headerItem()->setText(column, ControlText(text));
  t->headerItem()->setTextAlignment(column, format == 1 ? Qt::AlignRight : format == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
  t->setColumnWidth(column, width);
  return column;
}
int32_t LcInsertItem(Obj c, int32_t index, const char* text) {
  QTreeWidget* t = List(c);
  if (!t) return -1;
  // Out-of-range positions are moved to the nearest end: in a list of three, -1 becomes 0 and 99
  // becomes 3, which appends.
  index = std::clamp(index, 0, t->topLevelItemCount());
  auto* item = new QTreeWidgetItem(QStringList{ControlText(text)});
  // The check state is set while the item belongs to no tree, so no itemChanged signal is emitted
  // and inserting does not send an action.
  if (CheckBoxes(t)) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
  }
  t->insertTopLevelItem(index, item);
  return index;
}
// Gives the item a check box even if the list's style has none. The item is already in the tree,
// so a changed state emits itemChanged and the control's action is sent, although the program made
// the change.
void LcSetCheck(Obj c, int32_t i, bool on) {
  if (QTreeWidgetItem* item = Item(List(c), i)) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
}
// Answers 1 for checked and 0 for unchecked. -1 means that there is no such item or that it never
// got a check state.
int32_t LcGetCheck(Obj c, int32_t i) {
  QTreeWidgetItem* item = Item(List(c), i);
  if (!item || !item->data(0, Qt::CheckStateRole).isValid()) return -1;
  return item->checkState(0) == Qt::Checked ? 1 : 0;
}
bool LcDeleteItem(Obj c, int32_t i) {
  QTreeWidget* t = List(c);
  if (!Item(t, i)) return false;
  // takeTopLevelItem() passes ownership to the caller, so the item must be deleted here.
  delete t->takeTopLevelItem(i);
  return true;
}
bool LcDeleteAll(Obj c) {
  QTreeWidget* t = List(c);
  if (!t) return false;
  // Only the items go. The header and its columns stay, so the kipColumns count used by
  // LcInsertColumn remains right.
  t->clear();
  return true;
}
// Red is in the lowest byte and blue in the third: 0xFF8000 gives red 0, green 128, blue 255. The
// top byte is ignored.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
bool LcSetRole(Obj c, QPalette::ColorRole role, uint32_t colour) {
  QTreeWidget* t = List(c);
  if (!t) return false;
  // Works on a copy of the palette, so the roles set by the other colour methods are kept.
  QPalette p = t->palette();
  p.setColor(role, FromColorRef(colour));
  t->setPalette(p);
  return true;
}
bool LcSetBk(Obj c, uint32_t colour) { return LcSetRole(c, QPalette::Base, colour); }
bool LcSetTextBk(Obj c, uint32_t colour) { return LcSetRole(c, QPalette::AlternateBase, colour); }
bool LcSetText(Obj c, uint32_t colour) { return LcSetRole(c, QPalette::Text, colour); }
bool LcSetItemText(Obj c, int32_t i, int32_t sub, const char* text) {
  QTreeWidget* t = List(c);
  QTreeWidgetItem* item = Item(t, i);
  if (!item || sub < 0) return false;
  // Writing past the last column widens the tree: sub 3 in a two-column list makes four columns.
  if (sub >= t->columnCount()) t->setColumnCount(sub + 1);
  item->setText(sub, ControlText(text));
  return true;
}
// Returns the index that was current before the call, or -1 if there was none. An index without an
// item leaves the current one alone, so passing -1 just reads it.
int32_t LcSetSelectionMark(Obj c, int32_t i) {
  QTreeWidget* t = List(c);
  if (!t) return -1;
  const int32_t old = t->currentItem() ? t->indexOfTopLevelItem(t->currentItem()) : -1;
  if (QTreeWidgetItem* item = Item(t, i)) t->setCurrentItem(item);
  return old;
}
// Replaces the whole mask and returns the old one. To change one bit, a caller has to combine it
// with the bits it wants to keep.
uint32_t LcSetExStyle(Obj c, uint32_t ex) {
  QTreeWidget* t = List(c);
  if (!t) return 0;
  const uint32_t old = t->property("kipExStyle").toUInt();
  ApplyExStyle(t, ex);
  return old;
}
int32_t LcCount(Obj c) {
  QTreeWidget* t = List(c);
  return t ? t->topLevelItemCount() : 0;
}
int32_t LcMouseDown(Obj c, MouseEvent*) {
  // The list takes its clicks itself; a press sent to the view is not supported.
  if (Send<sel::MCtrlIsEnabled_t>(c) && ControlWidget(c)) RaiseFailure(-108, 0);
  return 0;
}

// Builds the tree once, as a flat list in which all rows are top-level items. It starts with the
// single column that LcInsertColumn gives to the first insertion.
QTreeWidget* LcGetList(Obj c) {
  if (auto* existing = qobject_cast<QTreeWidget*>(ControlWidget(c))) return existing;
  QWidget* parent = WidgetParent(c, false);
  if (!parent) return nullptr;
  const uint32_t style = GetField<uint32_t>(c->data, kLcStyle);
  auto* t = new QTreeWidget(parent);
  t->setRootIsDecorated(false);
  t->setColumnCount(1);
  t->setHeaderHidden((style & kListNoHeader) != 0);
  t->setSelectionMode((style & kListSingleSel) ? QAbstractItemView::SingleSelection
                                               : QAbstractItemView::ExtendedSelection);
  t->setProperty("kipStyle", style);
  t->setProperty("kipId", GetField<int32_t>(c->data, kLcId));
  ApplyExStyle(t, GetField<uint32_t>(c->data, kLcExStyle));
  Tag(t, c);
  const uint32_t handle = ObjectHandle(c);
  // Both a changed item and a clicked item send the same action, so one click on a check box can
  // send it more than once. Handlers should read the list's state and not count actions.
  QObject::connect(t, &QTreeWidget::itemChanged, t, [handle](QTreeWidgetItem*, int) {
    if (Obj self = ObjectFromHandle(handle)) Guarded([&] { Send<sel::MCtrlPerformAction_t>(self); });
  });
  QObject::connect(t, &QTreeWidget::itemClicked, t, [handle](QTreeWidgetItem*, int) {
    if (Obj self = ObjectFromHandle(handle)) Guarded([&] { Send<sel::MCtrlPerformAction_t>(self); });
  });
  AdoptWidget(c, t);
  return t;
}
}  // namespace

void InstallScrollAndListClasses() {
  ClassIndex c = kClass_MScrlBar;
  SetMethod<sel::MRespMouseDown_t>(c, &SbMouseDown);
  SetMethod<sel::MViewDraw_t>(c, &RedrawNow);
  SetMethod<sel::MViewAcceptsFirstMouse_t>(c, &True);
  SetMethod<sel::MCtrlSetRange_t>(c, &SbSetRange);
  SetMethod<sel::MCtrlSetValue_t>(c, &SbSetValue);
  SetMethod<sel::MCtrlGetValue_t>(c, &SbGetValue);
  SetMethod<sel::MScrlBarGetThumbDelta_t>(c, &SbThumb);
  SetMethod<sel::MScrlBarGetRange_t>(c, &SbGetRange);
  SetMethod<sel::MCtrlGetHandle_t>(c, &NoHandle);
  SetMethod<sel::MViewGetHandle_t>(c, &OwnWidget);

  c = kClass_MListControl;
  SetMethod<sel::NewMView_t>(c, &LcNewView);
  SetMethod<sel::NewMListControl_t>(c, &LcNew);
  SetMethod<sel::MLCInsertColumn_t>(c, &LcInsertColumn);
  SetMethod<sel::MLCInsertItem_t>(c, &LcInsertItem);
  SetMethod<sel::MLCSetCheck_t>(c, &LcSetCheck);
  SetMethod<sel::MLCDeleteItem_t>(c, &LcDeleteItem);
  SetMethod<sel::MLCDeleteAllItems_t>(c, &LcDeleteAll);
  SetMethod<sel::MLCSetBkColor_t>(c, &LcSetBk);
  SetMethod<sel::MLCSetTextBkColor_t>(c, &LcSetTextBk);
  SetMethod<sel::MLCSetTextColor_t>(c, &LcSetText);
  SetMethod<sel::MLCSetItemText_t>(c, &LcSetItemText);
  SetMethod<sel::MLCSetSelectionMark_t>(c, &LcSetSelectionMark);
  SetMethod<sel::MLCSetExtendedStyle_t>(c, &LcSetExStyle);
  SetMethod<sel::MLCGetItemCount_t>(c, &LcCount);
  SetMethod<sel::MLCGetCheck_t>(c, &LcGetCheck);
  SetMethod<sel::MLCGetList_t>(c, &LcGetList);
  SetMethod<sel::MRespMouseDown_t>(c, &LcMouseDown);
  SetMethod<sel::MViewDraw_t>(c, &RedrawNow);
  SetMethod<sel::MCtrlGetHandle_t>(c, &NoHandle);
  SetMethod<sel::MViewGetHandle_t>(c, &OwnWidget);
}

// ---- MPopup ----
namespace {
// The fields are packed: the two-byte selection at +12 is followed directly by the four-byte value
// at +14. They must be read and written with the types used in NewMPopup.
constexpr size_t kPopMenu = kControlSize, kPopOffset = kControlSize + 4, kPopSelection = kControlSize + 12,
                 kPopValueA = kControlSize + 14, kPopValueB = kControlSize + 18;

struct PopupRecord : ControlRecord {
  std::string label;
  QPointer<QComboBox> combo;
  // A copied control takes over only the label. Widget and combo stay empty in the copy, so
  // PopupHandle builds it a pair of its own.
  std::unique_ptr<ControlRecord> CopyWithoutWidget() const override {
    auto copy = std::make_unique<PopupRecord>();
    copy->label = label;
    return copy;
  }
};
PopupRecord* PopRec(Obj c) { return RecordAs<PopupRecord>(c); }

// The label over a button-face background with a shadow line at the bottom.
class PopupWidget : public QWidget {
 public:
  PopupWidget(QWidget* parent, QPoint labelAt) : QWidget(parent), labelAt_(labelAt) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Shadow));
    p.drawLine(-1, height() - 1, width(), height() - 1);
    p.setPen(palette().color(QPalette::WindowText));
    // For a label at (10, 20) the rectangle starts at (13, 17) and is 26 high, so the text is
    // centred around y = 30.
    const QRect r(labelAt_.x() + 3, labelAt_.y() - 3, width(), 20 + 6);
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, windowTitle());
  }

 private:
  QPoint labelAt_;
};

// Finds or builds the widget, and on later calls brings its visibility up to date. It needs the
// record that NewMPopup attaches and answers null without it.
void* PopupHandle(Obj c) {
  PopupRecord* r = PopRec(c);
  if (!r) return nullptr;
  if (QWidget* w = r->widget) {
    w->setVisible(Send<sel::MViewIsVisible_t>(c));
    return w;
  }
  QWidget* parent = WidgetParent(c, false);
  if (!parent) return nullptr;
  const FixPoint off = GetField<FixPoint>(c->data, kPopOffset);
  const QPoint labelAt(FixedRound(off.x), FixedRound(off.y));
  auto* w = new PopupWidget(parent, labelAt);
  w->setObjectName("MPopup");
  w->setWindowTitle(ControlText(r->label));
  auto* combo = new QComboBox(w);
  combo->setGeometry(labelAt.x() + 70, labelAt.y(), 150, combo->sizeHint().height());
  // The items: "STR" list 115, each "text" or "text|icon number", "%-%" a
  // separator.
  for (int i = 1;; ++i) {
    // Strings are numbered from 1 and the first empty one ends the list, so an empty string cannot
    // be used as a gap.
    const std::string s = ResIndString(115, static_cast<int16_t>(i));
    if (s.empty() || i > 32767) break;
    if (s == "%-%") {
      // A separator takes up an index, which keeps string number n at combo index n - 1. With "A",
      // "%-%", "B", the last is string 3, index 2 and value 3 * 0x10000.
      combo->insertSeparator(combo->count());
      continue;
    }
    // Without a bar, find() gives npos and substr() takes the whole string; "Text|12" is shown as
    // "Text".
    const size_t bar = s.find('|');
    combo->addItem(ControlText(s.substr(0, bar)), 1);
  }
  combo->setCurrentIndex(0);
  r->combo = combo;
  const uint32_t handle = ObjectHandle(c);
  // Qt emits activated only for a choice by the user, so setCurrentIndex() sends no action and no
  // flag like the scroll bar's is needed.
  QObject::connect(combo, &QComboBox::activated, combo, [handle](int) {
    if (Obj self = ObjectFromHandle(handle)) Guarded([&] { Send<sel::MCtrlPerformAction_t>(self); });
  });
  Tag(w, c);
  const int16_t sel = GetField<int16_t>(c->data, kPopSelection);
  // The selection counts from 1 and the combo from 0: 3 selects index 2, while 0 falls back to the
  // first entry.
  combo->setCurrentIndex(std::max(0, sel - 1));
  // The record gets the widget before the messages below are sent, so a handler that asks for the
  // handle again finds this one and does not build a second.
  r->widget = w;
  w->setGeometry(ControlDeviceRect(c, parent));
  w->setEnabled(Send<sel::MCtrlIsEnabled_t>(c));
  w->setVisible(Send<sel::MViewIsVisible_t>(c));
  return w;
}

// Until the combo exists the stored selection answers. Afterwards the combo does, and its index 2
// reads as 3 * 0x10000.
int32_t PopGetValue(Obj c) {
  PopupRecord* r = PopRec(c);
  if (!r || !r->combo) return GetField<int16_t>(c->data, kPopSelection) * 0x10000;
  return (r->combo->currentIndex() + 1) * 0x10000;
}
int32_t PopSetValue(Obj c, int32_t n) {
  // Builds the widget if possible, since the choice is kept in the combo; if there is no parent
  // yet, the call changes nothing.
  PopupHandle(c);
  PopupRecord* r = PopRec(c);
  if (r && r->combo) r->combo->setCurrentIndex(std::max(0, n - 1));
  return 0;
}
int32_t PopMouseDown(Obj, MouseEvent*) { return 0; }
void PopDraw(Obj c, const FixRect*, int16_t) {
  if (QWidget* w = ControlWidget(c)) w->update();
}
// Disabling the outer widget also disables the combo, which is its child. A widget built later
// gets the state in PopupHandle.
void PopSetEnabled(Obj c, bool on) {
  ControlSetEnabled(c, on);
  if (QWidget* w = ControlWidget(c)) w->setEnabled(on);
}
}  // namespace

Obj NewMPopup(ClassIndex cls, const FixRect& frame, FixPoint offset, const char* label, int32_t valueA, int16_t valueB,
              int16_t selection) {
  // The class methods have to be installed before the object is created. This runs for each new
  // popup.
  InstallControlClasses();
  Obj c = NewMViewWith(cls, frame);
  auto record = std::make_unique<PopupRecord>();
  if (label) record->label = label;
  SetRecord(c, std::move(record));
  SetField<FixPoint>(c->data, kPopOffset, offset);
  SetField<int32_t>(c->data, kPopValueA, valueA);
  SetField<int16_t>(c->data, kPopValueB, valueB);
  SetField<int16_t>(c->data, kPopSelection, selection);
  return c;
}
Obj NewMPopupFromRes(ClassIndex cls, const FixRect& frame, FixPoint offset, int32_t menu, int16_t selection,
                     const char* label) {
  Obj c = NewMPopup(cls, frame, offset, label, 0, 0, selection);
  SetField<int32_t>(c->data, kPopMenu, menu);
  return c;
}
// Asks for the handle first so that the combo gets built. The result can still be null, for
// instance before the control has a parent.
QComboBox* PopupCombo(Obj c) {
  PopupHandle(c);
  PopupRecord* r = PopRec(c);
  return r ? r->combo.data() : nullptr;
}
std::string PopupLabel(Obj c) {
  PopupRecord* r = PopRec(c);
  return r ? r->label : std::string();
}

void InstallPopupClass() {
  const ClassIndex c = kClass_MPopup;
  SetMethod<sel::MCtrlGetHandle_t>(c, &PopupHandle);
  SetMethod<sel::MCtrlGetValue_t>(c, &PopGetValue);
  SetMethod<sel::MCtrlSetValue_t>(c, &PopSetValue);
  SetMethod<sel::MCtrlSetEnabled_t>(c, &PopSetEnabled);
  SetMethod<sel::MViewSetVisible_t>(c, &ControlSetVisible);
  SetMethod<sel::MRespMouseDown_t>(c, &PopMouseDown);
  SetMethod<sel::MViewDraw_t>(c, &PopDraw);
}

}  // namespace kip
