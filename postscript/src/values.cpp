// The interpreter's values: booleans, literal names, the mark, primitives,
// procedures, files, stacks, number arithmetic and printing.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <unordered_set>

#include "kip/postscript/xecutive.h"
#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/ps_array.h"
#include "kip/runtime/value_classes.h"
#include "postscript_private.h"

namespace kip {
namespace {

// Numbers, booleans and literals keep their one value at this offset, right behind the atom
// header, and the accessors below read it there without checking the class. Primitives, files and
// stacks lay out their data with offsets of their own.
constexpr size_t kValue = kAtomHeaderSize;

// ---- shared values ----
Obj gTrue = nullptr;
Obj gFalse = nullptr;
Obj gMark = nullptr;
// Null until Install has made it; RealNewShared tests for that before handing it out.
Obj gZeroReal = nullptr;

// Gives an object the permanent count, for the four values that Install makes once and that are
// then shared by whoever asks for them.
Obj MakePermanent(Obj obj) {
  obj->count = kPermanentCount;
  return obj;
}

// ---- numbers ----
bool IsInteger(const ObjectRec* o) { return o && ObjectIsKindOf(o, kClass_XInteger); }
int32_t IntOf(Obj o) { return GetField<int32_t>(o->data, kValue); }
// Goes through the class of the number, so it reads integers, reals and fixed values alike; IntOf
// and FixOf read raw bits and need the right class beforehand.
double RealOf(Obj o) { return Send<sel::XNumGetReal_t>(o); }
Fixed FixOf(Obj o) { return GetField<int32_t>(o->data, kValue); }

// Subtracts as unsigned, because negating the smallest integer would be undefined in signed
// arithmetic; here it wraps to itself.
Obj IntNeg(Obj self) { return NewXIntegerValue(static_cast<int32_t>(0u - static_cast<uint32_t>(IntOf(self)))); }
Obj IntAbs(Obj self) { return IntOf(self) >= 0 ? self : IntNeg(self); }
Obj Same(Obj self) { return self; }

Obj RealNeg(Obj self) { return NewXReal(-RealOf(self)); }
Obj RealAbs(Obj self) { return NewXReal(std::fabs(RealOf(self))); }
Obj RealFloor(Obj self) { return NewXReal(std::floor(RealOf(self))); }
Obj RealCeiling(Obj self) { return NewXReal(std::ceil(RealOf(self))); }
// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
Obj RealRound(Obj self) { return NewXReal(std::floor(RealOf(self) + 0.5)); }
Obj RealTruncate(Obj self) {
  const double d = RealOf(self);
  return NewXReal(d < 0 ? std::ceil(d) : std::floor(d));
}

Obj FixNeg(Obj self) { return NewMRealValue(static_cast<Fixed>(0u - static_cast<uint32_t>(FixOf(self)))); }
Obj FixAbs(Obj self) { return FixOf(self) >= 0 ? self : FixNeg(self); }
// Clearing the low 16 bits rounds toward minus infinity in two's complement: -1.25 is 0xFFFEC000
// and becomes 0xFFFE0000, which is -2. A whole number is returned as it is, without a new object.
Obj FixFloor(Obj self) {
  const Fixed f = FixOf(self);
  return (f & 0xFFFF) == 0 ? self : NewMRealValue(static_cast<Fixed>(static_cast<uint32_t>(f) & 0xFFFF0000u));
}
Obj FixCeiling(Obj self) {
  const Fixed f = FixOf(self);
  // Whole numbers must leave here, or the step below would raise them by one. With a fraction,
  // 1.25 (0x00014000) becomes 0x00020000, which is 2.
  if ((f & 0xFFFF) == 0) return self;
  return NewMRealValue(static_cast<Fixed>((static_cast<uint32_t>(f) & 0xFFFF0000u) + 0x10000u));
}
Obj FixRound(Obj self) { return NewMRealValue(FixedRoundFixed(FixOf(self))); }
Obj FixTruncate(Obj self) {
  const Fixed f = FixOf(self);
  // A plain shift would round negative values down, so the magnitude is shifted and the sign put
  // back: -1.25 gives -1. The 64-bit step keeps the negation defined for the smallest value.
  const int32_t whole = f >= 0 ? (f >> 16) : -((-static_cast<int64_t>(f)) >> 16);
  return NewMRealValue(static_cast<Fixed>(static_cast<uint32_t>(whole) << 16));
}

// Checks the second operand only; the first is the receiver, whose class has already chosen the
// method.
void CheckNumber(Obj other) {
  if (!other || !ObjectIsKindOf(other, kClass_XNumber)) RaiseFailure(kXType, 0);
}
Obj NumAdd(Obj self, Obj other) {
  CheckNumber(other);
  // Two integers stay an integer and wrap modulo 2^32, so 2147483647 plus 1 gives -2147483648; the
  // unsigned sum keeps that defined. Any other pairing, two fixed values included, gives a real.
  if (IsInteger(self) && IsInteger(other)) {
    return NewXIntegerValue(static_cast<int32_t>(static_cast<uint32_t>(IntOf(self)) + static_cast<uint32_t>(IntOf(other))));
  }
  return NewXReal(RealOf(self) + RealOf(other));
}
Obj NumSub(Obj self, Obj other) {
  CheckNumber(other);
  if (IsInteger(self) && IsInteger(other)) {
    return NewXIntegerValue(static_cast<int32_t>(static_cast<uint32_t>(IntOf(self)) - static_cast<uint32_t>(IntOf(other))));
  }
  return NewXReal(RealOf(self) - RealOf(other));
}
Obj NumMul(Obj self, Obj other) {
  CheckNumber(other);
  if (IsInteger(self) && IsInteger(other)) {
    // Keeps the low 32 bits of the product: 65536 times 65536 gives 0.
    return NewXIntegerValue(static_cast<int32_t>(static_cast<uint32_t>(IntOf(self)) * static_cast<uint32_t>(IntOf(other))));
  }
  return NewXReal(RealOf(self) * RealOf(other));
}
Obj NumDiv(Obj self, Obj other) {
  CheckNumber(other);
  // The quotient is real even for two integers: 7 by 2 gives 3.5.
  return NewXReal(RealOf(self) / RealOf(other));
}

Obj RealNewShared(ClassIndex cls, double d) {
  // Minus zero compares equal to 0 and so also becomes the shared zero. As that object is shared,
  // a real must not be changed in place.
  if (d == 0 && gZeroReal) return gZeroReal;
  Obj obj = ObjectNew(cls, 0);
  SetField<double>(obj->data, kValue, d);
  return obj;
}
Obj RealNewZero(ClassIndex cls) { return RealNewShared(cls, 0.0); }

// ---- printing ----
void CopyText(char* buffer, std::string_view text) {
  // Leaves room for the zero byte, so a buffer handed to the text methods needs 260 bytes; longer
  // text is cut.
  const size_t n = std::min<size_t>(text.size(), 259);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}
void IntText(Obj self, bool, char* buffer) { CopyText(buffer, std::to_string(IntOf(self))); }
void RealText(Obj self, bool, char* buffer) { CopyText(buffer, FormatG(RealOf(self))); }
void BoolText(Obj self, bool, char* buffer) { CopyText(buffer, self->data[kValue] ? "true" : "false"); }
void MarkText(Obj, bool, char* buffer) { CopyText(buffer, "mark"); }
void LiteralText(Obj self, bool, char* buffer) {
  Obj name = GetObjField(self->data, kValue);
  std::string text = "/";
  // One less than CopyText keeps, since the slash takes a place.
  text += MStrView(name).substr(0, 258);
  CopyText(buffer, text);
}

// ---- booleans ----
uint8_t BoolValue(Obj self) { return self->data[kValue]; }
int32_t BoolInteger(Obj self) { return self->data[kValue] ? 1 : 0; }

// ---- literal names ----
Obj LiteralKey(Obj self) { return GetObjField(self->data, kValue); }
void LiteralFree(Obj self) {
  Obj name = GetObjField(self->data, kValue);
  // The field is emptied before the release, so the literal never points to a name that may be
  // gone.
  SetObjField(self->data, kValue, nullptr);
  ObjectRelease(name);
  ObjectDispose(self);
}
Obj LiteralClone(Obj self) {
  Obj copy = SendAs<sel::Clone_t>(kClass_Object, self);
  // The copy needs a reference of its own, because LiteralFree gives one up for each literal.
  ObjectRetain(GetObjField(copy->data, kValue));
  return copy;
}
Obj LiteralPostRead(Obj self) {
  Obj name = GetObjField(self->data, kValue);
  // A literal read from a document may hold anything; refusing a missing or foreign name here lets
  // LiteralText and LiteralKey use the field unchecked.
  if (!name || !ObjectIsKindOf(name, kClass_MName)) RaiseFailure(kFailBadDocument, 0);
  return self;
}

// ---- primitives ----
constexpr size_t kPrimSelector = 2;
constexpr size_t kPrimCode = 6;
constexpr size_t kPrimName = 8;
// The primitive keeps only the pointer given to NewXPrim, so that text has to outlive it.
const char* PrimName(const ObjectRec* p) { return GetField<const char*>(p->data, kPrimName); }
void PrimText(Obj self, bool full, char* buffer) {
  const char* name = PrimName(self);
  std::string text = name ? name : "";
  if (full) text = "--" + text + "--";
  CopyText(buffer, text);
}
// Runs an operator by looking up its selector in the class of the executive x, so one primitive
// works with different executives. The flag plays no part.
int32_t PrimExec(Obj self, Obj x, int32_t) {
  const auto selector = GetField<int32_t>(self->data, kPrimSelector);
  const auto code = GetField<uint16_t>(self->data, kPrimCode);
  // The range test comes before the lookup, which takes the selector as it is. A primitive that
  // cannot run answers 0 and raises nothing.
  if (!x || selector < 0 || selector >= kSelectorCount) return 0;
  Method m = MethodLookup(x->classIndex, selector);
  if (!m) return 0;  // an operator of another kind of executive
  // The cast fixes the signature: a selector stored in a primitive must name a method that takes
  // the object and a 32-bit code. The code was kept in 16 unsigned bits, so -1 would arrive as
  // 65535.
  return reinterpret_cast<int32_t (*)(Obj, int32_t)>(m)(x, code);
}

// ---- procedures ----
int32_t ProcExec(Obj self, Obj x, int32_t flag) {
  // Without the flag a procedure is data and goes on the operand stack. The loop below passes 0
  // for its elements, so a nested procedure is pushed for a later operator instead of being run at
  // once.
  if (!flag) {
    XPushObject(x, self);
    return 0;
  }
  // Running the elements can drop the last other reference to this procedure, so it is held until
  // the loop ends.
  HeldRef hold(self);
  const int32_t n = PsOpLength(self);
  for (int32_t i = 0; i < n; ++i) {
    // The element gets its own reference for the same reason: its execution may overwrite its
    // place in the body. The holder gives it back, also when a failure is thrown.
    Obj element = ObjectRetain(PsOpGet(self, i));
    HeldObj held(element);
    XExecObject(x, element, 0);
  }
  return n;
}

// Builds a procedure of the same length over the same elements. The copy is shallow: nested arrays
// are shared with the source, which itself stays unchanged.
Obj ProcFromArray(ClassIndex cls, Obj array) {
  const int32_t n = PsOpLength(array);
  Obj proc = Send<sel::PsOpArray_t>(cls, n);
  try {
    for (int32_t i = 0; i < n; ++i) {
      Obj e = ObjectRetain(PsOpGet(array, i));
      HeldObj held(e);
      PsOpPut(proc, i, e);
    }
  } catch (...) {
    // The half-filled procedure has no other owner yet, so it is freed before the failure goes on.
    ObjectFree(proc);
    throw;
  }
  return proc;
}

// ---- files ----
constexpr size_t kFileHandle = 2;
FILE* FileOf(const ObjectRec* f) { return GetField<FILE*>(f->data, kFileHandle); }
void FileFree(Obj self) {
  XFileClose(self);
  ObjectDispose(self);
}

// ---- stacks ----
constexpr size_t kDepth = 2;
constexpr size_t kCapacity = 4;
int16_t Depth(const ObjectRec* s) { return GetField<int16_t>(s->data, kDepth); }
int16_t Capacity(const ObjectRec* s) { return GetField<int16_t>(s->data, kCapacity); }
void SetDepth(Obj s, int16_t d) { SetField<int16_t>(s->data, kDepth, d); }
// Slots are 4 bytes wide, index 0 being the bottom of the stack. Neither the index nor the
// reference count is looked after here or in SetElementAt; the callers do both.
Obj ElementAt(Obj s, int32_t i) { return GetObjField(ObjectGetElements(s), static_cast<size_t>(i) * 4); }
void SetElementAt(Obj s, int32_t i, Obj o) { SetObjField(ObjectGetElements(s), static_cast<size_t>(i) * 4, o); }
void StackFree(Obj self) {
  // Releases the elements first, since disposing of the stack follows without another look at
  // them.
  XStackClear(self);
  ObjectDispose(self);
}
Obj StackNew(ClassIndex) { return NewXStack(500); }

Obj ObjectNewPlain(ClassIndex cls) { return ObjectNew(cls, 0); }

void Install() {
  InstallPSStringClasses();

  // The number classes.
  constexpr ClassIndex integer = kClass_XInteger;
  SetMethod<sel::XNumNeg_t>(integer, &IntNeg);
  SetMethod<sel::XNumAbs_t>(integer, &IntAbs);
  SetMethod<sel::XNumFloor_t>(integer, &Same);
  SetMethod<sel::XNumCeiling_t>(integer, &Same);
  SetMethod<sel::XNumRound_t>(integer, &Same);
  SetMethod<sel::XNumTruncate_t>(integer, &Same);
  SetMethod<sel::XObjGetString_t>(integer, &IntText);
  constexpr ClassIndex real = kClass_XReal;
  SetMethod<sel::XNumNeg_t>(real, &RealNeg);
  SetMethod<sel::XNumAbs_t>(real, &RealAbs);
  SetMethod<sel::XNumFloor_t>(real, &RealFloor);
  SetMethod<sel::XNumCeiling_t>(real, &RealCeiling);
  SetMethod<sel::XNumRound_t>(real, &RealRound);
  SetMethod<sel::XNumTruncate_t>(real, &RealTruncate);
  SetMethod<sel::XObjGetString_t>(real, &RealText);
  // NewXReal sends to this method, so it has to be in place before the first real is made that
  // way.
  SetMethod<sel::NewXReal_t>(real, &RealNewShared);
  SetMethod<sel::New_t>(real, &RealNewZero);
  constexpr ClassIndex fixed = kClass_MesaReal;
  SetMethod<sel::XNumNeg_t>(fixed, &FixNeg);
  SetMethod<sel::XNumAbs_t>(fixed, &FixAbs);
  SetMethod<sel::XNumFloor_t>(fixed, &FixFloor);
  SetMethod<sel::XNumCeiling_t>(fixed, &FixCeiling);
  SetMethod<sel::XNumRound_t>(fixed, &FixRound);
  SetMethod<sel::XNumTruncate_t>(fixed, &FixTruncate);
  // The real version serves here too, as it reads its value through the class.
  SetMethod<sel::XObjGetString_t>(fixed, &RealText);
  for (ClassIndex cls : {integer, real, fixed}) {
    SetMethod<sel::XNumAdd_t>(cls, &NumAdd);
    SetMethod<sel::XNumSub_t>(cls, &NumSub);
    SetMethod<sel::XNumMul_t>(cls, &NumMul);
    SetMethod<sel::XNumDiv_t>(cls, &NumDiv);
  }
  // Made by ObjectNew directly, because RealNewShared has no shared zero to give until this line
  // is done.
  gZeroReal = MakePermanent(ObjectNew(real, 0));
  SetField<double>(gZeroReal->data, kValue, 0.0);

  constexpr ClassIndex boolean = kClass_XBoolean;
  SetMethod<sel::XBoolGetValue_t>(boolean, &BoolValue);
  SetMethod<sel::XNumGetInteger_t>(boolean, &BoolInteger);
  SetMethod<sel::XObjGetString_t>(boolean, &BoolText);
  gTrue = MakePermanent(ObjectNew(boolean, 0));
  gTrue->data[kValue] = 1;
  // No value is stored: false is the zero byte a new object is taken to hold.
  gFalse = MakePermanent(ObjectNew(boolean, 0));

  constexpr ClassIndex literal = kClass_XLiteral;
  SetMethod<sel::XObjKey_t>(literal, &LiteralKey);
  SetMethod<sel::XObjGetString_t>(literal, &LiteralText);
  SetMethod<sel::Free_t>(literal, &LiteralFree);
  SetMethod<sel::Clone_t>(literal, &LiteralClone);
  SetMethod<sel::PostRead_t>(literal, &LiteralPostRead);

  SetMethod<sel::XObjGetString_t>(kClass_XMark, &MarkText);
  SetMethod<sel::New_t>(kClass_XMark, &ObjectNewPlain);
  gMark = MakePermanent(ObjectNew(kClass_XMark, 0));

  SetMethod<sel::XObjGetString_t>(kClass_XPrim, &PrimText);
  SetMethod<sel::XObjExec_t>(kClass_XPrim, &PrimExec);

  SetMethod<sel::XObjExec_t>(kClass_XProc, &ProcExec);
  SetMethod<sel::XObjcvx_t>(kClass_XProc, &ProcFromArray);

  SetMethod<sel::Free_t>(kClass_XFile, &FileFree);
  SetMethod<sel::New_t>(kClass_XFile, &ObjectNewPlain);

  SetMethod<sel::Free_t>(kClass_XStack, &StackFree);
  SetMethod<sel::New_t>(kClass_XStack, &StackNew);
}

}  // namespace

void InstallPostScriptValueClasses() { Install(); }

std::string FormatG(double d) {
  char buffer[64];
  // Six significant digits in the style of %g, but with a point in any locale: 1234567 gives
  // 1.23457e+06. The result is far shorter than the buffer, so the error code needs no test.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 6);
  return std::string(buffer, r.ptr);
}

// Any nonzero value gives the one shared true object.
Obj GetXBoolean(uint8_t value) { return value ? gTrue : gFalse; }
Obj GetXMark() { return gMark; }

Obj NewXLiteral(Obj name) {
  if (!name) RaiseFailure(kXType, 0);
  Obj lit = ObjectNew(kClass_XLiteral, 0);
  SetObjField(lit->data, kValue, ObjectRetain(name));
  return lit;
}

// Interns the text and wraps it in a literal that comes back already retained, so the caller has
// to release it; NewXLiteral adds no such reference.
Obj XMakeLiteral(const char* text) {
  Obj name = InternMName(text);
  Obj lit = nullptr;
  try {
    lit = ObjectRetain(NewXLiteral(name));
  } catch (...) {
    ObjectRelease(name);
    throw;
  }
  // The literal holds its own reference by now, so the one from interning is given back, as on the
  // failure path.
  ObjectRelease(name);
  return lit;
}

Obj NewXPrim(Selector selector, int32_t code, const char* name) {
  Obj p = ObjectNew(kClass_XPrim, 0);
  SetField<int32_t>(p->data, kPrimSelector, selector);
  SetField<uint16_t>(p->data, kPrimCode, static_cast<uint16_t>(code));
  SetField<const char*>(p->data, kPrimName, name);
  return p;
}

Obj NewXReal(double value) { return Send<sel::NewXReal_t>(kClass_XReal, value); }

Obj NewXStack(int32_t capacity) {
  if (capacity <= 0) capacity = 500;
  // Depth and capacity are stored in 16 signed bits, so a request for 40000 gives 32767. Zero or
  // less has become 500 above.
  capacity = std::min(capacity, 32767);
  Obj s = ObjectNew(kClass_XStack, capacity);
  SetDepth(s, 0);
  SetField<int16_t>(s->data, kCapacity, static_cast<int16_t>(capacity));
  return s;
}


int32_t XStackDepth(Obj stack) { return Depth(stack); }

void XStackPush(Obj stack, Obj obj) {
  const int16_t d = Depth(stack);
  // Tested before the retain, so an overflow leaves both the stack and the count of the object as
  // they were.
  if (d >= Capacity(stack)) RaiseFailure(kXStackOverflow, 0);
  SetElementAt(stack, d, ObjectRetain(obj));
  SetDepth(stack, static_cast<int16_t>(d + 1));
}

void XStackPop(Obj stack) {
  const int16_t d = Depth(stack);
  if (d <= 0) RaiseFailure(kXStackUnderflow, 0);
  Obj top = ElementAt(stack, d - 1);
  // Slot and depth are settled before the release, because freeing the object can run other code,
  // which then finds a consistent stack.
  SetElementAt(stack, d - 1, nullptr);
  SetDepth(stack, static_cast<int16_t>(d - 1));
  ObjectRelease(top);
}

double XStackPopReal(Obj stack) {
  const int16_t d = Depth(stack);
  if (d <= 0) RaiseFailure(kXStackUnderflow, 0);
  Obj top = ElementAt(stack, d - 1);
  // A wrong operand is refused before anything is removed, so it is still on the stack when the
  // failure is handled.
  if (!top || !ObjectIsKindOf(top, kClass_XNumber)) RaiseFailure(kXType, 0);
  // Integers, the common case, are read in place; other numbers answer
  // through their class.
  const double v = top->classIndex == kClass_XInteger ? IntOf(top) : RealOf(top);
  SetElementAt(stack, d - 1, nullptr);
  SetDepth(stack, static_cast<int16_t>(d - 1));
  ObjectRelease(top);
  return v;
}

// Counts from the top: with a depth of 3, n = 0 reads slot 2 and n = 2 reads slot 0. The object is
// not retained, so a caller who pops it and goes on using it must retain it first.
Obj XStackPeek(Obj stack, int32_t n) {
  if (n < 0) RaiseFailure(kXRange, 0);
  if (n >= Depth(stack)) RaiseFailure(kXStackUnderflow, 0);
  return ElementAt(stack, Depth(stack) - 1 - n);
}

void XStackExch(Obj stack) {
  const int16_t d = Depth(stack);
  if (d <= 1) RaiseFailure(kXStackUnderflow, 0);
  // Both objects stay on the stack, so the pointers change places and no count changes.
  Obj a = ElementAt(stack, d - 1);
  SetElementAt(stack, d - 1, ElementAt(stack, d - 2));
  SetElementAt(stack, d - 2, a);
}

void XStackRoll(Obj stack, int32_t j32, int32_t n32) {
  const auto n = static_cast<int16_t>(n32);
  const auto j = static_cast<int16_t>(j32);
  if (n <= 0) RaiseFailure(kXRange, 0);
  const int16_t d = Depth(stack);
  if (n > d) RaiseFailure(kXStackUnderflow, 0);
  // j steps of one position: the same as one rotation by j modulo n.
  int32_t shift = j % n;
  // The remainder takes the sign of j, so a negative roll is turned into the equal positive one: j
  // = -1 with n = 3 gives a shift of 2.
  if (shift < 0) shift += n;
  if (shift == 0) return;
  // The window is copied first, since storing in place would overwrite slots not yet read. With n
  // = 3 and j = 1, a b c (top last) becomes c a b.
  std::vector<Obj> window(static_cast<size_t>(n));
  const int32_t base = d - n;
  for (int32_t i = 0; i < n; ++i) window[static_cast<size_t>(i)] = ElementAt(stack, base + i);
  for (int32_t i = 0; i < n; ++i) SetElementAt(stack, base + (i + shift) % n, window[static_cast<size_t>(i)]);
}

void XStackClear(Obj stack) {
  while (Depth(stack) > 0) XStackPop(stack);
}

Obj NewXFile() { return ObjectNew(kClass_XFile, 0); }

void XFileOpen(Obj file, const char* path, const char* mode) {
  static const char* const kModes[] = {"r", "w", "a", "r+", "w+", "a+", "rb", "wb", "ab",
                                       "r+b", "w+b", "a+b", "rb+", "wb+", "ab+"};
  // Closes the former file before the arguments are checked, so a failed open leaves the object
  // closed, not on its old file.
  XFileClose(file);
  bool valid = false;
  // Only the listed modes reach fopen, whose behaviour for other strings is undefined. A null mode
  // matches none of them.
  for (const char* m : kModes) valid |= mode && std::strcmp(mode, m) == 0;
  if (!valid || !path) RaiseFailure(kXFile, 0);
  FILE* f = std::fopen(path, mode);
  if (!f) RaiseFailure(kXFile, 0);
  SetField<FILE*>(file->data, kFileHandle, f);
}

void XFileWrite(Obj file, const char* text, int32_t n) {
  FILE* f = FileOf(file);
  // Writing to a closed file, or a count of zero or less, does nothing and raises nothing.
  if (!f || n <= 0) return;
  std::fwrite(text, 1, static_cast<size_t>(n), f);
}

void XFileClose(Obj file) {
  if (FILE* f = FileOf(file)) {
    std::fclose(f);
    // The cleared handle makes a second close harmless, which matters because XFileOpen and
    // FileFree both close first.
    SetField<FILE*>(file->data, kFileHandle, nullptr);
  }
}

// ---- text of values ----
namespace {
void AppendText(std::string& out, Obj obj, bool full, int depth) {
  // An array can contain itself, so the nesting is bounded and ends in a failure instead of
  // exhausting the native stack.
  if (depth > kMaxPrintDepth) RaiseFailure(kXStackOverflow, 0);
  if (!obj) {
    out += "null";
    return;
  }
  if (ObjectIsKindOf(obj, kClass_SharedArray)) {
    const bool proc = ObjectIsKindOf(obj, kClass_XProc);
    out += proc ? "{ " : "[ ";
    const int32_t n = PsOpLength(obj);
    for (int32_t i = 0; i < n; ++i) {
      AppendText(out, PsOpGet(obj, i), full, depth + 1);
      if (full) out += '\n';
    }
    out += proc ? "}\n" : "]\n";
    return;
  }
  if (ObjectRespondsTo(obj, sel::XObjGetString)) {
    // Has to hold the 260 bytes that CopyText may fill.
    char buffer[272];
    Send<sel::XObjGetString_t>(obj, full, buffer);
    out += buffer;
    return;
  }
  if (ObjectIsKindOf(obj, kClass_MName)) {
    if (full) out += '/';
    out += MStrView(obj);
    return;
  }
  if (ObjectIsKindOf(obj, kClass_SharedString)) {
    std::string text = PSStringText(obj);
    if (text.size() > 254) text.resize(254);
    out += text;
    return;
  }
  // The escaped question marks keep older language modes from reading a trigraph in the text.
  out += full ? "-?\?\?\?-" : "--nostringval--";
}
}  // namespace

std::string XObjText(Obj obj, bool full) {
  std::string out;
  AppendText(out, obj, full, 0);
  return out;
}

// Reads a number written as base, # and digits: 16#FF gives 255. A missing #, a base out of range
// or a foreign character raises kXType.
int32_t ParseRadixNumber(const char* text, int32_t length) {
  int32_t i = 0;
  uint32_t base = 0;
  for (; i < length && text[i] != '#'; ++i) {
    if (text[i] < '0' || text[i] > '9') RaiseFailure(kXType, 0);
    base = (base * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFF;
  }
  // Bases run from 2 to 36, as digits and letters can write them.
  if (i >= length || base < 2 || base > 36) RaiseFailure(kXType, 0);
  uint32_t value = 0;
  for (++i; i < length; ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      RaiseFailure(kXType, 0);
    }
    // A digit must be below the base, so 8#9 is refused.
    if (digit >= base) RaiseFailure(kXType, 0);
    // A value past 32 bits is no number rather than a wrapped one.
    const uint64_t next = uint64_t{value} * base + digit;
    if (next > 0xFFFFFFFFu) RaiseFailure(kXType, 0);
    value = static_cast<uint32_t>(next);
  }
  // The full 32-bit pattern is allowed and taken over as signed: 16#FFFFFFFF gives -1.
  return static_cast<int32_t>(value);
}

}  // namespace kip
