// Signing keys from the files users have: PVK (see pvk.h), and PEM or DER
// keys, PKCS #8 (plain or password-encrypted) or PKCS #1 (traditional RSA,
// plain or with a PEM encryption header), read through OpenSSL's decoders.
//
// Every reading takes hostile bytes: files past kMaxKeyFile are refused
// before they are read, the decoders get the bytes and their length only,
// and a password is handed to the decoder that asks for it and nowhere
// else.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

namespace sign {

// The largest key file read, in bytes.
inline constexpr size_t kMaxKeyFile = 1 << 20;

// Reads a private key from a file's bytes.  0 with `*key` set (the caller
// frees it with EVP_PKEY_free); kErrPvkPassword (-5820) when the key is
// encrypted and `password` is null, empty or does not open it; kErrPvkFile
// (-5818) when the bytes are no key Kipwriter reads; kErrPvkKey (-5819)
// when a PVK file decrypts to numbers that are no RSA key.
int ReadPrivateKey(const uint8_t* data, size_t size, const char* password, EVP_PKEY** key);

// The same for a file: kErrPvkFile as well when it cannot be opened, is
// not a regular file, or is larger than kMaxKeyFile.
int ReadPrivateKeyFile(const char* path, const char* password, EVP_PKEY** key);

}  // namespace sign
