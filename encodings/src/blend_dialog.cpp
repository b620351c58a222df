// The Blend Fonts dialog and its font list.
#include "kip/encodings/blend_dialog.h"

#include <string>
#include <vector>

#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"

namespace kip {
namespace {

// Lets the user pick two fonts to blend and a destination, then passes the settings to the blend
// job. The three popups share one font list, and each entry's integer mark decides which popups
// show it, so the list itself holds the current picks. BlendFontsRun sets the list, defines the
// items and runs the dialog; BlendDialogAction answers its events by changing marks and then
// rebuilding the popups from them. Marks must change before a refill, because row numbers are
// worked out from the marks.
constexpr int kSourceStrings = 132, kDestinationStrings = 138;
constexpr int kAmountField = 9, kAmountSpin = 21, kAmountLabel = 8, kAmountUnit = 10;
constexpr int kInsertPoints = 11, kCorrectDirections = 12, kReencode = 13;
constexpr int kAllGlyphs = 17, kSelectedGlyphs = 18;

struct DialogState {
  // Set only while BlendFontsRun is active; when it is null, Count gives 0 and the loops over the
  // list do nothing.
  Obj list = nullptr;
  bool otherRunning = false;
};
DialogState& State() {
  static DialogState state;
  return state;
}

int32_t Count() { return State().list ? ArrayGetCount(State().list) : 0; }
FontListEntry EntryAt(int32_t i) { return FontListGet(State().list, i); }
void SetMark(int32_t i, int32_t mark) {
  FontListEntry e = EntryAt(i);
  e.value = mark;
  FontListPut(State().list, i, e);
}
// Mark 0 means free to every popup, p means chosen in popup p, and -p means reserved for p but not
// chosen. A font chosen in one popup therefore disappears from the other two. This relies on the
// popup numbers being nonzero and distinct.
bool Offered(int32_t mark, int p) { return mark == 0 || mark == p || mark == -p; }
bool IsFile(Obj o) { return o && ObjectIsKindOf(o, kClass_MFile); }
std::string NameOf(const FontListEntry& e) {
  return e.first && ObjectIsKindOf(e.first, kClass_MString) ? std::string(MStrView(e.first)) : std::string();
}

// Row arithmetic throughout depends on these counts: font rows start right after the fixed ones,
// at row 3 for the destination and row 4 for the two sources.
int FixedCount(int p) { return p == kDestinationPopup ? 2 : 3; }

// The fixed entries: the string list's, or the program's own texts when the
// list cannot be read.
std::vector<std::string> FixedEntries(int p) {
  const int str = p == kDestinationPopup ? kDestinationStrings : kSourceStrings;
  std::vector<std::string> out;
  if (DialogBackend* w = DlgGetHandle()) {
    for (int n = 1; n <= FixedCount(p); ++n) {
      std::string s = w->IndString(str, n);
      if (s.empty()) break;
      out.push_back(std::move(s));
    }
  }
  // A partly read list is dropped whole, since a missing fixed row would shift every font row
  // after it.
  if (static_cast<int>(out.size()) != FixedCount(p)) {
    out = p == kDestinationPopup ? std::vector<std::string>{"New font", "%-%"}
                                 : std::vector<std::string>{"None", "Other...", "%-%"};
  }
  return out;
}

// The list index of the n-th entry popup p offers (from 1), -1 when none.
int32_t NthOffered(int p, int n) {
  int seen = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (Offered(EntryAt(i).value, p) && ++seen == n) return i;
  }
  return -1;
}

// Rebuilds popup p from the marks and selects the entry marked p. With three fixed rows, a chosen
// font that is second among those offered lands on row 5.
void Refill(int p) {
  std::vector<std::string> lines = FixedEntries(p);
  int selected = 0, position = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const FontListEntry e = EntryAt(i);
    if (!Offered(e.value, p)) continue;
    ++position;
    std::string name = NameOf(e);
    for (char& c : name) {
      // Rows are joined with newlines below, so a line break inside a name would split it into two
      // rows and put later positions out of step.
      if (c == '|' || c == '\n' || c == '\r') c = ' ';
    }
    // The entry still needs a row of its own, distinct from the fixed "%-%" text, or the numbering
    // would no longer match NthOffered.
    if (name.empty() || name == "%-%") name = " ";
    lines.push_back(name);
    if (e.value == p) selected = FixedCount(p) + position;
  }
  const int before = DItemPopupGetSelection(p);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  DItemPopupSetList(p, text);
  // With no font chosen, a fixed row that was already selected stays selected; a former font row
  // falls back to row 1, because that number may now belong to another font.
  if (selected == 0) selected = before >= 1 && before <= FixedCount(p) ? before : 1;
  DItemPopupSetSelection(p, selected);
}

void RefillAll() {
  for (int p : {kBlendPopup, kWithPopup, kDestinationPopup}) Refill(p);
}

// Item 1 is usable only when neither source popup is on its first row; BlendFontsRun takes a
// result of 1 as acceptance.
void UpdateBlendButton() {
  DItemEnable(1, DItemPopupGetSelection(kBlendPopup) != 1 && DItemPopupGetSelection(kWithPopup) != 1);
}

// On the first destination row the choice is forced to all glyphs before the other radio is
// disabled, so a disabled radio is never left as the selected one.
void DestinationRule() {
  if (DItemPopupGetSelection(kDestinationPopup) == 1) {
    DItemSetRadio(kAllGlyphs);
    DItemEnable(kSelectedGlyphs, false);
  } else {
    DItemEnable(kSelectedGlyphs, true);
  }
}

bool HasChoice(int p) {
  for (int32_t i = 0; i < Count(); ++i)
    if (EntryAt(i).value == p) return true;
  return false;
}

// The remembered fonts of the last run placed in the popups.
void PlaceRemembered() {
  BlendChoices& c = BlendRemembered();
  // Moves the remembered fonts up one popup to fill a gap. If the blend font is gone and B and C
  // were remembered after it, B becomes the blend font, C the second one, and the destination is
  // emptied. The copies must run in this order, or a value would be overwritten before it is
  // passed on. The remembered record itself changes, even if the dialog is later cancelled.
  const auto shiftDown = [&c](bool fromBlend) {
    if (fromBlend) {
      BlendSetChoice(&c.blend, c.with);
      c.blendName = c.withName;
    }
    BlendSetChoice(&c.with, c.destination);
    c.withName = c.destinationName;
    BlendSetChoice(&c.destination, nullptr);
    c.destinationName.clear();
  };
  for (int k = 0; k < 2; ++k) {
    if (FontListPopupSelect(c.blend, c.blendName, kBlendPopup)) break;
    shiftDown(true);
  }
  if (!FontListPopupSelect(c.with, c.withName, kWithPopup)) shiftDown(false);
  if (!FontListPopupSelect(c.destination, c.destinationName, kDestinationPopup)) {
    BlendSetChoice(&c.destination, nullptr);
    c.destinationName.clear();
  }
  // Popups still without a choice take the first free entry in turn. With nothing remembered and
  // three unmarked fonts, they get the first, second and third.
  for (int p : {kBlendPopup, kWithPopup, kDestinationPopup}) {
    if (HasChoice(p)) continue;
    for (int32_t i = 0; i < Count(); ++i) {
      if (EntryAt(i).value == 0) {
        SetMark(i, p);
        break;
      }
    }
  }
}

void Other(int p) {
  DialogState& s = State();
  // Stops a second file prompt from starting while one is open; Reset clears the flag on every way
  // out, including an exception.
  if (s.otherRunning) return;
  s.otherRunning = true;
  struct Reset {
    ~Reset() { State().otherRunning = false; }
  } reset;
  Obj file = Send<sel::MFilePromptOpen_t>(kClass_MFile, GetBlendServices().promptRecord);
  DlgBringToTop();
  if (!file) {
    FontListPopupChoose(p, 0);
    RefillAll();
    // Refill would keep the row that opened the prompt, as it is a fixed one, so the popup is
    // moved back to row 1 explicitly.
    DItemPopupSetSelection(p, 1);
    return;
  }
  HeldRef hold(file);
  const std::string path = Send<sel::MFileGetPathname_t>(file);
  for (int32_t i = 0; i < Count(); ++i) {
    const FontListEntry e = EntryAt(i);
    // A file already in the list is refused with a beep, whichever popup it belongs to, so the
    // same path is not added twice.
    if (IsFile(e.second) && Send<sel::MFileGetPathname_t>(e.second) == path) {
      FontListPopupChoose(p, 0);
      RefillAll();
      DItemPopupSetSelection(p, 1);
      Alerts().AlertBeep();
      return;
    }
  }
  Obj name = NewMStringValue(Send<sel::MFileGetName_t>(file).c_str());
  HeldRef holdName(name);
  // The mark -p offers the new file in this popup alone, and FontListPopupChoose below turns it
  // into p.
  FontListAppend(s.list, {name, file, -p});
  Send<sel::Sort_t>(s.list, 0);
  // Sorting may have moved the entry, so its position is found again by object identity, counting
  // just the entries this popup offers.
  int n = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    const FontListEntry e = EntryAt(i);
    if (!Offered(e.value, p)) continue;
    ++n;
    if (e.second == file) break;
  }
  FontListPopupChoose(p, n);
  RefillAll();
}

}  // namespace

// Makes the n-th offered entry the choice of popup p; zero or a negative n just clears it. A
// deselected file goes back to -p and stays with its popup, while other fonts become free again.
// Clearing first does not disturb n, since p, -p and 0 are all offered to p.
void FontListPopupChoose(int p, int n) {
  for (int32_t i = 0; i < Count(); ++i) {
    const FontListEntry e = EntryAt(i);
    if (e.value == p) SetMark(i, IsFile(e.second) ? -p : 0);
  }
  if (n > 0) {
    const int32_t i = NthOffered(p, n);
    if (i >= 0) SetMark(i, p);
  }
}

bool FontListPopupSelect(Obj font, const std::string& name, int p) {
  if (!font && name.empty()) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    const FontListEntry e = EntryAt(i);
    if (!Offered(e.value, p)) continue;
    // An entry matches by object, or by name if it is a file and the remembered font is a file or
    // null. Fonts that are not files are never matched by name alone.
    const bool match = (font && e.second == font) || (IsFile(e.second) && !name.empty() && NameOf(e) == name &&
                                                      (!font || IsFile(font)));
    if (!match) continue;
    // Turns the list index into a position among the offered entries: with marks 0, another
    // popup's number, 0, index 2 becomes n = 2.
    int n = 0;
    for (int32_t k = 0; k <= i; ++k)
      if (Offered(EntryAt(k).value, p)) ++n;
    FontListPopupChoose(p, n);
    return true;
  }
  return false;
}

void BlendDialogAction(int event, int item) {
  if (event == kDIEventSetup) {
    // One setup event fills all three popups: PlaceRemembered only changes marks, and the refill
    // after it makes them visible.
    if (item == kBlendPopup) {
      RefillAll();
      PlaceRemembered();
      RefillAll();
    } else if (item == kWithPopup) {
      UpdateBlendButton();
    } else if (item == kAllGlyphs) {
      DestinationRule();
    }
    return;
  }
  if (event != kDIEventUsed) return;
  const int s = DItemPopupGetSelection(item);
  if (item == kBlendPopup || item == kWithPopup) {
    if (s == 2) {
      Other(item);
    } else {
      // Row 5 gives n = 2, the second offered font; rows 1 and 3 give -2 and 0, which clear the
      // choice.
      FontListPopupChoose(item, s - 3);
      RefillAll();
    }
  } else if (item == kDestinationPopup) {
    FontListPopupChoose(kDestinationPopup, s - 2);
    RefillAll();
    DestinationRule();
  }
  UpdateBlendButton();
}

// Returns true once the user accepts and the job has been run, and false on any other close.
// Settings must not be null, while accepted may be; keep leaves the caller's settings as the
// starting values instead of resetting them.
bool BlendFontsRun(Obj fontList, BlendSettings* settings, bool keep, bool* accepted) {
  if (accepted) *accepted = false;
  DialogState& s = State();
  s.list = fontList;
  struct Release {
    ~Release() { State().list = nullptr; }
  } release;
  if (!keep) BlendSettingsInit(settings);
  DlgBegin();
  int closed = 2;
  try {
    FailFrame frame;
    DItemDefinePopupRes(kBlendPopup, kSourceStrings, 1);
    DItemDefinePopupRes(kWithPopup, kSourceStrings, 1);
    DItemDefinePopupRes(kDestinationPopup, kDestinationStrings, 1);
    DItemDefineRadios(kAllGlyphs, kSelectedGlyphs, settings->glyphs == kBlendSelectedGlyphs ? kSelectedGlyphs : kAllGlyphs);
    // The amount and its limits carry the whole number above the low 16 bits, so the upper limit
    // of 200 is 13107200.
    DItemDefineFixedPlaces(kAmountField, settings->amount, -100 << 16, 200 << 16, 2);
    DItemSetUnitText(kAmountField, "%");
    DItemDefineSpin(kAmountSpin, kAmountField);
    DItemDefineLabel(kAmountLabel);
    DItemDefineLabel(kAmountUnit);
    DItemDefineCheck(kInsertPoints, settings->insertPoints);
    DItemDefineCheck(kCorrectDirections, settings->correctDirections);
    DItemDefineCheck(kReencode, settings->reencode);
    DItemSetAction(&BlendDialogAction, {kBlendPopup, kWithPopup, kDestinationPopup, kAllGlyphs, kSelectedGlyphs});
    // These three items also get an action call at setup, which BlendDialogAction needs to fill
    // the popups and set the first enabled states. The changed description has to be stored back
    // to take effect.
    for (int item : {kBlendPopup, kWithPopup, kAllGlyphs}) {
      DItemDesc d;
      if (DItemLookup(item, &d)) {
        d.flags |= kDIActionAtSetup;
        DItemStore(d);
      }
    }
    closed = DlgRunModal(kBlendDialogTemplate);
    // Item values are read here, before DlgEnd closes the dialog.
    if (closed == 1) {
      BlendForgetChoices();
      settings->amount = DItemGetValue(kAmountField);
      settings->insertPoints = DItemGetCheck(kInsertPoints) ? 1 : 0;
      settings->correctDirections = DItemGetCheck(kCorrectDirections) ? 1 : 0;
      settings->reencode = DItemGetCheck(kReencode) ? 1 : 0;
      settings->glyphs = DItemGetParamShort(kAllGlyphs) == kSelectedGlyphs ? kBlendSelectedGlyphs : kBlendAllGlyphs;
      BlendChoices& c = BlendRemembered();
      const struct {
        int p;
        Obj* slot;
        std::string* name;
      } popups[] = {{kBlendPopup, &c.blend, &c.blendName},
                    {kWithPopup, &c.with, &c.withName},
                    {kDestinationPopup, &c.destination, &c.destinationName}};
      for (const auto& q : popups) {
        const int sel = DItemPopupGetSelection(q.p);
        // Font rows map back to list entries through the marks, so this must run while the list is
        // still set. A fixed row gives -1 and is skipped.
        const int i = sel > FixedCount(q.p) ? NthOffered(q.p, sel - FixedCount(q.p)) : -1;
        if (i < 0) continue;
        BlendSetChoice(q.slot, EntryAt(i).second);
        *q.name = NameOf(EntryAt(i));
      }
    }
  } catch (const Failure&) {
    DlgEnd();
    throw;
  }
  DlgEnd();
  if (closed != 1) return false;
  if (accepted) *accepted = true;
  // The dialog has ended by now, but the list stays set until the job returns, because Release
  // runs at function exit.
  BlendJob job;
  job.settings = settings;
  BlendFontsExecute(&job);
  return true;
}

}  // namespace kip
