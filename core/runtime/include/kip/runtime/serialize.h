// Object serialisation by format strings.
//
// A class's format chains (format.h) drive reading and writing its objects
// on any stream, field access by format, and the marking walk that runs
// before a document is saved.  The order of an object on a stream is:
//
//   [element count, 32-bit, only for classes with an element size]
//   the stored fixed fields in chain order
//   the elements, each in the element chain's order
//
// Numbers go through the stream's typed selectors (filter.h), so their byte
// order is the filter's.  What each letter does on a stream:
//
//   "@"  object reference (MStreamWriteObject / MStreamReadObject, retained)
//   "*"  object reference, read without a retain (weak)
//   "%" "!" "#" "."  not written; the reader moves past the field
//   "C" "c" 8-bit, "S" "s" 16-bit, "L" "l" "f" 32-bit
//   "^"  16-bit class index, then (when not 0) the filer's class reference
//   "+"  Matrix: its flag word, then (unless it is the identity) six values
//   "d" ":" ";" ">" "$"  not handled: a walk stops at them
//
// Strings (MString) and bitmaps (Bitmap) keep their bytes in memory order in
// 32-bit elements; they appear in the file in that order with the big-endian
// filter, whatever the host.
//
// Reading takes hostile input: an element count is checked against the bytes
// the stream still holds before anything is allocated (failure 4), class
// numbers are checked, and nested objects are limited in depth.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kip/runtime/format.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// The hook that ReadObject calls right after it made the new object, before
// any field is read (the filer enters the object in its identity map there,
// so that references back to it resolve).  Once the hook has run the object
// belongs to whoever the hook gave it to.
struct ReadObjectHook {
  void (*routine)(Obj stream, Obj object, const ReadObjectHook* hook) = nullptr;
  void* data = nullptr;
};

// ---- selectors of Atom ----
// ReadObject (class operation): the third argument is class-dependent; for
// Atom and the collection classes it is a `const ReadObjectHook*` or null.
KIP_SELECTOR(ReadObject, 8, Obj(ClassIndex, Obj, const void*))
KIP_SELECTOR(MarkObject, 12, void(Obj, uint16_t, int16_t))       // bits, operation
KIP_SELECTOR(MarkSubObjects, 13, void(Obj, uint16_t, int16_t))   // bits, operation
KIP_SELECTOR(WriteObject, 16, void(Obj, Obj))                    // stream

// MarkObject operations on the atom flags.
enum MarkOperation : int16_t { kMarkSet = 0, kMarkOr = 1, kMarkXor = 2, kMarkClear = 3 };
// Atom flag bit 0: the object was written in the file being saved.
constexpr uint16_t kAtomWritten = 0x0001;

// Nested objects a reader or writer follows at most (a deeper graph fails
// with 4 on reading and -108 on writing rather than exhausting the stack).
constexpr int kMaxObjectDepth = 1000;

// Installs ReadObject, WriteObject, MarkObject and MarkSubObjects on Atom,
// the document filer (ObjectFilter) and StoredClass.  Idempotent; also
// installs the collection base classes and the streams.
void InstallSerialization();

// ---- the size of the atom header ----
// 4 bytes (class-index copy and atom flags) for Atom and its descendants, 2
// (the class-index copy) for the other classes.
size_t ObjectHeaderSize(ClassIndex cls);

// ---- field access on the fixed fields (after the header) ----
// A null format means the class's "format" chain.
void AtomPutFieldValues(Obj obj, const char* format, std::span<const FormatValue> values);
void AtomGetFieldPointers(Obj obj, const char* format, std::span<const FormatPointer> pointers);
void AtomPutRecord(Obj obj, const char* format, const void* record);
void AtomGetRecord(Obj obj, const char* format, void* record);

template <typename... A>
void AtomPutFields(Obj obj, const char* format, A&&... values) {
  const std::array<FormatValue, sizeof...(A)> list{FormatValue(values)...};
  AtomPutFieldValues(obj, format, list);
}
template <typename... A>
void AtomGetFields(Obj obj, const char* format, A... pointers) {
  const std::array<FormatPointer, sizeof...(A)> list{FormatPointer(pointers)...};
  AtomGetFieldPointers(obj, format, list);
}

// For every "@" field that holds an object: MarkObject(sub, bits, operation)
// then MarkSubObjects(sub, bits, operation).
void FormatMarkRefs(uint8_t* fields, size_t size, const char* format, uint16_t bits, int16_t operation);

// ---- stream forms ----
// Reads the stored letters of a format into fields (size bytes).  With
// unstoredInStream false the letters "!", "#", "%" and "." move past their
// field without reading; with it true they read and discard a value of their
// width and leave the field.  Always answers true.
bool MStreamReadFormat(Obj stream, const char* format, uint8_t* fields, size_t size, bool unstoredInStream);
// Writes the stored letters; moves past "!", "#", "%" and "." without writing.
void MStreamWriteFormat(Obj stream, const char* format, const uint8_t* fields, size_t size);
// Reads a format into the caller's variables: false when the stream is at
// its end before a letter is read, true when the whole format was read.
// With unstoredInStream false "!", "#", "%" and "." take a pointer and read
// nothing; with it true they read and discard a value and take no pointer.
bool MStreamReadPointers(Obj stream, bool unstoredInStream, const char* format,
                         std::span<const FormatPointer> pointers);
template <typename... A>
bool MStreamReadArgs(Obj stream, bool unstoredInStream, const char* format, A... pointers) {
  const std::array<FormatPointer, sizeof...(A)> list{FormatPointer(pointers)...};
  return MStreamReadPointers(stream, unstoredInStream, format, list);
}
void MStreamWriteMatrix(Obj stream, const Matrix& matrix);
// Non-finite floating values fail with 4.
void MStreamReadMatrix(Obj stream, Matrix* matrix);

// The bulk paths over n elements: answer false when the element format's
// letters are not all of one kind (the caller then goes element by element).
bool FormatWriteBulk(Obj stream, const char* format, const uint8_t* elements, int32_t n, size_t elementSize);
bool FormatReadBulk(Obj stream, const char* format, uint8_t* elements, int32_t n, size_t elementSize);

// ---- object fields and elements ----
void WriteObjectFields(Obj stream, Obj obj);
void ReadObjectFields(Obj stream, Obj obj);
void WriteObjectElements(Obj stream, Obj obj);
void ReadObjectElements(Obj stream, Obj obj, int32_t n);

// The generic Atom methods, for classes that extend them.
void AtomWriteObject(Obj obj, Obj stream);
Obj AtomReadObject(ClassIndex cls, Obj stream, const void* hook);
void AtomMarkObject(Obj obj, uint16_t bits, int16_t operation);
void AtomMarkSubObjects(Obj obj, uint16_t bits, int16_t operation);

// ---- limits on hostile input ----
// Bytes the stream still holds from its position: the filer answers what
// remains of the document's payload, other streams their end minus their
// position; -1 when the stream cannot tell.
int64_t StreamBytesRemaining(Obj stream);
// The fewest bytes one element of the format takes on a stream.
int32_t FormatStoredMinimum(const char* format);
// Reads an element count for a class and checks it: negative, or more
// elements than the remaining bytes can hold (at least one byte each), fails
// with 4.
int32_t ReadElementCount(Obj stream, ClassIndex cls);
// Checks that n elements of the class fit in what the stream holds.
void CheckElementCount(Obj stream, ClassIndex cls, int64_t n);

// ---- StoredClass (class 152): a class kept by name in files ----
Obj NewStoredClass(ClassIndex cls, ClassIndex stored);
ClassIndex GetStoredClass(Obj obj);

}  // namespace kip
