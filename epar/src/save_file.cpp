/*
 * Writes the new bytes to a uniquely named sibling of the target, then moves it into place.
 * ReplaceFile resolves links first, so that the sibling lies in the real file's folder; a rename
 * cannot cross file systems. WriteAll does the filling, and nothing alters the target before the
 * rename, so a failure up to there costs only the sibling.
 */
#include "save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace epar::internal {
namespace {

bool WriteAll(int fd, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

bool ReplaceFile(const char* given, const uint8_t* bytes, size_t n) {
  if (given == nullptr || *given == '\0' || (bytes == nullptr && n != 0)) return false;
  struct stat target {};
  const bool exists = ::stat(given, &target) == 0;
  // Through a symbolic link the file it names is replaced, not the link.
  std::string resolved = given;
  if (exists) {
    char* real = ::realpath(given, nullptr);
    if (real == nullptr) return false;
    resolved = real;
    std::free(real);
  }
  const char* path = resolved.c_str();
  if (exists && !S_ISREG(target.st_mode)) return false;

  // The process id keeps processes apart and the serial keeps threads and calls apart; a leftover
  // file of the same name gives EEXIST, and the next serial is tried.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temporary = std::string(path) + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    // New files get 0666 less the umask, like any file the user creates.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes, n);
  if (ok && exists) ok = ::fchmod(fd, target.st_mode & 07777) == 0;
  // Syncing before the rename keeps a crash from leaving the target's name on content that never
  // reached the disk.
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temporary.c_str(), path) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  const std::string p(path);
  const size_t slash = p.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place, so a folder that cannot be opened does not make the call
  // fail.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace epar::internal
