// OT_TAG: a four-character OpenType tag held in one 32-bit word.
//
// The characters lie in storage order: the first character is the lowest
// byte of the word, so comparing words as numbers is not alphabetical (the
// last character is the most significant).  Word 0 means "no tag".  The
// layout model, the sfnt containers and the generators share this one type.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace eng {

class OT_TAG {
 public:
  OT_TAG() = default;
  explicit OT_TAG(const char* text) { SetText(text); }

  // The word becomes 0, then takes the first four characters of text
  // (fewer when the text is shorter; the rest stay 0).  Null leaves 0.
  void SetText(const char* text) {
    value = 0;
    if (text == nullptr) return;
    char bytes[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) bytes[i] = text[i];
    std::memcpy(&value, bytes, 4);
  }
  void FromText(const char* text) { SetText(text); }
  void FromValue(uint32_t word) { value = word; }
  // The tag of four bytes as they stand in a file (storage order).
  static OT_TAG FromBytes(const uint8_t* bytes) {
    OT_TAG t;
    std::memcpy(&t.value, bytes, 4);
    return t;
  }
  // The tag as the big-endian number a file directory sorts by (first
  // character most significant).
  uint32_t BigEndianValue() const {
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }

  // The four characters and a terminating zero, by value (no shared buffer).
  std::array<char, 5> Text() const {
    std::array<char, 5> out{};
    std::memcpy(out.data(), &value, 4);
    return out;
  }

  // 1 when the tag's characters (up to its first zero, at most four) equal
  // the first four characters of text (up to its first zero); else 0.
  int Equals(const char* text) const {
    if (text == nullptr) return 0;
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    for (int i = 0; i < 4; ++i) {
      if (bytes[i] != text[i]) return 0;
      if (bytes[i] == '\0') return 1;
    }
    return 1;
  }
  int EqualsText(const char* text) const { return Equals(text); }
  int DiffersFromText(const char* text) const { return Equals(text) ? 0 : 1; }

  bool operator==(const OT_TAG& other) const { return value == other.value; }
  bool operator!=(const OT_TAG& other) const { return value != other.value; }

  uint32_t value = 0;
};

static_assert(sizeof(OT_TAG) == 4);

}  // namespace eng
