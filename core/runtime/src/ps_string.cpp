// Byte strings of the interpreter, string windows, intervals of windows and
// the sparse array.
#include "kip/runtime/ps_string.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "kip/runtime/array.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/list.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/object_filter.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/serialize.h"
#include "kip/runtime/value_classes.h"

namespace kip {
namespace {

[[noreturn]] void Range() { RaiseFailure(kFailRange, 0); }
[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }

// ---- PSString ----
char* Bytes(Obj s) { return reinterpret_cast<char*>(ObjectGetElements(s)); }
// The count is in elements of four bytes, so 3 elements make 12 bytes.
int32_t Storage(const ObjectRec* s) { return ObjectGetCount(s) * 4; }
// The length as the storage allows it (one byte is always kept for the 0).
int32_t Length(const ObjectRec* s) {
  // The field is not taken at its word: with 2 elements, 8 bytes, a field of 20 reads as 7 and a
  // negative one as 0. Without elements the result is 0.
  const int32_t n = GetField<int32_t>(s->data, kMStringLengthOffset);
  return std::clamp(n, 0, std::max(Storage(s) - 1, 0));
}
void SetLength(Obj s, int32_t n) { SetField<int32_t>(s->data, kMStringLengthOffset, n); }

// Resizes to length n: (n + 4) / 4 elements, added bytes zero, byte n zero.
void Resize(Obj s, int32_t n) {
  if (n < 0) RaiseFailure(kFailNegativeSize, 0);
  // The margin keeps both n + 4 here and the count times four in Storage within an int32_t.
  if (n > std::numeric_limits<int32_t>::max() - 8) BadRequest();
  // This must be read before the count changes, because Length depends on the storage.
  const int32_t old = Length(s);
  // The rounding leaves room for the closing 0: n = 3 takes 1 element (4 bytes), n = 4 takes 2 (8
  // bytes).
  ObjectSetCountClear(s, (n + 4) / 4);
  // Clearing starts at the old length, not at the old storage. Cutting "abcd" to 1 leaves the c in
  // the block, and growing to 3 must show zeros there.
  if (n > old) std::memset(Bytes(s) + old, 0, static_cast<size_t>(Storage(s) - old));
  SetLength(s, n);
  Bytes(s)[n] = '\0';
}

// Despite the capacity in its selector, n becomes the length too: the result is a string of n zero
// bytes.
Obj StrNewSetCap(ClassIndex cls, int32_t n) {
  if (n < 0) RaiseFailure(kFailNegativeSize, 0);
  Obj s = ObjectNew(cls, 0);
  try {
    Resize(s, n);
  } catch (...) {
    // Nobody else has the new object yet, so it has to be disposed of here when Resize fails.
    ObjectDispose(s);
    throw;
  }
  return s;
}

// With null bytes and n above 0 the string keeps its n zero bytes.
Obj StrNewBytes(ClassIndex cls, const char* bytes, int32_t n) {
  Obj s = StrNewSetCap(cls, n);
  if (n > 0 && bytes) std::memcpy(Bytes(s), bytes, static_cast<size_t>(n));
  return s;
}

Obj StrNewSpaces(ClassIndex cls, int32_t n) {
  Obj s = StrNewSetCap(cls, n);
  std::memset(Bytes(s), ' ', static_cast<size_t>(n));
  return s;
}

void StrSetBuffer(Obj self, const char* bytes, int32_t n) {
  if (n < 0) RaiseFailure(kFailNegativeSize, 0);
  // The bytes may point into this string, whose storage Resize changes, so they are copied first.
  // Null bytes give an empty string, whatever n is.
  const std::string copy(bytes ? bytes : "", bytes ? static_cast<size_t>(n) : 0);
  Resize(self, static_cast<int32_t>(copy.size()));
  std::memcpy(Bytes(self), copy.data(), copy.size());
}

// The sum is taken in 64 bits, so a large i cannot wrap round. With length 5, i = 3 and n = 2
// pass, i = 4 and n = 2 fail, and the empty range at i = 5 passes.
bool InRange(int32_t i, int32_t n, int32_t length) {
  return i >= 0 && n >= 0 && int64_t{i} + n <= length;
}

int32_t StrGet(Obj self, int32_t i) {
  if (!InRange(i, 1, Length(self))) Range();
  // The cast keeps bytes from 128 up positive where char is signed: 0xFF is returned as 255, not
  // -1.
  return static_cast<uint8_t>(Bytes(self)[i]);
}

void StrPut(Obj self, int32_t i, int32_t byte) {
  if (!InRange(i, 1, Length(self))) Range();
  // Just the low eight bits are stored, so 321 becomes 65.
  Bytes(self)[i] = static_cast<char>(byte & 0xFF);
}

// The buffer must have room for n + 1 bytes, since a 0 follows the copy.
void StrGetInterval(Obj self, char* buffer, int32_t i, int32_t n) {
  if (!InRange(i, n, Length(self))) Range();
  std::memcpy(buffer, Bytes(self) + i, static_cast<size_t>(n));
  buffer[n] = '\0';
}

// Unlike StrPut, this may write past the end and lengthens the string to fit. A start beyond the
// end leaves a gap that Resize fills with zeros: one byte put at 4 in "ab" gives length 5, with
// bytes 2 and 3 zero.
void StrPutInterval(Obj self, const char* bytes, int32_t i, int32_t n) {
  if (i < 0 || n < 0 || int64_t{i} + n > kPSStringMaxLength) Range();
  const int32_t end = i + n;
  // The bytes may lie inside this very string: copy them before resizing.
  const std::string copy(bytes, static_cast<size_t>(n));
  if (end > Length(self)) Resize(self, end);
  std::memcpy(Bytes(self) + i, copy.data(), copy.size());
  Bytes(self)[end] = '\0';
}

Obj StrPsOpGet(Obj self, int32_t i) { return NewXIntegerValue(StrGet(self, i)); }
void StrPsOpPut(Obj self, int32_t i, Obj value) {
  // A value that is no XNumber but answers XNumGetInteger is accepted too. Others fail before the
  // string is touched.
  if (!ObjectIsKindOf(value, kClass_XNumber) && !ObjectRespondsTo(value, sel::XNumGetInteger)) {
    RaiseFailure(1003, 0);
  }
  StrPut(self, i, Send<sel::XNumGetInteger_t>(value));
}
int32_t StrLengthOf(Obj self) { return Length(self); }

// ---- Shared: intervals ----
Obj Backing(const ObjectRec* w) { return GetObjField(w->data, kSharedBackingOffset); }
int32_t Offset(const ObjectRec* w) { return GetField<int32_t>(w->data, kSharedOffsetOffset); }
// A negative count reads as an empty window; WinPostRead therefore looks at the raw field instead.
int32_t Count(const ObjectRec* w) { return std::max(GetField<int32_t>(w->data, kSharedCountOffset), 0); }

// The result is another window on the same backing, not a copy of its contents, so a put through
// one can be seen through the other. From a window at offset 10, the interval at 5 of length 4 has
// offset 15 and count 4.
Obj SharedGetInterval(Obj self, int32_t i, int32_t k) {
  if (!InRange(i, k, Count(self))) Range();
  if (int64_t{Offset(self)} + i > std::numeric_limits<int32_t>::max()) Range();
  Obj copy = Send<sel::Clone_t>(self);
  SetField<int32_t>(copy->data, kSharedOffsetOffset, Offset(self) + i);
  SetField<int32_t>(copy->data, kSharedCountOffset, k);
  return copy;
}

bool IsStringWindow(const ObjectRec* obj) { return obj && ObjectIsKindOf(obj, kClass_SharedString); }

// The source must fit inside the window at i; this method does not widen the window.
void SharedPutInterval(Obj self, int32_t i, Obj source) {
  if (!source || !ObjectRespondsTo(source, sel::PsOpLength)) RaiseFailure(1003, 0);
  const int32_t n = Send<sel::PsOpLength_t>(source);
  if (!InRange(i, n, Count(self))) Range();
  if (IsStringWindow(self) && IsStringWindow(source)) {
    // Bytes at once: source and destination may share their backing.
    const std::string bytes = PSStringText(source);
    // The text can be shorter than n, because PSStringText stops where the source's backing ends.
    // Its own size is therefore passed, not n.
    Send<sel::PSStrPutInterval_t>(self, bytes.data(), i, static_cast<int32_t>(bytes.size()));
    return;
  }
  // Elements are taken first, so an overlapping source is copied as it was.
  std::vector<Obj> held;
  // With the room reserved, push_back cannot fail on memory after an element has been retained,
  // which would lose that reference.
  held.reserve(static_cast<size_t>(n));
  // It releases what has been collected so far, so it also fits a failure halfway through the
  // gets.
  auto releaseAll = [&held] {
    for (Obj o : held) ObjectRelease(o);
  };
  try {
    // Putting the first three of a, b, c, d at index 1 gives a, a, b, c. Moving one element at a
    // time would give a, a, a, a.
    for (int32_t j = 0; j < n; ++j) held.push_back(ObjectRetain(Send<sel::PsOpGet_t>(source, j)));
    // If a put fails, the elements already stored stay stored.
    for (int32_t j = 0; j < n; ++j) Send<sel::PsOpPut_t>(self, i + j, held[static_cast<size_t>(j)]);
  } catch (...) {
    releaseAll();
    throw;
  }
  releaseAll();
}

// ---- SharedString ----
Obj StringWindowNew(ClassIndex cls, Obj backing, int32_t offset, int32_t count) {
  // The count is not compared with the backing's length, so a window may reach past the string's
  // end. Single reads there fail in StrGet, and an interval write lengthens the string.
  if (!backing || !ObjectIsKindOf(backing, kClass_PSString) || offset < 0 || count < 0) BadRequest();
  if (int64_t{offset} + count > std::numeric_limits<int32_t>::max()) BadRequest();
  Obj obj = ObjectNew(cls, 0);
  SetObjField(obj->data, kSharedBackingOffset, ObjectRetain(backing));
  SetField<int32_t>(obj->data, kSharedOffsetOffset, offset);
  SetField<int32_t>(obj->data, kSharedCountOffset, count);
  return obj;
}

// The temporary reference covers the string while its window is being made. If that fails,
// releasing it lets go of the string; otherwise the window's own reference remains.
Obj WindowOver(ClassIndex cls, Obj backing, int32_t n) {
  ObjectRetain(backing);
  Obj window = nullptr;
  try {
    window = StringWindowNew(cls, backing, 0, n);
  } catch (...) {
    ObjectRelease(backing);
    throw;
  }
  ObjectRelease(backing);  // the window holds it now
  return window;
}

Obj StringWindowNewBytes(ClassIndex cls, const char* bytes, int32_t n) {
  return WindowOver(cls, StrNewBytes(kClass_PSString, bytes, n), n);
}
Obj StringWindowNewText(ClassIndex cls, const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  // The limit is the one in Resize, but it must be tested here, before the cast to int32_t could
  // turn a huge length into a small or negative one.
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 8)) BadRequest();
  return StringWindowNewBytes(cls, text, static_cast<int32_t>(n));
}
Obj StringWindowNewSpaces(ClassIndex cls, int32_t n) {
  return WindowOver(cls, StrNewSpaces(kClass_PSString, n), n);
}

// Window position i in the backing, after checking it against the window.
int32_t At(const ObjectRec* self, int32_t i, int32_t n) {
  // For a window at offset 10 with count 5, index 4 becomes 14 and index 5 fails, even if the
  // backing has more bytes.
  if (!InRange(i, n, Count(self))) Range();
  const int64_t at = int64_t{Offset(self)} + i;
  if (at > std::numeric_limits<int32_t>::max()) Range();
  return static_cast<int32_t>(at);
}
Obj BackingChecked(const ObjectRec* self) {
  Obj b = Backing(self);
  if (!b) Range();
  return b;
}

// Two checks apply: At tests the index against the window, then StrGet tests the result against
// the string itself.
int32_t WinGet(Obj self, int32_t i) { return StrGet(BackingChecked(self), At(self, i, 1)); }
void WinPut(Obj self, int32_t i, int32_t byte) { StrPut(BackingChecked(self), At(self, i, 1), byte); }
void WinGetInterval(Obj self, char* buffer, int32_t i, int32_t n) {
  StrGetInterval(BackingChecked(self), buffer, At(self, i, n), n);
}
// Writes at the window's offset; the backing grows when the bytes reach past it.
void WinPutInterval(Obj self, const char* bytes, int32_t i, int32_t n) {
  // The window's count is neither tested nor changed here, unlike in the calls that go through At.
  // SharedPutInterval tests it before it sends this.
  if (i < 0 || n < 0) Range();
  const int64_t at = int64_t{Offset(self)} + i;
  if (at > kPSStringMaxLength) Range();
  StrPutInterval(BackingChecked(self), bytes, static_cast<int32_t>(at), n);
}
Obj WinPsOpGet(Obj self, int32_t i) { return NewXIntegerValue(WinGet(self, i)); }
void WinPsOpPut(Obj self, int32_t i, Obj value) { StrPsOpPut(BackingChecked(self), At(self, i, 1), value); }

void WinMStrGet(Obj self, char* buffer, int32_t size) {
  if (!buffer || size < 1) return;
  Obj b = Backing(self);
  // The smallest of three limits wins. With count 10, size 8, and a backing of 12 bytes seen from
  // offset 8, the first two allow 7 bytes but the backing has 4 left, so 4 are copied. An offset
  // past the backing's end gives an empty text.
  int32_t n = std::min(Count(self), size - 1);
  // Only the bytes the backing holds are copied.
  if (b) n = std::clamp(std::min<int64_t>(n, int64_t{Length(b)} - Offset(self)), int64_t{0}, int64_t{n});
  if (!b) n = 0;
  if (n > 0) std::memcpy(buffer, Bytes(b) + Offset(self), static_cast<size_t>(n));
  buffer[n] = '\0';
}
int32_t WinLength(Obj self) { return Count(self); }

// Both texts go through fixed buffers, so the order depends on at most the first 1023 bytes and on
// what comes before the first 0 byte.
int WinCompare(Obj self, Obj other) {
  if (self == other) return 0;
  if (!other || !ObjectRespondsTo(other, sel::MStrGet)) return SendAs<sel::_Compare_t>(kClass_Object, self, other);
  char a[1024];
  char b[1024];
  Send<sel::MStrGet_t>(self, a, static_cast<int32_t>(sizeof a));
  Send<sel::MStrGet_t>(other, b, static_cast<int32_t>(sizeof b));
  // The loop has no bound of its own: it relies on MStrGet ending each text with a 0 inside its
  // buffer. Bytes compare unsigned, so 0xE9 sorts after z.
  for (size_t i = 0;; ++i) {
    const auto ca = static_cast<uint8_t>(a[i]);
    const auto cb = static_cast<uint8_t>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

Obj WinPostRead(Obj self) {
  Obj b = Backing(self);
  if (!b || !ObjectIsKindOf(b, kClass_PSString)) RaiseFailure(kFailBadDocument, 0);
  if (Offset(self) < 0 || GetField<int32_t>(self->data, kSharedCountOffset) < 0) RaiseFailure(kFailBadDocument, 0);
  // Later sums of offset and index rely on the window's end fitting an int32_t.
  if (int64_t{Offset(self)} + Count(self) > std::numeric_limits<int32_t>::max()) RaiseFailure(kFailBadDocument, 0);
  return self;
}

// ---- SharedArray: appending ----
void ArrayWindowInsLast(Obj self, Obj value) {
  Obj b = Backing(self);
  if (!b) BadRequest();
  // The new element goes right after the window, not after the backing's last element. At offset 2
  // with count 3 it lands at backing index 5 and replaces what a longer backing has there.
  const int32_t n = Count(self);
  const int64_t at = int64_t{Offset(self)} + n;
  // The largest int32_t is refused as an index too, so that the window's new end, one higher,
  // still fits.
  if (at >= std::numeric_limits<int32_t>::max()) BadRequest();
  Send<sel::PsOpPutMakeRoom_t>(b, static_cast<int32_t>(at), value);
  // The count rises after the put, so a failed put leaves the window as it was.
  SetField<int32_t>(self->data, kSharedCountOffset, n + 1);
}
void PSArrayInsLast(Obj self, Obj value) {
  Send<sel::PsOpPutMakeRoom_t>(self, std::max(ArrayGetCount(self), 0), value);
}

// ---- SparseDict ----
bool IsNotdef(const ObjectRec* obj) {
  return obj && ObjectIsKindOf(obj, kClass_MName) && MStrView(obj) == ".notdef";
}
// Storing .notdef means having no entry: an existing one is removed, and an absent one is left
// absent.
void SparsePut(Obj self, int32_t i, Obj value) {
  if (IsNotdef(value)) {
    if (Send<sel::LODictKnown_t>(self, i)) Send<sel::LODictRemove_t>(self, i);
    return;
  }
  Send<sel::LODictPut_t>(self, i, value);
}
Obj SparseGet(Obj self, int32_t i) { return Send<sel::LODictGet_t>(self, i); }
// The length is a fixed bound on the indices and says nothing about how many entries there are.
int32_t SparseLength(Obj) { return kSparseDictLength; }
int32_t SparseLast(Obj self) {
  int32_t key = 0;
  Obj value = nullptr;
  // The highest key is the last index. An empty dictionary also gives 0, the same as one whose
  // sole key is 0.
  if (!Send<sel::LODictSearch_t>(self, &key, &value, kSearchLast)) return 0;
  return key;
}
void SparseInsLast(Obj self, Obj value) {
  // The count tells those two cases apart: an empty dictionary starts at 0, while keys 3 and 7 put
  // the next value at 8. Appending .notdef stores nothing, so the next append uses the same index.
  const int32_t n = Send<sel::DictGetCount_t>(self) == 0 ? 0 : SparseLast(self) + 1;
  SparsePut(self, n, value);
}

void Install() {
  InstallPSArrayClasses();
  InstallStringClasses();
  InstallKeyedDictClasses();
  InstallValueClasses();

  constexpr ClassIndex str = kClass_PSString;
  SetMethod<sel::NewSetCap_t>(str, &StrNewSetCap);
  SetMethod<sel::NewPSString_t>(str, &StrNewBytes);
  SetMethod<sel::PsOpString_t>(str, &StrNewSpaces);
  SetMethod<sel::PSStrSetBuffer_t>(str, &StrSetBuffer);
  SetMethod<sel::PSStrGet_t>(str, &StrGet);
  SetMethod<sel::PSStrPut_t>(str, &StrPut);
  SetMethod<sel::PSStrGetInterval_t>(str, &StrGetInterval);
  SetMethod<sel::PSStrPutInterval_t>(str, &StrPutInterval);
  SetMethod<sel::PsOpGet_t>(str, &StrPsOpGet);
  SetMethod<sel::PsOpPut_t>(str, &StrPsOpPut);
  SetMethod<sel::PsOpLength_t>(str, &StrLengthOf);

  // The interval methods sit on Shared because they work through offset and count, which string
  // and array windows both have.
  SetMethod<sel::PsOpGetInterval_t>(kClass_Shared, &SharedGetInterval);
  SetMethod<sel::PsOpPutInterval_t>(kClass_Shared, &SharedPutInterval);

  constexpr ClassIndex win = kClass_SharedString;
  SetMethod<sel::NewShared_t>(win, &StringWindowNew);
  SetMethod<sel::NewPSString_t>(win, &StringWindowNewBytes);
  SetMethod<sel::NewMString_t>(win, &StringWindowNewText);
  SetMethod<sel::PsOpString_t>(win, &StringWindowNewSpaces);
  SetMethod<sel::PSStrGet_t>(win, &WinGet);
  SetMethod<sel::PSStrPut_t>(win, &WinPut);
  SetMethod<sel::PSStrGetInterval_t>(win, &WinGetInterval);
  SetMethod<sel::PSStrPutInterval_t>(win, &WinPutInterval);
  SetMethod<sel::PsOpGet_t>(win, &WinPsOpGet);
  SetMethod<sel::PsOpPut_t>(win, &WinPsOpPut);
  SetMethod<sel::MStrGet_t>(win, &WinMStrGet);
  SetMethod<sel::MStrLength_t>(win, &WinLength);
  SetMethod<sel::_Compare_t>(win, &WinCompare);
  SetMethod<sel::PostRead_t>(win, &WinPostRead);

  SetMethod<sel::MListInsLast_t>(kClass_SharedArray, &ArrayWindowInsLast);
  SetMethod<sel::MListInsLast_t>(kClass_PSArray, &PSArrayInsLast);

  constexpr ClassIndex sparse = kClass_SparseDict;
  SetMethod<sel::PsOpPut_t>(sparse, &SparsePut);
  SetMethod<sel::PsOpGet_t>(sparse, &SparseGet);
  SetMethod<sel::PsOpLength_t>(sparse, &SparseLength);
  SetMethod<sel::PsOpLast_t>(sparse, &SparseLast);
  // A keyed store has no slots to create first, so making room is the same as a plain put.
  SetMethod<sel::PsOpPutMakeRoom_t>(sparse, &SparsePut);
  SetMethod<sel::MListInsLast_t>(sparse, &SparseInsLast);

  for (ClassIndex cls : {kClass_PSString, kClass_SharedString, kClass_SparseDict}) DocumentClassAllow(cls);
}

}  // namespace

void InstallPSStringClasses() {
  static std::once_flag once;
  // Calls from several threads run Install once, and the others wait until it is done.
  std::call_once(once, &Install);
}

Obj NewSharedString(const char* bytes, int32_t n) {
  return Send<sel::NewPSString_t>(kClass_SharedString, bytes, n);
}

Obj NewSparseDict() { return Send<sel::NewDict_t>(kClass_SparseDict, 7); }

std::string PSStringText(Obj str) {
  if (!str) return {};
  if (ObjectIsKindOf(str, kClass_PSString)) return std::string(Bytes(str), static_cast<size_t>(Length(str)));
  if (!ObjectIsKindOf(str, kClass_SharedString)) return {};
  Obj b = Backing(str);
  if (!b) return {};
  // Both ends are cut to the backing's length. With 10 bytes, offset 8 and count 5, start is 8 and
  // end is 10, so 2 bytes are returned.
  const int64_t start = std::min<int64_t>(Offset(str), Length(b));
  const int64_t end = std::min<int64_t>(int64_t{Offset(str)} + Count(str), Length(b));
  return std::string(Bytes(b) + start, static_cast<size_t>(std::max<int64_t>(end - start, 0)));
}

namespace {
Obj ElementOrNull(Obj array, int32_t i) {
  // Both tests are needed. An empty PSArray reports last index 0, which just the length rules out,
  // while a SparseDict has a fixed length, so its last key is what ends it.
  if (!array || i < 0 || i > Send<sel::PsOpLast_t>(array) || i >= Send<sel::PsOpLength_t>(array)) return nullptr;
  return Send<sel::PsOpGet_t>(array, i);
}
}  // namespace

Fixed PsOpGetMReal(Obj array, int32_t i) {
  // The element may have been made by the get itself, as for a string's byte, so it is held until
  // its value has been read and then released. An absent element or one that is no XNumber gives
  // 0.
  Obj held = ObjectRetain(ElementOrNull(array, i));
  Fixed v = 0;
  if (held && ObjectIsKindOf(held, kClass_XNumber)) v = Send<sel::XNumGetMReal_t>(held);
  ObjectRelease(held);
  return v;
}

int32_t PsOpGetLong(Obj array, int32_t i) {
  Obj held = ObjectRetain(ElementOrNull(array, i));
  int32_t v = 0;
  if (held && ObjectIsKindOf(held, kClass_XNumber)) v = Send<sel::XNumGetInteger_t>(held);
  ObjectRelease(held);
  return v;
}

void PsOpGetText(Obj array, int32_t i, char* buffer, int32_t size) {
  if (!buffer || size < 1) return;
  // Past the end, including index 0 of an empty array, is absent.
  if (!array || i < 0 || i > Send<sel::PsOpLast_t>(array) || i >= Send<sel::PsOpLength_t>(array)) {
    buffer[0] = '\0';
    return;
  }
  Obj element = Send<sel::PsOpGet_t>(array, i);
  // A chain of keys ends at a value without one (bounded against cycles).
  for (int steps = 0; element && steps < 8 && ObjectRespondsTo(element, sel::XObjKey); ++steps) {
    element = Send<sel::XObjKey_t>(element);
  }
  // An element that is null or does not answer MStrGet leaves the buffer as it was, unlike an
  // index past the end, which empties it.
  if (element && ObjectRespondsTo(element, sel::MStrGet)) Send<sel::MStrGet_t>(element, buffer, size);
}

void PsOpFillNulls(Obj array, Obj object) {
  if (!array) return;
  const int32_t n = Send<sel::PsOpLength_t>(array);
  for (int32_t i = 0; i < n; ++i) {
    // Every empty slot gets the same object, not a copy, so a later change to it shows in all of
    // them.
    if (!Send<sel::PsOpGet_t>(array, i)) Send<sel::PsOpPut_t>(array, i, object);
  }
}

}  // namespace kip
