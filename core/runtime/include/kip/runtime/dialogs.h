// The described modal dialogs: every dialog of the editor is built the same
// way.  The caller opens a description (DlgBegin), describes the items it
// cares about by number and kind (DItemDefine and its wrappers), runs the
// dialog from a template (DlgRunModal), reads the values back by number and
// closes the description (DlgEnd).  This layer builds, filters, validates,
// clamps and alerts; the window system comes through a DialogBackend that
// the application installs (app's Qt widgets) or a test scripts.
//
// Descriptions nest: a dialog whose action opens another pushes a second
// record; look-ups search the current record first, then the enclosing ones.
// At most kDialogStackDepth records are open; a further DlgBegin raises -108
// and leaves the stack as it was.
//
// Texts are UTF-8 and kept whole; only fixed slots cut them, at code-point
// boundaries.  UI thread only: the record stack is process-wide.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kip/runtime/dialog_text.h"
#include "kip/runtime/fix_geometry.h"

namespace kip {

constexpr int kDialogStackDepth = 6;

// Item kinds (the number is stored; the control comes from the template).
enum DItemKind : int32_t {
  kDItemNone = -1,
  kDItemSpin = 1,        // up-down arrows stepping a number field
  kDItemCheck = 2,       // check box
  kDItemCombo = 3,       // editable combo box (combo field)
  kDItemFixed = 5,       // 16.16 number field
  kDItemHeader = 6,      // header control
  kDItemHex = 7,         // hexadecimal number field
  kDItemInteger = 9,     // integer field
  kDItemTextList = 10,   // list box of localized lines
  kDItemPage = 11,       // embedded child dialog
  kDItemButton = 12,     // push button
  kDItemLabel = 13,      // label (text as in the template)
  kDItemPopup = 14,      // drop-down list
  kDItemRadios = 15,     // radio group first..last
  kDItemSlider = 17,     // slider or scroll bar
  kDItemEdit = 19,       // edit text
  kDItemTabs = 20,       // tab control with pages
  kDItemStatic = 21,     // static text set by the program
  kDItemCheckList = 23,  // list with check boxes
  kDItemDate = 24,       // date-time picker
  kDItemTable = 26,      // table view (the table framework's)
  kDItemDrawn = 27,      // an area the program draws (a drawing procedure)
};

// Description flags.
enum DItemFlag : uint16_t {
  kDIShowValue = 0x01,     // parameters given: shown at set-up, action on use
  kDIClamp = 0x02,         // a number out of range is replaced by the limit
  kDIDisabled = 0x04,      // starts disabled
  kDIActionAtSetup = 0x08, // action with event 0 at set-up
  kDIHasAction = 0x10,
  kDILimitTyping = 0x20,   // number fields filter typing and limit length
  kDIActionAtEnd = 0x40,   // action with event 2 when the window goes
  kDIReportKeys = 0x80,    // Up and Down in the control run its action (DlgCurKey)
  kDIReportFocusLoss = 0x100,  // losing the focus runs its action (kNotifyKillFocus)
};

// Key codes DlgCurKey reports: 0x1000 plus the virtual key, as the
// platform layer numbers keys that are no characters.
enum DlgKeyCode : int32_t { kDlgKeyUp = 0x1026, kDlgKeyDown = 0x1028 };

// Action events.
enum DItemEvent : int { kDIEventSetup = 0, kDIEventUsed = 1, kDIEventEnd = 2, kDIEventReselect = 16 };

// Notification codes carried in the high half of the current command.
enum DlgNotify : int32_t {
  kNotifyClicked = 0,          // a button, or a plain command
  kNotifySelChange = 1,        // a list or combo selection changed
  kNotifyComboEditUpdate = 6,  // the edit field of a combo was typed into
  kNotifyEditUpdate = 0x400,   // an edit field was typed into
  kNotifyTabChange = -551,     // a tab was selected
  kNotifySpinDelta = -722,     // an up-down control was used
  kNotifyDateChange = -759,    // a date picker changed
  kNotifyTableChange = -800,   // a table view reported a change
  kNotifyKillFocus = 0x200,    // the control lost the focus
  kNotifyKeyDown = -15,        // a key was pressed in the control (DlgCurKey)
};

// Status texts of a read.
inline constexpr const char* kStatusBadValue = "The value is bad.";
inline constexpr const char* kStatusOutOfBounds = "The value was out of bounds.";
inline constexpr const char* kStatusOutOfRange = "The value is out of range.";

using DItemAction = std::function<void(int event, int item)>;
// Typing filter of an edit item: may change the text and the caret (UTF-16
// units from the start); answers true when it changed something.
using DItemTextFilter = std::function<bool(std::string& text, int& caret)>;
using DlgValidateProc = std::function<bool()>;
// A rectangle in the dialog's client pixels.
struct DlgRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// Draws a drawn item: box is the item's own area (x and y 0); context is
// what the backend paints with (app's Qt backend: a QPainter* on the item,
// anti-aliased, white not yet filled).  Runs whenever the window system
// asks, while the dialog runs.
using DItemDrawProc = std::function<void(int item, const DlgRect& box, void* context)>;

// One entry of a check list.
struct CheckListEntry {
  std::string key;
  bool checked = false;
};

// One described item.
struct DItemDesc {
  int16_t item = 0;
  int32_t kind = kDItemNone;
  uint16_t flags = 0;
  DItemAction action;
  DItemTextFilter filter;
  DItemDrawProc draw;                // a drawn item's procedure
  std::vector<int16_t> companions;   // at most 5
  std::vector<int16_t> linkItems;    // at most 5, with linkValues
  std::vector<int16_t> linkValues;
  std::vector<int16_t> members;      // at most 100
  // Values; which ones a kind uses is listed with its describing routine.
  int32_t value = 0;        // number, state, position, selected entry/line/tab/row
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t decimals = 0;
  std::string unit;
  int32_t numberKind = kDItemEdit;  // a combo's number kind: 19 text, 5, 7, 9
  int16_t strResource = 0;
  std::string text;                 // edit text, list or titles name, template name
  std::string listText;             // a popup's or combo's list text
  std::string extraEntries;         // a popup's extra entries, "|" separated
  std::vector<ComboItem> entries;   // entries added by the program
  bool typeIn = false;
  int32_t maxLength = 0;
  int16_t pageSize = 0;
  int16_t first = 0, last = 0;      // radio group
  int32_t templateNumber = 0;       // page; tab pages below
  int16_t pageIndex = -1;
  int16_t placeholder = 0;
  std::vector<int32_t> pages;       // tab page templates, then page indices
  int16_t lineHeight = 0;
  int64_t date = 0;                 // seconds since 1904-01-01 UTC
  std::vector<CheckListEntry> checks;
  bool multipleChoice = false;
  uint32_t headerBackground = 0, headerLine = 0, headerFlags = 0;
  int32_t rows = 0, columns = 0;
  std::string status;               // of the last read
};

// The window system side of a running dialog.  Items are control ids of the
// template; a backend searches the dialog, then the shown page, then every
// page.  Rows, tabs and entries are counted from 0 here.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  // Builds the window from the template; false when it cannot (the run
  // then raises -108 and nothing is shown).
  virtual bool Create(int templateNumber) = 0;
  // Runs the modal loop until End; the item End was given, or 0 when the
  // window was closed another way.
  virtual int Run() = 0;
  virtual void End(int item) = 0;
  virtual void BringToTop() {}
  virtual void StartTimer(int milliseconds) { (void)milliseconds; }
  virtual void Grow(int dw, int dh) { (void)dw; (void)dh; }
  virtual void SetAccelerators(const std::vector<std::pair<std::string, int>>& keys) { (void)keys; }

  virtual bool HasControl(int item) = 0;
  virtual std::string GetText(int item) = 0;
  virtual void SetText(int item, const std::string& text) = 0;
  virtual int GetCaret(int item) { (void)item; return 0; }
  virtual void SetCaret(int item, int caret) { (void)item; (void)caret; }
  virtual void SetMaxLength(int item, int length) { (void)item; (void)length; }
  virtual bool IsMultiline(int item) { (void)item; return false; }
  virtual int GetCheck(int item) = 0;
  virtual void SetCheck(int item, int state) = 0;
  virtual void Enable(int item, bool on) = 0;
  virtual void Show(int item, bool on) = 0;
  virtual bool IsVisible(int item) = 0;
  virtual void Focus(int item) { (void)item; }
  virtual void SelectAllText(int item) { (void)item; }
  virtual int FocusItem() { return 0; }

  // Entries of combos, popups and list boxes.
  virtual void ListSet(int item, const std::vector<ComboItem>& entries) = 0;
  virtual void ListInsert(int item, int index, const ComboItem& entry) = 0;
  virtual void ListRemove(int item, int index) = 0;
  virtual void ListEnable(int item, int index, bool on) = 0;
  virtual int ListSelection(int item) = 0;  // -1 none
  virtual void ListSelect(int item, int index) = 0;
  // Edit fields of combos take the type-in behaviour.
  virtual void ComboTypeIn(int item) { (void)item; }

  virtual void SliderSetup(int item, int minimum, int maximum, int position, int page) = 0;
  virtual int SliderPosition(int item) = 0;

  // Pages: made from templates, embedded at a placeholder or under a tab.
  // Handles are positive.
  virtual int CreatePage(int templateNumber, const std::string& templateName) = 0;
  virtual void PageEmbed(int handle, int item, int placeholder) = 0;
  virtual void PageShow(int handle, bool show) = 0;
  virtual void TabsBuild(int item, const std::vector<std::string>& titles,
                         const std::vector<int>& pageHandles) = 0;
  virtual void TabSelect(int item, int index) = 0;
  virtual int TabSelection(int item) = 0;

  virtual void HeaderFill(int item, const std::vector<std::string>& titles) { (void)item; (void)titles; }
  // The width of a header's column (from 0) in pixels of a dialog whose
  // unit is 1.5 pixels across; a backend with other units scales it.
  virtual void HeaderSetWidth(int item, int column, int pixels) { (void)item; (void)column; (void)pixels; }
  virtual void CheckListFill(int item, const std::vector<CheckListEntry>& entries, bool multiple) = 0;
  virtual std::vector<bool> CheckListStates(int item) = 0;
  virtual void CheckListSetChecked(int item, int index, bool on) = 0;
  virtual void DateSet(int item, int64_t seconds1904) = 0;
  virtual bool DateGet(int item, int64_t* seconds1904) = 0;
  virtual void TableCreate(int item, int rows, int columns) { (void)item; (void)rows; (void)columns; }
  virtual void TableSelectRow(int item, int row) { (void)item; (void)row; }
  virtual int TableSelection(int item) { (void)item; return -1; }
  // The table shows its rows again (the rows changed under it).
  virtual void TableReload(int item) { (void)item; }
  // The table framework's view object of a table item, null when none.
  virtual void* TableView(int item) { (void)item; return nullptr; }
  // A drawn item: the control paints through draw from now on; Redraw
  // asks for a fresh painting (at once or soon).
  virtual void DrawnCreate(int item, DItemDrawProc draw) { (void)item; (void)draw; }
  virtual void Redraw(int item) { (void)item; }

  // Geometry in client pixels: an item's rectangle (false when it has no
  // control), moving an item, the client area's size.
  virtual bool GetRect(int item, DlgRect* out) { (void)item; (void)out; return false; }
  virtual void MoveItem(int item, int x, int y) { (void)item; (void)x; (void)y; }
  virtual bool ClientSize(int* width, int* height) { (void)width; (void)height; return false; }
  virtual void SetClientSize(int width, int height) { (void)width; (void)height; }
  // Push buttons: the default button (Return presses it), an icon from the
  // program's icon resources (false when there is no such icon).
  virtual void SetDefaultButton(int item, bool on) { (void)item; (void)on; }
  virtual bool SetIcon(int item, const std::string& name) { (void)item; (void)name; return false; }
  // Scrolls a list so that its selected entry can be seen.
  virtual void ListShowSelection(int item) { (void)item; }

  // Resources: lines of a LIST resource (localized), string n (from 1) of
  // a "STR" list, "" past its end.
  virtual std::vector<std::string> ListResource(const std::string& name) { (void)name; return {}; }
  virtual std::string IndString(int number, int n) { (void)number; (void)n; return {}; }
};

// Makes the backend of a run (null: the run raises -108).
using DialogBackendFactory = std::function<std::unique_ptr<DialogBackend>(bool foreground)>;
void SetDialogBackendFactory(DialogBackendFactory factory);
// Tests: answers a run in place of the user once the dialog is set up (the
// hook acts through DlgCommand, DItemSetText, ...; a run the hook does not
// close ends with the Cancel item).  Null runs the backend's loop.
using DialogRunHook = std::function<void(int templateNumber)>;
void SetDialogRunHook(DialogRunHook hook);
// Failures caught in set-up, commands and end actions close the dialog
// with Cancel and are reported here (code 0 is never passed).  The default
// is the core's ReportError; the application installs its notification.
using DialogFailureNotifier = void (*)(int16_t code, int32_t value);
void SetDialogFailureNotifier(DialogFailureNotifier notifier);

// ---- the record stack ----
void DlgSetBeginEndHooks(std::function<void()> begin, std::function<void()> end);
// Pushes a record; raises -108 (stack unchanged, no hook called) when
// kDialogStackDepth records are open.
void DlgBegin(int okItem = 1, int cancelItem = 2, int flag1 = 1, int flag2 = 1);
bool DlgIsActive();
int DlgDepth();
// Runs the described dialog; answers the closing item (1 OK, 2 Cancel, or an
// item an action closed with).  Raises -108 when no record is current or the
// template cannot be built.
int DlgRunModal(int templateNumber, DlgValidateProc validate = nullptr);
int DlgRunModalForeground(int templateNumber, DlgValidateProc validate = nullptr);
void DlgEnd();
void DlgCancelEnd();
// Ends the running dialog with item; the OK item validates every item first
// and stays open at the first bad one.
void DlgClose(int item);
// The running dialog's backend, null when none.
DialogBackend* DlgGetHandle();
void DlgBringToTop();
int DlgGetFocusItem();
void DlgSetSelectItem(int item);
int DlgGetSelectItem();
void DlgSetFocusItem(int item);
void DlgSetInitialFocus(int item);
int DlgGetInitialFocus();
void DlgSetTimerProc(std::function<void()> proc);
void DlgStartTimer(int32_t seconds16_16);
void DlgSuppressCommands(bool on);
bool DlgCommandsSuppressed();
void DlgGrowWindow(int dw, int dh);
// Resizes the dialog so that its client area has this size (pixels).
void DlgSetClientSize(int width, int height);
// Moves the OK button up to the top edge of item's rectangle, the Cancel
// button up by the same distance, and takes that distance off the client
// height (the items below are left out of sight).
void DlgCollapseAt(int item);
// Accelerators (key sequence texts such as "Ctrl+K") that run item commands.
void DlgCurSetAccel(const std::vector<std::pair<std::string, int>>& keys);
// The item number and notification code of the command being handled.
int DlgCurCommandId();
int DlgCurNotifyCode();
// The control whose report is being handled (the same as DlgCurCommandId).
int DlgCurNotifyItem();
// Whether the action being run was called for a key: its code (kDlgKeyUp,
// kDlgKeyDown) and repeat count; false (both 0) otherwise.
bool DlgCurKey(int* key, int* count);
// The page window handle at index of the record's pages; 0 for a negative
// index, no pages, or an index at or past the count.
int DlgCurPageWindow(int index);
int DlgCurPageCount();
bool DlgGetSavedItem(int* item);
bool DItemIsActive(int item);

// ---- entries from the backend (each runs under a failure frame) ----
// A control was used: item command with the notification code.
void DlgCommand(int item, int32_t notify = kNotifyClicked);
// The up-down control spinItem was used by delta steps.
void DlgSpinDelta(int spinItem, int delta);
// An entry of a check list was clicked (its check is already toggled).
void DlgCheckListClicked(int item, int index);
// The dialog timer fired.
void DlgTimerFired();
// A key (a DlgKeyCode) was pressed in item: its action runs with event 1,
// notification kNotifyKeyDown and DlgCurKey answering the key, when the
// item asked for keys (kDIReportKeys).  Answers whether it ran (the
// backend then drops the key).
bool DlgKey(int item, int key);
// Item lost the focus: its action runs with event 1 and notification
// kNotifyKillFocus when the item asked for it (kDIReportFocusLoss).
void DlgFocusLost(int item);

// ---- describing ----
void DItemDefine(int item, int32_t kind, uint16_t flags, int64_t p1, int64_t p2, int64_t p3,
                 int64_t p4, const std::string& p5, DItemAction action = nullptr);
void DItemDefineCheck(int item, int state);
void DItemDefineButton(int item);
void DItemDefineLabel(int item);
void DItemDefineStatic(int item);
void DItemDefineSpin(int item, int numberItem);
void DItemDefinePage(int item, int templateNumber, int placeholder);
void DItemDefinePageNamed(int item, const std::string& templateName, int placeholder);
void DItemDefineTextObj(int item, int selectedLine, const std::string& listName, int lineHeight = 0);
void DItemDefineEdit(int item, const std::string& text);
void DItemDefineEditMax(int item, const std::string& text, int maxLength);
void DItemDefineSlider(int item, int position, int minimum, int maximum, int page);
void DItemDefineRadios(int first, int last, int selected);
void DItemDefinePopupText(int item, const std::string& listText, int selected,
                          const std::string& extra = {});
void DItemDefinePopupRes(int item, int strResource, int selected, const std::string& extra = {});
void DItemDefineCombo(int item, const std::string& listText, int selected,
                      const std::string& editText, bool typeIn);
void DItemDefineInteger(int item, int32_t value, int32_t minimum, int32_t maximum);
void DItemDefineHex(int item, int32_t value, int32_t minimum, int32_t maximum);
void DItemDefineFixed(int item, int32_t value, int32_t minimum, int32_t maximum);
void DItemDefineFixedPlaces(int item, int32_t value, int32_t minimum, int32_t maximum, int decimals);
void DItemDefineDate(int item, int64_t seconds1904);
void DItemDefineCheckList(int item, bool multipleChoice);
void DItemDefineTable(int item, int rows, int columns);
// An area drawn by draw (the template's "drawn" control).
void DItemDefineDrawn(int item, DItemDrawProc draw);
// Asks for a drawn item to be painted again; nothing for other items.
void DItemRedraw(int item);
void DefineHeaderItem(int item, const std::string& listName, uint32_t background, uint32_t line,
                      uint32_t flags);
// Sets the width of a running header item's column (from 0); pixels as
// the backend's HeaderSetWidth takes them, limited to 0..32767.  Nothing
// for other items, a negative column or no running dialog.
void DItemSetHeaderWidth(int item, int column, int pixels);
// Tab control: titles from a LIST resource, pages from templates (at most 7).
void DlgSetupTabControl(int item, int selected, const std::string& listName,
                        const std::vector<int32_t>& pages);

// ---- look-up and store ----
// Copies the description into *out; not found: item, kind -1, zero flags.
bool DItemLookup(int item, DItemDesc* out);
void DItemStore(const DItemDesc& desc);
bool DItemExists(int item);
int32_t DItemGetKind(int item);
// The kind's object: a table item's view (the table framework's, whatever
// the backend made); null for every other item.
void* DItemGetParam(int item);
// The first 16-bit field of the kind's block: a spin's number field, the
// selected entry of a combo or popup, the selected line, tab or radio
// item, a page's index among the record's pages; 0 for the other kinds.
int16_t DItemGetParamShort(int item);
// Makes room for count descriptions in the current record at once (a
// dialog that defines many items); false without a dialog.
bool DItemEnsureCapacity(int count);
// Runs proc on a copy of each description in table order (stored again
// when writeBack); stops at the first false and answers it.
bool DItemForEach(const std::function<bool(DItemDesc&)>& proc, bool writeBack);

// ---- values ----
int32_t DItemGetValue(int item);
void DItemSetValue(int item, int32_t value);
void DItemSetComboValue(int item, int32_t value);
// Reads the control into the description; true when the entry was good
// (false when bad or clamped).
bool DItemReadValue(int item, int32_t* value);
int32_t DItemGetEnteredValue(int item);
// Reads without clamping.
bool DItemReadRawValue(int item, int32_t* value);
// The combo forms of DItemReadValue and DItemGetEnteredValue: a combo's
// value is its selected entry, or the number typed into a number combo.
bool DItemReadComboValue(int item, int32_t* value);
int32_t DItemGetComboEnteredValue(int item);
// A number combo's typed number read into the description without
// clamping; false (value 0) when the text does not parse or the item is
// no number combo.
bool DItemReadComboNumber(int item, int32_t* value);
// The number a combo's text holds now (0 when it does not parse).
int32_t DItemGetComboNumber(int item);
// The control's text (without its unit) as a 32-bit integer whatever the
// item's kind; false (value 0) when it is not one: empty, "12a", "1.5",
// beyond 32 bits (never saturated or wrapped).
bool DItemParseInteger(int item, int32_t* value);
// Copies from's entered value to to (converted between fixed and integer
// numbers, texts as texts) and, with select, selects to's text.
void DItemCopyValue(int from, int to, bool select);
int32_t DItemGetMinimum(int item);
int32_t DItemGetMaximum(int item);
int32_t DItemGetFixedMinimum(int item);
int32_t DItemGetFixedMaximum(int item);
void DItemSetRange(int item, int32_t minimum, int32_t maximum);
void DItemSetRangeFixed(int item, int32_t minimum, int32_t maximum);
void DItemSetUnitText(int item, const std::string& unit);
// A combo's number kind (19 text, 5 fixed, 7 hex, 9 integer) and range.
void DItemSetComboKind(int item, int32_t numberKind, int32_t minimum, int32_t maximum,
                       int decimals);
// Reads the control; the status of the last read ("" good).
std::string DItemStatus(int item);

// ---- texts ----
std::string DItemGetText(int item);       // the description's text
std::string DItemGetString(int item);     // the control's text, without a unit
std::string DItemReadText(int item);
void DItemSetText(int item, const std::string& text);
void DItemSetTextEx(int item, const std::string& text, int flags);

// ---- check boxes, radios ----
int DItemGetCheck(int item);
void DItemSetCheck(int item, int state);
void DItemSetRadio(int item);

// ---- popups (entries from 1; 0 none) ----
int DItemPopupGetSelection(int item);
void DItemPopupSetSelection(int item, int entry);
std::string DItemPopupGetItemText(int item, int entry);  // -1: the selected one
// position: the 0-based index before which the entry goes; negative appends.
void DItemPopupInsert(int item, const std::string& text, int position, int32_t data);
void DItemPopupAdd(int item, const std::string& text, int32_t data);
void DItemPopupDelete(int item, int entry);
int DItemPopupCount(int item);
int DItemPopupFindText(int item, const std::string& text);
int DItemPopupFindData(int item, int32_t data);
int32_t DItemPopupGetData(int item, int entry);
void DItemPopupEnableEntry(int item, int entry, bool on);
void DItemPopupSetList(int item, const std::string& listText);
// Selects the entry (cut to the count) and scrolls it into view.
void DItemPopupSelectShow(int item, int entry);

// ---- sliders ----
void DItemSliderSetMin(int item, int32_t minimum);
void DItemSliderSetMax(int item, int32_t maximum);
void DItemSliderSetPos(int item, int32_t position);
void DItemSliderSetPage(int item, int32_t page);
int32_t DItemSliderGetMax(int item);
int32_t DItemSliderGetPos(int item);

// ---- tabs ----
void DItemSelectTab(int item, int tab);  // from 1
int DItemTabGetSelection(int item);
int DItemTabCount(int item);
void DItemTabSetCount(int item, int count);
// Shows or hides a page item's window (kind 11); other items are left.
void DItemShowPage(int item, bool show);
void DItemShowPageRange(bool show, int first, int last);

// ---- state ----
void DItemEnable(int item, bool on);
void DItemEnableRange(bool on, int first, int last);
void DItemEnableMembers(int item, bool on);
void DItemShow(int item, bool on);
void DItemShowRange(bool on, int first, int last);
bool DItemIsVisible(int item);
void DItemFocus(int item);
void DItemSelectAllText(int item);
void DItemClick(int item);
// The control's rectangle in client pixels; false (out zeroed) when absent.
bool DItemGetRect(int item, DlgRect* out);
// The same rectangle in fixed-point client pixels (y down: top above
// bottom); false (out zeroed) when absent.
bool DItemGetFixRect(int item, FixRect* out);
void DItemSetDefaultButton(int item, bool on);
// An icon resource by name on a button; false when there is none.
bool DItemSetIcon(int item, const std::string& iconName);

// ---- procedures and links (lists end at the first negative number) ----
void DItemSetAction(DItemAction action, std::initializer_list<int> items);
void DItemSetFilter(int item, DItemTextFilter filter);
void DItemAddLinks(int item, std::initializer_list<int> companions);
void DItemSetMembers(int item, std::initializer_list<int> members);
void DItemSetMembers(int item, const std::vector<int>& members);
// Pairs (radio item or tab control, value) then, after a negative number,
// the target items that receive those links.
void DItemSetLinkValues(std::initializer_list<int> pairsAndTargets);
// Adds the report flags (kDIReportKeys, kDIReportFocusLoss) of which to the
// described items first..last.
void DItemReportEvents(int first, int last, uint16_t which);

// ---- dates, check lists, tables ----
int64_t DItemGetDate(int item);
bool DItemReadDate(int item, int64_t* date);
void DItemSetDate(int item, int64_t date);
void DItemCheckListFill(int item, const std::vector<CheckListEntry>& entries);
std::vector<CheckListEntry> DItemCheckListRead(int item);
void CheckListAddItem(int item, const std::string& key, bool checked);
void ListViewSetChecked(int item, int index, bool on);  // -1: every entry
void ListViewSetAllChecks(int item, bool on);
void CheckListClick(int item, int index);
int DItemTableGetSelection(int item);
void DItemTableSelectRow(int item, int row);
// The table shows its rows again; the selected row is kept when it still
// exists.
void DItemTableReload(int item);

// ---- validation ----
// Reads the control into desc (desc.status).
void DItemReadControl(DItemDesc& desc);
bool DlgValidateItem(DItemDesc& desc);
// Shows a status as a warning ("" as "The value is out of range.").
void DlgAlertBadValue(const std::string& status);

}  // namespace kip
