// File helpers of the open and save paths: renaming, work and temporary
// files, existence tests and the MacBinary file type.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kip/engine/truetype/streams.h"

namespace eng {
namespace {

// The process's umask without changing it (Linux reports it in
// /proc/self/status); the umask dance is the fallback.
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr)
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    if (found) return static_cast<mode_t>(mask);
  }
  // The mask can be read only by setting another, so the old one is put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Creates and opens a new file, returning its descriptor or -1. mkostemp writes the chosen name
// over the X's, and path is set only on success.
int MakeUnique(std::string pattern, std::string* path) {
  std::string name = pattern + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0 && path != nullptr) *path = name;
  return fd;
}

}  // namespace

// Returns 0, -1 when the source is missing, -2 when access is denied or the file system is
// read-only, and -3 otherwise.
int RenameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return -3;
  if (::rename(from, to) == 0) return 0;
  // Saved because lstat may overwrite errno. The source is checked separately, as rename also
  // reports ENOENT for a missing target folder.
  const int error = errno;
  struct stat st {};
  if (::lstat(from, &st) != 0 && errno == ENOENT) return -1;
  if (error == EACCES || error == EPERM || error == EROFS) return -2;
  return -3;
}

int GetTempFolder(size_t length, char* buffer) {
  if (buffer == nullptr || length == 0) return -1;
  std::string folder = "/tmp";
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && env[0] != '\0' && DirectoryExists(env)) folder = env;
  if (folder.back() != '/') folder += '/';
  // The extra one is the terminator: "/tmp/" needs a buffer of 6.
  if (folder.size() + 1 > length) return -1;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return 0;
}

// For "a/b.ttf" the file is "a/.b.ttf." plus six characters. Sharing the folder lets it be renamed
// over the target without crossing file systems.
int CreateWorkFileBeside(const char* target, std::string* path) {
  if (target == nullptr || target[0] == '\0') return -1;
  const std::string t(target);
  const size_t slash = t.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : t.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? t : t.substr(slash + 1);
  const int fd = MakeUnique(folder + "." + base + ".", path);
  // mkostemp creates files as 0600 and fchmod ignores the umask, so it is applied by hand: 022
  // gives 0644.
  if (fd >= 0) ::fchmod(fd, 0666 & ~CurrentUmask());
  return fd;
}

int CreateTempFile(const char* prefix, std::string* path) {
  char folder[4096];
  if (GetTempFolder(sizeof folder, folder) != 0) return -1;
  return MakeUnique(std::string(folder) + (prefix != nullptr ? prefix : "kip"), path);
}

// Follows links and accepts anything but a directory.
bool FileExists(const char* path) {
  struct stat st {};
  return path != nullptr && ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int ReadMacFileType(const char* path, uint32_t* type, uint32_t* creator) {
  if (path == nullptr) return -1;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t bytes[8];
  // Type and creator lie at bytes 65 and 69, so the file needs at least 73 bytes. They are copied
  // in file order, without byte swapping.
  const bool ok = ::pread(fd, bytes, 8, 65) == 8;
  ::close(fd);
  if (!ok) return -1;
  if (type != nullptr) std::memcpy(type, bytes, 4);
  if (creator != nullptr) std::memcpy(creator, bytes + 4, 4);
  return 0;
}

}  // namespace eng
