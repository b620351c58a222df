// What the outline view, the editing tools and the Hints menu do to a
// character's hints: marker geometry, picking and marquee selection of
// markers, reordering by dragging a marker, the enable bits of the hint
// commands and the undoable hint commands (830 to 920).
//
// Markers: one bar per hint, s = the user length of 8 device pixels apart.
// Vertical hints (stems of list 0, then serifs of list 2) are horizontal bars
// above the character at y = V + (k + 1) s, V = max(top of the bounds, the
// font's ascent); horizontal hints (list 1, then list 3) vertical bars to its
// right at x = H + (k + 1) s, H = max(right of the bounds, the advance
// width); k counts from 1.  A horizontal stem flagged 0x0100 and 0x0008 has
// no marker.
//
// What belongs to the views (the device-to-user conversion of the current
// port, the layer list, the device-clipped marker rectangles, the menu's
// check value) comes through HintViewHooks; until the views install theirs,
// one device pixel is one unit, the hint layer is visible, a marker's
// rectangle is its bar grown by half a step across, and menu values are 0.
#pragma once

#include <cstdint>
#include <vector>

#include "kip/runtime/fix_geometry.h"
#include "kip/runtime/fixed.h"
#include "kip/runtime/matrix.h"
#include "kip/runtime/object.h"

namespace kip {

// ---- the views' services ----
struct HintViewHooks {
  // Device-space vector (16.16) to user units through the current port
  // (the platform's PortDeviceToUserDelta).
  void (*deviceToUserDelta)(Fixed dx, Fixed dy, FixPoint* out) = nullptr;
  // The outline window's information word of a layer (GetSetLayerInfo;
  // bit 0x2: visible).
  int32_t (*layerInfo)(int32_t layer) = nullptr;
  // Drawing rectangle of a marker from lo to hi at a position (vertical:
  // a horizontal bar at y = at; otherwise a vertical bar at x = at).
  void (*stemMarkerRect)(Fixed lo, Fixed hi, Fixed at, bool vertical, FixRect* out) = nullptr;
  void (*serifMarkerRect)(Fixed lo, Fixed hi, Fixed at, bool vertical, FixRect* out) = nullptr;
  // The value of a menu item (MMenuGetValue; 1 when checked).
  int32_t (*menuValue)(int32_t item) = nullptr;
};
// Installs the views' routines; answers the previous ones.
HintViewHooks SetHintViewHooks(const HintViewHooks& hooks);

constexpr int32_t kHintLayer = 3;
constexpr int32_t kLayerVisible = 0x2;
// Bit 0x2 of the hint layer's information word.
bool HintLayerVisible();
// The value of a menu item through the hook (the Autohint item, 920, gives
// the value of the Autohint command).
int32_t HintMenuValue(int32_t item);
// A device-space vector in user units through the hook (identity without).
FixPoint HintDeviceToUser(Fixed dx, Fixed dy);
// s: the user length of 8 device pixels, positive.
Fixed HintMarkerStep();

// ---- marker geometry ----
constexpr int32_t kHintDirVertical = 2;    // markers of lists 0 and 2
constexpr int32_t kHintDirHorizontal = 4;  // markers of lists 1 and 3
struct HintMarker {
  int32_t type = 0;  // list
  int32_t index = 0; // record in the list
  Fixed lo = 0;      // smaller edge (a serif's outer pair)
  Fixed hi = 0;
  Fixed at = 0;      // y of a vertical hint's bar, x of a horizontal one's
  Fixed second = 0;  // a stem's second edge (the handle)
};
// The markers of a direction in drawing order.
std::vector<HintMarker> HintMarkers(Obj character, int32_t direction);
// V (direction 2) or H (direction 4).
Fixed HintMarkerBase(Obj character, int32_t direction);
void HintMarkerRect(const HintMarker& marker, int32_t direction, FixRect* out);

// ---- picking and selection ----
struct HintPickResult {
  int32_t kind = -1;     // handle of the interned name "hints" when hints were picked
  uint16_t index = 0;
  uint8_t type = 0;      // 0 vertical, 1 horizontal
  uint8_t mode = 0;      // 0x20 the handle of one stem
};
constexpr uint8_t kHintPickHandle = 0x20;
int32_t HintPickKind();  // the handle of the name "hints"

bool HintApplySelection(bool hit, bool extend, uint16_t* flags);
bool HintMarqueeSelect(Obj character, const FixRect& rect, bool extend, int32_t direction, HintPickResult* pick);
constexpr int32_t kHintPickExtend = 0x1;
constexpr int32_t kHintPickPoints = 0x2;
bool HintPick(Obj character, const FixRect& rect, int32_t options, HintPickResult* pick);
void HintMarqueeInvalidate(Obj character, const FixRect& rect, bool extend, int32_t direction, FixRect* bounds);
void CharHintInvalidate(Obj character, const FixRect& rect, bool extend, FixRect* bounds);
// Hint kinds: 0x10 list 0, 0x20 list 1, 0x40 list 2, 0x80 list 3; 0x8000
// counts every marker, otherwise only the selected ones.
constexpr int32_t kHintKindVStem = 0x10;
constexpr int32_t kHintKindHStem = 0x20;
constexpr int32_t kHintKindVSerif = 0x40;
constexpr int32_t kHintKindHSerif = 0x80;
constexpr int32_t kHintKinds = 0x1F0;
constexpr int32_t kCountEvery = 0x8000;
int32_t CharHintHitTest(Obj character, FixRect* bounds, int32_t types);
void HintSelectPointsOnHints(Obj character, int32_t type);
void CharHintSelectAll(Obj character, bool on);

// ---- selection summary (the points and hints of a character) ----
struct SelectionSummary {
  FixRect points = kFixRectEmpty;
  FixRect components = kFixRectEmpty;
  FixRect bitmaps = kFixRectEmpty;
  FixRect zones = kFixRectEmpty;
  FixRect hints = kFixRectEmpty;
  FixRect overall = kFixRectEmpty;
  uint16_t pointCount = 0;
  uint16_t componentCount = 0;
  uint16_t bitmapCount = 0;
  uint16_t zoneCount = 0;
  uint16_t hintCount = 0;
  uint16_t component = 0;
  uint16_t lastBitmap = 0;
};
constexpr int32_t kSelectPoints = 0x1;
constexpr int32_t kSelectComponents = 0x2;
constexpr int32_t kSelectBitmaps = 0x4;
constexpr int32_t kSelectZones = 0x8;
// Counts (and bounds, with a summary) of what is selected: flag 0x1 the
// outline's selected anchors, 0x2 selected components (with the index of
// one), 0x4 selected bitmap objects (with the last one's index), 0x8 zones
// with a selected edge (their handles), 0x1F0 the hint kinds above (0x8000
// every zone and marker).  Answers the total.
int32_t CharGetSelectionBounds(Obj character, SelectionSummary* summary, int32_t flags);
// The number of selected anchors; the first four copied out.
int32_t CharSelectedAnchors(Obj character, FixPoint points[4]);

// ---- reordering by drag ----
// Moves the selected records of a list by delta along marker positions
// first + i * step (clamped to first..last).  A step of 0 moves nothing.
bool HintListDragReorder(Obj list, Fixed delta, Fixed first, Fixed last, Fixed step);
// The larger component decides: dy reorders the vertical hints, dx the
// horizontal ones.  Answers whether anything moved (then the conflicts are
// marked again and the hints count as edited).
bool HintDrag(Obj character, Fixed dx, Fixed dy);

// ---- enable bits ----
constexpr int32_t kEnableStemH = 0x0001;      // two anchors, horizontal distance in range
constexpr int32_t kEnableStemV = 0x0002;      // two anchors, vertical distance in range
constexpr int32_t kEnableSerifX = 0x0004;     // four anchors, x values fit a serif
constexpr int32_t kEnableSerifY = 0x0008;
constexpr int32_t kEnableMerge = 0x0020;      // two overlapping stems of one direction
constexpr int32_t kEnableSerifSelected = 0x0040;
constexpr int32_t kEnableStemSelected = 0x0080;
constexpr int32_t kEnableAlways = 0x0100;
constexpr int32_t kEnableHasHints = 0x0200;
constexpr int32_t kEnableEdited = 0x0400;
int32_t CharSelectionFlags(Obj character);

// ---- operations on a working copy of the hints ----
void HintAddStemFromSelection(Obj character, Obj hints, int32_t word, int32_t command);
void HintAddSerifFromSelection(Obj character, Obj hints, int32_t word, int32_t command);
void HintMergeStemsToSerif(Obj hints, Obj character, int32_t word);
void HintSplitSerifs(Obj hints, Obj character, int32_t word);
void HintFlipSelectedStems(Obj hints);
void HintFlipOne(Obj character, int32_t type, int32_t index);
// A copy without the selected records, conflicts marked again.
Obj CharHintWithoutSelected(Obj hints);
Obj CharUserHints(Obj character);
void CharHintsTransform(Obj hints, const Matrix& m);

// ---- commands ----
constexpr uint16_t kCmdAddVStem = 830;
constexpr uint16_t kCmdAddHStem = 840;
constexpr uint16_t kCmdAddVSerif = 850;
constexpr uint16_t kCmdAddHSerif = 860;
constexpr uint16_t kCmdBuildSerif = 880;
constexpr uint16_t kCmdSplitSerif = 890;
constexpr uint16_t kCmdFlipStems = 900;
constexpr uint16_t kCmdAutohint = 920;
// The undoable command, unperformed, or null when there is nothing to do.
// value matters only for 920 (1: make the hints again from the outline).
Obj HintCommand(Obj window, Obj character, Obj manager, uint16_t number, int32_t value);
// HintCommand, then DMPerformCommand.
void HintCommandRun(Obj window, Obj character, Obj manager, uint16_t number, int32_t value);

}  // namespace kip
