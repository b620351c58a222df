// The document window's event dispatcher, free of any toolkit: the host
// widget fills a DocEvent for each input it receives and DocWindowProc turns
// it into calls on the window (DocWindowTarget), keeping these rules:
//  * a size of 0 in either direction (a minimized window) is not passed on;
//  * keys that are no characters go to the window as key code + 0x1000:
//    Backspace, Tab, Return, End, Home, the arrows and Delete; Page Up and
//    Page Down become the vertical scroll codes 2 and 3 instead;
//  * typed characters go as their codes, except 13 and 9 (Return and Tab
//    come only as 0x100D and 0x1009); Backspace thus arrives twice, as
//    0x1008 and as 8;
//  * one wheel event scrolls one line in its direction whatever its size;
//    small deltas (high-resolution wheels) are summed until they reach
//    +-120; Shift turns the vertical wheel horizontal, Ctrl alone does
//    nothing;
//  * closing the window: the mouse leaves, the window closes, the fact
//    "MDIChildMinimized" is posted; a failure other than code 0 is reported
//    and the window stays open;
//  * minimizing, restoring and maximizing post "MDIChildMinimized";
//  * a tooltip request asks the window for the help text at the point;
//  * a resize-limits request gives the host the window's limits as whole
//    pixels (the minimum and maximum track sizes).
#pragma once

#include <cstdint>
#include <string>

#include "kip/platform/responder.h"
#include "kip/runtime/fix_geometry.h"

namespace kip {

enum class DocEventKind : uint8_t {
  Size, Close, Show, Activate, Key, Char, Scroll, MouseMove, MouseDown, DoubleClick,
  Wheel, HorizontalWheel, Hover, Leave, Minimize, Restore, Maximize, Moving,
  ToolTip, ResizeLimits,
};

// Key codes of the keys that are no characters (the codes the window's
// first responder sees are these + 0x1000).
enum DocKey : int32_t {
  kKeyBackspace = 0x08, kKeyTab = 0x09, kKeyReturn = 0x0D, kKeyPageUp = 0x21, kKeyPageDown = 0x22,
  kKeyEnd = 0x23, kKeyHome = 0x24, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27,
  kKeyDown = 0x28, kKeyDelete = 0x2E,
};
constexpr int32_t kKeyCodeOffset = 0x1000;

// Scroll codes.
enum ScrollCode : int16_t {
  kScrollLineUp = 0, kScrollLineDown = 1, kScrollPageUp = 2, kScrollPageDown = 3,
  kScrollThumbPosition = 4, kScrollThumbTrack = 5, kScrollTop = 6, kScrollBottom = 7, kScrollEnd = 8,
};

struct DocEvent {
  DocEventKind kind = DocEventKind::MouseMove;
  Fixed x = 0, y = 0;          // window coordinates (16.16, y up)
  uint16_t modifiers = 0;      // kMod* bits
  int32_t key = 0;             // Key: a DocKey
  std::u32string text;         // Char: the characters typed
  int32_t delta = 0;           // Wheel: eighths of a degree, 120 a notch
  Fixed width = 0, height = 0; // Size
  bool vertical = true;        // Scroll
  int16_t code = 0;            // Scroll
  int32_t position = 0;        // Scroll: the thumb position
};

// What the dispatcher does to a window; the window library implements it
// over MWindow and its host widget, tests record the calls.
class DocWindowTarget {
 public:
  virtual ~DocWindowTarget() = default;
  virtual void SetSize(Fixed w, Fixed h) = 0;
  virtual void Display() = 0;
  virtual void Activate() = 0;
  virtual void KeyDown(int32_t key) = 0;
  virtual void Scroll(bool vertical, int16_t code, int32_t position) = 0;
  virtual void MouseDown(MouseEvent* event) = 0;
  virtual void MouseMoved(int16_t kind, Fixed x, Fixed y) = 0;
  virtual void ShowCursorAt(Fixed x, Fixed y) = 0;
  virtual void MoveTo(Fixed x, Fixed y) = 0;
  virtual void Close() = 0;
  virtual void Invalidate() = 0;
  virtual void ReportFailure(int16_t code, int32_t value) = 0;
  virtual void ToolTip(Fixed x, Fixed y) = 0;
  virtual void GetResizeLimits(FixPoint* minimum, FixPoint* maximum) = 0;
  virtual void SetTrackSizes(int minWidth, int minHeight, int maxWidth, int maxHeight) = 0;
};

// Wheel deltas summed per window until they reach a notch.
struct WheelState {
  int32_t vertical = 0;
  int32_t horizontal = 0;
};

// Dispatches one event; answers false when the window must stay open after
// a Close event (the closing failed), true otherwise.
bool DocWindowProc(DocWindowTarget& window, const DocEvent& event, WheelState* wheel);

}  // namespace kip
