#include "kip/runtime/allocator.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KIP_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define KIP_SANITIZER_HEAP 1
#endif
#endif

namespace kip {

void TuneAllocator() {
#if defined(__GLIBC__)
  constexpr int kTopPad = 64 << 20;
  constexpr int kTrimThreshold = 128 << 20;
  // Setting either of those stops the library from raising its mmap
  // threshold as large blocks are freed; it is fixed where that rule would
  // end (32 MB), so large buffers are reused from the heap rather than
  // mapped, zeroed and unmapped each time.
  constexpr int kMmapThreshold = 32 << 20;
  ::mallopt(M_TOP_PAD, kTopPad);
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

#if defined(__GLIBC__) && !defined(KIP_SANITIZER_HEAP)
namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
// Set only across the restart: "=" and the user's GLIBC_TUNABLES, or "-"
// when there was none.
constexpr char kRestarted[] = "KIP_HEAP_RESTARTED";

// The whole of a small file under /proc or /sys; empty when it does not read.
std::string ReadSmallFile(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > (size_t{1} << 20)) break;
  }
  ::close(fd);
  return text;
}

// Puts GLIBC_TUNABLES back from what kRestarted carried ("=" and the
// user's value, or "-" for none) and drops kRestarted.
void PutBackUserTunables(const char* saved) {
  if (saved[0] == '=')
    ::setenv(kTunables, saved + 1, 1);
  else
    ::unsetenv(kTunables);
  ::unsetenv(kRestarted);
}

}  // namespace
#endif

std::string HugePageTunables(const char* user) {
  const std::string theirs = user != nullptr ? user : "";
  if (theirs.find("glibc.malloc.hugetlb") != std::string::npos) return {};
  return (theirs.empty() ? std::string() : theirs + ":") + "glibc.malloc.hugetlb=1";
}

void RestartWithHugePageHeap() {
#if defined(__GLIBC__) && !defined(KIP_SANITIZER_HEAP)
  // Once per process: after the restart the user's settings are back, and
  // a second call must not take them for a start.
  static bool called = false;
  if (called) return;
  called = true;
  if (const char* restarted = std::getenv(kRestarted)) {
    // The restarted program: the user's settings back for what it runs.
    PutBackUserTunables(restarted);
    return;
  }
  const char* found = std::getenv(kTunables);
  const std::string saved = found != nullptr ? std::string("=") + found : std::string("-");
  const std::string tunables = HugePageTunables(found);
  if (tunables.empty()) return;
  if (ReadSmallFile("/sys/kernel/mm/transparent_hugepage/enabled").find("[never]") != std::string::npos) return;
  // The arguments as the program was started with them, each ended by a NUL.
  std::string words = ReadSmallFile("/proc/self/cmdline");
  if (words.empty() || words.back() != '\0') return;
  std::vector<char*> args;
  for (size_t at = 0; at < words.size(); at += std::strlen(words.data() + at) + 1) args.push_back(words.data() + at);
  args.push_back(nullptr);
  ::setenv(kRestarted, saved.c_str(), 1);
  ::setenv(kTunables, tunables.c_str(), 1);
  // The program's own path rather than /proc/self/exe, whose name would
  // become the process's name ("exe") in ps, top and the desktop.
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = '\0';
    if (std::strstr(self, " (deleted)") == nullptr) ::execv(self, args.data());
  }
  // Still here: the restart failed; go on with the plain heap as started.
  PutBackUserTunables(saved.c_str());
#endif
}

}  // namespace kip
