/*
 * Turns signing error codes into exceptions that carry a readable text. The constructor looks the
 * code up in ErrorName and formats the message into a buffer inside the object, and Throw raises a
 * code that has no value to go with it.
 */
#include "kip/sign/error.h"

#include <cstdio>

namespace sign {

Error::Error(int code, int value) noexcept : code_(code), value_(value) {
  const char* name = ErrorName(code);
  if (name != nullptr) {
    // Formatting into the member array allocates nothing, which suits a noexcept constructor;
    // snprintf cuts a long text short and still ends it with a NUL.
    std::snprintf(text_, sizeof text_, "signing error %d (%s)", code, name);
  } else {
    std::snprintf(text_, sizeof text_, "signing error %d", code);
  }
}

// Gives a string literal that the caller must not free, or null for a code not listed, so test the
// result before printing it.
const char* ErrorName(int code) noexcept {
  switch (code) {
    case kErrGeneric: return "failed";
    case kErrArrayIndex: return "array index";
    case kErrStreamShort: return "stream too short";
    case kErrStreamIo: return "file transfer";
    case kErrStreamFull: return "stream full";
    case kErrStreamOpen: return "file cannot be opened";
    case kErrNoMatchingCert: return "no matching certificate";
    case kErrSignedData: return "signed data";
    case kErrMeasure: return "measured length differs";
    case kErrUnexpected: return "unexpected element";
    case kErrVersion: return "version";
    case kErrContentType: return "content type";
    case kErrContentInfo: return "content information";
    case kErrDigestKind: return "digest algorithm";
    case kErrBase128: return "base-128 number too large";
    case kErrLength: return "length too large";
    case kErrInteger: return "integer size";
    case kErrOidEncode: return "object identifier";
    case kErrUtcTime: return "UTC time";
    case kErrOverrun: return "element overrun";
    case kErrBufferSmall: return "buffer too small";
    case kErrBitString: return "bit string";
    case kErrPvkFile: return "private-key file";
    case kErrPvkKey: return "private key";
    case kErrPvkPassword: return "private-key password";
    default: return nullptr;
  }
}

void Throw(int code) { throw Error(code, 0); }

}  // namespace sign
