// Boxed values that documents and font dictionaries store: numbers,
// rectangles, points and transforms.  They are the value classes of the
// embedded PostScript interpreter as far as the model needs them; the
// interpreter adds its own selectors (arithmetic, printing) to them.
//
//   class         parent   fields after the atom header        format
//   XNumber  146  Atom     none (abstract)                      -
//   MesaReal 147  XNumber  16.16 value, 4 spare bytes           "f;"
//   XInteger 148  XNumber  i32 value                            "l"
//   XReal    149  XNumber  double                               "d" (not stored in files)
//   MesaRect 150  Atom     left, bottom, right, top (16.16)     "ffff"
//   MesaPoint 151 Atom     x, y (16.16)                         "ff"
//   Xform    53   Atom     Matrix, its inverse                  "++"
//   PSString 55   MString  as MString                           inherited
//
// XInteger and MesaReal objects are interned: one live object per value.
// NewXInteger and NewMReal answer the live one (without a reference) or a
// new one (count 0); an object read from a file is replaced by the live
// one of its value (PostRead).
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

KIP_SELECTOR(XNumGetInteger, 760, int32_t(Obj))
KIP_SELECTOR(XNumGetMReal, 761, Fixed(Obj))
KIP_SELECTOR(XNumGetReal, 762, double(Obj))
KIP_SELECTOR(NewXInteger, 763, Obj(ClassIndex, int32_t))
KIP_SELECTOR(NewMReal, 764, Obj(ClassIndex, Fixed))
KIP_SELECTOR(NewXReal, 765, Obj(ClassIndex, double))
KIP_SELECTOR(NewSides, 766, Obj(ClassIndex, const FixRect*))
KIP_SELECTOR(GetSides, 767, void(Obj, FixRect*))
KIP_SELECTOR(SetSides, 768, void(Obj, const FixRect*))
KIP_SELECTOR(NewMPoint, 769, Obj(ClassIndex, const FixPoint*))
KIP_SELECTOR(GetMPoint, 770, void(Obj, FixPoint*))
KIP_SELECTOR(SetMPoint, 771, void(Obj, const FixPoint*))
KIP_SELECTOR(NewXform, 772, Obj(ClassIndex, const Matrix*))  // null: the identity
KIP_SELECTOR(XformGetMatrix, 773, void(Obj, Matrix*))
KIP_SELECTOR(XformGetInverseMatrix, 774, void(Obj, Matrix*))
KIP_SELECTOR(XformSetMatrix, 775, void(Obj, const Matrix*))  // null: the identity

// Installs the value classes and allows them (and the collection classes
// that documents hold) in documents.  InstallSerialization calls it.
void InstallValueClasses();

// Convenience forms.
inline Obj NewXIntegerValue(int32_t v) { return Send<sel::NewXInteger_t>(kClass_XInteger, v); }
inline Obj NewMRealValue(Fixed v) { return Send<sel::NewMReal_t>(kClass_MesaReal, v); }
inline Obj NewRectValue(const FixRect& r) { return Send<sel::NewSides_t>(kClass_MesaRect, &r); }
inline Obj NewPointValue(const FixPoint& p) { return Send<sel::NewMPoint_t>(kClass_MesaPoint, &p); }

}  // namespace kip
