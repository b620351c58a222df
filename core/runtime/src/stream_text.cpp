// Text output and input on streams, numbers as text, length-prefixed strings
// and byte-order swaps.
#include "kip/runtime/stream_text.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>

#include "kip/runtime/failure.h"
#include "kip/runtime/services.h"
#include "kip/runtime/stream.h"
#include "stream_private.h"

namespace kip {
namespace {

// Writes and reads text on streams and converts numbers, dialog fields, length-prefixed strings
// and byte order. Output is put together first and then sent whole through WriteWhole, which
// raises on a short write; input is taken byte by byte through MStreamGetChar. The line-end mode
// held here is shared by all streams and threads and decides what a newline becomes on output,
// while line input accepts either character. The dialog functions join the field formatters and
// parsers to text callbacks that must be set beforehand.
std::atomic<int16_t> gLineEnd{kLineEndCR};
// While a callback is unset, the dialog setters do nothing and the getters return false.
DialogItemTextOps gItemOps;

// The size is checked before it is narrowed to the stream's 32-bit count, which could otherwise
// turn negative.
void WriteWhole(Obj stream, const void* bytes, size_t size) {
  if (size > static_cast<size_t>(INT32_MAX)) RaiseFailure(kFailNoMemory, 0);
  int32_t count = static_cast<int32_t>(size);
  StreamWrite(stream, &count, bytes);
  if (count != static_cast<int32_t>(size)) RaiseFailure(kFailShortWrite, 0);
}

}  // namespace

// ---- line-end mode ----
void MStreamSetLineEnd(int16_t mode) { gLineEnd.store(mode, std::memory_order_relaxed); }
int16_t MStreamGetLineEnd() { return gLineEnd.load(std::memory_order_relaxed); }
// Stores the mode for the whole process, not just for one stream, and returns it.
int16_t MStreamSetLineEndFor(int platformCode) {
  const auto mode = static_cast<int16_t>(TextConventions().LineEndModeForPlatform(platformCode));
  MStreamSetLineEnd(mode);
  return mode;
}

// ---- output ----
int32_t MStreamPrintf(Obj stream, const char* format, ...) {
  if (!format) return 0;
  const char* layout = format;
  std::string translated;
  // Read once, so that one call uses a single mode throughout even if another thread changes it
  // meanwhile.
  const int16_t mode = MStreamGetLineEnd();
  try {
    // Formats spell a line end as '\r', which the remaining mode can use as it stands. Only the
    // format is translated; a '\r' inside a string argument goes out unchanged.
    if (mode == kLineEndCRLF || mode == kLineEndLF) {
      for (const char* p = format; *p; ++p) {
        if (*p != '\r') {
          translated += *p;
        } else {
          translated += mode == kLineEndCRLF ? "\r\n" : "\n";
        }
      }
      // layout points into translated, which therefore has to outlive the formatting below.
      layout = translated.c_str();
    }
  } catch (const std::bad_alloc&) {
    RaiseFailure(kFailNoMemory, 0);
  }
  va_list args;
  va_start(args, format);
  std::string text;
  // The argument list must be ended on the failing path as well, before the failure travels on.
  try {
    text = streams::FormatC(layout, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  WriteWhole(stream, text.data(), text.size());
  // Counts the bytes after translation: "a\r" in CRLF mode returns 3.
  return static_cast<int32_t>(text.size());
}

// Writes the low 8 bits of byte. A byte the stream did not take gives false here, where
// MStreamPutByte raises.
bool MStreamPutChar(Obj stream, int byte) {
  const auto b = static_cast<uint8_t>(byte);
  int32_t count = 1;
  StreamWrite(stream, &count, &b);
  return count == 1;
}

void MStreamPutByte(Obj stream, int byte) {
  if (!MStreamPutChar(stream, byte)) RaiseFailure(kFailShortWrite, 0);
}

void MStreamPutNewline(Obj stream) {
  switch (MStreamGetLineEnd()) {
    case kLineEndCRLF:
      WriteWhole(stream, "\r\n", 2);
      break;
    case kLineEndLF:
      WriteWhole(stream, "\n", 1);
      break;
    // Also covers modes that are none of the known ones, since MStreamSetLineEnd stores its
    // argument unchecked.
    default:
      WriteWhole(stream, "\r", 1);
      break;
  }
}

// A null text writes nothing at all, while MStreamPutCStringZ still writes its terminating zero
// for one.
void MStreamPutCString(Obj stream, const char* text) {
  if (text) WriteWhole(stream, text, std::strlen(text));
}

void MStreamPutCStringZ(Obj stream, const char* text) {
  if (!text) text = "";
  WriteWhole(stream, text, std::strlen(text) + 1);
}

void MStreamPutPString(Obj stream, const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  // The length has to fit the single byte in front. Checking it first means a text that is too
  // long leaves nothing in the stream.
  if (length > 255) RaiseFailure(kFailShortWrite, 0);
  MStreamPutByte(stream, static_cast<int>(length));
  WriteWhole(stream, text, length);
}

void MStreamPutPSString(Obj stream, std::string_view text, bool parenthesised) {
  std::string out;
  try {
    out.reserve(text.size() + 2);
    if (parenthesised) out += '(';
    for (const char ch : text) {
      const auto b = static_cast<uint8_t>(ch);
      if (b < 32 || b > 128) {
        // Three octal digits in every case, so a digit that follows in the text cannot be read as
        // part of the escape. Byte 233 becomes \351: 3 * 64 + 5 * 8 + 1.
        const char escaped[4] = {'\\', static_cast<char>('0' + (b >> 6)), static_cast<char>('0' + ((b >> 3) & 7)),
                                 static_cast<char>('0' + (b & 7))};
        out.append(escaped, 4);
      } else {
        // Escaped whether or not the parentheses match up, and also when the caller writes the
        // outer ones itself.
        if (ch == '(' || ch == ')' || ch == '\\') out += '\\';
        out += ch;
      }
    }
    if (parenthesised) out += ')';
  } catch (const std::bad_alloc&) {
    RaiseFailure(kFailNoMemory, 0);
  }
  WriteWhole(stream, out.data(), out.size());
}

// ---- input ----
int MStreamGetChar(Obj stream) {
  uint8_t b = 0;
  int32_t count = 1;
  StreamRead(stream, &count, &b);
  // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for the -1 that means
  // nothing was read.
  return count == 1 ? b : -1;
}

int MStreamGetByteExact(Obj stream) {
  const int c = MStreamGetChar(stream);
  if (c < 0) RaiseFailure(kFailEndOfInput, 0);
  return c;
}

// The line end is consumed but not stored. Each '\r' or '\n' ends a line by itself, so "a\r\nb"
// reads as "a", an empty line and "b".
bool MStreamReadLine(Obj stream, char* buffer, size_t capacity, bool* cut) {
  if (!buffer || capacity == 0) RaiseFailure(kFailNoMemory, 0);
  size_t length = 0;
  bool wasCut = false;
  bool ended = false;
  for (;;) {
    const int c = MStreamGetChar(stream);
    if (c < 0) {
      ended = true;
      break;
    }
    if (c == '\r' || c == '\n') break;
    // One place is kept for the zero: a capacity of 5 holds four characters. The rest of a long
    // line is read and dropped, so the next call starts on the next line.
    if (length + 1 < capacity) {
      buffer[length++] = static_cast<char>(c);
    } else {
      wasCut = true;
    }
  }
  buffer[length] = 0;
  if (cut) *cut = wasCut;
  // True can come together with text, when the last line has no line end; use the buffer before
  // stopping.
  return ended;
}

// maxLength counts characters only, with no place set aside for a zero. Otherwise this works as
// the buffer form does.
bool MStreamReadLine(Obj stream, std::string& line, size_t maxLength, bool* cut) {
  line.clear();
  bool wasCut = false;
  bool ended = false;
  try {
    for (;;) {
      const int c = MStreamGetChar(stream);
      if (c < 0) {
        ended = true;
        break;
      }
      if (c == '\r' || c == '\n') break;
      if (line.size() < maxLength) {
        line += static_cast<char>(c);
      } else {
        wasCut = true;
      }
    }
  } catch (const std::bad_alloc&) {
    RaiseFailure(kFailNoMemory, 0);
  }
  if (cut) *cut = wasCut;
  return ended;
}

// Copies in pieces of up to 260 bytes; a null target just skips the input. A read shorter than
// asked ends the copy with false, after its bytes have been passed on.
bool MStreamCopy(Obj from, Obj to, int32_t n) {
  uint8_t chunk[260];
  while (n > 0) {
    const int32_t asked = std::min<int32_t>(n, sizeof chunk);
    int32_t got = asked;
    StreamRead(from, &got, chunk);
    if (got < 0 || got > asked) RaiseFailure(kFailShortInput, 0);
    if (to && got > 0) WriteWhole(to, chunk, static_cast<size_t>(got));
    if (got < asked) return false;
    n -= got;
  }
  return true;
}

// At or past the end the difference is zero or negative, so nothing is copied and the result is
// true.
bool MStreamCopyRest(Obj from, Obj to) {
  const int32_t end = Send<sel::MStreamGetEnd_t>(from);
  const int32_t position = Send<sel::MStreamGetPosition_t>(from);
  return MStreamCopy(from, to, end - position);
}

// ---- numbers as text ----
int TextToFix(const char* text, int32_t* value) {
  int32_t dummy;
  // Lets the rest store a result without testing for null again.
  if (!value) value = &dummy;
  *value = 0;
  if (!text) return kFixNotANumber;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const char* p = text;
  while (blank(*p)) ++p;
  // The whole text: digits, blanks, one ".", one ",", one sign first.
  int points = 0, commas = 0;
  bool negative = false;
  // Checks the whole text before converting any of it, so "12x" and "1.5.2" are refused outright.
  // Blanks may stand anywhere, but conversion stops at one after a digit: "12 3" gives 12. Empty
  // text passes and gives 0.
  for (const char* q = p; *q; ++q) {
    const char c = *q;
    if ((c >= '0' && c <= '9') || blank(c)) continue;
    if (c == '.' && ++points == 1) continue;
    if (c == ',' && ++commas == 1) continue;
    if ((c == '-' || c == '+') && q == p) {
      negative = c == '-';
      continue;
    }
    return kFixNotANumber;
  }
  while (blank(*p) || *p == '-' || *p == '+') ++p;
  int32_t integer = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (overflow) continue;
    integer = integer * 10 + (*p - '0');
    // Stopping at the first value above 32767 keeps integer * 10 far from overflow; the remaining
    // digits are only skipped.
    if (integer > 32767) overflow = true;
  }
  // The two ends mirror each other: 40000 gives 0x7FFFFFFF and -40000 its negative, 0x80000001.
  if (overflow) {
    *value = negative ? static_cast<int32_t>(0x80000001) : 0x7FFFFFFF;
    return negative ? kFixTooLargeNegative : kFixTooLarge;
  }
  int64_t result = static_cast<int64_t>(integer) * 65536;
  if (*p == '.' || *p == ',') {
    ++p;
    int64_t numerator = 0, denominator = 1;
    for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
      if (digits++ >= 6) continue;  // digits after the sixth are ignored
      numerator = numerator * 10 + (*p - '0');
      denominator *= 10;
    }
    int64_t lastBit = 0;
    // Halves both parts until the numerator fits 15 bits, keeping the last bit shifted out as a
    // half. For .123456 this leaves 30864 over 250000, and the rounded division gives 8091 of
    // 65536.
    while (numerator > 32767) {
      lastBit = numerator & 1;
      numerator >>= 1;
      denominator >>= 1;
    }
    result += (numerator * 65536 + (lastBit ? 32768 : 0) + denominator / 2) / denominator;
  }
  result = std::min<int64_t>(result, 0x7FFFFFFF);
  *value = static_cast<int32_t>(negative ? -result : result);
  return kFixOk;
}

std::string ShortToText(int16_t value) { return std::to_string(value); }
std::string LongToText(int32_t value) { return std::to_string(value); }

std::string RealToText(double value) {
  std::string text = streams::FormatC("%1.6f", value);
  TextTrimTrailingZeros(text);
  return text;
}

std::string FixToText2(int32_t value) {
  double v = value / 65536.0;
  // The amount is half of the smallest 16.16 step, added away from zero so that ties round
  // outwards: 0.125 is shown as 0.13.
  if (v > 0) v += 7.6293945e-6;
  if (v < 0) v -= 7.6293945e-6;
  std::string text = streams::FormatC("%1.2f", v);
  TextTrimTrailingZeros(text);
  return text;
}

std::string FixToText3(int32_t value) {
  std::string text = streams::FormatC("%1.3f", value / 65536.0);
  TextTrimTrailingZeros(text);
  return text;
}

// 256 lies above every digit value, so callers recognise a non-digit by testing for more than 15.
int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 256;
}

// Stops at the first character that is no hex digit: "1Fz" gives 31 and "0x10" gives 0. Beyond
// eight digits only the low 32 bits remain, and null gives 0.
uint32_t HexTextToInt(const char* text) {
  uint32_t v = 0;
  for (const char* p = text; p && *p; ++p) {
    const int d = HexDigitValue(static_cast<uint8_t>(*p));
    if (d > 15) break;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

// ---- number fields of dialogs ----
std::string LongFieldText(int32_t value) { return LongToText(value); }

// A negative value shows as an empty field, which ParseHexField turns back into -1. 10 shows as
// 000A.
std::string Hex4FieldText(int32_t value) {
  return value < 0 ? std::string() : streams::FormatC("%.4X", static_cast<unsigned>(value));
}

std::string FixFieldText(int32_t value) {
  std::string text = FixToText3(value);
  TextToUserDecimal(text);
  return text;
}

// An empty text or a lone "-" counts as 0. On a false return, value is left alone.
bool ParseLongField(const std::string& text, int32_t* value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    // Capped after every digit, so the 64-bit product cannot overflow however long the text is.
    // Negative input ends at -2147483647.
    magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), 2147483647);
  }
  if (value) *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool ParseHexField(const std::string& text, int32_t* value) {
  if (text.empty()) {
    if (value) *value = -1;
    return true;
  }
  size_t i = 0;
  while (i < text.size() && text[i] == '0') ++i;
  // The zeros before it are already skipped, so "0x1F" and "x1F" both give 31.
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) ++i;
  uint32_t v = 0;
  int significant = 0;
  for (; i < text.size(); ++i) {
    const int d = HexDigitValue(static_cast<uint8_t>(text[i]));
    if (d > 15) return false;
    // Counting starts at the first digit that is not zero, so "0x0000000012" is still accepted and
    // gives 18.
    if (v != 0 || d != 0) ++significant;
    if (significant > 8) return false;  // more than 32 bits
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  if (value) *value = static_cast<int32_t>(v);
  return true;
}

// A number too large is accepted with the end value that TextToFix stored; only text that is no
// number fails.
bool ParseFixField(const std::string& shown, int32_t* value) {
  std::string text = shown;
  TextFromUserDecimal(text);
  int32_t v = 0;
  if (text.empty() || text == "-") {
    if (value) *value = 0;
    return true;
  }
  if (TextToFix(text.c_str(), &v) == kFixNotANumber) return false;
  if (value) *value = v;
  return true;
}

void SetDialogItemTextOps(const DialogItemTextOps& ops) { gItemOps = ops; }

void DlgSetItemLong(int item, int32_t value) {
  if (gItemOps.setText) gItemOps.setText(item, LongFieldText(value));
}
void DlgSetItemHex4(int item, int32_t value) {
  if (gItemOps.setText) gItemOps.setText(item, Hex4FieldText(value));
}
void DlgSetItemFix(int item, int32_t value) {
  if (gItemOps.setText) gItemOps.setText(item, FixFieldText(value));
}
bool DlgGetItemLong(int item, int32_t* value) {
  return gItemOps.getText && ParseLongField(gItemOps.getText(item), value);
}
bool DlgGetItemHex(int item, int32_t* value) {
  return gItemOps.getText && ParseHexField(gItemOps.getText(item), value);
}
bool DlgGetItemFix(int item, int32_t* value) {
  return gItemOps.getText && ParseFixField(gItemOps.getText(item), value);
}

// ---- length-prefixed strings ----
void PStringToCStringInPlace(uint8_t* text) {
  if (!text) return;
  const size_t length = text[0];
  // The text moves down over its length byte and the zero takes the freed place, so no extra room
  // is needed. The ranges overlap, which calls for memmove.
  std::memmove(text, text + 1, length);
  text[length] = 0;
}

// maximum leaves out the terminating zero, so destination needs maximum + 1 bytes. A null source
// gives an empty string.
void PStringToCString(const uint8_t* source, char* destination, size_t maximum) {
  if (!destination) return;
  const size_t length = source ? std::min<size_t>(source[0], maximum) : 0;
  if (length) std::memcpy(destination, source + 1, length);
  destination[length] = 0;
}

// Cuts the text at maximum or 255, whichever is smaller, and adds no zero at the end. destination
// needs room for the length byte as well.
void CopyToPascalString(const char* source, uint8_t* destination, size_t maximum) {
  if (!destination) return;
  const size_t length = source ? std::min({std::strlen(source), maximum, size_t{255}}) : 0;
  destination[0] = static_cast<uint8_t>(length);
  if (length) std::memcpy(destination + 1, source, length);
}

void PStringCopy(uint8_t* destination, const uint8_t* source) {
  if (destination && source) std::memmove(destination, source, size_t{source[0]} + 1);
}

// The length bytes are compared first, so "b" sorts before "aa". Past that point the lengths are
// equal and both strings can be read to the end. Neither pointer may be null.
int PStringCompare(const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i <= a[0]; ++i) {
    if (a[i] != b[i]) return a[i] - b[i];
  }
  return 0;
}

// ---- byte order ----
uint16_t SwapShort(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t SwapLong(uint32_t v) { return __builtin_bswap32(v); }

// Works on single bytes, so the array may lie at an odd address. n counts values, not bytes.
void SwapShorts(void* array, size_t n) {
  auto* p = static_cast<uint8_t*>(array);
  for (size_t i = 0; i < n; ++i) std::swap(p[2 * i], p[2 * i + 1]);
}

void SwapLongs(void* array, size_t n) {
  auto* p = static_cast<uint8_t*>(array);
  for (size_t i = 0; i < n; ++i) {
    std::swap(p[4 * i], p[4 * i + 3]);
    std::swap(p[4 * i + 1], p[4 * i + 2]);
  }
}

}  // namespace kip
