#include "kip/sign/pvk.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kip/sign/error.h"
#include "kip/sign/mime.h"
#include "kip/sign/private_key.h"

namespace sign {
namespace {

constexpr uint32_t kPvkMagic = 0xB0B5F11E;
constexpr int32_t kHeaderSize = 24;
constexpr int32_t kBlobHeader = 8;   // type, version, reserved, algorithm: not encrypted
constexpr int32_t kBlobFixed = 20;   // that header, "RSA2", bit length, exponent

// A byte buffer that is wiped before it is released.
class SecretBytes {
 public:
  explicit SecretBytes(size_t n) : bytes_(n) {}
  ~SecretBytes() { Wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  void Wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  }
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// RC4 lives in OpenSSL's legacy provider, loaded into a context of this
// library's own so that the process's default context is left as it is.
EVP_CIPHER* Rc4() {
  static EVP_CIPHER* cipher = [] {
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    if (context == nullptr) return static_cast<EVP_CIPHER*>(nullptr);
    OSSL_PROVIDER_load(context, "legacy");
    OSSL_PROVIDER_load(context, "default");
    return EVP_CIPHER_fetch(context, "RC4", nullptr);
  }();
  return cipher;
}

// Decrypts n bytes with a 16-byte RC4 key; false when RC4 is not available.
bool Rc4Decrypt(const uint8_t key[16], const uint8_t* in, uint8_t* out, int32_t n) {
  EVP_CIPHER* cipher = Rc4();
  if (cipher == nullptr) return false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int done = 0, tail = 0;
  return ctx && EVP_DecryptInit_ex2(ctx.get(), cipher, key, nullptr, nullptr) == 1 &&
         EVP_DecryptUpdate(ctx.get(), out, &done, in, n) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out + done, &tail) == 1 && done + tail == n;
}

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The blob's numbers (n, p, q, dmp1, dmq1, iqmp, d) and e make one RSA
// key: n = pq, ed = 1 modulo p - 1 and q - 1, the CRT numbers agree with
// d, p and q, and 2 signed with d comes back through e.  This is what
// signing needs; OpenSSL's own key check adds primality tests of p and q
// that took longer than hashing a whole CJK font.
bool NumbersMakeOneKey(const BIGNUM* e, const Bn (&k)[7]) {
  const BIGNUM *n = k[0].get(), *p = k[1].get(), *q = k[2].get(), *dmp1 = k[3].get(), *dmq1 = k[4].get(),
               *iqmp = k[5].get(), *d = k[6].get();
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_secure_new(), &BN_CTX_free);
  Bn t(BN_secure_new()), u(BN_secure_new()), pm1(BN_secure_new()), qm1(BN_secure_new());
  if (!ctx || !t || !u || !pm1 || !qm1) return false;
  if (BN_cmp(p, BN_value_one()) <= 0 || BN_cmp(q, BN_value_one()) <= 0 || BN_is_zero(d)) return false;
  if (BN_mul(t.get(), p, q, ctx.get()) != 1 || BN_cmp(t.get(), n) != 0) return false;
  if (BN_sub(pm1.get(), p, BN_value_one()) != 1 || BN_sub(qm1.get(), q, BN_value_one()) != 1) return false;
  for (const BIGNUM* m : {pm1.get(), qm1.get()}) {
    if (BN_mod_mul(t.get(), e, d, m, ctx.get()) != 1 || !BN_is_one(t.get())) return false;
    if (BN_nnmod(t.get(), d, m, ctx.get()) != 1 || BN_cmp(t.get(), m == pm1.get() ? dmp1 : dmq1) != 0) return false;
  }
  if (BN_mod_mul(t.get(), iqmp, q, p, ctx.get()) != 1 || !BN_is_one(t.get())) return false;
  // One signature through the public exponent.
  if (BN_set_word(u.get(), 2) != 1) return false;
  Bn secret(BN_dup(d));
  if (!secret) return false;
  BN_set_flags(secret.get(), BN_FLG_CONSTTIME);
  if (BN_mod_exp_mont_consttime(t.get(), u.get(), secret.get(), n, ctx.get(), nullptr) != 1) return false;
  if (BN_mod_exp(u.get(), t.get(), e, n, ctx.get()) != 1) return false;
  return BN_is_word(u.get(), 2);
}

}  // namespace

EVP_PKEY* RsaFromPrivateKeyBlob(const uint8_t* blob, int32_t length) {
  if (blob == nullptr || length < kBlobFixed) return nullptr;
  if (std::memcmp(blob + kBlobHeader, "RSA2", 4) != 0) return nullptr;
  const uint32_t bits = Le32(blob + 12);
  const uint32_t exponent = Le32(blob + 16);
  if (bits % 16 != 0 || bits < kPvkMinBits || bits > kPvkMaxBits || exponent == 0) return nullptr;
  const int32_t n = static_cast<int32_t>(bits / 8), half = n / 2;
  if (length - kBlobFixed < 2 * n + 5 * half) return nullptr;

  const uint8_t* p = blob + kBlobFixed;
  Bn e(BN_new());
  if (!e || BN_set_word(e.get(), exponent) != 1) return nullptr;
  // n, p, q, dmp1, dmq1, iqmp, d in file order.
  const int32_t sizes[7] = {n, half, half, half, half, half, n};
  Bn numbers[7];
  for (int i = 0; i < 7; ++i) {
    numbers[i].reset(BigNumFromLittleEndian(p, sizes[i]));
    if (!numbers[i]) return nullptr;
    p += sizes[i];
  }

  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
  if (!build) return nullptr;
  const char* names[7] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                          OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                          OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
                          OSSL_PKEY_PARAM_RSA_D};
  if (OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) return nullptr;
  for (int i = 0; i < 7; ++i)
    if (OSSL_PARAM_BLD_push_BN(build.get(), names[i], numbers[i].get()) != 1) return nullptr;
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build.get());
  if (params == nullptr) return nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  const bool made = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
                    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) == 1;
  for (OSSL_PARAM* q = params; q->key != nullptr; ++q)
    if (q->data != nullptr) OPENSSL_cleanse(q->data, q->data_size);
  OSSL_PARAM_free(params);
  EVP_PKEY_CTX_free(ctx);
  if (!made) return nullptr;
  // Numbers that do not make one key (a wrong 40-bit guess, a damaged file)
  // are refused here rather than giving signatures nobody can verify.
  if (!NumbersMakeOneKey(e.get(), numbers)) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

int ReadPvkKey(InputStream& in, const char* password, EVP_PKEY** key) {
  if (key == nullptr) return kErrPvkFile;
  *key = nullptr;
  const size_t passwordLength = password == nullptr ? 0 : std::strlen(password);
  try {
    uint8_t header[kHeaderSize];
    in.Read(header, kHeaderSize);
    if (Le32(header) != kPvkMagic || Le32(header + 4) != 0) return kErrPvkFile;
    const uint32_t saltLength = Le32(header + 16);
    const uint32_t keyLength = Le32(header + 20);
    // Where the stream can tell its size, lengths past it are refused before
    // anything is allocated for them.
    const int32_t remaining = in.Remaining();
    if (keyLength < static_cast<uint32_t>(kBlobFixed) || saltLength > 0x100000 || keyLength > 0x100000)
      return kErrPvkFile;
    if (remaining >= 0 && static_cast<uint64_t>(saltLength) + keyLength > static_cast<uint64_t>(remaining))
      return kErrPvkFile;
    if (saltLength == 0 && passwordLength == 0) return kErrPvkFile;

    SecretBytes derivation(saltLength + passwordLength);
    if (saltLength > 0) in.Read(derivation.data(), static_cast<int32_t>(saltLength));
    SecretBytes blob(keyLength);
    in.Read(blob.data(), static_cast<int32_t>(keyLength));
    if (passwordLength > 0) std::memcpy(derivation.data() + saltLength, password, passwordLength);

    SecretBytes rc4Key(20);
    unsigned int digestLength = 0;
    if (EVP_Digest(derivation.data(), derivation.size(), rc4Key.data(), &digestLength, EVP_sha1(), nullptr) != 1)
      return kErrPvkFile;
    derivation.Wipe();

    const int32_t encrypted = static_cast<int32_t>(keyLength) - kBlobHeader;
    SecretBytes plain(keyLength);
    std::memcpy(plain.data(), blob.data(), kBlobHeader);
    bool opened = Rc4Decrypt(rc4Key.data(), blob.data() + kBlobHeader, plain.data() + kBlobHeader, encrypted) &&
                  std::memcmp(plain.data() + kBlobHeader, "RSA2", 4) == 0;
    if (!opened) {
      // Keys written for export rules: 40 bits of the key, the rest zero.
      std::memset(rc4Key.data() + 5, 0, 11);
      opened = Rc4Decrypt(rc4Key.data(), blob.data() + kBlobHeader, plain.data() + kBlobHeader, encrypted) &&
               std::memcmp(plain.data() + kBlobHeader, "RSA2", 4) == 0;
    }
    if (!opened) return kErrPvkPassword;
    *key = RsaFromPrivateKeyBlob(plain.data(), static_cast<int32_t>(keyLength));
    return *key != nullptr ? 0 : kErrPvkKey;
  } catch (const Error&) {
    return kErrPvkFile;
  }
}

int LoadSigningKey(const char* path, const char* password) {
  EVP_PKEY* key = nullptr;
  const int result = ReadPrivateKeyFile(path, password, &key);
  EVP_PKEY_free(key);
  if (result >= 0) return 0;
  return result == kErrPvkPassword ? 5002 : 5001;
}

}  // namespace sign
