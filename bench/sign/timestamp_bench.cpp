// Time stamping over the loopback: one signature (osslsigncode's of a small
// CAB made by gcab) stamped by the local responder (ts_responder.py, openssl
// cms as the server) through TimeStampSignature, beside `osslsigncode add
// -t` stamping the same signed CAB at the same responder, the same number
// of rounds in the same run.  Reports "vs_osslsigncode", our time divided
// by osslsigncode's (below 1: faster).  Both sides wait for the same server,
// so the ratio mostly shows what each adds around the exchange: request,
// reply checks and re-encoding, and for the peer a process start and the
// CAB rewrite.  The keys and certificates are made by the signing tests'
// fixture script in a /tmp folder of its own (the font benchmark remakes
// its folder each run).
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/smoke.h"
#include "kip/sign/timestamp.h"
#include "support/signing_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kWork = "/tmp/kip_bench_stamp";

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

// The fixtures, a CAB signed by osslsigncode and its signature alone.
bool Ready() {
  static const bool ready = [] {
    const std::string fixtures = std::string("test -f ") + KIP_SIGN_FIXTURES + "/done.stamp || " + FixtureScript() +
                                 " " + KIP_SIGN_FIXTURES + " > /dev/null 2>&1";
    const std::string certs = std::string("-certs ") + KIP_SIGN_FIXTURES + "/p1.pem -key " + KIP_SIGN_FIXTURES +
                              "/p1.key -h sha1";
    const std::string cab = std::string("rm -rf ") + kWork + " && mkdir -p " + kWork + " && cd " + kWork +
                            " && printf payload > a.txt && gcab -c x.cab a.txt && osslsigncode sign " + certs +
                            " -in x.cab -out s.cab && osslsigncode extract-signature -in s.cab -out s.der";
    return std::system(fixtures.c_str()) == 0 && std::system(("(" + cab + ") > /dev/null 2>&1").c_str()) == 0;
  }();
  return ready;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

void BM_LoopbackTimeStamp(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("fixtures or the signed CAB cannot be made (openssl, gcab, osslsigncode)");
    return;
  }
  sign::testing::TimeStampResponder responder;
  if (responder.port() <= 0) {
    state.SkipWithError("the time-stamp responder did not start");
    return;
  }
  const std::string url = responder.Url("ok");
  const std::vector<uint8_t> signature = ReadBytes(std::string(kWork) + "/s.der");
  sign::testing::PlainHttpClient http;
  double ours = 0;
  int rounds = 0;
  size_t stampedBytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> stamped;
    std::string report;
    const auto start = Clock::now();
    const int32_t length =
        sign::TimeStampSignature(signature.data(), static_cast<int32_t>(signature.size()), stamped, url, &http, &report);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    ++rounds;
    // A signature back without a stamp (a report line) is a failed round.
    if (length <= 0 || !report.empty()) state.SkipWithError(("no stamp: " + report).c_str());
    stampedBytes = stamped.size();
    benchmark::DoNotOptimize(stamped.data());
  }
  state.counters["stamped_bytes"] = static_cast<double>(stampedBytes);
  if (kip::bench::SmokeRun()) return;
  // The peer: the same signature (in its CAB) at the same server.
  const std::string peer = std::string("cd ") + kWork + " && osslsigncode add -t " + url +
                           " -in s.cab -out t.cab > /dev/null 2>&1 && rm -f t.cab";
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i)
    if (std::system(peer.c_str()) != 0) state.SkipWithError("osslsigncode add -t failed");
  const double theirs = std::chrono::duration<double>(Clock::now() - start).count();
  if (theirs > 0) state.counters["vs_osslsigncode"] = ours / theirs;
}
BENCHMARK(BM_LoopbackTimeStamp)->Unit(benchmark::kMillisecond)->Iterations(kip::bench::SmokeIterations(20));

}  // namespace
