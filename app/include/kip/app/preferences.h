// The preference block: every user setting of the program in one fixed block
// of 10,788 bytes, grouped into numbered records, read from the preferences
// file once at start-up and written back once at exit.
//
// Numbers inside the block are native (little-endian); the file holds the
// same bytes with the numbers listed in kPrefsSwaps stored big-endian.  One
// routine (PrefsSwapBytes) turns either image into the other.
//
// The owners of the records register their default initialisers with
// SetPrefsRecordDefaults; a record without one is zero-filled.
#pragma once

#include <array>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kip/runtime/services.h"

namespace kip {

inline constexpr size_t kPrefsBlockSize = 10788;
inline constexpr const char* kPrefsFileName = "Kipwriter 5 Prefs";
inline constexpr const char* kPrefsRejectedSuffix = ".rejected";
// The version text that starts the block; a file is accepted only when its
// text up to the NUL is exactly this.
inline constexpr std::string_view kPrefsVersionText = "Version 5.0Version date: December 14th, 2026";

// Pseudo record number of the menu check-mark bytes (offsets 7120-7127),
// which answer numbers 18 to 22 one byte each.
inline constexpr int kPrefsMenuRecord = -2;
// Pseudo record number of the version text.
inline constexpr int kPrefsVersionRecord = -1;

struct PrefsRecord {
  int16_t number;
  uint16_t offset;
  uint16_t size;
};

// The records in block order; they tile the block (checked at compile time).
inline constexpr PrefsRecord kPrefsRecords[] = {
    {kPrefsVersionRecord, 0, 260}, {56, 260, 4},     {29, 264, 558},   {30, 822, 558},
    {32, 1380, 8},     {34, 1388, 268},   {35, 1656, 4},    {33, 1660, 18},
    {36, 1678, 8},     {37, 1686, 28},    {38, 1714, 26},   {39, 1740, 6},
    {40, 1746, 266},   {41, 2012, 10},    {42, 2022, 2},    {43, 2024, 278},
    {44, 2302, 10},    {45, 2312, 8},     {26, 2320, 260},  {27, 2580, 520},
    {47, 3100, 836},   {48, 3936, 278},   {49, 4214, 4},    {50, 4218, 4},
    {51, 4222, 550},   {52, 4772, 4},     {31, 4776, 18},   {53, 4794, 242},
    {54, 5036, 12},    {55, 5048, 8},     {58, 5056, 1024}, {59, 6080, 1024},
    {23, 7104, 8},     {6, 7112, 8},      {kPrefsMenuRecord, 7120, 8}, {2, 7128, 360},
    {60, 7488, 2600},  {61, 10088, 260},  {57, 10348, 260}, {65, 10608, 120},
    {66, 10728, 60},
};

// A run of `count` numbers of `width` bytes (2 or 4), `stride` bytes apart,
// stored big-endian in the file.
struct PrefsSwapRun {
  uint16_t offset;
  uint8_t width;
  uint8_t count;
  uint8_t stride;
};

// Every number that the file stores big-endian.  The 32-bit fields at 3136
// and 3140 hold 16-bit values and are stored as that 16-bit value followed by
// two zero bytes, so they appear here as 16-bit numbers.
inline constexpr PrefsSwapRun kPrefsSwaps[] = {
    {260, 4, 1, 4},                                                      // 56
    {264, 4, 2, 4}, {272, 2, 7, 2}, {808, 4, 1, 4}, {812, 2, 4, 2},      // 29
    {822, 4, 2, 4}, {830, 2, 7, 2},                                      // 30
    {1380, 4, 1, 4},                                                     // 32
    {1648, 2, 2, 2}, {1652, 4, 1, 4},                                    // 34
    {1656, 2, 2, 2},                                                     // 35
    {1660, 4, 3, 4}, {1672, 2, 3, 2},                                    // 33
    {1678, 4, 6, 4},                                                     // 36, 37
    {1702, 2, 12, 2},                                                    // 37, 38
    {1740, 2, 1, 2},                                                     // 39
    {1746, 2, 1, 2}, {2008, 2, 1, 2},                                    // 40
    {2012, 4, 1, 4}, {2020, 2, 1, 2},                                    // 41
    {2024, 2, 2, 2}, {2288, 2, 6, 2},                                    // 43
    {2304, 2, 1, 2}, {2308, 4, 1, 4},                                    // 44
    {2316, 2, 1, 2},                                                     // 45
    {3100, 4, 2, 4}, {3108, 2, 4, 2}, {3134, 2, 1, 2}, {3136, 2, 2, 4},  // 47
    {3924, 4, 3, 4},                                                     // 47
    {3936, 2, 8, 2},                                                     // 48
    {4214, 4, 1, 4},                                                     // 49
    {4218, 2, 9, 2}, {4236, 4, 2, 4},                                    // 50, 51
    {4774, 2, 9, 2},                                                     // 52, 31
    {4794, 2, 3, 2}, {4800, 4, 13, 4}, {4852, 2, 1, 2},                  // 53, entry 0
    {4854, 2, 3, 2}, {4860, 4, 13, 4}, {4912, 2, 1, 2},                  // 53, entry 1
    {4914, 2, 3, 2}, {4920, 4, 13, 4}, {4972, 2, 1, 2},                  // 53, entry 2
    {4974, 2, 3, 2}, {4980, 4, 13, 4}, {5032, 2, 1, 2},                  // 53, entry 3
    {5034, 2, 1, 2},                                                     // 53
    {5036, 4, 4, 4}, {5052, 2, 2, 2},                                    // 54, 55
    {7104, 4, 4, 4},                                                     // 23, 6
    {7128, 2, 180, 2},                                                   // 2
    {10728, 2, 15, 2},                                                   // 66
};

// Bytes of record 47 (block offsets 3664-3923) that may hold the private key's
// password: kept in memory for the session, never written to a file.
inline constexpr size_t kPrefsSecretOffset = 3100 + 564;
inline constexpr size_t kPrefsSecretSize = 823 - 564 + 1;

using PrefsBlock = std::array<uint8_t, kPrefsBlockSize>;

// The process's block (zero-filled until loaded or defaulted).
PrefsBlock& Prefs();

// Turns a memory image into a file image and back (the same operation).
void PrefsSwapBytes(std::span<uint8_t, kPrefsBlockSize> block);

// The record of a number (26 and 46 share one), or null.
const PrefsRecord* PrefsFindRecord(int number);

// Address of a record (or, for 18-22, of that menu check-mark byte) inside
// the block; null for other numbers.  Number 3 is a single value, read with
// PrefGetValue, and answers null here.
uint8_t* PrefGetPtr(int number);
// A single setting; 0 for record numbers (use PrefGetPtr) and unknown ones.
int32_t PrefGetValue(int number);
// 18-22: the low byte into that check-mark byte; 63 and 64: the 32-bit value
// at 3924 and 3928.  Other numbers are ignored.
void PrefSetValue(int number, int32_t value);
// 6 and 23: both values into that record.  Other numbers are ignored.
void PrefSetPair(int number, int32_t first, int32_t second);

// Palette places per screen: the pair of record 6 or 23 (a palette's
// offset from the main frame) as it was last on each screen the frame has
// been on, the screen named by its name and size.  The block's own pair
// stays the place for a screen not met yet.  Kept beside the block in
// "<preferences file> Places" (text, one place a line), read and written
// with it; at most kMaxScreenPlaces places, the least recently set going
// first.
inline constexpr const char* kPrefsPlacesSuffix = " Places";
inline constexpr size_t kMaxScreenPlaces = 64;
struct ScreenPlace {
  int number = 0;  // 6 or 23
  std::string screen;
  int32_t width = 0, height = 0;
  int32_t first = 0, second = 0;
};
void PrefSetScreenPair(int number, const std::string& screen, int32_t width, int32_t height, int32_t first,
                       int32_t second);
// False (the pair unchanged) when nothing is remembered for that screen.
bool PrefGetScreenPair(int number, const std::string& screen, int32_t width, int32_t height, int32_t* first,
                       int32_t* second);
// Every place, the least recently set first.
const std::vector<ScreenPlace>& PrefsScreenPlaces();
void PrefsClearScreenPlaces();

// Texts enter fixed slots only whole: false (slot unchanged) when the text
// and its NUL do not fit or the text holds a NUL.
bool PrefsSetText(std::span<uint8_t> slot, std::string_view text);
// The text of a slot up to its first NUL (the whole slot without one).
std::string PrefsGetText(std::span<const uint8_t> slot);
// A number at a byte offset of a record, in memory order (records are kept
// in memory order and swapped only on file transfer).
template <typename T>
T PrefsField(const uint8_t* record, size_t at) {
  T v{};
  std::memcpy(&v, record + at, sizeof v);
  return v;
}
template <typename T>
void PrefsPutField(uint8_t* record, size_t at, T v) {
  std::memcpy(record + at, &v, sizeof v);
}

// The undo depth of a first run (preference 24): commands each document
// and glyph history keeps.
constexpr int16_t kDefaultUndoDepth = 100;

// The user name that exporters insert (the second text of record 27).
std::string PrefsGetUserName();

// The default initialiser of a record, registered by the record's owner.
using PrefsRecordDefaults = void (*)(uint8_t* record, size_t size);
void SetPrefsRecordDefaults(int number, PrefsRecordDefaults initialiser);
// A record's check, registered by its owner: run on the record of every
// file read, it clamps or resets values out of range in place.
using PrefsRecordCheck = void (*)(uint8_t* record, size_t size);
void SetPrefsRecordCheck(int number, PrefsRecordCheck check);

// Writes the version text and every record's defaults (records 2, 58, 59,
// 66 and the byte at 7127 are left as they are).
void SetDefaultPreferences();

// Outcome of loading or saving, for the start-up and exit paths to log.
struct PrefsResult {
  bool ok = false;
  std::string message;  // empty when ok
};

// Reads "Kipwriter 5 Prefs" from the preferences folder.  A file that is
// missing gives the defaults; one that is short, oversized, of another
// version or unreadable is set aside as "Kipwriter 5 Prefs.rejected" and
// gives the defaults with records 2, 58, 59 and 66 cleared.
PrefsResult LoadPreferences();
// Writes the block beside the file and renames it into place (0600).  Not
// done when there is no preferences folder.
PrefsResult SavePreferences();
// The same on a given path (what the two above use; tests use it too).
PrefsResult LoadPreferencesFrom(const std::string& path);
PrefsResult SavePreferencesTo(const std::string& path);

// Text-file line ends: conventions 0 (default), 1 CR, 2 LF, 3 CR LF.
int16_t DefaultLineEndConvention();
LineEndMode LineEndModeForConvention(int convention);
LineEndMode DefaultLineEndMode();

// The preference service the core reads through.
class AppPreferenceService : public PreferenceService {
 public:
  int32_t PrefGetValue(int number) override { return ::kip::PrefGetValue(number); }
};

}  // namespace kip
