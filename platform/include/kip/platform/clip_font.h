// Clip objects (MClip, class 14) and font objects (MFont, class 33) as far
// as the port holds them.
//
// A clip is a region in device pixels.  Activating it clips the focused
// canvas's painter to that region; a clip without a region clips nothing.
// Clips are immutable: combining makes a new one.
//
// A font carries a transform whose a term is the text size in user units.
// The typeface is one process-wide face name shared by every font object;
// MakeMFont with another name changes it for all of them.
#pragma once

#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

class QRegion;

namespace kip {

KIP_SELECTOR(MClipPathActivate, 131, void(Obj))
KIP_SELECTOR(MClipToPath, 132, Obj(Obj, Obj, uint8_t, const Matrix*))
KIP_SELECTOR(MClipToRect, 133, Obj(Obj, const FixRect&))
KIP_SELECTOR(NewRectClipPath, 134, Obj(ClassIndex, const FixRect*))

KIP_SELECTOR(DefaultMFont, 406, Obj(ClassIndex))
KIP_SELECTOR(FindMFont, 407, Obj(ClassIndex, const char*))
KIP_SELECTOR(MakeMFont, 409, Obj(ClassIndex, const char*))
KIP_SELECTOR(MFontGetMatrix, 416, void(Obj, Matrix*))
KIP_SELECTOR(MFontSetMatrix, 417, void(Obj, const Matrix&))
KIP_SELECTOR(MFontStringWidth, 418, void(Obj, int16_t, const char*, FixPoint*))

void InstallClipFontClasses();

// The region of a clip (null for a clip without one).
const QRegion* MClipRegion(Obj clip);
// A new clip holding the intersection of two clips' regions; a clip without
// a region counts as unlimited.
Obj MClipIntersect(Obj a, Obj b);
Obj NewRectClip(const FixRect& r);

// The face name every font draws in ("Arial" until MakeMFont changes it; the
// platform's font matching stands in when it is missing).
const std::string& MFontFaceName();
// Forgets the default font (the port's end does this).
void MFontReleaseDefault();

}  // namespace kip
