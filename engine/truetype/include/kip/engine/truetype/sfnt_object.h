// The base classes of the engine's sfnt objects.
//
// `TTObject` gives every object of the TrueType model (the font, its tables
// and their sub-objects) a parent, owned children, a status, an error word
// and copying.  `TTStreamed` adds an input and an output stream and the
// big-endian item transfer.  `TTF_TABLE` adds one entry of the table
// directory and a raw copy of the table's bytes, so a table class that
// parses nothing still round-trips its contents.
//
// These objects never throw.  A failing operation sets `errorCode` and
// answers 0:
//   1 out of memory, 2 no usable stream, 3 bad argument, 4 a read or write
//   came back short (also: the bytes are not a font of the expected kind),
//   5 cancelled by the caller's progress callback.
// A container copies a failing child's error into its own.
//
// Objects are made with `new (std::nothrow)`: their memory comes from the
// engine's guarded heap (so tests can make it fail), and a null result is
// the allocation failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "kip/engine/truetype/streams.h"

namespace eng {

enum TTError : int32_t {
  kTTNoError = 0,
  kTTNoMemory = 1,
  kTTNoStream = 2,
  kTTBadArgument = 3,
  kTTShortTransfer = 4,
  kTTCancelled = 5,
};

// "out of memory", "no usable stream", ... or nullptr for 0 and unknown
// codes.
const char* TTErrorName(int32_t code);

enum TTStatus : int32_t {
  kTTEmpty = 0,     // constructed, nothing read or built
  kTTInitialised = 1,
  kTTRead = 2,
  kTTModified = 3,
};

// A table tag as a number whose bytes, high first, are the tag's bytes in
// file order; comparing numbers compares the tags' bytes as unsigned
// characters.
constexpr uint32_t TTTag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}
// The four characters of a tag and a terminating zero.
void TTTagText(uint32_t tag, char text[5]);

class TTObject {
 public:
  TTObject() = default;
  // Copies other through CopyFrom; the copy has no parent.
  TTObject(const TTObject& other);
  TTObject& operator=(const TTObject&) = delete;
  virtual ~TTObject();

  // Destroys every child, frees the array, count 0.
  virtual void ClearChildren();
  virtual const char* TypeName() const { return "type_TTObject"; }
  // A new object of this object's class copied from it, with the same
  // parent; null when memory runs out.  The object cloned is unchanged.
  virtual TTObject* Clone() const;
  // Deep copy of other's status, error and children (each cloned); keeps
  // this object's parent.  Classes with fields of their own extend it.
  virtual void CopyFrom(const TTObject& other);

  // Appends child and makes this its parent; returns the new count, or 0
  // with errorCode 1 when the array cannot grow (the child stays with the
  // caller).  The array grows geometrically.
  int32_t AddChild(TTObject* child);
  // Inserts child before index (index == count appends); as AddChild.
  int32_t InsertChild(TTObject* child, int32_t index);
  // Destroys children first..last and closes the gap; nothing unless
  // 0 <= first <= last < count.
  void RemoveChildren(int32_t first, int32_t last);
  TTObject* Child(int32_t index) const {
    return index >= 0 && index < childCount ? children[index] : nullptr;
  }

  static void* operator new(size_t bytes);
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  int32_t status = kTTEmpty;
  int32_t errorCode = kTTNoError;
  TTObject* parent = nullptr;
  TTObject** children = nullptr;
  int32_t childCount = 0;

 protected:
  // Sets errorCode when code is not 0; returns 0 for the caller's result.
  int32_t Fail(int32_t code) {
    errorCode = code;
    return 0;
  }
  // Clone for class T: a copy made by T's copy constructor, with self's
  // parent; null when memory ran out during the copy.
  template <typename T>
  static TTObject* CloneOf(const T& self) {
    T* copy = new (std::nothrow) T(self);
    if (copy == nullptr) return nullptr;
    if (copy->errorCode == kTTNoMemory && self.errorCode != kTTNoMemory) {
      delete copy;
      return nullptr;
    }
    copy->parent = self.parent;
    return copy;
  }

 private:
  bool Reserve(int32_t count);
  int32_t childCapacity_ = 0;
};

class TTStreamed : public TTObject {
 public:
  TTStreamed() = default;
  TTStreamed(const TTStreamed& other);
  const char* TypeName() const override { return "type_TTStreamed"; }
  void CopyFrom(const TTObject& other) override;

  // Reads or writes the object through `input`/`output`; 1 on success,
  // 0 with errorCode set on failure.
  virtual int32_t Read() = 0;
  virtual int32_t ReadFrom(TTF_FILE* stream);
  virtual int32_t ReadFrom(TTF_FILE* stream, intptr_t extra);
  virtual int32_t Write() = 0;
  virtual int32_t WriteTo(TTF_FILE* stream);
  virtual int32_t WriteTo(TTF_FILE* stream, intptr_t extra);
  // Default contents: errorCode 0, status 1.
  virtual int32_t Init();

  void SetStatus(int32_t value) { status = value; }
  int32_t AddModifiedChild(TTObject* child) {
    status = kTTModified;
    return AddChild(child);
  }

  // Reads count big-endian items of `size` bytes into buffer as native
  // values (sizes other than 1, 2 and 4 are reversed byte by byte).
  // Returns the items read; a short read gives 0 and errorCode 4.
  int64_t ReadItems(void* buffer, int size, int64_t count);
  // Writes count native items of `size` bytes as big-endian; returns the
  // bytes written.  A short write gives 0 and errorCode 4.
  int64_t WriteItems(const void* buffer, int size, int64_t count);

  TTF_FILE* input = nullptr;   // not owned
  TTF_FILE* output = nullptr;  // not owned

 protected:
  // The input (or output), taken once from the parent when there is none;
  // null with errorCode 2 when there is no usable stream.
  TTF_FILE* UsableInput() { return Usable(&TTStreamed::input); }
  TTF_FILE* UsableOutput() { return Usable(&TTStreamed::output); }

 private:
  TTF_FILE* Usable(TTF_FILE* TTStreamed::*stream);
};

class TTF_TABLE : public TTStreamed {
 public:
  // A table from a directory entry (all 0 for a table of a new font).  The
  // owner's AddTable makes it a child.
  TTF_TABLE(uint32_t tag, TTStreamed* owner, uint32_t length, uint32_t checksum, uint32_t offset);
  TTF_TABLE(const TTF_TABLE& other);
  ~TTF_TABLE() override;

  const char* TypeName() const override { return "type_TTF_TABLE"; }
  TTObject* Clone() const override;
  void CopyFrom(const TTObject& other) override;

  // The raw bytes of the table (nothing when already loaded).  A table that
  // reaches past the end of its input is damaged: errorCode 4, nothing
  // allocated.
  int32_t Read() override;
  // The raw bytes; nothing (and no error) for a table never read or built.
  int32_t Write() override;

  void SetEntry(uint32_t length, uint32_t checksum, uint32_t offset);
  // Prepares a read: the stream is usable and positioned at the table.
  bool BeginRead();
  // Prepares a write: false without error for a table in status 0.
  bool BeginWrite();
  // Replaces the raw bytes with a copy of n bytes; status 3.
  int32_t SetRawData(const void* bytes, uint32_t n);
  // The table checksum of `length` bytes at `offset` of stream: the sum of
  // its big-endian 32-bit words, a last partial word padded with zeros.
  // Stored in `checksum` and returned; the stream's position is kept.
  uint32_t CalcChecksum(TTF_FILE* stream);

  uint8_t* rawData = nullptr;  // owned, MemAlloc
  uint32_t rawLength = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t checksum = 0;
  uint32_t fileOffset = 0;
  uint32_t fileLength = 0;
  uint32_t fileChecksum = 0;
  uint32_t tag = 0;
  bool loaded = false;
};

}  // namespace eng
