// Signing a whole font: face 0 of Noto Sans CJK (about 19 MB of OpenType)
// signed in memory (the digested range, the signed data, the DSIG table),
// beside `openssl cms -sign` of the same bytes in the same run.  Reports
// "vs_openssl", our time divided by the openssl command's (below 1:
// faster), and checks that the signed font digests as the font does.  The key, certificate and PVK file are made by the signing
// tests' fixture script in /tmp.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/formats/font_signing.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kFixtures = "/tmp/kip_bench_signing";
constexpr const char* kFace0 = "/tmp/kip_bench_NotoSansCJK-face0.otf";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The fixture script: in the sources compiled in, else beside the build
// folder the benchmark runs from (<sources>/build/<kind>/bench).
std::string FixtureScript() {
  const std::string tail = "/sign/tests/scripts/make_signing_fixtures.sh";
  std::string script = std::string(KIP_SOURCE_DIR) + tail;
  char exe[PATH_MAX];
  if (::access(script.c_str(), X_OK) != 0 && ::realpath("/proc/self/exe", exe) != nullptr) {
    const std::string path = exe;
    script = path.substr(0, path.rfind("/build/")) + tail;
  }
  return script;
}

bool Ready() {
  static const bool ready = [] {
    const std::string fixtures = FixtureScript() + " " + kFixtures + " > /dev/null 2>&1";
    const std::string face =
        std::string("test -f ") + kFace0 + " || /usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; "
        "f = TTFont(sys.argv[1], fontNumber=0); f.save(sys.argv[2])\" '" + kNotoCjk + "' '" + kFace0 +
        "' > /dev/null 2>&1";
    return std::system(fixtures.c_str()) == 0 && (kip::bench::SmokeRun() || std::system(face.c_str()) == 0);
  }();
  return ready;
}

// The smoke run signs DejaVu Sans and leaves the peer out.
std::vector<uint8_t> Face0() {
  std::ifstream in(kip::bench::SmokeRun() ? "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" : kFace0,
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void BM_SignCjkFont(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("fixtures or the Noto Sans CJK face cannot be made");
    return;
  }
  const std::vector<uint8_t> font = Face0();
  kip::SigningSettings settings;
  settings.askPassword = false;
  settings.certificatePath = std::string(kFixtures) + "/bundle.spc";
  settings.keyPath = std::string(kFixtures) + "/p1.pvk";
  double ours = 0;
  int rounds = 0;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    const auto start = Clock::now();
    const int32_t code = kip::SignFontBytesInMemory(font, settings, "secret", u"", out, nullptr);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    ++rounds;
    if (code != 0) state.SkipWithError("signing failed");
    benchmark::DoNotOptimize(out.data());
  }
  // The signed font digests as the font did: its tables came through whole
  // and only the DSIG table was added.
  std::vector<uint8_t> before, after;
  if (!kip::SfntDigestedBytes(font, before, nullptr) || !kip::SfntDigestedBytes(out, after, nullptr) ||
      before != after || out.size() <= font.size())
    state.SkipWithError("the signed font does not digest as the font does");
  state.counters["font_MB"] = static_cast<double>(font.size()) / 1e6;
  if (kip::bench::SmokeRun()) return;
  // The peer on the same bytes, the same number of rounds.
  const std::string peer = std::string("openssl cms -sign -binary -nodetach -md sha1 -in ") + kFace0 + " -signer " +
                           kFixtures + "/p1.pem -inkey " + kFixtures + "/p1.key -outform DER -out /dev/null";
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i)
    if (std::system(peer.c_str()) != 0) state.SkipWithError("openssl cms failed");
  const double theirs = std::chrono::duration<double>(Clock::now() - start).count();
  if (theirs > 0) state.counters["vs_openssl"] = ours / theirs;
  state.counters["openssl_ms"] = rounds ? theirs * 1000 / rounds : 0;
  std::printf("signing face 0 of Noto Sans CJK (%.1f MB): ours %.0f ms, openssl cms %.0f ms, ratio %.2f\n",
              static_cast<double>(font.size()) / 1e6, rounds ? ours * 1000 / rounds : 0.0,
              rounds ? theirs * 1000 / rounds : 0.0, theirs > 0 ? ours / theirs : 0.0);
}
BENCHMARK(BM_SignCjkFont)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(3));

}  // namespace
