// Token scanning over the disassembly of all 35 URW Type 1 fonts, and the
// decoding of their PFB and PFA forms.  The font texts are made once with
// t1utils (t1disasm, t1binary, t1ascii); a smoke run takes the first two
// fonts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/filter.h"
#include "kip/runtime/pslex.h"
#include "kip/runtime/stream.h"

namespace {

using namespace kip;
namespace fs = std::filesystem;

// Returns all that the command prints. If it cannot start or ends with an error the result is
// empty, so a missing tool shows up as zero bytes in the corpus and Ready skips the benchmark.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  // Output of a failed command is dropped whole, so half a font never enters the corpus.
  if (::pclose(p) != 0) out.clear();
  return out;
}

std::vector<std::string> Fonts() {
  std::vector<std::string> paths;
  // With the error code given, a missing folder yields an empty loop instead of an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/fonts/type1/urw-base35", ec)) {
    if (e.path().extension() == ".t1") paths.push_back(e.path().string());
  }
  // Folder order is not defined; sorting makes a smoke run take the same two fonts each time.
  std::sort(paths.begin(), paths.end());
  if (kip::bench::SmokeRun() && paths.size() > 2) paths.resize(2);  // a smoke run: two fonts
  return paths;
}

// The three lists run in parallel, one entry per font at the same index, and the totals are the
// bytes of one pass.
struct Corpus {
  std::vector<std::string> disasm, pfb, hex;
  size_t disasmBytes = 0, pfbBytes = 0, hexBytes = 0;
};

const Corpus& Data() {
  static const Corpus corpus = [] {
    Corpus c;
    for (const std::string& font : Fonts()) {
      // The single quotes keep the shell from splitting the path; they hold as long as the path
      // has no single quote in it.
      const std::string quoted = "'" + font + "'";
      c.disasm.push_back(Capture("t1disasm " + quoted));
      c.pfb.push_back(Capture("t1binary " + quoted));
      const std::string pfa = Capture("t1ascii " + quoted);
      const size_t eexec = pfa.find("eexec");
      // Adding 6 skips the five letters of "eexec" and the line end after them, so the section
      // starts at its digits. A font without the word gets an empty string, which keeps the lists
      // in step.
      c.hex.push_back(eexec == std::string::npos ? std::string() : pfa.substr(eexec + 6));
      c.disasmBytes += c.disasm.back().size();
      c.pfbBytes += c.pfb.back().size();
      c.hexBytes += c.hex.back().size();
    }
    return c;
  }();
  return corpus;
}

// The client value is the address of an int64_t counter, so that counter must live as long as the
// scanner may report tokens.
void CountToken(PSToken*, intptr_t client) { ++*reinterpret_cast<int64_t*>(client); }

// StreamWrite takes the length by pointer, hence the local n. The benchmarks set the position to 0
// before they read what was written here.
Obj HeapWith(const std::string& bytes) {
  Obj heap = Send<sel::New_t>(kClass_HeapStream);
  int32_t n = static_cast<int32_t>(bytes.size());
  StreamWrite(heap, &n, bytes.data());
  return heap;
}

// Must run before the first stream object is made, as it installs the classes. Data() may come
// earlier because it only builds strings.
bool Ready(benchmark::State& state, size_t bytes) {
  InstallStreamClasses();
  if (bytes == 0) {
    state.SkipWithError("URW fonts or t1utils missing");
    return false;
  }
  return true;
}

// Text written into the scanner in 64 KB blocks.
void BM_PSLexTokensWritten(benchmark::State& state) {
  const Corpus& c = Data();
  if (!Ready(state, c.disasmBytes)) return;
  FailFrame frame;
  // One scanner serves all fonts and rounds. It is set up once, and the close after each text
  // marks where that text ends.
  Obj lex = NewPSLex();
  int64_t tokens = 0;
  Send<sel::InitStates_t>(lex, &CountToken, reinterpret_cast<intptr_t>(&tokens));
  for (auto _ : state) {
    for (const std::string& text : c.disasm) {
      try {
        for (size_t at = 0; at < text.size(); at += 65536) {
          // The last block is shorter: 150,000 bytes go in as 65,536, 65,536 and 18,928. The
          // length is set anew for each write since it is passed by pointer.
          int32_t n = static_cast<int32_t>(std::min<size_t>(65536, text.size() - at));
          StreamWrite(lex, &n, text.data() + at);
        }
        Send<sel::MStreamClose_t>(lex);
      } catch (const Failure&) {
        // two fonts end in raw bytes that leave a string open
      }
    }
  }
  // The counter has run through all rounds and is used as it is, while the corpus size is for one
  // pass and is multiplied by the rounds.
  state.SetItemsProcessed(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.disasmBytes));
  ObjectFree(lex);
}
BENCHMARK(BM_PSLexTokensWritten)->Unit(benchmark::kMillisecond);

// Text read by Analyze from a memory stream, one character at a time.
void BM_PSLexTokensAnalyzed(benchmark::State& state) {
  const Corpus& c = Data();
  if (!Ready(state, c.disasmBytes)) return;
  FailFrame frame;
  std::vector<Obj> heaps;
  // The streams are filled before the loop, so copying the texts is not timed.
  for (const std::string& text : c.disasm) heaps.push_back(HeapWith(text));
  Obj lex = NewPSLex();
  int64_t tokens = 0;
  Send<sel::InitStates_t>(lex, &CountToken, reinterpret_cast<intptr_t>(&tokens));
  for (auto _ : state) {
    for (Obj heap : heaps) {
      // The round before left the stream where its reading stopped, so it is put back to the
      // start.
      Send<sel::MStreamSetPosition_t>(heap, 0);
      try {
        // A failure ends the scan of this font only; the tokens found before it stay counted and
        // the next font goes on with the same scanner.
        Send<sel::Analyze_t>(lex, heap);
      } catch (const Failure&) {
      }
    }
  }
  state.SetItemsProcessed(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.disasmBytes));
  for (Obj heap : heaps) ObjectFree(heap);
  ObjectFree(lex);
}
BENCHMARK(BM_PSLexTokensAnalyzed)->Unit(benchmark::kMillisecond);

// PFB files decoded through the segment reader in 4 KB reads.
void BM_PfbDecode(benchmark::State& state) {
  const Corpus& c = Data();
  if (!Ready(state, c.pfbBytes)) return;
  FailFrame frame;
  std::vector<Obj> readers;
  // No pointer to the heap stream is kept here; from now on it is reached only through its filter.
  for (const std::string& pfb : c.pfb) readers.push_back(NewFilterOn(kClass_PCFontFilter, HeapWith(pfb)));
  std::vector<char> buffer(4096);
  int64_t delivered = 0;
  for (auto _ : state) {
    for (Obj reader : readers) {
      // Set on the filter and not on the stream below it, so that the decoder itself starts again
      // at the first segment.
      Send<sel::MStreamSetPosition_t>(reader, 0);
      for (;;) {
        // In and out: the room offered before the call, the bytes delivered after it. It must be
        // reset for each read, or a short read would shrink the next one.
        int32_t n = static_cast<int32_t>(buffer.size());
        const bool end = StreamRead(reader, &n, buffer.data());
        // Added before the end is tested, because the read that reports the end may still deliver
        // bytes.
        delivered += n;
        if (end) break;
      }
    }
  }
  benchmark::DoNotOptimize(delivered);
  // The sum covers all rounds, so it is divided by them to give the decoded size of one pass.
  state.counters["delivered_per_pass"] = static_cast<double>(delivered) / static_cast<double>(state.iterations());
  // The rate is measured on the encoded bytes that go in, not on the decoded ones.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.pfbBytes));
  for (Obj reader : readers) ObjectFree(reader);
}
BENCHMARK(BM_PfbDecode)->Unit(benchmark::kMillisecond);

// The hexadecimal sections of the PFA forms decoded in 4 KB reads.
void BM_HexDecode(benchmark::State& state) {
  const Corpus& c = Data();
  if (!Ready(state, c.hexBytes)) return;
  FailFrame frame;
  std::vector<Obj> readers;
  for (const std::string& hex : c.hex) readers.push_back(NewFilterOn(kClass_HexFilter, HeapWith(hex)));
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    for (Obj reader : readers) {
      Send<sel::MStreamSetPosition_t>(reader, 0);
      // The try encloses one font, so a failure near its end does not keep the others from being
      // decoded.
      try {
        for (;;) {
          int32_t n = static_cast<int32_t>(buffer.size());
          if (StreamRead(reader, &n, buffer.data())) break;
        }
      } catch (const Failure&) {
        // "cleartomark" after the digits may leave an odd digit
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.hexBytes));
  for (Obj reader : readers) ObjectFree(reader);
}
BENCHMARK(BM_HexDecode)->Unit(benchmark::kMillisecond);

}  // namespace
