// Record 47: defaults per tab, the check, the point-display popups.
#include "kip/app/general_prefs.h"

#include <algorithm>
#include <cstring>

namespace kip {
namespace {

// Offsets are in bytes and need not be aligned for T, which is why values go through memcpy and
// not a pointer cast.
template <typename T>
T Get(const uint8_t* r, size_t at) {
  T v{};
  std::memcpy(&v, r + at, sizeof v);
  return v;
}
template <typename T>
void Put(uint8_t* r, size_t at, T v) {
  std::memcpy(r + at, &v, sizeof v);
}

template <typename T>
void Clamp(uint8_t* r, size_t at, T lo, T hi) {
  Put<T>(r, at, std::clamp(Get<T>(r, at), lo, hi));
}

// 1.0 in 16.16, so 10 * kFix is 10.0.
constexpr int32_t kFix = 0x10000;
// 0.1 as 16.16, rounded to nearest.
constexpr int32_t kFixTenth = 6554;
constexpr uint16_t kPointFlagsMask = 0x0FFF;

}  // namespace

// Resets only the given tab's fields; an unknown tab changes nothing. The size is not checked, so
// r must hold a full record.
void PrefsResetPage(int tab, uint8_t* r) {
  if (!r) return;
  switch (tab) {
    case 1:  // General
      r[kGPVerticalMetrics] = 1;
      Put<uint16_t>(r, kGPUndoSteps, 100);
      r[kGPByte17] = 0;
      r[kGPAutosave] = 1;
      Put<int32_t>(r, kGPAutosaveMinutes, 10);
      break;
    case 2:  // Fonts
      r[kGPKeepEncoding] = 1;
      Put<uint16_t>(r, kGPMetricsMode, 2);
      break;
    case 3:  // Editing
      r[kGPAntialias] = 1;
      Put<int32_t>(r, kGPNudge, 10 * kFix);
      Put<int32_t>(r, kGPSecondDistance, kFix);
      Put<uint16_t>(r, kGPPickPixels, 4);
      Put<int32_t>(r, kGPEditRadio34, 0);
      Put<int32_t>(r, kGPEditRadio37, 2);
      break;
    case 4:  // Points
      // Has no bits in 0x70 or 0x380, so both point popups read back as entry 2.
      Put<uint16_t>(r, kGPPointFlags, 0x080E);
      r[kGPSelectionFeedback] = 1;
      break;
    case 5:  // Windows and dialogs
      r[kGPRememberPalettes] = 1;
      r[kGPInfoVisible] = 1;
      r[kGPDialogKeys] = 1;
      r[kGPKeepDialogSettings] = 1;
      Put<int32_t>(r, kGPCellLabelMode, 2);
      Put<int32_t>(r, kGPTitleMode, 2);  // the font's name and its file's
      break;
    case 6:  // DSIG
      r[kGPSignFonts] = 0;
      // Clears the whole slot, not just its first byte, so no tail of the old path stays in the
      // record.
      std::memset(r + kGPCertificatePath, 0, kGPPathSize);
      std::memset(r + kGPKeyPath, 0, kGPPathSize);
      r[kGPAskPassword] = 1;
      std::memset(r + kGPPassword, 0, kGPPathSize);
      r[kGPMaskPassword] = 1;
      r[kGPTimeStamp] = 0;
      break;
    default:
      break;
  }
}

void PrefsResetAll(uint8_t* r) {
  if (!r) return;
  // Set here because no page reset touches the current tab.
  Put<uint16_t>(r, kGPTab, 1);
  for (int tab = 1; tab <= kPrefsTabCount; ++tab) PrefsResetPage(tab, r);
}

void GeneralPrefsDefaults(uint8_t* record, size_t size) {
  if (!record) return;
  // A short record is only zeroed, since writing the defaults could run past its end.
  if (size < kGeneralPrefsSize) {
    std::memset(record, 0, size);
    return;
  }
  // Fields that no page resets get their value, 0, from this step, so it has to come first.
  std::memset(record, 0, kGeneralPrefsSize);
  PrefsResetAll(record);
}

// Repairs values in place by pulling them to the nearest bound: an undo count of 0 becomes 1, and
// 1000 becomes 256. A short record is left as it is.
void GeneralPrefsCheck(uint8_t* r, size_t size) {
  if (!r || size < kGeneralPrefsSize) return;
  Clamp<int32_t>(r, kGPNudge, kFixTenth, 1000 * kFix);
  Clamp<int32_t>(r, kGPSecondDistance, kFixTenth, 1000 * kFix);
  Put<uint16_t>(r, kGPPointFlags, Get<uint16_t>(r, kGPPointFlags) & kPointFlagsMask);
  Clamp<uint16_t>(r, kGPTab, 1, kPrefsTabCount);
  Clamp<uint16_t>(r, kGPUndoSteps, 1, 256);
  Clamp<uint16_t>(r, kGPPickPixels, 1, 50);
  // Treats the bytes from kGPVerticalMetrics to kGPAutosave as one run of flags. A wider field
  // placed between them would be reduced to zeros and ones.
  for (size_t at = kGPVerticalMetrics; at <= kGPAutosave; ++at) r[at] = r[at] != 0 ? 1 : 0;
  Clamp<uint16_t>(r, kGPMetricsMode, 0, 2);
  Clamp<int32_t>(r, kGPEditRadio34, 0, 1);
  Clamp<int32_t>(r, kGPEditRadio37, 0, 2);
  for (size_t at : {size_t{kGPCertificatePath}, size_t{kGPKeyPath}, size_t{kGPPassword}}) {
    // Everything after the first NUL is cleared, so no stale text lingers.
    uint8_t* slot = r + at;
    // Forces a terminator, so the search below finds one inside the slot; text can fill at most
    // kGPPathSize - 1 bytes.
    slot[kGPPathSize - 1] = 0;
    uint8_t* end = std::find(slot, slot + kGPPathSize, uint8_t{0});
    std::fill(end, slot + kGPPathSize, uint8_t{0});
  }
  Clamp<int32_t>(r, kGPTitleMode, 0, 2);
  Clamp<int32_t>(r, kGPAutosaveMinutes, 1, 1000);
}

// Uses only the bits in 0x70. Entries without a case, 2 among them, give 0.
uint16_t PointPopup50ToFlags(int entry) {
  switch (entry) {
    case 1: return 0x70;
    case 4: return 0x20;
    case 5: return 0x40;
    case 6: return 0x60;
    default: return 0;
  }
}

// Same scheme as PointPopup50ToFlags, three bits higher: 0x20 becomes 0x100.
uint16_t PointPopup52ToFlags(int entry) {
  switch (entry) {
    case 1: return 0x380;
    case 4: return 0x100;
    case 5: return 0x200;
    case 6: return 0x300;
    default: return 0;
  }
}

// Tests the fullest pattern first, because 0x70 also contains 0x60, 0x20 and 0x40. Bit 0x10 alone
// gives 2, and 0x30 gives 4.
int PointFlagsToPopup50(uint16_t f) {
  if ((f & 0x70) == 0x70) return 1;
  if ((f & 0x60) == 0x60) return 6;
  if (f & 0x20) return 4;
  if (f & 0x40) return 5;
  return 2;
}

// The order matters here too: 0x380 would otherwise match as 6. 0x280 gives 5.
int PointFlagsToPopup52(uint16_t f) {
  if ((f & 0x380) == 0x380) return 1;
  if ((f & 0x300) == 0x300) return 6;
  if (f & 0x100) return 4;
  if (f & 0x200) return 5;
  return 2;
}

}  // namespace kip
