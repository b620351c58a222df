// File > Preferences...: the modal dialog 142 over the general preferences
// (record 47, kip/app/general_prefs.h), six tabs on the pages 200 to 205,
// built on the described-dialog layer.  OK copies the items into the record
// and applies what changed (autosave timer, outline and metrics windows,
// window titles); Cancel leaves the record as it was when the dialog
// opened, also after "Restore defaults" was used.  The private-key
// password is always shown masked, kept for the session only and wiped
// from the dialog's copy when the dialog ends.  UI thread only.
#pragma once

#include <cstdint>
#include <string>

namespace kip {

constexpr int kPreferencesTemplate = 142;
constexpr int kPreferencesFirstPage = 200;  // pages 200..205, one per tab

// Items of the dialog and its pages.
enum PreferencesItem : int {
  kPrefItemRestore = 5,
  kPrefItemTabs = 6,
  kPrefItemUndo = 8,
  kPrefItemVertical = 9,
  kPrefItemReencode = 18,  // radios 18/19
  kPrefItemKeepEncoding = 19,
  kPrefItemNudge = 23,
  kPrefItemSecond = 26,
  kPrefItemPick = 29,
  kPrefItemEdit33 = 33,    // radios 33/34
  kPrefItemEdit34 = 34,
  kPrefItemEdit37 = 37,    // radios 37/38/39
  kPrefItemEdit39 = 39,
  kPrefItemShow42 = 42,    // checks 42..48
  kPrefItemFeedback = 48,
  kPrefItemPointsPopup = 50,
  kPrefItemHandlesPopup = 52,
  kPrefItemPreview = 53,
  kPrefItemInfoVisible = 69,
  kPrefItemPalettes = 70,
  kPrefItemDialogKeys = 73,
  kPrefItemKeepSettings = 74,
  kPrefItemTitleMode = 77,
  kPrefItemSpinNudge = 91,
  kPrefItemSpinSecond = 92,
  kPrefItemSpinPick = 93,
  kPrefItemSpinUndo = 94,
  kPrefItem95 = 95,
  kPrefItemAntialias = 96,
  kPrefItemAutosave = 97,
  kPrefItemAutosaveMinutes = 98,
  kPrefItemSpinMinutes = 99,
  kPrefItemSign = 110,
  kPrefItemCertificate = 112,
  kPrefItemCertificateBrowse = 113,
  kPrefItemKey = 115,
  kPrefItemKeyBrowse = 116,
  kPrefItemAsk = 117,      // radios 117/118
  kPrefItemStored = 118,
  kPrefItemPassword = 119,
  kPrefItemMask = 120,
  kPrefItemTimeStamp = 121,
  kPrefItemMetrics200 = 200,  // radios 200..202
  kPrefItemMetrics202 = 202,
};

// The dialog over a record (RunPreferencesDialog): true when OK closed it,
// the record then holding the items' values and the changes applied.
bool RunPreferencesDialog(uint8_t* record);
// What OK changes beyond the record (PrefsApplyChanges): the autosave
// timer, the outline windows when the point display, field 18, 14 or 16
// changed, "DictChanged" for the current font, the metrics windows when
// field 16 changed, the window titles when the title mode changed.
void PrefsApplyChanges(const uint8_t* saved, const uint8_t* record);
// The file chooser of the DSIG tab's Browse buttons ("" when cancelled);
// tests replace it.
using PrefsChooseFileRoutine = std::string (*)(const char* filter);
void SetPrefsChooseFileRoutine(PrefsChooseFileRoutine routine);

// Installs File > Preferences... (the views' preferences routine) over
// record 47.
void InstallPreferencesDialog();

}  // namespace kip
