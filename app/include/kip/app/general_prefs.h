// The general preferences (record 47, 836 bytes, native order in memory):
// field offsets, defaults and ranges, the per-tab resets of the Preferences
// dialog, the record check run on every preferences file read, and the
// point-display popups' mapping to the flags word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kip {

inline constexpr int kRecGeneralPrefs = 47;
inline constexpr size_t kGeneralPrefsSize = 836;

// Field offsets.
enum GeneralPrefsField : size_t {
  kGPNudge = 0,            // 16.16, 0.1 .. 1000 (preference 1), default 10.0
  kGPSecondStep = 4,       // 16.16, 0.1 .. 1000 (preference 3), default 1.0
  kGPPointFlags = 8,       // u16 (preference 9), default 0x080E
  kGPTab = 10,             // u16 1 .. 6
  kGPUndoSteps = 12,       // u16 1 .. 256 (preference 24)
  kGPPickPixels = 14,      // u16 1 .. 50 (preference 17)
  kGPOutlineFlag = 16,     // byte, check 9 (preference 25); shows metrics radio 202
  kGPSnapSounds = 17,      // check 95
  kGPAntialias = 18,       // check 96
  kGPRememberPalettes = 19,  // check 70 (preference 7)
  kGPInfoVisible = 20,     // check 69 (preference 0)
  kGPDialogKeys = 21,      // check 73 (preference 11)
  kGPKeepSettings = 22,    // check 74 (preference 12)
  kGPKeepEncoding = 23,    // radios 18 / 19 (preference 10)
  kGPSelectionFeedback = 24,  // check 48 (preference 28)
  kGPAskPassword = 25,     // radios 117 (1) / 118 (0)
  kGPSignFonts = 26,       // check 110 (preference 62)
  kGPMaskPassword = 27,    // check 120
  kGPTimeStamp = 28,       // check 121
  kGPAutosave = 29,        // check 97
  kGPMetricsMode = 34,     // u16 0 .. 2, radios 200 .. 202
  kGPRadio33 = 36,         // u32 0 .. 1, radios 33 / 34 (preference 16)
  kGPRadio37 = 40,         // u32 0 .. 2, radios 37 / 38 / 39
  kGPCertificate = 44,     // 260 bytes
  kGPPrivateKey = 304,     // 260 bytes
  kGPPassword = 564,       // 260 bytes, session only
  kGPCellLabels = 824,     // u32 1 .. 16 (preference 63)
  kGPTitleMode = 828,      // u32 0 .. 2 (preference 64)
  kGPAutosaveMinutes = 832,  // u32 1 .. 1000
};
inline constexpr size_t kGPPathSize = 260;

// Resets the fields of a tab (1 General, 2 Fonts, 3 Editing, 4 Points,
// 5 Windows, 6 DSIG) to their defaults; other numbers change nothing.
void PrefsResetPage(int page, uint8_t* record);
// The selected tab 1 and every tab's defaults.
void PrefsResetAll(uint8_t* record);
// Clamps every field into its range and NUL-ends the three texts; the
// reserved bytes are cleared.
void GeneralPrefsCheck(uint8_t* record, size_t size);
// The point-display popups (entries of STR 77: 1 All, 2 None, 4 Selected
// points, 5 BCPs, 6 Selected points and BCPs) and the flags word.
uint16_t PointPopup50ToFlags(int entry);
uint16_t PointPopup52ToFlags(int entry);
int PointFlagsToPopup50(uint16_t flags);
int PointFlagsToPopup52(uint16_t flags);
// Registers the defaults and the check of record 47 with the preference
// block.
void InstallGeneralPrefs();

}  // namespace kip
