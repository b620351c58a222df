// The courtesy lock of a licence abstract.  The document keeps a hash of the
// password as the English text of its first PASSWORD information: the
// lower-case hex of the first 8 bytes of the MD5 digest of the password's
// UTF-16 code units, each taken low byte first.  The password itself is
// never stored, logged or shown; the hash keeps honest editors from
// changing an abstract by mistake and protects nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kip/epar/document.h"

namespace epar {

// MD5 (RFC 1321) through libcrypto.
class CMD5Checksum {
 public:
  CMD5Checksum();
  CMD5Checksum(const CMD5Checksum&) = delete;
  CMD5Checksum& operator=(const CMD5Checksum&) = delete;
  virtual ~CMD5Checksum();

  void Update(const void* bytes, size_t n);
  // Finishes the digest (all 16 bytes).
  void Finish(uint8_t digest[16]);
  // Finishes the digest; a new 17-unit text (std::free it) with the hex of
  // its first 8 bytes.
  char16_t* HexText();
  static char16_t* GetMD5Text(const void* bytes, size_t n);

 private:
  void* context_;  // EVP_MD_CTX
};

// Null for a null or empty password.
SmartPtr<UString> HashPassword(const SmartPtr<UString>& password);
// A document without a password (no PASSWORD section, or one without
// English text) accepts no hash or a non-empty one; otherwise the hash
// must equal the stored one.
bool CheckPassword(const SmartPtr<Document>& document, const SmartPtr<UString>& passwordHash);
// 0 done, 1 no document, 6 the old hash does not match (no old hash for a
// protected document is a mismatch).  An empty new
// password removes the stored hash (and the PASSWORD section when it is
// left without texts).
int SetPassword(const SmartPtr<Document>& document, const SmartPtr<UString>& newPassword,
                const SmartPtr<UString>& oldPasswordHash);

}  // namespace epar
