// Constant registries of the numbers that sfnt tables name: cmap platform
// and encoding IDs, OS/2 code-page and Unicode-range bits, PANOSE digits,
// IBM font family classes, width and weight classes and vendor IDs.
//
// Each registry is a fixed array behind an accessor: index -> record, or
// null when the index is negative or past the end.  Records that have a
// number and a name (`number`, `name`) work with the generic look-ups.
#pragma once

#include <cstdint>

namespace eng {

struct PlatformEncodingRecord {
  uint16_t platformID;
  uint16_t encodingID;
  uint16_t format;  // the cmap subtable format used for the pair
  const char* platformName;
  const char* encodingName;
};

// Number and name: code pages (Windows code page, 0 for reserved bits),
// family classes, width and weight classes.
struct RegistryRecord {
  int32_t number;
  const char* name;
};

struct UnicodeRangeRecord {
  int16_t number;  // the OS/2 Unicode-range bit; -1 ends the registry
  uint32_t first;
  uint32_t last;
  const char* name;
};

struct PanoseDigitRecord {
  const char* name;
  const char* values[16];  // "" where a value is not defined
};

struct VendorRecord {
  const char* id;  // four characters, blank-padded
  const char* company;
};

inline constexpr int kPlatformEncodingCount = 48;
inline constexpr int kCodePageRangeCount = 64;
inline constexpr int kUnicodeRangeCount = 95;
inline constexpr int kPanoseDigitCount = 10;
inline constexpr int kFamilyClassCount = 165;
inline constexpr int kWidthClassCount = 9;
inline constexpr int kWeightClassCount = 9;
inline constexpr int kVendorCount = 34;

const PlatformEncodingRecord* PlatformEncodings(int index);
// Index = bit of the OS/2 code-page-range fields.
const RegistryRecord* CodePageRanges(int index);
const UnicodeRangeRecord* UnicodeRanges(int index);
const PanoseDigitRecord* PanoseDigits(int index);
const RegistryRecord* FamilyClasses(int index);
const RegistryRecord* WidthClasses(int index);
const RegistryRecord* WeightClasses(int index);
const VendorRecord* Vendors(int index);

// The index in PlatformEncodings of the pair, or -1.
int FindPlatformEncoding(int platformID, int encodingID);

// The company of a vendor ID (its first four characters compared without
// regard to case, a shorter ID padded with blanks), or nullptr.
const char* FindVendor(const char* id);

// The index of the first record whose number is value, or -1.
template <typename R>
int RegistryFindKey(int32_t value, const R* (*accessor)(int)) {
  for (int i = 0;; ++i) {
    const R* r = accessor(i);
    if (r == nullptr) return -1;
    if (r->number == value) return i;
  }
}

// The name of record index ("" past the end) and its number through out
// (0 past the end).
template <typename R>
const char* RegistryEntry(int index, int32_t* number, const R* (*accessor)(int)) {
  const R* r = accessor(index);
  if (number != nullptr) *number = r != nullptr ? r->number : 0;
  return r != nullptr ? r->name : "";
}

// The name of the first record whose number is value, or "".
template <typename R>
const char* RegistryNameOf(int32_t value, const R* (*accessor)(int)) {
  const int i = RegistryFindKey(value, accessor);
  return i < 0 ? "" : accessor(i)->name;
}

}  // namespace eng
