// Fuzzes the certificate reader: a certificate-set entry decoded from the
// input.  A certificate that reads must write back exactly the bytes it was
// read from and hold an RSA modulus and exponent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kip/sign/pkcs7.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);
  sign::MemoryStream in;
  in.Attach(static_cast<int32_t>(size), copy.data(), true);
  sign::BER_decoder d(&in);
  sign::PKCS7_certificate cert;
  if (!cert.Decode(d)) return 0;
  const sign::X509_certificate& x = *cert.certificate;
  Check(!x.modulus.empty() && !x.exponent.empty() && !x.issuer.empty() && !x.serial.empty());
  Check(x.purpose >= 0 && x.purpose <= 2);
  sign::MemoryStream out;
  const int32_t n = cert.Encode(&out);
  Check(n == out.Position() && n == cert.Encode(nullptr));
  Check(n <= static_cast<int32_t>(size) && std::memcmp(out.Data(), copy.data(), static_cast<size_t>(n)) == 0);
  return 0;
}
