// The psautohint helper process of one autohinting run: python3 -I with a
// small script that reads framed requests on its standard input ("I n" the
// font information, "G n" a glyph's outline text, n bytes each) and writes
// framed answers ("A n" the hinted text, "F n" a refusal).  One socket
// carries both ways (a dead helper gives an error, never SIGPIPE).  Each
// answer has a time limit; an answer past the size limit, late or not
// framed ends the helper for the rest of the run.
#include "autohint_internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

// Sends glyph outlines to a child process and returns its hinted text, one request at a time. Hint
// looks in its cache first, starts the child on first need, sends the font information only when
// it differs from the last sent, then reads one framed answer through a byte buffer. One deadline
// covers both sending and reading. Transport and framing errors stop the child, and Start makes no
// second attempt, so later uncached glyphs fail at once.
extern char** environ;

namespace eng {

namespace {

// The real output is moved to a private descriptor and descriptor 1 is pointed at stderr, so
// anything the library prints cannot land between frames. Latin-1 maps bytes to characters one to
// one, which keeps the lengths in the frames exact.
constexpr char kScript[] = R"(import os, sys
out = os.fdopen(os.dup(1), 'wb')
os.dup2(2, 1)
inp = os.fdopen(os.dup(0), 'rb')
from psautohint import hint_bez_glyph
info = ''
while True:
    head = inp.readline()
    if not head:
        break
    kind, n = head.split()
    data = inp.read(int(n)).decode('latin-1')
    if kind == b'I':
        info = data
        continue
    try:
        b = hint_bez_glyph(info, data, allow_edit=False).encode('latin-1', 'replace')
        out.write(b'A %d\n' % len(b) + b)
    except Exception as e:
        b = str(e).replace('\n', ' ').encode('latin-1', 'replace')[:500]
        out.write(b'F %d\n' % len(b) + b)
    out.flush()
)";

constexpr size_t kAnswerCap = 4 * 1024 * 1024;

// The helper command and time limit tests set; guarded, read at spawn.
std::mutex gTestMutex;
std::vector<std::string> gTestCommand;
int gTimeoutSeconds = 10;

}  // namespace

void CAutoColor::SetHelperCommandForTests(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> lock(gTestMutex);
  gTestCommand = argv;
}

void CAutoColor::SetGlyphTimeoutForTests(int seconds) {
  std::lock_guard<std::mutex> lock(gTestMutex);
  gTimeoutSeconds = seconds > 0 ? seconds : 10;
}

CAutoColor::Helper::~Helper() { Stop(); }

// Closing comes before waiting, since the end of input is what makes the script leave its loop.
// Both members are reset to -1, so a repeated call does nothing.
void CAutoColor::Helper::Stop() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (pid_ > 0) {
    // The helper ends at the closed input; one that does not is killed.
    for (int i = 0; i < 20; ++i) {
      // Twenty tries 10 ms apart give the child about 200 ms; a successful waitpid also reaps it,
      // so no zombie remains.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

bool CAutoColor::Helper::Start() {
  if (started_) return socket_ >= 0;
  // Set before any step that can fail, so a failed start is remembered too.
  started_ = true;
  std::vector<std::string> argv;
  {
    std::lock_guard<std::mutex> lock(gTestMutex);
    argv = gTestCommand;
    timeoutSeconds_ = gTimeoutSeconds;
  }
  if (argv.empty()) argv = {"/usr/bin/python3", "-I", "-c", kScript};
  if (::access(argv[0].c_str(), X_OK) != 0) {
    error_ = argv[0] + " is missing";
    return false;
  }
  int pair[2];
  // Close-on-exec drops both original ends in the child, which keeps only the copies made on 0 and
  // 1. If it held the parent's end as well, it would not see the input close.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error_ = std::string("no socket for the helper: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // These pointers lead into argv's strings, so argv must stay unchanged until the spawn.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // The error number is the return value, hence strerror(rc) below. The child's end is then closed
  // here in either case; left open, it would hide the child's death from recv.
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (rc != 0) {
    ::close(pair[0]);
    error_ = argv[0] + " could not be started: " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  socket_ = pair[0];
  return true;
}

bool CAutoColor::Helper::Fail(const std::string& why) {
  error_ = why;
  Stop();
  return false;
}

bool CAutoColor::Helper::Send(const std::string& bytes, std::chrono::steady_clock::time_point deadline) {
  size_t at = 0;
  while (at < bytes.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail("psautohint did not answer in time");
    pollfd p{socket_, POLLOUT, 0};
    // Waits in slices of at most a second and then recomputes the time left: with 2500 ms
    // remaining, 1000, 1000 and 500.
    const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    // Without MSG_DONTWAIT a large request could block past the deadline once the socket buffer is
    // full. A partial send just moves at forward.
    const ssize_t n = ::send(socket_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return Fail("psautohint stopped");
    at += static_cast<size_t>(n);
  }
  return true;
}

// Bytes read beyond count stay in buffer_ for the next call, so fetching the head one byte at a
// time does not cost a system call per byte.
bool CAutoColor::Helper::Receive(size_t count, std::string* out, std::chrono::steady_clock::time_point deadline) {
  while (buffer_.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Fail("psautohint did not answer in time");
    pollfd p{socket_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return Fail("psautohint stopped");
    buffer_.append(chunk, static_cast<size_t>(n));
    // The 64 extra bytes leave room for the frame head beside a body of the largest size.
    if (buffer_.size() > kAnswerCap + 64) return Fail("psautohint's answer is too long");
  }
  out->assign(buffer_, 0, count);
  buffer_.erase(0, count);
  return true;
}

int CAutoColor::Helper::Hint(const std::string& info, const std::string& outline, std::string* answer) {
  // The separator keeps pairs such as "ab" + "c" and "a" + "bc" from sharing a key.
  const std::string key = info + '\x01' + outline;
  if (auto it = cache_.find(key); it != cache_.end()) {
    ++cacheHits_;
    *answer = it->second;
    return 0;
  }
  if (!Start() || socket_ < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
  std::string request;
  if (info != sentInfo_) request += "I " + std::to_string(info.size()) + "\n" + info;
  request += "G " + std::to_string(outline.size()) + "\n" + outline;
  if (!Send(request, deadline)) return -1;
  // Recorded only after the whole request went out. The script keeps the information for later
  // glyphs and sends no answer to it, so one answer is due per request.
  sentInfo_ = info;
  // The frame head: one letter, a blank, a length, a line end.
  std::string head;
  for (;;) {
    std::string c;
    if (!Receive(1, &c, deadline)) return -1;
    if (c == "\n") break;
    head += c;
    if (head.size() > 16) return Fail("psautohint answered what does not read");
  }
  // The shortest head that passes is like "A 0". Fail returns false, so these conditionals yield
  // -1.
  if (head.size() < 3 || (head[0] != 'A' && head[0] != 'F') || head[1] != ' ')
    return Fail("psautohint answered what does not read") ? 0 : -1;
  size_t length = 0;
  for (size_t i = 2; i < head.size(); ++i) {
    if (head[i] < '0' || head[i] > '9') return Fail("psautohint answered what does not read") ? 0 : -1;
    length = length * 10 + static_cast<size_t>(head[i] - '0');
    // Checked after each digit, so length cannot overflow: 4194305 is refused at its last digit,
    // one above the limit of 4194304.
    if (length > kAnswerCap) return Fail("psautohint's answer is too long") ? 0 : -1;
  }
  std::string body;
  if (!Receive(length, &body, deadline)) return -1;
  // A refusal leaves the stream in step and the child running, hence 1 and not -1. It is not
  // cached, so the same glyph would be sent again.
  if (head[0] == 'F') {
    glyphError_ = body;
    return 1;
  }
  cache_.emplace(key, body);
  *answer = std::move(body);
  return 0;
}

}  // namespace eng
