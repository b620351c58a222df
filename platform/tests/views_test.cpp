// The responder chain and views: links, forwarding, the command search,
// geometry and conversions, canvas mapping, focus stack, hit tests,
// autosizing, display and visibility.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kip/platform/view.h"
#include "kip/platform/window.h"
#include "kip/runtime/list.h"
#include "support/port_fixture.h"
#include "test_classes.h"

namespace kip {

KIP_TEST_SELECTOR(TestViewCommand, 1250, void(Obj, int32_t, int16_t))

namespace {

using testing::F;

std::vector<std::pair<Obj, int32_t>> gCalls;
void Command(Obj r, int32_t arg, int16_t) { gCalls.push_back({r, arg}); }
int32_t gDowns = 0;
int32_t CountDown(Obj, MouseEvent*) { return ++gDowns; }

struct Drawn {
  Obj view;
  int16_t count;
  FixRect first;
};
std::vector<Drawn> gDrawn;
void RecordDraw(Obj v, const FixRect* rects, int16_t n) {
  gDrawn.push_back({v, n, rects && n > 0 ? rects[0] : FixRect{}});
}

class ViewTest : public testing::PortTest {
 protected:
  void SetUp() override {
    InstallViewClasses();  // before the fixture counts live objects
    PortTest::SetUp();
    // A save stack of 32 above the base, as deep as the focus stack.
    PortEnd();
    PortInit(kViewFocusDepth + 1);
    PortSetCanvas(canvas_);
    PortSync();
    InstallViewClasses();
    saved_hooks_ = CurrentViewWindowHooks();
    SetViewWindowHooks({[](Obj) { return gCanvas; }, nullptr, nullptr});
    gCanvas = canvas_;
    gCalls.clear();
    gDrawn.clear();
    gDowns = 0;
    window_obj_ = NewResponder(kClass_MRespond);
  }
  void TearDown() override {
    for (Obj v : owned_) ObjectFree(v);
    ObjectRelease(window_obj_);
    SetViewWindowHooks(saved_hooks_);
    PortTest::TearDown();
  }
  // A content view of the stand-in window at (0, 0, 400, 300).
  Obj Content() {
    Obj v = NewMViewWith(kClass_MView, FixRect{0, 0, F(400), F(300)});
    Send<sel::_MViewLink_t>(v, window_obj_, nullptr);
    owned_.push_back(v);
    return v;
  }
  static Obj Sub(Obj parent, const FixRect& frame, ClassIndex cls = kClass_MView) {
    Obj v = NewMViewWith(cls, frame);
    MViewAddSubview(parent, v);
    ObjectRelease(v);  // the superview's list holds it
    return v;
  }
  static FixRect CanvasBounds(Obj v, FixPoint* origin = nullptr, FixPoint* scale = nullptr) {
    FixPoint o, s;
    FixRect pr, b;
    Send<sel::MCanvasGetParms_t>(Send<sel::_MViewGetCanvas_t>(v), &o, &s, &pr, &b);
    if (origin) *origin = o;
    if (scale) *scale = s;
    return b;
  }
  static inline Obj gCanvas = nullptr;
  ViewWindowHooks saved_hooks_;
  Obj window_obj_ = nullptr;
  std::vector<Obj> owned_;
};

void ExpectRect(const FixRect& r, double l, double b, double rt, double t) {
  EXPECT_EQ(r.left, F(l));
  EXPECT_EQ(r.bottom, F(b));
  EXPECT_EQ(r.right, F(rt));
  EXPECT_EQ(r.top, F(t));
}

std::vector<Obj> gClosed;
void CloseOnly(Obj w) { gClosed.push_back(w); }

// File > Close reaches a window's own close method, which takes the window
// alone: the search calls it as such (a call through the command's type
// is undefined, and the sanitizer stops the program on it).
TEST_F(ViewTest, CommandSearchCallsACloseMethodAsItIs) {
  ScopedTestClass closer(246, {"TestCloser", kClass_MRespond, 6, 0, nullptr, nullptr});
  SetMethod<sel::MWinClose_t>(closer.index(), &CloseOnly);
  Obj a = NewResponder(kClass_MRespond);
  Obj w = NewResponder(closer.index());
  MRespSetNext(a, w);
  gClosed.clear();
  EXPECT_TRUE(MRespTryToPerform(a, sel::MWinClose, 30, 0));
  ASSERT_EQ(gClosed.size(), 1u);
  EXPECT_EQ(gClosed[0], w);
  for (Obj o : {a, w}) ObjectRelease(o);
}

TEST_F(ViewTest, CommandSearchTakesTheNearestImplementerAndSkipsEmptySlots) {
  ScopedTestClass doer(246, {"TestDoer", kClass_MRespond, 6, 0, nullptr, nullptr});
  ScopedTestClass empty(247, {"TestEmpty", kClass_MRespond, 6, 0, nullptr, nullptr});
  SetMethod<sel::TestViewCommand_t>(doer.index(), &Command);
  SetEmptyMethod<sel::TestViewCommand_t>(empty.index());
  Obj a = NewResponder(kClass_MRespond);
  Obj e = NewResponder(empty.index());
  Obj d1 = NewResponder(doer.index());
  Obj d2 = NewResponder(doer.index());
  MRespSetNext(a, e);
  MRespSetNext(e, d1);
  MRespSetNext(d1, d2);
  EXPECT_TRUE(MRespTryToPerform(a, sel::TestViewCommand, 7, 0));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].first, d1);  // the nearer of the two, the empty slot skipped
  EXPECT_EQ(gCalls[0].second, 7);
  // No implementer: false, nothing called.
  MRespSetNext(e, nullptr);
  gCalls.clear();
  EXPECT_FALSE(MRespTryToPerform(a, sel::TestViewCommand, 1, 0));
  EXPECT_TRUE(gCalls.empty());
  // A cycle made by mistake ends.
  MRespSetNext(e, a);
  EXPECT_FALSE(MRespTryToPerform(a, sel::TestViewCommand, 1, 0));
  MouseEvent ev;
  EXPECT_EQ(Send<sel::MRespMouseDown_t>(a, &ev), 0);
  MRespSetNext(e, nullptr);
  // MRespInsertAfter and Clone.
  MRespInsertAfter(a, d2);
  EXPECT_EQ(MRespGetNext(a), d2);
  EXPECT_EQ(MRespGetNext(d2), e);
  Obj copy = Send<sel::Clone_t>(a);
  EXPECT_EQ(MRespGetNext(copy), nullptr);
  for (Obj o : {a, e, d1, d2}) ObjectRelease(o);
  ObjectFree(copy);
}

TEST_F(ViewTest, ForwardingReachesTheFirstAnswererButEnterExitIdleStop) {
  ScopedTestClass taker(246, {"TestTaker", kClass_MRespond, 6, 0, nullptr, nullptr});
  SetMethod<sel::MRespMouseDown_t>(taker.index(), &CountDown);
  SetMethod<sel::MRespMouseEnter_t>(taker.index(), [](Obj) { ++gDowns; });
  Obj top = NewResponder(taker.index());
  Obj v = Content();
  MRespSetNext(window_obj_, top);
  MouseEvent ev;
  EXPECT_EQ(Send<sel::MRespMouseDown_t>(v, &ev), 1);  // view -> window -> taker
  Send<sel::MRespMouseEnter_t>(v);                     // absorbed by the view
  EXPECT_EQ(Send<sel::MRespIdle_t>(v), 0);
  EXPECT_EQ(gDowns, 1);
  MRespSetNext(window_obj_, nullptr);
  ObjectRelease(top);
}

TEST_F(ViewTest, GeometryMappingAndCanvasClipping) {
  Obj content = Content();
  Obj sub = Sub(content, FixRect{F(10), F(20), F(110), F(70)});
  Send<sel::MViewSetDrawScale_t>(sub, F(2), F(2));
  ExpectRect(MViewBounds(sub), 0, 0, 50, 25);
  FixPoint p;
  EXPECT_TRUE(Send<sel::MViewPointToView_t>(sub, nullptr, F(5), F(5), &p));
  EXPECT_EQ(p.x, F(20));
  EXPECT_EQ(p.y, F(30));
  EXPECT_TRUE(Send<sel::MViewPointFromView_t>(sub, nullptr, F(20), F(30), &p));
  EXPECT_EQ(p.x, F(5));
  FixPoint origin, scale;
  ExpectRect(CanvasBounds(sub, &origin, &scale), 10, 20, 110, 70);
  EXPECT_EQ(scale.x, F(2));
  // Clipped by the content view on the right, then on the left.
  struct Case {
    double left, right;
    double clipLeft, clipRight, originX;
  } cases[] = {{350, 450, 350, 400, 0}, {-40, 60, 0, 60, 20}};
  for (const Case& c : cases) {
    Send<sel::MViewSetFrame_t>(sub, FixRect{F(c.left), F(20), F(c.right), F(70)});
    ExpectRect(CanvasBounds(sub, &origin), c.clipLeft, 20, c.clipRight, 70);
    EXPECT_EQ(origin.x, F(c.originX)) << c.left;
    EXPECT_EQ(origin.y, 0);
  }
  // A point past 32767 saturates and answers false.
  EXPECT_FALSE(Send<sel::MViewPointToView_t>(sub, nullptr, F(30000), F(5), &p));
  EXPECT_EQ(p.x, F(32767));
  EXPECT_TRUE(Send<sel::MViewSizeToView_t>(sub, nullptr, F(3), F(4), &p));
  EXPECT_EQ(p.x, F(6));
  // Conversions between two views of one tree.
  Obj other = Sub(content, FixRect{F(200), F(100), F(300), F(200)});
  EXPECT_TRUE(Send<sel::MViewPointToView_t>(sub, other, F(30), F(5), &p));
  EXPECT_EQ(p.x, F(-40 + 60 - 200));
  EXPECT_EQ(p.y, F(20 + 10 - 100));
  // Translate counts downward.
  Send<sel::MViewTranslate_t>(other, 0, F(10));
  ExpectRect(MViewBounds(other), 0, -10, 100, 90);
}

TEST_F(ViewTest, HitTestsAndFocusStack) {
  Obj content = Content();
  Obj a = Sub(content, FixRect{F(10), F(10), F(100), F(100)});
  Obj b = Sub(content, FixRect{F(50), F(50), F(150), F(150)});
  Obj hidden = Sub(content, FixRect{F(200), F(200), F(250), F(250)});
  Send<sel::MViewSetVisible_t>(hidden, false);
  struct Case {
    double x, y;
    Obj want;
  } cases[] = {{60, 60, b}, {20, 20, a}, {100, 20, a}, {150, 150, b}, {220, 220, content}, {500, 20, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(Send<sel::MViewHitTest_t>(content, F(c.x), F(c.y)), c.want) << c.x;

  std::vector<Obj> focused;
  for (int i = 0; i < kViewFocusDepth; ++i) {
    EXPECT_EQ(Send<sel::MViewFocus_t>(a), i > 0);  // nested focus of the same view
    focused.push_back(a);
  }
  EXPECT_EQ(CatchFailure([&] { Send<sel::MViewFocus_t>(a); }).code, kFailFocusFull);
  EXPECT_EQ(CatchFailure([&] { Send<sel::MViewUnfocus_t>(b); }).code, kFailFocusMismatch);
  EXPECT_EQ(ViewFocusDepth(), kViewFocusDepth);
  for (Obj v : focused) Send<sel::MViewUnfocus_t>(v);
  EXPECT_EQ(CatchFailure([&] { Send<sel::MViewUnfocus_t>(a); }).code, kFailFocusEmpty);
}

TEST_F(ViewTest, AutosizingSharesTheGrowth) {
  struct Case {
    uint16_t bits;
    Fixed x, w;
  } cases[] = {{0x03, F(5), F(105)}, {0x02, 0, F(110)}, {0x07, F(10) / 3, F(100) + F(10) / 3}};
  for (const Case& c : cases) {
    Obj content = Content();
    Send<sel::MViewSetAutosizeSubviews_t>(content, true);
    Obj sub = Sub(content, FixRect{0, 0, F(100), F(50)});
    Send<sel::MViewSetAutosizing_t>(sub, c.bits);
    Send<sel::MViewSizeBy_t>(content, F(10), 0);
    const FixRect f = MViewFrame(sub);
    EXPECT_EQ(f.left, c.x) << c.bits;
    EXPECT_EQ(f.right - f.left, c.w) << c.bits;
  }
}

TEST_F(ViewTest, DisplayPassesRectanglesAndVisibilityFollowsTheTree) {
  ScopedTestClass drawer(246, {"TestDrawer", kClass_MView, kViewSize, 0, nullptr, nullptr});
  SetMethod<sel::MViewDraw_t>(drawer.index(), &RecordDraw);
  Obj content = Content();
  Obj mid = Sub(content, FixRect{F(10), F(10), F(200), F(200)}, drawer.index());
  Obj leaf = Sub(mid, FixRect{F(10), F(10), F(50), F(50)}, drawer.index());
  std::vector<FixRect> rects(20, FixRect{F(20), F(20), F(30), F(30)});
  rects[0] = FixRect{F(15), F(15), F(25), F(25)};
  Send<sel::MViewDisplay_t>(content, rects.data(), 20);
  ASSERT_EQ(gDrawn.size(), 2u);
  EXPECT_EQ(gDrawn[0].count, 1);  // more than 15: only the first goes down
  ExpectRect(gDrawn[0].first, 5, 5, 15, 15);
  EXPECT_EQ(gDrawn[1].view, leaf);
  EXPECT_EQ(ViewFocusDepth(), 0);

  Send<sel::MViewSetVisible_t>(leaf, false);
  Send<sel::MViewSetVisible_t>(mid, false);
  EXPECT_FALSE(Send<sel::MViewIsVisible_t>(leaf));
  Send<sel::MViewSetVisible_t>(mid, true);
  EXPECT_TRUE(Send<sel::MViewIsVisible_t>(leaf));  // shown again with its ancestor
  FixRect vr;
  EXPECT_TRUE(Send<sel::MViewGetVisibleRect_t>(leaf, &vr));
  ExpectRect(vr, 0, 0, 40, 40);
  // Unlinked views are invisible and find nothing (the list's reference
  // goes with the removal: the caller keeps its own).
  ObjectRetain(mid);
  Send<sel::MViewRemoveFromSuperview_t>(mid);
  owned_.push_back(mid);
  EXPECT_FALSE(Send<sel::MViewIsVisible_t>(mid));
  EXPECT_EQ(Send<sel::MViewHitTest_t>(mid, F(20), F(20)), nullptr);
  EXPECT_FALSE(Send<sel::MViewGetVisibleRect_t>(mid, &vr));
  // A freed hover view is forgotten.
  SetHoverView(leaf);
  ObjectFree(mid);
  owned_.pop_back();
  EXPECT_EQ(HoverView(), nullptr);
}

}  // namespace
}  // namespace kip
