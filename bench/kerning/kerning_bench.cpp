// Automatic kerning on Nimbus Sans (its OpenType outlines, loaded through
// the model's test loader, untimed) with its pairs removed, amount 50:
// - classes by classes and all glyphs by all glyphs, Fast (zones kept for
//   the run) and Slow (zones rebuilt per pair), each beside FontForge's
//   autoKern on the same glyph lists with the same separation (a tenth of
//   the em), run in the same process run; the ratio is printed (goal: no
//   slower) with the share of the AFM's important pairs whose sign each
//   gets right;
// - one kern zone built per glyph of the font;
// - Auto space over the glyph classes (letters, digits, punctuation;
//   Advanced) and over every glyph (Easy), from zero sidebearings, beside
//   FontForge's autoWidth on the same glyphs, squeezed the same way, in the
//   same run; the ratio is printed with each side's mean change of width
//   against the font's own widths.  These run last: they move outlines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/smoke.h"
#include "kip/metrics/auto_kern.h"
#include "kip/metrics/auto_space.h"
#include "kip/metrics/glyph_set.h"
#include "kip/metrics/kern_zone.h"
#include "kip/model/encoding.h"
#include "kip/model/kerning.h"
#include "kip/model/model.h"
#include "kip/model/paths.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/tag_dict.h"
#include "kip/testing/oracles.h"
#include "support/model_support.h"

namespace {

using namespace kip;

// Loads the font once and holds what every case needs: the document, its font, the file paths for
// the peers and a map from glyph number to name. A failed load leaves font null and the reason in
// error, and the cases test font before they do anything else.
struct Stage {
  Obj doc = nullptr;
  Obj font = nullptr;
  std::string path, afm, error;
  std::map<int32_t, std::string> names;
  Stage() {
    FailFrame frame;
    InstallModelClasses();
    InstallKernZones();
    const std::string otf = kip::testing::FindFont("NimbusSans-Regular.otf");
    path = kip::testing::FindFont("NimbusSans-Regular.t1");
    afm = kip::testing::FindFont("NimbusSans-Regular.afm");
    if (otf.empty() || path.empty() || afm.empty()) {
      error = "fonts-urw-base35 is missing";
      return;
    }
    kip::testing::FontDump dump;
    // DumpFont writes its own message into error, so this return needs to set nothing more. A
    // smoke run asks for at most 120 glyphs, which also shortens names and every list drawn from
    // it.
    if (!kip::testing::DumpFont(otf, 0, bench::SmokeLimit(100000, 120), &dump, &error, true, false)) return;
    // The document is retained and never released here. font is read out of it without a retain of
    // its own, so it depends on doc staying alive.
    doc = ObjectRetain(kip::testing::BuildFontDocument(dump));
    font = TagDictGet(doc, tag::font);
    for (const auto& g : dump.glyphs) names[g.number] = g.name;
    // Pairs the font's em with its UserEm. Space relies on this scale when it turns width
    // differences into user units.
    EmScaleSetPair(TagDictGetMReal(font, tag::em), FixedFromInt(static_cast<int>(TagDictGetLong(font, tag::UserEm))));
  }
};
// Built on the first call and then shared, so a change that one case makes to the font is still
// there for the next. A case must set up whatever state it depends on.
Stage& TheStage() {
  static Stage* s = new Stage;  // lives to the end of the program
  return *s;
}

// Walks the glyph set and joins the names with commas, the form the peer scripts are given and
// Space splits again. Glyphs without an entry in the stage's map are left out.
std::string Names(const Stage& s, GlyphSetMode mode) {
  GlyphSet set;
  set.mode = mode;
  set.font = s.font;
  GlyphSetStart(&set, {}, true);
  std::string out;
  while (GlyphSetNext(&set)) {
    auto it = s.names.find(set.resolved);
    if (it == s.names.end()) continue;
    if (!out.empty()) out += ',';
    out += it->second;
  }
  GlyphSetEnd(&set);
  return out;
}

// The share of the AFM's important pairs (by name) whose sign `sign` gets.
double Agreement(const Stage& s, const std::map<std::pair<std::string, std::string>, double>& ours) {
  std::map<std::pair<std::string, std::string>, int> afm;
  std::ifstream in(s.afm);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string k, a, b;
    int v = 0;
    // Takes lines of the form "KPX A V -70", here giving -70 for the pair (A, V). Pairs of value 0
    // are dropped, as they have no sign to compare.
    if (w >> k >> a >> b >> v && k == "KPX" && v) afm[{a, b}] = v;
  }
  int considered = 0, agreed = 0;
  std::set<std::pair<int, int>> seen;
  for (const CharPair& p : ImportantKerningPairs()) {
    // The list may name a pair more than once; each counts once in the share.
    if (!seen.insert({p.first, p.second}).second) continue;
    auto a = s.names.find(p.first), b = s.names.find(p.second);
    if (a == s.names.end() || b == s.names.end()) continue;
    auto it = afm.find({a->second, b->second});
    if (it == afm.end()) continue;
    ++considered;
    auto o = ours.find(it->first);
    // Only the sign matters: against an AFM value of -70, ours of -12 agrees, while 5, 0 or a
    // missing pair does not. Missing pairs still count as considered, so finding few pairs lowers
    // the share.
    if (o != ours.end() && o->second != 0 && (o->second < 0) == (it->second < 0)) ++agreed;
  }
  return considered ? static_cast<double>(agreed) / considered : 0;
}

// seconds stays at -1 until a measurement is read, and callers print a comparison only when it is
// above 0.
struct Peer {
  double seconds = -1;
  int pairs = 0;
  std::map<std::pair<std::string, std::string>, double> values;
};
Peer FontForge(const Stage& s, const std::string& firsts, const std::string& seconds) {
  Peer p;
  if (bench::SmokeRun()) return p;
  bool ok = false;
  const std::string out = kip::testing::RunCommand(std::string(kip::testing::Python()) + " " KIP_SOURCE_DIR
                                             "/bench/kerning/ff_autokern_peer.py '" + s.path + "' 100 '" + firsts +
                                             "' '" + seconds + "'", &ok);
  if (!ok) return p;
  // FontForge may print a line of its own first.
  std::istringstream in(out);
  std::string line;
  bool header = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    if (!header) {
      // The first line that starts with a number and an integer is the header; lines before it are
      // passed over. A failed read can leave 0 or a stray number in seconds, so it goes back to -1
      // to keep meaning "no result".
      header = static_cast<bool>(words >> p.seconds >> p.pairs);
      if (!header) p.seconds = -1;
      continue;
    }
    std::string a, b;
    double v = 0;
    if (words >> a >> b >> v) p.values[{a, b}] = v;
  }
  return p;
}

// Runs one combination of first set, second set and speed, then reads the pairs back out of the
// font to compare signs. The printed time is the mean of AutoKernRun alone, while the benchmark's
// own figure covers the whole loop body.
void Kern(benchmark::State& state, int16_t first, int16_t second, int16_t speed, const char* label) {
  Stage& s = TheStage();
  if (!s.font) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  AutoKernOptions o;
  o.mode = 6;
  o.first = first;
  o.second = second;
  o.countMode = 9;
  o.speed = speed;
  double seconds = 0;
  int32_t pairs = 0;
  for (auto _ : state) {
    // Each iteration starts from an empty pair table, which the font adopts. Otherwise pairs from
    // the previous iteration or case would still be there and be counted.
    TagDictPutObj(s.font, tag::kernPairs, kTagPutAdopt, NewKerning());
    AutoKernContext c;
    AutoKernContextInit(&c, s.font);
    const auto start = std::chrono::steady_clock::now();
    AutoKernRun(&c, o);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pairs = KerningPairCount(TagDictGet(s.font, tag::kernPairs));
  }
  const double ours = seconds / static_cast<double>(state.iterations());
  // The callback below captures nothing, so the stage and the result map reach it through the data
  // pointer.
  struct Named {
    const Stage* stage;
    std::map<std::pair<std::string, std::string>, double> values;
  } named{&s, {}};
  Send<sel::PairForAll_t>(
      TagDictGet(s.font, tag::kernPairs),
      [](int32_t a, int32_t b, Fixed v, void* data, Obj) {
        auto* d = static_cast<Named*>(data);
        // Only the low 16 bits of the first number are looked up, so 0x10005 is taken as glyph 5;
        // the second number is used whole.
        auto x = d->stage->names.find(a & 0xFFFF), y = d->stage->names.find(b);
        if (x != d->stage->names.end() && y != d->stage->names.end()) d->values[{x->second, y->second}] = FixedToDouble(v);
      },
      &named, false);
  const auto& values = named.values;
  // Turns the option numbers back into set modes so the peer gets names from matching sets: 27 and
  // 33 both give 1, 26 and 32 both give 0.
  const GlyphSetMode firstMode = static_cast<GlyphSetMode>(first - 26), secondMode = static_cast<GlyphSetMode>(second - 32);
  // FontForge runs only for speed 1. For speed 2, a smoke run or a failed peer, seconds is -1 and
  // the short line is printed.
  const Peer peer = speed == 1 ? FontForge(s, Names(s, firstMode), Names(s, secondMode)) : Peer{};
  state.counters["pairs"] = pairs;
  if (peer.seconds > 0) {
    std::printf("Auto kern %s: %.3f s, %d pairs, important-pair signs %.2f; FontForge autoKern %.3f s, %d pairs, "
                "signs %.2f; ratio %.3f (goal: 1 or less)\n",
                label, ours, pairs, Agreement(s, values), peer.seconds, peer.pairs, Agreement(s, peer.values),
                ours / peer.seconds);
  } else {
    std::printf("Auto kern %s: %.3f s, %d pairs\n", label, ours, pairs);
  }
}

void BM_AutoKernClassesFast(benchmark::State& state) { Kern(state, 27, 33, 1, "classes x classes, Fast"); }
void BM_AutoKernClassesSlow(benchmark::State& state) { Kern(state, 27, 33, 2, "classes x classes, Slow"); }
void BM_AutoKernAllFast(benchmark::State& state) { Kern(state, 26, 32, 1, "all x all, Fast"); }
void BM_AutoKernAllSlow(benchmark::State& state) { Kern(state, 26, 32, 2, "all x all, Slow"); }
BENCHMARK(BM_AutoKernClassesFast)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(3));
BENCHMARK(BM_AutoKernClassesSlow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AutoKernAllFast)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AutoKernAllSlow)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_KernZonePerGlyph(benchmark::State& state) {
  Stage& s = TheStage();
  if (!s.font) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  // Glyphs are looked up before the loop, so the timing covers building zones and not finding
  // glyphs.
  std::vector<Obj> glyphs;
  for (const auto& [n, name] : s.names)
    if (Obj g = FontGetChar(s.font, n, nullptr, 0)) glyphs.push_back(g);
  for (auto _ : state)
    for (Obj g : glyphs) ObjectRelease(ObjectRetain(BuildKernZone(g)));
  // Counts one item per glyph per iteration, so the report's rate is zones per second: 5
  // iterations over 800 glyphs are 4,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(glyphs.size()));
}
BENCHMARK(BM_KernZonePerGlyph)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeIterations(5));

struct SpacePeer {
  double seconds = -1, change = 0;
  int glyphs = 0, separation = 0;
};
// Runs autoWidth on the named glyphs. As in FontForge, seconds of -1 means there is nothing to
// compare with.
SpacePeer FontForgeAutoWidth(const Stage& s, const std::string& names) {
  SpacePeer p;
  if (bench::SmokeRun()) return p;
  bool ok = false;
  const std::string out = kip::testing::RunCommand(std::string(kip::testing::Python()) + " " KIP_SOURCE_DIR
                                             "/bench/kerning/ff_autowidth_peer.py '" + s.path + "' '" + names + "'",
                                             &ok);
  if (!ok) {
    std::fprintf(stderr, "FontForge's autoWidth failed:\n%s\n", out.c_str());
    return p;
  }
  // FontForge may print lines of its own first.
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    SpacePeer q;
    // Reads into a fresh q, so a line that parses only in part cannot spoil p. If several lines
    // hold all four numbers, the last one stands.
    if (words >> q.seconds >> q.glyphs >> q.change >> q.separation) p = q;
  }
  return p;
}

void Space(benchmark::State& state, GlyphSetMode set, const char* label) {
  Stage& s = TheStage();
  if (!s.font) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  const std::string names = Names(s, set);
  // The font's own widths, taken before any spacing run.
  static std::map<Obj, Fixed>& original = *new std::map<Obj, Fixed>;
  std::vector<Obj> glyphs;
  {
    // Splits the list back into names, so the glyphs zeroed and measured here are the same ones
    // the peer is given.
    std::set<std::string> wanted;
    std::istringstream in(names);
    for (std::string n; std::getline(in, n, ',');) wanted.insert(n);
    for (const auto& [n, name] : s.names)
      if (Obj g = FontGetChar(s.font, n, nullptr, 0); g && wanted.count(name)) glyphs.push_back(g);
    // emplace keeps an existing entry, so a glyph already spaced by an earlier case keeps its
    // first recorded width and not the changed one.
    for (Obj g : glyphs) original.emplace(g, TagDictGetMReal(g, tag::width));
  }
  AutoSpaceOptions o;
  // Only the class set overrides the options; the other set runs on the defaults of
  // AutoSpaceOptions.
  if (set == kGlyphSetClasses) {
    o.mode = 6;
    o.first = 11;
    o.second = 17;
  }
  double seconds = 0;
  int32_t changed = 0;
  double change = 0;
  int inked = 0;
  for (auto _ : state) {
    // Every sidebearing of the spaced glyphs 0 (untimed), as the peer does.
    for (Obj g : glyphs) {
      FixRect b;
      CharGetBBox(g, &b);
      // A box with right below left has no extent, so the glyph keeps its width and stays out of
      // the mean.
      if (b.right < b.left) continue;
      // A box from 80 to 580 moves to 0 to 500 and the width becomes 500, leaving both
      // sidebearings 0. Doing this in each iteration also undoes the spacing of the one before.
      if (Obj path = TagDictGet(g, tag::path)) Send<sel::Translate_t>(path, -b.left, 0);
      // The path was moved in place and not put through the dictionary, so the glyph has to be
      // told that it changed.
      Send<sel::TagDictChanged_t>(g, tag::path);
      TagDictPutMReal(g, tag::width, 0, b.right - b.left);
    }
    AutoKernContext c;
    AutoKernContextInit(&c, s.font);
    const auto start = std::chrono::steady_clock::now();
    changed = AutoSpaceRun(&c, o).changed;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reset each time, so the mean describes the last iteration only, while seconds adds up over
    // all of them.
    change = 0;
    inked = 0;
    for (Obj g : glyphs) {
      FixRect b;
      CharGetBBox(g, &b);
      if (b.right < b.left) continue;
      // Absolute differences keep widening and narrowing from cancelling: +20 and -10 over two
      // glyphs give a mean of 15, not 5.
      change += std::abs(FixedToDouble(EmScaleToUser(TagDictGetMReal(g, tag::width) - original[g])));
      ++inked;
    }
  }
  const double ours = seconds / static_cast<double>(state.iterations());
  const double mean = inked ? change / inked : 0;
  state.counters["changed"] = changed;
  const SpacePeer peer = FontForgeAutoWidth(s, names);
  if (peer.seconds > 0) {
    std::printf("Auto space %s: %.3f s, %d glyphs changed, mean |width - font's| %.1f units over %d inked; "
                "FontForge autoWidth (separation %d) %.3f s, mean %.1f over %d; ratio %.3f (goal: 1 or less)\n",
                label, ours, changed, mean, inked, peer.separation, peer.seconds, peer.change, peer.glyphs,
                ours / peer.seconds);
  } else {
    std::printf("Auto space %s: %.3f s, %d glyphs changed, mean |width - font's| %.1f units\n", label, ours, changed,
                mean);
  }
}

void BM_AutoSpaceClasses(benchmark::State& state) { Space(state, kGlyphSetClasses, "classes, Advanced"); }
void BM_AutoSpaceAll(benchmark::State& state) { Space(state, kGlyphSetAll, "every glyph, Easy"); }
// The second case spaces glyphs that this one has already moved. That works because Space zeroes
// the sidebearings again and measures against the widths it recorded first.
BENCHMARK(BM_AutoSpaceClasses)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AutoSpaceAll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
