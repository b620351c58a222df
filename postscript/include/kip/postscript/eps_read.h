// Reading EPS drawings into one outline (EPSXecutive, class 162).
//
// The drawing is run through an MGXecutive with the drawing operators of
// the programs whose EPS the editor understands (Adobe Illustrator 1.1 and
// 88, Draftline, TypeStyler, and the editor's own export).  The file's
// prolog is not executed: only its "%%" comments are, and "%%EndSetup" (or
// "%%EndProlog" after "%%Creator: Draftline") starts the drawing.  Path
// operators become cubic contours in device coordinates, colours one grey,
// fills and strokes one style; clipping paths leave nothing and a contour
// drawn twice (filled, then stroked) is kept once.  At the end the drawing
// is scaled to the height of a target rectangle and put at its lower left.
//
// Bad input: operators that fail (undefined names, wrong operands) are
// skipped; a contour with more points than the caller's limit, or more than
// kEPSMaxPoints in all, ends the read with 11500; a line, curve or close
// before any moveto ends it with 11501; the operation budget ends endless
// loops (1011).  "file" and "run" do not exist in a reading executive.
//
// UI thread only.  Each read has its own reading state.
#pragma once

#include <cstdint>
#include <string_view>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"

namespace kip {

// The drawing operators' selector: runs one operator by code.
KIP_SELECTOR(EPSPrim, 1360, int32_t(Obj, int32_t))

// Point limits of the two callers (points per contour).
constexpr int32_t kEPSClipboardPointLimit = 1000;
constexpr int32_t kEPSCharPointLimit = 5000;
// Points of a whole drawing, whatever the caller's limit.
constexpr int32_t kEPSMaxPoints = 2'000'000;
// Operations a read may run (each executed object and loop round costs
// one): 20,000,000 by default.  Answers the previous budget.
int64_t SetEPSReadBudget(int64_t budget);

// Installs EPSXecutive and its operators.  Idempotent.
void InstallEPSReadClasses();

// A new EPSXecutive (count 0).
Obj NewEPSXecutive();

// Reads the stream's drawing.  rect (left, bottom, right, top) is the
// target on entry and the placed drawing's bounds on return.  Answers the
// path (a CompPath, retained once for the caller) and puts the style (a
// KipStyle, retained once) into *style.  limit <= 0: no per-contour limit.
// A drawing of zero height is moved to the rectangle's lower left unscaled.
Obj XReadEPS(Obj x, Obj stream, Obj* style, FixRect* rect, int32_t limit);

// The same over bytes in memory with a new executive.
Obj ReadEPSBytes(std::string_view bytes, Obj* style, FixRect* rect, int32_t limit);

}  // namespace kip
