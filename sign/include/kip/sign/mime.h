// Base64 text of time-stamp messages, and little-endian big numbers.
//
// `Base64MimeEncoder` cuts bytes into base64 lines of at most 72 characters;
// `Base64MimeDecoder` takes a reply line by line: MIME header lines first
// (a transfer encoding other than base64 marks the body as skipped), then
// base64 body lines.  Both keep all their state in the object, so any number
// of codings may run side by side.
#pragma once

#include <openssl/bn.h>

#include <cstdint>

namespace sign {

class Base64MimeEncoder {
 public:
  static constexpr int kLineLength = 72;  // 54 input bytes per full line

  Base64MimeEncoder(const void* data, int32_t size);
  // The next line (NUL-terminated, owned by the encoder, valid until the
  // next call), or null once every byte is out (at once for no bytes).
  const char* NextLine();

 private:
  const uint8_t* data_;
  int32_t size_;
  int32_t position_ = 0;
  uint32_t bits_ = 0;     // input bits not yet turned into characters
  int32_t bitCount_ = 0;
  char line_[256] = {};
};

class Base64MimeDecoder {
 public:
  static constexpr int32_t kGrowthStep = 0x4000;

  Base64MimeDecoder() = default;
  Base64MimeDecoder(const Base64MimeDecoder&) = delete;
  Base64MimeDecoder& operator=(const Base64MimeDecoder&) = delete;
  ~Base64MimeDecoder();

  // One line of the reply, NUL-terminated and without its line end.
  // Returns 0 to go on, -1 when decoding has ended.
  int ProcessLine(const char* line);

  // The decoded bytes so far (owned by the decoder).
  const uint8_t* Output() const { return output_; }
  int32_t OutputLength() const { return length_; }
  // Hands the output (malloc'd; release with free; null when nothing was
  // decoded) to the caller.
  uint8_t* TakeOutput(int32_t* length);

 private:
  enum class Mode { kHeader, kBody };
  void HeaderLine(const char* line);
  int DecodeLine(const char* line);
  void Append(uint8_t byte);

  Mode mode_ = Mode::kHeader;
  bool bodySkipped_ = false;
  uint32_t bits_ = 0;
  int32_t bitCount_ = 0;
  uint8_t* output_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// Splits a reply at its line ends, skips empty lines and feeds the decoder
// until it ends; returns the decoder's output (see TakeOutput).
uint8_t* DecodeMimeReply(const char* text, int32_t size, int32_t* length);

// The n bytes read as an unsigned integer, least significant first; a new
// BIGNUM owned by the caller, or null when memory runs out.
BIGNUM* BigNumFromLittleEndian(const void* data, int32_t n);

}  // namespace sign
