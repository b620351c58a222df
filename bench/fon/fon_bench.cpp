// WriteFonFile of DejaVu Sans's strikes at 12, 16 and 24 pixels, and the
// import of that file's three fonts into a document's strikes, beside
// FontForge (python3-fontforge) generating a ".fon" of the same strikes
// and opening our file, each timed in its own process in the same run
// (counters "fontforge_ms", ratio our time / FontForge's).  Smoke runs
// (KIP_BENCH_SMOKE) leave the peer out.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/encodings/encodings.h"
#include "kip/formats/bitmap_generator.h"
#include "kip/formats/fon_file.h"
#include "kip/model/bitmap.h"
#include "kip/model/model.h"
#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/tag_dict.h"
#include "model_support.h"

namespace {

using namespace kip;

const char* kTtf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Temp(const char* name) { return "/tmp/kip-fon-bench-" + std::to_string(::getpid()) + "-" + name; }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool No(void*) { return false; }

// An object's class, size and data, then (for a tagged dictionary) each
// object entry's the same way in place of its handle, and (for a bitmap)
// its bounds and rows: what an import made, to compare two builds' imports.
void DumpObject(std::FILE* out, Obj obj, int depth) {
  if (!obj) {
    std::fputs("null\n", out);
    return;
  }
  const int32_t size = ObjectGetSize(obj);
  std::fprintf(out, "class %d size %d:", obj->classIndex, size);
  const bool dict = ObjectIsKindOf(obj, kClass_TagDict);
  std::vector<Obj> children;
  if (dict) {
    // The fields, then the entries with their object handles left out.
    const size_t elements = static_cast<size_t>(ClassInstanceSize(obj->classIndex));
    for (size_t i = 0; i < elements && i < static_cast<size_t>(size); ++i) std::fprintf(out, " %02x", obj->data[i]);
    for (int32_t i = 0, n = ArrayLiveCount(obj); i < n; ++i) {
      TagEntry e;
      std::memcpy(&e, ObjectGetElements(obj->data) + static_cast<size_t>(i) * sizeof e, sizeof e);
      const bool object = (e.flags & kTagTypeMask) == kTagTypeObj;
      std::fprintf(out, " [%u %u %d]", e.tag, e.flags, object ? 0 : e.value);
      if (object && !(e.flags & kTagWeak) && depth < 3)
        children.push_back(ObjectFromHandle(static_cast<uint32_t>(e.value)));
    }
  } else {
    for (int32_t i = 0; i < size; ++i) std::fprintf(out, " %02x", obj->data[i]);
  }
  std::fputc('\n', out);
  if (ObjectIsKindOf(obj, kClass_Bitmap)) {
    FixRect b;
    BMGetBBox(obj, &b, false, true);
    std::fprintf(out, "bounds %d %d %d %d\n", b.left, b.bottom, b.right, b.top);
    if (!IsBMEmpty(obj))
      for (int32_t y = FixedRound(b.top); y >= FixedRound(b.bottom); --y) {
        const int32_t w = FixedRound(b.right) - FixedRound(b.left) + 1;
        std::vector<uint8_t> row(static_cast<size_t>(w + 7) / 8);
        BMTestRow(obj, FixedRound(b.left), y, w, row.data());
        for (uint8_t c : row) std::fprintf(out, "%02x", c);
        std::fputc('\n', out);
      }
  }
  for (Obj c : children) DumpObject(out, c, depth + 1);
}

void DumpImport(Obj doc, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return;
  Obj list = TagDictGet(doc, tag::bitmapFonts);
  for (int32_t i = 0, n = list ? MListSize(list) : 0; i < n; ++i) {
    Obj strike = MListAt(list, i);
    std::fprintf(out, "strike %d\n", TagDictGetLong(strike, tag::em));
    std::vector<std::pair<int32_t, Obj>> chars;
    if (Obj dict = TagDictGet(strike, tag::chars))
      Send<sel::LODictForAll_t>(
          dict,
          [](int32_t key, Obj value, intptr_t arg, Obj) {
            reinterpret_cast<std::vector<std::pair<int32_t, Obj>>*>(arg)->emplace_back(key, value);
          },
          reinterpret_cast<intptr_t>(&chars), false);
    for (const auto& [number, ch] : chars) {
      std::fprintf(out, "char %d ", number);
      DumpObject(out, ch, 0);
    }
  }
  std::fclose(out);
}

// DejaVu Sans with its three strikes (made once).
Obj Font() {
  static Obj font = [] {
    FailFrame frame;
    InstallModelClasses();
    InitShippedEncodings();
    std::string error;
    Obj doc = kip::testing::LoadFontDocument(kTtf, 0, 300, &error, true);
    if (!doc) return Obj{nullptr};
    Obj f = TagDictGet(doc, tag::font);
    ApplyBitmapSizes("12,16,24", f, true, &No, nullptr);
    return f;
  }();
  return font;
}

void BM_WriteFon(benchmark::State& state) {
  FailFrame frame;
  Obj font = Font();
  if (!font) {
    state.SkipWithError("DejaVuSans.ttf (fonts-dejavu-core) is missing");
    return;
  }
  const std::string out = Temp("write.fon");
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    WriteFonFile(font, {12, 16, 24}, out);
    ours += Seconds(start);
    ++runs;
  }
  const double mine = runs ? ours / runs : 0;
  state.counters["ours_ms"] = mine * 1000;
  if (kip::bench::SmokeRun()) {
    std::remove(out.c_str());
    return;
  }
  // KIP_BENCH_KEEP=folder keeps our file (DejaVuSans.fon).
  if (const char* keep = std::getenv("KIP_BENCH_KEEP")) WriteFonFile(font, {12, 16, 24}, std::string(keep) + "/DejaVuSans.fon");
  // FontForge: the same three strikes (read from our file outside the
  // timing; its Python module cannot set bitmap sizes here) generated as a
  // ".fon".
  WriteFonFile(font, {12, 16, 24}, out);
  const std::string peerOut = Temp("peer.fon");
  const double peer = kip::bench::PeerLastNumber(
      "/usr/bin/python3 -c \"import sys,time\nimport fontforge\nf=fontforge.open(sys.argv[1])\n"
      "n=5\nt=time.perf_counter()\n"
      "for i in range(n): f.generate(sys.argv[2],'fon')\nprint((time.perf_counter()-t)/n)\" '" +
      out + "' '" + peerOut + "' 2>/dev/null");
  std::remove(out.c_str());
  std::remove(peerOut.c_str());
  state.counters["fontforge_ms"] = peer * 1000;
  state.counters["ratio_fontforge"] = peer > 0 ? mine / peer : 0;
  std::printf("FON write: ours %.2f ms, FontForge %.2f ms, ratio %.2f\n", mine * 1000, peer * 1000,
              peer > 0 ? mine / peer : 0.0);
}
BENCHMARK(BM_WriteFon)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

void BM_ImportFon(benchmark::State& state) {
  FailFrame frame;
  Obj font = Font();
  if (!font) {
    state.SkipWithError("DejaVuSans.ttf (fonts-dejavu-core) is missing");
    return;
  }
  const std::string file = Temp("import.fon");
  WriteFonFile(font, {12, 16, 24}, file);
  double ours = 0;
  int runs = 0;
  std::string sizes;
  for (auto _ : state) {
    Obj target = ObjectRetain(NewDocument(NewDefaultFont(kClass_OutlineFont)));
    const auto start = std::chrono::steady_clock::now();
    const bool ok = ImportFonBitmapsInto(target, file);
    ours += Seconds(start);
    ++runs;
    sizes = FormatStrikeSizes(TagDictGet(target, tag::font));
    // KIP_BENCH_DUMP=file writes what the first import made.
    if (const char* dump = std::getenv("KIP_BENCH_DUMP"); dump && runs == 1) DumpImport(target, dump);
    ObjectRelease(target);
    if (!ok) state.SkipWithError("the import failed");
  }
  // The import brings back the strikes written.
  if (sizes != FormatStrikeSizes(font)) state.SkipWithError(("strikes imported: " + sizes).c_str());
  const double mine = runs ? ours / runs : 0;
  state.counters["ours_ms"] = mine * 1000;
  if (!kip::bench::SmokeRun()) {
    const double peer = kip::bench::PeerLastNumber(
        "/usr/bin/python3 -c \"import sys,time\nimport fontforge\nn=5\nt=time.perf_counter()\n"
        "for i in range(n):\n  f=fontforge.open(sys.argv[1]); f.close()\nprint((time.perf_counter()-t)/n)\" '" +
        file + "' 2>/dev/null");
    state.counters["fontforge_ms"] = peer * 1000;
    state.counters["ratio_fontforge"] = peer > 0 ? mine / peer : 0;
    std::printf("FON import: ours %.2f ms (strikes %s), FontForge %.2f ms, ratio %.2f\n", mine * 1000, sizes.c_str(),
                peer * 1000, peer > 0 ? mine / peer : 0.0);
  }
  std::remove(file.c_str());
}
BENCHMARK(BM_ImportFon)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

}  // namespace
