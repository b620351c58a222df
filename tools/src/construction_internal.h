// Field offsets and helpers shared by the construction tools.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"
#include "kip/tools/construction.h"
#include "tool_internal.h"

namespace kip::tools_detail {

// PathPointTool.
constexpr size_t kPtReference = 46, kPtTarget = 54, kPtEdited = 58, kPtKind = 62, kPtIndex = 66, kPtPart = 68,
                 kPtFlags = 69, kPtWord = 70;
// XformTool.
constexpr size_t kXfWhole = 46, kXfMatrix = 50, kXfBounds = 78;
// Xform3DTool: the 4x4 matrix is kept beside the object (doubles).
constexpr size_t kX3Whole = 46, kX3Flags = 50, kX3Matrix = 54, kX3Bounds = 182, kX3Centre = 198, kX3Distance = 206,
                 kX3Mode = 210;
// ShapeTool.
constexpr size_t kShDown = 46, kArcVariant = 54;
// MagnifyTool.
constexpr size_t kMagZoomIn = 46;
// RulerTool.
constexpr size_t kRulerAnchor = 46;
// NGonTool.
constexpr size_t kNgShape = 46, kNgBounds = 50, kNgSnap = 66, kNgRotation = 70, kNgRadius = 74;
// DizezevoTool.
constexpr size_t kDzPixel = 46, kDzSamples = 50, kDzLast = 54, kDzSaved = 62, kDzCount = 66, kDzMerge = 70;

inline ClassIndex ClassOf(Obj o) { return ObjectGetClass(o); }

// Interned names kept for the run (one reference each, taken once).
Obj TrackUpName();
Obj TrackEndName();
Obj KeyViewName();
inline bool IsTrackEnd(Obj fact) { return fact == TrackUpName() || fact == TrackEndName(); }

// The "CharSelection" list (null when the fact has no list), its first
// character.
Obj CharSelectionFact();
Obj FirstEditedChar();
Matrix Translation(const FixPoint& d);
// Appends the contour (taken over) to a copy of the first edited glyph's
// outline, performs the replacement as one command numbered number and
// deselects the glyph.  No "CharSelection": silent cancel.
void AddContourToFirstChar(Obj contour, Obj context, uint16_t number);
// Performs command number on ch setting its path to path (one undo step).
// The command waits in *pending until performed: a failure before leaves it
// there for the caller to free.
void PerformNewPath(Obj context, Obj ch, Obj path, uint16_t number, Obj* pending);
void RegisterConstructionPrefsDefaults();

void InstallPointTools();
void InstallXformTools();
void InstallViewTools();
void InstallShapeTools();
void InstallDizezevoTool();
void InstallPressureKeys();

// The set-up dialogs (1 after OK, 0 after Cancel).
int32_t PerspectiveSetup();
int32_t RoundRectSetup();
int32_t ArcSetup();
int32_t MultigonSetup();
int32_t DizezevoSetup();

}  // namespace kip::tools_detail
