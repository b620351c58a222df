// PVK private-key files: a little-endian header, an optional salt and an
// RSA PRIVATEKEYBLOB whose key part is RC4-encrypted with the first 16
// bytes of SHA-1(salt + password) (or with that key cut to 40 bits).
//
// Every length of the file is checked against the file and the blob before
// it is used; decrypted key material lives only in buffers that are wiped
// before they are released.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/evp.h>

#include "kip/sign/error.h"
#include "kip/sign/streams.h"

namespace sign {

// Key sizes accepted from a PVK file, in bits.
inline constexpr uint32_t kPvkMinBits = 1024;
inline constexpr uint32_t kPvkMaxBits = 16384;

// Reads a PVK file.  0 with `*key` set to a new RSA key (the caller frees
// it with EVP_PKEY_free); -5818 not a usable PVK file (bad header, lengths
// outside the file, no salt and no password, a short file); -5819 the
// decrypted blob is not a usable RSA key (bit length not a multiple of 16
// or outside 1024 to 16384, a short blob, numbers that fail the key check);
// -5820 the password opens neither the 128-bit nor the 40-bit RC4 key.
int ReadPvkKey(InputStream& in, const char* password, EVP_PKEY** key);

// Makes an RSA key from a decrypted PRIVATEKEYBLOB (8 bytes of header,
// "RSA2", bit length, exponent, numbers little-endian): null when it is
// short or its numbers are not a consistent RSA key.
EVP_PKEY* RsaFromPrivateKeyBlob(const uint8_t* blob, int32_t length);

// Whether the key file (PVK, PEM or DER; see private_key.h) opens with
// this password: 0, 5001 (no file, no key Kipwriter reads, not a usable
// key) or 5002 (an encrypted key and no password, or a wrong one).
int LoadSigningKey(const char* path, const char* password);

}  // namespace sign
