// Boxed numbers, rectangles, points and transforms kept in documents.
#include "kip/runtime/value_classes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "kip/runtime/array.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/serialize.h"

namespace kip {
namespace {

constexpr size_t kValue = kAtomHeaderSize;  // first field after the atom header

// Answers a null pointer argument in the getters and setters below. It does not return, so the
// memcpy after each check runs only with a usable pointer.
[[noreturn]] void BadRequest() { RaiseFailure(kFailNoMemory, 0); }

// ---- interned numbers ----
// One live object per value: the table does not retain its objects; an
// object leaves it when it is freed.
class InternTable {
 public:
  Obj Find(int32_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(v);
    return it == objects_.end() ? nullptr : it->second;
  }
  void Enter(int32_t v, Obj obj) {
    std::lock_guard<std::mutex> lock(mutex_);
    objects_[v] = obj;
  }
  // Removes the entry of v when it is this object (a second object of the
  // same value, read from a file, never was the live one).
  void Leave(int32_t v, Obj obj) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = objects_.find(v);
    // The identity check keeps the live object findable when a duplicate of the same value is
    // freed first.
    if (it != objects_.end() && it->second == obj) objects_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<int32_t, Obj> objects_;
};

// The table is allocated once and never deleted, so numbers freed late in program exit can still
// take themselves out of it.
InternTable& Integers() {
  static auto* table = new InternTable;
  return *table;
}
// Kept apart from Integers() because the same 32 bits mean different numbers: 65536 is 65536 there
// but 1.0 here.
InternTable& Fixeds() {
  static auto* table = new InternTable;
  return *table;
}

int32_t Value32(const ObjectRec* obj) { return GetField<int32_t>(obj->data, kValue); }

// The raw 32 bits are the key, and cls matters only when no live object has that value. The field
// is set before Enter, so the table does not hand out an object without its value.
Obj NewInterned(InternTable& table, ClassIndex cls, int32_t v) {
  if (Obj live = table.Find(v)) return live;
  Obj obj = ObjectNew(cls, 0);
  SetField<int32_t>(obj->data, kValue, v);
  table.Enter(v, obj);
  return obj;
}

// Brings an object read from a file under the one-object-per-value rule. The result can be a
// different object from the one passed in, so the caller has to go on with the result. The first
// object read for a value becomes the live one.
Obj InternRead(InternTable& table, Obj obj) {
  const int32_t v = Value32(obj);
  if (Obj live = table.Find(v)) return live;
  table.Enter(v, obj);
  return obj;
}

// Doubles out of the 32-bit range (and not-a-number) give the smallest value.
int32_t TruncateToInt32(double d) {
  // The test is written as a negated range because comparisons with not-a-number are false, which
  // sends it down this path too. The upper bound is exclusive: 2147483647.9 passes and truncates
  // to 2147483647, while 2147483648.0 would make the cast below undefined.
  if (!(d >= -2147483648.0 && d < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

// ---- XInteger ----
Obj XIntegerNew(ClassIndex cls) { return NewInterned(Integers(), cls, 0); }
Obj XIntegerNewValue(ClassIndex cls, int32_t v) { return NewInterned(Integers(), cls, v); }
int32_t XIntegerGetInteger(Obj self) { return Value32(self); }
// Moves the integer into the upper 16 bits of a 16.16 number: 3 becomes 196608. The shift is done
// unsigned so that negative values are well defined. Only -32768 to 32767 fit; 40000 wraps to
// -25536.0.
Fixed XIntegerGetMReal(Obj self) {
  return static_cast<Fixed>(static_cast<uint32_t>(Value32(self)) << 16);
}
double XIntegerGetReal(Obj self) { return Value32(self); }
Obj XIntegerPostRead(Obj self) { return InternRead(Integers(), self); }
void XIntegerFree(Obj self) {
  // Leave comes before the disposal because the key is read from the object itself, and the table
  // must not keep a pointer to a disposed object.
  Integers().Leave(Value32(self), self);
  ObjectDispose(self);
}
// Two integers are compared directly, without message sends. The result is -1, 0 or 1 for numbers;
// anything that is not a number goes to the comparison of Object.
int XIntegerCompare(Obj self, Obj other) {
  if (ObjectIsKindOf(other, kClass_XInteger)) {
    const int32_t a = Value32(self);
    const int32_t b = Value32(other);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  if (!ObjectIsKindOf(other, kClass_XNumber)) return SendAs<sel::_Compare_t>(kClass_Object, self, other);
  // Both sides are asked for their real value, so the classes can be mixed: the integer 2 against
  // the fixed 163840 (2.5) gives -1. A double holds each 32-bit integer exactly, so nothing is
  // lost on this side.
  const double a = Send<sel::XNumGetReal_t>(self);
  const double b = Send<sel::XNumGetReal_t>(other);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- MesaReal ----
Obj MesaRealNewValue(ClassIndex cls, Fixed v) { return NewInterned(Fixeds(), cls, v); }
int32_t MesaRealGetInteger(Obj self) { return FixedRound(Value32(self)); }
Fixed MesaRealGetMReal(Obj self) { return Value32(self); }
// 98304 gives 1.5. Dividing by a power of two makes the conversion exact.
double MesaRealGetReal(Obj self) { return Value32(self) / 65536.0; }
Obj MesaRealPostRead(Obj self) { return InternRead(Fixeds(), self); }
void MesaRealFree(Obj self) {
  Fixeds().Leave(Value32(self), self);
  ObjectDispose(self);
}

// ---- XReal ----
double RealOf(const ObjectRec* self) { return GetField<double>(self->data, kValue); }
// Reals are not interned: each call makes a new object, even for equal values, so identity says
// nothing about equality here.
Obj XRealNew(ClassIndex cls, double d) {
  Obj obj = ObjectNew(cls, 0);
  SetField<double>(obj->data, kValue, d);
  return obj;
}
Obj XRealNewZero(ClassIndex cls) { return XRealNew(cls, 0.0); }
int32_t XRealGetInteger(Obj self) { return TruncateToInt32(RealOf(self)); }
// Scales to 16.16 first and then drops the remaining fraction toward zero: 1.5 gives 98304. From
// 32768.0 upward the scaled value leaves the 32-bit range and the smallest value comes back, which
// reads as -32768.0.
Fixed XRealGetMReal(Obj self) { return TruncateToInt32(RealOf(self) * 65536.0); }
double XRealGetReal(Obj self) { return RealOf(self); }

// The comparison installed for XNumber; XInteger has its own with a shortcut. Not-a-number is
// neither less nor greater, so it yields 0 against every number.
int NumberCompare(Obj self, Obj other) {
  if (!ObjectIsKindOf(other, kClass_XNumber)) return SendAs<sel::_Compare_t>(kClass_Object, self, other);
  const double a = Send<sel::XNumGetReal_t>(self);
  const double b = Send<sel::XNumGetReal_t>(other);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- MesaRect and MesaPoint ----
Obj RectNew(ClassIndex cls, const FixRect* r) {
  Obj obj = ObjectNew(cls, 0);
  // A null r is allowed here, unlike in RectGet and RectSet, and leaves the fields as ObjectNew
  // made them.
  if (r) std::memcpy(obj->data + kValue, r, sizeof *r);
  return obj;
}
void RectGet(Obj self, FixRect* out) {
  if (!out) BadRequest();
  std::memcpy(out, self->data + kValue, sizeof *out);
}
void RectSet(Obj self, const FixRect* r) {
  if (!r) BadRequest();
  std::memcpy(self->data + kValue, r, sizeof *r);
}
Obj PointNew(ClassIndex cls, const FixPoint* p) {
  Obj obj = ObjectNew(cls, 0);
  if (p) std::memcpy(obj->data + kValue, p, sizeof *p);
  return obj;
}
void PointGet(Obj self, FixPoint* out) {
  if (!out) BadRequest();
  std::memcpy(out, self->data + kValue, sizeof *out);
}
void PointSet(Obj self, const FixPoint* p) {
  if (!p) BadRequest();
  std::memcpy(self->data + kValue, p, sizeof *p);
}
// The structures are copied byte for byte into the objects, so their sizes are part of the stored
// layout; padding or a wider field would change it.
static_assert(sizeof(FixRect) == 16 && sizeof(FixPoint) == 8);

// ---- Xform ----
constexpr size_t kXformMatrix = kValue;
constexpr size_t kXformInverse = kValue + sizeof(Matrix);

// Stores the matrix and its inverse together, so that XformGetInverse only has to copy. Every
// write of the matrix has to come through here, or the two would no longer belong together. A null
// m means the identity.
void XformStore(Obj self, const Matrix* m) {
  Matrix matrix = m ? *m : MatrixFixedIdentity();
  Matrix inverse;
  // A matrix that cannot be inverted is still stored as given, but its inverse reads back as the
  // identity; callers get no failure from this.
  if (!MatrixInvert(matrix, &inverse)) inverse = MatrixFixedIdentity();  // a singular transform
  std::memcpy(self->data + kXformMatrix, &matrix, sizeof matrix);
  std::memcpy(self->data + kXformInverse, &inverse, sizeof inverse);
}
Obj XformNew(ClassIndex cls, const Matrix* m) {
  Obj obj = ObjectNew(cls, 0);
  XformStore(obj, m);
  return obj;
}
Obj XformNewIdentity(ClassIndex cls) { return XformNew(cls, nullptr); }
void XformGet(Obj self, Matrix* out) {
  if (!out) BadRequest();
  std::memcpy(out, self->data + kXformMatrix, sizeof *out);
}
void XformGetInverse(Obj self, Matrix* out) {
  if (!out) BadRequest();
  std::memcpy(out, self->data + kXformInverse, sizeof *out);
}

// Runs once, through InstallValueClasses. The base classes are installed first, before any method
// is set here.
void Install() {
  InstallCollectionBaseClasses();
  constexpr ClassIndex number = kClass_XNumber;
  SetMethod<sel::_Compare_t>(number, &NumberCompare);
  // XNumber holds no value of its own; the three getters receive their bodies in the number
  // classes below.
  SetEmptyMethod<sel::XNumGetInteger_t>(number);
  SetEmptyMethod<sel::XNumGetMReal_t>(number);
  SetEmptyMethod<sel::XNumGetReal_t>(number);

  constexpr ClassIndex integer = kClass_XInteger;
  SetMethod<sel::New_t>(integer, &XIntegerNew);
  SetMethod<sel::NewXInteger_t>(integer, &XIntegerNewValue);
  SetMethod<sel::XNumGetInteger_t>(integer, &XIntegerGetInteger);
  SetMethod<sel::XNumGetMReal_t>(integer, &XIntegerGetMReal);
  SetMethod<sel::XNumGetReal_t>(integer, &XIntegerGetReal);
  SetMethod<sel::PostRead_t>(integer, &XIntegerPostRead);
  SetMethod<sel::Free_t>(integer, &XIntegerFree);
  SetMethod<sel::_Compare_t>(integer, &XIntegerCompare);

  constexpr ClassIndex fixed = kClass_MesaReal;
  SetMethod<sel::NewMReal_t>(fixed, &MesaRealNewValue);
  SetMethod<sel::XNumGetInteger_t>(fixed, &MesaRealGetInteger);
  SetMethod<sel::XNumGetMReal_t>(fixed, &MesaRealGetMReal);
  SetMethod<sel::XNumGetReal_t>(fixed, &MesaRealGetReal);
  SetMethod<sel::PostRead_t>(fixed, &MesaRealPostRead);
  SetMethod<sel::Free_t>(fixed, &MesaRealFree);

  // No PostRead or Free is set for XReal, since its objects are in no intern table that would have
  // to be kept up to date.
  constexpr ClassIndex real = kClass_XReal;
  SetMethod<sel::New_t>(real, &XRealNewZero);
  SetMethod<sel::NewXReal_t>(real, &XRealNew);
  SetMethod<sel::XNumGetInteger_t>(real, &XRealGetInteger);
  SetMethod<sel::XNumGetMReal_t>(real, &XRealGetMReal);
  SetMethod<sel::XNumGetReal_t>(real, &XRealGetReal);

  SetMethod<sel::NewSides_t>(kClass_MesaRect, &RectNew);
  SetMethod<sel::GetSides_t>(kClass_MesaRect, &RectGet);
  SetMethod<sel::SetSides_t>(kClass_MesaRect, &RectSet);
  SetMethod<sel::NewMPoint_t>(kClass_MesaPoint, &PointNew);
  SetMethod<sel::GetMPoint_t>(kClass_MesaPoint, &PointGet);
  SetMethod<sel::SetMPoint_t>(kClass_MesaPoint, &PointSet);

  constexpr ClassIndex xform = kClass_Xform;
  SetMethod<sel::New_t>(xform, &XformNewIdentity);
  SetMethod<sel::NewXform_t>(xform, &XformNew);
  SetMethod<sel::XformGetMatrix_t>(xform, &XformGet);
  SetMethod<sel::XformGetInverseMatrix_t>(xform, &XformGetInverse);
  // The same function serves construction and later changes, so setting a matrix also renews the
  // stored inverse.
  SetMethod<sel::XformSetMatrix_t>(xform, &XformStore);
}

}  // namespace

// May be called repeatedly and from several threads: callers arriving during the first run wait
// until the methods are in place, and later calls do nothing.
void InstallValueClasses() {
  static std::once_flag once;
  std::call_once(once, &Install);
}

}  // namespace kip
