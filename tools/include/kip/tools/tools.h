// The editing tools of the outline view: the tool base classes, the tool
// singletons, the selection tool, the knife and the segment predicates.
//
// Classes (all never stored, all singletons made at start-up):
//   Tool (37, an Object): cursor (handle, 2), start (6), previous (14),
//     current (22), modifiers (i32, 30).
//   KipTool (213, a Tool): the editing-tool defaults.
//   ControlTool (214, a KipTool): anchor (34), flags (i32, 42): 0x40 fine
//     tracking engaged, 0x80 pressed without a move yet.
//   SelectTool (215, a ControlTool) and KnifeTool (222, a ControlTool):
//     tools/README.md gives their fields.
//
// The protocol selectors (ToolBegin, ToolMoved, ToolEnd, ...) are declared
// in kip/views/tool_protocol.h, since the views send them.  Tools need no
// Qt for their logic: tests drive ToolBegin/ToolMoved/ToolEnd on the
// recording port.
#pragma once

#include <cstdint>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/object.h"
#include "kip/views/tool_protocol.h"

namespace kip {

KIP_SELECTOR(KnifeConstrain, 637, void(Obj))

// ControlTool flags.
enum ControlToolFlags : int32_t {
  kToolFineTracking = 0x40,
  kToolPressedNoMove = 0x80,
};
// SelectTool flags (the view refreshes 0x01, 0x02, 0x04, 0x10, 0x20 and
// 0x200 at every press).
enum SelectToolFlags : int32_t {
  kSelHints = 0x01,
  kSelWidth = 0x02,
  kSelPreview = 0x04,
  kSelDragging = 0x08,
  kSelShowPoints = 0x10,
  kSelZones = 0x20,
  kSelVertLines = 0x200,
};

// The command numbers of the tools' edits.
constexpr uint16_t kCmdMoveBasePoint = 520;
constexpr uint16_t kCmdMoveWidth = 575;
constexpr uint16_t kCmdVerticalMetrics = 577;
constexpr uint16_t kCmdKnife = 1002;
constexpr uint16_t kCmdMoveGuideline = 1008;
constexpr uint16_t kCmdMoveHint = 1009;
constexpr uint16_t kCmdHintDirection = 1010;
constexpr uint16_t kCmdMove = 1016;

// Installs the tool classes' methods and AAppSetTool's tool hand-over
// (idempotent).  Makes no tool.
void InstallToolClasses();
// Makes the singletons of the built tools (idempotent) and registers them
// with SetToolOfId.
void MakeToolSingletons();
// The start-up initialisers: "Tool" (37, with the tracking fact names),
// "ToolView" (132), "SelectTool" (215), "KnifeTool" (222), and the tool
// palettes after the classes ("tool windows", 1040: both palettes, the
// select tool made current).
void RegisterToolInitializers();

// The general preferences (record 47, 836 bytes) as a first run has them,
// which the tools and the outline view read: the nudge (preference 1) ten
// units, the second distance (3) one unit, the pick tolerance (17) four
// pixels.  The preference service owns the record's defaults
// (GeneralPrefsDefaults); this is the same for benchmarks that set up a
// record by hand.
void SetToolPreferenceDefaults(uint8_t* record, size_t size);

// A tool of the class with the cursor (retained).
Obj NewToolOf(ClassIndex cls, Obj cursor);

// Field access.
FixPoint ToolStart(Obj tool);
FixPoint ToolPrevious(Obj tool);
FixPoint ToolCurrent(Obj tool);
int32_t ToolModifiers(Obj tool);
FixPoint ControlToolAnchor(Obj tool);
// The last press of any tool, program-wide (the Transform dialog's centre).
FixPoint ToolLastClick();
// MCursorSet of the tool's cursor (nothing for null).
void ToolSetCursor(Obj tool);

// ---- the selection tool's state (for the views' readouts and tests) ----
struct SelectToolState {
  FixPoint reference;
  Obj hitChar = nullptr;
  int32_t hitKind = -1;
  uint16_t hitIndex = 0;
  uint8_t hitPart = 0;
  uint8_t hitFlags = 0;
  FixPoint segment[4];
  uint16_t selectionCount = 0;
  bool reshaping = false;
  bool deselected = false;
};
SelectToolState SelectToolGetState(Obj tool);
// Constrains p around reference so that the smaller offset stays 0 while it
// is at most 25080/65536 of the larger, else both become equal (45 degrees).
FixPoint ConstrainTo45(const FixPoint& reference, const FixPoint& p);

// ---- reshaping a cubic segment through a point ----
// The segment {P0, C1, C2, P3}; grab parameter t (0..1), drag d = N - G.
// Answers the new segment; non-finite handles are never produced.
struct SegmentPoints {
  FixPoint p[4];
};
SegmentPoints ReshapeSegment(const SegmentPoints& seg, double t, const FixPoint& grab, const FixPoint& pointer);
// The nearest point of the segment to p within tolerance: answers the
// distance (tolerance when nothing nearer), *t the parameter and *on the
// point on the curve; false when nothing lies within the tolerance.
bool SegmentNearestPoint(const SegmentPoints& seg, const FixPoint& p, Fixed tolerance, double* t, FixPoint* on,
                         Fixed* distance);

// ---- segment predicates ----
bool SegmentIsCollinear(const FixPoint seg[4]);
bool SegmentIsStraight(const FixPoint seg[4], Fixed tolerance);
Fixed FixPointDistance(const FixPoint& a, const FixPoint& b);
bool TripleIsSmooth(const FixPoint& p0, const FixPoint& p1, const FixPoint& p2);
bool TripleIsNearlyStraight(const FixPoint& p0, const FixPoint& p1, const FixPoint& p2);

}  // namespace kip
