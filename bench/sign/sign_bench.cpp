// Signing library benchmarks.  The certificate jobs run libcrypto on the same
// bytes for the same number of rounds in the same run and report
// "vs_libcrypto", our time divided by libcrypto's (below 1: faster).
//
// The certificates are the RSA ones of the system's ca-certificates
// (/usr/share/ca-certificates/mozilla).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "kip/sign/pkcs7.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the clock at the moment of the call, so it must be called straight after the work being
// timed.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// DER of every RSA certificate of the system store.
const std::vector<std::vector<uint8_t>>& RsaCertificates() {
  // Read once for the whole run. A missing folder or one without RSA certificates gives an empty
  // list, which the benchmarks test for.
  static const std::vector<std::vector<uint8_t>> certs = [] {
    std::vector<std::vector<uint8_t>> out;
    const std::string folder = "/usr/share/ca-certificates/mozilla";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      // The length test comes first: it keeps size() - 4 from wrapping below zero and drops a file
      // named just ".crt".
      if (name.size() < 5 || name.substr(name.size() - 4) != ".crt") continue;
      FILE* f = std::fopen((folder + "/" + name).c_str(), "r");
      if (f == nullptr) continue;
      X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
      std::fclose(f);
      if (x == nullptr) continue;
      // Only plain RSA keys are kept, since ParseLibcrypto asks each key for its modulus and other
      // key types have none.
      if (EVP_PKEY_get_base_id(X509_get0_pubkey(x)) == EVP_PKEY_RSA) {
        // A null pointer makes i2d_X509 allocate the buffer itself; it is copied into the list and
        // then given back with OPENSSL_free.
        unsigned char* der = nullptr;
        const int len = i2d_X509(x, &der);
        out.emplace_back(der, der + len);
        OPENSSL_free(der);
      }
      X509_free(x);
    }
    ::closedir(dir);
    return out;
  }();
  return certs;
}

// A PKCS #7 bundle of all of them, made by libcrypto.
const std::vector<uint8_t>& Bundle() {
  static const std::vector<uint8_t> bundle = [] {
    PKCS7* p7 = PKCS7_new();
    // The type must be set before the certificates are added, because libcrypto takes certificates
    // only into a signed or signed-and-enveloped structure. No signer is added: the bundle only
    // carries certificates.
    PKCS7_set_type(p7, NID_pkcs7_signed);
    PKCS7_content_new(p7, NID_pkcs7_data);
    for (const auto& der : RsaCertificates()) {
      // d2i_X509 moves the pointer past what it has read, so it gets a copy.
      const unsigned char* p = der.data();
      X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      PKCS7_add_certificate(p7, x);
      // PKCS7_add_certificate takes a reference of its own, so the local one is dropped here.
      X509_free(x);
    }
    unsigned char* out = nullptr;
    const int len = i2d_PKCS7(p7, &out);
    std::vector<uint8_t> bytes(out, out + len);
    OPENSSL_free(out);
    PKCS7_free(p7);
    return bytes;
  }();
  return bundle;
}

// The stream is attached to the caller's bytes, which have to stay in place until the decode is
// done. The cast is there because Attach takes a pointer to non-const.
bool ParseOurs(const std::vector<uint8_t>& der) {
  sign::MemoryStream in;
  in.Attach(static_cast<int32_t>(der.size()), const_cast<uint8_t*>(der.data()), true);
  sign::BER_decoder d(&in);
  sign::PKCS7_certificate cert;
  return cert.Decode(d);
}

bool ParseLibcrypto(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  BIGNUM* n = nullptr;
  // Fetching the modulus makes the public key part of the libcrypto job. A failed parse stops at
  // the first test, and both frees below accept null.
  const bool ok = x != nullptr && EVP_PKEY_get_bn_param(X509_get0_pubkey(x), "n", &n) == 1;
  BN_free(n);
  X509_free(x);
  return ok;
}

void BM_ParseCertificates(benchmark::State& state) {
  const auto& certs = RsaCertificates();
  if (certs.empty()) {
    state.SkipWithError("no RSA certificates in /usr/share/ca-certificates/mozilla");
    return;
  }
  // Sums our time over the rounds with the same clock as the peer, so the ratio does not mix two
  // ways of measuring.
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const auto& der : certs) benchmark::DoNotOptimize(ParseOurs(der));
    ours += Seconds(start);
  }
  // The peer runs after the benchmark loop, so its time stays out of the reported one;
  // state.iterations() is then the number of rounds we did.
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    for (const auto& der : certs) benchmark::DoNotOptimize(ParseLibcrypto(der));
  }
  state.counters["certificates"] = static_cast<double>(certs.size());
  // The peer's clock is stopped here. If ours took 2 s and libcrypto 4 s over the same rounds, the
  // counter shows 0.5.
  state.counters["vs_libcrypto"] = ours / Seconds(start);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(certs.size()));
}
BENCHMARK(BM_ParseCertificates)->Unit(benchmark::kMillisecond);

void BM_BundleDecodeEncode(benchmark::State& state) {
  const auto& bundle = Bundle();
  // The bundle is built even from an empty list, so the list itself is tested and not the bundle's
  // size.
  if (RsaCertificates().empty()) {
    state.SkipWithError("no certificates");
    return;
  }
  double ours = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    sign::MemoryStream in;
    in.Attach(static_cast<int32_t>(bundle.size()), const_cast<uint8_t*>(bundle.data()), true);
    sign::BER_decoder d(&in);
    sign::PKCS7_SignedData sd;
    if (!sd.Decode(d)) state.SkipWithError("bundle did not decode");
    sign::MemoryStream out;
    // The encoder is passed as a callable, and EncodeExact supplies the stream it writes to.
    sign::EncodeExact([&](sign::OutputStream* s) { return sd.Encode(s); }, out);
    benchmark::DoNotOptimize(out.Data());
    ours += Seconds(start);
  }
  const auto start = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    const unsigned char* p = bundle.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(bundle.size()));
    // Null in each round, so that i2d_PKCS7 allocates a new buffer; given a non-null pointer it
    // would write to that place instead.
    unsigned char* out = nullptr;
    benchmark::DoNotOptimize(i2d_PKCS7(p7, &out));
    OPENSSL_free(out);
    PKCS7_free(p7);
  }
  state.counters["bytes"] = static_cast<double>(bundle.size());
  state.counters["vs_libcrypto"] = ours / Seconds(start);
  // A round counts the bundle's bytes once, although they are both decoded and encoded.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bundle.size()));
}
BENCHMARK(BM_BundleDecodeEncode)->Unit(benchmark::kMillisecond);

// Bytes written one at a time into a growing memory stream: the time per
// byte should not rise with the size.
void BM_MemoryStreamByteByByte(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    // A new stream in each round, so growth starts from empty every time.
    sign::MemoryStream s;
    for (int32_t i = 0; i < size; ++i) {
      // The value wraps after 255, so the data repeats every 256 bytes.
      const auto byte = static_cast<uint8_t>(i);
      s.Write(&byte, 1);
    }
    benchmark::DoNotOptimize(s.Data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}
// 1,048,576 and 10,485,760 bytes: with a steady time per byte the second takes about ten times as
// long, and the byte rates agree.
BENCHMARK(BM_MemoryStreamByteByByte)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
