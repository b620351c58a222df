// MTxtEdit, TextEditView, ModalWindow and ViewTreePerform.
#include "kip/views/text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "kip/app/controls.h"
#include "kip/app/dialog_widgets.h"
#include "kip/app/shell.h"
#include "kip/app/text_convert.h"
#include "kip/platform/cursor.h"
#include "kip/platform/draw_helpers.h"
#include "kip/platform/port.h"
#include "kip/platform/responder.h"
#include "kip/platform/scroll_view.h"
#include "kip/platform/window.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/views/font_window.h"

namespace kip {
namespace {

// MTxtEdit instance layout: the field record (8-byte pointer, never
// stored), flags, length limit.
constexpr size_t kRecordOff = 2, kFlagsOff = 10, kMaxLenOff = 14;

// The label font's face and pixel height.
constexpr const char* kLabelFace = "Arial";
// BecomeKey sets this height on the port and NewMTE sets it on the Qt field, so both take the
// label font from one place.
constexpr int kLabelPixels = 13;

// Tips of the fields show after a second and show again after a second.
class TipDelayStyle : public QProxyStyle {
 public:
  // With no base style given, the proxy falls back on the native default style, so every hint but
  // the two tip delays stays the platform's.
  TipDelayStyle() : QProxyStyle(nullptr) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_ToolTip_WakeUpDelay || hint == SH_ToolTip_FallAsleepDelay) return kTEToolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// Declared early because FieldFilter needs them before EditRecord, which they read, is defined.
QLineEdit* FieldOf(Obj te);
Obj OwnerOf(Obj te);

// Routes the field's presses and keys into the view tree.
class FieldFilter : public QObject {
 public:
  // The object is kept as a handle and looked up at each event. The filter belongs to the Qt
  // field, so events can still arrive when the object is gone; the lookup then gives null and the
  // event passes through untouched.
  explicit FieldFilter(Obj te) : te_(ObjectHandle(te)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* field = qobject_cast<QLineEdit*>(watched);
    Obj te = ObjectFromHandle(te_);
    if (!field || !te) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Returning false afterwards lets the field handle the press too, so Qt still places the
        // caret.
        if (me->button() == Qt::LeftButton) Press(te, field, me->position().toPoint());
        return false;
      }
      case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The field takes the key first, then the window sees it as well.
        const uint32_t handle = te_;
        // Calling event() directly bypasses event filters, so this filter is not entered again for
        // the same key as it would be through sendEvent. The key may lead to the field being
        // deleted, and this filter with it, which is why the code after it uses the local handle
        // and not te_.
        static_cast<QObject*>(field)->event(ke);
        if (ObjectFromHandle(handle)) ForwardKey(ObjectFromHandle(handle), ke);
        // The field has already had the key; answering false would make Qt deliver it a second
        // time.
        return true;
      }
      case QEvent::FocusOut: {
        // Qt has moved the focus before it sends FocusOut, so focusWidget() names the new holder.
        // Focus that went to the MDI area or to something inside it, in the same top-level window,
        // is taken back. The move stands when the new holder is another line edit, sits in another
        // window, or is null.
        const WindowAppHooks hooks = CurrentWindowAppHooks();
        QWidget* area = hooks.mdiArea ? hooks.mdiArea() : nullptr;
        QWidget* now = QApplication::focusWidget();
        if (area && now && (now == area || area->isAncestorOf(now)) && now->window() == field->window() &&
            !qobject_cast<QLineEdit*>(now))
          field->setFocus(Qt::OtherFocusReason);
        return false;
      }
      default: return false;
    }
  }

 private:
  static void Press(Obj te, QLineEdit* field, QPoint at) {
    // The owner view is made first responder before it gets the press, as if the press had landed
    // on the view itself. Without an owner, window or parent nothing is sent.
    Obj owner = OwnerOf(te);
    Obj window = owner ? Send<sel::MViewGetWindow_t>(owner) : nullptr;
    QWidget* parent = field->parentWidget();
    if (!owner || !window || !parent) return;
    // Window coordinates are the parent's client area turned upwards.
    const QPoint p = field->mapTo(parent, at);
    MouseEvent e;
    e.x = FixedFromInt(p.x());
    // Qt counts y downwards: in a parent 300 pixels high, a press 20 pixels below the top gives y
    // 280.
    e.y = FixedFromInt(parent->height() - p.y());
    e.kind = 1;
    // Changing the first responder runs view code that may free the owner, so the owner is looked
    // up again before the mouse message.
    const uint32_t ownerHandle = ObjectHandle(owner);
    CatchFailure([&] {
      Send<sel::MWinSetFirstResponder_t>(window, owner);
      if (Obj o = ObjectFromHandle(ownerHandle)) Send<sel::MRespMouseDown_t>(o, &e);
    });
  }
  static void ForwardKey(Obj te, QKeyEvent* ke) {
    Obj owner = OwnerOf(te);
    Obj window = owner ? Send<sel::MViewGetWindow_t>(owner) : nullptr;
    QWidget* host = window ? WindowHost(window) : nullptr;
    if (!host) return;
    // The window host gets a new event with the same key data. sendEvent delivers before it
    // returns and takes no ownership, so an event on the stack is enough.
    QKeyEvent copy(ke->type(), ke->key(), ke->modifiers(), ke->text(), ke->isAutoRepeat(),
                   static_cast<quint16>(ke->count()));
    QCoreApplication::sendEvent(host, &copy);
  }
  uint32_t te_;
};

// Heap record whose address is stored in the MTxtEdit instance. The field is a QPointer because Qt
// deletes the field together with its parent widget, after which it reads as null. The filter is
// owned by the field, and the owner is a handle that keeps nothing alive.
struct EditRecord {
  QPointer<QLineEdit> field;
  FieldFilter* filter = nullptr;
  uint32_t owner = 0;
};

EditRecord* RecordOf(Obj te) {
  return te ? reinterpret_cast<EditRecord*>(GetField<uintptr_t>(te->data, kRecordOff)) : nullptr;
}
// Null for a null object, for one without a record, and for one whose field Qt has already
// deleted. The MTE functions treat all three alike, as having no field.
QLineEdit* FieldOf(Obj te) {
  EditRecord* r = RecordOf(te);
  return r ? r->field.data() : nullptr;
}
Obj OwnerOf(Obj te) {
  EditRecord* r = RecordOf(te);
  return r ? ObjectFromHandle(r->owner) : nullptr;
}
uint32_t Flags(Obj te) { return GetField<uint32_t>(te->data, kFlagsOff); }
void StoreFlags(Obj te, uint32_t f) { SetField<uint32_t>(te->data, kFlagsOff, f); }

// One style for every field, owned by the application object (made again
// for a new one).
TipDelayStyle* TipStyle() {
  // QWidget::setStyle takes no ownership, so the application object is made the parent. When it is
  // deleted the QPointer turns null instead of dangling, and the next call makes a new style.
  static QPointer<TipDelayStyle> style;
  if (!style) {
    style = new TipDelayStyle;
    style->setParent(qApp);
  }
  return style.data();
}

Qt::Alignment AlignmentOf(uint32_t flags) {
  // The first of 0x80, 0x40, 0x100 present decides; none is left.
  if (flags & kTELeft) return Qt::AlignLeft | Qt::AlignVCenter;
  // With both 0x40 and 0x100 set the text is centred, because this test comes before the one for
  // right.
  if (flags & kTECenter) return Qt::AlignHCenter | Qt::AlignVCenter;
  if (flags & kTERight) return Qt::AlignRight | Qt::AlignVCenter;
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// The validator accepts digits, signs and points in any order, the empty text included: "12.5" and
// "+-." pass, "1e5" does not. setValidator takes no ownership, so the field is made the
// validator's parent.
void ApplyDigits(QLineEdit* field, bool on) {
  if (on) {
    static const QRegularExpression digits(QStringLiteral("[0-9+\\-.]*"));
    field->setValidator(new QRegularExpressionValidator(digits, field));
  } else if (const QValidator* v = field->validator()) {
    // Detached before it is deleted, because setValidator leaves the old validator alive.
    field->setValidator(nullptr);
    delete v;
  }
}

// Zero, negative and too large lengths all mean the largest limit, so a field asked for 0
// characters still takes kTEMaxLimit.
int32_t ClampLimit(int32_t n) { return n <= 0 || n > kTEMaxLimit ? kTEMaxLimit : n; }

// The widget the field goes into: a MetricsTextView's own control widget,
// else the host of the owner's window.
QWidget* ParentFor(Obj owner) {
  if (!owner) return nullptr;
  // A control widget of its own is asked for before the window, so that the field moves and clips
  // with that widget.
  if (ObjectIsKindOf(owner, kClass_MetricsTextView) && ObjectRespondsTo(owner, sel::MCtrlGetHandle))
    return static_cast<QWidget*>(Send<sel::MCtrlGetHandle_t>(owner));
  Obj window = Send<sel::MViewGetWindow_t>(owner);
  return window ? WindowHost(window) : nullptr;
}

// The rectangle in user coordinates of the current port as whole pixels
// of the parent.
QRect DeviceRect(const FixRect& r, QWidget* parent, Obj owner) {
  // The mapping goes through the current port, so callers must have the owner's view focused; the
  // view methods see to that through Framed.
  FixPoint a{}, b{};
  PortUserToDevice(r.left, r.bottom, &a);
  PortUserToDevice(r.right, r.top, &b);
  auto px = [](Fixed v) { return static_cast<int>(std::lround(FixedToDouble(v))); };
  // The user y axis may point up, so the mapped corners can come in either order. Bottom mapped to
  // 40 and top mapped to 20 give top 20 and height 20.
  const int left = std::min(px(a.x), px(b.x)), right = std::max(px(a.x), px(b.x));
  const int top = std::min(px(a.y), px(b.y)), bottom = std::max(px(a.y), px(b.y));
  // A rectangle that rounds to nothing still gets one pixel each way, so the field's geometry is
  // not empty.
  QRect out(left, top, std::max(right - left, 1), std::max(bottom - top, 1));
  // Device pixels are the window host's; another parent is mapped from it.
  Obj window = owner ? Send<sel::MViewGetWindow_t>(owner) : nullptr;
  QWidget* host = window ? WindowHost(window) : nullptr;
  // Only the position is mapped into the nested parent; the size stays as computed.
  if (host && parent && parent != host && host->isAncestorOf(parent)) out.moveTopLeft(parent->mapFrom(host, out.topLeft()));
  return out;
}

QString TextOf(const char* text, bool cForm) {
  if (cForm) return DialogText(std::string(text));
  // In the other form the first byte is the count, read unsigned so that counts above 127 do not
  // turn negative. A zero byte ends the text early: count 5 followed by "ab" and a zero gives
  // "ab".
  const size_t n = static_cast<uint8_t>(text[0]);
  const char* data = text + 1;
  return DialogText(std::string(data, strnlen(data, n)));
}

void FreeTE(Obj te) {
  if (EditRecord* r = RecordOf(te)) {
    // The QPointer is null if the parent widget has already deleted the field, which avoids a
    // second delete.
    if (QLineEdit* field = r->field.data()) delete field;  // the filter and the validator are its children
    delete r;
    SetField<uintptr_t>(te->data, kRecordOff, 0);
  }
  // The inherited Free comes last, since the instance data holding the record pointer must still
  // be there for the steps above.
  SendAs<sel::Free_t>(kClass_Object, te);
}

// ---- TextEditView ----

Obj Control(Obj v) { return GetObjField(v->data, kTEViewControlOffset); }
// The view's own copy, used to create the control and to answer for it before it exists.
// Justifying and activating change the control's flags and leave this copy as it was.
uint32_t ViewFlags(Obj v) { return GetField<uint32_t>(v->data, kTEViewFlagsOffset); }
void SetChanged(Obj v, bool on) { SetField<uint8_t>(v->data, kTEViewChangedOffset, on ? 1 : 0); }

// Runs fn with the view focused and the port synchronised; a failure
// unfocuses the view and passes on.
template <typename Fn>
void Framed(Obj v, bool sync, Fn fn) {
  // Focus and unfocus are paired on both ways out, the normal one and the failing one. Work that
  // turns user coordinates into pixels, such as DeviceRect, belongs inside fn.
  Send<sel::MViewFocus_t>(v);
  try {
    FailFrame frame;
    if (sync) PortSync();
    fn();
  } catch (...) {
    Send<sel::MViewUnfocus_t>(v);
    throw;
  }
  Send<sel::MViewUnfocus_t>(v);
}

// No control is made here; the view only remembers bounds, flags and length limit until BecomeKey
// builds the control from them. Until then a text set on the view is dropped, and a text asked for
// is empty. Null bounds are stored as an all-zero rectangle.
Obj NewTEView(ClassIndex cls, const FixRect* frame, const FixRect* bounds, uint32_t flags) {
  Obj v = Send<sel::NewMView_t>(cls, frame);
  SetObjField(v->data, kTEViewControlOffset, nullptr);
  SetField<FixRect>(v->data, kTEViewBoundsOffset, bounds ? *bounds : FixRect{});
  SetField<uint32_t>(v->data, kTEViewFlagsOffset, flags);
  SetField<int16_t>(v->data, kTEViewMaxLenOffset, kTEDefaultMaxLen);
  SetChanged(v, false);
  if (Obj cursor = Send<sel::FindMCursorNamed_t>(kClass_MCursor, "IBeam")) Send<sel::MViewSetCursor_t>(v, cursor);
  return v;
}

void FreeTEView(Obj v) {
  Obj te = Control(v);
  // The pointer is cleared before the release, so code reached while the control is freed finds
  // the view without one.
  SetObjField(v->data, kTEViewControlOffset, nullptr);
  if (te) ObjectRelease(te);
  SendAs<sel::Free_t>(kClass_ApexView, v);
}

// The first call creates the control, which needs the window's host widget as parent; later calls
// find it and at most activate it.
void BecomeKey(Obj v) {
  Framed(v, true, [&] {
    if (!Control(v)) {
      PortSetTextFont(kLabelFace, FixedFromInt(kLabelPixels));
      const FixRect bounds = GetField<FixRect>(v->data, kTEViewBoundsOffset);
      Obj te = NewMTE(bounds, ViewFlags(v), GetField<int16_t>(v->data, kTEViewMaxLenOffset), v);
      // FreeTEView gives up the reference taken here.
      SetObjField(v->data, kTEViewControlOffset, ObjectRetain(te));
    }
    Obj window = Send<sel::MViewGetWindow_t>(v);
    // Only the window's first responder takes the keyboard. ModalWindow sends this message through
    // its whole view tree, so otherwise each text view would take the focus from the one before.
    if (window && Send<sel::MWinGetFirstResponder_t>(window) == v) MTEActivate(Control(v));
  });
}

// Answers the view's handle for a hit and 0 for a miss or a view without a control. The point
// comes in window coordinates and is converted to the view's. The edges count as inside: with
// bounds from 0 to 100, x 100 still hits.
int32_t TEMouseDown(Obj v, MouseEvent* e) {
  if (!Control(v)) return 0;
  FixPoint p{};
  Send<sel::MViewPointFromView_t>(v, nullptr, e->x, e->y, &p);
  const FixRect b = GetField<FixRect>(v->data, kTEViewBoundsOffset);
  if (p.x < b.left || p.x > b.right || p.y < b.bottom || p.y > b.top) return 0;
  return static_cast<int32_t>(ObjectHandle(v));
}

// The Qt field does the typing; here the view is just marked as changed, whatever the key was,
// arrow keys included.
void TEKeyDown(Obj v, int32_t) {
  if (!Control(v)) return;
  SetChanged(v, true);
}

// Runs one control function in the view's frame. The changed mark is set after it, so a failure
// that passes out of Framed leaves the mark alone, while a cut, paste or delete that alters
// nothing still sets it.
void Forward(Obj v, void (*fn)(Obj), bool changes) {
  Obj te = Control(v);
  if (!te) return;
  Framed(v, true, [&] { fn(te); });
  if (changes) SetChanged(v, true);
}

void Install() {
  InstallControlClasses();
  InstallScrollViewClasses();

  const ClassIndex m = kClass_MTxtEdit;
  SetMethod<sel::Free_t>(m, &FreeTE);

  const ClassIndex c = kClass_TextEditView;
  SetMethod<sel::NewTextEditView_t>(c, &NewTEView);
  SetMethod<sel::Free_t>(c, &FreeTEView);
  SetMethod<sel::MRespAcceptsFirstResponder_t>(c, [](Obj) { return true; });
  // Before the control exists the view still accepts, and BecomeKey activates the control later if
  // the view is first responder by then.
  SetMethod<sel::MRespBecomeFirstResponder_t>(c, [](Obj v) {
    if (Control(v)) Framed(v, true, [&] { MTEActivate(Control(v)); });
    return true;
  });
  SetMethod<sel::MRespResignFirstResponder_t>(c, [](Obj v) {
    if (Control(v)) Framed(v, true, [&] { MTEDeactivate(Control(v)); });
    return true;
  });
  SetMethod<sel::MRespKeyDown_t>(c, &TEKeyDown);
  SetMethod<sel::MRespMouseDown_t>(c, &TEMouseDown);
  SetNullMethod<sel::MRespMouseUp_t>(c);
  SetMethod<sel::MRespIdle_t>(c, [](Obj) -> int32_t { return 0; });
  SetMethod<sel::MViewBecomeKey_t>(c, &BecomeKey);
  // The control is deactivated but kept, so its text survives until the window becomes key again.
  SetMethod<sel::MViewResignKey_t>(c, [](Obj v) { Forward(v, &MTEDeactivate, false); });
  // 32767 is the largest int16_t; MTESetSelection cuts it to the text's length, which selects
  // everything.
  SetMethod<sel::DoSelectAll_t>(c, [](Obj v, int32_t, int16_t) { Send<sel::TEViewSetSelection_t>(v, 0, 32767); });
  SetMethod<sel::TEViewAllocated_t>(c, [](Obj v) { return Control(v) != nullptr; });
  SetMethod<sel::TEViewHasChanged_t>(c, [](Obj v) { return GetField<uint8_t>(v->data, kTEViewChangedOffset) != 0; });
  SetMethod<sel::TEViewActivate_t>(c, [](Obj v) { Forward(v, &MTEActivate, false); });
  SetMethod<sel::TEViewDeactivate_t>(c, [](Obj v) { Forward(v, &MTEDeactivate, false); });
  SetMethod<sel::TEViewCut_t>(c, [](Obj v) { Forward(v, &MTECut, true); });
  SetMethod<sel::TEViewCopy_t>(c, [](Obj v) { Forward(v, &MTECopy, false); });
  SetMethod<sel::TEViewPaste_t>(c, [](Obj v) { Forward(v, &MTEPaste, true); });
  SetMethod<sel::TEViewDelete_t>(c, [](Obj v) { Forward(v, &MTEDelete, true); });
  SetMethod<sel::TEViewIsActive_t>(c, [](Obj v) { return Control(v) ? MTEIsActive(Control(v)) : false; });
  SetMethod<sel::TEViewGetSelection_t>(c, [](Obj v, int16_t* s, int16_t* e) {
    if (Control(v)) MTEGetSelection(Control(v), s, e);
  });
  SetMethod<sel::TEViewSetSelection_t>(c, [](Obj v, int16_t s, int16_t e) {
    if (Obj te = Control(v)) Framed(v, true, [&] { MTESetSelection(te, s, e); });
  });
  SetMethod<sel::TEViewGetText_t>(c, [](Obj v, char* buffer, int32_t* length, bool cForm) {
    Obj te = Control(v);
    // A zero first byte is an empty text in both forms: the terminator of a C string and a count
    // of 0.
    if (!te) {
      if (buffer) buffer[0] = 0;
      if (length) *length = 0;
      return;
    }
    Framed(v, false, [&] { MTEGetText(te, buffer, length, cForm); });
  });
  SetMethod<sel::TEViewSetText_t>(c, [](Obj v, const char* text, bool cForm) {
    Obj te = Control(v);
    if (!te) return;
    Framed(v, true, [&] { MTESetText(te, text, cForm); });
    // Text set by the program counts as unchanged; edits made after it set the mark again.
    SetChanged(v, false);
  });
  SetMethod<sel::TEViewSetJustify_t>(c, [](Obj v, uint32_t a) {
    if (Obj te = Control(v)) Framed(v, true, [&] { MTESetJustify(te, a); });
  });
  SetMethod<sel::TEViewSetEditBounds_t>(c, [](Obj v, const FixRect* r) {
    if (!r) return;
    // Stored even without a control, since BecomeKey creates the control with these bounds.
    SetField<FixRect>(v->data, kTEViewBoundsOffset, *r);
    if (Obj te = Control(v)) Framed(v, true, [&] { MTESetRect(te, *r); });
  });
  SetMethod<sel::TEViewSetMaxLen_t>(c, [](Obj v, int32_t n) {
    // Clamped before it is narrowed to 16 bits: 70000 would otherwise be stored as 4464.
    const int16_t stored = static_cast<int16_t>(std::clamp<int32_t>(n, 0, kTEMaxLimit));
    SetField<int16_t>(v->data, kTEViewMaxLenOffset, stored);
    if (Obj te = Control(v)) MTESetMaxLen(te, stored);
  });
  // The control's flags are the live ones and include the active bit, so they win over the view's
  // copy once the control exists.
  SetMethod<sel::TEViewGetFlags_t>(c, [](Obj v) { return Control(v) ? MTEGetFlags(Control(v)) : ViewFlags(v); });
  SetMethod<sel::TEViewSetFlags_t>(c, [](Obj v, uint32_t f) {
    SetField<uint32_t>(v->data, kTEViewFlagsOffset, f);
    if (Obj te = Control(v)) MTESetFlags(te, f);
  });
  SetMethod<sel::TEViewAddToolTip_t>(c, [](Obj v, const char16_t* text) {
    if (Obj te = Control(v)) MTEAddToolTip(te, text);
  });

  const ClassIndex w = kClass_ModalWindow;
  SetMethod<sel::NewModalWindow_t>(w, [](ClassIndex cls) { return Send<sel::NewMWindow_t>(cls, nullptr); });
  SetMethod<sel::MWinBecomeKey_t>(w, [](Obj win) {
    // The inherited step runs first and the views are told afterwards. Resigning goes the other
    // way round, so the views are told while the window has yet to do its inherited resigning.
    SendAs<sel::MWinBecomeKey_t>(kClass_ApexWindow, win);
    ViewTreePerform(Send<sel::MWinGetContentView_t>(win), sel::MViewBecomeKey);
  });
  SetMethod<sel::MWinResignKey_t>(w, [](Obj win) {
    ViewTreePerform(Send<sel::MWinGetContentView_t>(win), sel::MViewResignKey);
    SendAs<sel::MWinResignKey_t>(kClass_ApexWindow, win);
  });
}

// Loops of the RunModal calls now running without an Application, innermost last; StopModal ends
// the last one.
std::vector<QEventLoop*>& LocalLoops() {
  static std::vector<QEventLoop*> loops;
  return loops;
}

}  // namespace

// ---- MTxtEdit ----

Obj NewMTE(const FixRect& rect, uint32_t flags, int32_t maxLength, Obj owner) {
  // Creates the field under the widget ParentFor picks and ties the two objects together through
  // an EditRecord. The owner's view must be focused, because the rectangle is read in the current
  // port's coordinates.
  Obj te = Send<sel::New_t>(kClass_MTxtEdit);
  QWidget* parent = ParentFor(owner);
  if (!parent) {
    // Freed before the failure is raised, since control does not come back from there and the
    // object would be lost.
    ObjectFree(te);
    RaiseFailure(kFailNoMemory, 0);
  }
  auto* field = new QLineEdit(parent);
  field->setGeometry(DeviceRect(rect, parent, owner));
  field->setAlignment(AlignmentOf(flags));
  field->setFrame((flags & kTESunken) != 0);
  field->setStyle(TipStyle());
  if (!(flags & kTEDefaultFont)) {
    QFont font(QString::fromLatin1(kLabelFace));
    font.setPixelSize(kLabelPixels);
    font.setWeight(QFont::Normal);
    field->setFont(font);
  } else {
    field->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  }
  ApplyDigits(field, (flags & kTEDigitsOnly) != 0);
  const int32_t limit = ClampLimit(maxLength);
  field->setMaxLength(limit);
  auto* record = new EditRecord;
  record->field = field;
  record->owner = ObjectHandle(owner);
  record->filter = new FieldFilter(te);
  // As a child of the field the filter is deleted with it, whether FreeTE or the parent widget
  // deletes the field.
  record->filter->setParent(field);
  field->installEventFilter(record->filter);
  // A child added to a widget that is already visible stays hidden until it is shown.
  field->show();
  SetField<uintptr_t>(te->data, kRecordOff, reinterpret_cast<uintptr_t>(record));
  StoreFlags(te, flags);
  // The stored limit can differ from the field's: a maxLength of 0 is kept as 0 here, while the
  // field was given kTEMaxLimit.
  SetField<int16_t>(te->data, kMaxLenOff, static_cast<int16_t>(std::clamp<int32_t>(maxLength, 0, kTEMaxLimit)));
  return te;
}

QLineEdit* MTEField(Obj te) { return FieldOf(te); }

void MTESetRect(Obj te, const FixRect& rect) {
  QLineEdit* field = FieldOf(te);
  if (!field) return;
  field->setGeometry(DeviceRect(rect, field->parentWidget(), OwnerOf(te)));
  // The text scrolls to show the selection again.
  const int start = field->selectionStart(), length = field->selectedText().size();
  const int cursor = field->cursorPosition();
  field->setCursorPosition(0);
  if (start >= 0) field->setSelection(start, length);
  else field->setCursorPosition(cursor);
  field->update();
}

// Replaces the whole text, which Qt cuts to the field's maximum length. A null text leaves the
// field as it is.
void MTESetText(Obj te, const char* text, bool cForm) {
  QLineEdit* field = FieldOf(te);
  if (!field || !text) return;
  field->setText(TextOf(text, cForm));
}

std::string MTEText(Obj te) {
  QLineEdit* field = FieldOf(te);
  return field ? field->text().toStdString() : std::string();
}

// The buffer must hold kTECFormSize bytes in the C form, or kTEPFormMax plus the count byte in the
// other. Without a buffer just the length is answered.
void MTEGetText(Obj te, char* buffer, int32_t* outLength, bool cForm) {
  QLineEdit* field = FieldOf(te);
  if (!buffer) {
    if (outLength) *outLength = field ? static_cast<int32_t>(field->text().size()) : 0;
    return;
  }
  const std::string text = field ? field->text().toStdString() : std::string();
  // A text too long for the form is cut at a code-point boundary (never
  // answered empty, which a caller could write back); the length reported
  // is the whole text's.
  const size_t room = cForm ? kTECFormSize - 1 : kTEPFormMax;
  const size_t n = Utf8CutLength(text, room);
  if (cForm) {
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  } else {
    buffer[0] = static_cast<char>(n);
    std::memcpy(buffer + 1, text.data(), n);
  }
  // This may be larger than the number of bytes copied, which is how a caller can tell that the
  // text was cut.
  if (outLength) *outLength = static_cast<int32_t>(text.size());
}

void MTEGetSelection(Obj te, int16_t* start, int16_t* end) {
  QLineEdit* field = FieldOf(te);
  if (!field) return;
  // Without a selection start and end are both the caret's position. Without a field the outputs
  // are left untouched.
  int s = field->cursorPosition(), e = s;
  if (field->hasSelectedText()) {
    s = field->selectionStart();
    e = field->selectionEnd();
  }
  // Capped before narrowing: position 40000 would otherwise come out as -25536.
  if (start) *start = static_cast<int16_t>(std::min(s, 32767));
  if (end) *end = static_cast<int16_t>(std::min(e, 32767));
}

void MTESetSelection(Obj te, int16_t start, int16_t end) {
  QLineEdit* field = FieldOf(te);
  if (!field) return;
  const int size = static_cast<int>(field->text().size());
  // A negative start selects nothing (the caret goes to the end, as a
  // native field does); positions past the end stop at it.
  if (start < 0) {
    field->setCursorPosition(size);
    return;
  }
  const int s = std::min<int>(start, size);
  // A negative end means the end of the text, so 0 and -1 select all of it.
  const int e = end < 0 ? size : std::min<int>(end, size);
  // In "hello", 1 and 3 select "el", and 3 and 3 just place the caret. With 3 and 1 the length is
  // -2, which Qt takes as a selection made backwards, leaving the caret at 1.
  if (s == e) field->setCursorPosition(s);
  else if (s < e) field->setSelection(s, e - s);
  else field->setSelection(s, e - s);
}

void MTESetMaxLen(Obj te, int32_t n) {
  if (!te) return;
  // The stored value is clamped to 0 and up, while the field reads 0 as the largest limit. A text
  // already longer than the new limit is cut by Qt.
  SetField<int16_t>(te->data, kMaxLenOff, static_cast<int16_t>(std::clamp<int32_t>(n, 0, kTEMaxLimit)));
  if (QLineEdit* field = FieldOf(te)) field->setMaxLength(ClampLimit(n));
}
int32_t MTEGetMaxLen(Obj te) { return te ? GetField<int16_t>(te->data, kMaxLenOff) : 0; }

uint32_t MTEGetFlags(Obj te) { return te ? Flags(te) : 0; }

// The new flags replace the old ones whole, active bit included. On the field itself just the
// digits bit takes effect here; NewMTE reads the frame and font bits.
void MTESetFlags(Obj te, uint32_t flags) {
  if (!te) return;
  StoreFlags(te, flags);
  if (QLineEdit* field = FieldOf(te)) ApplyDigits(field, (flags & kTEDigitsOnly) != 0);
}

void MTESetJustify(Obj te, uint32_t alignment) {
  // Exactly one of the three alignment values is accepted; 0 or a combination is ignored.
  if (!te || (alignment != kTECenter && alignment != kTELeft && alignment != kTERight)) return;
  // Qt fields change alignment in place: text, selection and focus stay.
  if (QLineEdit* field = FieldOf(te)) field->setAlignment(AlignmentOf(alignment));
  // The old alignment bits must go first: with left still set beside centre, AlignmentOf would
  // pick left.
  StoreFlags(te, (Flags(te) & ~kTEAlignMask) | alignment);
}

void MTEActivate(Obj te) {
  if (!te) return;
  StoreFlags(te, Flags(te) | kTEActive);
  if (QLineEdit* field = FieldOf(te)) field->setFocus(Qt::OtherFocusReason);
}
void MTEDeactivate(Obj te) {
  if (!te) return;
  StoreFlags(te, Flags(te) & ~kTEActive);
  QLineEdit* field = FieldOf(te);
  // The focus moves to the parent only if this field holds it, so deactivating does not take the
  // focus from another widget.
  if (field && field->parentWidget() && field->hasFocus()) field->parentWidget()->setFocus(Qt::OtherFocusReason);
}
// Answers from the flag set by MTEActivate and MTEDeactivate, not from Qt's focus.
bool MTEIsActive(Obj te) { return te && (Flags(te) & kTEActive) != 0; }

void MTECut(Obj te) {
  if (QLineEdit* f = FieldOf(te)) f->cut();
}
void MTECopy(Obj te) {
  if (QLineEdit* f = FieldOf(te)) f->copy();
}
void MTEPaste(Obj te) {
  if (QLineEdit* f = FieldOf(te)) f->paste();
}
void MTEDelete(Obj te) {
  // Deletes the selection or, when there is none, the character after the caret.
  if (QLineEdit* f = FieldOf(te)) f->del();
}

// The point is in whole-screen coordinates, y down, as mapToGlobal gives them. The right and
// bottom ends are outside: a field at x 50 and 100 wide holds 50 to 149.
bool MTEPtInContent(Obj te, Fixed x, Fixed y) {
  QLineEdit* field = FieldOf(te);
  if (!field) return false;
  const QPoint p(static_cast<int>(std::lround(FixedToDouble(x))), static_cast<int>(std::lround(FixedToDouble(y))));
  return QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(p);
}

void MTEAddToolTip(Obj te, const char16_t* text) {
  QLineEdit* field = FieldOf(te);
  if (!field || !text) return;
  field->setToolTip(QString::fromUtf16(text));
}

// ---- TextEditView helpers ----

std::string TEViewText(Obj view) {
  Obj te = view ? Control(view) : nullptr;
  return te ? MTEText(te) : std::string();
}
Obj TEViewControl(Obj view) { return view ? Control(view) : nullptr; }

// Calls the selector on the view and then on everything below it, parents first. Views that do not
// respond are passed over, but their subviews are still visited.
void ViewTreePerform(Obj view, Selector selector) {
  if (!view) return;
  if (ObjectRespondsTo(view, selector)) {
    using Fn = void (*)(Obj);
    // The method is called with the view as its one argument and no result, so selectors with
    // further arguments must not be passed.
    reinterpret_cast<Fn>(MethodLookup(ObjectGetClass(view), selector))(view);
  }
  // Handles are collected before any subview is called, since a call may change the list or free a
  // sibling; a freed one comes back as null and is skipped.
  std::vector<uint32_t> subs;
  if (Obj list = Send<sel::MViewGetSubviews_t>(view))
    for (int32_t i = 0; i < MListSize(list); ++i) subs.push_back(ObjectHandle(MListAt(list, i)));
  for (uint32_t h : subs) ViewTreePerform(ObjectFromHandle(h), selector);
}

int RunModal(Obj window) {
  QWidget* host = window ? WindowHost(window) : nullptr;
  if (!host) return 0;
  // A running Application does the modal loop itself; the local loop below serves when there is
  // none. A window without a host answers 0 at once.
  if (Application* app = Application::Instance()) return app->RunModalFor(host);
  QEventLoop loop;
  LocalLoops().push_back(&loop);
  // Set before show, because Qt does not apply a new modality to a window that is already visible.
  host->setWindowModality(Qt::ApplicationModal);
  host->show();
  // If the window is destroyed without StopModal, the loop ends with 0 instead of running on. The
  // loop is also the connection's context, so the connection goes when the loop does.
  QObject::connect(host, &QObject::destroyed, &loop, [&loop] { loop.exit(0); });
  const int code = loop.exec();
  LocalLoops().erase(std::find(LocalLoops().begin(), LocalLoops().end(), &loop));
  return code;
}

void StopModal(int code) {
  if (Application* app = Application::Instance()) return app->StopModal(code);
  // exit() only marks the loop to end; RunModal answers the code once control is back in that
  // loop. With no loop running nothing happens.
  if (!LocalLoops().empty()) LocalLoops().back()->exit(code);
}

void InstallTextEditClasses() {
  static std::once_flag once;
  // Later calls do nothing, and a call from another thread waits until the first has finished.
  std::call_once(once, Install);
}

}  // namespace kip
