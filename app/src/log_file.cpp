// The log file.
#include "kip/app/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <optional>

#include "kip/app/preferences.h"
#include "kip/app/resources.h"
#include "kip/platform/folders.h"
#include "kip/platform/number_date_text.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"

namespace kip {
namespace {

struct LogState {
  int fd = -1;
  std::string path;
  bool deleteOnClose = true;  // cleared once, for the rest of the process
};

LogState& Log() {
  static LogState state;
  return state;
}

std::optional<std::string> LocalizedName(std::u16string_view table) {
  std::u16string out;
  if (!LocStringLookup(table, u"Kipwriter.log", out)) return std::nullopt;
  const QByteArray utf8 = QString::fromStdU16String(out).toUtf8();
  // An empty name or one with a slash would not name a file directly in the preferences folder.
  if (utf8.isEmpty() || utf8.contains('/')) return std::nullopt;
  return std::string(utf8.constData(), utf8.size());
}

// Makes (or finds) the log file in the preferences folder: two attempts, the
// second failure raised.
int CreateLogFile(const std::string& name, std::string& path) {
  for (int attempt = 0;; ++attempt) {
    const auto folder = GetPreferencesFolder();
    if (folder) {
      path = *folder + "/" + name;
      // An existing file is continued, not emptied; a symbolic link under this name makes the open
      // fail.
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) return fd;
    }
    // Reached when the folder or the open failed. The first time round, the loop goes back and
    // asks for the folder again, so the function returns only with a valid descriptor.
    if (attempt == 1) RaiseFailure(folder ? kFailAccessDenied : kFailNoMemory, 0);
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the log is best effort: a full disk loses notes
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

bool OpenLogFile(std::u16string_view table) {
  LogState& log = Log();
  if (log.fd >= 0) return true;
  const auto name = LocalizedName(table);
  if (!name) return false;
  // If creation raises, fd stays -1 and the log still counts as closed.
  log.fd = CreateLogFile(*name, log.path);
  LogWrite("Opened log file on " + FormatNowDateTime() + "\n");
  return true;
}

void CloseTempStreams() {
  LogState& log = Log();
  if (log.fd < 0) return;
  ::close(log.fd);
  log.fd = -1;
  // The path is needed for this, so it is cleared last. After KeepLogFile() this log and later
  // ones stay on disk.
  if (log.deleteOnClose) ::unlink(log.path.c_str());
  log.path.clear();
}

bool LogIsOpen() { return Log().fd >= 0; }

std::string LogFilePath() { return Log().path; }

void KeepLogFile() { Log().deleteOnClose = false; }

void LogWrite(std::string_view text) {
  LogState& log = Log();
  if (log.fd < 0) return;
  const char* lineEnd = "\r\n";
  // CRLF is the default; each LF in the text is replaced by the chosen line end, and a CR already
  // there passes through unchanged.
  switch (TextConventions().LineEndModeForPlatform(0)) {
    case kLineEndCR: lineEnd = "\r"; break;
    case kLineEndLF: lineEnd = "\n"; break;
    case kLineEndCRLF: break;
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n')
      out += lineEnd;
    else
      out += c;
  }
  WriteAll(log.fd, out);
}

// The buffer is shared by all calls: the next call overwrites the text, so use or copy it first.
const char* LocalizedText(const char* key) {
  static char buffer[256];
  LocStringCopyUTF8(buffer, sizeof buffer, "Localizable", key);
  return buffer;
}

}  // namespace kip
