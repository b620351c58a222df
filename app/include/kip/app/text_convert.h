// Text conversion: UTF-8 (inside the program) and UTF-16 (at the window
// system's boundary), the code pages the program knows by number, the
// decoding of text files into UTF-8, and growable text buffers.
//
// Every conversion reports failure by its result and leaves an empty,
// terminated output.  Where an output buffer is too small the text is cut
// at a code-point boundary (never inside a UTF-8 sequence or a surrogate
// pair), terminated, and the result is false.  Safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kip/platform/text_format.h"

namespace kip {

// ---- UTF-8 and UTF-16 ----

// Strict conversions of whole texts: invalid UTF-8 (bad sequences, overlong
// forms, surrogates, values above U+10FFFF) and unpaired surrogates fail.
bool Utf8ToWide(std::string_view text, std::u16string& out);
bool WideToUtf8(std::u16string_view text, std::string& out);
// The number of bytes of text that form complete code points, at most
// limit (where a cut may fall).
size_t Utf8CutLength(std::string_view text, size_t limit);

// Converts into a buffer of size code units.  Valid UTF-8 is converted as
// UTF-8; text that is not valid UTF-8 is taken in code page 1252.  False for
// a null text or buffer, or when the text was cut to fit.
bool Utf8ToWideBuf(const char* text, char16_t* out, size_t size);
// Converts into a buffer of size bytes; false for a null text, unpaired
// surrogates (empty output) or a cut.
bool WideToUtf8Buf(const char16_t* text, char* out, size_t size);
inline bool StrUtf8ToWide(const char* text, char16_t* out, size_t size) { return Utf8ToWideBuf(text, out, size); }
inline bool StrWideToUtf8(const char16_t* text, char* out, size_t size) { return WideToUtf8Buf(text, out, size); }
// Converts count code units (-1: up to the terminator); answers the number
// of bytes written, terminator not counted; 0 for a null text or a failed
// conversion.  The output is always terminated when size > 0.
size_t WideToUtf8N(const char16_t* text, ptrdiff_t count, char* out, size_t size);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using WideDup = std::unique_ptr<char16_t[], FreeDeleter>;
using Utf8Dup = std::unique_ptr<char[], FreeDeleter>;
// New terminated copies (allocated with malloc); null for a null text or a
// failed (strict) conversion.
WideDup Utf8ToWideDup(const char* text);
Utf8Dup WideToUtf8Dup(const char16_t* text);

// True for null or empty text, and for text that is valid UTF-8.
bool IsValidUtf8(const char* text);
bool IsValidUtf8(std::span<const uint8_t> bytes);

// Length of a terminated UTF-16 text.
size_t WideLength(const char16_t* text);

// ---- code pages ----

// Text encodings by number.
enum TextEncodingIndex : int {
  kEncUtf8 = 0,
  kEncMacRoman = 1,
  kEncWestern = 2,
  kEncJapanese = 3,
  kEncTradChinese = 4,
  kEncSimpChinese = 5,
  kEncKorean = 6,
  kEncArabic = 7,
  kEncHebrew = 8,
  kEncGreek = 9,
  kEncCyrillic = 10,
  kEncThai = 11,
};
constexpr int kTextEncodingCount = 12;

// The Windows code page of an index (65001, 10000, 1252, 932, 950, 936,
// 949, 1256, 1255, 1253, 1251, 874); false for any other index.
bool TextEncodingToCodePage(int index, uint32_t* codePage);

// Whole-text conversions between two indexes.  Equal indexes copy the text
// as it is.  Otherwise false for an index outside the table, bytes that are
// not text of the source encoding, or a character that the target encoding
// cannot hold.
bool ConvertText(std::string_view source, int from, int to, std::string& out);
// Converts a terminated text into a buffer of size bytes.  Equal indexes
// copy the text, cut to size - 1 bytes (UTF-8 at a code-point boundary),
// and give true.  Otherwise false (and an empty buffer) when the conversion
// fails or the result does not fit.
bool ConvertCodePage(const char* source, char* out, size_t size, int from, int to);
// Bytes the converted text needs, terminator included; the source length
// plus 1 for equal indexes; -1 for an index outside the table or a text
// that cannot be converted.
ptrdiff_t ConvertedLength(const char* source, int from, int to);

constexpr size_t kFixedTextSize = 260;
bool Utf8ToWestern(const char* source, char (&out)[kFixedTextSize]);
bool WesternToUtf8(const char* source, char (&out)[kFixedTextSize]);
bool Utf8ToMacintosh(const char* source, char (&out)[kFixedTextSize]);
bool MacintoshToUtf8(const char* source, char (&out)[kFixedTextSize]);

// ---- text files ----

// Decodes the bytes of a text file: UTF-8 after its byte-order mark, UTF-16
// in either byte order after its mark, otherwise valid UTF-8 as it is and
// anything else as code page 1252.  Bytes after a UTF-8 mark that are not
// valid UTF-8 are taken as code page 1252 too.  False (with an empty out)
// for UTF-16 with unpaired surrogates.
bool DecodeTextToUtf8(std::span<const uint8_t> bytes, std::string& out);
// The buffer form: big-endian UTF-16 input is swapped in place; length
// becomes the UTF-8 length of the result; the output is cut to fit (at a
// code-point boundary) and terminated.  False when the text was cut or
// could not be decoded (then out holds the raw bytes, cut and terminated).
bool DecodeTextToUtf8(uint8_t* bytes, size_t* length, char* out, size_t size);

// ---- buffers and formatting ----

template <typename T>
void FreeAndNull(T** pointer) {
  if (!pointer) return;
  std::free(*pointer);
  *pointer = nullptr;
}

// a and b point to text pointers; true when the two texts are equal (two
// null texts are equal).
bool CStrPtrEqual(const char* const* a, const char* const* b);

// A newly allocated UTF-16 text formatted with the arguments (see
// text_format.h); the format is UTF-16, the text arguments UTF-8.
std::u16string FormatWideAlloc(std::u16string_view format, std::initializer_list<FormatArg> args);

// A growable UTF-16 text with room for 260 code units inline; always
// terminated.
class WideStrBuf {
 public:
  static constexpr size_t kInline = 260;
  WideStrBuf();
  ~WideStrBuf();
  WideStrBuf(const WideStrBuf&) = delete;
  WideStrBuf& operator=(const WideStrBuf&) = delete;

  const char16_t* text() const { return text_; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }
  bool IsInline() const { return text_ == inline_; }

  // Room for n more units: nothing when length + n is below the capacity;
  // otherwise the capacity grows by n, but by at least 260.
  void Reserve(size_t n);
  void Append(std::u16string_view text);
  void AppendUnit(char16_t unit);
  // Back to the inline buffer, empty.
  void Reset();

 private:
  char16_t* text_;
  size_t length_ = 0;
  char16_t inline_[kInline];
  size_t capacity_ = kInline;
};
inline std::unique_ptr<WideStrBuf> WideStrBufNew() { return std::make_unique<WideStrBuf>(); }
inline void WideStrBufFree(std::unique_ptr<WideStrBuf>& b) { b.reset(); }
inline void WideStrBufReset(WideStrBuf& b) { b.Reset(); }
inline void WideStrBufReserve(WideStrBuf& b, size_t n) { b.Reserve(n); }
inline void WideStrBufAppend(WideStrBuf& b, std::u16string_view text) { b.Append(text); }
inline void WideStrBufAppendUnit(WideStrBuf& b, char16_t unit) { b.AppendUnit(unit); }
inline const char16_t* WideStrBufText(const WideStrBuf& b) { return b.text(); }
inline size_t WideStrBufLength(const WideStrBuf& b) { return b.length(); }

// A growable 8-bit text with an inline buffer; always terminated.
class StrBufRecord {
 public:
  static constexpr size_t kInline = 256;
  StrBufRecord();
  ~StrBufRecord();
  StrBufRecord(const StrBufRecord&) = delete;
  StrBufRecord& operator=(const StrBufRecord&) = delete;

  char* text() { return text_; }
  const char* text() const { return text_; }
  size_t length() const { return length_; }
  size_t size() const { return size_; }

  // A total size above n: nothing when n is below the size; otherwise the
  // size grows by n + 1, but by at least 1024, keeping the text.
  void Reserve(size_t n);
  // Sets the length from the text (after writing into text() directly).
  void UpdateLength();
  void Assign(const char* text);
  // Replaces the text with the formatted result.
  void Format(std::string_view format, std::initializer_list<FormatArg> args);

 private:
  char* text_;
  size_t length_ = 0;
  char inline_[kInline];
  size_t size_ = kInline;
};
inline void StrBufReserve(StrBufRecord& r, size_t n) { r.Reserve(n); }
inline void StrBufUpdateLength(StrBufRecord& r) { r.UpdateLength(); }
inline void StrBufAssign(StrBufRecord& r, const char* text) { r.Assign(text); }
inline void StrBufFormat(StrBufRecord& r, std::string_view format, std::initializer_list<FormatArg> args) {
  r.Format(format, args);
}

}  // namespace kip
