// The general preferences (record 47, 836 bytes, native order in memory):
// the field layout, the defaults of each Preferences tab, the check that
// every record read from a file goes through, and the mapping between the
// point-display flags and the two "show" popups of the Points tab.
//
// The preference service registers GeneralPrefsDefaults and
// GeneralPrefsCheck as the record's owner, so a first run and every file
// read see the same values whichever libraries the program links.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kip {

constexpr int kRecGeneralPrefs = 47;
constexpr size_t kGeneralPrefsSize = 836;

// Field offsets inside the record.
enum GeneralPrefsField : size_t {
  kGPNudge = 0,             // 16.16, arrow-key distance (preference 1)
  kGPSecondDistance = 4,    // 16.16 (preference 3)
  kGPPointFlags = 8,        // u16 (preference 9)
  kGPTab = 10,              // u16, 1..6
  kGPUndoSteps = 12,        // u16, 1..256 (preference 24)
  kGPPickPixels = 14,       // u16, 1..50 (preference 17)
  kGPVerticalMetrics = 16,  // byte, check 9 (preference 25)
  kGPByte17 = 17,           // check 95
  kGPAntialias = 18,        // check 96
  kGPRememberPalettes = 19, // check 70 (preference 7)
  kGPInfoVisible = 20,      // check 69 (preference 0)
  kGPDialogKeys = 21,       // check 73 (preference 11)
  kGPKeepDialogSettings = 22,  // check 74 (preference 12)
  kGPKeepEncoding = 23,     // radios 18/19 (preference 10)
  kGPSelectionFeedback = 24,   // check 48 (preference 28)
  kGPAskPassword = 25,      // radios 117 (1) / 118 (0)
  kGPSignFonts = 26,        // check 110 (preference 62)
  kGPMaskPassword = 27,     // check 120
  kGPTimeStamp = 28,        // check 121
  kGPAutosave = 29,         // check 97
  kGPMetricsMode = 34,      // u16, radios 200..202 as 0..2
  kGPEditRadio34 = 36,      // i32, radios 33/34 as 0/1 (preference 16)
  kGPEditRadio37 = 40,      // i32, radios 37/38/39 as 0..2
  kGPCertificatePath = 44,  // 260 bytes
  kGPKeyPath = 304,         // 260 bytes
  kGPPassword = 564,        // 260 bytes, session only (never written to a file)
  kGPCellLabelMode = 824,   // i32 (preference 63)
  kGPTitleMode = 828,       // i32, 0..2 (preference 64)
  kGPAutosaveMinutes = 832, // i32, 1..1000
};
constexpr size_t kGPPathSize = 260;

// The Preferences tabs, from 1: General, Fonts, Editing, Points, Windows,
// DSIG.
constexpr int kPrefsTabCount = 6;

// Resets the fields of one tab (1..6) to their defaults.  Other numbers
// change nothing.
void PrefsResetPage(int tab, uint8_t* record);
// Selects tab 1 and resets every tab.
void PrefsResetAll(uint8_t* record);
// The registered defaults of the record (PrefsResetAll; short records are
// zero-filled).
void GeneralPrefsDefaults(uint8_t* record, size_t size);
// Clamps every field into its range, turns flag bytes into 0 or 1, masks
// the point flags and NUL-terminates the three texts.  Idempotent.
void GeneralPrefsCheck(uint8_t* record, size_t size);

// Points tab: the popups' entries (1 "All", 2 "None", 4 "Selected points",
// 5 "Bezier Control Points (BCPs)", 6 "Selected points and BCPs").
uint16_t PointPopup50ToFlags(int entry);
uint16_t PointPopup52ToFlags(int entry);
int PointFlagsToPopup50(uint16_t flags);
int PointFlagsToPopup52(uint16_t flags);

}  // namespace kip
