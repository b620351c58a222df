// The 'OS/2' table: every field of versions 0 to 5, the defaults of a new
// font, the Unicode-range bits from the cmap and the field vocabularies.
#include "kip/engine/truetype/os2.h"

#include <algorithm>
#include <cstring>

#include "kip/engine/truetype/cmap.h"
#include "kip/engine/truetype/registries.h"
#include "kip/engine/truetype/ttf.h"
#include "kip/engine/truetype/table_bytes.h"

namespace eng {

OS2TABLE::OS2TABLE(TTF* owner, uint32_t length, uint32_t checksum, uint32_t offset)
    : TTF_TABLE(TTTag("OS/2"), owner, length, checksum, offset) {}

void OS2TABLE::CopyFields(const OS2TABLE& o) {
  // The fields are plain values between `version` and the last one.
  version = o.version;
  xAvgCharWidth = o.xAvgCharWidth;
  usWeightClass = o.usWeightClass;
  usWidthClass = o.usWidthClass;
  fsType = o.fsType;
  ySubscriptXSize = o.ySubscriptXSize;
  ySubscriptYSize = o.ySubscriptYSize;
  ySubscriptXOffset = o.ySubscriptXOffset;
  ySubscriptYOffset = o.ySubscriptYOffset;
  ySuperscriptXSize = o.ySuperscriptXSize;
  ySuperscriptYSize = o.ySuperscriptYSize;
  ySuperscriptXOffset = o.ySuperscriptXOffset;
  ySuperscriptYOffset = o.ySuperscriptYOffset;
  yStrikeoutSize = o.yStrikeoutSize;
  yStrikeoutPosition = o.yStrikeoutPosition;
  sFamilyClass = o.sFamilyClass;
  std::memcpy(panose, o.panose, sizeof panose);
  std::memcpy(ulUnicodeRange, o.ulUnicodeRange, sizeof ulUnicodeRange);
  std::memcpy(achVendID, o.achVendID, sizeof achVendID);
  fsSelection = o.fsSelection;
  usFirstCharIndex = o.usFirstCharIndex;
  usLastCharIndex = o.usLastCharIndex;
  sTypoAscender = o.sTypoAscender;
  sTypoDescender = o.sTypoDescender;
  sTypoLineGap = o.sTypoLineGap;
  usWinAscent = o.usWinAscent;
  usWinDescent = o.usWinDescent;
  std::memcpy(ulCodePageRange, o.ulCodePageRange, sizeof ulCodePageRange);
  sxHeight = o.sxHeight;
  sCapHeight = o.sCapHeight;
  usDefaultChar = o.usDefaultChar;
  usBreakChar = o.usBreakChar;
  usMaxContext = o.usMaxContext;
  usLowerOpticalPointSize = o.usLowerOpticalPointSize;
  usUpperOpticalPointSize = o.usUpperOpticalPointSize;
}

void OS2TABLE::CopyFrom(const TTObject& other) {
  if (&other == this) return;
  TTF_TABLE::CopyFrom(other);
  if (const auto* o = dynamic_cast<const OS2TABLE*>(&other)) CopyFields(*o);
}

uint32_t OS2TABLE::VersionLength(uint16_t v) { return v == 0 ? 78 : v == 1 ? 86 : v < 5 ? 96 : 100; }

void OS2TABLE::SetDefaults(uint16_t u) {
  auto scaled = [u](double f) { return static_cast<int16_t>(static_cast<double>(u) * f); };
  const OS2TABLE blank(nullptr, 0, 0, 0);
  CopyFields(blank);
  usWeightClass = 400;
  usWidthClass = 5;
  fsType = 0x0001;
  ySubscriptXSize = ySubscriptYSize = ySuperscriptXSize = ySuperscriptYSize = scaled(0.1);
  ySubscriptYOffset = scaled(0.14);
  ySuperscriptYOffset = scaled(0.47);
  yStrikeoutSize = scaled(0.05);
  yStrikeoutPosition = scaled(0.25);
  std::memcpy(achVendID, kDefaultVendorID, 4);
  sTypoAscender = scaled(0.75);
  sTypoDescender = scaled(-0.17);
  sTypoLineGap = scaled(0.03);
  sxHeight = scaled(0.5);
  sCapHeight = scaled(0.75);
}

int32_t OS2TABLE::Init() {
  TTF_TABLE::Init();
  // The units per em of the font's head table (its raw bytes until the
  // head table has a class of its own), else 2048.
  uint16_t u = 2048;
  if (const auto* font = dynamic_cast<const TTF*>(parent))
    if (const TTF_TABLE* head = font->head(); head != nullptr && head->rawData != nullptr && head->rawLength >= 20)
      u = static_cast<uint16_t>((head->rawData[18] << 8) | head->rawData[19]);
  SetDefaults(u != 0 ? u : 2048);
  return 1;
}

int32_t OS2TABLE::Read() {
  TableInput bytes(this);
  if (!bytes.ok) return 0;
  BytesIn v = bytes.View();
  const uint16_t ver = v.U16(0);
  if (!v.ok || !v.Has(0, VersionLength(ver))) return Fail(kTTShortTransfer);
  version = ver;
  xAvgCharWidth = static_cast<int16_t>(v.U16(2));
  usWeightClass = v.U16(4);
  usWidthClass = v.U16(6);
  fsType = v.U16(8);
  int16_t* metrics[] = {&ySubscriptXSize,   &ySubscriptYSize,     &ySubscriptXOffset,   &ySubscriptYOffset,
                        &ySuperscriptXSize, &ySuperscriptYSize,   &ySuperscriptXOffset, &ySuperscriptYOffset,
                        &yStrikeoutSize,    &yStrikeoutPosition, &sFamilyClass};
  for (int i = 0; i < 11; ++i) *metrics[i] = static_cast<int16_t>(v.U16(10 + 2 * i));
  for (int i = 0; i < 10; ++i) panose[i] = v.U8(32 + i);
  for (int i = 0; i < 4; ++i) ulUnicodeRange[i] = v.U32(42 + 4 * i);
  for (int i = 0; i < 4; ++i) achVendID[i] = static_cast<char>(v.U8(58 + i));
  fsSelection = v.U16(62);
  usFirstCharIndex = v.U16(64);
  usLastCharIndex = v.U16(66);
  sTypoAscender = static_cast<int16_t>(v.U16(68));
  sTypoDescender = static_cast<int16_t>(v.U16(70));
  sTypoLineGap = static_cast<int16_t>(v.U16(72));
  usWinAscent = v.U16(74);
  usWinDescent = v.U16(76);
  ulCodePageRange[0] = ulCodePageRange[1] = 0;
  sxHeight = sCapHeight = 0;
  usDefaultChar = usBreakChar = usMaxContext = 0;
  usLowerOpticalPointSize = usUpperOpticalPointSize = 0;
  if (version >= 1) {
    ulCodePageRange[0] = v.U32(78);
    ulCodePageRange[1] = v.U32(82);
  }
  if (version >= 2) {
    sxHeight = static_cast<int16_t>(v.U16(86));
    sCapHeight = static_cast<int16_t>(v.U16(88));
    usDefaultChar = v.U16(90);
    usBreakChar = v.U16(92);
    usMaxContext = v.U16(94);
  }
  if (version >= 5) {
    usLowerOpticalPointSize = v.U16(96);
    usUpperOpticalPointSize = v.U16(98);
  }
  return 1;
}

int32_t OS2TABLE::Write() {
  if (!BeginWrite()) return errorCode == kTTNoError ? 1 : 0;
  BytesOut s;
  s.U16(version);
  s.U16(static_cast<uint16_t>(xAvgCharWidth));
  s.U16(usWeightClass);
  s.U16(usWidthClass);
  s.U16(fsType);
  for (int16_t m : {ySubscriptXSize, ySubscriptYSize, ySubscriptXOffset, ySubscriptYOffset, ySuperscriptXSize,
                    ySuperscriptYSize, ySuperscriptXOffset, ySuperscriptYOffset, yStrikeoutSize, yStrikeoutPosition,
                    sFamilyClass})
    s.U16(static_cast<uint16_t>(m));
  s.Bytes(panose, 10);
  for (uint32_t r : ulUnicodeRange) s.U32(r);
  s.Bytes(achVendID, 4);
  s.U16(fsSelection);
  s.U16(usFirstCharIndex);
  s.U16(usLastCharIndex);
  s.U16(static_cast<uint16_t>(sTypoAscender));
  s.U16(static_cast<uint16_t>(sTypoDescender));
  s.U16(static_cast<uint16_t>(sTypoLineGap));
  s.U16(usWinAscent);
  s.U16(usWinDescent);
  if (version >= 1) {
    s.U32(ulCodePageRange[0]);
    s.U32(ulCodePageRange[1]);
  }
  if (version >= 2) {
    s.U16(static_cast<uint16_t>(sxHeight));
    s.U16(static_cast<uint16_t>(sCapHeight));
    s.U16(usDefaultChar);
    s.U16(usBreakChar);
    s.U16(usMaxContext);
  }
  if (version >= 5) {
    s.U16(usLowerOpticalPointSize);
    s.U16(usUpperOpticalPointSize);
  }
  return WriteBytes(this, s);
}

void OS2TABLE::SetUnicodeRangeBit(int bit, bool on) {
  if (bit < 0 || bit > 127) return;
  status = kTTModified;
  const uint32_t mask = 1u << (bit % 32);
  ulUnicodeRange[bit / 32] = on ? ulUnicodeRange[bit / 32] | mask : ulUnicodeRange[bit / 32] & ~mask;
}

bool OS2TABLE::UnicodeRangeBit(int bit) const {
  return bit >= 0 && bit <= 127 && (ulUnicodeRange[bit / 32] >> (bit % 32) & 1) != 0;
}

void OS2TABLE::SetCodePageBit(int bit, bool on) {
  if (bit < 0 || bit > 63) return;
  status = kTTModified;
  const uint32_t mask = 1u << (bit % 32);
  ulCodePageRange[bit / 32] = on ? ulCodePageRange[bit / 32] | mask : ulCodePageRange[bit / 32] & ~mask;
}

void OS2TABLE::ComputeUnicodeRanges(int threshold) {
  status = kTTModified;
  threshold = std::clamp(threshold, 0, 100);
  std::memset(ulUnicodeRange, 0, sizeof ulUnicodeRange);
  const auto* font = dynamic_cast<const TTF*>(parent);
  const auto* cmap = font != nullptr ? dynamic_cast<const cmapTABLE*>(font->cmap()) : nullptr;
  if (cmap == nullptr || cmap->FindSubtable(3, 0) != nullptr) return;
  const TTcmapSubtable* bmp = cmap->FindSubtable(3, 1);
  if (bmp == nullptr) return;
  uint64_t total[128] = {}, mapped[128] = {};
  for (int i = 0;; ++i) {
    const UnicodeRangeRecord* r = UnicodeRanges(i);
    if (r == nullptr || r->number < 0) break;
    if (r->first >= 0xFFFF || r->number > 127) continue;
    total[r->number] += r->last - r->first + 1;
    for (uint32_t c = r->first; c <= r->last && c <= 0xFFFF; ++c) mapped[r->number] += bmp->GlyphOf(c) != 0 ? 1 : 0;
  }
  for (int bit = 0; bit < 128; ++bit)
    if (total[bit] > 0 && mapped[bit] > 0)
      SetUnicodeRangeBit(bit, threshold == 0 || mapped[bit] * 100 >= static_cast<uint64_t>(threshold) * total[bit]);
}

int OS2TABLE::FindVendor(const char* id) {
  const char* company = eng::FindVendor(id);
  if (company == nullptr) return -1;
  for (int i = 0; i < kVendorCount; ++i)
    if (Vendors(i)->company == company) return i;
  return -1;
}

const char* OS2TABLE::VendorAt(int index, const char** name) {
  const VendorRecord* r = Vendors(index);
  if (name != nullptr) *name = r != nullptr ? r->company : "";
  return r != nullptr ? r->id : "";
}

const char* OS2TABLE::CodePageRangeName(int bit) { return RegistryEntry(bit, nullptr, CodePageRanges); }

const char* OS2TABLE::UnicodeBlockName(int index) {
  const UnicodeRangeRecord* r = UnicodeRanges(index);
  return r != nullptr && r->number >= 0 ? r->name : "";
}

const char* OS2TABLE::PanoseDigitName(int digit) {
  const PanoseDigitRecord* r = PanoseDigits(digit);
  return r != nullptr ? r->name : "";
}

const char* OS2TABLE::PanoseValueName(int digit, int value) {
  const PanoseDigitRecord* r = PanoseDigits(digit);
  return r != nullptr && value >= 0 && value < 16 ? r->values[value] : "";
}

const char* OS2TABLE::FamilyClassName(int value) { return RegistryNameOf(value, FamilyClasses); }
const char* OS2TABLE::WidthClassName(int value) { return RegistryNameOf(value, WidthClasses); }
const char* OS2TABLE::WeightClassName(int value) { return RegistryNameOf(value, WeightClasses); }

}  // namespace eng
