// The document filer: whole object graphs in the native ".kip" file.
//
// ObjectFilter (class 27) is a filter that writes an object graph from one
// root and reads it back into new objects.  Every object gets an identity so
// that shared and cyclic references survive; classes and dictionary tags are
// recorded by name so that files do not depend on the program's numbering;
// the output is packed block by block (zero_run.h).
//
// File layout (numbers big-endian):
//   0  "Cff1", or "Cff2" when a class-reference field wrote a class name
//   4  the bitwise complement of those four letters
//   8  packed blocks to the end: n (i16, 1..16384 unpacked bytes), m (i16,
//      literals), the (n + 7) / 8 byte bitmap, the m literals
// The unpacked bytes of all blocks form the payload: the filer's signature
// letters ("Kip4" for documents), their complements, then the root object
// as an object reference.
//
// Object reference: identity (u32; 0 is nil and ends the reference); the
// first time an identity occurs, the class reference and the object's data
// follow (ReadObject/WriteObject, serialize.h), objects inside it written in
// place, depth first.  Identities are numbered 1, 2, 3 ... in the order the
// writer meets the objects, so writing the same graph twice gives the same
// bytes.
//
// Class reference: class number (u16); the first time a number occurs, its
// name follows as a length byte and the letters.  Tag reference: tag number
// (u16), then the tag's name (an MName object reference) every time for
// numbers above 116 and the first time for 0 to 116.
//
// Reading takes hostile files.  Only classes on the document allow-list are
// ever instantiated; class numbers of 264 or more, unknown names and
// malformed blocks fail with 4 or -201; a failed read releases everything it
// read.  After a read, a weak reference ("*" field or weak tagged entry)
// whose target nothing but the reader held is set to null.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(FilerGetSignature, 221, void(Obj, char*))        // 4 letters out
KIP_SELECTOR(FilerSetSignature, 222, void(Obj, const char*))  // 4 letters
KIP_SELECTOR(FilerRead, 223, Obj(Obj, Obj))                   // stream -> root, retained once
KIP_SELECTOR(FilerWrite, 224, void(Obj, Obj, Obj))            // root, stream
// FilerRead and FilerWrite attach the stream to the filer for their
// duration (FilterSetStream retains it and releases it again): the caller
// holds a reference to the stream across the call.

constexpr int32_t kFilerBlockSize = 16384;
constexpr uint16_t kTagNone = 131;       // a tag name that is none of the tags (kTagCount)
constexpr uint16_t kTagNamedOnce = 116;  // tags up to this carry their name once

// Instance layout (after the Filter's stream and flags).
namespace layout {
constexpr size_t kFilerSignature = 10;  // 4 letters
constexpr size_t kFilerIdMap = 14;      // unused: the identity map lives in the filer's state
constexpr size_t kFilerFill = 18;       // unpacked bytes in the buffer
constexpr size_t kFilerPosition = 22;   // next byte of the buffer to read
constexpr size_t kFilerBuffer = 26;     // kFilerBlockSize bytes
// The address of the filer's state, on an 8-byte boundary of the instance
// data (after 6 spare bytes) so that leak checkers see it.
constexpr size_t kFilerState = kFilerBuffer + kFilerBlockSize + 6;
constexpr size_t kObjectFilterSize = kFilerState + 8;
static_assert(kFilerState % 8 == 0);
}  // namespace layout

// The bytes that followed the end of the document the filer read last (a
// container's last block ends it): they were not read, and 0 when none.
int64_t FilerTrailingBytes(Obj filer);

// Installs ObjectFilter's methods (InstallSerialization calls it).
void InstallObjectFilter();

// A new filer on a stream (may be null), retained once for the caller.
Obj NewObjectFilter(Obj stream);

// ---- class and tag references (for class ReadObject/WriteObject methods) ----
// Writes the class number when withNumber, then the name the first time the
// class occurs in the file.  A "^" field calls it without the number.
void FilerWriteClassRef(Obj filer, ClassIndex cls, bool withNumber);
// The class index of a class reference; the number is read from the stream
// when kNoClass is passed.  Fails with 4 for a number of 264 or more, an
// unknown name, or a class that is not a class index.
ClassIndex FilerReadClassRef(Obj filer, uint16_t number);
void FilerWriteTagRef(Obj filer, uint16_t tag);
// The tag of a tag reference, or kTagNone for a name that is no tag.
uint16_t FilerReadTagRef(Obj filer);
// 0 (no container), 1 ("Cff1") or 2 ("Cff2") for the file being read or written.
int FilerContainerVersion(Obj filer);

// The tag names of the tagged dictionaries, installed by their library:
// the name object (an MName) of a tag, null for none; the tag of a name
// object, kTagNone for none.
using TagNameOfRoutine = Obj (*)(uint16_t tag);
using TagNumberOfRoutine = uint16_t (*)(Obj name);
void FilerSetTagNames(TagNameOfRoutine nameOf, TagNumberOfRoutine numberOf);

// ---- the document allow-list ----
// The classes whose objects a document may hold.  The runtime allows its
// own stored classes; each library allows its document classes from its
// install function.  The reader never instantiates any other class.
void DocumentClassAllow(ClassIndex cls);
void DocumentClassForbid(ClassIndex cls);
bool DocumentClassAllowed(ClassIndex cls);

// ---- files ----
// Writes the graph to a new file beside `path` and renames it over `path`
// only when the whole file was written, so a failed save leaves the previous
// file as it was (and no temporary file behind).
void FilerWriteFile(Obj filer, Obj root, const std::string& path);
// Reads the document file at `path`: the root, retained once for the caller.
Obj FilerReadFile(Obj filer, const std::string& path);

}  // namespace kip
