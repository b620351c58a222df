// The 'CFF ' table beside fontTools' cffLib (counters "fontTools_ms" and
// "ratio" = our time / theirs):
// - BM_ReadCff: CFFTable::Read of member 0 of Noto Sans CJK from memory
//   (INDEXes, DICTs, charset and FDSelect of 65,535 glyphs), against
//   cffLib decompiling the same bytes and its charset, FDSelect and Font
//   DICTs;
// - BM_WriteCut: a 3,000-glyph cut of it built from its desubroutinised
//   programs (names, tokens) and written, against fontTools building and
//   compiling the same charstrings.
// The programs are made once in /tmp by make_cjk_programs.py.  A smoke run
// reads Nimbus Sans and writes its names with empty glyphs, no peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/sfnt_entry.h"
#include "common/peer_run.h"
#include "common/smoke.h"
#include "kip/otf/cff_table.h"

namespace {

constexpr const char* kCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kSmall = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
// Programs runs the script only when this file cannot be read, so an existing file is used again
// as it stands. The 3000 in the name matches the count passed to the script; change both together,
// or delete the old file, or the old cut is measured again.
constexpr const char* kPrograms = "/tmp/kip_bench_cjk_programs_3000.txt";

// Returns the first readable path: the one the build gave, then the two relative to the working
// folder. With none readable it still returns the build's path, and the python command then fails
// on it.
std::string Script() {
  for (const char* path : {KIP_OTF_CFF_BENCH_SCRIPT, "bench/otf_cff/make_cjk_programs.py",
                           "../../bench/otf_cff/make_cjk_programs.py"})
    if (::access(path, R_OK) == 0) return path;
  return KIP_OTF_CFF_BENCH_SCRIPT;
}

// The arguments go into the shell command as they are, so the caller has to quote the paths in
// them. A result of 0 means there is no peer time, and the callers then leave out both counters.
double Peer(const std::string& arguments) {
  if (kip::bench::SmokeRun()) return 0;
  return kip::bench::PeerLastNumber("/usr/bin/python3 '" + Script() + "' " + arguments);
}

void BM_ReadCff(benchmark::State& state) {
  const std::string path = kip::bench::SmokeRun() ? kSmall : kCollection;
  const std::vector<uint8_t> bytes = kip::bench::FileBytes(path);
  otf::TableEntry entry;
  if (bytes.empty() || !kip::bench::FindTableEntry(bytes, otf::TagOf("CFF "), &entry)) {
    state.SkipWithError("font missing: install fonts-noto-cjk");
    return;
  }
  // The stream covers the whole file and not just the table, because the entry's offset counts
  // from the start of these bytes.
  otf::IORamStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // A new table is read in each pass, so nothing parsed earlier is reused. This clock stops
    // before the table is destroyed at the end of the loop body; the time that the benchmark
    // library reports includes that destruction, the ratio does not.
    const auto start = std::chrono::steady_clock::now();
    otf::CFFTable table;
    table.SetEntry(entry.checksum, entry.offset, entry.length);
    if (!table.Read(stream)) {
      state.SkipWithError("the table did not read");
      return;
    }
    benchmark::DoNotOptimize(table.FontAt(0)->GetFDSelect().Indexes().size());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  const double peer = Peer("read '" + path + "' 3");
  // Both sides are mean seconds per run: a total of 0.5 s over 10 runs is 0.05 s, and against a
  // peer of 0.2 s the ratio is 0.25.
  if (peer > 0 && runs > 0) {
    state.counters["fontTools_ms"] = peer * 1000;
    state.counters["ratio"] = (total / static_cast<double>(runs)) / peer;
  }
}
BENCHMARK(BM_ReadCff)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

struct Glyph {
  std::string name;
  std::vector<otf::CharstringToken> tokens;
};

// An empty result means that the script failed, and BM_WriteCut then skips. A smoke run needs no
// script: its four glyphs hold only operator 14, endchar in Type 2 charstrings, so each is
// complete but draws nothing.
std::vector<Glyph> Programs() {
  std::vector<Glyph> glyphs;
  if (kip::bench::SmokeRun()) {
    for (const char* name : {".notdef", "A", "B", "C"}) glyphs.push_back({name, {otf::CharstringToken::Op(14)}});
    return glyphs;
  }
  if (::access(kPrograms, R_OK) != 0) {
    const std::string command = "/usr/bin/python3 '" + Script() + "' programs '" + kCollection + "' 3000 '" +
                                kPrograms + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return glyphs;
  }
  std::ifstream in(kPrograms);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    Glyph g;
    // The first word of a line is read only to step over it; the second is the glyph name and the
    // rest are tokens. For example "-20 o14" gives the number -20 and the operator 14, while an
    // "f" leads the raw integer handed to Fixed.
    words >> word >> g.name;
    while (words >> word) {
      if (word[0] == 'o') g.tokens.push_back(otf::CharstringToken::Op(static_cast<uint32_t>(std::stoul(word.substr(1)))));
      else if (word[0] == 'f') g.tokens.push_back(otf::CharstringToken::Fixed(std::stoi(word.substr(1))));
      else g.tokens.push_back(otf::CharstringToken::Number(std::stoi(word)));
    }
    glyphs.push_back(std::move(g));
  }
  return glyphs;
}

void BM_WriteCut(benchmark::State& state) {
  const std::vector<Glyph> glyphs = Programs();
  if (glyphs.empty()) {
    state.SkipWithError("programs missing: install fonts-noto-cjk and python3-fonttools");
    return;
  }
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    otf::CFFTable table;
    auto font = std::make_unique<otf::CFFFont>("KipBench");
    font->SetTopDict(std::make_unique<otf::TopDict>());
    uint32_t sid = 0;
    // AddString returns the string's number through sid. The variable is reused for every glyph
    // name below, so the Top DICT value has to be set before the loop overwrites it.
    table.AddString("Kip Bench", sid);
    font->SetTopValue(otf::DictOperand(int32_t(sid), false), 2);
    for (size_t g = 0; g < glyphs.size(); ++g) {
      // Glyph 0 is .notdef, which a CFF charset leaves out, so the charset has one entry fewer
      // than there are glyphs: the four smoke glyphs give three SIDs. The SIDs are appended in
      // glyph order, the same order as the tokens.
      if (g != 0) {
        table.AddString(glyphs[g].name, sid);
        font->AppendCharsetSID(static_cast<uint16_t>(sid));
      }
      for (const otf::CharstringToken& t : glyphs[g].tokens) font->AppendToken(t);
    }
    // Comes after the last token, with a count that includes .notdef. It also has to come before
    // AddFont, which takes over the font and leaves this pointer null.
    font->PrepareCharStrings(static_cast<uint32_t>(glyphs.size()));
    table.AddFont(std::move(font));
    otf::IORamStream out;
    // The offset given to SetOffset has to equal the number of bytes already in the stream, here
    // the four zero bytes.
    const uint8_t lead[4] = {};
    out.Write(lead, 4);
    table.SetOffset(4);
    if (!table.Write(out)) {
      state.SkipWithError("the table did not write");
      return;
    }
    benchmark::DoNotOptimize(out.Size());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["glyphs"] = static_cast<double>(glyphs.size());
  const double peer = Peer(std::string("write '") + kPrograms + "' 3");
  if (peer > 0 && runs > 0) {
    state.counters["fontTools_ms"] = peer * 1000;
    state.counters["ratio"] = (total / static_cast<double>(runs)) / peer;
  }
}
BENCHMARK(BM_WriteCut)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(10));

}  // namespace
