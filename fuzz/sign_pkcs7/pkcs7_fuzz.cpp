// Fuzzes signed-data decoding: whatever decodes is written again (measured
// and written lengths must agree), and the re-encoding must decode and write
// itself unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/sign/pkcs7.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool Decode(const uint8_t* data, int32_t size, sign::PKCS7_SignedData& sd) {
  std::vector<uint8_t> copy(data, data + size);
  sign::MemoryStream in;
  in.Attach(size, copy.data(), true);
  sign::BER_decoder d(&in);
  return sd.Decode(d);
}

std::vector<uint8_t> Encode(const sign::PKCS7_SignedData& sd) {
  sign::MemoryStream out;
  const int32_t n = sd.Encode(&out);
  Check(n == out.Position() && n == sd.Encode(nullptr));
  return std::vector<uint8_t>(out.Data(), out.Data() + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  sign::PKCS7_SignedData sd;
  if (!Decode(data, static_cast<int32_t>(size), sd)) return 0;
  std::vector<uint8_t> first;
  try {
    first = Encode(sd);
  } catch (const sign::Error&) {
    return 0;  // an identifier read but not writable (for example 2.999)
  }
  sign::PKCS7_SignedData again;
  Check(Decode(first.data(), static_cast<int32_t>(first.size()), again));
  Check(Encode(again) == first);
  Check(again.certificates.Count() == sd.certificates.Count());
  Check(again.signerInfos.Count() == sd.signerInfos.Count());
  return 0;
}
