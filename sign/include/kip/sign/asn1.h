// ASN.1 objects and DER encoding.
//
// Every object writes itself in two passes: `Encode(nullptr)` only measures
// (returns the number of bytes it would write), `Encode(out)` writes exactly
// that many bytes and returns the same number.  Builders measure a whole
// structure, allocate a buffer of exactly that size and write into it.
// Lengths are written in the definite form with the fewest octets; the
// elements of a SET are written in the order they were added.
//
// Identifier flags are a small bit set used throughout the library:
// 1 constructed, 2 application class, 4 context-specific class (2 and 4
// together: private class).  Universal tags used here: 1 BOOLEAN, 2 INTEGER,
// 3 BIT STRING, 4 OCTET STRING, 5 NULL, 6 OBJECT IDENTIFIER, 16 SEQUENCE,
// 17 SET, 23 UTCTime.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kip/sign/error.h"
#include "kip/sign/streams.h"

namespace sign {

class ASN1_decoder;

inline constexpr int32_t kFlagConstructed = 1;
inline constexpr int32_t kFlagApplication = 2;
inline constexpr int32_t kFlagContext = 4;

enum UniversalTag : int32_t {
  kTagBoolean = 1,
  kTagInteger = 2,
  kTagBitString = 3,
  kTagOctetString = 4,
  kTagNull = 5,
  kTagOid = 6,
  kTagSequence = 16,
  kTagSet = 17,
  kTagUtcTime = 23,
};

// A four-character class code, the first character in the top byte.
constexpr uint32_t TypeCodeOf(const char (&c)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(c[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 8) | static_cast<uint8_t>(c[3]);
}

// a + b as an encoded length; a total of 2^31 or more throws -5810.
int32_t AddLength(int64_t a, int64_t b);

// ---- containers -------------------------------------------------------------

// The library's growable array.  At(index) past the end extends the array to
// index + 1 (new elements default-constructed); a negative index, or a
// removal outside the elements, throws Error -2.
template <typename T>
class ASN1_Array {
 public:
  static constexpr size_t kStep = 16;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  void Resize(int32_t n) {
    items_.resize(n < 0 ? 0 : static_cast<size_t>(n));
    GiveBack();
  }
  // Grows the count by n; the first new element.
  T* Append(int32_t n = 1) {
    if (n < 1) Throw(kErrArrayIndex);
    const size_t first = items_.size();
    items_.resize(first + static_cast<size_t>(n));
    return &items_[first];
  }
  T& At(int32_t index) {
    if (index < 0) Throw(kErrArrayIndex);
    if (static_cast<size_t>(index) >= items_.size()) items_.resize(static_cast<size_t>(index) + 1);
    return items_[static_cast<size_t>(index)];
  }
  const T& operator[](int32_t index) const {
    if (index < 0 || index >= Count()) Throw(kErrArrayIndex);
    return items_[static_cast<size_t>(index)];
  }
  T& Back() {
    if (items_.empty()) Throw(kErrArrayIndex);
    return items_.back();
  }
  void RemoveAt(int32_t index, int32_t n = 1) {
    if (index < 0 || index >= Count() || n < 1) Throw(kErrArrayIndex);
    const size_t end = std::min(items_.size(), static_cast<size_t>(index) + static_cast<size_t>(n));
    items_.erase(items_.begin() + index, items_.begin() + static_cast<ptrdiff_t>(end));
    GiveBack();
  }
  void Clear() {
    items_.clear();
    items_.shrink_to_fit();
  }

  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  // Spare capacity beyond one step is given back after the count shrinks.
  void GiveBack() {
    if (items_.capacity() > items_.size() + kStep) items_.shrink_to_fit();
  }
  std::vector<T> items_;
};

// A counted, shared reference.  The not-owned form never destroys its object
// (the signer's key stays the caller's).
template <typename T>
class ASN1_Ref {
 public:
  ASN1_Ref() = default;
  explicit ASN1_Ref(T* object) { Reset(object); }
  template <typename U>
  ASN1_Ref(const ASN1_Ref<U>& other) : ptr_(other.Shared()) {}  // NOLINT: upcast

  void Reset(T* object = nullptr) { ptr_.reset(object); }
  void ResetUnowned(T* object) { ptr_ = std::shared_ptr<T>(object, [](T*) {}); }
  T* Get() const { return ptr_.get(); }
  T* operator->() const { return ptr_.get(); }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  long UseCount() const { return ptr_.use_count(); }
  const std::shared_ptr<T>& Shared() const { return ptr_; }

 private:
  std::shared_ptr<T> ptr_;
};

// ---- DER primitives ---------------------------------------------------------
// Each writer returns the number of bytes written, or that would be written
// when `out` is null.

int32_t DerWriteHeader(OutputStream* out, int32_t tag, int32_t flags, int32_t length);
int32_t DerWriteBytes(OutputStream* out, const void* data, int32_t n);
int32_t DerWriteBase128(OutputStream* out, uint32_t value);
int32_t DerWriteInt(OutputStream* out, int32_t value);
int32_t DerWriteNull(OutputStream* out);
int32_t DerWriteOctets(OutputStream* out, const void* data, int32_t n);

// Identifier and length octets; returns their number.  A length of -1 is
// the indefinite form.  More than 4 length octets, or a length of 2^31 or
// more, throws -5810; a tag number beyond 32 bits or 5 octets -5809.
int32_t DerReadHeader(InputStream& in, int32_t* tag, int32_t* flags, int32_t* length);
// One base-128 number of at most 5 octets and 32 bits (else -5809).
int32_t DerReadBase128(InputStream& in, uint32_t* value);
// A NULL element (else -5804); returns 2.
int32_t DerReadNull(InputStream& in);

// ---- objects ----------------------------------------------------------------

class ASN1_Object {
 public:
  virtual ~ASN1_Object() = default;
  virtual uint32_t TypeCode() const { return TypeCodeOf("ABST"); }
  // The length of the encoding, written when `out` is not null; -1 for a
  // class that cannot be written.
  virtual int32_t Encode(OutputStream* out) const;
  // Reads the object from the decoder's next element; false on failure.
  virtual bool Decode(ASN1_decoder& decoder);
  // Reads one DER element straight from a stream; the bytes consumed, or -1
  // for a class that cannot be read this way.
  virtual int32_t Read(InputStream& in);
};

using ObjectRef = ASN1_Ref<ASN1_Object>;
using ObjectList = ASN1_Array<ObjectRef>;

// A reference to an object that outlives it (a part of a structure being
// written, kept on the writer's stack).
template <typename T>
ObjectRef Borrow(const T& object) {
  ObjectRef ref;
  ref.ResetUnowned(const_cast<T*>(&object));
  return ref;
}

class ASN1_Oid : public ASN1_Object {
 public:
  ASN1_Oid() = default;
  explicit ASN1_Oid(const char* text) { SetFromText(text); }

  uint32_t TypeCode() const override { return TypeCodeOf(" OID"); }
  int32_t Encode(OutputStream* out) const override;
  int32_t Read(InputStream& in) override;

  // Dotted decimal text ("1.2.840.113549.1.7.2").  Blanks before a
  // component are skipped; a component's digits may follow a '+' and end at
  // the first other character (none gives 0).  A null text, a component of
  // more than 15 characters, or one outside 0 to 2^31 - 1 empties the
  // identifier and fails.
  bool SetFromText(const char* text);
  bool EqualTo(const ASN1_Oid& other) const { return components_ == other.components_; }
  // True when `text` is a valid identifier equal to this one.
  bool Is(const char* text) const;
  bool IsNot(const char* text) const { return !Is(text); }
  std::string ToText() const;

  int32_t Count() const { return static_cast<int32_t>(components_.size()); }
  uint32_t Component(int32_t i) const { return components_.at(static_cast<size_t>(i)); }
  // Decodes the content octets of an OBJECT IDENTIFIER: empty content, a
  // last octet that announces more, or a component beyond 32 bits or five
  // octets throws (-5804, -5804, -5809).
  void SetFromContent(const uint8_t* content, int32_t length);

 private:
  std::vector<uint32_t> components_;
};

// DER bytes held as they are.  With tag -1 the bytes are written with no
// header of their own (they are a complete element, or several).
class ASN1_RawObject : public ASN1_Object {
 public:
  ASN1_RawObject(int32_t tag, int32_t flags) : tag_(tag), flags_(flags) {}
  ASN1_RawObject(const void* data, int32_t length, bool copy);
  ASN1_RawObject(const ASN1_RawObject&) = delete;
  ASN1_RawObject& operator=(const ASN1_RawObject&) = delete;
  ~ASN1_RawObject() override { Release(); }

  uint32_t TypeCode() const override { return TypeCodeOf(" RAW"); }
  int32_t Encode(OutputStream* out) const override { return EncodeRaw(out); }
  // Copies the decoder's next element, header included, byte for byte.
  bool Decode(ASN1_decoder& decoder) override;
  int32_t EncodeRaw(OutputStream* out) const;

  // Takes `data` (malloc'd when not borrowed: the object frees it).
  void SetData(void* data, int32_t length, bool borrowed);
  void CopyData(const void* data, int32_t length);
  void SetHeader(int32_t tag, int32_t flags) {
    tag_ = tag;
    flags_ = flags;
  }

  int32_t Tag() const { return tag_; }
  int32_t Flags() const { return flags_; }
  const uint8_t* Data() const { return data_; }
  int32_t Length() const { return length_; }

 private:
  void Release();

  int32_t tag_ = -1;
  int32_t flags_ = 0;
  uint8_t* data_ = nullptr;
  int32_t length_ = 0;
  bool borrowed_ = false;
};

// An OCTET STRING whose content is the raw object's bytes.
class ASN1_Octet : public ASN1_RawObject {
 public:
  ASN1_Octet() : ASN1_RawObject(kTagOctetString, 0) {}
  ASN1_Octet(const void* data, int32_t length, bool copy) : ASN1_RawObject(data, length, copy) {}
  uint32_t TypeCode() const override { return TypeCodeOf(" OCT"); }
  int32_t Encode(OutputStream* out) const override;
  // Reads one element whatever its identifier and keeps its content; an
  // indefinite or empty length gives an empty string.  The content must fit
  // what the stream still holds (16 MB where it cannot tell), else 257.
  int32_t Read(InputStream& in) override;
};

class ASN1_Null : public ASN1_Object {
 public:
  uint32_t TypeCode() const override { return TypeCodeOf("NULL"); }
  int32_t Encode(OutputStream* out) const override { return DerWriteNull(out); }
  int32_t Read(InputStream& in) override { return DerReadNull(in); }
};

// A constructed element of any tag made of other objects (tag -1: the parts
// with no header).  Sequences are only written.
class ASN1_Sequence : public ASN1_Object {
 public:
  ASN1_Sequence(int32_t tag = kTagSequence, int32_t flags = kFlagConstructed) : tag_(tag), flags_(flags) {}
  uint32_t TypeCode() const override { return TypeCodeOf(" SEQ"); }
  int32_t Encode(OutputStream* out) const override;
  void Add(const ObjectRef& part) { *parts_.Append() = part; }
  ObjectList& Parts() { return parts_; }
  const ObjectList& Parts() const { return parts_; }

 private:
  int32_t tag_;
  int32_t flags_;
  ObjectList parts_;
};

// Measures `write` (called with null, then with a stream), writes it into a
// buffer of exactly the measured size and checks that the two passes agree
// (else -5803).  The result is owned by `into` (Detach hands it over).
void EncodeExact(const std::function<int32_t(OutputStream*)>& write, MemoryStream& into);
// The object's encoding (EncodeExact) into `out`; its length.
int32_t EncodeInto(const ASN1_Object& object, std::vector<uint8_t>& out);

}  // namespace sign
