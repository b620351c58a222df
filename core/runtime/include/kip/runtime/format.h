// Format strings: the layout of an object's fields, one letter per field.
//
// A class describes its fixed fields (key "format") and one indexed element
// (key "indexed_format") with a string of letters.  Each letter says how wide
// the in-memory field is, whether the field is copied by the argument and
// record forms, and whether it holds an object reference:
//
//   letter  width  put (argument form)          get / record copy  references
//   "@"     4      old released, new retained   copied (*)         released, followed
//   "*"     4      stored, not retained         copied             weak: left alone
//   "%"     4      old released, new retained   skipped            released
//   "C" "c" 1      stored                       copied             -
//   "S" "s" 2      stored                       copied             -
//   "L" "l" 4      stored                       copied             -
//   "f"     4      stored (16.16 fixed)         copied             -
//   "^"     2      stored (class index)         copied             -
//   "+"     28     not handled                  not handled        -
//   "!"     2      stored                       skipped            -
//   "#"     4      stored                       skipped            -
//   "."     1      stored                       skipped            -
//   "d"     8      stored (double)              copied             -
//   ":"     2      skipped, takes no argument   skipped            -
//   ";" ">" 4      skipped, takes no argument   skipped            -
//   "$"     1      skipped, takes no argument   skipped            -
//
//   (*) a record copied into an object retains the new "@" value and then
//       releases the old one, so storing the same object again is safe.
//
// An object reference field holds a 32-bit handle (object.h), in memory as
// in a packed record.  A letter that a walker does not handle ends the walk
// there; such a letter only ever stands at the end of a format.
//
// Every walker takes the size of the field area it works on and raises -108
// instead of touching a byte beyond it; an unknown letter, or arguments that
// do not match the letters, also raise -108 (both are programming errors).
// Checks are made before anything is changed.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "kip/runtime/object.h"

namespace kip {

constexpr int kFormatChainMax = 127;  // letters in a format chain

// Width in bytes of a letter's field, or -1 for a character that is not a
// format letter.
int FormatLetterWidth(char letter);
// Whether the get and record forms copy the letter's field (otherwise they
// pass over it on the object's side only).
bool FormatLetterIsCopied(char letter);
// Whether the argument form takes an argument for the letter.
bool FormatLetterTakesArgument(char letter);
// Whether the letter's field is released by the reference walkers ("@", "%").
inline bool FormatLetterIsOwnedRef(char letter) { return letter == '@' || letter == '%'; }

// Bytes of fields a format describes (every letter, "+" included).  Raises
// -108 for an unknown letter.
int32_t FormatFieldsWidth(const char* format);
// Bytes of the packed record the get and record forms use: the copied
// letters back to back, up to the first letter they do not handle.
int32_t FormatRecordWidth(const char* format);

// The format chain of a class: the strings under `key` ("format" or
// "indexed_format") of every ancestor whose class index is 2 or more (not
// Object or Atom), root-most first, then the class's own.  The "format" chain
// describes the fixed fields that follow the atom header (the class-index
// copy and the atom flags, 4 bytes); the "indexed_format" chain one element.
// Answers "" for none, an invalid class or an unknown key; the text stays
// valid while the class layouts do not change.
const char* ClassFormatChain(ClassIndex cls, const char* key);
inline const char* ClassFieldChain(ClassIndex cls) { return ClassFormatChain(cls, "format"); }
inline const char* ClassElementChain(ClassIndex cls) { return ClassFormatChain(cls, "indexed_format"); }

// One argument of the argument form: an integer, an object or a double.
class FormatValue {
 public:
  enum class Kind : uint8_t { Integer, Object, Real };

  template <std::integral T>
  FormatValue(T v) : kind_(Kind::Integer), integer_(static_cast<int64_t>(v)) {}  // NOLINT
  FormatValue(ObjectRec* o) : kind_(Kind::Object), object_(o) {}                 // NOLINT
  FormatValue(std::nullptr_t) : kind_(Kind::Object), object_(nullptr) {}         // NOLINT
  FormatValue(double d) : kind_(Kind::Real), real_(d) {}                         // NOLINT

  Kind kind() const { return kind_; }
  int64_t integer() const { return integer_; }
  ObjectRec* object() const { return object_; }
  double real() const { return real_; }

 private:
  Kind kind_;
  int64_t integer_ = 0;
  ObjectRec* object_ = nullptr;
  double real_ = 0;
};

// One destination of the pointer form: a pointer to an integer of any width
// (the field's value is converted to it), to a double ("d") or to an object
// variable ("@" and "*").
class FormatPointer {
 public:
  enum class Kind : uint8_t { I8, U8, I16, U16, I32, U32, I64, U64, Real, Object };

  template <std::integral T>
    requires(!std::is_same_v<T, bool>)
  FormatPointer(T* p) : kind_(IntegerKind<T>()), p_(p) {}  // NOLINT
  FormatPointer(double* p) : kind_(Kind::Real), p_(p) {}    // NOLINT
  FormatPointer(ObjectRec** p) : kind_(Kind::Object), p_(p) {}  // NOLINT

  Kind kind() const { return kind_; }
  bool isInteger() const { return kind_ < Kind::Real; }
  void StoreInteger(int64_t v) const;
  int64_t LoadInteger() const;
  void StoreReal(double v) const { *static_cast<double*>(p_) = v; }
  double LoadReal() const { return *static_cast<double*>(p_); }
  void StoreObject(ObjectRec* o) const { *static_cast<ObjectRec**>(p_) = o; }
  ObjectRec* LoadObject() const { return *static_cast<ObjectRec**>(p_); }

 private:
  template <typename T>
  static constexpr Kind IntegerKind() {
    constexpr bool s = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1) return s ? Kind::I8 : Kind::U8;
    if constexpr (sizeof(T) == 2) return s ? Kind::I16 : Kind::U16;
    if constexpr (sizeof(T) == 4) return s ? Kind::I32 : Kind::U32;
    if constexpr (sizeof(T) == 8) return s ? Kind::I64 : Kind::U64;
  }
  Kind kind_;
  void* p_;
};

// Stores successive values into the fields (size bytes at `fields`) as the
// put column says.  The values must match the letters that take one.
void FormatPutArgs(std::span<const FormatValue> values, const char* format, uint8_t* fields,
                   size_t size);
// Stores each copied field through the next pointer.
void FormatGetArgs(const uint8_t* fields, size_t size, const char* format,
                   std::span<const FormatPointer> pointers);
// The reverse of FormatGetArgs: stores each copied field from the next
// pointer, as a record copy into the object does ("@" retained and released).
void FormatPutPointers(std::span<const FormatPointer> pointers, const char* format, uint8_t* fields,
                       size_t size);
// Copies between a packed record and the fields: into the object (from = the
// record, to = the fields) when intoObject, else out of it.  objectSize is
// the size of the field area on the object's side.
void FormatCopyRecord(const uint8_t* from, const char* format, uint8_t* to, bool intoObject,
                      size_t objectSize);
// Releases every "@" and "%" field that holds an object and sets it to null.
void FormatReleaseRefs(uint8_t* fields, size_t size, const char* format);

}  // namespace kip
