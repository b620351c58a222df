// UTF-8 / UTF-16 conversions, code-page conversions, text-file decoding and
// the growable text buffers.
#include "kip/app/text_convert.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "code_pages.h"

namespace kip {

using text::AppendUtf16;
using text::AppendUtf8;
using text::DecodeUtf8At;

namespace {

// Indexed by the encoding index that ConvertText takes, so the order must stay in step with the
// kEnc constants.
constexpr uint32_t kCodePageOfIndex[kTextEncodingCount] = {65001, 10000, 1252, 932, 950, 936,
                                                           949,   1256,  1255, 1253, 1251, 874};

// Copies UTF-16 units into a buffer of size units, cutting before an
// unfinished surrogate pair; false when cut.
bool CopyWideCut(std::u16string_view text, char16_t* out, size_t size) {
  // The size must be at least 1, or size - 1 would wrap. With size 4 and the units 'a', 'b' and a
  // surrogate pair, n starts at 3, text[2] is a high surrogate, and only "ab" is kept.
  size_t n = text.size();
  bool whole = true;
  if (n + 1 > size) {
    n = size - 1;
    whole = false;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  }
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return whole;
}

// Copies UTF-8 bytes into a buffer of size bytes, cutting at a code-point
// boundary; false when cut.
bool CopyUtf8Cut(std::string_view text, char* out, size_t size) {
  size_t n = text.size();
  bool whole = true;
  if (n + 1 > size) {
    n = Utf8CutLength(text, size - 1);
    whole = false;
  }
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return whole;
}

// One unit for each byte, since Windows-1252 has no character beyond 0xFFFF.
std::u16string Cp1252ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += static_cast<char16_t>(text::Cp1252ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Cp1252ToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  // Bytes above 0x7F take two or three bytes in UTF-8; the extra eighth is just a first guess, and
  // the string still grows if needed.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (uint8_t b : bytes) AppendUtf8(out, text::Cp1252ToUnicode(b));
  return out;
}

}  // namespace

// ---- UTF-8 and UTF-16 ----

bool Utf8ToWide(std::string_view text, std::u16string& out) {
  out.clear();
  // Enough for any input: sequences of one to three bytes make one unit, and four bytes make two.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const int len = DecodeUtf8At(text, i, cp);
    // A length of 0 marks a malformed sequence. The part already converted is dropped, so callers
    // get the whole text or nothing.
    if (len == 0) {
      out.clear();
      return false;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  return true;
}

bool WideToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  std::u32string cps;
  // out is already empty here, so a failed conversion leaves no old text behind.
  if (!text::Utf16ToUtf32(text, cps)) return false;
  out = text::Utf32ToUtf8(cps);
  return true;
}

size_t Utf8CutLength(std::string_view text, size_t limit) {
  // Also keeps text[n] below inside the view.
  if (limit >= text.size()) return text.size();
  // Example: "aé" is the bytes 61 C3 A9. A limit of 2 lands on A9, a continuation byte, so n steps
  // back to 1, where C3 starts its sequence, and only "a" is kept.
  size_t n = limit;
  // Step back over continuation bytes to the start of the cut sequence.
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

size_t WideLength(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

bool Utf8ToWideBuf(const char* text, char16_t* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!text) return false;
  const std::string_view s(text);
  std::u16string wide;
  if (!Utf8ToWide(s, wide)) wide = Cp1252ToWide(s);  // not UTF-8: Western text
  // False here can also mean the text was cut; out then holds the part that fits, not an empty
  // string.
  return CopyWideCut(wide, out, size);
}

bool WideToUtf8Buf(const char16_t* text, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!text) return false;
  std::string utf8;
  if (!WideToUtf8(std::u16string_view(text, WideLength(text)), utf8)) return false;
  return CopyUtf8Cut(utf8, out, size);
}

size_t WideToUtf8N(const char16_t* text, ptrdiff_t count, char* out, size_t size) {
  if (out && size > 0) out[0] = '\0';
  if (!text || !out || size == 0) return 0;
  // A negative count means the text is NUL-terminated. Otherwise exactly count units are read,
  // zero units included.
  const size_t n = count < 0 ? WideLength(text) : static_cast<size_t>(count);
  std::string utf8;
  if (!WideToUtf8(std::u16string_view(text, n), utf8)) return 0;
  CopyUtf8Cut(utf8, out, size);
  // Measured on the stored text, so the result reflects any cut and ends at the first NUL.
  return std::strlen(out);
}

WideDup Utf8ToWideDup(const char* text) {
  if (!text) return nullptr;
  std::u16string wide;
  // There is no Western fallback here, unlike Utf8ToWideBuf: malformed UTF-8 gives null.
  if (!Utf8ToWide(text, wide)) return nullptr;
  // calloc zeroes the extra unit, which becomes the terminator. The block must be released with
  // free, not delete.
  auto* p = static_cast<char16_t*>(std::calloc(wide.size() + 1, sizeof(char16_t)));
  if (!p) return nullptr;
  std::copy(wide.begin(), wide.end(), p);
  return WideDup(p);
}

Utf8Dup WideToUtf8Dup(const char16_t* text) {
  if (!text) return nullptr;
  std::string utf8;
  if (!WideToUtf8(std::u16string_view(text, WideLength(text)), utf8)) return nullptr;
  auto* p = static_cast<char*>(std::malloc(utf8.size() + 1));
  if (!p) return nullptr;
  // The extra byte is the terminator that c_str guarantees.
  std::memcpy(p, utf8.c_str(), utf8.size() + 1);
  return Utf8Dup(p);
}

bool IsValidUtf8(std::span<const uint8_t> bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const int len = DecodeUtf8At(s, i, cp);
    // Stops at the first malformed sequence; empty input is valid.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool IsValidUtf8(const char* text) {
  // Null counts as valid, like an empty text.
  if (!text) return true;
  return IsValidUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
}

// ---- code pages ----

bool TextEncodingToCodePage(int index, uint32_t* codePage) {
  if (index < 0 || index >= kTextEncodingCount) return false;
  if (codePage) *codePage = kCodePageOfIndex[index];
  return true;
}

bool ConvertText(std::string_view source, int from, int to, std::string& out) {
  // The result is made apart: the source may be a view of out.
  std::string result;
  bool ok = false;
  if (from >= 0 && from < kTextEncodingCount && to >= 0 && to < kTextEncodingCount) {
    // Equal encodings are copied without being decoded, so malformed text passes through unchanged
    // and still succeeds.
    if (from == to) {
      result.assign(source);
      ok = true;
    } else {
      std::u32string cps;
      // Other pairs go through code points: the source is decoded completely, then encoded. If
      // either half fails, the result is emptied and out ends up empty.
      ok = text::DecodeCodePage(from, source, cps) && text::EncodeCodePage(to, cps, result);
    }
  }
  if (!ok) result.clear();
  out = std::move(result);
  return ok;
}

bool ConvertCodePage(const char* source, char* out, size_t size, int from, int to) {
  if (!source || !out || size == 0) return false;
  out[0] = '\0';
  const std::string_view s(source);
  // Copying within one encoding may cut the text and still returns true. A real conversion that
  // does not fit returns false and leaves out empty.
  if (from == to) {
    if (from == kEncUtf8) {
      CopyUtf8Cut(s, out, size);
    } else {
      const size_t n = std::min(s.size(), size - 1);
      std::memcpy(out, s.data(), n);
      out[n] = '\0';
    }
    return true;
  }
  std::string converted;
  if (!ConvertText(s, from, to, converted)) return false;
  // A converted text with an inner NUL cannot be handed on as a terminated text.
  if (converted.size() + 1 > size || converted.find('\0') != std::string::npos) return false;
  std::memcpy(out, converted.c_str(), converted.size() + 1);
  return true;
}

ptrdiff_t ConvertedLength(const char* source, int from, int to) {
  if (from < 0 || from >= kTextEncodingCount || to < 0 || to >= kTextEncodingCount) return -1;
  if (!source) return -1;
  const std::string_view s(source);
  if (from == to) return static_cast<ptrdiff_t>(s.size() + 1);
  std::string converted;
  if (!ConvertText(s, from, to, converted)) return -1;
  // Counts the terminator, so this is the buffer size ConvertCodePage needs: "abc" from UTF-8 to
  // Western gives 4. Failure is -1, which cannot be confused with empty text, whose length is 1.
  return static_cast<ptrdiff_t>(converted.size() + 1);
}

// The array reference makes the compiler insist on a buffer of exactly kFixedTextSize bytes, so
// the size passed on always matches. The three functions below do the same.
bool Utf8ToWestern(const char* source, char (&out)[kFixedTextSize]) {
  return ConvertCodePage(source, out, kFixedTextSize, kEncUtf8, kEncWestern);
}
bool WesternToUtf8(const char* source, char (&out)[kFixedTextSize]) {
  return ConvertCodePage(source, out, kFixedTextSize, kEncWestern, kEncUtf8);
}
bool Utf8ToMacintosh(const char* source, char (&out)[kFixedTextSize]) {
  return ConvertCodePage(source, out, kFixedTextSize, kEncUtf8, kEncMacRoman);
}
bool MacintoshToUtf8(const char* source, char (&out)[kFixedTextSize]) {
  return ConvertCodePage(source, out, kFixedTextSize, kEncMacRoman, kEncUtf8);
}

// ---- text files ----

bool DecodeTextToUtf8(std::span<const uint8_t> bytes, std::string& out) {
  out.clear();
  const size_t n = bytes.size();
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    const auto rest = bytes.subspan(3);
    // The mark is dropped either way. If the rest is not valid UTF-8 despite the mark, it is read
    // as Windows-1252.
    if (IsValidUtf8(rest)) out.assign(reinterpret_cast<const char*>(rest.data()), rest.size());
    else out = Cp1252ToUtf8(rest);
    return true;
  }
  if (n >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
    const bool big = bytes[0] == 0xFE;
    std::u16string units;
    units.reserve(n / 2);
    // Starts after the two-byte mark; the i + 1 < n test ignores an odd last byte. In big-endian
    // order FE FF 00 41 gives the single unit 0x0041.
    for (size_t i = 2; i + 1 < n; i += 2) {
      units += big ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                   : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    // The only branch that can fail, as the other ones fall back to Windows-1252.
    return WideToUtf8(units, out);
  }
  if (!IsValidUtf8(bytes)) {
    out = Cp1252ToUtf8(bytes);
    return true;
  }
  out.assign(reinterpret_cast<const char*>(bytes.data()), n);
  return true;
}

bool DecodeTextToUtf8(uint8_t* bytes, size_t* length, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  // A null source is accepted only with length 0, which decodes to empty text.
  if (!length || (!bytes && *length > 0)) return false;
  const size_t n = *length;
  // Big-endian UTF-16 is swapped in place, as callers may rely on.
  if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    // The mark is swapped along with the text, so FE FF 00 41 becomes FF FE 41 00 and the decoder
    // then takes the little-endian path. An odd last byte stays where it is.
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(bytes[i], bytes[i + 1]);
  }
  std::string decoded;
  if (!DecodeTextToUtf8(std::span<const uint8_t>(bytes, n), decoded)) {
    // On failure the bytes are handed over undecoded, as many as fit, and *length keeps the input
    // count.
    const size_t raw = std::min(n, size - 1);
    std::memcpy(out, bytes, raw);
    out[raw] = '\0';
    return false;
  }
  // From here *length changes meaning: it came in as the source byte count and goes out as the
  // bytes stored in out, without the terminator.
  size_t copied = decoded.size();
  bool whole = true;
  if (copied + 1 > size) {
    copied = Utf8CutLength(decoded, size - 1);
    whole = false;
  }
  std::memcpy(out, decoded.data(), copied);
  out[copied] = '\0';
  *length = copied;
  return whole;
}

// ---- buffers and formatting ----

bool CStrPtrEqual(const char* const* a, const char* const* b) {
  const char* x = a ? *a : nullptr;
  const char* y = b ? *b : nullptr;
  // Two missing strings are equal, but a missing one differs from an empty one.
  if (!x || !y) return x == y;
  return std::strcmp(x, y) == 0;
}

std::u16string FormatWideAlloc(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::string f;
  // A format that cannot be converted to UTF-8 gives an empty result.
  if (!WideToUtf8(format, f)) return u"";
  std::u16string out;
  if (!Utf8ToWide(FormatText(f, args), out)) {
    // A text argument that was not UTF-8 is shown as Western text.
    out = Cp1252ToWide(FormatText(f, args));
  }
  return out;
}

// The text starts in the inline array and moves to the heap when it outgrows it. text_ == inline_
// is the test for "nothing to free" throughout the class.
WideStrBuf::WideStrBuf() : text_(inline_) { inline_[0] = 0; }

WideStrBuf::~WideStrBuf() {
  if (text_ != inline_) std::free(text_);
}

void WideStrBuf::Reserve(size_t n) {
  // Here n is the room wanted beyond length_, terminator included. As length_ stays below
  // capacity_, the grown size exceeds length_ + n too.
  if (length_ + n < capacity_) return;
  const size_t grown = capacity_ + std::max<size_t>(n, kInline);
  if (text_ == inline_) {
    auto* p = static_cast<char16_t*>(std::malloc(grown * sizeof(char16_t)));
    if (!p) throw std::bad_alloc();
    std::copy_n(inline_, length_ + 1, p);
    text_ = p;
  } else {
    auto* p = static_cast<char16_t*>(std::realloc(text_, grown * sizeof(char16_t)));
    // realloc leaves the old block intact when it fails; text_ still points to it, so the
    // destructor can free it after the throw.
    if (!p) throw std::bad_alloc();
    text_ = p;
  }
  capacity_ = grown;
}

void WideStrBuf::Append(std::u16string_view text) {
  // std::less gives a defined order even for pointers into unrelated arrays, which plain < does
  // not. The copy lies outside the buffer, so the nested call takes the normal path.
  if (!text.empty() && !std::less<const char16_t*>()(text.data(), text_) &&
      std::less<const char16_t*>()(text.data(), text_ + capacity_)) {
    const std::u16string copy(text);  // a piece of this buffer, which may move
    Append(copy);
    return;
  }
  Reserve(text.size() + 1);
  std::copy(text.begin(), text.end(), text_ + length_);
  length_ += text.size();
  text_[length_] = 0;
}

void WideStrBuf::AppendUnit(char16_t unit) {
  // Room for the unit and the terminator.
  Reserve(2);
  text_[length_++] = unit;
  text_[length_] = 0;
}

void WideStrBuf::Reset() {
  // The heap block must go before text_ returns to the inline array, or its address would be lost.
  if (text_ != inline_) std::free(text_);
  text_ = inline_;
  capacity_ = kInline;
  length_ = 0;
  inline_[0] = 0;
}

StrBufRecord::StrBufRecord() : text_(inline_) { inline_[0] = '\0'; }

StrBufRecord::~StrBufRecord() {
  if (text_ != inline_) std::free(text_);
}

void StrBufRecord::Reserve(size_t n) {
  // Here n is the total size wanted, not the extra room as in WideStrBuf::Reserve.
  if (n < size_) return;
  const size_t grown = size_ + std::max<size_t>(n + 1, 1024);
  if (text_ == inline_) {
    auto* p = static_cast<char*>(std::malloc(grown));
    if (!p) throw std::bad_alloc();
    // Only the text up to length_ moves out of the inline array, so code that wrote to the buffer
    // directly must call UpdateLength before anything that can grow it.
    std::memcpy(p, inline_, length_ + 1);
    text_ = p;
  } else {
    auto* p = static_cast<char*>(std::realloc(text_, grown));
    if (!p) throw std::bad_alloc();
    text_ = p;
  }
  size_ = grown;
}

void StrBufRecord::UpdateLength() {
  text_[size_ - 1] = '\0';  // whatever was written, the text ends inside the buffer
  length_ = std::strlen(text_);
}

void StrBufRecord::Assign(const char* text) {
  const std::string copy = text ? text : "";  // the text may lie inside this buffer
  const size_t n = copy.size();
  // The copy has to be made before this call, which may move the buffer that text points into.
  Reserve(n + 1);
  if (n) std::memcpy(text_, copy.data(), n);
  text_[n] = '\0';
  length_ = n;
}

void StrBufRecord::Format(std::string_view format, std::initializer_list<FormatArg> args) {
  // Formatting is complete before the buffer can move or be overwritten, so arguments may point
  // into this same buffer.
  const std::string s = FormatText(format, args);
  Reserve(s.size() + 1);
  std::memcpy(text_, s.data(), s.size());
  text_[s.size()] = '\0';
  // Counted again rather than taken from s, so the length ends at the first NUL if a formatted
  // value contained one.
  length_ = std::strlen(text_);
}

}  // namespace kip
