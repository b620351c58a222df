// Child processes of the kit runs: posix_spawn from an argument vector, no
// shell, own process group, pipes read while the cancel is polled.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "kip/engine/child_spawn.h"
#include "kit_internal.h"

// Starts a program with its output on two pipes, gathers both streams and turns the way the child
// ended into one status number, with helpers that read, write and test whole files. RunChild loops
// over three steps: wait briefly for output, let Drain empty the pipes, then check for a cancel,
// the time limit or the child's exit. Each way out of that loop has reaped the child exactly once,
// so its pid must not be waited for or signalled afterwards. The only state shared between runs is
// the counter of time spent in children.
extern char** environ;

namespace eng {
namespace {

constexpr size_t kKeptOutput = 4u << 20;  // bytes kept of each stream

// The monotonic clock does not jump when the system time is set, so differences between two calls
// suit the time limit.
double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The descriptor must be non-blocking, or the last read would hang while the child is quiet. Bytes
// past the limit are still read and dropped, since a full pipe would stall the child. With
// 4,190,000 bytes held of 4,194,304, a read of 16,384 keeps 4,304.
void Drain(int fd, std::string* into, bool* open) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const size_t room = kKeptOutput > into->size() ? kKeptOutput - into->size() : 0;
      into->append(buffer, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    *open = false;  // end of file or an error
    return;
  }
}

// Ends the child's group and reaps the child: SIGTERM, a grace second,
// SIGKILL.
int EndGroup(pid_t pid) {
  ::kill(-pid, SIGTERM);
  int status = 0;
  // Twenty checks 50 ms apart make up the grace second, and a child that ends sooner is noticed at
  // the next check.
  for (int i = 0; i < 20; ++i) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      ::kill(-pid, SIGKILL);  // anything the child left in its group
      return status;
    }
    ::usleep(50000);
  }
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Atomic because kit runs may be on different threads; runs that overlap each add their full time.
std::atomic<int64_t> childMicroseconds{0};

}  // namespace

int64_t KitChildMicroseconds() { return childMicroseconds.load(); }

ChildResult RunChild(const std::vector<std::string>& argv, const std::string& folder,
                     const std::function<bool()>& cancel, int32_t timeLimitSeconds) {
  ChildResult result;
  if (argv.empty()) return result;
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other children, where a stray write end would delay end
  // of file. The copies made on 1 and 2 by dup2 do not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  SetChildSpawnAttributes(&attributes);

  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawnError = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawnError != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    result.err = std::strerror(spawnError);
    return result;
  }
  result.spawned = true;
  ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

  const double start = Now();
  bool outOpen = true, errOpen = true;
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    pollfd fds[2];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (n > 0) {
      ::poll(fds, static_cast<nfds_t>(n), 50);
    } else {
      ::usleep(20000);
    }
    if (outOpen) Drain(outPipe[0], &result.out, &outOpen);
    if (errOpen) Drain(errPipe[0], &result.err, &errOpen);
    if (cancel && cancel()) {
      result.cancelled = true;
      status = EndGroup(pid);
      reaped = true;
      break;
    }
    // A limit of zero or less means no limit.
    if (timeLimitSeconds > 0 && Now() - start > timeLimitSeconds) {
      result.timedOut = true;
      status = EndGroup(pid);
      reaped = true;
      break;
    }
    if (!outOpen && !errOpen) {
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      reaped = true;
    } else {
      // End of file alone cannot mark the end, because a grandchild may keep a pipe open after the
      // child has exited.
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        reaped = true;
        // What is still in the pipes (a grandchild may hold them open:
        // read only what is there).
        if (outOpen) Drain(outPipe[0], &result.out, &outOpen);
        if (errOpen) Drain(errPipe[0], &result.err, &errOpen);
      }
    }
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  childMicroseconds += static_cast<int64_t>((Now() - start) * 1e6);
  if (WIFEXITED(status)) {
    // An exit code passes through as it is, while a child ended by SIGKILL (9) gives 137 below.
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, which the regular-file check
  // then refuses; O_NOFOLLOW refuses a symbolic link as the last path component.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Room for the whole file as it stands, read in place; a file that
  // grows meanwhile is read to its end all the same.
  if (st.st_size > 0) bytes->reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  ::close(fd);
  return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  return ::close(fd) == 0;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace eng
