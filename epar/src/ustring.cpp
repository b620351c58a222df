/*
 * Converts text between UTF-8 and UTF-16 through ICU, offers small routines on zero-terminated
 * UTF-16, and wraps both encodings in UString. A UString holds either form, owned or borrowed;
 * Utf8 and Wide make the missing one on first request and keep it, so even reading changes the
 * object. Owned buffers come from the malloc family, which is why detached or returned ones go to
 * std::free. Lengths count UTF-16 units, not characters or bytes.
 */
#include "kip/epar/ustring.h"

#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace epar {

// The reinterpret_casts between char16_t and ICU's UChar below rest on this.
static_assert(sizeof(UChar) == sizeof(char16_t));

// Turns a real number into signed 16.16 fixed point: 1.5 becomes 98304. Values out of range are
// clamped, so 40000.0, which scales to 2621440000, gives 2147483647.
int32_t FixedFromReal(double x) {
  const double scaled = std::round(x * 65536.0);  // halves away from zero
  // Written as a negation so that NaN, which fails every comparison, ends here and never reaches
  // the cast, where it would be undefined.
  if (!(scaled >= std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (scaled > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(scaled);
}

// Returns a new zero-terminated buffer that the caller frees, or null for null, malformed or
// overlong input. Empty text gives an allocated empty string, not null.
char16_t* Utf8ToWide(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t bytes = std::strlen(text);
  if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // With no room for output ICU only counts the units and reports an overflow, which is the
  // expected outcome here, not an error.
  u_strFromUTF8(nullptr, 0, &units, text, static_cast<int32_t>(bytes), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return nullptr;
  auto* out = static_cast<char16_t*>(std::calloc(static_cast<size_t>(units) + 1, sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out), units + 1, nullptr, text, static_cast<int32_t>(bytes),
                &status);
  if (U_FAILURE(status)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

static char* ToUtf8(const char16_t* text, size_t n) {
  // One UTF-16 unit makes at most three UTF-8 bytes, so this bound keeps the byte count within
  // int32_t.
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, reinterpret_cast<const UChar*>(text), static_cast<int32_t>(n),
              &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return nullptr;
  auto* out = static_cast<char*>(std::calloc(static_cast<size_t>(bytes) + 1, 1));
  if (out == nullptr) return nullptr;
  status = U_ZERO_ERROR;
  u_strToUTF8(out, bytes + 1, nullptr, reinterpret_cast<const UChar*>(text), static_cast<int32_t>(n),
              &status);
  if (U_FAILURE(status)) {
    std::free(out);
    return nullptr;
  }
  return out;
}

char* WideToUtf8(const char16_t* text) {
  if (text == nullptr) return nullptr;
  return ToUtf8(text, WideLength(text));
}

// Runs only the counting pass of the conversion, since ICU refuses an unpaired surrogate there
// already. The length is explicit, so zero units within the text are accepted.
bool IsWellFormed(const char16_t* text, size_t n) {
  if (n == 0) return true;
  if (text == nullptr || n > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, reinterpret_cast<const UChar*>(text), static_cast<int32_t>(n),
              &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// The result is b minus a, the opposite sign to strcmp: u"a" against u"b" gives 98 - 97 = 1. Null
// counts as empty text.
int WideCompare(const char16_t* a, const char16_t* b) {
  if (a == nullptr) return b == nullptr ? 0 : b[0];
  if (b == nullptr) return a[0];
  size_t i = 0;
  while (a[i] != 0 && a[i] == b[i]) ++i;
  return static_cast<int>(b[i]) - static_cast<int>(a[i]);
}

size_t WideLength(const char16_t* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void WideCopy(char16_t* dst, const char16_t* src) {
  if (dst == nullptr || src == nullptr) return;
  size_t i = 0;
  // Testing after the copy carries the terminator over too, so dst needs WideLength(src) + 1
  // units.
  do {
    dst[i] = src[i];
  } while (src[i++] != 0);
}

void WideBoundedCopy(char16_t* dst, const char16_t* src, size_t n) {
  if (dst == nullptr || src == nullptr || n == 0) return;
  size_t i = 0;
  // Here n is the whole room in dst, terminator included: n = 4 cuts "abcdef" to "abc".
  while (i + 1 < n && src[i] != 0) {
    dst[i] = src[i];
    ++i;
  }
  dst[i] = 0;
}

void WideFill(char16_t* dst, char16_t unit, size_t n) {
  if (dst == nullptr) return;
  for (size_t i = 0; i < n; ++i) dst[i] = unit;
}

// Here n bounds the text without its terminator, so dst needs room for n + 1 units: "ab" plus
// "cdef" with n = 4 gives "abcd" and a zero at index 4.
void WideBoundedAppend(char16_t* dst, const char16_t* src, size_t n) {
  if (dst == nullptr || src == nullptr) return;
  size_t length = WideLength(dst);
  if (length >= n) return;
  for (size_t i = 0; length < n && src[i] != 0; ++i) dst[length++] = src[i];
  dst[length] = 0;
}

// Spells the four bytes from the highest down, in quotes: 0x68656164 gives "head" with its quotes.
std::string TagText(uint32_t tag) {
  std::string out = "\"";
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((tag >> shift) & 0xFF);
  return out + "\"";
}

// Returns 0 when it freed something and 1 when there was nothing to do. The size is only tested
// for zero, and in that case the pointer is kept.
int ReleaseBytes(void** place, size_t size) {
  if (place == nullptr || *place == nullptr || size == 0) return 1;
  std::free(*place);
  *place = nullptr;
  return 0;
}

// --- UString ------------------------------------------------------------

SmartPtr<UString> UString::FromUtf8(const char* text, bool borrow) {
  SmartPtr<UString> s(new UString);
  s->SetUtf8(text, borrow);
  return s;
}

SmartPtr<UString> UString::FromWide(const char16_t* text, bool borrow) {
  SmartPtr<UString> s(new UString);
  s->SetWide(text, borrow);
  return s;
}

// Takes a counted text that needs no terminator and may hold zero units. Null, empty or too long
// input gives an empty UString; null comes back only when memory runs out.
SmartPtr<UString> UString::FromUnits(const char16_t* text, size_t n) {
  SmartPtr<UString> s(new UString);
  if (text == nullptr || n == 0 || n > std::numeric_limits<uint32_t>::max() - 1) return s;
  char16_t* buffer = s->AllocWide(static_cast<uint32_t>(n));
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer, text, n * sizeof(char16_t));
  buffer[n] = 0;
  return s;
}

SmartPtr<UString> UString::CreateEmpty() { return SmartPtr<UString>(new UString); }

UString::~UString() { Clear(); }

void UString::Clear() {
  std::free(ownedWide_);
  std::free(ownedUtf8_);
  ownedWide_ = nullptr;
  ownedUtf8_ = nullptr;
  length_ = 0;
  borrowedWide_ = nullptr;
  borrowedUtf8_ = nullptr;
}

// Clears first, so text must not point into this object's own buffers. Borrowed text is not copied
// and must stay alive as long as it is in use here. Owned empty text is stored as no text, and
// Utf8 then returns null.
void UString::SetUtf8(const char* text, bool borrow) {
  Clear();
  if (text == nullptr) return;
  if (borrow) {
    borrowedUtf8_ = text;
    return;
  }
  const size_t n = std::strlen(text);
  if (n == 0) return;
  ownedUtf8_ = static_cast<char*>(std::malloc(n + 1));
  if (ownedUtf8_ != nullptr) std::memcpy(ownedUtf8_, text, n + 1);
}

void UString::SetWide(const char16_t* text, bool borrow) {
  Clear();
  if (text == nullptr) return;
  const size_t n = WideLength(text);
  if (n > std::numeric_limits<uint32_t>::max() - 1) return;
  length_ = static_cast<uint32_t>(n);
  if (borrow) {
    borrowedWide_ = text;
    return;
  }
  if (n == 0) return;
  char16_t* buffer = AllocWide(length_);
  if (buffer != nullptr) WideCopy(buffer, text);
}

// The pointer belongs to the UString and lasts until its buffer is replaced, cleared or detached.
// A conversion that fails returns null and is tried again at the next call.
const char* UString::Utf8() {
  if (borrowedUtf8_ != nullptr) return borrowedUtf8_;
  if (ownedUtf8_ != nullptr) return ownedUtf8_;
  const char16_t* wide = borrowedWide_ != nullptr ? borrowedWide_ : ownedWide_;
  if (wide == nullptr) return nullptr;
  ownedUtf8_ = WideToUtf8(wide);
  return ownedUtf8_;
}

const char16_t* UString::Wide() {
  if (borrowedWide_ != nullptr) return borrowedWide_;
  if (ownedWide_ != nullptr) return ownedWide_;
  const char* utf8 = borrowedUtf8_ != nullptr ? borrowedUtf8_ : ownedUtf8_;
  if (utf8 == nullptr) return nullptr;
  ownedWide_ = Utf8ToWide(utf8);
  return ownedWide_;
}

uint32_t UString::Length() {
  Wide();
  // A zero length_ may mean not yet measured, as after SetUtf8. The two UTF-8 bytes of "é" give a
  // length of 1.
  if (ownedWide_ != nullptr && length_ == 0) length_ = static_cast<uint32_t>(WideLength(ownedWide_));
  return length_;
}

int UString::Compare(const char16_t* text) {
  const char16_t* mine = Wide();
  // A null text equals an empty one.
  if (mine != nullptr && mine[0] == 0) mine = nullptr;
  if (text != nullptr && text[0] == 0) text = nullptr;
  return static_cast<int16_t>(WideCompare(mine, text));
}

int UString::Compare(const SmartPtr<UString>& other) {
  if (!other) return 0;
  return Compare(other->Wide());
}

// Gives room for n units and a terminator, and sets length_ at once. The caller fills the units
// and writes the zero at index n. The other forms of the text are left alone, which is why SetWide
// and FromUnits call it on a cleared or new object.
char16_t* UString::AllocWide(uint32_t n) {
  std::free(ownedWide_);
  ownedWide_ = nullptr;
  if (n == 0 || n == std::numeric_limits<uint32_t>::max()) return nullptr;
  ownedWide_ = static_cast<char16_t*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(char16_t)));
  if (ownedWide_ == nullptr) return nullptr;
  ownedWide_[0] = 0;
  length_ = n;
  return ownedWide_;
}

char* UString::AllocUtf8(uint32_t n) {
  std::free(ownedUtf8_);
  ownedUtf8_ = nullptr;
  if (n == 0 || n == std::numeric_limits<uint32_t>::max()) return nullptr;
  ownedUtf8_ = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (ownedUtf8_ != nullptr) ownedUtf8_[0] = 0;
  return ownedUtf8_;
}

// Hands over only an owned buffer; borrowed text, or text not yet converted by Wide, gives null.
char16_t* UString::DetachWide() {
  char16_t* out = ownedWide_;
  ownedWide_ = nullptr;
  length_ = 0;
  return out;
}

char* UString::DetachUtf8() {
  char* out = ownedUtf8_;
  ownedUtf8_ = nullptr;
  length_ = 0;
  return out;
}

void UString::Fill(char16_t unit) {
  // Length makes the wide form first if only UTF-8 is held. Borrowed wide text is not written to.
  const uint32_t n = Length();
  if (ownedWide_ != nullptr) WideFill(ownedWide_, unit, n);
}

}  // namespace epar
