// Byte strings of the PostScript interpreter, windows onto them, the
// interval operations of every window, and the sparse array over a
// dictionary.
//
//   class          parent     fields after the parent's               format
//   PSString    55 MString    as MString: length, then the bytes      inherited
//   SharedString 58 Shared    backing PSString (retained), offset,    inherited
//                             count
//   SparseDict  84 LODict     pairs {code, retained object}           inherited
//
// A PSString of length n keeps n + 1 bytes at least (byte n is 0).  Lengths
// set through PSStrPutInterval stay at most 65535.  Every string a program
// sees is a SharedString window: getinterval of a window shares the bytes
// of the string it was taken from.
//
// Index rules (failure codes of the interpreter family):
//   1000  a string position or a window interval out of range, a negative
//         index or count, a length beyond 65535
//   -103  a negative string size
// A SharedString answers PsOpGet and PsOpPut with 1000 out of its range (an
// array window answers null and raises 0, ps_array.h).
//
// SparseDict behaves as an array of 0x10FFFF elements keyed by code: absent
// codes read as null; putting the interned ".notdef" removes the code.
#pragma once

#include <cstdint>
#include <string>

#include "kip/runtime/fixed.h"
#include "kip/runtime/object_key.h"
#include "kip/runtime/object.h"

namespace kip {

// The range failure of the interpreter family.
constexpr int16_t kFailRange = 1000;
// Longest string a put interval makes.
constexpr int32_t kPSStringMaxLength = 65535;
// PsOpLength of a SparseDict: the Unicode code space.
constexpr int32_t kSparseDictLength = 0x10FFFF;

KIP_SELECTOR(PSStrGet, 783, int32_t(Obj, int32_t))                       // index -> byte 0..255
KIP_SELECTOR(PSStrPut, 784, void(Obj, int32_t, int32_t))                 // index, byte
KIP_SELECTOR(PSStrGetInterval, 785, void(Obj, char*, int32_t, int32_t))  // buffer (n + 1), index, n
KIP_SELECTOR(PSStrPutInterval, 786, void(Obj, const char*, int32_t, int32_t))  // bytes, index, n
KIP_SELECTOR(PsOpString, 787, Obj(ClassIndex, int32_t))                  // class method: n spaces
KIP_SELECTOR(NewPSString, 788, Obj(ClassIndex, const char*, int32_t))    // class method: bytes, n
KIP_SELECTOR(PSStrSetBuffer, 789, void(Obj, const char*, int32_t))       // bytes, n
KIP_SELECTOR(PsOpGetInterval, 790, Obj(Obj, int32_t, int32_t))           // index, count -> window
KIP_SELECTOR(PsOpPutInterval, 791, void(Obj, int32_t, Obj))              // index, source window
// The key of a value that stands for another (a literal name answers its
// interned name); only classes with a key implement it.

// Installs PSString, SharedString and SparseDict, the interval selectors of
// Shared, and allows the three classes in documents.  Idempotent; it
// installs the arrays and strings it builds on.
void InstallPSStringClasses();

// ---- convenience forms (results have count 0 for the caller to retain) ----
// A new SharedString window over a new backing holding the bytes.
Obj NewSharedString(const char* bytes, int32_t n);
inline Obj NewSharedString(const std::string& text) {
  return NewSharedString(text.data(), static_cast<int32_t>(text.size()));
}
// A new SparseDict.
Obj NewSparseDict();
// The bytes of a string window (or of a PSString), whole.
std::string PSStringText(Obj str);

// ---- array reading functions over any object with the array selectors ----
// Element i as a 16.16 value or an integer; 0 when i is past PsOpLast, the
// element is missing or is not a number.
Fixed PsOpGetMReal(Obj array, int32_t i);
int32_t PsOpGetLong(Obj array, int32_t i);
// The text of element i (a literal name gives its name's text) into the
// buffer (size bytes, at least 1); empty when i is past the end; left as it
// was when the element has no text.
void PsOpGetText(Obj array, int32_t i, char* buffer, int32_t size);
// Stores the object into every null element, without adding references
// (for permanent objects).
void PsOpFillNulls(Obj array, Obj object);

}  // namespace kip
