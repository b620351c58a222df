/*
 * Converts between bytes and base64 text for MIME messages, and makes big numbers from
 * little-endian bytes. The encoder hands out one padded line at a time. The decoder takes a reply
 * line by line: lines go to the header reader until the first one that looks like base64, which is
 * already decoded as data, and from then on the mode stays at the body. Both directions keep
 * leftover bits in the object between calls, so lines must be handled in order.
 */
#include "kip/sign/mime.h"

#include "base64_alphabet.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace sign {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a base64 character, or -1 (the pad included).
int SextetOf(char c) {
  const int value = detail::Base64Value(static_cast<unsigned char>(c));
  return value == detail::kBase64Pad ? -1 : value;
}

// Characters outside this set, such as the colon, semicolon and blanks, separate the words of a
// header.
bool IsTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '/' || c == '_' || c == '~' || c == '\\';
}

// Folds only the ASCII letters, so the comparison does not depend on the locale.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A line of base64 characters and pads, with nothing after it but blanks
// that begin with a space.
bool IsDataLine(const char* line) {
  const char* p = line;
  while (*p != '\0' && (SextetOf(*p) >= 0 || *p == '=')) ++p;
  if (p == line) return false;
  if (*p == '\0') return true;
  if (*p != ' ') return false;
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

}  // namespace

// ---- encoder --------------------------------------------------------------

Base64MimeEncoder::Base64MimeEncoder(const void* data, int32_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(data == nullptr || size < 0 ? 0 : size) {}

// Returns the object's own line buffer, which the next call overwrites, or null once all data has
// been given out.
const char* Base64MimeEncoder::NextLine() {
  int count = 0;
  while (position_ < size_ || bitCount_ != 0) {
    if (position_ < size_) {
      bits_ = (bits_ << 8) | data_[position_++];
      bitCount_ += 8;
    } else {
      // After the last byte, zero bits are added in pairs until a sextet is full. The single byte
      // 0x4D gives 19 (T), then its last two bits and four zeros give 16 (Q), and padding makes it
      // TQ==.
      bits_ <<= 2;
      bitCount_ += 2;
    }
    while (bitCount_ >= 6) {
      line_[count++] = kAlphabet[(bits_ >> (bitCount_ - 6)) & 63];
      bitCount_ -= 6;
      if (count == kLineLength) {  // 54 whole bytes: no bits pending here
        line_[count] = '\0';
        return line_;
      }
    }
  }
  while (count % 4 != 0) line_[count++] = '=';
  if (count == 0) return nullptr;
  line_[count] = '\0';
  return line_;
}

// ---- decoder --------------------------------------------------------------

Base64MimeDecoder::~Base64MimeDecoder() { std::free(output_); }

// The caller now owns the buffer and must release it with std::free, since it comes from realloc.
// It is null when nothing was decoded.
uint8_t* Base64MimeDecoder::TakeOutput(int32_t* length) {
  uint8_t* out = output_;
  if (length != nullptr) *length = length_;
  output_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  return out;
}

void Base64MimeDecoder::Append(uint8_t byte) {
  if (length_ == capacity_) {
    // The result goes to a separate pointer because a failed realloc leaves the old block valid,
    // and the destructor still has to free it.
    void* grown = std::realloc(output_, static_cast<size_t>(capacity_) + kGrowthStep);
    if (grown == nullptr) throw std::bad_alloc();
    output_ = static_cast<uint8_t*>(grown);
    capacity_ += kGrowthStep;
  }
  output_[length_++] = byte;
}

// Bits left over stay for the next line, so a group of four characters may be split between lines.
// For TQ==, T and Q give 12 bits with the value 1232; shifting out the low 4 gives 77, or 0x4D,
// and the pad then returns -1.
int Base64MimeDecoder::DecodeLine(const char* line) {
  for (const char* p = line; *p != '\0' && *p != '\n' && *p != ' '; ++p) {
    const int value = SextetOf(*p);
    if (value < 0) return -1;  // the pad or any other character ends the data
    bits_ = (bits_ << 6) | static_cast<uint32_t>(value);
    bitCount_ += 6;
    if (bitCount_ >= 8) {
      bitCount_ -= 8;
      Append(static_cast<uint8_t>(bits_ >> bitCount_));
    }
  }
  return 0;
}

void Base64MimeDecoder::HeaderLine(const char* line) {
  std::string_view rest(line);
  // Cuts the next word off the front of rest; an empty result means that none is left, which ends
  // the loop below.
  auto nextToken = [&rest]() -> std::string_view {
    size_t start = 0;
    while (start < rest.size() && !IsTokenChar(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && IsTokenChar(rest[end])) ++end;
    std::string_view token = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return token;
  };
  // Leading blanks are skipped; the first token is the header's name.
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty() || !IsTokenChar(rest.front())) return;
  const std::string_view name = nextToken();
  if (!SameWord(name, "Content-transfer-encoding")) return;  // Content-Type and the rest: ignored
  bodySkipped_ = true;
  for (std::string_view token = nextToken(); !token.empty(); token = nextToken()) {
    if (SameWord(token, "base64")) bodySkipped_ = false;
  }
}

int Base64MimeDecoder::ProcessLine(const char* line) {
  if (line == nullptr) return 0;
  if (mode_ == Mode::kBody) {
    // As a signed char, a byte from 0x80 up is negative and so counts as below '+', like a blank
    // or control character. Such a line is ignored between whole bytes, but ends the data when
    // bits are pending.
    const auto first = static_cast<signed char>(line[0]);
    if (first == '\n' || first < '+') return bitCount_ != 0 ? -1 : 0;
    return DecodeLine(line);
  }
  if (IsDataLine(line)) {
    mode_ = Mode::kBody;
    if (bodySkipped_) return 0;
    return DecodeLine(line);
  }
  HeaderLine(line);
  return 0;
}

uint8_t* DecodeMimeReply(const char* text, int32_t size, int32_t* length) {
  Base64MimeDecoder decoder;
  std::string line;
  int32_t i = 0;
  while (text != nullptr && i < size) {
    int32_t end = i;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    // Empty lines are dropped here, among them the one seen between CR and LF, so a blank line
    // does not mark the end of the headers.
    if (end > i) {
      line.assign(text + i, static_cast<size_t>(end - i));
      // A NUL inside the line ends it, as it would for the C text.
      if (decoder.ProcessLine(line.c_str()) < 0) break;
    }
    i = end + 1;
  }
  // What was decoded before the data ended is returned, whatever ended it.
  return decoder.TakeOutput(length);
}

// ---- big numbers ----------------------------------------------------------

BIGNUM* BigNumFromLittleEndian(const void* data, int32_t n) {
  // Zero bytes are accepted even with a null pointer and give the number 0. The bytes 10 27 (hex)
  // give 0x2710, or 10000. The caller frees the result.
  if (n < 0 || (data == nullptr && n > 0)) return nullptr;
  return BN_lebin2bn(static_cast<const unsigned char*>(data), n, nullptr);
}

}  // namespace sign
