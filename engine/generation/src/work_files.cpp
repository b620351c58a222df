// Work folders and the replacement of targets for the generation drivers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kip/engine/generation/drivers.h"
#include "kip/engine/truetype/streams.h"

namespace eng {
namespace {

// Longest base name used in a work file's name: a file name has at most
// 255 bytes, and the folder is private, so a shortened base cannot collide.
constexpr size_t kMaxWorkBase = 200;

// POSIX has no call that merely reads the mask, so it is set to 022 for a moment and put back at
// once. The mask belongs to the whole process, not to one thread.
mode_t CurrentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

std::string ErrorText(int error) { return std::strerror(error); }

// A write may take fewer bytes than asked, so the loop moves on by what was taken, and a call
// broken off by a signal is repeated. On false, errno still holds the reason, and the callers read
// it straight away.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Fills a new sibling of target from the file `from` (or from text when
// from is null), syncs it, gives it mode and renames it over target.
int ReplaceThroughSibling(const char* from, const std::string* text, const std::string& target, mode_t mode,
                          std::string* error) {
  std::string sibling;
  const int out = CreateWorkFileBeside(target.c_str(), &sibling);
  if (out < 0) {
    *error = "no temporary file could be made beside " + target + ": " + ErrorText(errno);
    return 1;
  }
  bool ok = true;
  // Holds the errno of the first step that failed, since the later close and unlink calls may
  // overwrite errno before the message is built.
  int failure = 0;
  if (from != nullptr) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    ok = in >= 0;
    char buffer[65536];
    while (ok) {
      const ssize_t r = ::read(in, buffer, sizeof buffer);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        ok = r == 0;
        break;
      }
      ok = WriteAll(out, buffer, static_cast<size_t>(r));
    }
    // A failed open skips the read loop and arrives here too, so this one line saves the reason
    // for open, read and write, before close can change it.
    if (!ok) failure = errno;
    if (in >= 0) ::close(in);
  } else {
    ok = WriteAll(out, text->data(), text->size());
    if (!ok) failure = errno;
  }
  // The order matters: mode and bytes are synced before the rename, so the target's name never
  // points at content that is still unwritten. Each step runs only if all before it succeeded.
  if (ok && ::fchmod(out, mode) != 0) ok = false, failure = errno;
  if (ok && ::fsync(out) != 0) ok = false, failure = errno;
  if (::close(out) != 0 && ok) ok = false, failure = errno;
  // Within one folder rename swaps the name in one step, so a reader of target finds either the
  // whole old file or the whole new one.
  if (ok && ::rename(sibling.c_str(), target.c_str()) != 0) ok = false, failure = errno;
  if (!ok) {
    ::unlink(sibling.c_str());
    *error = "could not replace " + target + ": " + ErrorText(failure);
    return 1;
  }
  return 0;
}

// The mode a replacement takes: the old target's, else 0666 under the umask.
// Answers false (with the reason) when the target is a folder.
bool TargetMode(const std::string& target, mode_t* mode, std::string* error) {
  // The mode comes from what a link points to, because stat follows links. A stat that fails for
  // whatever reason counts as no old target: under umask 022 the mode is then 0666 & ~022 = 0644.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *error = "could not replace " + target + ": it is a folder";
      return false;
    }
    *mode = st.st_mode & 07777;
  } else {
    *mode = 0666 & ~CurrentUmask();
  }
  return true;
}

}  // namespace

// The folder keeps its final slash, so folder + name is again a path. Just the last ending goes:
// "Book.tar.gz" gives "Book.tar", while ".ttf" stays whole because its dot comes first. Either
// output may be null.
void SplitTargetPath(const std::string& target, std::string* folder, std::string* base) {
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (folder != nullptr) *folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  if (base != nullptr) {
    const size_t dot = name.rfind('.');
    *base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }
}

std::string ReportPathFor(const std::string& target) { return target + ".problems.txt"; }

// An empty folder_ means Create never succeeded. A work file already renamed over its target has
// no entry here any more, so its unlink fails without effect. The rmdir comes last because it
// removes only an empty folder.
GenerationWorkFolder::~GenerationWorkFolder() {
  if (folder_.empty()) return;
  for (const std::string& f : files_) ::unlink(f.c_str());
  // Anything else a step left behind (never followed: unlink removes links).
  if (DIR* d = ::opendir(folder_.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        ::unlink((folder_ + e->d_name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(folder_.c_str());
}

int GenerationWorkFolder::Create() {
  if (!folder_.empty()) return 0;
  char temp[4096];
  if (GetTempFolder(sizeof temp, temp) != 0) return -1;
  // No separator is added, so the temporary folder's text must already end in a slash for the new
  // folder to lie inside it.
  std::string pattern = std::string(temp) + "kipgen.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return -1;
  ::chmod(pattern.c_str(), 0700);
  // Set only after mkdtemp succeeded, since the destructor and OpenNew take a non-empty folder_ as
  // proof that the folder exists.
  folder_ = pattern + "/";
  return 0;
}

std::string GenerationWorkFolder::PathFor(const std::string& base, const char* ending) const {
  std::string b = base.empty() ? std::string("font") : base;
  if (b.size() > kMaxWorkBase) {
    // b[cut] is the first byte dropped. If a two-byte character fills bytes 199 and 200, b[200] is
    // a continuation byte, so cut steps back to 199 and the whole character goes.
    size_t cut = kMaxWorkBase;
    // Never cut inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(b[cut]) & 0xC0) == 0x80) --cut;
    b.resize(cut);
  }
  return folder_ + b + (ending != nullptr ? ending : "");
}

// O_EXCL makes an existing name, even a dangling link, an error, so files_ lists just the files
// made here. The caller closes the descriptor.
int GenerationWorkFolder::OpenNew(const std::string& path) {
  if (folder_.empty()) return -1;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) files_.push_back(path);
  return fd;
}

int ReplaceTargetWithWorkFile(const std::string& work, const std::string& target, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  mode_t mode = 0;
  if (!TargetMode(target, &mode, error)) return 1;
  {
    const int fd = ::open(work.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      *error = "the work file " + work + " is missing: " + ErrorText(errno);
      return 1;
    }
    // The work file gets its final mode before the rename, so the target never appears with the
    // private 0600.
    const bool synced = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int failure = errno;
    ::close(fd);
    if (!synced) {
      *error = "the work file " + work + " could not be made ready: " + ErrorText(failure);
      return 1;
    }
  }
  if (::rename(work.c_str(), target.c_str()) == 0) return 0;
  // EXDEV means the two paths lie on different file systems, where rename cannot work. The bytes
  // are then copied beside the target, and the work file itself stays where it is.
  if (errno != EXDEV) {
    *error = "the work file " + work + " could not replace " + target + ": " + ErrorText(errno);
    return 1;
  }
  return ReplaceThroughSibling(work.c_str(), nullptr, target, mode, error);
}

int WriteFileReplacing(const std::string& path, const std::string& text, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  mode_t mode = 0;
  if (!TargetMode(path, &mode, error)) return 1;
  return ReplaceThroughSibling(nullptr, &text, path, mode, error);
}

// A CR before an LF is dropped and the LF copied on the next round; a CR elsewhere, also as the
// last character, becomes an LF. The result is never longer than the input, so one reserve is
// enough.
std::string WithLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

}  // namespace eng
