// Saving and reopening native documents (FontWriteDB through its temporary
// file, fsync and rename; FontRW::FontRead of the file) of DejaVu Sans and of
// the CJK model (the first 32,767 glyphs of NotoSansCJK member 0), beside
// FontForge saving and reopening .sfd files of the same fonts in the same run
// (counters "fontforge_ms" and "ratio" = our wall time / FontForge's;
// "cpu_ms", "fontforge_cpu_ms" and "ratio_cpu" the same in CPU time, which a
// loaded machine disturbs less).  "bytes"
// is the size of the saved document.  Smoke runs (KIP_BENCH_SMOKE) save the
// ten-glyph fixture font and the 40-glyph model and leave FontForge out.
// KIP_BENCH_KEEP=<folder> saves the documents there (to compare the bytes of
// two programs' saves).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cjk_outlines.h"
#include "common/program_heap.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/native_document.h"
#include "kip/formats/truetype.h"
#include "kip/model/model.h"
#include "kip/model/model_services.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/runtime_classes.h"
#include "kip/runtime/stream.h"
#include "kip/runtime/tag_dict.h"

namespace {

using namespace kip;
using kip::bench::SmokeRun;

std::string gTarget;

std::string Folder() {
  static const std::string folder = [] {
    if (const char* keep = std::getenv("KIP_BENCH_KEEP"); keep && *keep) return std::string(keep);
    char pattern[] = "/tmp/kipsavebenchXXXXXX";
    return std::string(::mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return folder;
}

void Setup() {
  static const bool ready = [] {
    FailFrame frame;
    InstallModelClasses();
    // A fixed clock: the document's clock-made identifiers (bitmapID) are
    // then the same every run, so that saves of two programs compare byte
    // for byte.
    SetModelClock(&kip::testing::FixedTestClock);
    InitShippedEncodings();
    InitDocumentFiler();
    NativeSaveHooks hooks;
    hooks.showSaveFontDialog = [](Obj, const std::string&, std::string* chosen) {
      *chosen = gTarget;
      return true;
    };
    SetNativeSaveHooks(hooks);
    return true;
  }();
  (void)ready;
}

// DejaVu Sans read by the TrueType reader into a document, at em 125.
struct Opened {
  Obj doc = nullptr;
  std::string source;
};
Opened& DejaVu() {
  static Opened o = [] {
    Opened d;
    Setup();
    d.source = SmokeRun() ? std::string(KIP_FORMATS_DATA) + "/tt_mixed.ttf"
                          : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(d.source, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FailFrame frame;
    Obj heap = ObjectRetain(Send<sel::New_t>(kClass_HeapStream));
    auto n = static_cast<int32_t>(bytes.size());
    StreamWrite(heap, &n, bytes.data());
    Send<sel::MStreamSetPosition_t>(heap, 0);
    CatchFailure([&] {
      Obj font = ObjectRetain(TrueType::FontRead(heap));
      d.doc = ObjectRetain(NewDocument(font));
      ObjectRelease(font);
      FontApplyEmStep(TagDictGet(d.doc, tag::font));
    });
    ObjectRelease(heap);
    return d;
  }();
  return o;
}

// FontForge saving the source as .sfd and opening that again: seconds of
// each, 0 when it fails or in smoke runs.
struct PeerTimes {
  double save = 0, reopen = 0;          // wall seconds
  double saveCpu = 0, reopenCpu = 0;    // CPU seconds of the peer's process
};
PeerTimes FontForge(const std::string& source, int runs) {
  PeerTimes t;
  if (SmokeRun()) return t;
  const std::string script = Folder() + "/fontforge_save.py";
  std::ofstream(script) << R"(
import sys, time, fontforge
src, sfd, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
font = fontforge.open(src)
start, cpu = time.perf_counter(), time.process_time()
for _ in range(runs):
    font.save(sfd)
save, save_cpu = (time.perf_counter() - start) / runs, (time.process_time() - cpu) / runs
start, cpu = time.perf_counter(), time.process_time()
for _ in range(runs):
    fontforge.open(sfd).close()
print(save, (time.perf_counter() - start) / runs, save_cpu, (time.process_time() - cpu) / runs)
)";
  const std::string command = "/usr/bin/python3 " + script + " '" + source + "' " + Folder() + "/peer.sfd " +
                              std::to_string(runs) + " 2>/dev/null";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf %lf %lf %lf", &t.save, &t.reopen, &t.saveCpu, &t.reopenCpu) != 4) t = {};
    ::pclose(p);
  }
  return t;
}

// The first 32,767 glyphs of NotoSansCJK member 0, cut by fontTools'
// subsetter for FontForge (made once, untimed).
std::string CjkCut(const std::string& ttc) {
  const std::string cut = Folder() + "/cjk_cut.otf";
  const std::string command = "/usr/bin/python3 -c \"import sys\nfrom fontTools.ttLib import TTFont\nfrom "
                              "fontTools import subset\nf = TTFont(sys.argv[1], fontNumber=0)\n"
                              "o = subset.Options(); o.glyph_names = True; o.notdef_outline = True\n"
                              "s = subset.Subsetter(o); s.populate(gids=range(32767)); s.subset(f); "
                              "f.save(sys.argv[2])\" '" + ttc + "' " + cut + " 2>/dev/null";
  return std::system(command.c_str()) == 0 ? cut : std::string();
}

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void SaveAndReopen(benchmark::State& state, Obj doc, const std::string& name, double peerSeconds, double peerCpu,
                   bool reopen) {
  if (!doc) {
    state.SkipWithError("the font could not be read");
    return;
  }
  gTarget = Folder() + "/" + name + ".kip";
  Obj font = TagDictGet(doc, tag::font);
  FailFrame frame;
  CaughtFailure f = CatchFailure([&] { FontRW::FontWriteDB(font, false); });  // the first save names the file
  if (f.failed) {
    state.SkipWithError("save failed");
    return;
  }
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    if (reopen) {
      Obj stream = ObjectRetain(NewFileStreamForPath(gTarget));
      Send<sel::MStreamOpen_t>(stream, kOpenRead);
      Obj root = FontRW::FontRead(stream);
      Send<sel::MStreamClose_t>(stream);
      ObjectRelease(stream);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu += CpuSeconds() - cpuStart;
      state.PauseTiming();
      if (root) ObjectRelease(root);
      state.ResumeTiming();
    } else {
      f = CatchFailure([&] { FontRW::FontWriteDB(font, false); });
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu += CpuSeconds() - cpuStart;
    }
  }
  struct stat st {};
  ::stat(gTarget.c_str(), &st);
  state.counters["bytes"] = static_cast<double>(st.st_size);
  if (peerSeconds > 0 && state.iterations() > 0) {
    state.counters["fontforge_ms"] = peerSeconds * 1000.0;
    state.counters["ratio"] = seconds / static_cast<double>(state.iterations()) / peerSeconds;
  }
  if (state.iterations() > 0) state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1000.0;
  if (peerCpu > 0 && state.iterations() > 0) {
    state.counters["fontforge_cpu_ms"] = peerCpu * 1000.0;
    state.counters["ratio_cpu"] = cpu / static_cast<double>(state.iterations()) / peerCpu;
  }
}

PeerTimes& DejaVuPeer() {
  static PeerTimes t = FontForge(DejaVu().source, 3);
  return t;
}

void BM_SaveDejaVuSans(benchmark::State& state) {
  SaveAndReopen(state, DejaVu().doc, "DejaVuSans", DejaVuPeer().save, DejaVuPeer().saveCpu, false);
}
void BM_ReopenDejaVuSans(benchmark::State& state) {
  SaveAndReopen(state, DejaVu().doc, "DejaVuSans", DejaVuPeer().reopen, DejaVuPeer().reopenCpu, true);
}

PeerTimes& CjkPeer() {
  static PeerTimes t = [] {
    kip::bench::CjkOutlineModel& cjk = kip::bench::CjkOutlines();
    if (SmokeRun() || !cjk.ok) return PeerTimes{};
    const std::string cut = CjkCut(cjk.path);
    return cut.empty() ? PeerTimes{} : FontForge(cut, 1);
  }();
  return t;
}

void BM_SaveCjkModel(benchmark::State& state) {
  Setup();
  NEED_CJK(state);
  SaveAndReopen(state, cjk.doc, "CJK", CjkPeer().save, CjkPeer().saveCpu, false);
}
void BM_ReopenCjkModel(benchmark::State& state) {
  Setup();
  NEED_CJK(state);
  SaveAndReopen(state, cjk.doc, "CJK", CjkPeer().reopen, CjkPeer().reopenCpu, true);
}

BENCHMARK(BM_SaveDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_ReopenDejaVuSans)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));
BENCHMARK(BM_SaveCjkModel)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));
BENCHMARK(BM_ReopenCjkModel)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace

BENCHMARK_MAIN();
