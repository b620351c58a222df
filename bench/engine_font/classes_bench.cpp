// Class kerning and class files of the engine font, with the peer on the
// same job in the same run (counters "ours_ms", "fontTools_ms", "ratio" =
// our time / fontTools'; both sides in processor time):
//   FlattenKerningDejaVu: FlattenKerning of DejaVuSans's class kerning, the
//       classes and class pairs of its two GPOS PairPos format-2 subtables
//       (each subtable's classes set up apart, the two expansions timed
//       together), against fontTools expanding the same ClassDefs and class
//       pairs into glyph pairs;
//   FlattenKerningTwo200: one pair of two 200-member classes (40,000 glyph
//       pairs) against fontTools expanding two 200-glyph ClassDefs;
//   ReadClassText1MB: ReadClassText of a class file of a little over 1 MB
//       (classes of DejaVuSans glyph names with kerning and metrics lines),
//       no peer.
// Neither side times reading the font.  A smoke run takes 5-member classes
// of the first glyphs and a small class file, without fontTools.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/engine/font/classes.h"
#include "kip/engine/font/font.h"
#include "kip/engine/glyph.h"
#include "support/test_font.h"

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Processor time of this thread (the peer reports its process time): on a
// busy machine the clock measures the neighbours as much as the work.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};
double Since(double start) { return Clock::now() - start; }

std::string ScriptFile(const char* text, const char* stem) {
  std::string path = std::string("/tmp/") + stem + "_XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return {};
  ::close(fd);
  std::ofstream(path) << text;
  return path;
}

std::string RunText(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

// fontTools' seconds per expansion: "dejavu" expands every PairPos
// format-2 subtable's non-zero class pairs into glyph pairs; "two200"
// expands one class pair of two 200-glyph ClassDefs.
const char* kPeer = R"(
import sys, time
from fontTools.ttLib import TTFont
job, runs, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
font = TTFont(path)
order = font.getGlyphOrder()
jobs = []
if job == "dejavu":
    for lookup in font["GPOS"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if lookup.LookupType == 9:
                sub = sub.ExtSubTable
            if getattr(sub, "Format", 0) == 2 and hasattr(sub, "Class1Record"):
                jobs.append(sub)
else:
    from fontTools.ttLib.tables import otTables
    glyphs = order[1:401]
    left, right = otTables.ClassDef(), otTables.ClassDef()
    left.classDefs = {g: 1 for g in glyphs[:200]}
    right.classDefs = {g: 1 for g in glyphs[200:400]}
    jobs.append((left, right))
total = 0.0
for _ in range(runs):
    start = time.process_time()
    pairs = {}
    for sub in jobs:
        if job == "dejavu":
            covered = set(sub.Coverage.glyphs)
            lefts, rights = {}, {}
            for g, c in sub.ClassDef1.classDefs.items():
                if c >= 1 and g in covered:
                    lefts.setdefault(c, []).append(g)
            for g, c in sub.ClassDef2.classDefs.items():
                if c >= 1:
                    rights.setdefault(c, []).append(g)
            for c1, members1 in lefts.items():
                record = sub.Class1Record[c1].Class2Record
                for c2, members2 in rights.items():
                    v = record[c2].Value1
                    x = (getattr(v, "XAdvance", 0) or 0) if v is not None else 0
                    if x:
                        for a in members1:
                            for b in members2:
                                pairs[(a, b)] = x
        else:
            left, right = sub
            lefts = [g for g, c in left.classDefs.items() if c == 1]
            rights = [g for g, c in right.classDefs.items() if c == 1]
            for a in lefts:
                for b in rights:
                    pairs[(a, b)] = -40
    total += time.process_time() - start
print(len(pairs))
print(total / runs)
)";

double PeerSeconds(const char* job, int runs) {
  if (kip::bench::SmokeRun()) return 0;
  const std::string script = ScriptFile(kPeer, "kip_classes_peer");
  if (script.empty()) return 0;
  const double seconds = kip::bench::PeerLastNumber("/usr/bin/python3 '" + script + "' " + job + " " +
                                                    std::to_string(runs) + " '" + kDejaVu + "'");
  std::remove(script.c_str());
  return seconds;
}

// DejaVuSans read once (no outlines: the classes only need the names).
eng::FONT* DejaVu() {
  static std::unique_ptr<eng::FONT> font = eng::testsupport::LoadTestFont(kDejaVu, 0, 0);
  return font.get();
}

// One subtable's classes: member glyph ids per left and right class, and
// the non-zero class pairs.
struct Subtable {
  std::vector<std::vector<int>> left, right;
  std::vector<std::array<int, 3>> classPairs;
};

std::vector<Subtable> DejaVuSubtables() {
  std::vector<Subtable> subtables;
  const std::string script = std::string(KIP_SOURCE_DIR) + "/engine/font/tests/data/pairpos_classes.py";
  std::istringstream oracle(RunText("/usr/bin/python3 '" + script + "' '" + kDejaVu + "'"));
  std::string line;
  while (std::getline(oracle, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "S") subtables.emplace_back();
    if (subtables.empty()) continue;
    Subtable& s = subtables.back();
    int a, b, v;
    if (tag == "L" || tag == "R") {
      std::vector<int> members;
      while (in >> a) members.push_back(a);
      (tag == "L" ? s.left : s.right).push_back(members);
    } else if (tag == "K" && in >> a >> b >> v) {
      s.classPairs.push_back({a, b, v});
    }
  }
  return subtables;
}

// A font with only the class kerning of one subtable: copies of the
// font's glyphs (names only), the classes, their key pairs.
std::unique_ptr<eng::FONT> ClassFont(eng::FONT* font, const Subtable& s) {
  auto f = std::make_unique<eng::FONT>(1);
  f->info.unitsPerEm = font->info.unitsPerEm;
  for (int g = 0; g < font->GlyphCount(); ++g) {
    auto* copy = new eng::GLYPH(1);
    copy->SetName(font->GetGlyph(g)->GetName(), 0);
    f->AppendGlyph(copy);
  }
  std::vector<eng::KERNCLASSREC> records;
  auto addClass = [&](const std::string& name, const std::vector<int>& members, bool left) {
    std::string text = name + ":";
    for (size_t i = 0; i < members.size(); ++i)
      text += std::string(" ") + f->GetGlyph(members[i])->GetName() + (i == 0 ? "'" : "");
    f->classes.push_back(text);
    eng::KERNCLASSREC r;
    (left ? r.left : r.right) = 1;
    records.push_back(r);
  };
  for (size_t i = 0; i < s.left.size(); ++i) addClass("_L" + std::to_string(i), s.left[i], true);
  for (size_t i = 0; i < s.right.size(); ++i) addClass("_R" + std::to_string(i), s.right[i], false);
  f->SetKerningClasses(records);
  for (const auto& k : s.classPairs) f->GetGlyph(s.left[k[0]][0])->SetKernPair(s.right[k[1]][0], k[2], 0, 1);
  return f;
}

// Two classes of n members each over the glyphs after .notdef, one pair.
Subtable TwoClasses(int n) {
  Subtable s;
  s.left.emplace_back();
  s.right.emplace_back();
  for (int i = 0; i < n; ++i) {
    s.left[0].push_back(1 + i);
    s.right[0].push_back(1 + n + i);
  }
  s.classPairs.push_back({0, 0, -40});
  return s;
}

void Report(benchmark::State& state, double ours, double peer, size_t pairs) {
  ours /= static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["pairs"] = static_cast<double>(pairs);
  if (peer > 0) {
    state.counters["fontTools_ms"] = peer * 1e3;
    state.counters["ratio"] = ours / peer;
  }
}

size_t FlattenAll(const std::vector<std::unique_ptr<eng::FONT>>& fonts, double* seconds) {
  size_t pairs = 0;
  eng::DYNARRAY<eng::FLATKERNPAIR> flat;
  for (const auto& f : fonts) {
    const auto start = Clock::now();
    f->FlattenKerning(&flat, 0, 0, nullptr, 0);
    *seconds += Since(start);
    pairs += static_cast<size_t>(flat.Count());
  }
  return pairs;
}

void BM_FlattenKerningDejaVu(benchmark::State& state) {
  eng::FONT* font = DejaVu();
  if (font == nullptr) {
    state.SkipWithError("DejaVuSans or fontTools missing");
    return;
  }
  std::vector<std::unique_ptr<eng::FONT>> fonts;
  if (kip::bench::SmokeRun()) {
    fonts.push_back(ClassFont(font, TwoClasses(5)));
  } else {
    for (const Subtable& s : DejaVuSubtables()) fonts.push_back(ClassFont(font, s));
  }
  if (fonts.empty()) {
    state.SkipWithError("no PairPos classes");
    return;
  }
  double ours = 0;
  size_t pairs = 0;
  for (auto _ : state) pairs = FlattenAll(fonts, &ours);
  Report(state, ours, PeerSeconds("dejavu", 5), pairs);
}
BENCHMARK(BM_FlattenKerningDejaVu)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

void BM_FlattenKerningTwo200(benchmark::State& state) {
  eng::FONT* font = DejaVu();
  if (font == nullptr) {
    state.SkipWithError("DejaVuSans or fontTools missing");
    return;
  }
  std::vector<std::unique_ptr<eng::FONT>> fonts;
  fonts.push_back(ClassFont(font, TwoClasses(kip::bench::SmokeRun() ? 5 : 200)));
  double ours = 0;
  size_t pairs = 0;
  for (auto _ : state) pairs = FlattenAll(fonts, &ours);
  Report(state, ours, PeerSeconds("two200", 5), pairs);
}
BENCHMARK(BM_FlattenKerningTwo200)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

// A class file of at least `bytes` bytes: classes of 40 glyph names each
// (the first marked as key), with kerning and metrics lines.
std::string ClassFileText(eng::FONT* font, size_t bytes) {
  std::ostringstream out;
  out << "%%BREVANT CLASSES\r\n";
  const int n = font->GlyphCount();
  size_t written = 0;
  for (int c = 0; written < bytes; ++c) {
    std::ostringstream one;
    one << "\r\n%%CLASS _C" << c << "\r\n%%GLYPHS";
    for (int i = 0; i < 40; ++i) {
      one << ' ' << font->GetGlyph((c * 7 + i) % n)->GetName() << (i == 0 ? "'" : "");
    }
    one << "\r\n%%KERNING " << (c % 2 == 0 ? "L" : "R") << ' ' << (65486 + c % 50) << "\r\n";
    one << "%%METRICS LW 0 " << c % 100 << "\r\n%%END\r\n";
    const std::string text = one.str();
    written += text.size();
    out << text;
  }
  return out.str();
}

void BM_ReadClassText1MB(benchmark::State& state) {
  eng::FONT* font = DejaVu();
  if (font == nullptr) {
    state.SkipWithError("DejaVuSans or fontTools missing");
    return;
  }
  const std::string text = ClassFileText(font, kip::bench::SmokeRun() ? 4096 : (size_t{1} << 20) + 1);
  auto target = ClassFont(font, Subtable{});
  double ours = 0;
  size_t classes = 0;
  for (auto _ : state) {
    target->classes.clear();
    target->SetKerningClasses({});
    const auto start = Clock::now();
    target->ReadClassText(text);
    ours += Since(start);
    classes = target->classes.size();
  }
  state.counters["ours_ms"] = ours / static_cast<double>(state.iterations()) * 1e3;
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["classes"] = static_cast<double>(classes);
}
BENCHMARK(BM_ReadClassText1MB)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(5));

}  // namespace
