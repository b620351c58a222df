// The row-based Metrics Assistance (dialog 130) and Kerning Assistance
// (dialog 165): ten rows of controls over working copies of the document's
// equivalence lists.  Every change of a row goes into the copies at once; OK
// hands them to the document and applies them, Cancel frees them.
#include "kip/metrics/equivalence_row_windows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "equivalence_internal.h"
#include "kip/metrics/auto_kern.h"
#include "kip/metrics/equivalence_assistance.h"
#include "kip/metrics/equivalences.h"
#include "kip/metrics/glyph_unicode.h"
#include "kip/model/font_em_scope.h"
#include "kip/model/kip_docman.h"
#include "kip/model/model.h"
#include "kip/runtime/blackboard.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/tag_dict.h"
#include "kip/runtime/utf.h"

namespace kip {

namespace {

using namespace RowAssist;

constexpr size_t kTextMax = 259;  // bytes a row's text keeps

// The open window.  Lists are held (retained) while the window runs.
struct State {
  Obj font = nullptr;
  int kind = 0;
  // Working copies made by CopyOf, with the window holding one reference to each list. Entry i of
  // a list and text i of its text list describe the same row, so an insertion or deletion has to
  // touch both. Slot 1 stays null for the metrics window.
  Obj entries[2] = {nullptr, nullptr};
  Obj texts[2] = {nullptr, nullptr};
  // Slider position at which the list's rows were last filled. Action compares it with the slider
  // to see whether a refill is due.
  int32_t top[2] = {0, 0};
  int first[2] = {kFirstRowItem, 0};
  int last[2] = {kMetricsLastItem, 0};
  int perRow = kMetricsPerRow;
  int perListRow = kMetricsPerRow;
  // Index of the last list in use: 0 for metrics, 1 for kerning. Loops over the lists run up to
  // and including it.
  int lastList = 0;
  // While this is false, RowAssistEntries and RowAssistTexts answer null.
  bool open = false;
};
// Action receives just an event and an item number, so the window's data has to be reachable from
// here. That allows one row window at a time.
State gState;
// The last row control that lost the focus in each window, kept from one
// opening to the next (Insert line and Delete line act on its row when the
// focus is outside the rows, as after a click on the button).
int gRemembered[2] = {0, 0};

// Header column widths in pixels (the last, blank column keeps its own).
constexpr int kMetricsColumnWidths[] = {51, 27, 27, 28, 127, 140, 40, 52};
constexpr int kKerningColumnWidths[] = {166, 52, 166, 52};

bool IsList(Obj o) { return o && ObjectRespondsTo(o, sel::MListSize); }

int Scroll() { return gState.kind == 0 ? kMetricsScroll : kKerningScroll; }

int32_t Count(Obj list) { return IsList(list) ? MListSize(list) : 0; }

// Null lists, indexes outside the list and items that are not strings give an empty text; a longer
// one is cut at 512 bytes. Callers can therefore ask for a row past the end.
std::string TextAt(Obj list, int32_t i) {
  if (!IsList(list) || i < 0 || i >= MListSize(list)) return {};
  Obj s = MListAt(list, i);
  if (!s || !ObjectIsKindOf(s, kClass_MString)) return {};
  const char* t = MStrText(s);
  return t ? std::string(t).substr(0, 512) : std::string();
}

// The longest leading decimal number (blanks skipped), 0 when none.
double LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const char* b = text.data() + i;
  const char* e = text.data() + text.size();
  // from_chars does not take a leading plus sign, so it is stepped over first.
  if (b < e && *b == '+') ++b;
  double v = 0;
  // Parsing stops at the first character that does not fit and does not depend on the locale:
  // "12.5pt" gives 12.5 and "1e2" gives 100. Text such as "inf" parses too, which is why the
  // result is tested for being finite.
  const auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

std::string CharacterOf(Obj font, int32_t code) {
  std::string out;
  const int32_t u = GlyphUnicode(font, code);
  if (u > 0) text::AppendUtf8(out, static_cast<char32_t>(u));
  return out;
}

// The list (0 or 1) whose entry list holds the entry, and its index.
bool Locate(Obj entry, int* list, int32_t* index) {
  // List 0 is searched first. The outputs are written only on success, so callers must check the
  // result before using them.
  for (int l = 0; l < 2; ++l) {
    if (!IsList(gState.entries[l])) continue;
    const int32_t i = MListIndex(gState.entries[l], entry);
    if (i >= 0) {
      *list = l;
      *index = i;
      return true;
    }
  }
  return false;
}

// The entry must already be in its list, because its index there decides which text is set;
// otherwise nothing happens. A text list that is too short is first padded with empty strings: for
// entry 4 and two texts, indexes 2 to 4 are added.
void SetEntryText(Obj entry, const std::string& text) {
  int l = 0;
  int32_t i = 0;
  if (!Locate(entry, &l, &i) || !IsList(gState.texts[l])) return;
  Obj texts = gState.texts[l];
  while (MListSize(texts) <= i) MListInsLast(texts, NewMStringValue(""));
  Obj s = MListAt(texts, i);
  // A string already in place is changed in place; anything else in the slot is replaced by a new
  // string.
  if (s && ObjectIsKindOf(s, kClass_MString))
    Send<sel::MStrSet_t>(s, text.c_str());
  else
    Send<sel::MListReplaceItem_t>(texts, s, NewMStringValue(text.c_str()));
}

// False leaves the output untouched, both for an entry in neither list and for one whose text list
// is too short.
bool EntryText(Obj entry, std::string* out) {
  int l = 0;
  int32_t i = 0;
  if (!Locate(entry, &l, &i) || i >= Count(gState.texts[l])) return false;
  *out = TextAt(gState.texts[l], i).substr(0, 260);
  return true;
}

// Every glyph the text names but the blank becomes a member; glyphs the
// font lacks are left out (never stored as 0xFFFF).
void AddTextGlyphs(Obj entry, const std::string& text, Obj font) {
  for (const equ_detail::Glyph& g : equ_detail::GlyphsOf(text, font))
    if (g.code > 0 && g.code != 32 && g.code <= 0xFFFF) Send<sel::MEAddChar_t>(entry, g.code & 0xFFFF);
}

// A new entry with its members from the text, appended to or put in the
// place of entry e of list l; its text set.
Obj MakeEntry(Obj font, int32_t code, Fixed offset, int32_t flags, const std::string& text) {
  // The caller receives one reference and must release it after putting the entry in a list.
  Obj entry = ObjectRetain(NewEquivalenceItem(code, offset, flags));
  // Adding a glyph may raise a failure. It is caught here so the half-built entry is freed before
  // the failure goes on to the caller.
  const CaughtFailure f = CatchFailure([&] {
    if (!text.empty()) AddTextGlyphs(entry, text, font);
  });
  if (f.failed) {
    ObjectFree(entry);
    RaiseFailure(f.code, f.value);
  }
  return entry;
}

void RefreshRows(int l);

// Stores a row's values at index e of list l. An existing entry is replaced by a newly built one,
// so members no longer named in the text disappear. Past the end, the entry is appended when
// create is set, whatever the exact e: with three entries, typing in an empty row at index 7 makes
// entry 3. Returns null when nothing was stored.
Obj StoreRowEntry(int32_t e, int l, bool create, int32_t code, Fixed offset, int32_t flags, const std::string& text) {
  Obj list = gState.entries[l];
  if (!IsList(list)) return nullptr;
  if (e >= 0 && e < MListSize(list)) {
    Obj entry = MakeEntry(gState.font, code, offset, flags, text);
    Obj old = MListAt(list, e);
    if (old)
      Send<sel::MListReplaceItem_t>(list, old, entry);
    else
      Send<sel::MListInsItem_t>(list, e, entry);
    ObjectRelease(entry);
    // Has to follow the insertion, since SetEntryText finds the row by looking the entry up in the
    // list.
    SetEntryText(entry, text);
    return entry;
  }
  if (!create) return nullptr;
  Obj entry = MakeEntry(gState.font, code, offset, flags, text);
  MListInsLast(list, entry);
  ObjectRelease(entry);
  SetEntryText(entry, text);
  // Appending changes the count, and with it the slider's range and possibly the row where the new
  // entry appears, so the rows are filled again.
  RefreshRows(l);
  return entry;
}

int32_t ScrollPos() { return DItemSliderGetPos(Scroll()); }

// Shows entry e in window row r. An index past the end is allowed and gives the blank row with its
// default check marks, into which a new entry can be typed. The offsets from f used here must
// agree with Describe and CommitRow.
void FillRow(int r, int l, int32_t e) {
  const int f = gState.first[l] + r * gState.perRow;
  int32_t code = 0, flags = gState.kind == 1 ? kMELinkAll : kMELinkToBase;
  Fixed offset = 0;
  Obj entry = e < Count(gState.entries[l]) ? MListAt(gState.entries[l], e) : nullptr;
  if (entry) Send<sel::MEGetSetData_t>(entry, &code, &offset, &flags, true);
  std::string text = entry ? TextAt(gState.texts[l], e) : std::string();
  if (gState.kind == 0) {
    DItemSetText(f, CharacterOf(gState.font, code));
    DItemSetCheck(f + 1, (flags & kMELeftSidebearing) ? 1 : 0);
    DItemSetCheck(f + 2, (flags & kMERightSidebearing) ? 1 : 0);
    DItemSetCheck(f + 3, (flags & kMEWidth) ? 1 : 0);
    // The low byte of the flags tells units from percent. Only an offset in units depends on the
    // font's em, so a percentage is shown unscaled.
    const bool units = (flags & 0xFF) == kMEOffsetUnits;
    if (units) {
      // The em scope must be alive while the conversion runs; CommitRow does the reverse under the
      // same kind of scope.
      FontEmScope em(gState.font);
      offset = EmScaleToUser(offset);
    }
    char buffer[64];
    // "%g" drops trailing zeros, so 12.5 appears as "12.5" and 0 as "0".
    std::snprintf(buffer, sizeof buffer, "%g", FixedToDouble(offset));
    DItemSetText(f + 5, buffer);
    DItemPopupSetSelection(f + 6, units ? 1 : 2);
    DItemSetText(f + 4, text);
    DItemSetCheck(f + 7, (flags & kMELinkToBase) ? 1 : 0);
    DItemSetCheck(f + 8, (flags & kMELinkAll) ? 1 : 0);
  } else {
    DItemSetText(f, text);
    DItemSetCheck(f + 1, (flags & kMELinkAll) ? 1 : 0);
  }
}

int32_t RowCountShown(int l) {
  // Kerning rows are pairs, so rows beyond the shorter list are not counted.
  if (gState.kind == 1) return std::min(Count(gState.entries[0]), Count(gState.entries[1]));
  return Count(gState.entries[l]);
}

// With a page of ten rows the position runs from 0 to n - 9, so a list
// scrolled to its end shows one empty row under its last entry.
void RefreshRows(int l) {
  // The former setting is put back at the end instead of plain false, because a caller may already
  // have commands suppressed.
  const bool was = DlgCommandsSuppressed();
  DlgSuppressCommands(true);  // filling the controls is no edit
  const int32_t n = std::max<int32_t>(RowCountShown(l), 0);
  // For 14 entries the maximum is 5: the last page shows entries 5 to 13 and then the empty row.
  // With nine entries or fewer there is nothing to scroll.
  const int32_t max = std::max<int32_t>(n - 9, 0);
  // After a deletion the old position may lie past the new end, so it is pulled back into range
  // before the rows are filled.
  const int32_t position = std::clamp<int32_t>(ScrollPos(), 0, max);
  DItemSliderSetMax(Scroll(), max);
  DItemSliderSetPage(Scroll(), 10);
  DItemSliderSetPos(Scroll(), position);
  gState.top[l] = position;
  for (int r = 0; r < kRows; ++r) FillRow(r, l, position + r);
  DlgSuppressCommands(was);
}

void RefreshAll() {
  for (int l = 0; l <= gState.lastList; ++l) RefreshRows(l);
}

// The list a row control belongs to, or -1.
int ListOfItem(int item) {
  // The test covers the whole block of row controls, so buttons, slider, header and item 0 give
  // -1.
  if (item < gState.first[0] || item > gState.last[gState.lastList]) return -1;
  if (gState.kind == 0) return 0;
  // In a kerning row, columns 0 and 1 belong to the first list and columns 2 and 3 to the second.
  const int c = (item - gState.first[0]) % gState.perRow;
  return c < 2 ? 0 : 1;
}

// Reads the whole row that holds the control, not just the changed control, and stores it as a
// fresh entry. It is the reverse of FillRow.
void CommitRow(int item) {
  const int l = ListOfItem(item);
  if (l < 0) return;
  // first[l] is the list's own first control, so the division works for either half. In a kerning
  // row of four controls, control 15 from the start belongs to list 1, whose first is 2: (15 - 2)
  // / 4 = row 3.
  const int row = (item - gState.first[l]) / gState.perRow;
  const int32_t e = ScrollPos() + row;
  const int f = gState.first[l] + row * gState.perRow;
  int32_t flags = 0, code = 0;
  Fixed offset = 0;
  if (gState.kind == 1) {
    if (DItemGetCheck(f + 1)) flags |= kMELinkAll;
  } else {
    if (DItemGetCheck(f + 1)) flags |= kMELeftSidebearing;
    if (DItemGetCheck(f + 2)) flags |= kMERightSidebearing;
    if (DItemGetCheck(f + 3)) flags |= kMEWidth;
    if (DItemGetCheck(f + 7)) flags |= kMELinkToBase;
    if (DItemGetCheck(f + 8)) flags |= kMELinkAll;
    const bool units = DItemPopupGetSelection(f + 6) == 1;
    flags |= units ? kMEOffsetUnits : kMEOffsetPercent;
    const std::string base = DItemGetString(f);
    if (!base.empty()) {
      char32_t cp = 0;
      // Only the first character typed in the base field counts. Text that does not decode leaves
      // the code at 0.
      if (text::DecodeUtf8At(base, 0, cp) > 0) {
        std::u16string u;
        text::AppendUtf16(u, cp);  // its first UTF-16 unit
        // A negative result from the lookup becomes 0, the value that stands for no base glyph in
        // the create test below and in IsEmptyEntry.
        code = std::max<int32_t>(FontGetCharNumByUnicode(gState.font, u[0]), 0);
      }
      if (code > 0xFFFF) code = 0;
    }
    offset = DoubleToFixed(static_cast<float>(LeadingNumber(DItemGetString(f + 5))));
    if (units) {
      FontEmScope em(gState.font);
      offset = EmScaleFromUser(offset);
    }
  }
  const int textItem = gState.kind == 1 ? f : f + 4;
  std::string text = DItemGetString(textItem);
  if (text.size() > kTextMax) text.resize(kTextMax);
  // Line breaks are taken out of the stored text and the field is rewritten, so that the two
  // agree.
  if (text.find('\n') != std::string::npos) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    DItemSetText(textItem, text);
  }
  // With the base field's text selected, the next character typed replaces the base instead of
  // being added after it.
  if (gState.kind == 0 && item == f) DItemSelectAllText(f);
  // An empty row becomes an entry once it has a text (kerning) or a base glyph (metrics). This
  // matters only past the end of the list; an existing entry is replaced either way.
  const bool create = gState.kind == 1 ? !text.empty() : code != 0;
  StoreRowEntry(e, l, create, code, offset, flags, text);
}

// At most two of Left, Right and Width.
void LimitSides(int item) {
  const int c = (item - gState.first[0]) % gState.perRow;
  if (c < 1 || c > 3 || !DItemGetCheck(item)) return;
  const int f = item - c;
  if (!(DItemGetCheck(f + 1) && DItemGetCheck(f + 2) && DItemGetCheck(f + 3))) return;
  // The box just checked stays on. Checking Left or Width as the third turns Right off; checking
  // Right as the third turns Width off.
  DItemSetCheck(c == 2 ? f + 3 : f + 2, 0);
}

// Index e counts entries, not window rows. Deletion removes e from the lists in use and from their
// texts, so pairs and texts stay aligned; a list too short for e is skipped.
void InsertOrDeleteRow(int32_t e, bool insert) {
  if (e < 0) return;
  if (!insert) {
    for (int l = 0; l <= gState.lastList; ++l) {
      if (e < Count(gState.entries[l])) MListDelIndex(gState.entries[l], e);
      if (e < Count(gState.texts[l])) MListDelIndex(gState.texts[l], e);
    }
    RefreshAll();
    return;
  }
  bool any = false;
  for (int l = 0; l <= gState.lastList; ++l) any = any || Count(gState.entries[l]) > e;
  // Insertion needs an entry at e in at least one list, so it does nothing on the empty row under
  // the last entry.
  if (!any) return;
  for (int l = 0; l <= gState.lastList; ++l) {
    Obj list = gState.entries[l];
    if (Count(list) > e) {
      // The copy goes in at e and the original moves to e + 1. The copy's text starts out empty.
      Obj copy = Send<sel::Clone_t>(MListAt(list, e));
      Send<sel::MListInsItem_t>(list, e, copy);
      Send<sel::MListInsItem_t>(gState.texts[l], std::min(e, Count(gState.texts[l])), NewMStringValue(""));
    } else {
      // A kerning list that ends before e gets a row at its end with the single member 65, shown
      // as "A", since there is no entry to copy.
      Obj entry = MakeEntry(gState.font, 65, 0, kMELinkAll, "");
      Send<sel::MEAddChar_t>(entry, 65);
      MListInsLast(list, entry);
      ObjectRelease(entry);
      SetEntryText(entry, "A");
    }
  }
  RefreshAll();
}

void LoadOrSave(bool load) {
  const EquivalenceFilePrompts prompts = CurrentEquivalenceFilePrompts();
  if (load) {
    // A prompt that was not set gives the same empty path as one that chose no file, and nothing
    // is read or written.
    const std::string path = prompts.open ? prompts.open(gState.kind) : std::string();
    DlgBringToTop();
    if (path.empty()) return;
    // The rows read are appended to the working lists; those already there stay.
    ReadRowEquFile(path, gState.font, gState.kind);
    RefreshAll();
  } else {
    const std::string path = prompts.save ? prompts.save(gState.font, gState.kind) : std::string();
    DlgBringToTop();
    if (!path.empty()) WriteRowEquFile(path, gState.font, gState.kind);
  }
}

void SetHeaderWidths(int header) {
  if (gState.kind == 0)
    for (int c = 0; c < 8; ++c) DItemSetHeaderWidth(header, c, kMetricsColumnWidths[c]);
  else
    for (int c = 0; c < 4; ++c) DItemSetHeaderWidth(header, c, kKerningColumnWidths[c]);
}

// Up or Down in row control g: the same column one row up or down; past
// the first or the last row the rows scroll by one (when they can) and
// the focus stays.  The target's text is selected.
void StepRow(int g, bool up) {
  // Adding or taking a whole row's number of controls keeps the column. Beyond the block of rows
  // the slider moves by one instead, provided the new position lies between 0 and its maximum.
  int target = g + (up ? -gState.perRow : gState.perRow);
  if (target < gState.first[0] || target > gState.last[gState.lastList]) {
    const int32_t position = ScrollPos() + (up ? -1 : 1);
    if (position >= 0 && position <= DItemSliderGetMax(Scroll())) {
      DItemSliderSetPos(Scroll(), position);
      RefreshAll();
    }
    target = g;
  }
  DItemFocus(target);
  DItemSelectAllText(target);
}

// One handler serves the buttons, the slider, the header and the row controls. The order of the
// tests matters: focus and key reports from a row control must be dealt with before the code that
// commits the row, as they are no edits.
void Action(int event, int item) {
  const int header = gState.kind == 0 ? kMetricsHeader : kKerningHeader;
  const int insert = gState.kind == 0 ? kMetricsInsert : kKerningInsert;
  const int remove = gState.kind == 0 ? kMetricsDelete : kKerningDelete;
  if (event == kDIEventSetup) {
    if (item == header) SetHeaderWidths(header);
    // The slider's setup event triggers the first fill of the rows and sets the shortcuts.
    // Describe requests that event through kDIActionAtSetup.
    if (item == Scroll()) {
      RefreshAll();
      DlgCurSetAccel({{"Ctrl+L", kItemLoad}, {"Ctrl+S", kItemSave}, {"Ctrl+I", insert}, {"Ctrl+D", remove}});
    }
    return;
  }
  if (event != kDIEventUsed || item == header) return;
  if (item == Scroll()) {
    for (int l = 0; l <= gState.lastList; ++l)
      if (ScrollPos() != gState.top[l]) RefreshRows(l);
    return;
  }
  if (item == kItemLoad || item == kItemSave) {
    LoadOrSave(item == kItemLoad);
    return;
  }
  if (item == insert || item == remove) {
    // The row of the text field that has the focus (a shortcut typed in
    // it) or, with the focus elsewhere, of the one that last lost it.
    int field = DlgGetFocusItem();
    if (ListOfItem(field) < 0) field = gRemembered[gState.kind];
    // The field has to be an edit control, so with the focus on a row's check box the buttons do
    // nothing.
    if (ListOfItem(field) >= 0 && DItemGetKind(field) == kDItemEdit)
      InsertOrDeleteRow(ScrollPos() + (field - gState.first[0]) / gState.perRow, item == insert);
    return;
  }
  if (ListOfItem(item) < 0) return;
  if (DlgCurNotifyCode() == kNotifyKillFocus) {
    gRemembered[gState.kind] = item;
    return;
  }
  // Up and Down move between rows. Other reported keys end here without a commit.
  if (int key = 0, count = 0; DlgCurKey(&key, &count)) {
    if (key == kDlgKeyUp || key == kDlgKeyDown) StepRow(item, key == kDlgKeyUp);
    return;
  }
  // Must run before CommitRow, which reads the check boxes and would otherwise store three sides.
  if (gState.kind == 0) LimitSides(item);
  CommitRow(item);
}

void FreeWorking() {
  for (Obj* l : {&gState.entries[0], &gState.entries[1], &gState.texts[0], &gState.texts[1]}) {
    // Lists handed to the document in Accept are null by now and are skipped, so they are not
    // freed under the document.
    if (*l) MListFreeWithItems(*l);
    *l = nullptr;
  }
}

// Rewrites an entry's text as the typed pieces that name glyphs of the font, which drops blanks
// and unknown characters. The members are left alone. It finds the text through the working lists,
// so it has an effect only on entries held there.
void SimplifyMethod(Obj entry, intptr_t) {
  std::string text;
  EntryText(entry, &text);
  std::string out;
  for (const equ_detail::Glyph& g : equ_detail::GlyphsOf(text, gState.font)) out += g.text;
  SetEntryText(entry, out);
}

bool IsEmptyEntry(Obj entry) {
  if (!entry) return true;
  // Emptiness is judged by the members stored in the entry, not by its text.
  if (RowMembersText(gState.font, entry).empty()) return true;
  return gState.kind == 0 && MEBase(entry) == 0;
}

void RemoveEmptyRows() {
  const int32_t n = std::max(Count(gState.entries[0]), Count(gState.entries[1]));
  // Runs from the end so that a deletion does not shift the indexes still to be visited.
  for (int32_t i = n - 1; i >= 0; --i) {
    bool empty = false;
    // One empty half removes the whole kerning pair. A half that is absent because its list is
    // shorter does not count as empty.
    for (int l = 0; l <= gState.lastList; ++l)
      if (i < Count(gState.entries[l]) && IsEmptyEntry(MListAt(gState.entries[l], i))) empty = true;
    if (!empty) continue;
    for (int l = 0; l <= gState.lastList; ++l) {
      if (i < Count(gState.entries[l])) MListDelIndex(gState.entries[l], i);
      if (i < Count(gState.texts[l])) MListDelIndex(gState.texts[l], i);
    }
  }
}

// A held copy of the document's list under the tag; an empty one when the
// document has none.
Obj CopyOf(Obj doc, uint16_t t, bool items) {
  Obj o = TagDictGet(doc, t);
  // The copy is deep, so edits in the window leave the document's entries unchanged and Cancel
  // just has to free the copies.
  Obj copy = IsList(o) ? MListCloneDeep(o) : (items ? NewEquivalenceList() : Send<sel::NewMList_t>(kClass_MListExt));
  return ObjectRetain(copy);
}

Obj DictChangedName() {
  // The name is interned on the first call and reused afterwards.
  static Obj name = InternMName("DictChanged");
  return name;
}

// Declares the controls before the dialog runs. The item numbers follow from the row and the
// column, the same arithmetic FillRow and CommitRow use.
void Describe(int kind, uint8_t* createPairs) {
  DlgBegin(1, 2, 1, 1);
  DItemDefineButton(kItemLoad);
  DItemDefineButton(kItemSave);
  if (kind == 0) {
    DItemDefineSlider(kMetricsScroll, 0, 0, 0, 10);
    DefineHeaderItem(kMetricsHeader, "MetricsAssistHeader", 0, 0, 0);
    for (int r = 0; r < kRows; ++r) {
      const int f = kFirstRowItem + r * kMetricsPerRow;
      DItemDefineEdit(f, "");
      DItemDefineEdit(f + 4, "");
      for (int c : {1, 2, 3, 7, 8}) DItemDefineCheck(f + c, 0);
      // The bounds are symmetric, -2147483647 to 2147483647; the lowest 32-bit value is left out.
      DItemDefineFixed(f + 5, 0, static_cast<int32_t>(0x80000001), 0x7FFFFFFF);
      DItemDefinePopupRes(f + 6, 116, 1);
    }
    DItemDefineButton(kMetricsDelete);
    DItemDefineButton(kMetricsInsert);
    std::vector<int> items = {kMetricsHeader, kItemLoad, kItemSave, kMetricsScroll, kMetricsDelete, kMetricsInsert};
    for (int i = kFirstRowItem; i <= kMetricsLastItem; ++i) items.push_back(i);
    for (int i : items) DItemSetAction(&Action, {i});
    // Action depends on these reports: keys for moving between rows, focus loss for remembering
    // the row that Insert and Delete act on.
    DItemReportEvents(kFirstRowItem, kMetricsLastItem, kDIReportKeys | kDIReportFocusLoss);
  } else {
    DItemDefineCheck(kKerningCreate, createPairs && *createPairs ? 1 : 0);
    DItemDefineSlider(kKerningScroll, 0, 0, 0, 10);
    DefineHeaderItem(kKerningHeader, "KernAssistHeader", 0, 0, 0);
    for (int r = 0; r < kRows; ++r) {
      const int f = kFirstRowItem + r * kKerningPerRow;
      DItemDefineEdit(f, "");
      DItemDefineCheck(f + 1, 0);
      DItemDefineEdit(f + 2, "");
      DItemDefineCheck(f + 3, 0);
    }
    DItemDefineButton(kKerningDelete);
    DItemDefineButton(kKerningInsert);
    std::vector<int> items = {kItemLoad, kItemSave, kKerningScroll, kKerningDelete, kKerningInsert, kKerningHeader};
    for (int i = kFirstRowItem; i <= kKerningLastItem; ++i) items.push_back(i);
    for (int i : items) DItemSetAction(&Action, {i});
    DItemReportEvents(kFirstRowItem, kKerningLastItem, kDIReportKeys | kDIReportFocusLoss);
  }
  DItemDesc d;
  // The slider's description is read back, given the extra flag and stored, so its other settings
  // are kept.
  if (DItemLookup(Scroll(), &d)) {
    d.flags |= kDIActionAtSetup;
    DItemStore(d);
  }
}

void Busy(bool on) { Progress().SetBusyCursor(on); }

// What OK does: the copies into the document, then applied.
void Accept(Obj doc, uint8_t* createPairs) {
  Busy(true);
  Obj manager = KipDocDM(doc);
  bool create = false;
  if (gState.kind == 1) {
    create = DItemGetCheck(kKerningCreate) != 0;
    if (createPairs) *createPairs = create ? 1 : 0;
    const int32_t flags = TagDictKnown(doc, tag::flags) ? TagDictGetLong(doc, tag::flags) : 0;
    // Bit 0 of the document's flags keeps the choice and the other bits survive: 6 becomes 7 with
    // the box checked and stays 6 without it.
    TagDictPutLong(doc, tag::flags, 0, create ? (flags | 1) : (flags & ~1));
  }
  DocMakeDirty(doc, true);
  // Empty rows go first, so simplifying and applying see just rows that have members.
  RemoveEmptyRows();
  for (int l = 0; l <= gState.lastList; ++l)
    Send<sel::MListPerformEach_t>(gState.entries[l], sel::MEItemSimplify, 0);
  if (gState.kind == 0) {
    ApplyMetricEquivalences(gState.entries[0], gState.font, manager, -1);
  } else {
    ApplyAllKernEquivalences(gState.entries[0], gState.entries[1], gState.font, manager, create);
    PostFact(DictChangedName(), TagDictGet(gState.font, tag::kernPairs));
  }
  // The document's dictionary receives the list, then the window gives up its own reference.
  // Clearing the pointer keeps FreeWorking away from it. This comes after applying, so if applying
  // fails the lists are still the window's to free.
  auto hand = [&](uint16_t t, Obj* list) {
    TagDictPutObj(doc, t, 0, *list);
    ObjectRelease(*list);
    *list = nullptr;
  };
  if (gState.kind == 0) {
    hand(tag::MetEqu, &gState.entries[0]);
    hand(tag::MetEquString, &gState.texts[0]);
  } else {
    hand(tag::KernEqu1, &gState.entries[0]);
    hand(tag::KernEqu2, &gState.entries[1]);
    hand(tag::KernEqu1StringsList, &gState.texts[0]);
    hand(tag::KernEqu2StringsList, &gState.texts[1]);
  }
  Busy(false);
}

// ---- the older line form ----
struct RowReader {
  Obj font;
  int kind;
  Obj entries[2];
  Obj texts[2];
  Obj reading = nullptr;
  Obj readingTexts = nullptr;
  // Numbers go round a ring of 16, so a long run of them overwrites the oldest instead of running
  // past the end.
  double stack[16] = {};
  unsigned index = 0;
  std::string pending{};

  static void Token(PSToken* t, intptr_t self) { reinterpret_cast<RowReader*>(self)->On(t); }
  double Pop() {
    // Adding 15 modulo 16 is one step back: index 3 becomes 2 and index 0 becomes 15.
    index = (index + 15) & 15;
    return stack[index];
  }
  // Opens a block and forgets numbers read before it. A null list makes Item drop the block's
  // rows, which is how a file of the other kind is passed over.
  void Block(Obj list, Obj textList) {
    index = 0;
    reading = list;
    readingTexts = textList;
  }
  void On(const PSToken* t) {
    const std::string_view s(t->text, t->length);
    if (t->kind == kTokInteger || t->kind == kTokReal) {
      stack[index] = LeadingNumber(std::string(s));
      index = (index + 1) & 15;
    } else if (t->kind == kTokString) {
      pending.assign(s.substr(0, 259));
    } else if (t->kind == kTokName) {
      // The names that close a block match nothing here; a block lasts until the next opening
      // name.
      if (s == "MetricEquData") kind == 0 ? Block(entries[0], texts[0]) : Block(nullptr, nullptr);
      else if (s == "KernEquData1") kind == 1 ? Block(entries[0], texts[0]) : Block(nullptr, nullptr);
      else if (s == "KernEquData2") kind == 1 ? Block(entries[1], texts[1]) : Block(nullptr, nullptr);
      else if (s == "NewEquItem") Item();
    }
  }
  void Item() {
    // A row reads "code offset flags (text) NewEquItem", so the values come off in reverse order.
    // The order of these three initializers must not change.
    const double flags = Pop(), offset = Pop(), code = Pop();
    index = 0;
    if (!reading) return;
    // Numbers that do not fit their fields make the row malformed.
    if (flags != std::floor(flags) || flags < 0 || flags > 0x7FFFFFFF || code != std::floor(code) || code < 0 ||
        code > 0xFFFF || !(std::fabs(offset) < 32768.0))
      return;
    const auto f = static_cast<int32_t>(flags);
    // A row with flag bits outside the file mask is dropped whole.
    if (static_cast<uint32_t>(f) & ~static_cast<uint32_t>(kMEFileFlagsMask)) return;
    const std::string text = IsValidUtf8Text(pending) ? pending : MacRomanToUtf8(pending);
    Obj entry = MakeEntry(font, static_cast<int32_t>(code), DoubleToFixed(offset), f, text);
    MListInsLast(reading, entry);
    ObjectRelease(entry);
    if (readingTexts) {
      // The index of the entry just appended. Missing texts before it are filled with empty
      // strings, so the new text lands at the same index as its entry.
      const int32_t i = MListSize(reading) - 1;
      while (MListSize(readingTexts) < i) MListInsLast(readingTexts, NewMStringValue(""));
      if (MListSize(readingTexts) == i)
        MListInsLast(readingTexts, NewMStringValue(text.c_str()));
      else
        Send<sel::MStrSet_t>(MListAt(readingTexts, i), text.c_str());
    }
  }
};

}  // namespace

// The pointers are the window's own lists without an extra reference; FreeWorking or the hand-over
// in Accept ends the window's hold on them.
Obj RowAssistEntries(int list) { return gState.open && (list == 0 || list == 1) ? gState.entries[list] : nullptr; }
Obj RowAssistTexts(int list) { return gState.open && (list == 0 || list == 1) ? gState.texts[list] : nullptr; }

namespace {
struct MembersCtx {
  Obj font;
  std::string buffer;
  std::string CharOf(int32_t c) const {
    int32_t u = GlyphUnicode(font, c);
    // A code without a character is written as U+FFFF, so the member still leaves a trace in the
    // text and RowMembersText does not come out empty for it.
    if (u <= 0) u = 0xFFFF;
    std::string out;
    if (u < 0x80)
      out += static_cast<char>(u);
    else
      text::AppendUtf8(out, static_cast<char32_t>(u & 0xFFFF));
    return out;
  }
  static void Each(int32_t firstCode, int32_t lastCode, void* arg, Obj) {
    auto* m = static_cast<MembersCtx*>(arg);
    std::string& b = m->buffer;
    const std::string lo = m->CharOf(firstCode);
    if (firstCode == lastCode) {
      // Comma, hyphen, apostrophe and blank get an apostrophe in front, so a member hyphen appears
      // as "'-" and cannot be taken for the one in a range such as "a-z".
      if (lo == "," || lo == "-" || lo == "'" || lo == " ") b += '\'';
      b += lo;
    } else {
      // A range is set off by blanks: members A and B followed by the range a to z give "AB a-z ".
      b += (!b.empty() && b.back() != ' ' ? " " : "") + lo + "-" + m->CharOf(lastCode) + " ";
    }
  }
};
}  // namespace

std::string RowMembersText(Obj font, Obj entry) {
  MembersCtx ctx{font, {}};
  if (entry) Send<sel::MEEachEquChar_t>(entry, &MembersCtx::Each, &ctx);
  std::string& b = ctx.buffer;
  // The blank after a closing range is dropped, but a quoted blank at the end is a member and
  // stays.
  if (b.size() >= 2 && b.back() == ' ' && b[b.size() - 2] != '\'') b.pop_back();
  return b;
}

void ReadRowEquBytes(const std::string& bytes, Obj font, int kind, Obj entries0, Obj texts0, Obj entries1,
                     Obj texts1) {
  // The parameters come as entries and texts per list; the reader wants the two entry lists
  // together and then the two text lists.
  RowReader reader{font, kind, {entries0, entries1}, {texts0, texts1}};
  equ_detail::LexBytes(bytes, &RowReader::Token, reinterpret_cast<intptr_t>(&reader));
}

// Reads into the working lists of the open window. With no window those lists are null and the
// rows are dropped.
void ReadRowEquFile(const std::string& path, Obj font, int kind) {
  const std::string bytes = equ_detail::ReadFileWhole(path);
  ReadRowEquBytes(bytes, font, kind, gState.entries[0], gState.texts[0], gState.entries[1], gState.texts[1]);
}

void WriteRowEquFile(const std::string& path, Obj font, int kind) {
  std::string out;
  auto block = [&](const char* name, int l) {
    out += name;
    out += "\n";
    Obj list = gState.entries[l];
    for (int32_t i = 0; i < Count(list); ++i) {
      Obj entry = MListAt(list, i);
      if (!entry) continue;
      int32_t code = 0, flags = 0;
      Fixed offset = 0;
      Send<sel::MEGetSetData_t>(entry, &code, &offset, &flags, true);
      // The stored text is used even when it is empty; the members are spelled out only if the
      // text list ends before this row.
      std::string text =
          i < Count(gState.texts[l]) ? TextAt(gState.texts[l], i) : RowMembersText(font, entry);
      // The offset is written as stored, without conversion to user units, and RowReader::Item
      // takes it back the same way. The visited mark is working state and is masked out.
      out += std::to_string(code & 0xFFFF) + " " + equ_detail::FormatReal6(FixedToDouble(offset)) + " " +
             std::to_string(flags & ~static_cast<int32_t>(kMEVisited)) + " (" + equ_detail::EscapeText(text) +
             ") NewEquItem\n";
    }
    out += name;
    out += "End\n\n";
  };
  if (kind == 0) {
    block("MetricEquData", 0);
  } else {
    block("KernEquData1", 0);
    block("KernEquData2", 1);
  }
  equ_detail::WriteFileReplacing(path, out);
}

void RunRowAssistance(Obj font, int kind, uint8_t* createPairs, bool keep) {
  if (!font || (kind != 0 && kind != 1)) return;
  Obj doc = TagDictGet(font, tag::document);
  if (!doc || !ObjectRespondsTo(doc, sel::TagDictKnown)) return;
  // Accept sends MEItemSimplify to the entries, so the method must be installed on the class
  // before the window runs.
  SetMethod<sel::MEItemSimplify_t>(kClass_MEItem, &SimplifyMethod);
  // The choice starts as on unless the caller asks to keep its value.
  if (kind == 1 && createPairs && !keep) *createPairs = 1;
  // Starts from the metrics defaults, which the kerning branch then overrides. gRemembered lies
  // outside the state and so survives.
  gState = State{};
  gState.font = font;
  gState.kind = kind;
  if (kind == 1) {
    gState.first[1] = kFirstRowItem + 2;
    // The first list's last control is two before the end, because the final two controls of the
    // last row belong to the second list.
    gState.last[0] = kKerningLastItem - 2;
    gState.last[1] = kKerningLastItem;
    gState.perRow = kKerningPerRow;
    gState.perListRow = 2;
    gState.lastList = 1;
  }
  bool described = false;
  const CaughtFailure f = CatchFailure([&] {
    // The document gains the text lists it lacks even when the window is
    // then cancelled.
    const uint16_t textTags[2] = {kind == 0 ? tag::MetEquString : tag::KernEqu1StringsList, tag::KernEqu2StringsList};
    const uint16_t entryTags[2] = {kind == 0 ? tag::MetEqu : tag::KernEqu1, tag::KernEqu2};
    for (int l = 0; l <= gState.lastList; ++l) {
      if (!IsList(TagDictGet(doc, textTags[l])))
        TagDictPutObj(doc, textTags[l], kTagPutAdopt, Send<sel::NewMList_t>(kClass_MListExt));
      gState.texts[l] = CopyOf(doc, textTags[l], false);
    }
    for (int l = 0; l <= gState.lastList; ++l) gState.entries[l] = CopyOf(doc, entryTags[l], true);
    gState.open = true;
    Describe(kind, createPairs);
    described = true;
    // Result 1 is OK. Accept runs before DlgEnd, as it still reads the create-pairs check box from
    // the dialog.
    const int result = DlgRunModal(kind == 0 ? kMetricsTemplate : kKerningTemplate);
    if (result == 1) Accept(doc, createPairs);
  });
  // Reached after OK, Cancel and a failure alike.
  FreeWorking();
  gState.open = false;
  if (f.failed) {
    Busy(false);
    // The dialog is cancelled only if Describe finished. The busy cursor is reset just before,
    // because a failure inside Accept skips the line there that does it.
    if (described) DlgCancelEnd();
    RaiseFailure(f.code, f.value);
  }
  DlgEnd();
}

}  // namespace kip
