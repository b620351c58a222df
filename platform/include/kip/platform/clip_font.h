// Clip objects (MClip, class 14) and font objects (MFont, class 33) as far
// as the port holds them.
//
// A clip is a region in device pixels.  Activating it clips the focused
// canvas's painter to that region; a clip without a region clips nothing.
// Clips are immutable: combining makes a new one.
//
// A font carries a transform whose a term is the text size in user units.
// The typeface is one process-wide face name shared by every font object;
// MakeMFont with another name changes it for all of them.  Text is measured
// and drawn with a QFont made for each call: the face name as the
// platform's font matching (fontconfig) resolves it, a pixel size of
// |trunc(-round(a) x canvas scale y)|, no kerning and no hinting, so widths
// are the sums of the design advances.  A port transform that turns or
// skews draws the text turned by 90 degrees.  Texts are UTF-8, cut at the
// first NUL; text that is not valid UTF-8 is taken in code page 1252.  The
// same decoded text is measured and drawn, whatever its length.
//
// A face is usable when it has a name and the font matching answers a
// family for it; MakeMFont answers none otherwise.  DefaultMFont tries the
// current face, then the fallback face ("Arial" both), then raises -1300.
#pragma once

#include <string>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

class QFont;
class QRegion;

namespace kip {

KIP_SELECTOR(MClipPathActivate, 131, void(Obj))
KIP_SELECTOR(MClipToPath, 132, Obj(Obj, Obj, uint8_t, const Matrix*))
KIP_SELECTOR(MClipToRect, 133, Obj(Obj, const FixRect&))
KIP_SELECTOR(NewRectClipPath, 134, Obj(ClassIndex, const FixRect*))

KIP_SELECTOR(DefaultMFont, 406, Obj(ClassIndex))
KIP_SELECTOR(FindMFont, 407, Obj(ClassIndex, const char*))
KIP_SELECTOR(FindMFontStyle, 408, Obj(ClassIndex, const char*, int16_t))
KIP_SELECTOR(MakeMFont, 409, Obj(ClassIndex, const char*))
KIP_SELECTOR(MakeMFontStyle, 410, Obj(ClassIndex, const char*, int16_t))
// font, two values and a byte (not used), device x and y of the baseline's
// start, byte length (32-bit: long texts never wrap), text.
KIP_SELECTOR(MFontAWidthShow, 411, void(Obj, Fixed, Fixed, uint8_t, Fixed, Fixed, int32_t, const char*))
KIP_SELECTOR(MFontAWidthStroke, 412, void(Obj, Fixed, Fixed, uint8_t, Fixed, Fixed, int32_t, const char*))
KIP_SELECTOR(MFontGetAscent, 413, int32_t(Obj))
KIP_SELECTOR(MFontGetBBox, 414, void(Obj))
KIP_SELECTOR(MFontGetDescent, 415, int32_t(Obj))
KIP_SELECTOR(MFontGetMatrix, 416, void(Obj, Matrix*))
KIP_SELECTOR(MFontSetMatrix, 417, void(Obj, const Matrix&))
// font, byte length, text, out: the advance in user units (y 0).
KIP_SELECTOR(MFontStringWidth, 418, void(Obj, int32_t, const char*, FixPoint*))
KIP_SELECTOR(_MFontGetFOND, 419, int32_t(Obj))

constexpr int16_t kFailNoDefaultFont = -1300;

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
// Sets the current and fallback face names (start-up).
void MFontSetFaceNames(const std::string& current, const std::string& fallback);
// Forgets the default font (the port's end does this).
void MFontReleaseDefault();
// The QFont a font measures and draws with on the port's canvas now.
QFont MFontQtFont(Obj font);

}  // namespace kip
