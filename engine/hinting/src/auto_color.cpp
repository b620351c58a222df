// The bridge to psautohint: font information as the library's keys, a
// glyph's outline as a path in the library's text form, and its answer (the
// path with hint sets where the hints change) read back into stems and a
// hint-replacement program.
//
// The library runs in a helper process (python3 -I), never inside the
// editor: its state and its failures stay there.  One helper serves a run
// (started on first use), one glyph at a time, under a time limit per
// glyph and a cap on the answer's size.  Answers are cached per run by
// font information and outline.  A batch (PsautohintBatch) runs several
// helpers at once for a pass over many glyphs: a thread per helper keeps
// a few requests in its pipe and files the answers by request, and the
// one-at-a-time helper takes them from there in the glyphs' order.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "kip/engine/child_spawn.h"
#include "kip/engine/glyph.h"
#include "kip/engine/glyph_parts.h"
#include "kip/engine/processors.h"
#include "kip/engine/hinting/autohint.h"
#include "autohint_internal.h"

extern char** environ;

namespace eng {

namespace {

// The helper: frames "<info bytes> <outline bytes>\n" + both texts in,
// "OK <n>\n" + answer or "ERR <n>\n" + reason out.  The library's own
// printing goes to the helper's stderr (closed), never into the frames;
// its log messages (a Python call for each of the many it makes per
// glyph) go to a builtin that drops them.  The helper never logs, so a
// stand-in for the logging module (the only thing the library asks of it
// is getLogger) spares each start that module's imports, half of it.
constexpr char kHelper[] = R"(import os, sys, types
out = os.fdopen(os.dup(1), 'wb')
os.dup2(2, 1)
class Quiet:
    debug = info = warning = error = staticmethod(len)
quiet = types.ModuleType('logging')
quiet.getLogger = lambda *names: Quiet
sys.modules['logging'] = quiet
from psautohint import hint_bez_glyph
inp = sys.stdin.buffer
while True:
    h = inp.readline()
    if not h:
        break
    a, b = (int(v) for v in h.split())
    info = inp.read(a).decode('latin-1')
    bez = inp.read(b).decode('latin-1')
    try:
        r, tag = hint_bez_glyph(info, bez, allow_edit=False).encode('latin-1', 'replace'), b'OK'
    except Exception as e:
        r, tag = str(e).replace('\n', ' ').encode('latin-1', 'replace'), b'ERR'
    out.write(tag + b' %d\n' % len(r) + r)
    out.flush()
)";

int64_t NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes all of data to a pipe with SIGPIPE held back on this thread.
bool WriteAll(int fd, const std::string& data, int64_t deadline) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) {
      ok = false;
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000))) < 0 && errno != EINTR) {
      ok = false;
      break;
    }
    if ((p.revents & (POLLERR | POLLHUP)) != 0) {
      ok = false;
      break;
    }
    if ((p.revents & POLLOUT) == 0) continue;
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!wasPending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

// Reads until `want` bytes are in buffer (or a line when want is 0).
bool ReadUntil(int fd, std::string* buffer, size_t want, int64_t deadline, size_t cap) {
  char chunk[65536];
  for (;;) {
    if (want == 0 ? buffer->find('\n') != std::string::npos : buffer->size() >= want) return true;
    if (buffer->size() > cap + 64) return false;
    const int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    buffer->append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

// --- the helper process ----------------------------------------------------------

PsautohintHelper::PsautohintHelper() : command{"/usr/bin/python3", "-I", "-c", kHelper} {}

PsautohintHelper::~PsautohintHelper() { Stop(); }

bool PsautohintHelper::Start(std::string* why) {
  int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    *why = std::strerror(errno);
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  SetChildSpawnAttributes(&attributes);
  std::vector<char*> args;
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = command.empty() ? ENOENT : ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (error != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    *why = std::string("the helper could not be started: ") + std::strerror(error);
    return false;
  }
  pid_ = pid;
  in_ = toChild[1];
  out_ = fromChild[0];
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
  ++started;
  return true;
}

void PsautohintHelper::Stop() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  in_ = out_ = -1;
  if (pid_ > 0) {
    // Closing its input ends a healthy helper; one that does not end
    // promptly is killed with its group.
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < 20 && !reaped; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped = true;
      else ::usleep(5000);
    }
    if (!reaped) {
      ::kill(-pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  pid_ = -1;
}

namespace {
// The reasons a helper's failure is given, the same whether one helper or a
// batch met it.
constexpr char kLate[] = "no answer within the time limit";
constexpr char kEnded[] = "the helper ended";
constexpr char kEndedOrGarbage[] = "the helper ended or answered garbage";
constexpr char kGarbage[] = "the helper answered garbage";
std::string TooLarge(size_t cap) { return "the helper's answer is larger than " + std::to_string(cap >> 20) + " MB"; }

// The head line of an answer ("OK <n>" or "ERR <n>"): false for garbage.
bool ReadHead(std::string_view head, bool* ok, size_t* length) {
  *ok = head.rfind("OK ", 0) == 0;
  if (!*ok && head.rfind("ERR ", 0) != 0) return false;
  const std::string_view digits = head.substr(*ok ? 3 : 4);
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), *length);
  return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

std::string Frame(const std::string& fontInfo, const std::string& outline) {
  return std::to_string(fontInfo.size()) + " " + std::to_string(outline.size()) + "\n" + fontInfo + outline;
}
}  // namespace

bool PsautohintHelper::Hint(const std::string& fontInfo, const std::string& outline, std::string* answer,
                            std::string* why) {
  const size_t key = std::hash<std::string>()(fontInfo) * 31 + std::hash<std::string>()(outline);
  for (size_t i = 0; i < cacheKeys_.size(); ++i)
    if (cacheKeys_[i] == key && cache_[i].first == fontInfo + '\0' + outline) {
      *answer = cache_[i].second;
      ++cached;
      return true;
    }
  if (failed_) {
    *why = "the helper failed earlier in this run";
    return false;
  }
  auto fail = [&](const std::string& reason) {
    *why = reason;
    failed_ = true;
    Stop();
    return false;
  };
  std::string text;
  int early = ahead != nullptr ? ahead->Take(fontInfo, outline, &text) : 0;
  if (early == 3) return fail(text);
  if (early == 0) {
    if (pid_ < 0 && !Start(why)) {
      failed_ = true;
      return false;
    }
    const int64_t deadline = NowMs() + timeoutMs;
    const std::string request = Frame(fontInfo, outline);
    std::string buffer;
    if (!WriteAll(in_, request, deadline)) return fail(NowMs() >= deadline ? kLate : kEnded);
    if (!ReadUntil(out_, &buffer, 0, deadline, answerCap)) return fail(NowMs() >= deadline ? kLate : kEndedOrGarbage);
    const size_t eol = buffer.find('\n');
    bool ok = false;
    size_t length = 0;
    if (!ReadHead(std::string_view(buffer.data(), eol), &ok, &length)) return fail(kGarbage);
    if (length > answerCap) return fail(TooLarge(answerCap));
    if (!ReadUntil(out_, &buffer, eol + 1 + length, deadline, answerCap + eol + 1))
      return fail(NowMs() >= deadline ? kLate : kEnded);
    if (buffer.size() != eol + 1 + length) return fail(kGarbage);
    text = buffer.substr(eol + 1);
    early = ok ? 1 : 2;
  }
  if (early == 2) {
    *why = "psautohint refused the glyph: " + text.substr(0, 200);
    return false;
  }
  *answer = std::move(text);
  // A small cache: the oldest half goes when it is full.
  if (cacheKeys_.size() >= 512) {
    cacheKeys_.erase(cacheKeys_.begin(), cacheKeys_.begin() + 256);
    cache_.erase(cache_.begin(), cache_.begin() + 256);
  }
  cacheKeys_.push_back(key);
  cache_.emplace_back(fontInfo + '\0' + outline, *answer);
  return true;
}

PsautohintHelper& ThreadPsautohintHelper() {
  thread_local PsautohintHelper helper;
  return helper;
}

// --- a batch of helpers ------------------------------------------------------------

namespace {
// Requests kept in one helper's pipe: enough to hide the round trip.
constexpr size_t kHeldPerHelper = 4;
}  // namespace

struct PsautohintBatch::Slot {
  std::string frame;  // the request as sent; emptied once sent
  std::string text;   // the answer or the reason
  // 0 waiting, 1 answered, 2 refused, 3 the helper failed on it, 4 left
  // unanswered (or no longer wanted)
  int state = 0;
};

struct PsautohintBatch::Worker {
  PsautohintHelper process;
  std::thread thread;
};

struct PsautohintBatch::State {
  std::mutex mutex;
  std::condition_variable work, done;
  std::deque<Slot> slots;
  std::unordered_map<std::string, size_t> byKey;  // info '\0' outline -> slot
  size_t next = 0;              // the first slot not yet sent
  size_t limit = SIZE_MAX;      // slots after it are not sent (a helper failed there)
  bool closing = false;
  int running = 0;
  size_t waitingFor = SIZE_MAX;  // the slot Take waits for: only its answer wakes it
  int timeoutMs = 10000;
  size_t answerCap = 4u << 20;
  int wake[2] = {-1, -1};  // readable once closing: ends every helper's wait
  std::vector<std::unique_ptr<Worker>> workers;
};

PsautohintBatch::PsautohintBatch(const PsautohintHelper& settings, int helpers) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.timeoutMs = settings.timeoutMs;
  s.answerCap = settings.answerCap;
  if (::pipe2(s.wake, O_CLOEXEC) != 0) s.wake[0] = s.wake[1] = -1;
  for (int i = 0; i < std::max(1, helpers); ++i) {
    auto worker = std::make_unique<Worker>();
    worker->process.command = settings.command;
    std::string why;
    // A helper that cannot start leaves its share to the others; with none
    // the requests stay unanswered and the caller's own helper meets the
    // same failure.
    if (!worker->process.Start(&why)) break;
    s.workers.push_back(std::move(worker));
  }
  helpersStarted = static_cast<int>(s.workers.size());
  s.running = helpersStarted;
  for (auto& worker : s.workers) worker->thread = std::thread(&PsautohintBatch::Serve, this, worker.get());
}

PsautohintBatch::~PsautohintBatch() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.closing = true;
  }
  s.work.notify_all();
  if (s.wake[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(s.wake[1], &byte, 1);
  }
  for (auto& worker : s.workers)
    if (worker->thread.joinable()) worker->thread.join();
  for (int fd : s.wake)
    if (fd >= 0) ::close(fd);
}

void PsautohintBatch::Add(const std::string& fontInfo, const std::string& outline) {
  State& s = *state_;
  std::string key = fontInfo + '\0' + outline;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.byKey.count(key) != 0) return;
    s.slots.emplace_back();
    s.slots.back().frame = Frame(fontInfo, outline);
    s.byKey.emplace(std::move(key), s.slots.size() - 1);
  }
  s.work.notify_one();
}

int PsautohintBatch::Take(const std::string& fontInfo, const std::string& outline, std::string* text) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  const auto found = s.byKey.find(fontInfo + '\0' + outline);
  if (found == s.byKey.end()) return 0;
  const size_t index = found->second;
  s.byKey.erase(found);
  Slot& slot = s.slots[index];
  // A slot past the failed one is never sent; with no helper running none
  // will answer.
  s.waitingFor = index;
  s.done.wait(lock, [&] { return slot.state != 0 || s.running == 0 || (index >= s.next && index > s.limit); });
  s.waitingFor = SIZE_MAX;
  const int state = slot.state;
  *text = std::move(slot.text);
  slot.text = std::string();
  slot.frame = std::string();
  slot.state = 4;
  return state == 4 ? 0 : state;
}

void PsautohintBatch::Trim(size_t keep) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.slots.size() <= keep) return;
  const size_t before = s.slots.size() - keep;
  for (auto it = s.byKey.begin(); it != s.byKey.end();) {
    if (it->second < before) {
      Slot& slot = s.slots[it->second];
      if (it->second >= s.next) slot.state = 4;  // not sent: never will be
      slot.frame = std::string();
      slot.text = std::string();
      it = s.byKey.erase(it);
    } else {
      ++it;
    }
  }
}

// One helper's thread: sends the next unsent requests while fewer than
// kHeldPerHelper are in its pipe, files each answer under the request it
// answers (the helper answers in order), and on a failure blames the
// request at the head of its pipe.
void PsautohintBatch::Serve(Worker* worker) {
  State& s = *state_;
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, nullptr);  // a write to an ended helper fails with EPIPE
  PsautohintHelper& helper = worker->process;
  std::deque<size_t> held;
  std::string out, in;
  size_t outAt = 0, inAt = 0;
  int64_t deadline = 0;
  bool writeFailed = false;
  // Ends the thread: the head request blamed with `reason` (none when the
  // batch closes), the others in the pipe left unanswered.
  auto finish = [&](const char* reason, const std::string& detail = {}) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      for (size_t k = 0; k < held.size(); ++k) {
        Slot& slot = s.slots[held[k]];
        if (k == 0 && reason != nullptr) {
          slot.state = 3;
          slot.text = detail.empty() ? std::string(reason) : detail;
          s.limit = std::min(s.limit, held[0]);
        } else if (slot.state == 0) {
          slot.state = 4;
        }
      }
      --s.running;
    }
    s.done.notify_all();
    s.work.notify_all();
    helper.Stop();
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      for (;;) {
        if (s.closing) break;
        while (held.size() < kHeldPerHelper && s.next < s.slots.size() && s.next <= s.limit) {
          Slot& slot = s.slots[s.next];
          if (slot.state == 0) {
            if (held.empty()) deadline = NowMs() + s.timeoutMs;
            held.push_back(s.next);
            out += slot.frame;
            slot.frame = std::string();
          }
          ++s.next;
        }
        if (!held.empty() || s.next > s.limit) break;
        s.work.wait(lock);
      }
      if (held.empty() || s.closing) {
        lock.unlock();
        finish(nullptr);
        return;
      }
    }
    const int64_t now = NowMs();
    if (now >= deadline) return finish(kLate);
    pollfd p[3] = {{helper.out_, POLLIN, 0},
                   {outAt < out.size() && !writeFailed ? helper.in_ : -1, POLLOUT, 0},
                   {s.wake[0], POLLIN, 0}};
    // While there is room in the pipe, look again soon for requests added
    // since.
    const int64_t wait = held.size() < kHeldPerHelper ? 2 : std::min<int64_t>(deadline - now, 1000);
    const int r = ::poll(p, 3, static_cast<int>(std::min<int64_t>(wait, deadline - now)));
    if (r < 0 && errno != EINTR) return finish(kEnded);
    if (r <= 0) continue;
    // A helper that stops reading has ended or is about to: what it
    // answered before is still read, and its end (or the time limit) is
    // met on the answer side.
    if ((p[1].revents & (POLLERR | POLLHUP)) != 0) writeFailed = true;
    if ((p[1].revents & POLLOUT) != 0 && !writeFailed) {
      const ssize_t n = ::write(helper.in_, out.data() + outAt, out.size() - outAt);
      if (n < 0 && errno != EINTR && errno != EAGAIN) writeFailed = true;
      if (n > 0) outAt += static_cast<size_t>(n);
      if (outAt == out.size()) {
        out.clear();
        outAt = 0;
      }
    }
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char chunk[65536];
      const ssize_t n = ::read(helper.out_, chunk, sizeof chunk);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        const bool inHead = in.find('\n', inAt) == std::string::npos;
        return finish(inHead ? kEndedOrGarbage : kEnded);
      }
      if (n > 0) in.append(chunk, static_cast<size_t>(n));
      // Every whole answer in what arrived.
      for (;;) {
        const size_t eol = in.find('\n', inAt);
        if (eol == std::string::npos) {
          if (in.size() - inAt > s.answerCap + 64) return finish(kEndedOrGarbage);
          break;
        }
        bool ok = false;
        size_t length = 0;
        if (held.empty() || !ReadHead(std::string_view(in.data() + inAt, eol - inAt), &ok, &length))
          return finish(kGarbage);
        if (length > s.answerCap) return finish(kGarbage, TooLarge(s.answerCap));
        if (in.size() - (eol + 1) < length) break;
        bool awaited = false;
        {
          std::lock_guard<std::mutex> lock(s.mutex);
          Slot& slot = s.slots[held.front()];
          if (slot.state == 0) {
            slot.state = ok ? 1 : 2;
            slot.text.assign(in, eol + 1, length);
          }
          awaited = s.waitingFor == held.front();
        }
        if (awaited) s.done.notify_all();
        held.pop_front();
        deadline = NowMs() + s.timeoutMs;
        inAt = eol + 1 + length;
        if (inAt == in.size()) {
          in.clear();
          inAt = 0;
        }
      }
      if (inAt > (1u << 20)) {
        in.erase(0, inAt);
        inAt = 0;
      }
    }
  }
}

int PsautohintHelperCount(size_t requests) {
  const int cpus = UsableProcessorCount();
  // A helper's start (an interpreter and the library's import, about as
  // much CPU as a few hundred glyphs) is worth it only with that much work.
  const size_t byWork = (requests + 255) / 256;
  return static_cast<int>(std::clamp<size_t>(std::min<size_t>(static_cast<size_t>(std::max(cpus, 1)), byWork), 1, 8));
}

// --- the outline in the library's text form ------------------------------------------

namespace {

// The path of one master; nodes[k] is the node of path element k.
std::string PathText(const GLYPH* glyph, int master, const std::string& name, std::vector<int32_t>* nodes) {
  std::string out;
  out.reserve(name.size() + 16 + static_cast<size_t>(glyph->Count()) * 24);
  out += "% ";
  out += name;
  out += "\nsc\n";
  const int masters = glyph->Masters();
  bool open = false;
  auto number = [&out](int v) {
    char digits[8];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
  };
  for (int i = 0; i < glyph->Count(); ++i) {
    const NODE* n = glyph->GetNode(i);
    if (n == nullptr) break;
    auto pt = [&](int k) {
      const SPOINT* p = n->PointAt(masters, master, k);
      number(p->x);
      out += ' ';
      number(p->y);
    };
    switch (n->Type()) {
      case kNodeMove:
        if (open) out += "cp\n";
        pt(0);
        out += " mt\n";
        open = true;
        break;
      case kNodeLine:
        if (!open) continue;
        pt(0);
        out += " dt\n";
        break;
      case kNodeCurve:
        if (!open) continue;
        pt(1);
        out += ' ';
        pt(2);
        out += ' ';
        pt(0);
        out += " ct\n";
        break;
      default:
        continue;
    }
    if (nodes != nullptr) nodes->push_back(i);
  }
  if (open) out += "cp\n";
  out += "ed\n";
  return out;
}

// A plain decimal ("-12", "340.25") of at most 15 digits, read in
// integers: its whole part, its sign and whether its fraction is nonzero.
// Such a number's nearest double is never an integer it is not, so its
// floor is the one the double would give.  Anything else (exponents, more
// digits, a lone sign or point) returns false and is left to the full
// conversion.
bool PlainDecimal(std::string_view word, int64_t* whole, bool* negative, bool* fraction) {
  size_t i = 0;
  *negative = word[0] == '-';
  if (*negative) ++i;
  *whole = 0;
  *fraction = false;
  int digits = 0;
  const size_t wholeStart = i;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
    // Leading zeros are no digits of the value; past 15 the full
    // conversion takes over (and the sum never overflows).
    if (*whole != 0 || word[i] != '0') ++digits;
    if (digits > 15) return false;
    *whole = *whole * 10 + (word[i] - '0');
    ++i;
  }
  if (i == wholeStart) return false;
  if (i < word.size() && word[i] == '.') {
    ++i;
    const size_t fractionStart = i;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
      *fraction = *fraction || word[i] != '0';
      ++digits;
      ++i;
    }
    if (i == fractionStart) return false;
  }
  return i == word.size() && digits <= 15;
}

bool ParseNumber(std::string_view word, int32_t* value) {
  if (word.empty()) return false;
  // The helper's answers are mostly such plain numbers: converting them
  // without the locale-guarded library conversion is most of the saving.
  int64_t whole = 0;
  bool negative = false, fraction = false;
  if (PlainDecimal(word, &whole, &negative, &fraction)) {
    // |d| > 1e6 as the full conversion checks it.
    if (whole > 1000000 || (whole == 1000000 && fraction)) return false;
    *value = static_cast<int32_t>(negative ? -whole - (fraction ? 1 : 0) : whole);
    return true;
  }
  double d = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), d);
  if (r.ec != std::errc() || r.ptr != word.data() + word.size() || !std::isfinite(d) || std::fabs(d) > 1e6) return false;
  *value = static_cast<int32_t>(std::floor(d));
  return true;
}

struct PendingHint {
  char type;
  int32_t a, b;
};

}  // namespace

std::string PsautohintPath(const GLYPH* glyph, int master, const std::string& name, std::vector<int32_t>* nodes) {
  return PathText(glyph, master, name, nodes);
}

std::string BezFromGlyph(const GLYPH* glyph, int master, const std::string& name) {
  if (glyph == nullptr || glyph->Count() == 0 || glyph->HasQuadraticPoints()) return {};
  return PathText(glyph, std::clamp(master, 0, glyph->Masters() - 1), name, nullptr);
}

bool CAutoColor::ReadAnswer(const std::string& answer, std::vector<HINTSETRECORD>* records,
                            std::vector<int32_t>* setStarts, int32_t* elements, int* dropped) {
  records->clear();
  setStarts->clear();
  *elements = 0;
  std::vector<PendingHint> pending;
  bool outline = false, inSet = false, haveSet = false;
  size_t previousFirst = 0, previousCount = 0;
  // A set collected: sorted (largest type letter first, then the lower
  // edge), dropped when it repeats the set before it.
  auto collect = [&]() {
    std::stable_sort(pending.begin(), pending.end(), [](const PendingHint& x, const PendingHint& y) {
      if (x.type != y.type) return x.type > y.type;
      return std::min(x.a, x.a + x.b) < std::min(y.a, y.a + y.b);
    });
    const size_t first = records->size();
    for (const PendingHint& h : pending) {
      if (records->size() >= static_cast<size_t>(kMaxHintRecords)) {
        ++*dropped;
        continue;
      }
      HINTSETRECORD r;
      r.vertical = h.type == 'y' || h.type == 'm' ? 1 : 0;
      r.position = h.a;
      r.width = h.b;
      records->push_back(r);
    }
    pending.clear();
    const size_t count = records->size() - first;
    if (count == 0) return;
    if (haveSet && count == previousCount) {
      bool same = true;
      for (size_t k = 0; k < count && same; ++k) {
        const HINTSETRECORD& x = (*records)[first + k];
        const HINTSETRECORD& y = (*records)[previousFirst + k];
        same = x.vertical == y.vertical && x.position == y.position && x.width == y.width;
      }
      if (same) {
        records->resize(first);
        return;
      }
    }
    (*records)[first].count = static_cast<int16_t>(count);
    (*records)[first].differs = haveSet ? 1 : 0;
    setStarts->push_back(*elements);
    previousFirst = first;
    previousCount = count;
    haveSet = true;
  };
  size_t at = 0;
  bool ended = false;
  std::vector<std::string_view> words;
  std::vector<int32_t> numbers;
  while (at < answer.size()) {
    size_t end = answer.find('\n', at);
    if (end == std::string::npos) end = answer.size();
    std::string_view line(answer.data() + at, end - at);
    at = end + 1;
    if (const size_t c = line.find('%'); c != std::string_view::npos) line = line.substr(0, c);
    words.clear();
    for (size_t p = 0; p < line.size();) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
      const size_t s = p;
      while (p < line.size() && line[p] != ' ' && line[p] != '\t' && line[p] != '\r') ++p;
      if (p > s) words.push_back(line.substr(s, p - s));
    }
    size_t w = 0;
    numbers.clear();
    while (w < words.size()) {
      const std::string_view word = words[w++];
      int32_t v = 0;
      if (ParseNumber(word, &v)) {
        numbers.push_back(v);
        if (numbers.size() > 6) return false;
        continue;
      }
      if (word == "rb" || word == "ry" || word == "rv" || word == "rm") {
        if (numbers.size() != 2) return false;
        pending.push_back({word[1], numbers[0], numbers[1]});
        numbers.clear();
        continue;
      }
      if (!numbers.empty() && word != "mt" && word != "dt" && word != "ct" && word != "rmt" && word != "rdt" &&
          word != "rct" && word != "flx")
        return false;
      if (word == "sc") {
        if (outline) return false;
        outline = true;
        collect();  // the initial set
      } else if (word == "beginsubr" || word == "snc") {
        inSet = true;
      } else if (word == "endsubr" || word == "enc") {
        inSet = false;
      } else if (word == "newcolors") {
        if (!outline) return false;
        collect();
      } else if (word == "mt" || word == "dt" || word == "rmt" || word == "rdt") {
        if (!outline || numbers.size() != 2) return false;
        ++*elements;
        numbers.clear();
      } else if (word == "ct" || word == "rct") {
        if (!outline || numbers.size() != 6) return false;
        ++*elements;
        numbers.clear();
      } else if (word == "cp") {
      } else if (word == "ed") {
        ended = true;
      } else if (word == "preflx1" || word == "preflx2" || word == "flx") {
        numbers.clear();
      } else {
        return false;
      }
    }
    if (!numbers.empty()) return false;
  }
  (void)inSet;
  return outline && ended;
}

// --- font information ------------------------------------------------------------------

namespace {
constexpr const char* kKeys[] = {"OrigEmSqUnits",     "FontName",          "BaselineOvershoot", "BaselineYCoord",
                                 "FlexOK",            "LcHeight",          "LcOvershoot",       "CapHeight",
                                 "CapOvershoot",      "AscenderHeight",    "AscenderOvershoot", "FigHeight",
                                 "FigOvershoot",      "DescenderHeight",   "DescenderOvershoot", "Baseline5",
                                 "Baseline5Overshoot", "SuperiorBaseline", "SuperiorOvershoot", "DominantV",
                                 "StemSnapV",         "DominantH",         "StemSnapH",         "VCounterChars",
                                 "HCounterChars"};
}  // namespace

CAutoColor::CAutoColor(const int16_t (*zones)[2], int zoneCount, const int16_t (*otherZones)[2], int otherCount,
                       const int16_t* stemsH, int stemHCount, const int16_t* stemsV, int stemVCount, int unitsPerEm,
                       uint32_t flags, PsautohintHelper* helper)
    : flags_(flags), helper_(helper) {
  for (const char* k : kKeys) keys_.emplace_back(k, "");
  SetInt("OrigEmSqUnits", unitsPerEm);
  Set("FontName", "Anonymous");
  Set("FlexOK", "false");
  if (zones != nullptr && zoneCount > 0) {
    SetInt("BaselineOvershoot", zones[0][0]);
    SetInt("BaselineYCoord", zones[0][1]);
    if (zoneCount >= 2) {
      SetInt("LcHeight", zones[1][0]);
      SetInt("LcOvershoot", zones[1][1] - zones[1][0]);
    }
    if (zoneCount < 3) {
      SetInt("CapOvershoot", 0);
    } else {
      SetInt("CapHeight", zones[2][0]);
      SetInt("CapOvershoot", zones[2][1] - zones[2][0]);
    }
    if (zoneCount >= 4) {
      SetInt("AscenderHeight", zones[3][0]);
      SetInt("AscenderOvershoot", zones[3][1] - zones[3][0]);
    }
    if (zoneCount >= 5) {
      SetInt("FigHeight", zones[4][0]);
      SetInt("FigOvershoot", zones[4][1] - zones[4][0]);
    }
  } else {
    SetInt("BaselineOvershoot", -250);
    SetInt("BaselineYCoord", -250);
    SetInt("CapHeight", 1100);
    SetInt("AscenderHeight", 1100);
  }
  if (otherZones != nullptr && otherCount > 0) {
    SetInt("DescenderHeight", otherZones[0][1]);
    SetInt("DescenderOvershoot", otherZones[0][0] - otherZones[0][1]);
    if (otherCount >= 2) {
      SetInt("Baseline5", otherZones[1][1]);
      SetInt("Baseline5Overshoot", otherZones[1][0] - otherZones[1][1]);
    }
    if (otherCount >= 3) {
      SetInt("SuperiorBaseline", otherZones[2][1]);
      SetInt("SuperiorOvershoot", otherZones[2][0] - otherZones[2][1]);
    }
  }
  auto list = [](const int16_t* v, int n) {
    std::string s = "[";
    for (int i = 0; v != nullptr && i < n; ++i) s += std::to_string(v[i]) + " ";
    return s + "]";
  };
  Set("DominantH", list(stemsH, stemHCount));
  Set("StemSnapH", list(stemsH, stemHCount));
  Set("DominantV", list(stemsV, stemVCount));
  Set("StemSnapV", list(stemsV, stemVCount));
  if (helper_ == nullptr) {
    ownHelper_ = std::make_unique<PsautohintHelper>();
    helper_ = ownHelper_.get();
  }
  for (const auto& [k, v] : keys_)
    if (!v.empty()) info_ += k + " " + v + "\n";
}

CAutoColor::~CAutoColor() = default;

void CAutoColor::Set(const std::string& key, const std::string& value) {
  for (auto& [k, v] : keys_)
    if (k == key) v = value;
}
void CAutoColor::SetInt(const std::string& key, int value) { Set(key, std::to_string(value)); }

std::string CAutoColor::Key(const std::string& key) const {
  for (const auto& [k, v] : keys_)
    if (k == key) return v;
  return {};
}

std::string CAutoColor::FontInfoText() const { return info_; }

int CAutoColor::Run(int master, GLYPH* glyph) {
  why.clear();
  if (glyph == nullptr) return -1;
  const int m = std::max(0, std::min(glyph->Masters() - 1, master));
  std::vector<int32_t> nodes;
  const std::string name = glyph->GetName() != nullptr && *glyph->GetName() ? glyph->GetName() : "glyph";
  const std::string path = PathText(glyph, m, name, &nodes);
  if (nodes.empty()) return 0;
  std::string answer;
  if (!helper_->Hint(info_, path, &answer, &why)) return -1;
  std::vector<HINTSETRECORD> records;
  std::vector<int32_t> starts;
  int32_t elements = 0;
  if (!ReadAnswer(answer, &records, &starts, &elements, &recordsDropped)) {
    why = "psautohint's answer does not read";
    return -1;
  }
  // Markers name nodes through the path elements sent; an answer whose
  // path differs keeps its stems and gets its program rebuilt.
  const bool mapped = elements == static_cast<int32_t>(nodes.size());
  const int masters = glyph->Masters();
  auto work = std::make_unique<GLYPHHINTS>(masters);
  if ((flags_ & 2) != 0 && glyph->hints != nullptr) work->Assign(glyph->hints);
  DYNARRAY<HINTREPL>& program = work->Replacement();
  if ((flags_ & 2) == 0) program.RemoveAll();
  bool replaced = false;
  size_t set = 0;
  for (size_t i = 0; i < records.size();) {
    const int count = std::max<int>(1, records[i].count);
    if (records[i].differs != 0 && records[i].count > 0) {
      const int32_t element = set < starts.size() ? starts[set] : 0;
      const int32_t node = mapped && element >= 0 && element < static_cast<int32_t>(nodes.size()) ? nodes[element] : element;
      const HINTREPL marker{255, node};
      program.Append(&marker);
      replaced = true;
    }
    for (int k = 0; k < count && i < records.size(); ++k, ++i) {
      const HINTSETRECORD& r = records[i];
      HINT row[16] = {};
      for (int mm = 0; mm < masters; ++mm)
        row[mm] = HINT{static_cast<int16_t>(std::clamp(r.position, -32768, 32767)),
                       static_cast<int16_t>(std::clamp(r.width, -32768, 32767))};
      const int kind = r.vertical ? 2 : 1;
      int index = work->FindHint(kind, row);
      if (index < 0) {
        DYNARRAY<HINT>& list = r.vertical ? work->Vertical() : work->Horizontal();
        list.Append(row);
        index = list.Count() - 1;
      }
      const HINTREPL entry{static_cast<int16_t>(kind), index};
      program.Append(&entry);
    }
    ++set;
  }
  if (!replaced || program.Count() < 2 || !mapped) program.RemoveAll();
  if (glyph->hints == nullptr) glyph->hints = new GLYPHHINTS(masters);
  glyph->hints->Assign(work.get());
  if (!mapped && glyph->HintsOverlap()) FixHintOverlaps(glyph);
  return 0;
}

}  // namespace eng
