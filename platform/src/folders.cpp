// Standard folders, the system version and the main-window hook.
#include "kip/platform/folders.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kip {

int32_t GetOSMajorVersion() { return 6; }

std::optional<std::string> GetPreferencesFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (base.isEmpty()) return std::nullopt;
  const QString path = QDir(base).filePath(kPreferencesFolderName);
  const QByteArray native = QFile::encodeName(path);
  if (!QFileInfo(path).isDir()) {
    // The parent may be missing on a first run; it is the user's own
    // configuration folder, so it gets the usual permissions, ours 0700.
    QDir().mkpath(base);
    if (::mkdir(native.constData(), 0700) != 0 && !QFileInfo(path).isDir()) return std::nullopt;
  }
  return std::string(native.constData(), native.size());
}

std::optional<std::string> GetDocumentsFolder() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (path.isEmpty()) return std::nullopt;
  const QByteArray native = QFile::encodeName(path);
  return std::string(native.constData(), native.size());
}

namespace {
MainWindowHook gMainWindowHook = nullptr;
}

void SetMainWindowHook(MainWindowHook hook) { gMainWindowHook = hook; }

ObjectRec* MainWindowObject() { return gMainWindowHook ? gMainWindowHook() : nullptr; }

}  // namespace kip
