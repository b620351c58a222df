// Controls: views backed by a real child widget of their window.
//
// MControl (class 46, an MView) carries an action (a selector number), a
// target (retained; none means the responder chain), an enabled flag and a
// continuous flag.  Its widget is made on first use (any operation that
// needs it), as a child of the superview control's widget when the
// superview is a control with a widget, else of the window's host
// (WindowHost); without either nothing is made and the operation does only
// its view-level part and answers 0.  The widget follows the view: placed
// from the view's device rectangle (children of a control widget, such as a
// toolbar's items, sit at their frame's left and bottom taken as pixels from
// the parent's top-left), enabled, shown and moved with it, deleted by Free.
// A user change in the widget becomes MCtrlPerformAction: the action is
// offered to the target, or along the responder chain (the key window's
// first responder, the main window's, then the application), with the
// control's handle as the command's argument.
//
// Subclasses: MListControl (47, QTreeWidget), MScrlBar (48, QScrollBar),
// MButton (49, QPushButton / QCheckBox / QRadioButton), MPopup (123, a
// painted label and a QComboBox), MSearchField (124, QLineEdit with a clear
// button and a mode menu), MLinkValue (125, two LinkControls) and MToolbar
// (126, a gradient bar laying its children out by priority).  LayerView
// (251, an MListControl) lists a glyph's layers.  Texts are UTF-8 and kept
// whole (no 260-character cut).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kip/platform/view.h"
#include "kip/runtime/object.h"

class QWidget;
class QLineEdit;
class QComboBox;
class QScrollBar;
class QTreeWidget;
class QAbstractButton;
class QMenu;

namespace kip {

class LinkControl;

// ---- MControl selectors ----
KIP_SELECTOR(NewMControl, 492, Obj(ClassIndex))
KIP_SELECTOR(MCtrlGetAction, 493, Selector(Obj))
KIP_SELECTOR(MCtrlGetTarget, 494, Obj(Obj))
KIP_SELECTOR(MCtrlIsContinuous, 495, bool(Obj))
KIP_SELECTOR(MCtrlIsEnabled, 496, bool(Obj))
KIP_SELECTOR(MCtrlSetContinuous, 497, void(Obj, bool))
KIP_SELECTOR(MCtrlSetTarget, 498, void(Obj, Obj))
KIP_SELECTOR(MCtrlSetKeyboardFocus, 499, void(Obj, bool))
KIP_SELECTOR(MCtrlGetHandle, 500, void*(Obj))
KIP_SELECTOR(MCtrlSetAction, 501, void(Obj, Selector))
KIP_SELECTOR(MCtrlSetEnabled, 502, void(Obj, bool))
KIP_SELECTOR(MCtrlTakeValueFrom, 503, void(Obj, Obj))
KIP_SELECTOR(MCtrlGetValue, 504, int32_t(Obj))
KIP_SELECTOR(MCtrlSetRange, 505, int32_t(Obj, int32_t, int32_t))
KIP_SELECTOR(MCtrlSetValue, 506, int32_t(Obj, int32_t))
KIP_SELECTOR(MCtrlPerformAction, 507, void(Obj))
KIP_SELECTOR(MCtrlSetFlag, 508, void(Obj, uint16_t, int32_t))
KIP_SELECTOR(MCtrlTestFlag, 509, bool(Obj, uint16_t))

// ---- MListControl ----
KIP_SELECTOR(NewMListControl, 510, Obj(ClassIndex, const FixRect*, uint32_t, uint32_t, int32_t))
KIP_SELECTOR(MLCInsertColumn, 511, int32_t(Obj, int32_t, const char*, int32_t, int32_t))
KIP_SELECTOR(MLCInsertItem, 512, int32_t(Obj, int32_t, const char*))
KIP_SELECTOR(MLCSetCheck, 513, void(Obj, int32_t, bool))
KIP_SELECTOR(MLCDeleteItem, 514, bool(Obj, int32_t))
KIP_SELECTOR(MLCDeleteAllItems, 515, bool(Obj))
KIP_SELECTOR(MLCSetBkColor, 516, bool(Obj, uint32_t))
KIP_SELECTOR(MLCSetTextBkColor, 517, bool(Obj, uint32_t))
KIP_SELECTOR(MLCSetTextColor, 518, bool(Obj, uint32_t))
KIP_SELECTOR(MLCSetItemText, 519, bool(Obj, int32_t, int32_t, const char*))
KIP_SELECTOR(MLCSetSelectionMark, 520, int32_t(Obj, int32_t))
KIP_SELECTOR(MLCSetExtendedStyle, 521, uint32_t(Obj, uint32_t))
KIP_SELECTOR(MLCGetItemCount, 522, int32_t(Obj))
KIP_SELECTOR(MLCGetCheck, 523, int32_t(Obj, int32_t))
KIP_SELECTOR(MLCGetList, 524, QTreeWidget*(Obj))

// ---- MScrlBar ----
KIP_SELECTOR(MScrlBarGetRange, 525, void(Obj, Fixed*, Fixed*))
KIP_SELECTOR(MScrlBarGetThumbDelta, 526, int32_t(Obj))

// ---- MButton ----
KIP_SELECTOR(NewMButton, 527, Obj(ClassIndex, const FixRect*, int16_t))
KIP_SELECTOR(NewMButton2, 528, Obj(ClassIndex, const FixRect*, int16_t, const char*))
KIP_SELECTOR(MBtnGetState, 529, bool(Obj))
KIP_SELECTOR(MBtnGetTitle, 530, std::string(Obj))
KIP_SELECTOR(MBtnSetState, 531, void(Obj, bool))
KIP_SELECTOR(MBtnSetTitle, 532, void(Obj, const char*))

// Control flags.
enum ControlFlags : uint16_t { kCtrlContinuous = 0x0001, kCtrlEnabled = 0x0002, kCtrlVertical = 0x8000 };

// Button kinds.
enum ButtonKind : int16_t {
  kButtonPush = 0,
  kButtonCheck = 1,
  kButtonRadio = 2,
  kButtonDefault = 3,
  kButtonImage = 4,
};

// Installs the control classes (and the windows and views).  Idempotent.
void InstallControlClasses();

// Clears the target of every control in a view tree (depth first); other
// views are left alone.  Document windows call it before their tree goes.
void ControlTreeClearTargets(Obj view);

// The widget of a control made so far (none before first use).  Buttons,
// scroll bars and list controls answer none from MCtrlGetHandle; this
// answers theirs too.
QWidget* ControlWidget(Obj control);
// Makes the widget when it can be made; the widget or none.
QWidget* ControlEnsureWidget(Obj control);

// ---- MButton ----
inline Obj NewMButtonWith(const FixRect& frame, int16_t kind, const char* title = nullptr) {
  return title ? Send<sel::NewMButton2_t>(kClass_MButton, &frame, kind, title)
               : Send<sel::NewMButton_t>(kClass_MButton, &frame, kind);
}
// The button's widget (created on first use), or none.
QAbstractButton* ButtonWidget(Obj button);
// Performs the action of the button shown by a widget; nothing for another widget.
void ButtonPerformAction(QWidget* widget);

// ---- MScrlBar ----
// The system thickness of a vertical (horizontal) bar, 16.16.
Fixed ScrollBarWidth();
Fixed ScrollBarHeight();
QScrollBar* ScrollBarWidget(Obj bar);

// ---- MListControl ----
// Styles given at construction: report view 0x0001, no column header
// 0x4000, single selection 0x0004, selection always shown 0x0008; extended
// styles: full-row selection 0x20, check boxes 0x04.
enum ListControlStyle : uint32_t {
  kListReport = 0x0001,
  kListSingleSel = 0x0004,
  kListShowSelAlways = 0x0008,
  kListNoHeader = 0x4000,
};
enum ListControlExStyle : uint32_t { kListExCheckBoxes = 0x04, kListExFullRow = 0x20 };
inline Obj NewMListControlWith(const FixRect& frame, uint32_t style, uint32_t exStyle, int32_t id) {
  return Send<sel::NewMListControl_t>(kClass_MListControl, &frame, style, exStyle, id);
}

// ---- MPopup ----
// A labelled drop-down list filled from "STR" list 115; the label sits at
// offset (16.16) within the bounds.  Selection counts from 1.
Obj NewMPopup(ClassIndex cls, const FixRect& frame, FixPoint offset, const char* label, int32_t valueA,
              int16_t valueB, int16_t selection);
Obj NewMPopupFromRes(ClassIndex cls, const FixRect& frame, FixPoint offset, int32_t menu, int16_t selection,
                     const char* label);
QComboBox* PopupCombo(Obj popup);
// The label as painted (the widget's text).
std::string PopupLabel(Obj popup);

// ---- MSearchField ----
// Search modes: 0 text ranges, 1 glyph name, 2 Unicode code point, 3
// Unicode name; MCtrlGetValue answers mode x 0x10000.  layoutDialog -1
// gives the edit the whole bounds; 500 the font window's template (an edit
// of 122 x 13 dialog units at (4, 5)).
Obj NewMSearchField(ClassIndex cls, const FixRect& frame, int32_t layoutDialog, int32_t value, int16_t mode,
                    const char* name, const char* key);
// The field's text as UTF-8 (empty without a widget).
std::string MSearchFieldGetText(Obj field);
QLineEdit* SearchFieldEdit(Obj field);
// The cue text of a mode ("Search by text ranges", ...).
std::string SearchCueText(int mode);
// The cue text the edit shows now: empty when the field holds text or has
// the focus.
std::string SearchFieldShownCue(Obj field);
// True when the clear button and the mode menu show (icon 329 was found).
bool SearchFieldHasButtons(Obj field);
// Clicks the clear button (pressed and released inside it).
void SearchFieldClickClear(Obj field);
// Opens the mode menu (non-blocking) and answers it; the caller may trigger
// one of its actions.  Null without buttons.
QMenu* SearchFieldOpenMenu(Obj field);
// Whether the search field's icons are looked up (tests turn icon 329 off).
void SetSearchFieldIconsForTest(bool present);
// Where Enter in a search field goes: to the key window's host, else
// nowhere.  Tests read the last key delivered.
int SearchFieldLastEnterCount();

// ---- MToolbar ----
Obj NewMToolbar(ClassIndex cls, const FixRect& frame);
// Sends MViewResizeSubviews with the view's current bounds size.
void ViewRelayout(Obj view);

// The priority layout, free of the toolkit.  Each item has a priority, a
// pack side (0x08 left, 0x10 right, 0 none) and a sizing rule: given an
// offered width it takes some width from 0 up.  The items are offered the
// available width in priority order, highest first, list order within a
// priority; each takes what it takes (0 or less makes the rest 0); then the
// left items are packed from x = 0 and the right ones from the right edge.
struct ToolbarItem {
  int32_t priority = 0;
  uint16_t autosizing = 0;
  Fixed width = 0;   // out: the width taken
  Fixed x = 0;       // out: the position (left and right items only)
};
using ToolbarSizeFn = Fixed (*)(void* context, size_t index, Fixed offered);
void ToolbarLayout(std::vector<ToolbarItem>& items, Fixed toolbarWidth, ToolbarSizeFn size, void* context);

// ---- MLinkValue ----
// Flags: 0x01 the value is the radio-checked item of the label's menu, 0x02
// arrow cursor on the label, 0x04 label not underlined, 0x08 10-pixel font,
// 0x10 fixed label width, 0x20 the label toggles a check (the value), 0x40
// the value link sizes itself to its text.
Obj NewMLinkValue(ClassIndex cls, const FixRect& frame, const char* menuName, int32_t value, uint32_t flags);
void LinkValueMoveTo(Obj control, Fixed x, Fixed y);
void LinkValueSetImages(Obj control, const char* type, const char* normal, const char* hovered,
                        const char* pressed);
void LinkValueSetWidth(Obj control, Fixed width);
void LinkValueSetText(Obj control, const char* text);
void LinkValueSetLabels(Obj control, const char* longLabel, const char* shortLabel);
// The text of item (from 1) of the label's menu, UTF-8, whole; empty when none.
std::string LinkValueGetItemText(Obj control, int32_t item);
void LinkValueSetToolTip(Obj control, const char* text);
// Width limit of the value link: n capital "W"s (16.16 count).
void LinkValueSetMaxChars(Obj control, Fixed n);
// Width of the value link: n capital "W"s.
void LinkValueSetWidthChars(Obj control, Fixed n);
// The width of n "W"s (the value text's own width when n < 1.0); false when
// it is narrower than the value text.  *width in 16.16.
bool LinkValueMeasureChars(Obj control, Fixed n, Fixed* width);
// Narrows the value link to n "W"s when the text fits and that is narrower.
bool LinkValueFitChars(Obj control, Fixed n);
// The two links (created on first use), or none.
LinkControl* LinkValueLabelLink(Obj control);
LinkControl* LinkValueValueLink(Obj control);
// The long and short labels.
std::string LinkValueLongLabel(Obj control);
std::string LinkValueShortLabel(Obj control);

// ---- LayerView ----
// The layers a layer view shows, reached through an interface the document
// layer installs (the layer objects are its own).  Flags: 1 visible, 2 active.
struct LayerAccess {
  int32_t (*count)(Obj layers) = nullptr;
  Obj (*at)(Obj layers, int32_t index) = nullptr;
  std::string (*name)(Obj layer) = nullptr;
  uint32_t (*getFlags)(Obj layer) = nullptr;
  // mode 0 replace, 1 set, 2 toggle, 3 clear
  void (*setFlags)(Obj layer, uint32_t bits, int16_t mode) = nullptr;
};
void SetLayerAccess(const LayerAccess& access);
LayerAccess CurrentLayerAccess();
KIP_SELECTOR(LayerReceiver, 1247, void(Obj, Obj, Obj))
Obj NewLayerView(ClassIndex cls, const FixRect& frame, Obj layers);
int32_t LVInit(Obj view);
void LVSetLayerFlags(Obj view, int32_t row, uint32_t bits, int16_t mode);
Obj LayerViewLayers(Obj view);

}  // namespace kip
