// Writing an 'EPAR' table into the CFF font of member 0 of
// NotoSansCJK-Regular.ttc (about 16 MB) and importing it back, beside
// fontTools doing the same jobs in the same run (fonttools_peer.py).
//
// Each job also reports "peak_MB": for ours, the memory one run adds at its
// peak (in a child whose high-water mark is reset first); for fontTools, the
// whole Python process's peak.  The fontTools jobs report "ratio":
// fontTools' time over ours.  Our write includes syncing the new file to
// disk; fontTools' save does not sync.
//
// The font comes from KIP_FONT_ROOT (default /usr/share/fonts), extracted
// once by extract_cjk_member.py into the temporary folder.  A smoke run
// works on the small NimbusSans-Regular.otf instead (nothing extracted), one
// iteration each, without the peak measurement.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/smoke.h"
#include "kip/epar/manager.h"
#include "kip/epar/password.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path font;   // the extracted OTF
  fs::path table;  // the 'EPAR' table the jobs add
  fs::path work;   // the font each write job rewrites
  bool ok = false;
};

epar::SmartPtr<epar::Document> Abstract() {
  using namespace epar;
  SmartPtr<Document> d = Document::Create(1);
  SmartPtr<Section> s = Section::Create(kPermissions, kind::COMPRESSION);
  s->SetValue(value::NONE);
  d->AddSection(s);
  s = Section::Create(kInformations, kind::FULL_EULA_URL);
  s->SetString(UString::FromUtf8("https://example.com/eula"), kEnglish);
  s->SetString(UString::FromUtf8("\xE4\xBD\xBF\xE7\x94\xA8\xE8\xA8\xB1\xE8\xAB\xBE"), 1041);
  d->AddSection(s);
  return d;
}

const Setup& GetSetup() {
  static const Setup setup = [] {
    Setup s;
    const char* root = std::getenv("KIP_FONT_ROOT");
    const fs::path fonts = root != nullptr && *root != '\0' ? root : "/usr/share/fonts";
    const fs::path ttc = fonts / "opentype" / "noto" / "NotoSansCJK-Regular.ttc";
    const bool smoke = kip::bench::SmokeRun();
    const fs::path dir = fs::temp_directory_path() / (smoke ? "kip_epar_bench_smoke" : "kip_epar_bench");
    fs::create_directories(dir);
    s.font = smoke ? fonts / "opentype" / "urw-base35" / "NimbusSans-Regular.otf" : dir / "NotoSansCJK-Regular-0.otf";
    s.table = dir / "abstract.epar";
    s.work = dir / "work.otf";
    if (smoke && !fs::exists(s.font)) {
      std::fprintf(stderr, "%s is missing (fonts-urw-base35)\n", s.font.c_str());
      return s;
    }
    if (!fs::exists(s.font)) {
      const std::string command = "/usr/bin/python3 '" KIP_EPAR_BENCH_DIR "/extract_cjk_member.py' '" +
                                  ttc.string() + "' '" + s.font.string() + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot extract member 0 of %s (fonts-noto-cjk, python3-fonttools)\n", ttc.c_str());
        return s;
      }
    }
    fs::remove(s.table);
    s.ok = epar::EPARManager::Instance().WriteToFile(s.table.c_str(), Abstract(), nullptr) == epar::kSuccess;
    return s;
  }();
  return setup;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return 0;
}

// Runs `job` once in a child whose high-water mark is reset first: the
// memory the job adds at its peak, in MB.
template <class Job>
double ChildPeakMb(Job job) {
  int pipes[2];
  if (::pipe(pipes) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // Free heap the parent left behind would hide the job's own memory.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS");
    job();
    const double mb = static_cast<double>(StatusKb("VmHWM") - before) / 1024.0;
    (void)!::write(pipes[1], &mb, sizeof mb);
    ::_exit(0);
  }
  ::close(pipes[1]);
  double mb = -1;
  if (::read(pipes[0], &mb, sizeof mb) != sizeof mb) mb = -1;
  ::close(pipes[0]);
  ::waitpid(child, nullptr, 0);
  return mb;
}

// Runs a command in a child; its output and its peak memory in MB.
std::string RunPeer(const std::string& command, double* peakMb) {
  int pipes[2];
  if (::pipe(pipes) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipes[1], 1);
    ::close(pipes[0]);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipes[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipes[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(pipes[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (peakMb != nullptr) *peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return out;
}

double g_writeSeconds = 0;
double g_importSeconds = 0;

void BM_WriteToFile(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no font");
  epar::SmartPtr<epar::Document> d = Abstract();
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(s.font, s.work, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (epar::EPARManager::Instance().WriteToFile(s.work.c_str(), d, nullptr) != epar::kSuccess)
      return state.SkipWithError("WriteToFile failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  g_writeSeconds = total / static_cast<double>(state.iterations());
  if (kip::bench::SmokeRun()) return;
  fs::copy_file(s.font, s.work, fs::copy_options::overwrite_existing);
  state.counters["peak_MB"] = ChildPeakMb([&] { epar::EPARManager::Instance().WriteToFile(s.work.c_str(), d, nullptr); });
}
BENCHMARK(BM_WriteToFile)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

void BM_ImportFile(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no font");
  fs::copy_file(s.font, s.work, fs::copy_options::overwrite_existing);
  if (epar::EPARManager::Instance().WriteToFile(s.work.c_str(), Abstract(), nullptr) != epar::kSuccess)
    return state.SkipWithError("WriteToFile failed");
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    epar::SmartPtr<epar::Document> d;
    if (epar::EPARManager::Instance().ImportFile(s.work.c_str(), &d) != epar::kSuccess)
      return state.SkipWithError("ImportFile failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  g_importSeconds = total / static_cast<double>(state.iterations());
  if (kip::bench::SmokeRun()) return;
  state.counters["peak_MB"] = ChildPeakMb([&] {
    epar::SmartPtr<epar::Document> d;
    epar::EPARManager::Instance().ImportFile(s.work.c_str(), &d);
  });
}
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

void Peer(benchmark::State& state, const std::string& arguments, double ours) {
  const Setup& s = GetSetup();
  if (!s.ok) return state.SkipWithError("no font");
  const std::string command = "/usr/bin/python3 '" KIP_EPAR_BENCH_DIR "/fonttools_peer.py' " + arguments;
  for (auto _ : state) {
    double peak = 0;
    const double seconds = std::atof(RunPeer(command, &peak).c_str());
    if (seconds <= 0) return state.SkipWithError("fontTools failed");
    state.SetIterationTime(seconds);
    state.counters["peak_MB"] = peak;
    if (ours > 0) state.counters["ratio"] = seconds / ours;
  }
}

void BM_FontTools_AddTable(benchmark::State& state) {
  const Setup& s = GetSetup();
  Peer(state, "write '" + s.font.string() + "' '" + s.table.string() + "' '" + (s.work.string() + ".ft") + "' 1",
       g_writeSeconds);
}
BENCHMARK(BM_FontTools_AddTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FontTools_ReadTable(benchmark::State& state) {
  const Setup& s = GetSetup();
  Peer(state, "read '" + s.work.string() + "' 1", g_importSeconds);
}
BENCHMARK(BM_FontTools_ReadTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
