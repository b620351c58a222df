/*
 * Turns passwords into MD5 hex text and keeps that hash as the English string of the document's
 * kPasswordKey section. HashPassword runs the text through CMD5Checksum; CheckPassword compares a
 * hash, not a plain password, with the stored one; SetPassword requires that check to pass before
 * it stores or removes a hash.
 */
#include "kip/epar/password.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace epar {

CMD5Checksum::CMD5Checksum() : context_(EVP_MD_CTX_new()) {
  if (context_ != nullptr) EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_md5(), nullptr);
}

CMD5Checksum::~CMD5Checksum() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void CMD5Checksum::Update(const void* bytes, size_t n) {
  if (context_ != nullptr && bytes != nullptr && n != 0)
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, n);
}

void CMD5Checksum::Finish(uint8_t digest[16]) {
  unsigned int size = 0;
  if (context_ == nullptr || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &size) != 1)
    std::fill(digest, digest + 16, 0);
}

// Renders the first 8 digest bytes, which gives 16 digits; 17 units leave room for the terminator.
// calloc matters, as the append needs an empty string to start from. The caller releases the text
// with std::free.
char16_t* CMD5Checksum::HexText() {
  uint8_t digest[16];
  Finish(digest);
  auto* text = static_cast<char16_t*>(std::calloc(17, sizeof(char16_t)));
  if (text == nullptr) return nullptr;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const char16_t pair[3] = {static_cast<char16_t>(kHex[digest[i] >> 4]),
                              static_cast<char16_t>(kHex[digest[i] & 15]), 0};
    WideBoundedAppend(text, pair, 16);
  }
  return text;
}

char16_t* CMD5Checksum::GetMD5Text(const void* bytes, size_t n) {
  CMD5Checksum md5;
  md5.Update(bytes, n);
  return md5.HexText();
}

SmartPtr<UString> HashPassword(const SmartPtr<UString>& password) {
  if (!password || password->Length() == 0) return nullptr;
  const char16_t* units = password->Wide();
  const uint32_t n = password->Length();
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(n));
  // Each UTF-16 unit is hashed low byte first whatever the machine's byte order, so "a" gives 61
  // 00 and stored hashes stay comparable.
  for (uint32_t i = 0; i < n; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  char16_t* hex = CMD5Checksum::GetMD5Text(bytes.data(), bytes.size());
  std::fill(bytes.begin(), bytes.end(), 0);
  if (hex == nullptr) return nullptr;
  SmartPtr<UString> hash = UString::FromWide(hex);
  std::free(hex);
  return hash;
}

bool CheckPassword(const SmartPtr<Document>& document, const SmartPtr<UString>& passwordHash) {
  if (!document) return false;
  SmartPtr<Section> section = document->GetSection(kPasswordKey, 0);
  SmartPtr<UString> stored = section ? section->GetString(kEnglish) : nullptr;
  if (stored && stored->Length() > 0) return passwordHash && passwordHash->Length() > 0 && stored->Equals(passwordHash);
  return !passwordHash || passwordHash->Length() > 0;
}

// A null or empty newPassword gives a null hash, which asks for the password to be cleared;
// without a section there is nothing to clear and the document stays as it is. The codes 1 and 6
// reach callers of EPARManager::SetPassword unchanged.
int SetPassword(const SmartPtr<Document>& document, const SmartPtr<UString>& newPassword,
                const SmartPtr<UString>& oldPasswordHash) {
  if (!document) return 1;
  // A protected document is changed only with its hash: giving none is a
  // mismatch, not a way around the lock.
  if (!CheckPassword(document, oldPasswordHash)) return 6;
  SmartPtr<UString> hash = HashPassword(newPassword);
  SmartPtr<Section> section = document->GetSection(kPasswordKey, 0);
  if (!section) {
    if (!hash) return 0;
    section = Section::CreateWithKey(kPasswordKey);
    document->AddSection(section);
  }
  section->SetString(hash, kEnglish);
  // A PASSWORD section without texts would fail validation: drop it.
  if (!section->HasStrings()) document->RemoveSection(section);
  return 0;
}

}  // namespace epar
