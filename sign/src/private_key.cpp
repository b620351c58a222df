/*
 * Loads a private key from memory or from a file, choosing the reader by the first four bytes.
 * Data that starts with the PVK magic goes to the PVK reader and the rest to OpenSSL's decoders,
 * which ask for the password through a callback. The callback records that it was asked, so that a
 * password failure can be told from a bad file. The caller owns the key that is returned.
 */
#include "kip/sign/private_key.h"

#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kip/sign/error.h"
#include "kip/sign/pvk.h"
#include "kip/sign/streams.h"

namespace sign {
namespace {

constexpr uint8_t kPvkFileMagic[4] = {0x1E, 0xF1, 0xB5, 0xB0};

// What the decoder asked of the password callback.
struct PasswordAsk {
  const char* password = nullptr;
  bool asked = false;
};

// Hands the password to a decoder that asks for one; with none to give,
// answers failure and notes that the key wanted one.
int GivePassword(char* buffer, size_t room, size_t* length, const OSSL_PARAM* /*params*/, void* arg) {
  auto* ask = static_cast<PasswordAsk*>(arg);
  // Noted before the password is looked at, so a missing one is also reported as a password error.
  ask->asked = true;
  const size_t n = ask->password == nullptr ? 0 : std::strlen(ask->password);
  // A null password and an empty one are treated alike, and one longer than the buffer is refused,
  // not cut.
  if (n == 0 || n > room) return 0;
  std::memcpy(buffer, ask->password, n);
  *length = n;
  return 1;
}

// The key has its private part and its numbers agree.
bool SoundPrivateKey(EVP_PKEY* key) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(EVP_PKEY_CTX_new(key, nullptr),
                                                                    &EVP_PKEY_CTX_free);
  // If no context can be made, the key counts as failed.
  return check && EVP_PKEY_check(check.get()) == 1;
}

// PEM or DER, PKCS #8 or the key type's own structure, as OpenSSL's
// decoders take them.
int DecodeWithOpenSsl(const uint8_t* data, size_t size, const char* password, EVP_PKEY** key) {
  EVP_PKEY* decoded = nullptr;
  std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> decoder(
      OSSL_DECODER_CTX_new_for_pkey(&decoded, nullptr, nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr),
      &OSSL_DECODER_CTX_free);
  if (!decoder) return kErrPvkFile;
  PasswordAsk ask{password, false};
  if (OSSL_DECODER_CTX_set_passphrase_cb(decoder.get(), &GivePassword, &ask) != 1) return kErrPvkFile;
  const unsigned char* at = data;
  size_t left = size;
  const bool read = OSSL_DECODER_from_data(decoder.get(), &at, &left) == 1 && decoded != nullptr;
  // Empties OpenSSL's error queue, so that later calls do not find errors left by this try.
  ERR_clear_error();
  if (!read) {
    EVP_PKEY_free(decoded);
    // Once a password was asked for, any failure to decode is reported as a password error,
    // whether it was missing or wrong.
    return ask.asked ? kErrPvkPassword : kErrPvkFile;
  }
  if (!SoundPrivateKey(decoded)) {
    ERR_clear_error();
    EVP_PKEY_free(decoded);
    return kErrPvkFile;
  }
  *key = decoded;
  return 0;
}

}  // namespace

int ReadPrivateKey(const uint8_t* data, size_t size, const char* password, EVP_PKEY** key) {
  // With a place to store it, the key is set to null first, so every failure below leaves null
  // there.
  if (key == nullptr) return kErrPvkFile;
  *key = nullptr;
  if (data == nullptr || size == 0 || size > kMaxKeyFile) return kErrPvkFile;
  if (size >= 4 && std::memcmp(data, kPvkFileMagic, 4) == 0) {
    MemoryStream in;
    in.Attach(static_cast<int32_t>(size), const_cast<uint8_t*>(data), true);
    return ReadPvkKey(in, password, key);
  }
  return DecodeWithOpenSsl(data, size, password, key);
}

int ReadPrivateKeyFile(const char* path, const char* password, EVP_PKEY** key) {
  if (key == nullptr) return kErrPvkFile;
  *key = nullptr;
  FileStream file;
  std::vector<uint8_t> bytes;
  try {
    // Errors thrown by the stream end here and become a return code.
    file.Open(path);
    const int32_t size = file.Remaining();
    if (size <= 0 || static_cast<size_t>(size) > kMaxKeyFile) return kErrPvkFile;
    bytes.resize(static_cast<size_t>(size));
    file.Read(bytes.data(), size);
  } catch (const Error&) {
    return kErrPvkFile;
  }
  const int result = ReadPrivateKey(bytes.data(), bytes.size(), password, key);
  // Wipes the key bytes before the vector gives its memory back, whether or not the key could be
  // read.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return result;
}

}  // namespace sign
