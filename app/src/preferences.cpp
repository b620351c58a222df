// The preference block: layout, byte order, accessors, defaults, and the
// preferences file.
#include "kip/app/preferences.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "kip/app/general_prefs.h"
#include "kip/platform/folders.h"

namespace kip {
namespace {

// Keeps all preferences in one fixed-size block that is the in-memory copy and, with its numbers
// byte-swapped, the file image. Loading reads the file into the block, swaps it and tests its
// length and version text, then runs the registered record checks or falls back to defaults.
// Saving works on a copy, so the live block never leaves memory order. Palette places per screen
// live in a separate list with its own text file beside the block's. Owners must register defaults
// and checks before loading for them to take effect there.
constexpr bool RecordsTileTheBlock() {
  size_t at = 0;
  for (const PrefsRecord& r : kPrefsRecords) {
    if (r.offset != at || r.size == 0) return false;
    at += r.size;
  }
  return at == kPrefsBlockSize;
}
static_assert(RecordsTileTheBlock(), "preference records must tile the block");

// Requires the runs to ascend without overlap, so that PrefsSwapBytes reverses no byte twice. Only
// widths 2 and 4 are accepted.
constexpr bool SwapsAreOrderedAndInside() {
  size_t end = 0;
  for (const PrefsSwapRun& s : kPrefsSwaps) {
    if (s.width != 2 && s.width != 4) return false;
    if (s.stride < s.width || s.count == 0) return false;
    if (s.offset < end) return false;
    // The end of the last number, not of its stride: offset 100, stride 4, width 2 and count 3
    // give 100 + 8 + 2 = 110, so the next run may start at 110.
    end = s.offset + size_t{s.stride} * (s.count - 1) + s.width;
    if (end > kPrefsBlockSize) return false;
  }
  return true;
}
static_assert(SwapsAreOrderedAndInside(), "swapped numbers must lie in the block, in order");

// Saving zeroes the secret bytes in the file image; a number reaching into them would lose part of
// its value there.
constexpr bool SecretHoldsNoNumber() {
  for (const PrefsSwapRun& s : kPrefsSwaps)
    for (size_t i = 0; i < s.count; ++i) {
      const size_t at = s.offset + i * s.stride;
      // Overlap of two half-open ranges: a 4-byte number starting 4 bytes before the secret ends
      // just where it begins and passes, one starting 3 bytes before fails.
      if (at + s.width > kPrefsSecretOffset && at < kPrefsSecretOffset + kPrefsSecretSize) return false;
    }
  return true;
}
static_assert(SecretHoldsNoNumber(), "the secret bytes hold no swapped number");

// Records 2, 58, 59 and 66 are never defaulted; after a rejected file they
// are cleared so that nothing of the rejected bytes stays in use.
constexpr int kUndefaultedRecords[] = {2, 58, 59, 66};

// Copies through memcpy because an offset in the byte block need not be aligned for a 32-bit read.
uint32_t Read32(size_t offset) {
  uint32_t v;
  std::memcpy(&v, Prefs().data() + offset, 4);
  return v;
}
int16_t Read16(size_t offset) {
  int16_t v;
  std::memcpy(&v, Prefs().data() + offset, 2);
  return v;
}
void Write32(size_t offset, int32_t value) { std::memcpy(Prefs().data() + offset, &value, 4); }

// Menu check-mark byte of numbers 18-22.
std::optional<size_t> MenuByteOffset(int number) {
  switch (number) {
    case 18: return 7120;
    case 19: return 7121;
    case 20: return 7124;
    case 21: return 7123;
    case 22: return 7122;
    default: return std::nullopt;
  }
}

// The general record (47) is this service's own: its defaults and check
// are in place before any other library registers anything.
std::map<int, PrefsRecordDefaults>& Initialisers() {
  static std::map<int, PrefsRecordDefaults> table{{kRecGeneralPrefs, &GeneralPrefsDefaults}};
  return table;
}

std::map<int, PrefsRecordCheck>& Checks() {
  static std::map<int, PrefsRecordCheck> table{{kRecGeneralPrefs, &GeneralPrefsCheck}};
  return table;
}

// The owners' checks over the records of a file just read.
void CheckRecords() {
  // The map is ordered by record number, so checks run in that order and not in the order of
  // registration. Unknown numbers and null checks are passed over.
  for (const auto& [number, check] : Checks()) {
    const PrefsRecord* r = PrefsFindRecord(number);
    if (r && check) check(Prefs().data() + r->offset, r->size);
  }
}

// The number must name a record in the table, since the lookup result is used untested.
void DefaultRecord(int number) {
  const PrefsRecord* r = PrefsFindRecord(number);
  uint8_t* at = Prefs().data() + r->offset;
  auto it = Initialisers().find(number);
  const bool owned = it != Initialisers().end() && it->second;
  // Only a record without an initialiser is cleared. An owner's initialiser gets the bytes as they
  // stand and must write each one it wants changed.
  if (!owned) std::memset(at, 0, r->size);
  // The general record's field this service answers for itself, under
  // whatever its owners then write: the undo depth (number 24, block
  // offset 3112). At 0 every command stack would keep nothing and Edit >
  // Undo would never have anything to undo.
  if (number == 47) PrefsPutField<int16_t>(at, 3112 - r->offset, kDefaultUndoDepth);
  if (owned) it->second(at, r->size);
}

void FillRecord(int number, uint8_t byte) {
  const PrefsRecord* r = PrefsFindRecord(number);
  std::memset(Prefs().data() + r->offset, byte, r->size);
}

std::string PrefsPath(const std::string& folder) { return folder + "/" + kPrefsFileName; }

// Moves a rejected file (or whatever stands at its name) aside so that the
// next save does not overwrite it.
bool SetAside(const std::string& path, std::string& message) {
  // The text of the message is built up here: the caller passes the reason for the rejection and
  // gets it back with the outcome of the rename added.
  const QString from = QFile::decodeName(path.c_str());
  const QString to = from + kPrefsRejectedSuffix;
  QFileInfo old(to);
  // A folder left under the set-aside name is removed with its contents, but a link to a folder is
  // only unlinked, so its target is untouched.
  if (old.isDir() && !old.isSymLink())
    QDir(to).removeRecursively();
  else if (old.exists() || old.isSymLink())
    QFile::remove(to);
  if (std::rename(path.c_str(), QFile::encodeName(to).constData()) != 0) {
    message += "; could not set it aside";
    return false;
  }
  message += "; set aside as " + std::string(kPrefsFileName) + kPrefsRejectedSuffix;
  return true;
}

// Whether the file at the preferences path may be replaced at exit: not when
// a rejected file could not be set aside.
bool gSaveAllowed = true;

std::vector<ScreenPlace>& Places() {
  static std::vector<ScreenPlace> places;
  return places;
}

bool IsPlaceRecord(int number) { return number == 6 || number == 23; }

// One number of a place line, up to the next space; false when it is not
// a whole decimal number.
bool TakeNumber(std::string_view& line, int32_t* out) {
  // find gives npos for the last word of a line; min turns that into the line's length.
  const size_t end = std::min(line.find(' '), line.size());
  const std::string_view word = line.substr(0, end);
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), *out);
  // from_chars stops at the first character it cannot use, so "12x" parses as 12 but leaves ptr
  // short of the end and is refused.
  if (word.empty() || ec != std::errc() || ptr != word.data() + word.size()) return false;
  // Drops the word and its one space. After the last word there is no space, and min keeps the
  // removal within the line.
  line.remove_prefix(std::min(end + 1, line.size()));
  return true;
}

// Screen names are short texts of the display server: no line breaks.
constexpr size_t kMaxScreenNameBytes = 256;

// "number first second width height name", the name running to the line's
// end.  Lines that do not read so are skipped.
void LoadPlaces(const std::string& path) {
  // The old places go even when the file cannot be opened, so none carry over from an earlier
  // load.
  PrefsClearScreenPlaces();
  QFile file(QFile::decodeName(path.c_str()));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray all = file.read(64 * 1024);
  size_t at = 0;
  const std::string_view text(all.constData(), static_cast<size_t>(all.size()));
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    int32_t v[5] = {};
    bool ok = true;
    // After the first failure TakeNumber is no longer called and the remaining numbers stay 0; ok
    // alone decides.
    for (int32_t& n : v) ok = ok && TakeNumber(line, &n);
    // What is left of the line is the screen name, spaces included: "6 40 60 1920 1080 Screen A"
    // gives the numbers 6, 40, 60, 1920, 1080 and the name "Screen A".
    if (!ok || !IsPlaceRecord(v[0]) || line.empty() || line.size() > kMaxScreenNameBytes || v[3] <= 0 || v[4] <= 0)
      continue;
    // The file has the position before the screen size, the setter takes the size first. Going
    // through the setter makes the later of two lines for the same screen win and keeps the list
    // within its limit.
    PrefSetScreenPair(v[0], std::string(line), v[3], v[4], v[1], v[2]);
  }
}

bool SavePlaces(const std::string& path, std::string& message) {
  if (Places().empty()) return true;
  std::string text;
  for (const ScreenPlace& p : Places())
    text += std::to_string(p.number) + ' ' + std::to_string(p.first) + ' ' + std::to_string(p.second) + ' ' +
            std::to_string(p.width) + ' ' + std::to_string(p.height) + ' ' + p.screen + '\n';
  // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed save
  // leaves the earlier file whole.
  QSaveFile file(QFile::decodeName(path.c_str()));
  if (!file.open(QIODevice::WriteOnly)) {
    message = "palette places not saved: " + file.errorString().toStdString();
    return false;
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    message = "palette places not saved: " + file.errorString().toStdString();
    file.cancelWriting();
    return false;
  }
  return true;
}

}  // namespace

PrefsBlock& Prefs() {
  static PrefsBlock block{};
  return block;
}

// Reversal is its own inverse, so the same call serves loading and saving. Calling it twice on one
// block restores it.
void PrefsSwapBytes(std::span<uint8_t, kPrefsBlockSize> block) {
  for (const PrefsSwapRun& s : kPrefsSwaps)
    for (size_t i = 0; i < s.count; ++i) {
      uint8_t* p = block.data() + s.offset + i * s.stride;
      std::reverse(p, p + s.width);
    }
}

const PrefsRecord* PrefsFindRecord(int number) {
  // 46 is another number for record 26. The two registration functions map it likewise, so both
  // numbers reach the same entry.
  if (number == 46) number = 26;
  for (const PrefsRecord& r : kPrefsRecords)
    if (r.number == number) return &r;
  return nullptr;
}

uint8_t* PrefGetPtr(int number) {
  // Numbers 18 to 22 name single menu bytes and are answered before the record table is searched.
  if (auto menu = MenuByteOffset(number)) return Prefs().data() + *menu;
  if (number < 0) return nullptr;  // the pseudo records have no number
  const PrefsRecord* r = PrefsFindRecord(number);
  return r ? Prefs().data() + r->offset : nullptr;
}

int32_t PrefGetValue(int number) {
  const uint8_t* b = Prefs().data();
  switch (number) {
    case 0: return b[3120];
    case 1: return static_cast<int32_t>(Read32(3100));
    case 3: return static_cast<int32_t>(Read32(3104));
    // Read as signed: a stored 0xFF comes back as -1, not 255.
    case 4: return static_cast<int8_t>(b[4772]);
    // Gives the masked bit itself, 0 or 32, so callers should test for nonzero and not compare
    // with 1. Number 13 likewise gives 0 or 4, from the same word that number 9 returns whole.
    case 5: return Read16(3108) & 0x20;
    case 7: return b[3119];
    case 8: return static_cast<int32_t>(Read32(3140));
    case 9: return Read16(3108);
    case 10: return b[3123];
    case 11: return b[3121];
    case 12: return b[3122];
    case 13: return Read16(3108) & 0x4;
    case 14: return Read16(4774);
    case 15: return static_cast<int8_t>(b[4773]);
    case 16: return Read32(3136) == 1 ? 1 : 0;
    case 17: return Read16(3114);
    case 18: case 19: case 20: case 21: case 22: return b[*MenuByteOffset(number)];
    case 24: return Read16(3112);
    case 25: return b[3116];
    case 28: return b[3124];
    case 62: return b[3126];
    case 63: return static_cast<int32_t>(Read32(3924));
    case 64: return static_cast<int32_t>(Read32(3928));
    default: return 0;
  }
}

// Only numbers 18 to 22, 63 and 64 can be set here; others are ignored without notice. Menu values
// keep their low byte, so 257 is stored as 1.
void PrefSetValue(int number, int32_t value) {
  if (auto menu = MenuByteOffset(number)) {
    Prefs()[*menu] = static_cast<uint8_t>(value & 0xFF);
  } else if (number == 63) {
    Write32(3924, value);
  } else if (number == 64) {
    Write32(3928, value);
  }
}

void PrefSetPair(int number, int32_t first, int32_t second) {
  if (number != 6 && number != 23) return;
  const size_t at = PrefsFindRecord(number)->offset;
  Write32(at, first);
  Write32(at + 4, second);
}

void PrefSetScreenPair(int number, const std::string& screen, int32_t width, int32_t height, int32_t first,
                       int32_t second) {
  if (!IsPlaceRecord(number) || screen.empty() || screen.size() > kMaxScreenNameBytes ||
      screen.find_first_of("\r\n") != std::string::npos)
    return;
  std::vector<ScreenPlace>& places = Places();
  // Removing the old entry before appending makes a place that is set again the newest, so the
  // limit below drops the one set longest ago.
  std::erase_if(places, [&](const ScreenPlace& p) {
    return p.number == number && p.screen == screen && p.width == width && p.height == height;
  });
  places.push_back(ScreenPlace{number, screen, width, height, first, second});
  if (places.size() > kMaxScreenPlaces) places.erase(places.begin());
}

// The size must match as well as the name, so a screen whose resolution changed has no stored
// place. On false the outputs are left untouched.
bool PrefGetScreenPair(int number, const std::string& screen, int32_t width, int32_t height, int32_t* first,
                       int32_t* second) {
  for (const ScreenPlace& p : Places())
    if (p.number == number && p.screen == screen && p.width == width && p.height == height) {
      if (first) *first = p.first;
      if (second) *second = p.second;
      return true;
    }
  return false;
}

const std::vector<ScreenPlace>& PrefsScreenPlaces() { return Places(); }

void PrefsClearScreenPlaces() { Places().clear(); }

// One byte is kept for the closing zero: a 260-byte slot takes at most 259 bytes. Text that does
// not fit is refused, not cut, and the slot stays as it was.
bool PrefsSetText(std::span<uint8_t> slot, std::string_view text) {
  if (text.size() >= slot.size() || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(slot.data(), text.data(), text.size());
  // Clears the whole rest, so no tail of a longer earlier text is left in the block or the file.
  std::memset(slot.data() + text.size(), 0, slot.size() - text.size());
  return true;
}

std::string PrefsGetText(std::span<const uint8_t> slot) {
  // A slot without a zero byte yields all its bytes; the read never runs past the slot.
  const auto end = std::find(slot.begin(), slot.end(), uint8_t{0});
  return std::string(slot.begin(), end);
}

std::string PrefsGetUserName() {
  const uint8_t* record = PrefGetPtr(27);
  return PrefsGetText(std::span<const uint8_t>(record + 260, 260));
}

void SetPrefsRecordDefaults(int number, PrefsRecordDefaults initialiser) {
  Initialisers()[number == 46 ? 26 : number] = initialiser;
}

void SetPrefsRecordCheck(int number, PrefsRecordCheck check) { Checks()[number == 46 ? 26 : number] = check; }

void SetDefaultPreferences() {
  PrefsSetText(std::span<uint8_t>(Prefs().data(), 260), kPrefsVersionText);
  static constexpr int kOrder[] = {56, 29, 30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                   45, 26, 27, 55, 47, 48, 49, 50, 51, 52, 31, 53, 54, 23, 6};
  // Initialisers run in this order, so one that reads another record finds its defaults only if
  // that record comes earlier in the list.
  for (int number : kOrder) DefaultRecord(number);
  uint8_t* menu = Prefs().data() + 7120;
  menu[0] = 0;
  std::fill(menu + 1, menu + 7, uint8_t{1});
  FillRecord(60, 0);
  FillRecord(61, 0);
  FillRecord(57, 0xFF);
  FillRecord(65, 0);
}

PrefsResult LoadPreferencesFrom(const std::string& path) {
  gSaveAllowed = true;
  PrefsResult result;
  LoadPlaces(path + kPrefsPlacesSuffix);
  const QString name = QFile::decodeName(path.c_str());
  QFileInfo info(name);
  // A link whose target is missing is not taken for a first run; it goes on to fail at opening and
  // is set aside.
  if (!info.exists() && !info.isSymLink()) {
    SetDefaultPreferences();
    result.ok = true;  // a first run: nothing to report
    return result;
  }
  QFile file(name);
  std::string why;
  if (info.isDir()) {
    why = "is a folder";
  } else if (!file.open(QIODevice::ReadOnly)) {
    why = "cannot be read";
  } else {
    PrefsBlock& block = Prefs();
    // Reads straight into the live block, so the contents of a file rejected below are in it until
    // the defaults overwrite them.
    const qint64 got = file.read(reinterpret_cast<char*>(block.data()), kPrefsBlockSize);
    char extra;
    // One more byte is asked for only after a full block, which tells an overlong file from an
    // exact one.
    const bool longer = got == static_cast<qint64>(kPrefsBlockSize) && file.read(&extra, 1) == 1;
    PrefsSwapBytes(block);
    if (got != static_cast<qint64>(kPrefsBlockSize))
      why = got < 0 ? "cannot be read" : "is short";
    else if (longer)
      why = "is too long";
    else if (PrefsGetText(std::span<const uint8_t>(block.data(), 260)) != kPrefsVersionText)
      why = "is of another version";
  }
  // Closed before SetAside renames the file.
  file.close();
  if (why.empty()) {
    CheckRecords();
    result.ok = true;
    return result;
  }
  for (int number : kUndefaultedRecords) FillRecord(number, 0);
  // The menu defaults cover bytes 7120 to 7126 only, so the byte after them is cleared here.
  Prefs()[7127] = 0;
  SetDefaultPreferences();
  result.message = "the preferences file " + why + "; defaults in use";
  gSaveAllowed = SetAside(path, result.message);
  return result;
}

PrefsResult SavePreferencesTo(const std::string& path) {
  PrefsResult result;
  if (!gSaveAllowed) {
    result.message = "preferences not saved: the rejected file could not be set aside";
    return result;
  }
  // Clearing and swapping are done on a copy; the running program keeps its secret bytes and its
  // numbers in memory order.
  PrefsBlock image = Prefs();
  std::memset(image.data() + kPrefsSecretOffset, 0, kPrefsSecretSize);
  PrefsSwapBytes(image);
  QSaveFile file(QFile::decodeName(path.c_str()));
  if (!file.open(QIODevice::WriteOnly)) {
    result.message = "preferences not saved: " + file.errorString().toStdString();
    return result;
  }
  // Access is narrowed to the owner before any preference bytes are written.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(reinterpret_cast<const char*>(image.data()), kPrefsBlockSize) !=
          static_cast<qint64>(kPrefsBlockSize) ||
      !file.commit()) {
    result.message = "preferences not saved: " + file.errorString().toStdString();
    file.cancelWriting();
    return result;
  }
  // The block is already committed here, so a failure to write the places is reported although the
  // preferences themselves were saved.
  result.ok = SavePlaces(path + kPrefsPlacesSuffix, result.message);
  return result;
}

PrefsResult LoadPreferences() {
  const auto folder = GetPreferencesFolder();
  if (!folder) {
    SetDefaultPreferences();
    return {false, "no preferences folder; defaults in use"};
  }
  return LoadPreferencesFrom(PrefsPath(*folder));
}

PrefsResult SavePreferences() {
  const auto folder = GetPreferencesFolder();
  if (!folder) return {false, "preferences not saved: no preferences folder"};
  return SavePreferencesTo(PrefsPath(*folder));
}

// The program's own text files (its log among them) are text files of
// this system: LF.
int16_t DefaultLineEndConvention() { return 2; }

// 0 means the system default, which is 2 and so gives LF; the recursion ends after one step as
// long as that default is not 0. Values other than 0, 2 and 3 give CR.
LineEndMode LineEndModeForConvention(int convention) {
  switch (convention) {
    case 0: return LineEndModeForConvention(DefaultLineEndConvention());
    case 2: return kLineEndLF;
    case 3: return kLineEndCRLF;
    default: return kLineEndCR;
  }
}

LineEndMode DefaultLineEndMode() { return LineEndModeForConvention(DefaultLineEndConvention()); }

}  // namespace kip
