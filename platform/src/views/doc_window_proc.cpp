// The document window's event dispatcher.
#include "kip/platform/doc_window_proc.h"

#include <cstdlib>

#include "kip/runtime/blackboard.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"

namespace kip {
namespace {

// Turns one DocEvent into calls on the DocWindowTarget, asking for a repaint where keys, clicks or
// scrolling may have changed the view. Wheel deltas are summed in a WheelState that the caller
// keeps between calls, and a line is scrolled once a sum reaches a notch. The result is false only
// when closing fails with a non-zero code, which is reported to the target first.
constexpr int32_t kNotch = 120;

void PostMinimized() { PostFact(InternMName("MDIChildMinimized"), nullptr); }

// One line per event once the summed deltas reach a notch; a change of
// direction starts the sum again.
bool TakeWheel(int32_t* sum, int32_t delta, int16_t* code) {
  if (delta == 0) return false;
  if ((*sum > 0 && delta < 0) || (*sum < 0 && delta > 0)) *sum = 0;
  // Summed in 64 bits so that a large delta cannot overflow. Deltas of 50, 50 and 50 give 50, 100
  // and then 150, which scrolls one line; the 30 left over is dropped.
  const int64_t total = static_cast<int64_t>(*sum) + delta;
  if (std::llabs(total) < kNotch) {
    *sum = static_cast<int32_t>(total);
    return false;
  }
  *sum = 0;
  *code = total > 0 ? kScrollLineUp : kScrollLineDown;
  return true;
}

void Key(DocWindowTarget& w, int32_t key) {
  switch (key) {
    // The page keys return at once and skip the Invalidate at the end, which other keys reach even
    // when they are not handled.
    case kKeyPageUp:
      return w.Scroll(true, kScrollPageUp, 0);
    case kKeyPageDown:
      return w.Scroll(true, kScrollPageDown, 0);
    case kKeyBackspace: case kKeyTab: case kKeyReturn: case kKeyEnd: case kKeyHome:
    case kKeyLeft: case kKeyUp: case kKeyRight: case kKeyDown: case kKeyDelete:
      w.KeyDown(key + kKeyCodeOffset);
      break;
    default:
      break;
  }
  w.Invalidate();
}

}  // namespace

bool DocWindowProc(DocWindowTarget& w, const DocEvent& e, WheelState* wheel) {
  // Without a caller's state each event starts from zero, so deltas below a notch never add up.
  WheelState local;
  if (!wheel) wheel = &local;
  switch (e.kind) {
    case DocEventKind::Size:
      // A zero width or height is ignored and the target keeps its last size.
      if (e.width != 0 && e.height != 0) w.SetSize(e.width, e.height);
      break;
    case DocEventKind::Close: {
      // A failure skips the remaining steps, so a failed Close posts no fact. Failure code 0 is
      // not reported and counts as success.
      const CaughtFailure f = CatchFailure([&] {
        w.MouseMoved(kMouseExited, 0, 0);
        w.Close();
        PostMinimized();
      });
      if (f.failed && f.code != 0) {
        w.ReportFailure(f.code, f.value);
        return false;
      }
      break;
    }
    case DocEventKind::Show:
      w.Display();
      break;
    case DocEventKind::Activate:
      w.Activate();
      break;
    case DocEventKind::Key:
      Key(w, e.key);
      break;
    case DocEventKind::Char: {
      bool any = false;
      for (char32_t c : e.text) {
        // Return and Tab are passed on by Key, so their characters are skipped here to avoid
        // handling them twice.
        if (c == 13 || c == 9) continue;
        w.KeyDown(static_cast<int32_t>(c));
        any = true;
      }
      if (any) w.Invalidate();
      break;
    }
    case DocEventKind::Scroll:
      w.Scroll(e.vertical, e.code, e.position);
      w.Invalidate();
      break;
    case DocEventKind::MouseMove:
      w.ShowCursorAt(e.x, e.y);
      w.MouseMoved(kMouseMoved, e.x, e.y);
      break;
    case DocEventKind::Hover:
      w.MouseMoved(kMouseEntered, e.x, e.y);
      break;
    case DocEventKind::Leave:
      w.MouseMoved(kMouseExited, e.x, e.y);
      break;
    case DocEventKind::MouseDown:
    case DocEventKind::DoubleClick: {
      MouseEvent ev{e.x, e.y, e.modifiers, static_cast<int16_t>(e.kind == DocEventKind::MouseDown ? 1 : 2),
                    (e.modifiers & kModShift) != 0};
      w.MouseDown(&ev);
      w.Invalidate();
      break;
    }
    case DocEventKind::Wheel: {
      const uint16_t keys = e.modifiers & (kModShift | kModControl);
      // Control alone does nothing, Shift alone scrolls sideways, and both together scroll
      // vertically like the plain wheel.
      if (keys == kModControl) break;
      const bool horizontal = keys == kModShift;
      int16_t code;
      if (TakeWheel(horizontal ? &wheel->horizontal : &wheel->vertical, e.delta, &code)) {
        w.Scroll(!horizontal, code, 0);
        w.Invalidate();
      }
      break;
    }
    case DocEventKind::HorizontalWheel: {
      int16_t code;
      // Shares its sum with the Shift wheel, so the two can complete a notch together.
      if (TakeWheel(&wheel->horizontal, e.delta, &code)) {
        w.Scroll(false, code, 0);
        w.Invalidate();
      }
      break;
    }
    case DocEventKind::Minimize:
    case DocEventKind::Restore:
    case DocEventKind::Maximize:
      PostMinimized();
      break;
    case DocEventKind::Moving:
      w.MoveTo(e.x, e.y);
      break;
    case DocEventKind::ToolTip:
      w.ToolTip(e.x, e.y);
      break;
    case DocEventKind::ResizeLimits: {
      FixPoint mn{}, mx{};
      w.GetResizeLimits(&mn, &mx);
      // The shift drops the fraction of the 16.16 limits: 100.75 becomes 100.
      w.SetTrackSizes(mn.x >> 16, mn.y >> 16, mx.x >> 16, mx.y >> 16);
      break;
    }
  }
  return true;
}

}  // namespace kip
