// MControl (class 46): the base of the controls.
#include <QAbstractButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWidget>
#include <mutex>
#include <vector>

#include "controls/control_internal.h"
#include "kip/platform/application.h"
#include "kip/platform/coords.h"
#include "kip/platform/responder.h"
#include "kip/platform/window.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"

namespace kip {

// Gives all controls their shared behaviour: an object's data holds an action, a target handle,
// flags and a pointer to a record, and the record owns the Qt widget. A widget handed to
// AdoptWidget is stored in that record, and SyncWidget then copies place, enabled state and
// visibility from the view to it. CtrlPerformAction sends the action to the target or, without
// one, along the responder chains. Install fills in MControl's methods before it runs the subclass
// installers.
ControlRecord::~ControlRecord() {
  // QPointer turns null when Qt deletes the widget with its parent, so the widget is not deleted a
  // second time here.
  if (widget) delete widget.data();
}
// A plain record holds nothing but the widget, so its copy without the widget is an empty record.
std::unique_ptr<ControlRecord> ControlRecord::CopyWithoutWidget() const { return std::make_unique<ControlRecord>(); }

ControlRecord* Record(Obj c) { return GetField<ControlRecord*>(c->data, kCtrlRecord); }
ControlRecord* EnsureRecord(Obj c) {
  if (!Record(c)) SetRecord(c, std::make_unique<ControlRecord>());
  return Record(c);
}
void SetRecord(Obj c, std::unique_ptr<ControlRecord> record) {
  // The object's field is the record's only owner. Replacing a record therefore also destroys the
  // widget of the old one, even when the new record is null.
  delete Record(c);
  SetField<ControlRecord*>(c->data, kCtrlRecord, record.release());
}

uint16_t CtrlFlags(Obj c) { return GetField<uint16_t>(c->data, kCtrlFlags); }
bool IsControl(Obj v) { return v && ObjectIsKindOf(v, kClass_MControl); }

QWidget* ControlWidget(Obj c) {
  // This lookup makes nothing: the result is null for a view that is no control, for a missing
  // record and for a widget Qt has already destroyed.
  if (!IsControl(c)) return nullptr;
  ControlRecord* r = Record(c);
  return r ? r->widget.data() : nullptr;
}

QWidget* ControlEnsureWidget(Obj c) {
  if (!IsControl(c)) return nullptr;
  if (QWidget* w = ControlWidget(c)) return w;
  // Buttons, scroll bars and list controls keep their widget out of the
  // handle getter; the others make it there.
  if (ObjectIsKindOf(c, kClass_MButton)) return ButtonWidget(c);
  if (ObjectIsKindOf(c, kClass_MScrlBar)) return ScrollBarWidget(c);
  if (ObjectIsKindOf(c, kClass_MListControl)) return Send<sel::MLCGetList_t>(c);
  // The base getter only returns a widget that exists, so a class without a getter of its own can
  // still give null here and callers have to check.
  return static_cast<QWidget*>(Send<sel::MCtrlGetHandle_t>(c));
}

QWidget* WidgetParent(Obj c, bool useControlParent) {
  Obj sup = Send<sel::MViewGetSuperview_t>(c);
  // When the superview control cannot supply a widget, the window's host is used instead.
  if (useControlParent && IsControl(sup))
    if (QWidget* w = ControlEnsureWidget(sup)) return w;
  Obj window = Send<sel::MViewGetWindow_t>(c);
  return window ? WindowHost(window) : nullptr;
}

QRect ControlDeviceRect(Obj c, QWidget* parent) {
  Obj sup = Send<sel::MViewGetSuperview_t>(c);
  // The frame is used without turning y round. With left 10, bottom 0, right 34 and top 24 in
  // pixels the result is x 10, y 0, 24 wide and 24 high.
  if (IsControl(sup) && parent && parent == ControlWidget(sup)) {
    const FixRect f = MViewFrame(c);
    return QRect(PixelRound(f.left), PixelRound(f.bottom), std::max(0, PixelRound(f.right - f.left)),
                 std::max(0, PixelRound(f.top - f.bottom)));
  }
  Obj window = Send<sel::MViewGetWindow_t>(c);
  QWidget* host = window ? WindowHost(window) : nullptr;
  if (!host) return QRect();
  FixRect wr;
  Send<sel::MViewRectToView_t>(c, nullptr, MViewBounds(c), &wr);
  const int h = host->height();
  const int left = PixelRound(wr.left), right = PixelRound(wr.right);
  // The view's y grows upwards and Qt's downwards, so both edges are subtracted from the host's
  // height: with height 400, top 390 and bottom 370 become 10 and 30, a widget 20 high. Each edge
  // is rounded before the size is taken, so controls that share an edge meet without a gap.
  const int top = h - PixelRound(wr.top), bottom = h - PixelRound(wr.bottom);
  QRect r(left, top, std::max(0, right - left), std::max(0, bottom - top));
  // mapFrom needs the host to be an ancestor of the parent, hence the test.
  if (parent && parent != host && host->isAncestorOf(parent)) r.moveTopLeft(parent->mapFrom(host, r.topLeft()));
  return r;
}

void SyncWidget(Obj c) {
  QWidget* w = ControlWidget(c);
  if (!w) return;
  w->setGeometry(ControlDeviceRect(c, w->parentWidget()));
  w->setEnabled(Send<sel::MCtrlIsEnabled_t>(c));
  w->setVisible(Send<sel::MViewIsVisible_t>(c));
}

void AdoptWidget(Obj c, QWidget* widget) {
  // The record must hold the widget before SyncWidget runs, because SyncWidget looks it up there.
  EnsureRecord(c)->widget = widget;
  SyncWidget(c);
}

namespace {

// The target is stored as a handle, so one that has been freed resolves to null instead of leaving
// a dangling pointer.
Obj Target(Obj c) { return ObjectFromHandle(GetField<uint32_t>(c->data, kCtrlTarget)); }

// ---- selectors ----
Obj CtrlNewMControl(ClassIndex) { return nullptr; }
Obj CtrlNewMView(ClassIndex cls, const FixRect* frame) {
  // Runs MView's constructor directly but passes on cls, the class that was asked for.
  Obj c = SendAs<sel::NewMView_t>(kClass_MView, cls, frame);
  if (frame) Send<sel::MViewSetDrawOrigin_t>(c, frame->left, frame->bottom);
  // The whole flag word is written: a new control starts enabled with every other flag clear.
  SetField<uint16_t>(c->data, kCtrlFlags, kCtrlEnabled);
  return c;
}
Selector CtrlGetAction(Obj c) { return GetField<int32_t>(c->data, kCtrlAction); }
Obj CtrlGetTarget(Obj c) { return Target(c); }
bool CtrlTestFlag(Obj c, uint16_t mask) { return (CtrlFlags(c) & mask) != 0; }
void CtrlSetFlag(Obj c, uint16_t mask, int32_t on) {
  const uint16_t f = CtrlFlags(c);
  // Only the low byte of on counts, so 1 sets the mask's bits and 0x100 clears them.
  SetField<uint16_t>(c->data, kCtrlFlags, (on & 0xFF) ? (f | mask) : (f & ~mask));
}
bool CtrlIsContinuous(Obj c) { return Send<sel::MCtrlTestFlag_t>(c, uint16_t{kCtrlContinuous}); }
bool CtrlIsEnabled(Obj c) { return Send<sel::MCtrlTestFlag_t>(c, uint16_t{kCtrlEnabled}); }
void CtrlSetContinuous(Obj c, bool on) { Send<sel::MCtrlSetFlag_t>(c, uint16_t{kCtrlContinuous}, int32_t{on}); }
void CtrlSetTarget(Obj c, Obj target) {
  Obj old = Target(c);
  // Retaining first keeps the object alive when the same target is set again and the old reference
  // was its last.
  if (target) ObjectRetain(target);
  SetField<uint32_t>(c->data, kCtrlTarget, ObjectHandle(target));
  if (old) ObjectRelease(old);
}
void CtrlSetAction(Obj c, Selector action) { SetField<int32_t>(c->data, kCtrlAction, action); }
void* CtrlGetHandle(Obj c) { return ControlWidget(c); }
// Asking by message lets a class that overrides the control's handle getter answer for the view's
// getter too.
void* CtrlViewHandle(Obj c) { return Send<sel::MCtrlGetHandle_t>(c); }
void CtrlTakeValueFrom(Obj c, Obj other) { Send<sel::MCtrlSetValue_t>(c, Send<sel::MCtrlGetValue_t>(other)); }

void CtrlPerformAction(Obj c) {
  const Selector action = CtrlGetAction(c);
  // An action outside the selector table, zero and negative values included, means that nothing is
  // sent.
  if (action <= 0 || action >= kSelectorCount) return;
  // The action may free the control, so a reference is held until the method returns.
  HeldRef hold(c);
  const int32_t argument = static_cast<int32_t>(ObjectHandle(c));
  const int16_t modifiers = static_cast<int16_t>(AppModifiers());
  if (const uint32_t handle = GetField<uint32_t>(c->data, kCtrlTarget)) {
    // A target freed while set receives nothing (and nobody else does in
    // its place).
    Obj target = ObjectFromHandle(handle);
    if (!target) return;
    HeldRef holdTarget(target);
    // The method table is called directly below, so the target must be known to have the method. A
    // responder without it can still have the command tried by MRespTryToPerform.
    if (ObjectRespondsTo(target, action)) {
      reinterpret_cast<ResponderCommandFn>(ClassMethodAt(target->classIndex, action))(target, argument, modifiers);
    } else if (ObjectIsKindOf(target, kClass_MRespond)) {
      MRespTryToPerform(target, action, argument, modifiers);
    }
    return;
  }
  // Without a target the key window's first responder is tried, then the main window's, and the
  // application last. The first one that performs the action ends the search.
  for (Obj w : {AppKeyWindow(), AppMainWindow()})
    if (w)
      if (Obj first = Send<sel::MWinGetFirstResponder_t>(w); first && MRespTryToPerform(first, action, argument, modifiers))
        return;
  MRespTryToPerform(ApplicationObject(), action, argument, modifiers);
}

}  // namespace

void ControlSetEnabled(Obj c, bool on) {
  if (CtrlIsEnabled(c) == on) return;
  Send<sel::MCtrlSetFlag_t>(c, uint16_t{kCtrlEnabled}, int32_t{on});
  Send<sel::MViewDisplay_t>(c, nullptr, int16_t{0});
  if (QWidget* w = ControlWidget(c)) w->setEnabled(on);
}

void ControlSetVisible(Obj c, bool on) {
  // SendAs reaches MView's version; a plain Send would go by the object's class and could end up
  // in this function again.
  SendAs<sel::MViewSetVisible_t>(kClass_MView, c, on);
  // The widget follows what the view answers afterwards, not the argument.
  if (QWidget* w = ControlEnsureWidget(c)) w->setVisible(Send<sel::MViewIsVisible_t>(c));
}

// Moving and sizing need the widget: it is made here when it can be.
void ControlSizeTo(Obj c, Fixed w, Fixed h) {
  SendAs<sel::MViewSizeTo_t>(kClass_MView, c, w, h);
  Send<sel::MViewInvalidate_t>(c, nullptr);
  ControlEnsureWidget(c);
  // Does nothing when no widget could be made.
  SyncWidget(c);
}

void ControlMoveTo(Obj c, Fixed x, Fixed y) {
  SendAs<sel::MViewMoveTo_t>(kClass_MView, c, x, y);
  ControlEnsureWidget(c);
  SyncWidget(c);
}

Obj ControlClone(Obj c) {
  Obj copy = SendAs<sel::Clone_t>(kClass_MView, c);
  // SetRecord deletes whatever the field holds, so a pointer taken over from the original must be
  // cleared first or the original would lose its record.
  SetField<ControlRecord*>(copy->data, kCtrlRecord, nullptr);
  if (ControlRecord* r = Record(c)) SetRecord(copy, r->CopyWithoutWidget());
  // Each control releases its target in ControlFree, so the copy needs a reference of its own.
  if (Obj t = Target(c)) ObjectRetain(t);
  return copy;
}

void ControlFree(Obj c) {
  // Target and record are read before MView's Free ends the object. The fields are cleared before
  // the record goes, so code that runs while the widget is destroyed finds neither of them.
  Obj target = Target(c);
  ControlRecord* record = Record(c);
  SetField<ControlRecord*>(c->data, kCtrlRecord, nullptr);
  SetField<uint32_t>(c->data, kCtrlTarget, 0);
  delete record;  // deletes the widget
  SendAs<sel::Free_t>(kClass_MView, c);
  if (target) ObjectRelease(target);
}

void ControlTreeClearTargets(Obj view) {
  if (!view) return;
  if (IsControl(view)) Send<sel::MCtrlSetTarget_t>(view, static_cast<Obj>(nullptr));
  if (Obj list = Send<sel::MViewGetSubviews_t>(view)) {
    // Clearing a target can release views and change the list. The walk therefore uses a copy made
    // of handles, and a view freed meanwhile comes back as null, which the first line of this
    // function ignores.
    std::vector<uint32_t> subs;
    for (int32_t i = 0, n = MListSize(list); i < n; ++i) subs.push_back(ObjectHandle(MListAt(list, i)));
    for (uint32_t h : subs) ControlTreeClearTargets(ObjectFromHandle(h));
  }
}

namespace {
void Install() {
  InstallStringClasses();
  InstallWindowClasses();
  InstallApplicationClasses();
  const ClassIndex c = kClass_MControl;
  SetMethod<sel::NewMControl_t>(c, &CtrlNewMControl);
  SetMethod<sel::NewMView_t>(c, &CtrlNewMView);
  SetMethod<sel::Clone_t>(c, &ControlClone);
  SetMethod<sel::Free_t>(c, &ControlFree);
  SetMethod<sel::MViewGetHandle_t>(c, &CtrlViewHandle);
  SetMethod<sel::MViewSizeTo_t>(c, &ControlSizeTo);
  SetMethod<sel::MViewMoveTo_t>(c, &ControlMoveTo);
  SetMethod<sel::MCtrlGetAction_t>(c, &CtrlGetAction);
  SetMethod<sel::MCtrlGetTarget_t>(c, &CtrlGetTarget);
  SetMethod<sel::MCtrlIsContinuous_t>(c, &CtrlIsContinuous);
  SetMethod<sel::MCtrlIsEnabled_t>(c, &CtrlIsEnabled);
  SetMethod<sel::MCtrlSetContinuous_t>(c, &CtrlSetContinuous);
  SetMethod<sel::MCtrlSetTarget_t>(c, &CtrlSetTarget);
  SetNullMethod<sel::MCtrlSetKeyboardFocus_t>(c);
  SetMethod<sel::MCtrlGetHandle_t>(c, &CtrlGetHandle);
  SetMethod<sel::MCtrlSetAction_t>(c, &CtrlSetAction);
  SetMethod<sel::MCtrlSetEnabled_t>(c, &ControlSetEnabled);
  SetMethod<sel::MCtrlTakeValueFrom_t>(c, &CtrlTakeValueFrom);
  SetNullMethod<sel::MCtrlGetValue_t>(c);
  SetNullMethod<sel::MCtrlSetRange_t>(c);
  SetNullMethod<sel::MCtrlSetValue_t>(c);
  SetMethod<sel::MCtrlPerformAction_t>(c, &CtrlPerformAction);
  SetMethod<sel::MCtrlSetFlag_t>(c, &CtrlSetFlag);
  SetMethod<sel::MCtrlTestFlag_t>(c, &CtrlTestFlag);
  InstallButtonClasses();
  InstallScrollAndListClasses();
  InstallPopupClass();
  InstallSearchFieldClass();
  InstallToolbarClass();
  InstallLinkValueClass();
  InstallLayerViewClass();
}
}  // namespace

void InstallControlClasses() {
  // May be called before every use, as only the first call installs. Install must not call it in
  // turn, since that would wait on the same flag for ever.
  static std::once_flag once;
  std::call_once(once, Install);
}

}  // namespace kip
