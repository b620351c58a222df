// Strings, interned names and the name pool.
//
// MString (class 19, parent Atom) is the object form of a short 8-bit text:
// after the atom header a length (i32, characters without the terminating
// zero), then the characters and a zero byte in (length + 5) / 4 elements of
// 32 bits, unused bytes zero.  Files hold the length and the elements (the
// bytes in memory order, serialize.h).
//
// MName (class 21, parent NamePool, class 20, parent MString) objects are
// interned names: one object per distinct text, found through the
// process-wide name pool, so that names compare by identity.  The pool is an
// LODict from a hash bucket (0 to 70) to a ULArray of the names with that
// hash, in text order; it does not retain them: a name leaves the pool when
// it is freed.  While the pool searches a bucket an interning flag (kept per
// thread) makes names compare by text; otherwise they compare by identity.
// Like the rest of the object runtime, the pool belongs to one thread, the
// UI thread that runs the editor core: the first thread to use it owns it,
// and debug builds assert that no other thread does.
//
// Every accessor keeps within the string's storage whatever its length field
// says; a string read from a document whose length disagrees with its
// storage (negative, or no terminating zero where the length ends) fails
// the read with 4.  A name read from a document is replaced by the interned
// name of its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kip/runtime/object.h"

namespace kip {

// A string resized to a negative size.
constexpr int16_t kFailNegativeSize = -103;

constexpr size_t kMStringLengthOffset = 4;
constexpr size_t kMStrGetOrEmptySize = 260;

// ---- selectors ----
KIP_SELECTOR(MStrGet, 164, void(Obj, char*, int32_t))     // buffer, capacity (>= 1)
KIP_SELECTOR(MStrGetPtr, 165, const char*(Obj))           // valid until the string changes
KIP_SELECTOR(MStrLength, 166, int32_t(Obj))
KIP_SELECTOR(MStrSet, 167, void(Obj, const char*))
KIP_SELECTOR(NewMString, 168, Obj(ClassIndex, const char*))
// Class operations of NamePool.  FindMName answers the interned name of the
// class with the text, made and entered when new, not retained for the
// caller.
KIP_SELECTOR(FindMName, 169, Obj(ClassIndex, const char*))
KIP_SELECTOR(GetNamePool, 170, Obj(ClassIndex))
KIP_SELECTOR(NewNamePool, 171, Obj(ClassIndex))
KIP_SELECTOR(SetNamePool, 172, void(ClassIndex, Obj))

// Installs MString, NamePool and MName (and the dictionaries and lists the
// pool is made of).  Idempotent.
void InstallStringClasses();

// ---- strings ----
inline Obj NewMStringValue(const char* text) { return Send<sel::NewMString_t>(kClass_MString, text); }
// The characters (never null for a string; null for null).
const char* MStrText(const ObjectRec* str);
// The length as the storage allows it.
int32_t MStrSafeLength(const ObjectRec* str);
std::string_view MStrView(const ObjectRec* str);
// MStrGet with capacity 260 into the buffer, or the empty text for null.
void MStrGetOrEmpty(Obj str, char buffer[kMStrGetOrEmptySize]);

// ---- names ----
// The sum of the bytes taken as signed 8-bit values (in an unsigned 32-bit
// number) modulo 71: the pool bucket of a text.
uint32_t NameHash(std::string_view text);
// FindMName of the class, retained once for the caller.
Obj InternMName(const char* text, ClassIndex cls = kClass_MName);
// The process-wide pool (made on first use when start-up did not make it).
Obj NamePoolGet();

}  // namespace kip
