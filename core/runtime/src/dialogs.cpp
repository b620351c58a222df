/*
 * Runs modal dialogs whose controls are described item by item in a stack of records. A caller
 * opens a record with DlgBegin, describes its items through the DItemDefine family, runs it with
 * DlgRunModal and pops it with DlgEnd. During the run the backend reports events through entries
 * such as DlgCommand and DlgKey, which find the item's description, update it and call its action
 * under a failure guard. A value lives both in the description and in the control, so the
 * functions differ in which of the two they consult and whether they store what they read.
 */
#include "kip/runtime/dialogs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream_text.h"
#include "kip/runtime/table_view.h"
#include "kip/runtime/utf.h"

namespace kip {

namespace {

// DlgBegin takes a record through kInit to kDescribed, RunDialog to kRunning and then kRunEnded,
// and DlgEnd through kClosing back to kFree. RunDialog accepts kDescribed alone, so one DlgBegin
// allows one run.
enum RecordState : int { kFree = 0, kInit = 1, kDescribed = 2, kRunning = 3, kRunEnded = 4, kClosing = 5 };

// One open dialog: its window, the descriptions of its items and the command being handled.
// DlgBegin and DlgEnd both assign a fresh record, so nothing carries over to the next dialog that
// uses the same slot.
struct DialogRecord {
  int state = kFree;
  // Owned here from RunDialog until DlgEnd. It is null while the items are being described, so the
  // functions usable at that stage test Window() before touching a control.
  std::unique_ptr<DialogBackend> window;
  int templateNumber = 0;
  // Find hands out pointers into this vector. Storing a further item can move the elements, so a
  // pointer must be looked up again after anything that may have added one, such as an action.
  std::vector<DItemDesc> items;
  // The notify code sits in the high 16 bits and the item number in the low 16: item 5 with code 2
  // is 0x00020005.
  int32_t currentCommand = 0;
  int32_t key = 0;       // the key being reported, 0 none
  int32_t keyCount = 0;
  bool hasAccel = false;
  // Page handles in order of creation. After set-up, a page item's pageIndex and a tab item's
  // pages are positions in this list.
  std::vector<int> pageWindows;
  // The handle of the page SelectTabOf last showed, not its position in pageWindows.
  int shownPage = 0;
  // False while the controls are being set up and again after the run, so commands, key reports
  // and spin steps arriving then are dropped.
  bool ready = false;
  int okItem = 1;
  int cancelItem = 2;
  int selectItem = 0;
  int initialFocus = 0;
  // 0 as long as nothing has ended the dialog. RunDialog takes a value already set during set-up
  // as a reason not to run the window.
  int resultItem = 0;
  DlgValidateProc validate;
  std::function<void()> timerProc;
  // While this is set, DlgCommand and ReportToAction ignore what the backend reports.
  // SetControlText sets it around its own writes.
  bool suppress = false;
};

// A fixed array keeps DialogRecord pointers valid when an action opens a nested dialog. RunDialog
// relies on this, as it holds such a pointer across the whole run.
std::array<DialogRecord, kDialogStackDepth> gStack;
int gDepth = 0;  // records open; the current one is gStack[gDepth - 1]
std::function<void()> gBeginHook, gEndHook;
DialogBackendFactory gFactory;
// When set, it is called with the template number in place of the window's Run. The dialog then
// ends with the item DlgClose stored, or with Cancel if none was stored.
DialogRunHook gRunHook;
DialogFailureNotifier gNotifier = nullptr;

DialogRecord* Current() { return gDepth > 0 ? &gStack[static_cast<size_t>(gDepth - 1)] : nullptr; }
DialogBackend* Window() {
  DialogRecord* r = Current();
  return r ? r->window.get() : nullptr;
}

// Code 0 is a quiet failure: Guarded still closes the dialog for it, but nothing is reported.
void Notify(int16_t code, int32_t value) {
  if (code == 0) return;
  if (gNotifier)
    gNotifier(code, value);
  else
    ReportError(code, value);
}

// Runs fn under a failure frame; a failure closes the dialog with Cancel
// and is reported.  Answers false on failure.
bool Guarded(const std::function<void()>& fn) {
  CaughtFailure caught;
  try {
    caught = CatchFailure(fn);
  } catch (const std::bad_alloc&) {
    // Running out of memory is turned into the same form as a raised failure, so both close the
    // dialog through the path below.
    caught = {kFailNoMemory, 0, true};
  }
  if (!caught.failed) return true;
  FailureSetLast(0, 0);
  // The result is stored even when there is no window yet, while End needs a window and a record
  // in kRunning. The record is looked up after the failure, so it is the one current at that
  // moment.
  if (DialogRecord* r = Current()) {
    r->resultItem = r->cancelItem;
    if (r->window && r->state == kRunning) r->window->End(r->cancelItem);
  }
  Notify(caught.code, caught.value);
  return false;
}

// A radio group answers for consecutive control numbers: one defined for 20 to 23 matches each of
// those four. Other kinds match their own number, except that 1 and 2 are never matched, even if
// they were described.
bool Matches(const DItemDesc& d, int item) {
  if (d.kind == kDItemRadios) return item >= d.item && item <= d.item + (d.last - d.first);
  return d.item == item && item != 1 && item != 2;
}

// The description of item in the current or an enclosing record.
DItemDesc* Find(int item, DialogRecord** owner = nullptr) {
  // The innermost record comes first, so an item of a nested dialog hides an equally numbered one
  // further out, while items of the enclosing dialogs stay reachable from its actions. owner is
  // written only when the item is found.
  for (int level = gDepth - 1; level >= 0; --level) {
    DialogRecord& r = gStack[static_cast<size_t>(level)];
    for (DItemDesc& d : r.items) {
      if (Matches(d, item)) {
        if (owner) *owner = &r;
        return &d;
      }
    }
  }
  return nullptr;
}

bool IsNumberKind(int32_t kind) { return kind == kDItemFixed || kind == kDItemHex || kind == kDItemInteger; }

NumberFieldKind NumberKindOf(int32_t kind) {
  return kind == kDItemFixed ? NumberFieldKind::kFixed
                             : kind == kDItemHex ? NumberFieldKind::kHex : NumberFieldKind::kInteger;
}

// The kind a number text of this description has (a combo's number kind).
int32_t TextKind(const DItemDesc& d) { return d.kind == kDItemCombo ? d.numberKind : d.kind; }

// A hex value outside minimum and maximum gives an empty text, which shows as a blank field. Fixed
// and integer values are not compared with the range here.
std::string NumberText(int32_t kind, const DItemDesc& d, int32_t value) {
  switch (kind) {
    case kDItemFixed:
      return FixFieldText(value);
    case kDItemHex:
      return (value >= d.minimum && value <= d.maximum) ? Hex4FieldText(value) : std::string();
    case kDItemInteger:
      return LongFieldText(value);
    default:
      return {};
  }
}

// For a kind that is not a number the answer is false and value is left alone.
bool ParseNumber(int32_t kind, const std::string& text, int32_t* value) {
  switch (kind) {
    case kDItemFixed:
      return ParseFixField(text, value);
    case kDItemHex:
      return ParseHexField(text, value);
    case kDItemInteger:
      return ParseLongField(text, value);
    default:
      return false;
  }
}

// The control text with the unit text cut off at its end.
std::string StripUnit(const DItemDesc& d, std::string text) {
  if (IsNumberKind(TextKind(d)) && !d.unit.empty()) {
    // The last occurrence counts, and everything from there on goes: with the unit " mm", "12.5
    // mm" becomes "12.5". A text without the unit, for example after the user deleted it, passes
    // unchanged.
    const size_t at = text.rfind(d.unit);
    if (at != std::string::npos) text.erase(at);
  }
  return text;
}

std::string RawText(int item) {
  DialogBackend* w = Window();
  return w ? w->GetText(item) : std::string();
}

// Writes a control's text while commands reported during the write are ignored. The earlier
// suppress value is put back rather than cleared, so a suppression switched on through
// DlgSuppressCommands outlasts the write.
void SetControlText(int item, const std::string& text) {
  DialogRecord* r = Current();
  if (!r || !r->window) return;
  const bool was = r->suppress;
  r->suppress = true;
  r->window->SetText(item, text);
  r->suppress = was;
}

// An empty number stays empty, so that a blank field does not show a lone unit.
std::string UnitWith(const DItemDesc& d, const std::string& number) {
  return number.empty() ? number : number + d.unit;
}

// The entries a popup or combo shows.
std::vector<ComboItem> PopupEntries(const DItemDesc& d, DialogBackend* w) {
  std::vector<ComboItem> out;
  // Entries already present win over the list text, and the list text over the string resource. To
  // give a filled item another list, its entries must be cleared first, as DItemPopupSetList does.
  if (!d.entries.empty()) return d.entries;
  std::vector<std::string> lines;
  if (!d.listText.empty()) {
    lines = SplitListText(d.listText);
  } else if (d.strResource != 0 && w) {
    // Strings are counted from 1 and the first empty one ends the list, so an empty string hides
    // those after it.
    for (int n = 1; n <= 0x7FFF; ++n) {
      std::string s = w->IndString(d.strResource, n);
      if (s.empty()) break;
      lines.push_back(std::move(s));
    }
  }
  for (const std::string& line : lines) {
    ComboItem item = ComboItemFromDescription(line);
    item.enabled = true;
    out.push_back(std::move(item));
  }
  return out;
}

// Fills a popup or combo; answers the entry count.
int PopupFill(DItemDesc& d) {
  DialogBackend* w = Window();
  std::vector<ComboItem> entries = PopupEntries(d, w);
  if (d.kind == kDItemPopup) {
    for (const std::string& extra : SplitExtraEntries(d.extraEntries)) {
      ComboItem item = ComboItemFromDescription(extra);
      item.enabled = true;
      entries.push_back(std::move(item));
    }
  }
  d.entries = entries;
  if (w) {
    w->ListSet(d.item, entries);
    if (d.typeIn) w->ComboTypeIn(d.item);
  }
  return static_cast<int>(entries.size());
}

// Selects tab (1-based) of the tab item d of owner: the bar shows it and
// its page alone is shown.  Works on the description given, so that the
// set-up of a dialog, which fills a copy of the item (its page indices
// among them), shows the first page through that copy.
void SelectTabOf(DialogRecord* owner, DItemDesc& d, int tab) {
  if (!owner || d.kind != kDItemTabs) return;
  const int count = static_cast<int>(d.pages.size());
  if (tab < 1 || tab > count) return;
  // The value is stored even without a window, so a tab chosen while the dialog is being described
  // is the one ShowValue selects at set-up. Tab numbers outside 1 to count are ignored above.
  d.value = tab;
  // The owner's window is used rather than Window(), because the tab item may belong to an
  // enclosing dialog while a nested one is current.
  DialogBackend* w = owner->window.get();
  if (!w) return;
  w->TabSelect(d.item, tab - 1);
  // For tab 2 of three, the bar got index 1, and this loop shows the second page and hides the
  // first and third. A position outside pageWindows is skipped.
  for (int i = 0; i < count; ++i) {
    const int32_t index = d.pages[static_cast<size_t>(i)];
    if (index >= 0 && static_cast<size_t>(index) < owner->pageWindows.size()) {
      const int handle = owner->pageWindows[static_cast<size_t>(index)];
      w->PageShow(handle, i == tab - 1);
      if (i == tab - 1) owner->shownPage = handle;
    }
  }
}

// Brings the control in line with the description. Popups and combos count entries from 1, so
// value 3 selects list index 2 and value 0 selects -1, meaning no entry; text lists and tables
// pass their value on unchanged. A popup value beyond the last entry is lowered in d itself, which
// the caller has to store if d is a copy.
void ShowValue(DItemDesc& d) {
  DialogBackend* w = Window();
  if (!w) return;
  switch (d.kind) {
    case kDItemCheck:
      w->SetCheck(d.item, d.value);
      break;
    case kDItemCombo: {
      const int count = static_cast<int>(d.entries.size());
      w->ListSelect(d.item, (d.value >= 1 && d.value <= count) ? d.value - 1 : -1);
      // When minimum lies above maximum, 0 is formatted in place of the value. For a hex combo
      // that comes out blank, since 0 is then outside the range as well.
      if (IsNumberKind(d.numberKind))
        SetControlText(d.item, UnitWith(d, NumberText(d.numberKind, d, d.minimum > d.maximum ? 0 : d.value)));
      else
        SetControlText(d.item, d.text);
      break;
    }
    case kDItemFixed:
    case kDItemHex:
    case kDItemInteger:
      SetControlText(d.item, UnitWith(d, NumberText(d.kind, d, d.value)));
      break;
    case kDItemTextList:
      w->ListSelect(d.item, d.value);
      break;
    case kDItemPopup: {
      const int count = static_cast<int>(d.entries.size());
      if (d.value > count) d.value = count;
      w->ListSelect(d.item, d.value >= 1 ? d.value - 1 : -1);
      break;
    }
    case kDItemRadios:
      // Value is on the scale of first and last, while the control number is d.item plus the
      // distance from first. A group defined for 20 to 23 with value 22 checks control 22 and
      // unchecks the other three.
      for (int i = d.first; i <= d.last; ++i) w->SetCheck(d.item + (i - d.first), i == d.value);
      break;
    case kDItemSlider:
      w->SliderSetup(d.item, d.minimum, d.maximum, d.value, d.pageSize);
      break;
    case kDItemEdit:
      SetControlText(d.item, d.text);
      break;
    case kDItemTabs:
      if (d.value >= 1) SelectTabOf(Current(), d, d.value);
      break;
    case kDItemTable:
      w->TableSelectRow(d.item, d.value);
      break;
    default:
      break;
  }
}

void SetupControl(DItemDesc& d) {
  DialogRecord* r = Current();
  DialogBackend* w = r->window.get();
  const bool has = w->HasControl(d.item);
  // A page creates its own window below and a radio group spans several controls, so neither is
  // skipped when no control has the item's number. Other items without a control stay described
  // but are not set up.
  if (!has && d.kind != kDItemPage && d.kind != kDItemRadios) return;
  switch (d.kind) {
    case kDItemCombo:
      PopupFill(d);
      SetControlText(d.item, d.text);
      break;
    case kDItemFixed:
    case kDItemHex:
    case kDItemInteger:
      // The unit is part of the control's text and so counts against the limit: a number length of
      // 6 and a unit of 3 bytes allow 9.
      if (d.flags & kDILimitTyping)
        w->SetMaxLength(d.item, static_cast<int>(NumberFieldLength(NumberKindOf(d.kind), d.minimum,
                                                                   d.maximum, d.decimals) +
                                                 d.unit.size()));
      break;
    case kDItemHeader:
      w->HeaderFill(d.item, w->ListResource(d.text));
      break;
    case kDItemTextList: {
      std::vector<ComboItem> lines;
      for (const std::string& s : w->ListResource(d.text)) {
        ComboItem c;
        c.enabled = true;
        c.label = s;
        lines.push_back(std::move(c));
      }
      d.entries = lines;
      w->ListSet(d.item, lines);
      break;
    }
    case kDItemPage: {
      const int handle = w->CreatePage(d.templateNumber, d.text);
      // Guarded in RunDialog catches this, so a page that cannot be created closes the dialog with
      // Cancel instead of running it incomplete.
      if (handle <= 0) RaiseFailure(kFailNoMemory, 0);
      r->pageWindows.push_back(handle);
      d.pageIndex = static_cast<int16_t>(r->pageWindows.size() - 1);
      w->PageEmbed(handle, d.item, d.placeholder);
      break;
    }
    case kDItemPopup: {
      const int count = PopupFill(d);
      if (d.value > count) d.value = count;
      break;
    }
    case kDItemEdit:
      if (d.maxLength > 0) w->SetMaxLength(d.item, d.maxLength);
      break;
    case kDItemTabs: {
      std::vector<std::string> titles = w->ListResource(d.text);
      std::vector<int> handles;
      // Each element comes in as a page template number and goes out as a position in pageWindows:
      // with one page created earlier, two tabs get positions 1 and 2. The loop must therefore run
      // once per description, as a second pass would take positions for templates.
      for (int32_t& page : d.pages) {
        const int handle = w->CreatePage(page, {});
        if (handle <= 0) RaiseFailure(kFailNoMemory, 0);
        r->pageWindows.push_back(handle);
        page = static_cast<int32_t>(r->pageWindows.size() - 1);
        handles.push_back(handle);
      }
      // Gives exactly one title per page: missing titles become empty and surplus ones are
      // dropped.
      titles.resize(handles.size());
      w->TabsBuild(d.item, titles, handles);
      break;
    }
    case kDItemStatic:
      // A static item takes its text from the created window instead of the description. The flag
      // added here is also what DispatchAction requires before it runs an action.
      d.text = w->GetText(d.item);
      d.flags |= kDIShowValue;
      break;
    case kDItemCheckList:
      w->CheckListFill(d.item, d.checks, d.multipleChoice);
      break;
    case kDItemDate:
      w->DateSet(d.item, d.date);
      break;
    case kDItemTable:
      w->TableCreate(d.item, d.rows, d.columns);
      break;
    case kDItemDrawn:
      if (d.draw) w->DrawnCreate(d.item, d.draw);
      break;
    default:
      break;
  }
  // The value comes after the switch because a list, tab bar or table must be filled before an
  // entry, tab or row in it can be selected.
  if (d.flags & kDIShowValue) ShowValue(d);
  if (d.flags & kDIDisabled) {
    if (d.kind == kDItemRadios)
      for (int i = d.first; i <= d.last; ++i) w->Enable(d.item + (i - d.first), false);
    else
      w->Enable(d.item, false);
  }
}

// Creates the window for the current record, sets up its controls, runs the set-up actions, waits
// for the end and runs the end actions. A failure is raised when DlgBegin has not been called,
// when the record has already run, when no factory is installed or when the window cannot be
// created. The result is the item that ended the dialog, with the Cancel item standing in when
// nothing else was set.
int RunDialog(int templateNumber, DlgValidateProc validate, bool foreground) {
  DialogRecord* r = Current();
  if (!r || r->state != kDescribed) RaiseFailure(kFailNoMemory, 0);
  r->state = kRunning;
  r->validate = std::move(validate);
  r->resultItem = 0;
  r->templateNumber = templateNumber;
  std::unique_ptr<DialogBackend> window = gFactory ? gFactory(foreground) : nullptr;
  if (!window || !window->Create(templateNumber)) {
    // The record stays on the stack in this case, so the caller still has to pop it with DlgEnd.
    r->state = kRunEnded;
    RaiseFailure(kFailNoMemory, 0);
  }
  r->window = std::move(window);
  r->ready = false;
  const int depth = gDepth;
  bool ok = Guarded([&] {
    for (size_t i = 0; i < r->items.size(); ++i) {
      // Filled entries, page positions and texts reach the record only when the copy is moved
      // back, so set-up code has to work on the description it is handed, not on one from Find.
      DItemDesc copy = r->items[i];
      SetupControl(copy);
      r->items[i] = std::move(copy);
    }
    // A second pass, because a set-up action may read or change another item: the controls are all
    // in place before the first action runs.
    for (size_t i = 0; i < r->items.size(); ++i) {
      const DItemDesc& d = r->items[i];
      if ((d.flags & kDIActionAtSetup) && d.action) {
        // Copied before the call, since the action may replace itself or add items, which would
        // destroy or move the stored function while it is running.
        DItemAction action = d.action;
        action(kDIEventSetup, d.item);
      }
    }
  });
  // A set-up action may already have ended the dialog through DlgClose. The result is then set and
  // the window is not run.
  if (ok && r->resultItem == 0) {
    r->ready = true;
    if (r->selectItem && r->window->HasControl(r->selectItem)) r->window->SelectAllText(r->selectItem);
    if (r->initialFocus && r->window->HasControl(r->initialFocus)) r->window->Focus(r->initialFocus);
    if (gRunHook) {
      gRunHook(templateNumber);
    } else {
      const int ended = r->window->Run();
      // An item stored by DlgClose takes precedence over the value Run returns.
      if (r->resultItem == 0) r->resultItem = ended;
    }
  }
  if (gDepth != depth) r = &gStack[static_cast<size_t>(depth - 1)];
  if (r->resultItem == 0) r->resultItem = r->cancelItem;
  // The window goes: end actions, then the window itself.
  Guarded([&] {
    // A failure in an end action turns the result into Cancel through Guarded, even if OK had been
    // chosen.
    for (size_t i = 0; i < r->items.size(); ++i) {
      const DItemDesc& d = r->items[i];
      if ((d.flags & kDIActionAtEnd) && d.action) {
        DItemAction action = d.action;
        action(kDIEventEnd, d.item);
      }
    }
  });
  // From here on backend reports are ignored. The window object itself remains in the record until
  // DlgEnd.
  r->ready = false;
  r->state = kRunEnded;
  return r->resultItem;
}

// Refreshes d from its control. Afterwards the status is empty unless a number text could not be
// parsed; in that case the value keeps what it held before. Without a window only the status is
// cleared.
void ReadControlInto(DItemDesc& d) {
  d.status.clear();
  DialogBackend* w = Window();
  if (!w) return;
  switch (d.kind) {
    case kDItemCheck:
      d.value = w->GetCheck(d.item);
      break;
    case kDItemCombo:
    case kDItemPopup: {
      const int sel = w->ListSelection(d.item);
      if (d.kind == kDItemPopup) {
        // The list index counts from 0 with -1 for no selection, so adding 1 gives entry numbers
        // from 1 with 0 for none.
        d.value = sel + 1;
        break;
      }
      std::string text = StripUnit(d, w->GetText(d.item));
      d.text = text;
      if (IsNumberKind(d.numberKind)) {
        int32_t v = 0;
        TextFromUserDecimal(text);
        if (!ParseNumber(d.numberKind, StripUnit(d, w->GetText(d.item)), &v))
          d.status = kStatusBadValue;
        else
          d.value = v;
      } else {
        // A combo without a number kind is known by its text alone, and its value is reset to 0 by
        // reading.
        d.value = 0;
      }
      break;
    }
    case kDItemFixed:
    case kDItemHex:
    case kDItemInteger: {
      int32_t v = 0;
      if (!ParseNumber(d.kind, StripUnit(d, w->GetText(d.item)), &v))
        d.status = kStatusBadValue;
      else
        d.value = v;
      break;
    }
    case kDItemTextList:
      d.value = w->ListSelection(d.item);
      break;
    case kDItemSlider:
      d.value = w->SliderPosition(d.item);
      break;
    case kDItemEdit:
      d.text = w->GetText(d.item);
      break;
    case kDItemTabs:
      d.value = w->TabSelection(d.item) + 1;
      break;
    case kDItemCheckList: {
      const std::vector<bool> states = w->CheckListStates(d.item);
      // States are matched to entries by position, up to the end of the shorter list.
      for (size_t i = 0; i < states.size() && i < d.checks.size(); ++i) d.checks[i].checked = states[i];
      break;
    }
    case kDItemDate: {
      int64_t date = 0;
      // If the control yields no date, the description keeps its earlier one and the status stays
      // empty.
      if (w->DateGet(d.item, &date)) d.date = date;
      break;
    }
    case kDItemTable:
      d.value = w->TableSelection(d.item);
      break;
    default:
      break;
  }
}

// With a range of 0 to 100, a value of 150 becomes 100 and the status kStatusOutOfBounds, which
// tells DlgValidateItem to rewrite the field. Combos are left alone even with a number kind,
// because the test looks at kind and not at numberKind.
void Clamp(DItemDesc& d) {
  if (!(d.flags & kDIClamp) || !IsNumberKind(d.kind)) return;
  if (d.value < d.minimum) {
    d.value = d.minimum;
    d.status = kStatusOutOfBounds;
  } else if (d.value > d.maximum) {
    d.value = d.maximum;
    d.status = kStatusOutOfBounds;
  }
}

void DispatchAction(int item) {
  DItemDesc* d = Find(item);
  if (!d || !(d->flags & kDIShowValue) || !d->action) return;
  DItemAction action = d->action;
  action(kDIEventUsed, item);
}

// Rebuilds a number text from what was typed.
void RebuildTyped(const DItemDesc& d, int32_t kind) {
  DialogBackend* w = Window();
  if (!w) return;
  std::string current = w->GetText(d.item);
  std::u32string wide;
  std::u16string u16;
  // A text that is not valid UTF-8 is left as typed.
  if (!text::Utf8ToUtf32(current, wide)) return;
  u16 = text::Utf32ToUtf16(wide);
  std::u32string unit32;
  std::u16string unit16;
  if (text::Utf8ToUtf32(d.unit, unit32)) unit16 = text::Utf32ToUtf16(unit32);
  // The step through unsigned char keeps a separator above 0x7F from being sign-extended into a
  // different UTF-16 unit.
  const char16_t point = static_cast<char16_t>(static_cast<unsigned char>(TextConventions().UserDecimalSeparator()));
  NumberEdit edit = RebuildNumberText(NumberKindOf(kind), u16, w->GetCaret(d.item), unit16,
                                      d.minimum < 0, d.decimals, point);
  // When nothing needs correcting the control is not written, so the caret is not moved while the
  // user types.
  if (edit.text == u16) return;
  std::u32string back;
  if (!text::Utf16ToUtf32(edit.text, back)) return;
  SetControlText(d.item, text::Utf32ToUtf8(back));
  w->SetCaret(d.item, edit.caret);
}

// Handles one command of the current dialog: OK and Cancel come first, then the item's kind
// decides how description or control change, and the item's action runs last. A case that returns
// instead of breaking keeps the action from running.
void ItemCommand(int item, int32_t notify) {
  DialogRecord* r = Current();
  if (!r) return;
  r->currentCommand = static_cast<int32_t>((static_cast<uint32_t>(notify) << 16) | (static_cast<uint32_t>(item) & 0xFFFF));
  if (item == r->okItem) {
    // The caller's own check runs before DlgClose validates the items. If it refuses, the items
    // are not validated and the dialog stays open.
    if (r->validate && !r->validate()) {
      if (r->window) r->window->BringToTop();
      return;
    }
    DlgClose(r->okItem);
    return;
  }
  if (item == r->cancelItem) {
    DlgClose(r->cancelItem);
    return;
  }
  DialogRecord* owner = nullptr;
  DItemDesc* found = Find(item, &owner);
  if (!found) return;
  DialogBackend* w = Window();
  // d holds the state before the command, which the popup and radio cases need to tell a real
  // change from a repeated choice.
  DItemDesc d = *found;
  switch (d.kind) {
    case kDItemCombo:
      if (notify == kNotifyComboEditUpdate) {
        if (IsNumberKind(d.numberKind)) RebuildTyped(d, d.numberKind);
      } else if (notify == kNotifySelChange) {
        const int sel = w ? w->ListSelection(item) : -1;
        if (sel >= 0 && static_cast<size_t>(sel) < d.entries.size()) {
          SetControlText(item, d.entries[static_cast<size_t>(sel)].label);
          w->SelectAllText(item);
        }
      } else {
        // A combo's action runs for typing and for a new selection. Other codes, including the
        // click that DItemClick sends, end here.
        return;
      }
      break;
    case kDItemFixed:
    case kDItemHex:
    case kDItemInteger:
      if (notify == kNotifyEditUpdate && (d.flags & kDILimitTyping)) RebuildTyped(d, d.kind);
      break;
    case kDItemHeader:
    case kDItemPage:
      return;
    case kDItemPopup: {
      const int sel = (w ? w->ListSelection(item) : -1) + 1;
      // Choosing the entry that is already selected runs no action. A new one is stored before
      // DispatchAction, so the action finds it in the record.
      if (sel == d.value) return;
      found->value = sel;
      break;
    }
    case kDItemRadios: {
      const int button = d.first + (item - d.item);
      if (button == d.value) return;
      DItemSetRadio(item);
      break;
    }
    case kDItemEdit:
      if (notify == kNotifyEditUpdate && d.filter && w) {
        std::string text = w->GetText(item);
        int caret = w->GetCaret(item);
        const int before = static_cast<int>(text.size());
        // The filter changes text and caret in place, and a true answer means they are to be
        // written back.
        if (d.filter(text, caret)) {
          (void)before;
          SetControlText(item, text);
          w->SetCaret(item, caret);
        }
      }
      break;
    case kDItemTabs:
      if (w) DItemSelectTab(item, w->TabSelection(item) + 1);
      break;
    default:
      break;
  }
  DispatchAction(item);
}

// Runs item's action for a report of its control (a key, a lost focus)
// when the item asked for that report; the command being handled and its
// key are given back afterwards, since a report can come while another
// action runs (a focus moved by it).  Answers whether the action ran.
bool ReportToAction(int item, int32_t notify, uint16_t wanted, int32_t key) {
  DialogRecord* r = Current();
  if (!r || !r->ready || r->suppress) return false;
  DItemDesc* d = Find(item);
  if (!d || !(d->flags & wanted) || !(d->flags & kDIShowValue) || !d->action) return false;
  DItemAction action = d->action;
  const int32_t command = r->currentCommand, savedKey = r->key, savedCount = r->keyCount;
  r->currentCommand = static_cast<int32_t>((static_cast<uint32_t>(notify) << 16) | (static_cast<uint32_t>(item) & 0xFFFF));
  r->key = key;
  // A focus loss arrives with key 0 and so gets a count of 0, which makes DlgCurKey answer false
  // during its action.
  r->keyCount = key != 0 ? 1 : 0;
  Guarded([&] { action(kDIEventUsed, item); });
  // Guarded returns after a raised failure instead of passing it on, so the saved command and key
  // come back in that case too.
  r->currentCommand = command;
  r->key = savedKey;
  r->keyCount = savedCount;
  return true;
}

// Clips a list at the first negative number and at limit entries.
template <typename List>
std::vector<int16_t> ListUntilNegative(const List& values, size_t limit) {
  std::vector<int16_t> out;
  for (int v : values) {
    // The list {5, 6, -1, 7} gives 5 and 6. Numbers beyond limit are dropped without ending the
    // loop.
    if (v < 0) break;
    if (out.size() < limit) out.push_back(static_cast<int16_t>(v));
  }
  return out;
}

}  // namespace

// ---- installation ----
void SetDialogBackendFactory(DialogBackendFactory factory) { gFactory = std::move(factory); }
void SetDialogRunHook(DialogRunHook hook) { gRunHook = std::move(hook); }
void SetDialogFailureNotifier(DialogFailureNotifier notifier) { gNotifier = notifier; }

// ---- record stack ----
void DlgSetBeginEndHooks(std::function<void()> begin, std::function<void()> end) {
  // DlgBegin calls this hook before it pushes the record and DlgEnd calls the other after popping
  // it, so both run with the enclosing dialog, if there is one, as the current one.
  gBeginHook = std::move(begin);
  gEndHook = std::move(end);
}

// DlgBegin hands this function and the next to SetDialogItemTextOps, which gives the number
// helpers access to item texts through the current dialog.
static std::string ItemTextForNumbers(int item) { return DItemGetString(item); }
static void SetItemTextForNumbers(int item, const std::string& text) { DItemSetText(item, text); }

// Opens a record on top of the stack. Too deep a nesting raises a failure before the hook has run
// or the depth has changed, so no DlgEnd is due for it. The last two parameters are not used.
void DlgBegin(int okItem, int cancelItem, int, int) {
  if (gDepth >= kDialogStackDepth) RaiseFailure(kFailNoMemory, 0);
  SetDialogItemTextOps({&SetItemTextForNumbers, &ItemTextForNumbers});
  if (gBeginHook) gBeginHook();
  DialogRecord& r = gStack[static_cast<size_t>(gDepth)];
  r = DialogRecord();
  r.state = kInit;
  ++gDepth;
  r.okItem = okItem;
  r.cancelItem = cancelItem;
  r.state = kDescribed;
}

bool DlgIsActive() { return gDepth > 0; }
int DlgDepth() { return gDepth; }

int DlgRunModal(int templateNumber, DlgValidateProc validate) {
  return RunDialog(templateNumber, std::move(validate), false);
}
int DlgRunModalForeground(int templateNumber, DlgValidateProc validate) {
  return RunDialog(templateNumber, std::move(validate), true);
}

// The window is destroyed while its record is still current, so calls the backend makes while
// closing do not land in the enclosing dialog. After that the slot is cleared and popped, and the
// end hook runs.
void DlgEnd() {
  DialogRecord* r = Current();
  if (!r) return;
  r->state = kClosing;
  r->window.reset();
  r->currentCommand = 0;
  r->items.clear();
  r->pageWindows.clear();
  r->shownPage = 0;
  *r = DialogRecord();
  --gDepth;
  if (gEndHook) gEndHook();
}

void DlgCancelEnd() {
  DialogRecord* r = Current();
  if (!r) return;
  r->state = kRunEnded;
  DlgEnd();
}

// Ends the dialog with item. For the OK item the descriptions are validated first, and one that
// fails keeps the dialog open; any other item closes it without reading the controls. The
// validated values are written back, so the caller can get them from the descriptions after the
// run.
void DlgClose(int item) {
  DialogRecord* r = Current();
  if (!r) return;
  if (item == r->okItem) {
    if (!DItemForEach([](DItemDesc& d) { return DlgValidateItem(d); }, true)) return;
  }
  r->resultItem = item;
  if (r->window) r->window->End(item);
}

DialogBackend* DlgGetHandle() { return Window(); }
void DlgBringToTop() {
  if (DialogBackend* w = Window()) w->BringToTop();
}
int DlgGetFocusItem() {
  DialogBackend* w = Window();
  return w ? w->FocusItem() : 0;
}
void DlgSetSelectItem(int item) {
  if (DialogRecord* r = Current()) r->selectItem = item;
}
int DlgGetSelectItem() {
  DialogRecord* r = Current();
  return r ? r->selectItem : 0;
}
void DlgSetFocusItem(int item) { DlgSetSelectItem(item); }
void DlgSetInitialFocus(int item) {
  if (DialogRecord* r = Current()) r->initialFocus = item;
}
int DlgGetInitialFocus() {
  DialogRecord* r = Current();
  return r ? r->initialFocus : 0;
}
void DlgSetTimerProc(std::function<void()> proc) {
  if (DialogRecord* r = Current()) r->timerProc = std::move(proc);
}
void DlgStartTimer(int32_t seconds) {
  DialogBackend* w = Window();
  if (!w) return;
  // seconds is a 16.16 number and is rounded to whole seconds before the conversion: 114688, which
  // is 1.75, gives 2000 ms, and 16384, which is 0.25, gives 0. A negative time is raised to 0
  // below.
  const double ms = std::nearbyint(seconds / 65536.0) * 1000.0;
  w->StartTimer(static_cast<int>(std::clamp(ms, 0.0, 2147483647.0)));
}
void DlgTimerFired() {
  DialogRecord* r = Current();
  if (!r || !r->timerProc) return;
  // The procedure is copied so that it can install another one through DlgSetTimerProc while it
  // runs.
  auto proc = r->timerProc;
  Guarded(proc);
}
void DlgSuppressCommands(bool on) {
  if (DialogRecord* r = Current()) r->suppress = on;
}
bool DlgCommandsSuppressed() {
  DialogRecord* r = Current();
  return r && r->suppress;
}
void DlgGrowWindow(int dw, int dh) {
  if (dw == 0 && dh == 0) return;
  if (DialogBackend* w = Window()) w->Grow(dw, dh);
}
void DlgCurSetAccel(const std::vector<std::pair<std::string, int>>& keys) {
  DialogRecord* r = Current();
  if (!r) return;
  r->hasAccel = !keys.empty();
  if (r->window) r->window->SetAccelerators(keys);
}
int DlgCurCommandId() {
  DialogRecord* r = Current();
  return r ? (r->currentCommand & 0xFFFF) : 0;
}
int DlgCurNotifyCode() {
  DialogRecord* r = Current();
  // The cast to 16 bits brings the sign back: a notify code of -2 is stored as 0xFFFE and read as
  // -2.
  return r ? static_cast<int16_t>(static_cast<uint32_t>(r->currentCommand) >> 16) : 0;
}
int DlgCurNotifyItem() { return DlgCurCommandId(); }
bool DlgCurKey(int* key, int* count) {
  DialogRecord* r = Current();
  // A key is available only inside an action that ReportToAction runs for a key report. Otherwise
  // both outputs are set to 0.
  const bool has = r && r->keyCount > 0;
  if (key) *key = has ? r->key : 0;
  if (count) *count = has ? r->keyCount : 0;
  return has;
}
int DlgCurPageWindow(int index) {
  DialogRecord* r = Current();
  if (!r || index < 0 || static_cast<size_t>(index) >= r->pageWindows.size()) return 0;
  return r->pageWindows[static_cast<size_t>(index)];
}
int DlgCurPageCount() {
  DialogRecord* r = Current();
  return r ? static_cast<int>(r->pageWindows.size()) : 0;
}
bool DlgGetSavedItem(int* item) {
  if (item) *item = 0;
  return false;
}
bool DItemIsActive(int) { return true; }

// ---- backend entries ----
void DlgCommand(int item, int32_t notify) {
  DialogRecord* r = Current();
  // These tests apply to commands from the backend. DItemClick calls ItemCommand directly and so
  // bypasses them, as well as the failure guard.
  if (!r || !r->ready || r->suppress) return;
  Guarded([&] { ItemCommand(item, notify); });
}

void DlgSpinDelta(int spinItem, int delta) {
  DialogRecord* r = Current();
  if (!r || !r->ready) return;
  Guarded([&] {
    DItemDesc* spin = Find(spinItem);
    if (!spin || spin->kind != kDItemSpin) return;
    // A spin item's value is the number of the field it steps. The step uses that field's own
    // range and decimals, and the new text gets the unit back. As the write is suppressed, the
    // spin item's action runs for the change and not the field's.
    const int field = spin->value;
    DItemDesc* d = Find(field);
    if (!d || !IsNumberKind(d->kind) || !r->window) return;
    std::string out;
    int32_t value = 0;
    const std::string text = StripUnit(*d, r->window->GetText(field));
    if (!SpinStepNumber(NumberKindOf(d->kind), text, delta, d->minimum, d->maximum, d->decimals,
                        &out, &value))
      return;
    SetControlText(field, out + d->unit);
    ItemCommand(spinItem, kNotifySpinDelta);
  });
}

bool DlgKey(int item, int key) {
  if (key == 0) return false;
  return ReportToAction(item, kNotifyKeyDown, kDIReportKeys, key);
}

void DlgFocusLost(int item) { ReportToAction(item, kNotifyKillFocus, kDIReportFocusLoss, 0); }

void DlgCheckListClicked(int item, int index) {
  DialogRecord* r = Current();
  if (!r || !r->ready) return;
  Guarded([&] {
    // This comes first so that a single-choice list has dropped its other checks before the action
    // looks at the states.
    CheckListClick(item, index);
    ItemCommand(item, kNotifyClicked);
  });
}

// ---- describing ----
void DItemDefine(int item, int32_t kind, uint16_t flags, int64_t p1, int64_t p2, int64_t p3,
                 int64_t p4, const std::string& p5, DItemAction action) {
  DialogRecord* r = Current();
  if (!r) return;
  // Without an action, the flags that announce one are removed.
  if (!action) flags &= static_cast<uint16_t>(~(kDIActionAtSetup | kDIHasAction));
  // The first description wins, and this also covers enclosing dialogs: a number already described
  // there is not described again for a nested dialog.
  if (Find(item)) return;
  DItemDesc d;
  d.item = static_cast<int16_t>(item);
  d.kind = kind;
  d.flags = flags;
  d.action = std::move(action);
  // What p1 to p5 mean depends on the kind, and they are ignored altogether without kDIShowValue.
  if (flags & kDIShowValue) {
    const auto i32 = [](int64_t v) {
      // Values beyond 32 bits saturate instead of wrapping: 0x100000000 becomes INT32_MAX.
      return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    switch (kind) {
      case kDItemSpin:
        d.value = i32(p1);
        break;
      case kDItemCheck:
        d.value = p1 ? 1 : 0;
        break;
      case kDItemCombo:
      case kDItemPopup:
        d.value = i32(p1);
        d.strResource = static_cast<int16_t>(p2);
        if (kind == kDItemCombo) {
          d.numberKind = kDItemEdit;
          d.typeIn = p4 != 0;
          d.text = p5;
        } else {
          d.extraEntries = p5;
        }
        break;
      case kDItemFixed:
        // The places are limited before the next line rounds the value to them.
        d.decimals = static_cast<int32_t>(std::clamp<int64_t>(p4, 0, 9));
        d.value = FixRoundToDecimals(i32(p1), d.decimals);
        d.minimum = i32(p2);
        d.maximum = i32(p3);
        break;
      case kDItemHeader:
        d.headerBackground = static_cast<uint32_t>(p1);
        d.headerLine = static_cast<uint32_t>(p2);
        d.headerFlags = static_cast<uint32_t>(p4);
        d.text = p5;
        break;
      case kDItemHex:
      case kDItemInteger:
        d.value = i32(p1);
        d.minimum = i32(p2);
        d.maximum = i32(p3);
        break;
      case kDItemTextList:
        d.value = i32(p1);
        d.text = p5;
        d.lineHeight = static_cast<int16_t>(p2);
        break;
      case kDItemPage:
        // A number from 1 to 0xFFFF names a template; anything else gives 0, and the page is then
        // known by the name in p5.
        d.templateNumber = p1 > 0 && p1 <= 0xFFFF ? i32(p1) : 0;
        if (d.templateNumber == 0) d.text = p5;
        d.placeholder = static_cast<int16_t>(p2);
        break;
      case kDItemRadios:
        d.value = i32(p1);
        d.first = static_cast<int16_t>(p2);
        // A last button below the first is raised to it, so a group has at least one button.
        d.last = static_cast<int16_t>(std::max(p2, p3));
        break;
      case kDItemSlider:
        d.value = i32(p1);
        d.minimum = i32(p2);
        d.maximum = i32(p3);
        d.pageSize = static_cast<int16_t>(p4);
        break;
      case kDItemEdit:
        d.text = p5;
        d.maxLength = i32(std::max<int64_t>(p2, 0));
        break;
      case kDItemTabs:
        d.value = i32(p1);
        d.text = p5;
        break;
      case kDItemCheckList:
        d.multipleChoice = p1 != 0;
        break;
      case kDItemDate:
        // Puts the two 32-bit halves back together that DItemDefineDate passes in p1 and p2.
        d.date = (p1 << 32) | (p2 & 0xFFFFFFFF);
        break;
      case kDItemTable:
        d.rows = i32(p1);
        d.columns = i32(p3);
        // -1 stands for no selected row, as rows count from 0.
        d.value = -1;
        break;
      default:
        break;
    }
  }
  DItemStore(d);
}

void DItemDefineDrawn(int item, DItemDrawProc draw) {
  DItemDefine(item, kDItemDrawn, 0, 0, 0, 0, 0, {});
  // DItemDefine has no parameter for the draw procedure, so the new description is fetched,
  // completed and stored again.
  DItemDesc d;
  if (!DItemLookup(item, &d)) return;
  d.draw = std::move(draw);
  DItemStore(d);
}

void DItemRedraw(int item) {
  const DItemDesc* d = Find(item);
  DialogBackend* w = Window();
  if (d && d->kind == kDItemDrawn && w && w->HasControl(item)) w->Redraw(item);
}

void DItemDefineCheck(int item, int state) { DItemDefine(item, kDItemCheck, 0x01, state, 0, 0, 0, {}); }
void DItemDefineButton(int item) { DItemDefine(item, kDItemButton, 0x01, 0, 0, 0, 0, {}); }
void DItemDefineLabel(int item) { DItemDefine(item, kDItemLabel, 0x01, 0, 0, 0, 0, {}); }
void DItemDefineStatic(int item) { DItemDefine(item, kDItemStatic, 0x01, 0, 0, 0, 0, {}); }
void DItemDefineSpin(int item, int numberItem) {
  DItemDefine(item, kDItemSpin, 0x01, numberItem, 0, 0, 0, {});
}
void DItemDefinePage(int item, int templateNumber, int placeholder) {
  DItemDefine(item, kDItemPage, 0x01, templateNumber, placeholder, 0, 0, {});
}
void DItemDefinePageNamed(int item, const std::string& name, int placeholder) {
  // 0x10000 lies just outside the template numbers DItemDefine accepts, which makes it keep the
  // name instead.
  DItemDefine(item, kDItemPage, 0x01, 0x10000, placeholder, 0, 0, name);
}
void DItemDefineTextObj(int item, int selectedLine, const std::string& listName, int lineHeight) {
  DItemDefine(item, kDItemTextList, 0x01, selectedLine, lineHeight, 0, 0, listName);
}
void DItemDefineEdit(int item, const std::string& text) { DItemDefineEditMax(item, text, 0); }
void DItemDefineEditMax(int item, const std::string& text, int maxLength) {
  DItemDefine(item, kDItemEdit, 0x01, 0, maxLength, 0, 0, text);
}
void DItemDefineSlider(int item, int position, int minimum, int maximum, int page) {
  DItemDefine(item, kDItemSlider, 0x01, position, minimum, maximum, page, {});
}
void DItemDefineRadios(int first, int last, int selected) {
  DItemDefine(first, kDItemRadios, 0x01, selected, first, last, 0, {});
}
void DItemDefinePopupText(int item, const std::string& listText, int selected, const std::string& extra) {
  DItemDefine(item, kDItemPopup, 0x01, selected, 0, 0, 0, extra);
  DialogRecord* owner = nullptr;
  // The owner is compared because Find may return an item of an enclosing dialog, whose list must
  // not be replaced from here.
  if (DItemDesc* d = Find(item, &owner); d && owner == Current() && d->kind == kDItemPopup)
    d->listText = listText;
}
void DItemDefinePopupRes(int item, int strResource, int selected, const std::string& extra) {
  DItemDefine(item, kDItemPopup, 0x01, selected, strResource, 0, 0, extra);
}
void DItemDefineCombo(int item, const std::string& listText, int selected, const std::string& editText,
                      bool typeIn) {
  DItemDefine(item, kDItemCombo, 0x01, selected, 0, 0, typeIn ? 1 : 0, editText);
  DialogRecord* owner = nullptr;
  if (DItemDesc* d = Find(item, &owner); d && owner == Current() && d->kind == kDItemCombo)
    d->listText = listText;
}
void DItemDefineInteger(int item, int32_t value, int32_t minimum, int32_t maximum) {
  DItemDefine(item, kDItemInteger, 0x23, value, minimum, maximum, 0, {});
}
void DItemDefineHex(int item, int32_t value, int32_t minimum, int32_t maximum) {
  DItemDefine(item, kDItemHex, 0x23, value, minimum, maximum, 0, {});
}
void DItemDefineFixed(int item, int32_t value, int32_t minimum, int32_t maximum) {
  DItemDefineFixedPlaces(item, value, minimum, maximum, 2);
}
void DItemDefineFixedPlaces(int item, int32_t value, int32_t minimum, int32_t maximum, int decimals) {
  DItemDefine(item, kDItemFixed, 0x23, value, minimum, maximum, decimals, {});
}
void DItemDefineDate(int item, int64_t date) {
  // Splits the date into its high and low 32 bits: 0x100000005 is passed as 1 and 5.
  DItemDefine(item, kDItemDate, 0x01, static_cast<int64_t>(static_cast<uint64_t>(date) >> 32),
              date & 0xFFFFFFFF, 0, 0, {});
}
void DItemDefineCheckList(int item, bool multipleChoice) {
  DItemDefine(item, kDItemCheckList, 0x01, multipleChoice ? 1 : 0, 0, 0, 0, {});
}
void DItemDefineTable(int item, int rows, int columns) {
  // A table described without columns and source keeps none of an earlier
  // dialog's (the four-argument form sets them again after this).
  ForgetTableItemSetup(item);
  DItemDefine(item, kDItemTable, 0x01, rows, 0, columns, 0, {});
}
void DefineHeaderItem(int item, const std::string& listName, uint32_t background, uint32_t line,
                      uint32_t flags) {
  DItemDefine(item, kDItemHeader, 0x01, background, line, 0, flags, listName);
}
void DItemSetHeaderWidth(int item, int column, int pixels) {
  DItemDesc* d = Find(item);
  DialogBackend* w = Window();
  if (!d || d->kind != kDItemHeader || column < 0 || !w || !w->HasControl(item)) return;
  w->HeaderSetWidth(item, column, std::clamp(pixels, 0, 32767));
}
void DlgSetupTabControl(int item, int selected, const std::string& listName,
                        const std::vector<int32_t>& pages) {
  DItemDefine(item, kDItemTabs, 0x01, selected, 0, 0, 0, listName);
  DialogRecord* owner = nullptr;
  // Pages are taken only by an item of this dialog that has none yet, and at most seven of them.
  // They are template numbers until SetupControl replaces them with positions.
  if (DItemDesc* d = Find(item, &owner); d && owner == Current() && d->kind == kDItemTabs && d->pages.empty()) {
    d->pages.assign(pages.begin(), pages.begin() + static_cast<ptrdiff_t>(std::min<size_t>(pages.size(), 7)));
  }
}

// ---- look-up and store ----
bool DItemLookup(int item, DItemDesc* out) {
  // The caller gets a copy, so changes to it count only after DItemStore. An unknown item yields a
  // default description that carries its number.
  DItemDesc* d = Find(item);
  if (out) {
    if (d) {
      *out = *d;
    } else {
      *out = DItemDesc();
      out->item = static_cast<int16_t>(item);
    }
  }
  return d != nullptr;
}

void DItemStore(const DItemDesc& desc) {
  DialogRecord* r = Current();
  if (!r) return;
  // Only the current record is searched, and by the exact number. Unlike Find, this neither
  // reaches enclosing dialogs nor takes a later button of a radio group for the group.
  for (DItemDesc& d : r->items) {
    if (d.item == desc.item) {
      d = desc;
      return;
    }
  }
  // Makes room for 20 further items at a time. This can move the vector, after which pointers
  // obtained from Find no longer hold.
  if (r->items.size() == r->items.capacity()) r->items.reserve(r->items.size() + 20);
  r->items.push_back(desc);
}

bool DItemExists(int item) { return Find(item) != nullptr; }
int32_t DItemGetKind(int item) {
  DItemDesc* d = Find(item);
  return d ? d->kind : kDItemNone;
}

bool DItemForEach(const std::function<bool(DItemDesc&)>& proc, bool writeBack) {
  DialogRecord* r = Current();
  if (!r) return true;
  // The loop goes by index and hands out copies because proc may add items or run actions that do.
  // With writeBack the copy replaces the stored item after proc returns, overwriting what proc
  // stored for that item by other means. A false answer stops the loop, but only after this write.
  for (size_t i = 0; i < r->items.size(); ++i) {
    DItemDesc copy = r->items[i];
    const bool ok = proc(copy);
    if (writeBack && i < r->items.size()) r->items[i] = copy;
    if (!ok) return false;
  }
  return true;
}

// ---- values ----
int32_t DItemGetValue(int item) {
  DItemDesc* d = Find(item);
  if (!d) return 0;
  if (d->kind == kDItemPopup || d->kind == kDItemCombo) return d->value;
  return d->value;
}

// Sets the description and, if the control exists, shows the value. Fixed values are first rounded
// to the item's decimals and check boxes reduced to 0 or 1.
void DItemSetValue(int item, int32_t value) {
  DItemDesc* d = Find(item);
  if (!d) return;
  if (d->kind == kDItemFixed) value = FixRoundToDecimals(value, d->decimals);
  d->value = value;
  if (d->kind == kDItemCheck) d->value = value ? 1 : 0;
  DItemDesc copy = *d;
  if (Window() && Window()->HasControl(item)) ShowValue(copy);
  // ShowValue may have lowered the value: 9 in a popup with three entries is stored as 3.
  if (DItemDesc* again = Find(item)) again->value = copy.value;
}

void DItemSetComboValue(int item, int32_t value) { DItemSetValue(item, value); }

// Reads the control, limits the number to its range and stores the result with its status in the
// description. The answer is false for an unparsable or out-of-range number, and value then gets
// the last good or the limited number.
bool DItemReadValue(int item, int32_t* value) {
  DItemDesc* d = Find(item);
  if (!d) {
    if (value) *value = 0;
    return false;
  }
  DItemDesc copy = *d;
  ReadControlInto(copy);
  if (copy.status.empty()) Clamp(copy);
  if (DItemDesc* again = Find(item)) *again = copy;
  if (value) *value = copy.value;
  return copy.status.empty();
}

// Like DItemReadValue, but the description is left as it was, so this can be asked at any time
// without side effects on the record.
int32_t DItemGetEnteredValue(int item) {
  DItemDesc* d = Find(item);
  if (!d) return 0;
  DItemDesc copy = *d;
  ReadControlInto(copy);
  if (copy.status.empty()) Clamp(copy);
  return copy.value;
}

bool DItemReadComboValue(int item, int32_t* value) { return DItemReadValue(item, value); }

int32_t DItemGetComboEnteredValue(int item) { return DItemGetEnteredValue(item); }

bool DItemEnsureCapacity(int count) {
  DialogRecord* r = Current();
  if (!r) return false;
  if (count > 0) r->items.reserve(static_cast<size_t>(count));
  return true;
}

// Neither limits the number nor stores it. For an unknown item value is not written, whereas
// DItemReadValue sets it to 0.
bool DItemReadRawValue(int item, int32_t* value) {
  DItemDesc* d = Find(item);
  if (!d) return false;
  DItemDesc copy = *d;
  ReadControlInto(copy);
  if (value) *value = copy.value;
  return copy.status.empty();
}

// The status comes from a fresh read of the control and not from the one stored in the
// description, which stays untouched.
std::string DItemStatus(int item) {
  DItemDesc* d = Find(item);
  if (!d) return {};
  DItemDesc copy = *d;
  ReadControlInto(copy);
  if (copy.status.empty()) Clamp(copy);
  return copy.status;
}

int32_t DItemGetMinimum(int item) {
  DItemDesc* d = Find(item);
  return d ? d->minimum : 0;
}
int32_t DItemGetMaximum(int item) {
  DItemDesc* d = Find(item);
  return d ? d->maximum : 0;
}
int32_t DItemGetFixedMinimum(int item) {
  DItemDesc* d = Find(item);
  // Items of other kinds, and unknown ones, answer with a limit of -32627 in 16.16 form.
  return d && d->kind == kDItemFixed ? d->minimum : static_cast<int32_t>(-32627 * 65536);
}
int32_t DItemGetFixedMaximum(int item) {
  DItemDesc* d = Find(item);
  return d && d->kind == kDItemFixed ? d->maximum : static_cast<int32_t>(32627 * 65536);
}
// A slider is updated at once. For other kinds the new range takes effect when the value is next
// read or shown, and the present value is not adjusted here.
void DItemSetRange(int item, int32_t minimum, int32_t maximum) {
  DItemDesc* d = Find(item);
  if (!d) return;
  d->minimum = minimum;
  d->maximum = maximum;
  if (d->kind == kDItemSlider && Window() && Window()->HasControl(item))
    Window()->SliderSetup(item, d->minimum, d->maximum, d->value, d->pageSize);
}
void DItemSetRangeFixed(int item, int32_t minimum, int32_t maximum) {
  // Keeps both limits one step away from the ends of the 32-bit range: INT32_MAX becomes
  // 0x7FFFFFFE and INT32_MIN becomes -0x7FFFFFFF.
  DItemSetRange(item, std::clamp<int32_t>(minimum, -0x7FFFFFFF, 0x7FFFFFFE),
                std::clamp<int32_t>(maximum, -0x7FFFFFFF, 0x7FFFFFFE));
}
void DItemSetUnitText(int item, const std::string& unit) {
  // Changes the description only. A text already in the control keeps its old unit until the value
  // is shown again.
  if (DItemDesc* d = Find(item)) d->unit = unit;
}
void DItemSetComboKind(int item, int32_t numberKind, int32_t minimum, int32_t maximum, int decimals) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemCombo) return;
  // Any kind that is not a number makes the combo a plain text one.
  d->numberKind = IsNumberKind(numberKind) ? numberKind : kDItemEdit;
  d->minimum = minimum;
  d->maximum = maximum;
  d->decimals = std::clamp(decimals, 0, 9);
}

// ---- texts ----
std::string DItemGetText(int item) {
  DItemDesc* d = Find(item);
  // This is the description's text. DItemGetString asks the control instead, and DItemReadText
  // also turns a list selection into the label of its entry.
  return d ? d->text : std::string();
}

std::string DItemGetString(int item) {
  DItemDesc* d = Find(item);
  std::string text = RawText(item);
  return d ? StripUnit(*d, text) : text;
}

std::string DItemReadText(int item) {
  DItemDesc* d = Find(item);
  DialogBackend* w = Window();
  if (!w) return {};
  if (d && d->kind == kDItemTextList) {
    const int sel = w->ListSelection(item);
    return sel >= 0 && static_cast<size_t>(sel) < d->entries.size() ? d->entries[static_cast<size_t>(sel)].label
                                                                    : std::string();
  }
  if (d && d->kind == kDItemPopup) return DItemPopupGetItemText(item, -1);
  return d ? StripUnit(*d, w->GetText(item)) : w->GetText(item);
}

void DItemSetTextEx(int item, const std::string& text, int) {
  DItemDesc* d = Find(item);
  DialogBackend* w = Window();
  // The text of these two kinds is the name of a list resource and not something to display, so it
  // must not be replaced by a shown text.
  if (d && (d->kind == kDItemHeader || d->kind == kDItemTabs)) return;
  std::string shown = text;
  if (d && IsNumberKind(TextKind(*d)) && !shown.empty()) shown += d->unit;
  if (d && d->kind == kDItemEdit) d->text = text;
  if (w && w->IsMultiline(item)) {
    std::string crlf;
    for (size_t i = 0; i < shown.size(); ++i) {
      // A multiline control gets CR LF line ends: "a\nb" becomes "a\r\nb", while a line feed that
      // already follows a carriage return is left alone.
      if (shown[i] == '\n' && (i == 0 || shown[i - 1] != '\r')) crlf += '\r';
      crlf += shown[i];
    }
    shown = crlf;
  }
  SetControlText(item, shown);
}
void DItemSetText(int item, const std::string& text) { DItemSetTextEx(item, text, 0); }

// ---- check boxes, radios ----
int DItemGetCheck(int item) {
  DItemDesc* d = Find(item);
  DialogBackend* w = Window();
  // The control's present state counts, and the description answers only when there is no control.
  if (w && w->HasControl(item)) return w->GetCheck(item);
  return d ? d->value : 0;
}
void DItemSetCheck(int item, int state) {
  if (DItemDesc* d = Find(item); d && d->kind == kDItemCheck) d->value = state ? 1 : 0;
  if (DialogBackend* w = Window()) w->SetCheck(item, state ? 1 : 0);
}
void DItemSetRadio(int item) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemRadios) return;
  // Converts a control number into the value of the group. DlgValidateItem does the reverse to
  // choose a button by its value.
  d->value = d->first + (item - d->item);
  if (DialogBackend* w = Window())
    for (int i = d->first; i <= d->last; ++i) w->SetCheck(d->item + (i - d->first), i == d->value);
}

// ---- popups ----
int DItemPopupGetSelection(int item) {
  DItemDesc* d = Find(item);
  if (!d) return 0;
  DialogBackend* w = Window();
  if (w && w->HasControl(item) && (d->kind == kDItemPopup || d->kind == kDItemCombo))
    return w->ListSelection(item) + 1;
  return d->value;
}
void DItemPopupSetSelection(int item, int entry) {
  DItemDesc* d = Find(item);
  if (!d) return;
  const int count = static_cast<int>(d->entries.size());
  // Without a window the number is not limited, because the list may not have been filled yet;
  // SetupControl fits it to the entries later.
  if (Window() && entry > count) entry = count;
  if (entry < 0) entry = 0;
  d->value = entry;
  if (DialogBackend* w = Window()) w->ListSelect(item, entry - 1);
}
std::string DItemPopupGetItemText(int item, int entry) {
  DItemDesc* d = Find(item);
  if (!d) return {};
  if (entry == -1) entry = DItemPopupGetSelection(item);
  if (entry < 1 || static_cast<size_t>(entry) > d->entries.size()) return {};
  return d->entries[static_cast<size_t>(entry - 1)].label;
}
void DItemPopupInsert(int item, const std::string& text, int position, int32_t data) {
  DItemDesc* d = Find(item);
  if (!d || (d->kind != kDItemPopup && d->kind != kDItemCombo)) return;
  ComboItem entry = ComboItemFromDescription(text);
  entry.enabled = true;
  entry.value = data;
  const int count = static_cast<int>(d->entries.size());
  // Positions count from 0 here, unlike the entry numbers of the neighbouring functions. Anything
  // negative, from 0x8000 up or past the end appends.
  const bool append = position < 0 || position >= 0x8000 || position >= count;
  const int at = append ? count : position;
  d->entries.insert(d->entries.begin() + at, entry);
  // Keeps the same entry selected: with value 3, an insertion at position 1 moves the selected
  // entry to 4. An appended entry moves nothing.
  if (!append && d->value >= 1 && at <= d->value - 1) ++d->value;
  if (DialogBackend* w = Window()) {
    w->ListInsert(item, at, entry);
    w->ListSelect(item, d->value - 1);
  }
}
void DItemPopupAdd(int item, const std::string& text, int32_t data) { DItemPopupInsert(item, text, -1, data); }
void DItemPopupDelete(int item, int entry) {
  DItemDesc* d = Find(item);
  if (!d || entry < 1 || static_cast<size_t>(entry) > d->entries.size()) return;
  d->entries.erase(d->entries.begin() + (entry - 1));
  // Deleting the selected entry leaves none selected, and deleting one before it moves the number
  // down: value 4 becomes 3 when entry 2 goes.
  if (d->value == entry)
    d->value = 0;
  else if (d->value > entry)
    --d->value;
  if (DialogBackend* w = Window()) {
    w->ListRemove(item, entry - 1);
    w->ListSelect(item, d->value - 1);
  }
}
int DItemPopupCount(int item) {
  DItemDesc* d = Find(item);
  return d ? static_cast<int>(d->entries.size()) : 0;
}
int DItemPopupFindText(int item, const std::string& text) {
  DItemDesc* d = Find(item);
  // Adding 1 turns the index from the search into an entry number, as the other popup functions
  // use. An unknown item gives 0.
  return d ? ComboFindLabel(d->entries, 0, text) + 1 : 0;
}
int DItemPopupFindData(int item, int32_t data) {
  DItemDesc* d = Find(item);
  return d ? ComboFindValue(d->entries, 0, data) + 1 : 0;
}
int32_t DItemPopupGetData(int item, int entry) {
  DItemDesc* d = Find(item);
  if (!d || entry < 1 || static_cast<size_t>(entry) > d->entries.size()) return 0;
  return d->entries[static_cast<size_t>(entry - 1)].value;
}
void DItemPopupEnableEntry(int item, int entry, bool on) {
  DItemDesc* d = Find(item);
  if (!d || entry < 1 || static_cast<size_t>(entry) > d->entries.size()) return;
  d->entries[static_cast<size_t>(entry - 1)].enabled = on;
  if (DialogBackend* w = Window()) w->ListEnable(item, entry - 1, on);
}
void DItemPopupSetList(int item, const std::string& listText) {
  DItemDesc* d = Find(item);
  if (!d || (d->kind != kDItemPopup && d->kind != kDItemCombo)) return;
  d->listText = listText;
  // Cleared first because PopupEntries would otherwise return the old entries and ignore the new
  // list text.
  d->entries.clear();
  if (Window()) {
    DItemDesc copy = *d;
    PopupFill(copy);
    if (copy.value > static_cast<int>(copy.entries.size())) copy.value = static_cast<int>(copy.entries.size());
    Window()->ListSelect(item, copy.value - 1);
    if (DItemDesc* again = Find(item)) *again = copy;
  } else {
    // Extra entries are not added here; for a popup, PopupFill appends them when the window is set
    // up.
    for (const std::string& line : SplitListText(listText)) {
      ComboItem entry = ComboItemFromDescription(line);
      entry.enabled = true;
      d->entries.push_back(entry);
    }
  }
}

// ---- sliders ----
static void SliderUpdate(DItemDesc* d) {
  // Range, position and page size are always sent together, as the control has a single call for
  // them.
  if (DialogBackend* w = Window(); w && w->HasControl(d->item))
    w->SliderSetup(d->item, d->minimum, d->maximum, d->value, d->pageSize);
}
void DItemSliderSetMin(int item, int32_t minimum) {
  if (DItemDesc* d = Find(item); d && d->kind == kDItemSlider) { d->minimum = minimum; SliderUpdate(d); }
}
void DItemSliderSetMax(int item, int32_t maximum) {
  if (DItemDesc* d = Find(item); d && d->kind == kDItemSlider) { d->maximum = maximum; SliderUpdate(d); }
}
void DItemSliderSetPos(int item, int32_t position) {
  if (DItemDesc* d = Find(item); d && d->kind == kDItemSlider) { d->value = position; SliderUpdate(d); }
}
void DItemSliderSetPage(int item, int32_t page) {
  if (DItemDesc* d = Find(item); d && d->kind == kDItemSlider) {
    d->pageSize = static_cast<int16_t>(std::clamp(page, 0, 0x7FFF));
    SliderUpdate(d);
  }
}
int32_t DItemSliderGetMax(int item) {
  DItemDesc* d = Find(item);
  return d && d->kind == kDItemSlider ? d->maximum : 0;
}
int32_t DItemSliderGetPos(int item) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemSlider) return 0;
  // The user may have moved the slider, so the control is asked before the description.
  if (DialogBackend* w = Window(); w && w->HasControl(item)) return w->SliderPosition(item);
  return d->value;
}

// ---- tabs ----
void DItemSelectTab(int item, int tab) {
  DialogRecord* owner = nullptr;
  DItemDesc* d = Find(item, &owner);
  if (d) SelectTabOf(owner, *d, tab);
}
int DItemTabGetSelection(int item) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemTabs) return 0;
  if (DialogBackend* w = Window(); w && w->HasControl(item)) return w->TabSelection(item) + 1;
  return d->value;
}
int DItemTabCount(int item) {
  DItemDesc* d = Find(item);
  return d && d->kind == kDItemTabs ? static_cast<int>(d->pages.size()) : 0;
}
void DItemTabSetCount(int item, int count) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemTabs || count < 0) return;
  // Can shorten the list of pages but not extend it. SetupControl builds the tab bar from this
  // list, and nothing here updates a bar that already exists.
  if (static_cast<size_t>(count) < d->pages.size()) d->pages.resize(static_cast<size_t>(count));
  if (d->value > count) d->value = count;
}

// ---- state ----
void DItemEnable(int item, bool on) {
  if (DialogBackend* w = Window()) w->Enable(item, on);
  // The flag is kept besides the control's own state so that an item disabled before the run is
  // disabled when SetupControl reaches it.
  if (DItemDesc* d = Find(item)) {
    if (on) d->flags &= static_cast<uint16_t>(~kDIDisabled);
    else d->flags |= kDIDisabled;
  }
}
void DItemEnableRange(bool on, int first, int last) {
  for (int i = first; i <= last; ++i) DItemEnable(i, on);
}
void DItemEnableMembers(int item, bool on) {
  DItemDesc* d = Find(item);
  if (!d) return;
  const std::vector<int16_t> members = d->members;
  DItemEnable(item, on);
  for (int16_t m : members) DItemEnable(m, on);
}
void DItemShow(int item, bool on) {
  if (DialogBackend* w = Window()) w->Show(item, on);
}
void DItemShowRange(bool on, int first, int last) {
  for (int i = first; i <= last; ++i) DItemShow(i, on);
}
bool DItemIsVisible(int item) {
  DialogBackend* w = Window();
  return w && w->IsVisible(item);
}
void DItemFocus(int item) {
  if (DialogBackend* w = Window()) w->Focus(item);
}
void DItemSelectAllText(int item) {
  if (DialogBackend* w = Window()) w->SelectAllText(item);
}
// Acts as if the user had used the item: fields are focused and selected, then the command is
// handled with its action. For the OK item that includes validating and closing.
void DItemClick(int item) {
  const int32_t kind = DItemGetKind(item);
  if (IsNumberKind(kind) || kind == kDItemEdit) {
    DItemFocus(item);
    DItemSelectAllText(item);
  }
  ItemCommand(item, kNotifyClicked);
}

// ---- procedures and links ----
void DItemSetAction(DItemAction action, std::initializer_list<int> items) {
  for (int item : items) {
    // A negative number ends the list, so items after it are not touched.
    if (item < 0) break;
    if (DItemDesc* d = Find(item)) {
      d->action = action;
      // Items given an action this way also run it at set-up. For an empty action the flags stay,
      // but the callers test the action itself before using it.
      if (action) d->flags |= kDIActionAtSetup | kDIHasAction;
    }
  }
}
void DItemReportEvents(int first, int last, uint16_t which) {
  // Only the two report flags can be set here. They are added to the item's flags, and this
  // function never takes them away.
  which &= kDIReportKeys | kDIReportFocusLoss;
  for (int item = first; item <= last; ++item)
    if (DItemDesc* d = Find(item)) d->flags |= which;
}
void DItemSetFilter(int item, DItemTextFilter filter) {
  if (DItemDesc* d = Find(item)) d->filter = std::move(filter);
}
void DItemAddLinks(int item, std::initializer_list<int> companions) {
  // At most five companions are kept, and a negative number ends the list.
  if (DItemDesc* d = Find(item)) d->companions = ListUntilNegative(companions, 5);
}
void DItemSetMembers(int item, std::initializer_list<int> members) {
  if (DItemDesc* d = Find(item)) d->members = ListUntilNegative(members, 100);
}
void DItemSetMembers(int item, const std::vector<int>& members) {
  if (DItemDesc* d = Find(item)) d->members = ListUntilNegative(members, 100);
}
void DItemSetLinkValues(std::initializer_list<int> values) {
  std::vector<int> all(values);
  std::vector<int16_t> items, linkValues;
  size_t i = 0;
  // The list starts with pairs of item and value up to a negative number, followed by the items
  // that receive them. {10, 2, 11, 1, -1, 30, 31, -1} gives items 30 and 31 the links 10 with 2
  // and 11 with 1. Pairs after the fifth are read over, and both vectors stay equally long, which
  // DlgValidateItem relies on.
  for (; i + 1 < all.size() && all[i] >= 0; i += 2) {
    if (items.size() < 5) {
      items.push_back(static_cast<int16_t>(all[i]));
      linkValues.push_back(static_cast<int16_t>(all[i + 1]));
    }
  }
  if (i < all.size() && all[i] < 0) ++i;
  for (; i < all.size() && all[i] >= 0; ++i) {
    if (DItemDesc* d = Find(all[i])) {
      d->linkItems = items;
      d->linkValues = linkValues;
    }
  }
}

// ---- dates, check lists, tables ----
int64_t DItemGetDate(int item) {
  DItemDesc* d = Find(item);
  return d && d->kind == kDItemDate ? d->date : 0;
}
bool DItemReadDate(int item, int64_t* date) {
  DItemDesc* d = Find(item);
  DialogBackend* w = Window();
  if (!d || d->kind != kDItemDate || !w) return false;
  int64_t v = 0;
  // On failure neither the description nor the caller's date is changed.
  if (!w->DateGet(item, &v)) return false;
  d->date = v;
  if (date) *date = v;
  return true;
}
void DItemSetDate(int item, int64_t date) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemDate) return;
  d->date = date;
  if (DialogBackend* w = Window(); w && w->HasControl(item)) w->DateSet(item, date);
}
void DItemCheckListFill(int item, const std::vector<CheckListEntry>& entries) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemCheckList) return;
  d->checks = entries;
  // A single-choice list keeps the first checked entry and clears the later ones.
  if (!d->multipleChoice) {
    bool seen = false;
    for (CheckListEntry& e : d->checks) {
      if (e.checked && seen) e.checked = false;
      seen = seen || e.checked;
    }
  }
  if (DialogBackend* w = Window(); w && w->HasControl(item)) w->CheckListFill(item, d->checks, d->multipleChoice);
}
std::vector<CheckListEntry> DItemCheckListRead(int item) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemCheckList) return {};
  if (DialogBackend* w = Window(); w && w->HasControl(item)) {
    const std::vector<bool> states = w->CheckListStates(item);
    for (size_t i = 0; i < states.size() && i < d->checks.size(); ++i) d->checks[i].checked = states[i];
  }
  return d->checks;
}
void CheckListAddItem(int item, const std::string& key, bool checked) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemCheckList) return;
  // Reads the present states first, since filling the list again from the description would undo
  // what the user has checked.
  std::vector<CheckListEntry> entries = DItemCheckListRead(item);
  entries.push_back({key, checked});
  // The new entry is to win in a single-choice list. Without clearing the others,
  // DItemCheckListFill would keep the earlier check and drop this one.
  if (checked && !d->multipleChoice)
    for (size_t i = 0; i + 1 < entries.size(); ++i) entries[i].checked = false;
  DItemCheckListFill(item, entries);
}
void ListViewSetChecked(int item, int index, bool on) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemCheckList) return;
  std::vector<CheckListEntry> entries = DItemCheckListRead(item);
  const int count = static_cast<int>(entries.size());
  if (index >= count) return;
  // In a single-choice list all checks are cleared first, so a negative index clears the list
  // whatever on says. In a multiple-choice list a negative index applies on to every entry.
  if (!d->multipleChoice) {
    for (CheckListEntry& e : entries) e.checked = false;
    if (index >= 0) entries[static_cast<size_t>(index)].checked = on;
  } else if (index < 0) {
    for (CheckListEntry& e : entries) e.checked = on;
  } else {
    entries[static_cast<size_t>(index)].checked = on;
  }
  d->checks = entries;
  if (DialogBackend* w = Window(); w && w->HasControl(item))
    for (int i = 0; i < count; ++i) w->CheckListSetChecked(item, i, entries[static_cast<size_t>(i)].checked);
}
void ListViewSetAllChecks(int item, bool on) { ListViewSetChecked(item, -1, on); }
void CheckListClick(int item, int index) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemCheckList) return;
  std::vector<CheckListEntry> entries = DItemCheckListRead(item);
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return;
  // The states have just been read from the control, so the clicked entry already shows its new
  // check. Setting it again through ListViewSetChecked clears the others.
  if (!d->multipleChoice && entries[static_cast<size_t>(index)].checked) ListViewSetChecked(item, index, true);
}
int DItemTableGetSelection(int item) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemTable) return -1;
  if (DialogBackend* w = Window(); w && w->HasControl(item)) return w->TableSelection(item);
  return d->value;
}
void DItemTableSelectRow(int item, int row) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemTable) return;
  d->value = row;
  if (DialogBackend* w = Window(); w && w->HasControl(item)) w->TableSelectRow(item, row);
}

// ---- geometry, buttons, further values ----
void DlgSetClientSize(int width, int height) {
  if (DialogBackend* w = Window()) w->SetClientSize(std::max(width, 0), std::max(height, 0));
}

// Closes the gap above the buttons: OK moves up to the top of item, Cancel moves by the same
// distance and the window loses that height. Nothing moves unless both rectangles and the client
// size are known; a missing Cancel is tolerated.
void DlgCollapseAt(int item) {
  DialogRecord* r = Current();
  DialogBackend* w = Window();
  if (!r || !w) return;
  DlgRect at, ok;
  int width = 0, height = 0;
  if (!w->GetRect(item, &at) || !w->GetRect(r->okItem, &ok) || !w->ClientSize(&width, &height)) return;
  // With item at y 120, OK at 200 and a height of 240, the distance is 80, OK goes to 120 and the
  // height becomes 160.
  const int distance = ok.y - at.y;
  w->MoveItem(r->okItem, ok.x, at.y);
  DlgRect cancel;
  if (w->GetRect(r->cancelItem, &cancel)) w->MoveItem(r->cancelItem, cancel.x, cancel.y - distance);
  DlgSetClientSize(width, height - distance);
}

bool DItemGetRect(int item, DlgRect* out) {
  DlgRect rect;
  DialogBackend* w = Window();
  const bool found = w && w->GetRect(item, &rect);
  if (out) *out = found ? rect : DlgRect();
  return found;
}

// Gives the rectangle as edges in fixed numbers instead of origin and size: x 10, y 20, width 100
// and height 30 become 10, 50, 110 and 20, in the order the fields are filled.
bool DItemGetFixRect(int item, FixRect* out) {
  DlgRect r;
  const bool found = DItemGetRect(item, &r);
  if (out) {
    *out = FixRect{IntToFixedSat(r.x), IntToFixedSat(r.y + r.height), IntToFixedSat(r.x + r.width),
                   IntToFixedSat(r.y)};
  }
  return found;
}

void DItemSetDefaultButton(int item, bool on) {
  if (DialogBackend* w = Window(); w && w->HasControl(item)) w->SetDefaultButton(item, on);
}

bool DItemSetIcon(int item, const std::string& iconName) {
  DialogBackend* w = Window();
  return w && w->HasControl(item) && w->SetIcon(item, iconName);
}

void* DItemGetParam(int item) {
  DItemDesc* d = Find(item);
  DialogBackend* w = Window();
  if (!d || d->kind != kDItemTable || !w) return nullptr;
  return w->TableView(item);
}

int16_t DItemGetParamShort(int item) {
  // Values are cut to 16 bits. A page answers with its position for DlgCurPageWindow, and kinds
  // not listed answer 0.
  DItemDesc* d = Find(item);
  if (!d) return 0;
  switch (d->kind) {
    case kDItemSpin:
    case kDItemCombo:
    case kDItemTextList:
    case kDItemPopup:
    case kDItemRadios:
    case kDItemTabs:
      return static_cast<int16_t>(d->value);
    case kDItemPage:
      return d->pageIndex;
    default:
      return 0;
  }
}

bool DItemReadComboNumber(int item, int32_t* value) {
  DItemDesc* d = Find(item);
  if (value) *value = 0;
  if (!d || d->kind != kDItemCombo || !IsNumberKind(d->numberKind)) return false;
  DItemDesc copy = *d;
  ReadControlInto(copy);  // combos are never clamped
  if (DItemDesc* again = Find(item)) *again = copy;
  // After a text that is not a number the caller gets 0, while the description keeps its last good
  // value together with the status.
  if (value) *value = copy.status.empty() ? copy.value : 0;
  return copy.status.empty();
}

int32_t DItemGetComboNumber(int item) {
  DItemDesc* d = Find(item);
  if (!d || d->kind != kDItemCombo || !IsNumberKind(d->numberKind)) return 0;
  int32_t v = 0;
  // The control's text is parsed without changing the description, and a bad text counts as 0.
  // Without a control the stored value is the answer.
  if (Window() && Window()->HasControl(item))
    return ParseNumber(d->numberKind, StripUnit(*d, RawText(item)), &v) ? v : 0;
  return d->value;
}

bool DItemParseInteger(int item, int32_t* value) {
  // Strict: an optional minus sign and at least one digit, within 32 bits.
  const std::string text = DItemGetString(item);
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const bool negative = i == 1;
  int64_t magnitude = 0;
  // An empty text and a lone minus sign both fail here, since no character is left to be a digit.
  bool ok = i < text.size();
  for (; ok && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') ok = false;
    else magnitude = magnitude * 10 + (text[i] - '0');
    // Stopping just past INT32_MAX keeps long digit strings from overflowing 64 bits, yet lets
    // "-2147483648" through. The same digits without the sign pass this test and are refused by
    // the range check below.
    if (magnitude > int64_t{INT32_MAX} + 1) ok = false;
  }
  const int64_t v = negative ? -magnitude : magnitude;
  ok = ok && v >= INT32_MIN && v <= INT32_MAX;
  if (value) *value = ok ? static_cast<int32_t>(v) : 0;
  return ok;
}

void DItemCopyValue(int from, int to, bool select) {
  DItemDesc* source = Find(from);
  DItemDesc* target = Find(to);
  if (!source || !target) return;
  const int32_t fromKind = TextKind(*source);
  const int32_t toKind = TextKind(*target);
  const auto isText = [](int32_t kind) { return kind == kDItemEdit || kind == kDItemStatic; };
  if (IsNumberKind(fromKind) && IsNumberKind(toKind)) {
    int32_t v = source->kind == kDItemCombo ? DItemGetComboNumber(from) : DItemGetEnteredValue(from);
    // From fixed to whole, halves round up: 2.5 becomes 3 and -2.5 becomes -2. The other way the
    // product saturates, so 40000 becomes INT32_MAX.
    if (fromKind == kDItemFixed && toKind != kDItemFixed)
      v = static_cast<int32_t>(std::floor(v / 65536.0 + 0.5));
    else if (fromKind != kDItemFixed && toKind == kDItemFixed)
      v = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(v) * 65536, INT32_MIN, INT32_MAX));
    DItemSetValue(to, v);
  } else if (isText(fromKind) || isText(toKind)) {
    // Texts go as texts: the source control's text, else its description's.
    const std::string text =
        Window() && Window()->HasControl(from) ? DItemGetString(from) : DItemGetText(from);
    if (DItemDesc* again = Find(to); again && again->kind == kDItemEdit) again->text = text;
    DItemSetText(to, text);
  } else {
    DItemSetValue(to, DItemGetEnteredValue(from));
  }
  if (select) {
    const int32_t kind = DItemGetKind(to);
    if (IsNumberKind(kind) || kind == kDItemEdit || kind == kDItemCombo) DItemSelectAllText(to);
  }
}

void DItemPopupSelectShow(int item, int entry) {
  DItemDesc* d = Find(item);
  if (!d || (d->kind != kDItemPopup && d->kind != kDItemCombo)) return;
  // Unlike DItemPopupSetSelection, this limits the entry to the list even when there is no window.
  entry = std::clamp(entry, 0, static_cast<int>(d->entries.size()));
  DItemPopupSetSelection(item, entry);
  if (DialogBackend* w = Window(); w && w->HasControl(item) && entry > 0) w->ListShowSelection(item);
}

void DItemShowPage(int item, bool show) {
  DialogRecord* owner = nullptr;
  DItemDesc* d = Find(item, &owner);
  // The page is shown through the window of the dialog that owns it. Before set-up there is no
  // window, and the call does nothing.
  if (!d || d->kind != kDItemPage || !owner->window || d->pageIndex < 0 ||
      static_cast<size_t>(d->pageIndex) >= owner->pageWindows.size())
    return;
  owner->window->PageShow(owner->pageWindows[static_cast<size_t>(d->pageIndex)], show);
}

void DItemShowPageRange(bool show, int first, int last) {
  for (int i = first; i <= last; ++i) DItemShowPage(i, show);
}

void DItemTableReload(int item) {
  DItemDesc* d = Find(item);
  DialogBackend* w = Window();
  if (!d || d->kind != kDItemTable || !w || !w->HasControl(item)) return;
  // The selection is noted and put back, so that it lasts through the reload.
  const int row = w->TableSelection(item);
  w->TableReload(item);
  w->TableSelectRow(item, row);
}

// ---- validation ----
void DItemReadControl(DItemDesc& desc) {
  ReadControlInto(desc);
  if (desc.status.empty()) Clamp(desc);
}

// Answers true when the item may be accepted. Otherwise it corrects what can be corrected, brings
// the item into view through its links, selects it, shows the alert and answers false, which keeps
// DlgClose from ending the dialog. Items without a control count as valid.
bool DlgValidateItem(DItemDesc& d) {
  DialogBackend* w = Window();
  if (!w || (!w->HasControl(d.item) && d.kind != kDItemRadios)) return true;
  DItemReadControl(d);
  if (d.status.empty()) return true;
  // The record's copy shows the corrected value and takes the read.
  if (d.status == kStatusOutOfBounds) SetControlText(d.item, UnitWith(d, NumberText(d.kind, d, d.value)));
  // Stored before the links and the click run their actions, so that these already see the
  // corrected value and its status.
  if (DItemDesc* stored = Find(d.item)) *stored = d;
  // Each link chooses a radio button or tab, for example the tab whose page holds the item. Links
  // to other kinds change nothing but still run the action of their target.
  for (size_t i = 0; i < d.linkItems.size(); ++i) {
    const int link = d.linkItems[i];
    const int value = d.linkValues[i];
    DItemDesc* target = Find(link);
    if (!target) continue;
    if (target->kind == kDItemRadios)
      DItemSetRadio(target->item + (value - target->first));
    else if (target->kind == kDItemTabs)
      DItemSelectTab(link, value);
    // The target is looked up again because selecting the button or tab may have changed the
    // records in the meantime.
    if (DItemDesc* again = Find(link); again && again->action) {
      DItemAction action = again->action;
      action(kDIEventReselect, link);
    }
  }
  // The field is focused before the alert appears, so the user returns to the value that was
  // refused.
  DItemClick(d.item);
  DlgAlertBadValue(d.status);
  return false;
}

void DlgAlertBadValue(const std::string& status) {
  Alerts().AlertShow(static_cast<AlertFlags>(0x20), {}, status.empty() ? kStatusOutOfRange : status,
                     nullptr, {});
}

}  // namespace kip
