// Fuzzes the key-file reader with the seeds' password and without one:
// whatever the bytes, the answer is a result code, a key comes back only
// with 0, and a key that comes back has its private part.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kip/sign/error.h"
#include "kip/sign/private_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > sign::kMaxKeyFile) return 0;
  for (const char* password : {"pw", static_cast<const char*>(nullptr)}) {
    const std::vector<uint8_t> copy(data, data + size);  // exactly the input: reads past it are seen
    EVP_PKEY* key = nullptr;
    const int result = sign::ReadPrivateKey(copy.empty() ? nullptr : copy.data(), copy.size(), password, &key);
    if ((result == 0) != (key != nullptr)) __builtin_trap();
    if (result != 0 && result != sign::kErrPvkFile && result != sign::kErrPvkKey && result != sign::kErrPvkPassword)
      __builtin_trap();
    if (key != nullptr && EVP_PKEY_get_size(key) <= 0) __builtin_trap();
    EVP_PKEY_free(key);
  }
  return 0;
}
