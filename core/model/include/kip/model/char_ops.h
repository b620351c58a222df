// Operations on every part of a character: layer codes, picking, drag
// positions, snapping, alignment-zone handles, edits applied to a deep copy
// and recorded as one undoable command, the pen's click, drag/marquee/
// selection feedback with the rectangle it covers, and the Element and
// Arrange menu operations.
//
// Layers.  Every part of a character belongs to a layer, named by the
// interned name of the tag that holds it (its handle, LayerCode) or by one
// of three codes: 0 the selection (selected points, components and bitmap
// objects), 1 the whole character, and LayerOutlineAndBitmaps() (outline
// and bitmap objects together, the Transform dialog's).  The three codes and
// the tag names are all distinct; -1 (kKeyNothing) means nothing.
//
// Pick results are PointEditResult records (path_edit.h): key the layer
// code; index the guideline index, a bitmap object's list index with bit 15
// set, or 0 for the single-part layers (base point, width, vertical lines,
// zones); code a bitmap object's corner (0 left-top, 1 right-top,
// 2 right-bottom, 3 left-bottom) or 4 for the object itself; flag 4 for a
// whole bitmap object, 32 on the hints layer to reverse a stem.  Index,
// code and flag read as one 32-bit selection word (SelectionWord).
//
// Zone edits act on the font directly (they are not undoable): they make no
// command, but they mark the document dirty and announce tag "yZones".
#pragma once

#include <cstdint>

#include "kip/model/hint_edit.h"
#include "kip/model/path_edit.h"
#include "kip/model/path_select.h"
#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- layer codes ----
constexpr int32_t kLayerSelection = 0;  // = kKeySelection
constexpr int32_t kLayerWhole = 1;      // = kKeyWholePath
// The handle of the interned name of a tag ("path", "bits", "guidelines",
// "basePoint", "width", "vertOrigin", "vertWidth", "hints", "yZones").
int32_t LayerCode(uint16_t tag);
int32_t LayerOutlineAndBitmaps();
int32_t LayerPath();
int32_t LayerBits();
int32_t LayerGuidelines();
int32_t LayerBasePoint();
int32_t LayerWidth();
int32_t LayerVertOrigin();
int32_t LayerVertWidth();
int32_t LayerHints();
int32_t LayerZones();

// Flags and codes of pick results.
constexpr uint8_t kPickCodeObject = 4;      // a bitmap object itself
constexpr uint8_t kPickFlagObject = 4;      // a whole bitmap object
constexpr uint8_t kPickFlagFlipStem = 32;   // hints layer: reverse the stem
constexpr uint32_t kBitsIndexFlag = 0x8000; // a bitmap object's list index

// ---- picking ----
// Mode bits of CharPick (kSelectModeFill, 0x4, as PathSelectAt).
constexpr uint32_t kPickHints = 0x1;
constexpr uint32_t kPickWidth = 0x2;
constexpr uint32_t kPickZones = 0x8;
constexpr uint32_t kPickVertLines = 0x10;
// Options and codes 0 to 6 as PathSelectAt (kSelectToggle 0x1 toggles;
// 0-2 clear or select everything, 3 and 4 click, 5 marquee, 6 click among
// the selected).  The outline first, then bitmap objects, then (not for
// code 6) the base point (not for a marquee), the width line, the vertical
// lines (preference 25), guidelines; hints and zone handles last.
bool CharPick(Obj character, const FixRect& pick, uint32_t options, int32_t code, uint32_t mode,
              PointEditResult* result);

// Where a drag of the part named by key and word starts: anchor and point
// (for every key but "path", previous, when given, receives the anchor).
// False when the layer's part has no position.
bool CharSelectionPosition(Obj character, int32_t key, uint32_t word, FixPoint* anchor, FixPoint* point,
                           FixPoint* previous);
inline bool CharGetPickedPosition(Obj character, int32_t key, uint32_t word, FixPoint* anchor, FixPoint* point,
                                  FixPoint* previous) {
  return CharSelectionPosition(character, key, word, anchor, point, previous);
}

// ---- snapping ----
constexpr uint32_t kSnapAnchors = 0x1;
constexpr uint32_t kSnapLines = 0x2;
// x to 0 or the width, y to 0, the ascent or minus the descent, each axis
// on its own within the tolerance; only snapped coordinates are written.
// distance: the larger of the two best distances (the tolerance for an
// axis that did not snap).
bool CharSnapToLines(Obj character, Fixed tolerance, Fixed x, Fixed y, FixPoint* point, Fixed* distance);
// flags 0x1 anchors of the outline (a snap ends there), 0x2 metric lines
// then the guides owner's guidelines (a guideline wins only when nearer).
bool CharSnapPoint(Obj character, Obj guidesOwner, Fixed tolerance, Fixed x, Fixed y, FixPoint* point,
                   uint32_t flags);

// ---- alignment zones ----
// Option 0x2 of ZonesPick: select the outline's extreme anchors inside the
// selected zones.
constexpr uint32_t kZonesSelectPoints = 0x2;
bool ZonesPick(Obj character, const FixRect& pick, uint32_t options);
// Number of zones with a selected edge (every zone with kCountEvery); the
// bounds, when given, take the handles of the selected edges.
int32_t ZonesCountSelected(Obj character, FixRect* bounds, int32_t flags);
// Moves the selected edges of the list's zones by distance: edges never
// cross, 3 user units kept between zones, the top zone held below 2 em and
// the bottom one above -em.  Sets the list's user flag when a zone moved.
void ZonesMove(Obj zones, Fixed em, Fixed distance);
void ZonesMoveSelected(Obj font, Fixed distance);
// The handle column of zone i (x of both handles) for a character.
Fixed ZoneHandleX(Obj character, int32_t i, const FixRect& bounds);

// ---- edits ----
// Applies the transform to the layer of the character (always a copy),
// in place; true when user hints followed the outline.  components: the
// characters transformed along (their references keep their place) or null.
bool CharTransformLayer(Obj character, int32_t layer, uint32_t word, const Matrix& m, Obj components);
// Moves the part in place without a command (the tools' live drag).
inline void CharMoveElement(Obj character, int32_t layer, uint32_t word, const Matrix& m) {
  CharTransformLayer(character, layer, word, m, nullptr);
}
// Applies the edit to copy (CharCloneDeep of the character when null) and
// records the difference against the character, layer by layer, in command
// (a new TDictCmd numbered number when null).  joinTolerance >= 0 joins the
// copy's open contours whose ends lie that close (kNoJoin: none).  Answers
// the command, not yet performed, or null (a zone edit, which acts on the
// font directly).  A given copy or command stays the caller's.
constexpr Fixed kNoJoin = -0x10000;
Obj CharApplyEdit(Obj character, Obj copy, int32_t layer, uint32_t word, const Matrix& m, Fixed joinTolerance,
                  Obj manager, Obj command, uint16_t number);
// The pen's click: extends (or closes, or retracts with option set) the
// selected open end, else inserts a point on the segment under (x, y)
// (*inserted set), else, when permitted, starts a new contour.  Answers a
// deep copy holding the new outline (count 0), or null when nothing changed.
Obj CharPenAddPoint(Obj character, Fixed x, Fixed y, uint32_t request, uint8_t option, bool newContours,
                    PointEditResult* hit, bool* inserted);
inline Obj CharAddPoint(Obj character, Fixed x, Fixed y, uint32_t request, uint8_t option, bool newContours,
                        PointEditResult* hit, bool* inserted) {
  return CharPenAddPoint(character, x, y, request, option, newContours, hit, inserted);
}

// ---- feedback ----
// Each draws on the current port and sets bounds to what it covered (grown
// for the handles); bounds start empty.  highlight asks for the markers'
// border variant and haloed lines.
void CharDragFeedback(Obj character, int32_t layer, uint32_t word, const Matrix& m, bool highlight, FixRect* bounds,
                      void* extra);
inline void CharDrawMoved(Obj character, int32_t layer, uint32_t word, const Matrix& m, bool highlight,
                          FixRect* bounds, void* extra) {
  CharDragFeedback(character, layer, word, m, highlight, bounds, extra);
}
void CharMarqueeFeedback(Obj character, const FixRect& marquee, bool extend, bool highlight, FixRect* bounds);
void CharSelectionFeedback(Obj character, int32_t ignored, bool highlight, FixRect* bounds);
// The tools' names: the points a marquee would take (option 0x1 extends),
// and the points and handles of the selection.
inline void CharDrawInRect(Obj character, const FixRect& rect, uint32_t options, bool highlight, FixRect* bounds) {
  CharMarqueeFeedback(character, rect, (options & kSelectToggle) != 0, highlight, bounds);
}
inline void DrawCharPoints(Obj character, Obj layerList, bool highlight, FixRect* bounds) {
  (void)layerList;
  CharSelectionFeedback(character, 0, highlight, bounds);
}

// What the views draw for the model: the outline, zone and hint drag
// feedback and guidelines.  Until installed those parts draw nothing.
struct CharFeedbackHooks {
  // layer: 0, 1 or LayerPath(); extra: the caller's (the views' drag range).
  void (*pathDrag)(Obj path, int32_t layer, uint32_t word, const Matrix& m, bool highlight, FixRect* bounds,
                   void* extra) = nullptr;
  void (*zoneDrag)(Obj character, const Matrix& m, bool highlight, FixRect* bounds) = nullptr;
  void (*hintDrag)(Obj character, const Matrix& m, bool highlight, FixRect* bounds) = nullptr;
};
CharFeedbackHooks SetCharFeedbackHooks(const CharFeedbackHooks& hooks);  // answers the previous

// The guidelines object's operations (the guides library installs them;
// until then guidelines are never hit, never snap, have no position and do
// not move).
struct GuidelineHooks {
  bool (*pick)(Obj guidelines, const FixRect& pick, int32_t* index) = nullptr;
  bool (*snap)(Obj guidelines, Fixed tolerance, Fixed x, Fixed y, FixPoint* point) = nullptr;
  bool (*index)(Obj guidelines, int32_t index, FixPoint* point) = nullptr;
  void (*transform)(Obj guidelines, uint16_t index, const Matrix& m) = nullptr;
  void (*showTransformed)(Obj guidelines, uint16_t index, const Matrix& m, FixRect* bounds) = nullptr;
};
GuidelineHooks SetGuidelineHooks(const GuidelineHooks& hooks);  // answers the previous

// ---- command builders (unperformed commands; null when nothing to do) ----
constexpr uint16_t kCmdClear = 170;
constexpr uint16_t kCmdDecompose = 200;
constexpr uint16_t kCmdRemoveOverlap = 410;
constexpr uint16_t kCmdCleanUpPaths = 420;
constexpr uint16_t kCmdCorrectDirection = 430;
constexpr uint16_t kCmdAlignPoints = 460;
constexpr uint16_t kCmdAlignPointsToGrid = 465;
constexpr uint16_t kCmdMergePoints = 470;
constexpr uint16_t kCmdRetractBCPs = 480;
constexpr uint16_t kCmdAlignWidthToGrid = 576;
constexpr uint16_t kCmdBringToFront = 790;
constexpr uint16_t kCmdSendToBack = 800;
constexpr uint16_t kCmdBringForward = 810;
constexpr uint16_t kCmdSendBackward = 820;

Obj CharRetractBCPsCmd(Obj character, Obj manager);
// axis: 1 x (the points take x = value), 0 y.
Obj CharAlignPointsCmd(Obj character, Obj manager, uint8_t axis, Fixed value);
Obj CharRemoveOverlapCmd(Obj character, Obj manager, uint8_t option);
Obj CharCleanUpPathsCmd(Obj character, Obj manager, uint8_t all);
// cut set: the selection is cut out (170); clear: anchors merged (470).
// With selected hints the answer is a MultiDoCommand (statistics out, the
// dictionary changes, statistics in, a change notice).
Obj CharDeleteSelectionCmd(Obj character, bool cut, Obj manager, uint16_t number);

// ---- per-character operations (a character or an edit command standing
// in for it; true when something changed) ----
bool CharAlignWidthToGrid(Obj character, double grid);
struct CharGridRecord {
  double grid = 0;
  uint16_t option = 0;
  uint8_t all = 0;
};
bool CharSnapToGrid(Obj character, const CharGridRecord& grid);
constexpr uint32_t kCorrectReverse = 0x2;
bool CharCorrectDirection(Obj character, uint32_t flags);
// data: non-zero decomposes every component, whatever is selected.
bool CharDecompose(Obj character, intptr_t data);
bool CharSendToBack(Obj character);
bool CharBringToFront(Obj character);
bool CharSendBackward(Obj character);
bool CharBringForward(Obj character);
void CharPathForAllTriples(Obj character, uint32_t request, PointEditResult* hit);
int32_t CharSelectedContourDirection(Obj character);
void CharSetSelectedDirection(Obj character, bool clockwise);

}  // namespace kip
