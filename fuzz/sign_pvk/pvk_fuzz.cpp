// Fuzzes the PVK reader with the seeds' password and without one: every
// length must be checked against the file and the blob, every failure is a
// result code, and a key that comes back is a usable RSA key.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/sign/pvk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  for (const char* password : {"pw", static_cast<const char*>(nullptr)}) {
    std::vector<uint8_t> copy(data, data + size);  // exactly the input: reads past it are seen
    sign::MemoryStream in;
    in.Attach(static_cast<int32_t>(copy.size()), copy.empty() ? nullptr : copy.data(), true);
    EVP_PKEY* key = nullptr;
    const int result = sign::ReadPvkKey(in, password, &key);
    if ((result == 0) != (key != nullptr)) __builtin_trap();
    if (result != 0 && result != sign::kErrPvkFile && result != sign::kErrPvkKey && result != sign::kErrPvkPassword)
      __builtin_trap();
    if (key != nullptr && EVP_PKEY_get_size(key) < 128) __builtin_trap();
    EVP_PKEY_free(key);
  }
  return 0;
}
