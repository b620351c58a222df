// Record 47: defaults by tab, the check of a record read from a file, and
// the point-display popups.
#include "kip/app/general_prefs.h"

#include <algorithm>
#include <cstring>

#include "kip/app/preferences.h"

namespace kip {

namespace {

template <typename T>
T Get(const uint8_t* r, size_t at) {
  return PrefsField<T>(r, at);
}
template <typename T>
void Put(uint8_t* r, size_t at, T v) {
  PrefsPutField<T>(r, at, v);
}
void ClearText(uint8_t* r, size_t at) { std::memset(r + at, 0, kGPPathSize); }

template <typename T>
void Clamp(uint8_t* r, size_t at, T low, T high) {
  Put<T>(r, at, std::clamp(Get<T>(r, at), low, high));
}

}  // namespace

void PrefsResetPage(int page, uint8_t* r) {
  if (!r) return;
  switch (page) {
    case 1:
      r[kGPOutlineFlag] = 1;
      Put<uint16_t>(r, kGPUndoSteps, 100);
      r[kGPSnapSounds] = 0;
      r[kGPAutosave] = 1;
      Put<uint32_t>(r, kGPAutosaveMinutes, 10);
      break;
    case 2:
      r[kGPKeepEncoding] = 1;
      Put<uint16_t>(r, kGPMetricsMode, 2);
      break;
    case 3:
      r[kGPAntialias] = 1;
      Put<int32_t>(r, kGPNudge, 10 << 16);
      Put<int32_t>(r, kGPSecondStep, 1 << 16);
      Put<uint16_t>(r, kGPPickPixels, 4);
      Put<uint32_t>(r, kGPRadio33, 0);
      Put<uint32_t>(r, kGPRadio37, 2);
      break;
    case 4:
      Put<uint16_t>(r, kGPPointFlags, 0x080E);
      r[kGPSelectionFeedback] = 1;
      break;
    case 5:
      r[kGPRememberPalettes] = 1;
      r[kGPInfoVisible] = 1;
      r[kGPDialogKeys] = 1;
      r[kGPKeepSettings] = 1;
      Put<uint32_t>(r, kGPCellLabels, 2);
      Put<uint32_t>(r, kGPTitleMode, 0);
      break;
    case 6:
      r[kGPSignFonts] = 0;
      ClearText(r, kGPCertificate);
      ClearText(r, kGPPrivateKey);
      r[kGPAskPassword] = 1;
      ClearText(r, kGPPassword);
      r[kGPMaskPassword] = 1;
      r[kGPTimeStamp] = 0;
      break;
    default: break;
  }
}

void PrefsResetAll(uint8_t* r) {
  if (!r) return;
  Put<uint16_t>(r, kGPTab, 1);
  for (int page = 1; page <= 6; ++page) PrefsResetPage(page, r);
}

void GeneralPrefsCheck(uint8_t* r, size_t size) {
  if (!r || size < kGeneralPrefsSize) return;
  Clamp<int32_t>(r, kGPNudge, 0x1999, 1000 << 16);
  Clamp<int32_t>(r, kGPSecondStep, 0x1999, 1000 << 16);
  Put<uint16_t>(r, kGPPointFlags, Get<uint16_t>(r, kGPPointFlags) & 0x0FFF);
  Clamp<uint16_t>(r, kGPTab, 1, 6);
  Clamp<uint16_t>(r, kGPUndoSteps, 1, 256);
  Clamp<uint16_t>(r, kGPPickPixels, 1, 50);
  for (size_t at = kGPOutlineFlag; at <= kGPAutosave; ++at) r[at] = r[at] != 0 ? 1 : 0;
  std::memset(r + 30, 0, 4);
  Clamp<uint16_t>(r, kGPMetricsMode, 0, 2);
  Clamp<uint32_t>(r, kGPRadio33, 0, 1);
  Clamp<uint32_t>(r, kGPRadio37, 0, 2);
  for (size_t at : {kGPCertificate, kGPPrivateKey, kGPPassword}) r[at + kGPPathSize - 1] = 0;
  Clamp<uint32_t>(r, kGPCellLabels, 1, 16);
  Clamp<uint32_t>(r, kGPTitleMode, 0, 2);
  Clamp<uint32_t>(r, kGPAutosaveMinutes, 1, 1000);
}

uint16_t PointPopup50ToFlags(int entry) {
  switch (entry) {
    case 1: return 0x70;
    case 4: return 0x20;
    case 5: return 0x40;
    case 6: return 0x60;
    default: return 0;
  }
}

uint16_t PointPopup52ToFlags(int entry) {
  switch (entry) {
    case 1: return 0x380;
    case 4: return 0x100;
    case 5: return 0x200;
    case 6: return 0x300;
    default: return 0;
  }
}

int PointFlagsToPopup50(uint16_t f) {
  if ((f & 0x70) == 0x70) return 1;
  if ((f & 0x60) == 0x60) return 6;
  if (f & 0x20) return 4;
  if (f & 0x40) return 5;
  return 2;
}

int PointFlagsToPopup52(uint16_t f) {
  if ((f & 0x380) == 0x380) return 1;
  if ((f & 0x300) == 0x300) return 6;
  if (f & 0x100) return 4;
  if (!(f & 0x200)) return 2;
  return 5;
}

void InstallGeneralPrefs() {
  SetPrefsRecordDefaults(kRecGeneralPrefs, [](uint8_t* record, size_t size) {
    if (record && size >= kGeneralPrefsSize) PrefsResetAll(record);
  });
  SetPrefsRecordCheck(kRecGeneralPrefs, &GeneralPrefsCheck);
}

}  // namespace kip
