// The document window's dispatcher, without any widget: keys, characters,
// the wheel, sizes, closing and the "MDIChildMinimized" fact.
#include "kip/platform/doc_window_proc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kip/runtime/blackboard.h"
#include "kip/runtime/dict.h"
#include "kip/runtime/failure.h"
#include "kip/runtime/mstring.h"
#include "kip/runtime/runtime_classes.h"

namespace kip {
namespace {

// Turns each call into one line of text, so a test compares the whole sequence and a stray,
// missing or misplaced call fails it. Coordinates are 16.16 numbers shifted down to whole units:
// 300 << 16 is logged as 300.
class Recorder : public DocWindowTarget {
 public:
  std::vector<std::string> calls;
  // Any value but 1 makes Close raise it as a failure code, 0 included.
  int16_t closeFailure = 1;  // 1: no failure
  void SetSize(Fixed w, Fixed h) override { Add("size " + std::to_string(w >> 16) + "x" + std::to_string(h >> 16)); }
  void Display() override { Add("display"); }
  void Activate() override { Add("activate"); }
  void KeyDown(int32_t key) override { Add("key " + std::to_string(key)); }
  // The last argument is not logged, so these tests say nothing about it.
  void Scroll(bool vertical, int16_t code, int32_t) override {
    Add(std::string(vertical ? "v" : "h") + "scroll " + std::to_string(code));
  }
  void MouseDown(MouseEvent* e) override { Add("down " + std::to_string(e->kind) + (e->shift ? " shift" : "")); }
  void MouseMoved(int16_t kind, Fixed, Fixed) override { Add("moved " + std::to_string(kind)); }
  void ShowCursorAt(Fixed, Fixed) override { Add("cursor"); }
  void MoveTo(Fixed x, Fixed) override { Add("move " + std::to_string(x >> 16)); }
  void Close() override {
    // Logged before the raise, so a failing close still shows "close" in the sequence.
    Add("close");
    if (closeFailure != 1) RaiseFailure(closeFailure, 7);
  }
  void Invalidate() override { Add("inval"); }
  void ReportFailure(int16_t code, int32_t value) override {
    Add("report " + std::to_string(code) + "/" + std::to_string(value));
  }
  void ToolTip(Fixed x, Fixed) override { Add("tip " + std::to_string(x >> 16)); }
  // The greatest height, 0x7FFF8000, is 32767.5. It has a fraction so that the expected "track"
  // line can show it cut to 32767 and not rounded up to 32768.
  void GetResizeLimits(FixPoint* mn, FixPoint* mx) override {
    *mn = FixPoint{100 << 16, 100 << 16};
    *mx = FixPoint{32767 << 16, 0x7FFF8000};
  }
  void SetTrackSizes(int a, int b, int c, int d) override {
    Add("track " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d));
  }
  void Add(std::string s) { calls.push_back(std::move(s)); }
};

using Calls = std::vector<std::string>;

DocEvent Key(int32_t k) {
  DocEvent e;
  e.kind = DocEventKind::Key;
  e.key = k;
  return e;
}
// The sign of delta gives the direction: in the cases below 120 scrolls with code 0 and -120 with
// code 1.
DocEvent Wheel(int32_t delta, uint16_t mods = 0) {
  DocEvent e;
  e.kind = DocEventKind::Wheel;
  e.delta = delta;
  e.modifiers = mods;
  return e;
}

TEST(DocWindowProcTest, KeysAndCharacters) {
  struct Case {
    DocEvent event;
    Calls want;
  };
  // Four characters go in as one event. Only "a" (97) and the backspace (8) come out as keys,
  // followed by a single invalidation for the whole text.
  DocEvent typed;
  typed.kind = DocEventKind::Char;
  typed.text = U"a\r\t\b";
  const Case cases[] = {
      {Key(kKeyBackspace), {"key 4104", "inval"}},
      {Key(kKeyLeft), {"key 4133", "inval"}},
      {Key(kKeyDown), {"key 4136", "inval"}},
      {Key(kKeyReturn), {"key 4109", "inval"}},
      {Key(kKeyPageDown), {"vscroll 3"}},  // no invalidation of its own
      {Key(kKeyPageUp), {"vscroll 2"}},
      {Key(0x41), {"inval"}},
      {typed, {"key 97", "key 8", "inval"}},  // no 13, no 9
  };
  // The first wanted call labels a failure, so every case in this table needs at least one.
  for (const Case& c : cases) {
    Recorder r;
    EXPECT_TRUE(DocWindowProc(r, c.event, nullptr));
    EXPECT_EQ(r.calls, c.want) << c.want.front();
  }
}

// A notch scrolls one line and the window repaints what the scroll shows.
TEST(DocWindowProcTest, WheelScrollsOneLinePerNotch) {
  struct Case {
    std::vector<DocEvent> events;
    Calls want;
  };
  // One event gives at most one line, so 1200, ten notches at once, scrolls no further than 120.
  // Small steps add up: 119 events of 1 do nothing, while the 120th of -1 completes a notch. Shift
  // turns the scroll sideways and Control stops it, but both together scroll vertically.
  const Case cases[] = {
      {{Wheel(120)}, {"vscroll 0", "inval"}},
      {{Wheel(240)}, {"vscroll 0", "inval"}},
      {{Wheel(1200)}, {"vscroll 0", "inval"}},
      {{Wheel(-120)}, {"vscroll 1", "inval"}},
      {{Wheel(120, kModShift)}, {"hscroll 0", "inval"}},
      {{Wheel(-120, kModShift)}, {"hscroll 1", "inval"}},
      {{Wheel(120, kModControl)}, {}},
      {{Wheel(120, kModControl | kModShift)}, {"vscroll 0", "inval"}},
      {std::vector<DocEvent>(119, Wheel(1)), {}},
      {std::vector<DocEvent>(120, Wheel(-1)), {"vscroll 1", "inval"}},
      {{Wheel(60), Wheel(-60), Wheel(60)}, {}},  // a change of direction starts again
  };
  for (const Case& c : cases) {
    Recorder r;
    // Carries the part of a notch left over from one event to the next, so it outlives the inner
    // loop. It is new for each case, or the 119 units of one case would count towards the next.
    WheelState wheel;
    for (const DocEvent& e : c.events) DocWindowProc(r, e, &wheel);
    EXPECT_EQ(r.calls, c.want) << c.events.size() << " " << c.events[0].delta;
  }
}

TEST(DocWindowProcTest, SizesMiceAndMoves) {
  Recorder r;
  DocEvent e;
  e.kind = DocEventKind::Size;
  DocWindowProc(r, e, nullptr);  // minimized: nothing
  e.width = DoubleToFixed(300);
  e.height = DoubleToFixed(200);
  DocWindowProc(r, e, nullptr);
  // Starts from a fresh event to drop the size. From here on the same event is reused and each
  // step sets only what differs.
  e = DocEvent{};
  e.kind = DocEventKind::MouseDown;
  e.modifiers = kModShift;
  DocWindowProc(r, e, nullptr);
  e.kind = DocEventKind::DoubleClick;
  // Without this the shift of the first click would carry over and the log would read "down 2
  // shift".
  e.modifiers = 0;
  DocWindowProc(r, e, nullptr);
  e.kind = DocEventKind::MouseMove;
  DocWindowProc(r, e, nullptr);
  e.kind = DocEventKind::Hover;
  DocWindowProc(r, e, nullptr);
  e.kind = DocEventKind::Leave;
  DocWindowProc(r, e, nullptr);
  e.kind = DocEventKind::Moving;
  // Stays set for the tooltip event too, which is why the log holds both "move 40" and "tip 40".
  e.x = DoubleToFixed(40);
  DocWindowProc(r, e, nullptr);
  e.kind = DocEventKind::ToolTip;
  DocWindowProc(r, e, nullptr);
  e.kind = DocEventKind::ResizeLimits;  // whole pixels of the limits
  DocWindowProc(r, e, nullptr);
  // The log is compared once, after all the events, so a call made for the minimized size at the
  // start would also show up here.
  EXPECT_EQ(r.calls, (Calls{"size 300x200", "down 1 shift", "inval", "down 2", "inval", "cursor", "moved 1",
                            "moved 0", "moved 2", "move 40", "tip 40", "track 100 100 32767 32767"}));
}

class DocWindowFactTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallRuntimeClasses(); }
  // The blackboards are shared by the tests, so a fact left behind would make Posted true in the
  // next one.
  void TearDown() override { AppBlackBoardsShutdown(); }
  // Asks only whether the name is known on the base blackboard, not what value it has.
  static bool Posted() { return MDictKnown(AppBaseBlackBoard(), InternMName("MDIChildMinimized")); }
};

TEST_F(DocWindowFactTest, MinimizeRestoreMaximizeAndClosePostTheFact) {
  for (DocEventKind k : {DocEventKind::Minimize, DocEventKind::Restore, DocEventKind::Maximize}) {
    // Drops the fact of the round before. Otherwise the first kind would satisfy the check for the
    // other two.
    AppBlackBoardsShutdown();
    Recorder r;
    DocEvent e;
    e.kind = k;
    DocWindowProc(r, e, nullptr);
    EXPECT_TRUE(Posted());
  }
  AppBlackBoardsShutdown();
  Recorder r;
  DocEvent close;
  close.kind = DocEventKind::Close;
  EXPECT_TRUE(DocWindowProc(r, close, nullptr));
  // The target is told "moved 2", as when the pointer leaves, before it is asked to close.
  EXPECT_EQ(r.calls, (Calls{"moved 2", "close"}));
  EXPECT_TRUE(Posted());
}

TEST_F(DocWindowFactTest, AFailedCloseIsReportedAndKeepsTheWindow) {
  Recorder quiet;
  // Code 0 is still raised out of Close. The dispatcher swallows it without a report and returns
  // true.
  quiet.closeFailure = 0;  // a quiet cancel: nothing to report, closed
  DocEvent close;
  close.kind = DocEventKind::Close;
  EXPECT_TRUE(DocWindowProc(quiet, close, nullptr));
  EXPECT_EQ(quiet.calls, (Calls{"moved 2", "close"}));
  Recorder failing;
  // A real code is reported together with the value 7 that the recorder raises, and the false
  // result tells the caller that the window stays.
  failing.closeFailure = -108;
  EXPECT_FALSE(DocWindowProc(failing, close, nullptr));
  EXPECT_EQ(failing.calls, (Calls{"moved 2", "close", "report -108/7"}));
  // Asked once after both closes, so it covers the quiet one too: a close that raises does not
  // post the fact, even where the dispatcher returns true.
  EXPECT_FALSE(Posted());
}

}  // namespace
}  // namespace kip
