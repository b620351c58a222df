// What the control classes share: the instance layout of MControl, the
// control record that holds each control's widget and texts, and the
// widget placement rules.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <string>

#include "kip/app/controls.h"
#include "kip/runtime/object.h"

namespace kip {

// MControl's fields after MView's: action (i32), target (handle), flags
// (u16), then an 8-byte pointer to the control record.
constexpr size_t kCtrlAction = 100, kCtrlTarget = 104, kCtrlFlags = 108, kCtrlRecord = 110,
                 kControlSize = 118;

// The native side of a control: its widget and whatever the subclass keeps
// beside it.  Made with the control (or on first use), deleted by Free; a
// clone gets a copy without the widget.
struct ControlRecord {
  virtual ~ControlRecord();
  virtual std::unique_ptr<ControlRecord> CopyWithoutWidget() const;
  QPointer<QWidget> widget;
};

ControlRecord* Record(Obj control);
// The record, made (as a plain ControlRecord) when missing.
ControlRecord* EnsureRecord(Obj control);
void SetRecord(Obj control, std::unique_ptr<ControlRecord> record);
template <typename R>
R* RecordAs(Obj control) {
  return dynamic_cast<R*>(Record(control));
}

uint16_t CtrlFlags(Obj control);
bool IsControl(Obj view);

// The parent a new widget of the control gets: the superview control's
// widget (made when it can be) when useControlParent and the superview is a
// control, else the window's host; null when neither exists.
QWidget* WidgetParent(Obj control, bool useControlParent);
// The control's rectangle in the parent's pixels: inside another control's
// widget, its frame's left and bottom taken as pixels from the parent's
// top-left (the toolbar's items sit at y = 0 at its top); otherwise its
// bounds converted to the window host's pixels (y down) and mapped into
// the parent.
QRect ControlDeviceRect(Obj control, QWidget* parent);
// Places, enables and shows the widget as the view says.
void SyncWidget(Obj control);
// Views of the control's chain that are MControls call this after the
// widget was made, so it lands where the view is.
void AdoptWidget(Obj control, QWidget* widget);

// The base class's implementations that subclasses extend.
void ControlFree(Obj control);
Obj ControlClone(Obj control);
void ControlSizeTo(Obj control, Fixed w, Fixed h);
void ControlMoveTo(Obj control, Fixed x, Fixed y);
void ControlSetEnabled(Obj control, bool on);
void ControlSetVisible(Obj control, bool on);

// Installs each subclass (called by InstallControlClasses).
void InstallButtonClasses();
void InstallScrollAndListClasses();
void InstallPopupClass();
void InstallSearchFieldClass();
void InstallToolbarClass();
void InstallLinkValueClass();
void InstallLayerViewClass();

}  // namespace kip
