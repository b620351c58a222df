// The Multiple Master dialog (template 135) on the described-dialog layer.
#include <cstring>
#include <string>
#include <vector>

#include "kip/postscript/multi_master.h"
#include "kip/runtime/dialogs.h"
#include "kip/runtime/failure.h"

namespace kip {

namespace {

// Runs a modal dialog that either builds a multiple master setup from chosen fonts, axis types and
// ranges, or loads one from a file. MultiMasterRun fills the shared run state, defines the items
// and opens the dialog; while it is open, Action reacts to each event, opens the nested
// custom-axis dialog when asked, and lets Update recompute visibility and the OK button. On OK the
// values are read before the dialog ends, and loading or building follows after it. The record
// functions convert the settings to and from a fixed byte layout.
constexpr int kTemplate = 135;
// The numeric order matters: Update shows and hides whole ranges such as 11 to 30, and the four
// master popups are 17 to 20, two for each axis. Items 5 and 6 also serve as the stored values of
// the settings' source.
enum : int {  // items
  kSetParameters = 5, kLoadFile = 6, kDimensions = 7, kLoadLabel = 8, kFileText = 9, kBrowse = 10,
  kAxisType0 = 11, kAxisType1 = 12, kFrom0 = 13, kTo0 = 14, kFrom1 = 15, kTo1 = 16, kMaster0 = 17,
  kInsertPoints = 21, kCorrectDirection = 22, kAxisLabel0 = 27, kAxisText0 = 28, kAxisLabel1 = 29,
  kAxisText1 = 30, kDimLabel = 32, kDimUnit = 33, kIntro = 34, kGridFirst = 35, kGridLast = 49
};
// Popup entries count from 1 and separators count too, so Weight, Width and Optical are 3, 4 and
// 5. The trailing separator is entry 6, which leaves 7 for a custom type.
const char kAxisTypes[] = "Other...\n%-%\nWeight\nWidth\nOptical\n%-%\n";
const char kDimensionList[] = "1\n2\n3\n4\n";

// What the callbacks need during one run. They receive only an event and an item number, so they
// reach this through State(). axisType holds the last accepted entry for each row, to which a
// popup returns after a cancel or a click on a separator.
struct RunState {
  std::vector<MMFontChoice> fonts;
  std::string file;
  MMBrowseRoutine browse = nullptr;
  int axisType[2] = {3, 4};
};
RunState& State() {
  static RunState state;
  return state;
}
// The masters chosen at the last OK, by list name.
std::string& Remembered(int popup) {
  // Takes the popup's item number, 17 to 20: popup 19 uses names[2]. Storing names instead of
  // positions lets a choice survive a font list that differs at the next run.
  static std::string names[4];
  return names[popup - kMaster0];
}

// The custom axes entered with "Other...", one per axis row.
MMAxisTexts& Custom(int axis) {
  static MMAxisTexts custom[2];
  return custom[axis];
}

// ---- dialog 169: a custom axis ----
constexpr int kAxisTemplate = 169;
enum : int { kType = 105, kLongLabel = 107, kShortLabel = 109, kMinimum = 111, kRegular = 113, kMaximum = 115 };
constexpr size_t kMaxAxisText = 259;

// At most n bytes, not cutting a UTF-8 sequence.
std::string Cut(std::string t, size_t n) {
  // When t is longer than n, t[n] is the first byte to be dropped. If it continues a character,
  // the cut moves back to that character's lead byte: "aé" is three bytes, so with n = 2 the
  // result is "a".
  if (t.size() <= n) return t;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  t.resize(n);
  return t;
}

// Limits the short label to 2 bytes and the other two watched fields to 16, then enables OK (item
// 1) only while the type holds something besides blanks. The setup event skips the limiting and
// only sets the button's first state.
void AxisAction(int event, int item) {
  if (event == kDIEventUsed) {
    const size_t most = item == kShortLabel ? 2 : 16;
    const std::string text = DItemGetString(item);
    if (text.size() > most) DItemSetText(item, Cut(text, most));
  }
  if (event != kDIEventSetup && event != kDIEventUsed) return;
  std::string type = DItemGetString(kType);
  MMTrimBlanks(&type);
  DItemEnable(1, !type.empty());
}

// Runs dialog 169 for the axis of popup 11 or 12; on OK the texts are
// stored and the type becomes entry 7 of the popup, on Cancel the popup
// goes back to the remembered type.
void AxisSetup(int popup, int* remembered) {
  const int axis = popup - kAxisType0;
  MMAxisTexts& c = Custom(axis);
  DlgBegin();
  int closed = 2;
  // Holds the input apart from the stored texts, so a cancel or a failure leaves the earlier
  // custom axis untouched.
  MMAxisTexts entered;
  try {
    FailFrame frame;
    DItemDefineEdit(kType, c.type);
    DItemDefineEdit(kLongLabel, c.label);
    DItemDefineEdit(kShortLabel, c.shortLabel);
    DItemDefineEdit(kMinimum, c.minimum);
    DItemDefineEdit(kRegular, c.regular);
    DItemDefineEdit(kMaximum, c.maximum);
    DItemSetAction(&AxisAction, {kType, kLongLabel, kShortLabel});
    DItemDesc d;
    // Requests a setup event for the type field, so that AxisAction sets the OK button before the
    // user has typed anything.
    if (DItemLookup(kType, &d)) {
      d.flags |= kDIActionAtSetup;
      DItemStore(d);
    }
    closed = DlgRunModal(kAxisTemplate);
    if (closed == 1) {
      entered = {DItemGetString(kType),    DItemGetString(kLongLabel), DItemGetString(kShortLabel),
                 DItemGetString(kMinimum), DItemGetString(kRegular),   DItemGetString(kMaximum)};
    }
  } catch (const Failure&) {
    DlgEnd();
    throw;
  }
  // The nested dialog must end before the popup calls below, because popup 11 or 12 belongs to the
  // dialog underneath.
  DlgEnd();
  MMTrimBlanks(&entered.type);
  MMTrimBlanks(&entered.label);
  // A type of blanks alone counts as a cancel. The popup shows "Other..." at this point, so it has
  // to be put back.
  if (closed != 1 || entered.type.empty()) {
    DItemPopupSetSelection(popup, *remembered);
    return;
  }
  // The minimum, regular and maximum fields have no action that limits them while typing, so their
  // length is bounded here.
  for (std::string* t : {&entered.type, &entered.label, &entered.shortLabel, &entered.minimum, &entered.regular,
                         &entered.maximum})
    *t = Cut(*t, kMaxAxisText);
  c = entered;
  // More than six entries means an earlier custom type sits at entry 7. It is removed first, so
  // each row keeps at most one.
  if (DItemPopupCount(popup) > 6) DItemPopupDelete(popup, kMMCustomAxisEntry);
  DItemPopupInsert(popup, c.type, kMMCustomAxisEntry - 1, 0);
  DItemPopupSetSelection(popup, kMMCustomAxisEntry);
  *remembered = kMMCustomAxisEntry;
}

// Builds the list shared by the four master popups. The heading and separator take entries 1 and
// 2, so fonts[i] is entry i + 3; other code relies on this offset and treats a selection above 2
// as a font.
std::string PopupList() {
  std::string t = "--Select font--\n%-%\n";
  for (const MMFontChoice& f : State().fonts) {
    // Every font must yield exactly one entry, or the offset of 3 would fail for those after it.
    // An empty name becomes a blank, and a line break inside a name becomes a space; only this
    // copy changes.
    std::string n = f.name.empty() ? " " : f.name;
    for (char& c : n)
      if (c == '\n' || c == '\r' || c == '|') c = ' ';
    t += n + "\n";
  }
  return t;
}

// True when the masters are picked in the dialog itself. With 3 or 4 dimensions this is false even
// under the first radio button, so Update shows the file items instead.
bool Manual() { return DItemGetParamShort(kSetParameters) == kSetParameters && DItemPopupGetSelection(kDimensions) <= 2; }
int Dimensions() { return DItemPopupGetSelection(kDimensions); }

void UpdateAxisText(int axis) {
  // Axis 0 pairs popups 17 and 18, axis 1 pairs 19 and 20. The text names both fonts once both are
  // chosen, and is "--" until then.
  const int a = kMaster0 + 2 * axis, b = a + 1;
  const int label = axis == 0 ? kAxisLabel0 : kAxisLabel1, text = axis == 0 ? kAxisText0 : kAxisText1;
  const bool chosen = DItemPopupGetSelection(a) > 2 && DItemPopupGetSelection(b) > 2;
  DItemSetText(text, chosen ? DItemPopupGetItemText(a, -1) + " to " + DItemPopupGetItemText(b, -1) : "--");
  DItemEnable(label, chosen);
  DItemEnable(text, chosen);
}

void Update() {
  const bool setParameters = DItemGetParamShort(kSetParameters) == kSetParameters;
  const bool manual = Manual();
  for (int item : {kDimensions, kDimLabel, kDimUnit}) DItemShow(item, setParameters);
  DItemShowRange(manual, kAxisType0, kAxisText1);
  DItemShowRange(manual, kIntro, kGridLast);
  DItemShowRange(!manual, kLoadLabel, kBrowse);
  // Must follow the range calls above, which have just shown the items of both axes. One dimension
  // uses only the first axis and two masters, so the second axis' items and part of the grid are
  // hidden again.
  if (manual && Dimensions() == 1) {
    for (int item : {int{kAxisType1}, int{kAxisLabel1}, int{kAxisText1}, int{kFrom1}, int{kTo1}, kMaster0 + 2, kMaster0 + 3})
      DItemShow(item, false);
    DItemShowRange(false, 39, 42);
    DItemShowRange(false, 47, 49);
  }
  // OK needs a chosen file, or in manual mode a font in each master popup in use: two for one
  // dimension, four for two.
  bool ok = !State().file.empty();
  if (manual) {
    ok = true;
    for (int p = 0; p < 2 * Dimensions(); ++p) ok = ok && DItemPopupGetSelection(kMaster0 + p) > 2;
  }
  DItemEnable(1, ok);
  UpdateAxisText(0);
  UpdateAxisText(1);
}

void Action(int event, int item) {
  RunState& s = State();
  if (event == kDIEventSetup) {
    // Only the first master popup asks for a setup event, so this single call restores all four
    // remembered choices and then sets the dialog's initial state. A remembered font no longer in
    // the list leaves its popup on the heading.
    if (item == kMaster0) {
      for (int p = kMaster0; p < kMaster0 + 4; ++p) {
        for (size_t i = 0; i < s.fonts.size(); ++i)
          if (!Remembered(p).empty() && s.fonts[i].name == Remembered(p))
            DItemPopupSetSelection(p, static_cast<int>(i) + 3);
      }
      Update();
    }
    return;
  }
  if (event != kDIEventUsed) return;
  if (item == kBrowse) {
    const std::string chosen = s.browse ? s.browse() : std::string();
    // An empty result, which also stands for a missing browse routine, keeps the file chosen
    // earlier.
    if (!chosen.empty()) {
      s.file = chosen;
      DItemSetText(kFileText, chosen);
    }
  } else if (item == kAxisType0 || item == kAxisType1) {
    const int axis = item - kAxisType0;
    const int entry = DItemPopupGetSelection(item);
    // "Other..." asks for a custom type; Weight, Width, Optical and the
    // custom entry are types; the separators keep the remembered one.
    if (entry == 1) {
      AxisSetup(item, &s.axisType[axis]);
    } else if ((entry >= 3 && entry <= 5) || (entry == kMMCustomAxisEntry && DItemPopupCount(item) > 6)) {
      s.axisType[axis] = entry;
    } else {
      DItemPopupSetSelection(item, s.axisType[axis]);
    }
    // An axis type affects neither visibility nor the OK button, so Update is not needed.
    return;
  }
  Update();
}

// The axis popup's list: the six fixed entries, then the custom type of
// the row when one was entered in this run.
std::string AxisList(int axis) {
  std::string t = kAxisTypes;
  if (!Custom(axis).type.empty()) {
    std::string type = Custom(axis).type;
    for (char& ch : type)
      if (ch == '\n' || ch == '\r' || ch == '|') ch = ' ';
    t += type + "\n";
  }
  return t;
}

bool BuiltInType(int entry) { return entry >= 3 && entry <= 5; }

// Copies bytes instead of casting the pointer, so the offset need not be aligned for T. T must be
// trivially copyable, and values use the machine's own byte order.
template <typename T>
T Field(const uint8_t* record, size_t at) {
  T v{};
  std::memcpy(&v, record + at, sizeof v);
  return v;
}
template <typename T>
void PutField(uint8_t* record, size_t at, T v) {
  std::memcpy(record + at, &v, sizeof v);
}
// Six 16-bit numbers start at 264: two axis types, then from and to for each range. They take 12
// bytes, so the two flag bytes begin at 276.
constexpr size_t kAxisTypesAt = 264, kFlagsAt = 276;

}  // namespace

void MMDialogSettingsInit(MMDialogSettings* s) { *s = MMDialogSettings{}; }

// The caller supplies at least kMMDialogSettingsRecordSize bytes. Clearing them first gives the
// gap between the dimensions and offset 264 a fixed content.
void MMDialogSettingsToRecord(const MMDialogSettings& s, uint8_t* record) {
  std::memset(record, 0, kMMDialogSettingsRecordSize);
  PutField<int16_t>(record, 0, s.source);
  PutField<int16_t>(record, 2, s.dimensions);
  const int16_t numbers[6] = {s.axisType[0], s.axisType[1], s.range0[0], s.range0[1], s.range1[0], s.range1[1]};
  for (size_t i = 0; i < 6; ++i) PutField<int16_t>(record, kAxisTypesAt + 2 * i, numbers[i]);
  record[kFlagsAt] = s.insertPoints ? 1 : 0;
  record[kFlagsAt + 1] = s.correctDirection ? 1 : 0;
}

// Starts from the defaults and takes over only values that pass their check, so a damaged record
// still gives usable settings. A range is accepted as a pair: if either end lies outside 0 to
// 30000, both keep their defaults.
void MMDialogSettingsFromRecord(const uint8_t* record, MMDialogSettings* s) {
  const MMDialogSettings defaults;
  *s = defaults;
  const int16_t source = Field<int16_t>(record, 0), dimensions = Field<int16_t>(record, 2);
  if (source == 5 || source == 6) s->source = source;
  if (dimensions >= 1 && dimensions <= 4) s->dimensions = dimensions;
  for (int a = 0; a < 2; ++a) {
    const int16_t type = Field<int16_t>(record, kAxisTypesAt + 2 * static_cast<size_t>(a));
    // A custom type lives for one run of the program: it comes back as
    // the row's default.
    if (BuiltInType(type)) s->axisType[a] = type;
  }
  int16_t* ranges[2] = {s->range0, s->range1};
  for (int r = 0; r < 2; ++r) {
    const int16_t from = Field<int16_t>(record, kAxisTypesAt + 4 + 4 * static_cast<size_t>(r));
    const int16_t to = Field<int16_t>(record, kAxisTypesAt + 6 + 4 * static_cast<size_t>(r));
    if (from >= 0 && from <= 30000 && to >= 0 && to <= 30000) {
      ranges[r][0] = from;
      ranges[r][1] = to;
    }
  }
  s->insertPoints = record[kFlagsAt] ? 1 : 0;
  s->correctDirection = record[kFlagsAt + 1] ? 1 : 0;
}

// Removes spaces only, not tabs. The tail goes first, which leaves the index in first valid: "
// Slant " becomes "  Slant", then "Slant".
void MMTrimBlanks(std::string* text) {
  const size_t first = text->find_first_not_of(' ');
  if (first == std::string::npos) {
    text->clear();
    return;
  }
  text->erase(text->find_last_not_of(' ') + 1);
  text->erase(0, first);
}

// Any axis other than 1 gives the first row. The reference points at the stored texts, so a later
// OK in the custom-axis dialog changes what it shows.
const MMAxisTexts& MMCustomAxis(int axis) { return Custom(axis == 1 ? 1 : 0); }

// Returns true only after OK; on cancel the settings keep their values, apart from the reset to
// defaults when keep is false. A Failure passes on to the caller.
bool MultiMasterRun(const std::vector<MMFontChoice>& fonts, MMDialogSettings* settings, bool keep,
                    MMBrowseRoutine browse) {
  RunState& s = State();
  s.fonts = fonts;
  s.file.clear();
  s.browse = browse;
  // Clears the fonts and the file name on every way out, including an exception. It runs after the
  // return value is set, so s.file can still be read at the end.
  struct Release {
    ~Release() {
      State().fonts.clear();
      State().file.clear();
    }
  } release;
  MMDialogSettings& set = *settings;
  if (!keep) MMDialogSettingsInit(&set);
  // A stored custom type shows only while this run knows its texts.
  for (int a = 0; a < 2; ++a) {
    const bool custom = set.axisType[a] == kMMCustomAxisEntry && !Custom(a).type.empty();
    // The condition groups as (built-in or custom) ? stored : default. A stored 7 without known
    // texts therefore falls back to the row's default, as the popup would have no entry 7 to
    // select.
    s.axisType[a] = BuiltInType(set.axisType[a]) || custom ? set.axisType[a] : MMDialogSettings{}.axisType[a];
  }
  DlgBegin();
  int closed = 2;
  MMBuildRequest request;
  try {
    FailFrame frame;
    DItemDefineRadios(kSetParameters, kLoadFile, set.source == kLoadFile ? kLoadFile : kSetParameters);
    DItemDefinePopupText(kDimensions, kDimensionList, set.dimensions);
    DItemDefineLabel(kFileText);
    DItemDefineButton(kBrowse);
    DItemDefinePopupText(kAxisType0, AxisList(0), s.axisType[0]);
    DItemDefinePopupText(kAxisType1, AxisList(1), s.axisType[1]);
    DItemDefineLabel(kAxisText0);
    DItemDefineLabel(kAxisText1);
    DItemDefineLabel(kAxisLabel0);
    DItemDefineLabel(kAxisLabel1);
    DItemDefineInteger(kFrom0, set.range0[0], 0, 30000);
    DItemDefineInteger(kTo0, set.range0[1], 0, 30000);
    DItemDefineInteger(kFrom1, set.range1[0], 0, 30000);
    DItemDefineInteger(kTo1, set.range1[1], 0, 30000);
    const std::string list = PopupList();
    for (int p = kMaster0; p < kMaster0 + 4; ++p) DItemDefinePopupText(p, list, 1);
    DItemDefineCheck(kInsertPoints, set.insertPoints);
    DItemDefineCheck(kCorrectDirection, set.correctDirection);
    DItemSetAction(&Action, {kSetParameters, kLoadFile, kDimensions, kBrowse, kAxisType0, kAxisType1, kFrom0, kTo0,
                             kFrom1, kTo1, kMaster0, kMaster0 + 1, kMaster0 + 2, kMaster0 + 3});
    DItemDesc d;
    // Makes the first master popup receive the setup event on which Action restores the fonts and
    // calls Update.
    if (DItemLookup(kMaster0, &d)) {
      d.flags |= kDIActionAtSetup;
      DItemStore(d);
    }
    DlgCurSetAccel({{"Ctrl+F", 11}});
    closed = DlgRunModal(kTemplate);
    // Items are read while the dialog still exists. The request gets its own copy of the values,
    // since it is used only after DlgEnd.
    if (closed == 1) {
      set.source = static_cast<int16_t>(DItemGetParamShort(kSetParameters) == kLoadFile ? kLoadFile : kSetParameters);
      set.dimensions = static_cast<int16_t>(DItemPopupGetSelection(kDimensions));
      set.axisType[0] = static_cast<int16_t>(s.axisType[0]);
      set.axisType[1] = static_cast<int16_t>(s.axisType[1]);
      set.range0[0] = static_cast<int16_t>(DItemGetValue(kFrom0));
      set.range0[1] = static_cast<int16_t>(DItemGetValue(kTo0));
      set.range1[0] = static_cast<int16_t>(DItemGetValue(kFrom1));
      set.range1[1] = static_cast<int16_t>(DItemGetValue(kTo1));
      set.insertPoints = DItemGetCheck(kInsertPoints) ? 1 : 0;
      set.correctDirection = DItemGetCheck(kCorrectDirection) ? 1 : 0;
      request.dimensions = set.dimensions;
      for (int a = 0; a < 2; ++a)
        request.axes[a] = s.axisType[a] == kMMCustomAxisEntry ? Custom(a) : MMBuiltInAxisTexts(s.axisType[a]);
      request.from[0] = set.range0[0];
      request.to[0] = set.range0[1];
      request.from[1] = set.range1[0];
      request.to[1] = set.range1[1];
      for (int p = 0; p < 4; ++p) {
        const int sel = DItemPopupGetSelection(kMaster0 + p);
        // Entry 3 is fonts[0]. The heading and separator map to fonts.size(), which the next line
        // skips, leaving that master unset and its remembered name unchanged.
        const size_t i = sel > 2 ? static_cast<size_t>(sel - 3) : s.fonts.size();
        if (i >= s.fonts.size()) continue;
        request.masters[p] = s.fonts[i].font;
        request.masterNames[p] = s.fonts[i].name;
        Remembered(kMaster0 + p) = s.fonts[i].name;
      }
      request.insertPoints = set.insertPoints;
      request.correctDirection = set.correctDirection;
    }
  } catch (const Failure&) {
    DlgEnd();
    throw;
  }
  // Loading and building come after this call and outside the try block, so a Failure there cannot
  // end the dialog a second time.
  DlgEnd();
  if (closed != 1) return false;
  if (!s.file.empty()) {
    bool flags = false;
    MMLoadSetup(s.file, &flags);
    // The loaded setup reports one flag, which replaces both check box values in the settings.
    set.insertPoints = set.correctDirection = flags ? 1 : 0;
  } else if (set.source == kSetParameters && set.dimensions <= 2) {
    MMBuildSetup(request);
  }
  return true;
}

}  // namespace kip
