// Texts of the licence-abstract library.  A `UString` holds UTF-16, UTF-8
// or both, owned or only referenced (a referenced text belongs to the caller
// and must outlive the string).  Conversions go through ICU and are strict:
// ill-formed UTF-8 and lone surrogates convert to nothing (null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kip/epar/object.h"

namespace epar {

class UString : public Object {
 public:
  static SmartPtr<UString> FromUtf8(const char* text, bool borrow = false);
  static SmartPtr<UString> FromWide(const char16_t* text, bool borrow = false);
  // A copy of exactly `n` code units (which need no terminator).
  static SmartPtr<UString> FromUnits(const char16_t* text, size_t n);
  static SmartPtr<UString> CreateEmpty();

  ~UString() override;
  const char* ClassName() const override { return "UString"; }

  void Clear();
  void SetUtf8(const char* text, bool borrow = false);
  void SetWide(const char16_t* text, bool borrow = false);

  // The text as UTF-8 / UTF-16, converted and kept on first use; null when
  // the string is empty or the conversion fails.
  const char* Utf8();
  const char16_t* Wide();
  // Length in UTF-16 code units.
  uint32_t Length();

  // 0 when equal (exact, case-sensitive; null equals empty).  Only the test
  // for 0 is meaningful.
  int Compare(const char16_t* text);
  int Compare(const SmartPtr<UString>& other);
  bool Equals(const char16_t* text) { return Compare(text) == 0; }
  bool Equals(const SmartPtr<UString>& other) { return Compare(other) == 0; }

  // Owned buffers: room for n units (bytes) plus a terminator, empty text.
  char16_t* AllocWide(uint32_t n);
  char* AllocUtf8(uint32_t n);
  // Hands the owned buffer to the caller (free it with std::free).
  char16_t* DetachWide();
  char* DetachUtf8();
  // Overwrites every unit of the owned UTF-16 text with `unit`.
  void Fill(char16_t unit);

 private:
  UString() = default;

  char16_t* ownedWide_ = nullptr;
  char* ownedUtf8_ = nullptr;
  uint32_t length_ = 0;
  const char16_t* borrowedWide_ = nullptr;
  const char* borrowedUtf8_ = nullptr;
};

// Text functions, all tolerant of null pointers.  Converted buffers are
// allocated with std::malloc; null input or a failed conversion gives null.
char16_t* Utf8ToWide(const char* text);
char* WideToUtf8(const char16_t* text);
// True when the n units are well-formed UTF-16 (no lone surrogate).
bool IsWellFormed(const char16_t* text, size_t n);
// Compares unit by unit; 0 when equal (a null text equals an empty one).
int WideCompare(const char16_t* a, const char16_t* b);
size_t WideLength(const char16_t* text);
void WideCopy(char16_t* dst, const char16_t* src);
// Copies up to and including the terminator, filling at most n - 1 cells;
// the text is always terminated within n cells.
void WideBoundedCopy(char16_t* dst, const char16_t* src, size_t n);
void WideFill(char16_t* dst, char16_t unit, size_t n);
// Appends to a buffer of capacity n units: nothing when it already holds n or
// more, otherwise at most n - length units; the text is terminated.
void WideBoundedAppend(char16_t* dst, const char16_t* src, size_t n);
// A tag as its four characters between double quotes: "\"EPAR\"".
std::string TagText(uint32_t tag);
// Frees a buffer the library handed out and clears the pointer: 0; 1 (and
// nothing done) when the place, the pointer or the size is 0.
int ReleaseBytes(void** place, size_t size);

}  // namespace epar
