// Hint Information and Common Stems, on the described dialogs.
#include "kip/model/hint_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kip/model/autohint.h"
#include "kip/model/hints.h"
#include "kip/model/model.h"
#include "kip/model/model_arrays.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dialogs.h"
#include "kip/model/font_em_scope.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/tag_dict.h"

namespace kip {

namespace {

HintDialogHooks gHooks;

// A value as its field shows it: user units rounded to one decimal.
Fixed Shown(Fixed internal) {
  // 12.34 becomes 123.4, then 123, then 12.3. StoreCurrent compares field values with this one, so
  // without the rounding an untouched field would look edited and the record would lose its finer
  // value.
  const double user = FixedToDouble(EmScaleToUser(internal));
  return DoubleToFixed(std::round(user * 10.0) / 10.0);
}

// A number field's text with its decimals ('.' whatever the locale).
void ShowValue(int item, Fixed value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, FixedToDouble(value));
  for (char* c = text; *c; ++c)
    if (*c == ',') *c = '.';
  DItemSetText(item, text);
}

// ---- Hint Information ----
constexpr int kFields[4] = {6, 8, 10, 12};
// Runs parallel to kFields: spin k belongs to field k, which shows edge k of the record.
constexpr int kSpins[4] = {50, 52, 54, 56};
constexpr int kBoxes[3] = {14, 15, 16};
// The bits are inverted: a set bit means an unchecked box.
constexpr uint16_t kBoxBits[3] = {0x0010, 0x0040, 0x0080};
// A set lock bit in the record's flags disables the box with the same position; 0 means that no
// flag locks it.
constexpr uint16_t kBoxLocks[3] = {0x0008, 0x0020, 0};

// The state of one run of the dialog, shared by its action calls. The index counts from 0 and is
// -1 once a list is known to be empty. Of the two records only the one that matches the type is in
// use, and it is a copy: changes reach the list through WriteRecord.
struct HintInfoRun {
  Obj window = nullptr;
  Obj character = nullptr;
  Obj hints = nullptr;
  int32_t type = 0;
  int32_t index = 0;
  int32_t count = 0;
  StemRecord stem;
  SerifRecord serif;
  Fixed shown[4] = {0, 0, 0, 0};  // what each field shows
  int lastField = 0;
  bool running = true;
  bool changed = false;
  bool live = true;  // the window is up: read the controls
};

bool IsStem(int32_t type) { return type == kHintVStem || type == kHintHStem; }
int FieldCount(int32_t type) { return IsStem(type) ? 2 : 4; }
// Fetched anew at each use, because the hints object can be replaced while the dialog is up.
Obj List(HintInfoRun& r) { return Send<sel::GetHintOfType_t>(r.hints, r.type, 0); }
bool HasCurrent(const HintInfoRun& r) { return r.count > 0 && r.index >= 0 && r.index < r.count; }

uint16_t& Flags(HintInfoRun& r) { return IsStem(r.type) ? r.stem.flags : r.serif.flags; }
// Points into the copied record, with k below FieldCount. The serif order puts the two inner edges
// in fields 0 and 1 and the two outer ones in 2 and 3, the pairs that item 17 swaps.
Fixed* Edge(HintInfoRun& r, int k) {
  if (IsStem(r.type)) return k == 0 ? &r.stem.e1 : &r.stem.e2;
  Fixed* e[4] = {&r.serif.inner1, &r.serif.inner2, &r.serif.outer1, &r.serif.outer2};
  return e[k];
}
// The index must be valid here; callers test HasCurrent first.
void ReadRecord(HintInfoRun& r) {
  if (IsStem(r.type)) {
    r.stem = StemAt(List(r), r.index);
  } else {
    r.serif = SerifAt(List(r), r.index);
  }
}
void WriteRecord(HintInfoRun& r) {
  if (IsStem(r.type)) {
    StemPut(List(r), r.index, r.stem);
  } else {
    SerifPut(List(r), r.index, r.serif);
  }
}

// While the window is up a field may fail to read, and the caller has to handle false. Afterwards
// the value comes from the stored item and the answer is true.
bool ReadField(const HintInfoRun& r, int item, Fixed* value) {
  if (r.live) return DItemReadValue(item, value);
  *value = DItemGetValue(item);
  return true;
}

// Brings the whole dialog in line with the type and index in r: it counts the list again, loads
// the current record, sets fields, boxes and buttons, and marks the record selected. It overwrites
// the fields, so edits worth keeping must go through StoreCurrent first.
void ShowCurrent(HintInfoRun& r) {
  Obj list = List(r);
  r.count = HintListCount(list);
  const bool current = HasCurrent(r);
  if (current) ReadRecord(r);
  const int fields = FieldCount(r.type);
  for (int k = 0; k < 4; ++k) {
    const int item = kFields[k];
    const bool used = k < fields;
    DItemShow(item, used);
    DItemShow(kSpins[k], used);
    if (used && current) {
      r.shown[k] = Shown(*Edge(r, k));
      ShowValue(item, r.shown[k], 1);
    } else if (used) {
      DItemSetText(item, "");
    }
    DItemEnable(item, used && current);
    DItemEnable(kSpins[k], used && current);
  }
  for (int b = 0; b < 3; ++b) {
    // Serifs have no use for the first box: it is shown unchecked and disabled.
    const bool serifLocked = b == 0 && !IsStem(r.type);
    const uint16_t flags = current ? Flags(r) : 0;
    const bool locked = serifLocked || (kBoxLocks[b] && (flags & kBoxLocks[b]));
    // For a stem with flags 0x0050 the first two boxes are unchecked and the third is checked, as
    // 0x0080 is clear. No lock bit is set, so all three can be used.
    DItemSetCheck(kBoxes[b], current && !serifLocked && !(flags & kBoxBits[b]) ? 1 : 0);
    DItemEnable(kBoxes[b], current && !locked);
  }
  char text[32];
  // The index is shown from 1: the first of three reads "1/3", and an empty list with index -1
  // reads "0/0".
  std::snprintf(text, sizeof text, "%d/%d", static_cast<int>(r.index + 1), static_cast<int>(r.count));
  DItemSetText(33, text);
  DItemEnable(3, r.index < r.count - 1);
  DItemEnable(4, r.index > 0);
  DItemEnable(17, r.count > 0);
  DItemEnable(19, r.count > 0);
  DItemEnable(21, r.index < r.count - 1);
  DItemEnable(20, r.index > 0);
  if (current) {
    // Written to the list before the redraw below, so that the window can draw the current hint as
    // selected.
    Flags(r) |= kHintSelected;
    WriteRecord(r);
  }
  if (gHooks.redraw && r.window) gHooks.redraw(r.window);
}

// Takes the fields and boxes back into the current record.
void StoreCurrent(HintInfoRun& r) {
  if (!HasCurrent(r)) return;
  // Starts from the record in the list, so that edges whose fields were not edited keep their full
  // precision.
  ReadRecord(r);
  bool differs = false;
  for (int k = 0; k < FieldCount(r.type); ++k) {
    Fixed v = 0;
    // A field that cannot be read, or still holds the value it was given, leaves its edge alone.
    if (!ReadField(r, kFields[k], &v) || v == r.shown[k]) continue;
    *Edge(r, k) = EmScaleFromUser(v);
    r.shown[k] = v;
    differs = true;
  }
  uint16_t& flags = Flags(r);
  // Serifs start at the second box. Their first box is always unchecked, and reading it would set
  // 0x0010 in each record visited.
  for (int b = IsStem(r.type) ? 0 : 1; b < 3; ++b) {
    // A locked box cannot be changed by the user, so its bit stays as it is.
    if (kBoxLocks[b] && (flags & kBoxLocks[b])) continue;
    const bool checked = DItemGetCheck(kBoxes[b]) != 0;
    const uint16_t now = checked ? static_cast<uint16_t>(flags & ~kBoxBits[b]) : static_cast<uint16_t>(flags | kBoxBits[b]);
    if (now != flags) {
      flags = now;
      differs = true;
    }
  }
  if (differs) {
    Send<sel::SetCharHintFlags_t>(r.hints, kHintStateEdited);
    r.changed = true;
  }
  // The mark goes even when nothing was edited, since the current record is about to change.
  // ShowCurrent sets it again on whichever record comes next.
  flags &= static_cast<uint16_t>(~kHintSelected);
  WriteRecord(r);
}

void Edited(HintInfoRun& r) {
  Send<sel::SetCharHintFlags_t>(r.hints, kHintStateEdited);
  r.changed = true;
}

// Handles the setup events of items 5 and 22 and the use of the other controls. Steps that leave
// or move a record follow one order: store it, change the index or list, then show the result.
void HintInfoAction(HintInfoRun& r, int event, int item) {
  if (event != kDIEventUsed) {
    if (event == kDIEventSetup && item == 5) {
      for (int e = 1; e <= 4; ++e) DItemPopupEnableEntry(5, e, true);
      // Popup entries count from 1, hint types from 0. The setup of this one item also fills the
      // rest of the dialog.
      DItemPopupSetSelection(5, r.type + 1);
      ShowCurrent(r);
    }
    if (event == kDIEventSetup && item == 22) DItemEnable(22, (CharHintState(r.hints) & kHintStateEdited) != 0);
    return;
  }
  switch (item) {
    case 6:
    case 8:
    case 10:
    case 12:
      // A field is stored when another field is used, not at each keystroke. Number 0 means that
      // no field has been used since the record list was last replaced or switched.
      if (item != r.lastField && r.lastField != 0 && HasCurrent(r)) {
        // Field item 10 gives (10 - 6) / 2 = 2, the third edge.
        const int k = (r.lastField - 6) / 2;
        Fixed v = 0;
        if (k < FieldCount(r.type) && ReadField(r, r.lastField, &v) && v != r.shown[k]) {
          DItemEnable(22, true);
          StoreCurrent(r);
          ShowCurrent(r);
        }
      }
      r.lastField = item;
      break;
    case 3:
    case 4:
      StoreCurrent(r);
      // Stays within the list at both ends; for an empty list the upper limit is 0, which keeps
      // the range valid for clamp.
      r.index = std::clamp(r.index + (item == 3 ? 1 : -1), 0, std::max(r.count - 1, 0));
      ShowCurrent(r);
      break;
    case 5: {
      // Must come before the type changes, because the list, the record and the number of fields
      // all follow from r.type.
      StoreCurrent(r);
      const int entry = DItemPopupGetSelection(5);
      if (entry >= 1 && entry <= kHintTypeCount) r.type = entry - 1;
      r.count = CharHintCount(r.hints, r.type);
      r.index = r.count > 0 ? 0 : -1;
      // Otherwise the next field used would be checked against a field number from the former
      // type.
      r.lastField = 0;
      ShowCurrent(r);
      break;
    }
    case 18: {
      StoreCurrent(r);
      // An empty list may have left -1, and an insertion needs a real position. The new hint takes
      // the place of the current one, which moves up by one.
      r.index = std::max(r.index, 0);
      Obj list = List(r);
      // The direction is fixed by the type; the edges start at 0 for the user to fill in.
      const uint16_t flags = (r.type == kHintHStem || r.type == kHintHSerif) ? kHintHorizontal : kHintVertical;
      if (IsStem(r.type)) {
        uint8_t packed[kStemRecordSize];
        PackStem(StemRecord{flags, 0, 0}, packed);
        ArrayInsertAt(list, std::min(r.index, HintListCount(list)), packed);
      } else {
        uint8_t packed[kSerifRecordSize];
        PackSerif(SerifRecord{flags, 0, 0, 0, 0}, packed);
        ArrayInsertAt(list, std::min(r.index, HintListCount(list)), packed);
      }
      CharHintMarkConflicts(r.hints);
      Edited(r);
      ShowCurrent(r);
      break;
    }
    case 19:
      if (!HasCurrent(r)) break;
      ArrayRemoveRange(List(r), r.index, 1);
      r.count = HintListCount(List(r));
      // After removing the last of three the index goes from 2 to 1. Removing a middle one keeps
      // the index, which then names the next hint, and removing the only one gives -1.
      if (r.index >= r.count) --r.index;
      CharHintMarkConflicts(r.hints);
      Edited(r);
      ShowCurrent(r);
      break;
    case 20:
    case 21: {
      const int32_t other = r.index + (item == 20 ? -1 : 1);
      if (!HasCurrent(r) || other < 0 || other >= r.count) break;
      StoreCurrent(r);
      ArraySwapAt(List(r), r.index, other);
      // Follows the moved hint, so that it stays the current one.
      r.index = other;
      CharHintMarkConflicts(r.hints);
      Edited(r);
      ShowCurrent(r);
      break;
    }
    case 17: {
      if (!HasCurrent(r)) break;
      // One pair for a stem, two for a serif.
      for (int k = 0; k + 1 < FieldCount(r.type); k += 2) {
        Fixed a = 0, b = 0;
        ReadField(r, kFields[k], &a);
        ReadField(r, kFields[k + 1], &b);
        // Only the texts are swapped here. With 20 and 80 shown, the fields become 80 and 20, both
        // differ from the shown values, and StoreCurrent then writes both edges as ordinary edits.
        ShowValue(kFields[k], b, 1);
        ShowValue(kFields[k + 1], a, 1);
      }
      DItemEnable(22, true);
      StoreCurrent(r);
      ShowCurrent(r);
      break;
    }
    case 14:
    case 15:
    case 16:
      // The box itself is read at the next StoreCurrent.
      DItemEnable(22, true);
      break;
    case 22: {
      // Builds the hints again from the character and replaces the present ones, so pending field
      // edits are not stored first.
      Obj fresh = Send<sel::HintsFromCharacter_t>(kClass_CharHint, r.character, CharGetHintDefaults(r.character));
      TagDictPutObj(r.character, tag::hints, 0, fresh);
      // The dictionary entry has just been replaced; the former object must not be used any more.
      r.hints = CharGetHints(r.character);
      r.count = CharHintCount(r.hints, r.type);
      // With index 4 and three new hints the index becomes 2. If the old list was empty and the
      // new one is not, the next line moves -1 to 0.
      r.index = std::min(r.index, r.count - 1);
      if (r.index < 0 && r.count > 0) r.index = 0;
      TagDictPutLong(r.character, tag::flags, kTagOpOr, kCharHintsCurrent);
      r.changed = true;
      r.lastField = 0;
      ShowCurrent(r);
      Send<sel::SetCharHintFlags_t>(r.hints, kHintStateFromOutline);
      // The focus moves away before the button that was just used is disabled.
      DItemFocus(1);
      DItemEnable(22, false);
      break;
    }
    default:
      break;
  }
}

// ---- Common Stems ----
// Elements 0 and 1 of a stem array in whole user units (0 for a missing
// element or an array of another class).
int32_t StemOf(Obj font, uint16_t t, int32_t i) {
  Obj a = TagDictGet(font, t);
  if (!a || !ObjectIsKindOf(a, kClass_MRealArray)) return 0;
  return FixedRound(EmScaleToUser(MRealArrayGet(a, i)));
}

void PutStems(Obj font, uint16_t t, Fixed first, Fixed second) {
  Obj a = TagDictGet(font, t);
  if (!a || !ObjectIsKindOf(a, kClass_MRealArray)) {
    a = NewMRealArray();
    // The dictionary takes over the new array, which is still filled through the same pointer
    // below.
    TagDictPutObj(font, t, kTagPutAdopt, a);
  }
  while (ArrayGetCount(a) < 2) MRealArrayAppend(a, 0);
  // Elements past the second are left as they are.
  SetField<Fixed>(ArrayElementAt(a, 0), 0, first);
  SetField<Fixed>(ArrayElementAt(a, 1), 0, second);
  // The elements were written in place, not through a dictionary put, so the change is announced
  // by hand.
  Send<sel::TagDictChanged_t>(font, t);
}

}  // namespace

// Answers the former hooks, so that a caller can put them back later.
HintDialogHooks SetHintDialogHooks(const HintDialogHooks& hooks) {
  const HintDialogHooks old = gHooks;
  gHooks = hooks;
  return old;
}

// Answers true only if the dialog was closed with result 1 after a change. A character without
// hints answers false before any dialog is begun.
bool HintInfoDialog(Obj character, Obj window) {
  HintInfoRun r;
  r.window = window;
  r.character = character;
  r.hints = CharGetHints(character);
  if (!r.hints) return false;
  // Must live until the end: the conversions to and from user units depend on the em, also in the
  // last StoreCurrent after the window has closed.
  FontEmScope em(TagDictGet(character, tag::font));
  int32_t type = 0, index = 0;
  if (CharHintFirstSelected(r.hints, &type, &index)) {
    r.type = type;
    r.index = index;
  }
  r.count = CharHintCount(r.hints, r.type);
  // Records of other types lose their selection: one current record.
  DlgBegin();
  int closed = 2;
  try {
    FailFrame frame;
    auto action = [&r](int event, int item) { HintInfoAction(r, event, item); };
    DItemDefineButton(3);
    DItemDefineButton(4);
    DItemDefinePopupRes(5, kHintTypeList, r.type + 1);
    const int32_t em = EmScaleGetUserEm();
    for (int k = 0; k < 4; ++k) {
      // With an em of 1000 a field takes values from -1000 to 2000.
      DItemDefineFixedPlaces(kFields[k], 0, -em, 2 * em, 1);
      DItemDefineSpin(kSpins[k], kFields[k]);
    }
    for (int b : kBoxes) DItemDefineCheck(b, 0);
    for (int item = 17; item <= 22; ++item) DItemDefineButton(item);
    DItemDefineStatic(33);
    DItemSetAction(action, {3, 4, 6, 8, 10, 12, 14, 15, 16, 17, 18, 19, 20, 21});
    DItemSetAction(action, {5, 22});
    for (int item : {5, 22}) {
      DItemDesc d;
      if (DItemLookup(item, &d)) {
        // The setup events for items 5 and 22 depend on this flag. The lookup fills a local
        // description, so it has to be stored back to take effect.
        d.flags |= kDIActionAtSetup;
        DItemStore(d);
      }
    }
    closed = DlgRunModal(kHintInfoTemplate);
    // From here on ReadField must use the stored item values, as there are no controls left to
    // read.
    r.live = false;
    if (closed == 1) {
      r.running = false;
      // Takes in the last edits, which no change of field or record has stored yet.
      StoreCurrent(r);
      CharHintMarkConflicts(r.hints);
    } else {
      r.changed = false;
    }
  } catch (const Failure&) {
    // Balances DlgBegin on the failure path too, before the failure travels on.
    DlgEnd();
    throw;
  }
  DlgEnd();
  return r.changed;
}

// Fills the values once: a second call returns at once. If all four widths are 0 the values stay
// uncomputed, and the next call measures again.
void CommonStemsCompute(Obj font, CommonStemsValues* values) {
  if (!font || !values || values->computed) return;
  // The widths are taken after the hints of the whole font are brought up to date.
  FontUpdateAllHints(font, 0);
  int32_t horizontal[6] = {}, vertical[6] = {};
  CommonStemWidths(font, horizontal, vertical);
  values->horizontal[0] = horizontal[0];
  values->horizontal[1] = horizontal[1];
  values->vertical[0] = vertical[0];
  values->vertical[1] = vertical[1];
  values->computed = horizontal[0] || horizontal[1] || vertical[0] || vertical[1];
}

bool CommonStemsDialog(Obj font) {
  if (!font) return false;
  FontEmScope em(font);
  int32_t initial[4] = {0, 0, 0, 0};  // items 17 to 20
  // Only the horizontal key is tested; a missing vertical array simply reads as 0.
  if (TagDictKnown(font, tag::UserStemSnapH)) {
    initial[0] = StemOf(font, tag::UserStemSnapH, 0);
    initial[1] = StemOf(font, tag::UserStemSnapH, 1);
    initial[2] = StemOf(font, tag::UserStemSnapV, 0);
    initial[3] = StemOf(font, tag::UserStemSnapV, 1);
  }
  CommonStemsValues computed;
  DlgBegin();
  bool confirmed = false;
  try {
    FailFrame frame;
    const int32_t top = 2 * EmScaleGetUserEm();
    for (int k = 0; k < 4; ++k) {
      DItemDefineFixedPlaces(17 + k, FixedFromInt(initial[k]), 0, top, 2);
      DItemDefineSpin(26 + k, 17 + k);
    }
    DItemDefineButton(21);
    DItemSetAction(
        [&](int event, int item) {
          // Item 19 shows initial[2], the first vertical value.
          if (event == kDIEventSetup && item >= 17 && item <= 20) ShowValue(item, FixedFromInt(initial[item - 17]), 2);
          if (event != kDIEventUsed || item != 21) return;
          // The button only fills the four fields; the stem arrays of the font are written after
          // the dialog is confirmed.
          CommonStemsCompute(font, &computed);
          const int32_t v[4] = {computed.horizontal[0], computed.horizontal[1], computed.vertical[0],
                                computed.vertical[1]};
          for (int k = 0; k < 4; ++k) ShowValue(17 + k, FixedFromInt(v[k]), 2);
        },
        {17, 18, 19, 20, 21});
    for (int item = 17; item <= 20; ++item) {
      DItemDesc d;
      if (DItemLookup(item, &d)) {
        d.flags |= kDIActionAtSetup;
        DItemStore(d);
      }
    }
    confirmed = DlgRunModal(kCommonStemsTemplate) == 1;
    if (confirmed) {
      int32_t now[4];
      bool differs = false;
      for (int k = 0; k < 4; ++k) {
        now[k] = FixedRound(DItemGetValue(17 + k));
        // Compared in whole units: 80.25 typed over 80 rounds back to 80 and counts as no change.
        differs |= now[k] != initial[k];
      }
      if (differs) {
        // One changed value writes both arrays, so the horizontal key is not added without the
        // vertical one.
        PutStems(font, tag::UserStemSnapH, EmScaleFromUser(FixedFromInt(now[0])), EmScaleFromUser(FixedFromInt(now[1])));
        PutStems(font, tag::UserStemSnapV, EmScaleFromUser(FixedFromInt(now[2])), EmScaleFromUser(FixedFromInt(now[3])));
      }
    }
  } catch (const Failure&) {
    DlgEnd();
    throw;
  }
  DlgEnd();
  return confirmed;
}

}  // namespace kip
