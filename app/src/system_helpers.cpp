// System helpers: version block, special folders, support files, scroll
// bar sizes and sounds.
#include "kip/app/system_helpers.h"

#include "kip/engine/font/support_files.h"

#include <sys/stat.h>

#include <QApplication>
#include <QStandardPaths>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "kip/app/resources.h"
#include "kip/app/text_convert.h"

#ifndef KIP_VERSION
// A build that defines KIP_VERSION supplies both FileVersion and ProductVersion in the block
// below; this value applies only when it does not.
#define KIP_VERSION "0.0.0"
#endif

namespace kip {

namespace {

// Longest candidate path, in bytes without the terminator, that FindAppDataFile tests; a longer
// one is passed over as if the file were absent.
constexpr size_t kMaxPath = 1024;
constexpr const char* kMaker = "Brevant";
constexpr const char* kProduct = "Kipwriter 5";

struct VersionEntry {
  const char* name;
  const char* value;
};
// The program's version block.
constexpr VersionEntry kVersionBlock[] = {
    {"CompanyName", "Brevant"},
    {"FileDescription", "Kipwriter font editor"},
    {"FileVersion", KIP_VERSION},
    {"InternalName", "kipwriter"},
    {"LegalCopyright", "Copyright Brevant"},
    {"OriginalFilename", "kipwriter"},
    {"ProductName", "Kipwriter"},
    {"ProductVersion", KIP_VERSION},
};
// Prefix a lookup path must carry, language digits included; what follows it is the entry name.
constexpr std::string_view kStringBlock = "\\StringFileInfo\\000904b0\\";

// Folds ASCII letters only. Sizes are compared first, so std::equal cannot read past the end of b.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// Sounds stay off until SetResourceSoundsOn(true). Atomic, so the switch and PlayResourceSound may
// be used on different threads.
std::atomic<bool> gSoundsOn{false};

// A file or folder name that stays inside the folder it is joined to.
bool IsContainedName(const char* name) {
  // Null means "no such part", which Join leaves out of the path.
  if (!name) return true;
  if (name[0] == '/') return false;
  std::string_view s(name);
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    // Only a whole component counts: "a/../b" splits into "a", ".." and "b" and is refused, while
    // "a..b" is one component and passes.
    if (s.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The program's data folders, then the user's.
std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  for (const QString& f : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    // standardLocations lists the user's folder as well, so it is skipped here and added once, at
    // the end. Callers depend on that place: SpecialFolderPath takes the front and
    // InstallEngineSupportRoots drops from the front.
    if (f != user) folders.push_back(f.toStdString());
  }
  if (!user.isEmpty()) folders.push_back(user.toStdString());
  return folders;
}

// Null or empty parts are skipped, and a folder result keeps its closing slash: "/usr/share" with
// "Brevant" and no file gives "/usr/share/Brevant/".
std::string Join(std::string base, const char* sub, const char* file) {
  if (!base.empty() && base.back() != '/') base += '/';
  if (sub && *sub) base += std::string(sub) + "/";
  if (file && *file) base += file;
  return base;
}

int ScrollBarExtent() {
  // QApplication::style() needs a widget application, so the instance's type is checked first; a
  // plain QCoreApplication gets the fixed value.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::style())
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return 16;  // without a widget application, the common extent
}

}  // namespace

// ---- version strings ----

std::optional<std::string> VersionValue(std::string_view subBlock) {
  // The <= also refuses the bare prefix with no name after it.
  // "\StringFileInfo\000904b0\ProductName" passes and yields "Kipwriter".
  if (subBlock.size() <= kStringBlock.size() || !EqualNoCase(subBlock.substr(0, kStringBlock.size()), kStringBlock))
    return std::nullopt;
  const std::string_view name = subBlock.substr(kStringBlock.size());
  for (const VersionEntry& e : kVersionBlock) {
    if (EqualNoCase(name, e.name)) return std::string(e.value);
  }
  return std::nullopt;
}

bool GetVersionString(const char16_t* subBlock, char16_t* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!subBlock) return false;
  std::string path;
  if (!WideToUtf8(std::u16string_view(subBlock, WideLength(subBlock)), path)) return false;
  const auto value = VersionValue(path);
  if (!value) return false;
  // A value too long for out is stored cut and reported as false, whereas GetVersionStringUtf8
  // returns true for a cut value.
  return Utf8ToWideBuf(value->c_str(), out, size);
}

bool GetVersionStringUtf8(const char* subBlock, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!subBlock) return false;
  const auto value = VersionValue(subBlock);
  if (!value) return false;
  // At most kFixedTextSize bytes are used, terminator included, even when the caller's buffer is
  // larger.
  const size_t room = std::min(size, kFixedTextSize);
  const size_t n = Utf8CutLength(*value, room - 1);
  std::memcpy(out, value->data(), n);
  out[n] = '\0';
  return true;
}

std::string GetProductName() { return VersionValue("\\StringFileInfo\\000904b0\\ProductName").value_or(""); }

std::string GetAppVersionString() {
  std::string s = GetProductName() + " " + VersionValue("\\StringFileInfo\\000904b0\\FileVersion").value_or("");
  // Keeps the text short enough to fit a kFixedTextSize buffer with its terminator, without
  // splitting a UTF-8 sequence.
  s.resize(Utf8CutLength(s, kFixedTextSize - 1));
  return s;
}

// ---- files and folders ----

bool FileExists(const char* path) {
  if (!path) return false;
  struct stat st;
  // True for folders too, as stat succeeds on anything that exists.
  return ::stat(path, &st) == 0;
}

std::optional<std::string> SpecialFolderPath(int folderId) {
  QString path;
  switch (folderId) {
    case kFolderDocuments:
      path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      break;
    case kFolderDesktop:
      path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      break;
    case kFolderFonts:
      path = QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
      break;
    case kFolderAppData:
    case kFolderLocalAppData:
      path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
      break;
    case kFolderCommonAppData:
    case kFolderCommonProgramFiles: {
      const auto folders = DataFolders();
      // One entry alone is not enough, since it may be the user's own folder.
      if (folders.size() > 1) return folders.front();  // the last one is the user's
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> FindAppDataFile(const char* file, const char* subFolder) {
  // Both names are joined to the data folders below, so an absolute path or a ".." component is
  // refused before any disk access.
  if (!IsContainedName(file) || !IsContainedName(subFolder)) return std::nullopt;
  for (const std::string& folder : DataFolders()) {
    const std::string maker = Join(folder, kMaker, nullptr);
    // In each data folder the product's folder is tried before the maker's: "Data" and "a.dat"
    // under /usr/share give "/usr/share/Brevant/Kipwriter 5/Data/a.dat", then
    // "/usr/share/Brevant/Data/a.dat". The first hit wins, and the user's folder comes last.
    const std::string inProduct = Join(Join(maker, kProduct, nullptr), subFolder, file);
    if (inProduct.size() <= kMaxPath && FileExists(inProduct.c_str())) return inProduct;
    const std::string inMaker = Join(maker, subFolder, file);
    if (inMaker.size() <= kMaxPath && FileExists(inMaker.c_str())) return inMaker;
  }
  return std::nullopt;
}

bool FindAppDataFile(const char* file, const char* subFolder, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  const auto path = FindAppDataFile(file, subFolder);
  if (!path) return false;
  const size_t n = Utf8CutLength(*path, size - 1);
  std::memcpy(out, path->data(), n);
  out[n] = '\0';
  return true;
}

// ---- system ----

int32_t HScrollBarHeightFix() { return ScrollBarExtent() << 16; }
// Whole pixels go in the upper 16 bits, so an extent of 16 returns 16 << 16 = 1048576. Qt has one
// extent for both directions, hence the same value as the height.
int32_t VScrollBarWidthFix() { return ScrollBarExtent() << 16; }

void SetResourceSoundsOn(bool on) { gSoundsOn.store(on); }

void PlayResourceSound(int n) {
  if (n == -1 || !gSoundsOn.load()) return;
  // The resource only decides whether there is a sound at all; what is heard is the system beep.
  if (ResLoad("WAVE", n) && qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

// Deleting a widget also deletes its child widgets; null does nothing.
void DestroyDialog(QWidget* window) { delete window; }

void InstallEngineSupportRoots() {
  std::vector<std::string> roots;
  for (const std::string& folder : DataFolders()) {
    const std::string maker = Join(folder, kMaker, nullptr);
    // Each data folder adds two roots, product before maker. Three folders make six roots, of
    // which the trim below drops the first two, leaving the last two folders.
    roots.push_back(Join(maker, kProduct, nullptr));
    roots.push_back(maker);
  }
  // The engine keeps four roots: the user's folders (last) matter most.
  if (roots.size() > 4) roots.erase(roots.begin(), roots.end() - 4);
  const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // The second argument is the user's own product folder, or empty when there is no user folder.
  eng::SetSupportRoots(roots, user.isEmpty() ? std::string() : Join(Join(user.toStdString(), kMaker, nullptr), kProduct, nullptr));
}

}  // namespace kip
