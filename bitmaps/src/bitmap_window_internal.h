// What the bitmap window's sources share: field access, names held for the
// run, and the window's hand-over between its views.
#pragma once

#include <cstdint>

#include "kip/runtime/object.h"

namespace kip {
namespace bmwin {

inline Obj O(Obj o, size_t off) { return GetObjField(o->data, off); }
// A counted field: the new value retained before the old one is let go.
void Hold(Obj o, size_t off, Obj v);
// Fact names kept for the run (a name only a receiver list holds would go
// with that list's last entry).
Obj NameOf(const char* text);

}  // namespace bmwin

// The view classes (editing view, preview, strip, lock box).
void InstallBitmapViewClasses();
void InstallBitmapPartClasses();

// The bitmap window holding the view, or none.
Obj BMWinOfView(Obj view);
// Moves the window and its parts to the characters (facts posted, the
// parts told directly as well) and rebuilds the title.
void BMWinShowChar(Obj window, Obj outlineChar, Obj bmChar);
// Set while a resize refits the view: the fit then keeps the scale unless
// preference 0 asks for a new one.
bool BMWinFitOnResize();
void BMWinSetFitOnResize(bool on);

// The editing view's lock box and information strip.
Obj BMViewLockView(Obj view);
Obj BMViewInfoView(Obj view);

}  // namespace kip
