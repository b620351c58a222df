// Failures of the signing library.
//
// Every failure of the library is one exception type, `sign::Error`, thrown
// by value and caught by reference.  It carries a code and a value (0 in
// every throw of the library).  Streams use the positive codes 257 to 261
// and -1; the ASN.1, certificate and signature code uses -5801 to -5820; the
// growable array uses -2.  Only the editor-side signing driver turns an
// `Error` into an editor failure.
#pragma once

#include <cstdint>
#include <exception>

namespace sign {

enum ErrorCode : int {
  kErrGeneric = -1,           // default; a capturing stream is full; a signer's digest algorithm is missing
  kErrArrayIndex = -2,        // an array index out of range
  kErrStreamShort = 257,      // a read asks for more bytes than the stream holds (or a negative count)
  kErrStreamIo = 258,         // the system transferred fewer bytes than asked
  kErrStreamFull = 259,       // a memory stream is full and may not grow (or a negative count)
  kErrStreamOpen = 261,       // a file cannot be opened
  kErrNoMatchingCert = -5801, // no certificate of the signer matches the private key
  kErrSignedData = -5802,     // encoding the signed data failed
  kErrMeasure = -5803,        // an object wrote a different number of bytes than it measured
  kErrUnexpected = -5804,     // an element is missing or has another tag, class or form
  kErrVersion = -5805,        // a version number is not the one expected
  kErrContentType = -5806,    // the content type of signed data is not signedData
  kErrContentInfo = -5807,    // the content information of signed data cannot be read
  kErrDigestKind = -5808,     // a signer's digest algorithm is neither MD5 nor SHA-1
  kErrBase128 = -5809,        // a tag number or identifier component beyond 32 bits or 5 octets
  kErrLength = -5810,         // a length of more than 4 octets, or of 2^31 or more
  kErrInteger = -5811,        // an INTEGER with no content octets, or too many for 32 bits
  kErrOidEncode = -5812,      // an object identifier that cannot be encoded
  kErrUtcTime = -5813,        // a malformed UTCTime
  kErrOverrun = -5815,        // an element runs past its container, or nesting is too deep
  kErrBufferSmall = -5816,    // the caller's buffer is too small for the content
  kErrBitString = -5817,      // a BIT STRING is empty or claims more than 7 unused bits
  kErrPvkFile = -5818,        // the private-key file is not a usable PVK file
  kErrPvkKey = -5819,         // the decrypted key cannot be turned into an RSA key
  kErrPvkPassword = -5820,    // the password does not decrypt the private key
};

class Error : public std::exception {
 public:
  Error() noexcept : Error(kErrGeneric, 0) {}
  Error(int code, int value) noexcept;
  int code() const noexcept { return code_; }
  int value() const noexcept { return value_; }
  // "signing error <code> (<name>)", or "signing error <code>".
  const char* what() const noexcept override { return text_; }

 private:
  int code_;
  int value_;
  char text_[80];
};

// The name of a code ("stream too short", ...), or nullptr.
const char* ErrorName(int code) noexcept;

// Throws `Error(code, 0)`.
[[noreturn]] void Throw(int code);

// Limits that every reader of outside bytes keeps.
inline constexpr int kMaxDepth = 64;                    // nested constructed elements
inline constexpr int32_t kUnknownSizeLimit = 16 << 20;  // largest element where the input cannot tell its size

}  // namespace sign
