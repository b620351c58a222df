// Scrolling and zooming views: bar steps, limits, zoom about a point, and
// pixels after a scroll equal to a full redraw at the new origin.
#include "kip/platform/scroll_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QMouseEvent>
#include <utility>
#include <vector>

#include "kip/platform/window.h"
#include "kip/runtime/em_scale.h"
#include "kip/runtime/list.h"
#include "support/port_fixture.h"
#include "test_classes.h"

namespace kip {
namespace {

using testing::F;

// A document of horizontal bands, 10 units of grey every 20 units, and a
// vertical band every 100 units.
void DrawBands(Obj v, const FixRect*, int16_t) {
  // The rectangle list passed in is ignored and the whole of the bounds is painted, so what
  // reaches the screen is decided by clipping. Coordinates are 16.16 with y running up: the shift
  // by 16 gives whole units, and top is the larger y.
  const FixRect b = MViewBounds(v);
  PortSetForeGray(0);
  for (int y = 0; y < (b.top >> 16); y += 20) PortFillRect(FixRect{b.left, F(y), b.right, F(y + 10)});
  // Drawn second, so the vertical bands cover the horizontal ones where they cross. Stripes in
  // both directions make a shift along either axis show in the pixels.
  PortSetForeGray(0x8000);
  for (int x = 0; x < (b.right >> 16); x += 100) PortFillRect(FixRect{F(x), b.bottom, F(x + 7), b.top});
}

// Puts a 1000 by 2000 document in a clip view 400 units high, scrolled to the document's top. The
// tests rely on these sizes: the vertical range is 2000 - 400 = 1600 and a line step is 50.
class ScrollViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::EnsureQtApp();
    InstallScrollViewClasses();
  }
  void SetUp() override {
    // Counted before anything is made, so TearDown can tell whether the objects created since have
    // gone.
    live_ = ObjectLiveCount();
    PortInit(32);
    doc_class_ = std::make_unique<ScopedTestClass>(
        246, ClassLayout{"TestBands", kClass_ApexView, kViewSize, 0, nullptr, nullptr});
    SetMethod<sel::MViewDraw_t>(doc_class_->index(), &DrawBands);
    window_ = NewHostedWindow(kClass_MWindow, 500, 420);
    Obj doc = NewMViewWith(doc_class_->index(), FixRect{0, 0, F(1000), F(2000)});
    scroll_ = NewScrollView(kClass_ScrollView, kClass_ClipView, FixRect{0, 0, F(500), F(420)}, true, true, doc,
                            window_);
    // The scroll view now keeps the document alive, so the creator's reference goes; scroll_ is
    // released the same way once it is a subview. scroll_ and clip_ are therefore borrowed
    // pointers, good until the window is freed.
    ObjectRelease(doc);
    MViewAddSubview(Send<sel::MWinGetContentView_t>(window_), scroll_);
    ObjectRelease(scroll_);
    clip_ = ScrollViewClip(scroll_);
    ext_ = WindowHost(window_)->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Make the clip view 400 units high whatever the style's bar size.
    Send<sel::MWinSetSize_t>(window_, F(500), F(400 + ext_));
    Send<sel::MViewSetFrame_t>(scroll_, FixRect{0, 0, F(500), F(400 + ext_)});
    // The document's top in view.
    Send<sel::MViewSetDrawOrigin_t>(clip_, 0, F(1600));
    // Comes after the resize and the new origin, since the bars take their range and value from
    // them: maximum 1600, value 0.
    Send<sel::ScrollViewSetupScrollBars_t>(scroll_);
  }
  void TearDown() override {
    // The window goes first because its views include an instance of the test class, which must
    // outlive them. The live count is compared last, after everything has been released.
    ObjectFree(window_);
    QApplication::processEvents();
    doc_class_.reset();
    PortEnd();
    EXPECT_EQ(ObjectLiveCount(), live_);
  }
  // The bar counts down from the document's top while y runs up, so value = 1600 - bottom: the
  // origin of 1600 set above reads 0.
  int Position() const { return ScrollViewBar(scroll_, true)->value(); }
  // Pixels of the clip view alone, without the bars of ext_ pixels at the right and bottom.
  // QImage::copy makes a separate image, so a later redraw does not change one already taken.
  QImage ClipPixels() const {
    const QImage* image = CanvasImage(Send<sel::MWinGetCanvas_t>(window_));
    return image->copy(0, 0, 500 - ext_, 400);
  }
  std::unique_ptr<ScopedTestClass> doc_class_;
  Obj window_ = nullptr, scroll_ = nullptr, clip_ = nullptr;
  int ext_ = 0;
  size_t live_ = 0;
};

TEST_F(ScrollViewTest, BarCodesStepByLinesPagesAndCells) {
  ASSERT_EQ(MViewFrame(clip_).top - MViewFrame(clip_).bottom, F(400));
  EXPECT_EQ(Position(), 0);  // the document's top shows first
  EXPECT_EQ(ScrollViewBar(scroll_, true)->maximum(), 1600);
  struct Step {
    int16_t code;
    int32_t position;
    int want;
  };
  // Run in order, each step starting where the last one ended: +50, then a page of 350 (the 400 in
  // view less one line) to 400, back 50 to 350, back 350 to 0, and a further page back is held at
  // 0. Code 5 goes to the given position.
  const Step plain[] = {{1, 0, 50}, {3, 0, 400}, {0, 0, 350}, {2, 0, 0}, {2, 0, 0}, {7, 0, 0}, {5, 600, 600}, {6, 0, 0}};
  for (const Step& s : plain) {
    Send<sel::ScrollViewHit_t>(scroll_, true, s.code, s.position);
    EXPECT_EQ(Position(), s.want) << s.code;
  }
  Send<sel::ScrollViewSetCellSize_t>(scroll_, true, F(10), F(10));
  // With a cell size of 10 a line is one cell and a page the full 400, where it was 350 before.
  // Positions given with code 5 snap to the nearest cell, halves upward: 14 gives 10 and 25 gives
  // 30.
  const Step cells[] = {{3, 0, 400}, {1, 0, 410}, {6, 0, 0}, {5, 14, 10}, {5, 25, 30}};
  for (const Step& s : cells) {
    Send<sel::ScrollViewHit_t>(scroll_, true, s.code, s.position);
    EXPECT_EQ(Position(), s.want) << s.code << " " << s.position;
  }
  Send<sel::ScrollViewSetCellSize_t>(scroll_, true, F(0.5), F(0.5));
  // Starts from the 30 left by the table above, so a step of 0.5 raised to 1 gives 31.
  Send<sel::ScrollViewHit_t>(scroll_, true, 1, 0);
  EXPECT_EQ(Position(), 31);  // a step below one unit is one unit
}

TEST_F(ScrollViewTest, PixelsAfterAScrollEqualAFullRedraw) {
  Send<sel::MWinDisplay_t>(window_, nullptr, 0);
  // The full redraw after each step also gives the next one a correct image to shift, so errors do
  // not add up. A line of 50 and a page of 350 both move the 20 unit band pattern by half a
  // period, so pixels left unshifted would differ.
  for (auto [vertical, code] : {std::pair{true, 1}, {true, 3}, {false, 1}, {true, 0}, {false, 0}}) {
    Send<sel::ScrollViewHit_t>(scroll_, vertical, static_cast<int16_t>(code), 0);
    const QImage scrolled = ClipPixels();
    Send<sel::MWinDisplay_t>(window_, nullptr, 0);
    EXPECT_EQ(scrolled, ClipPixels()) << vertical << " " << code;
  }
}

TEST(ScrollLimitTest, LimitScrollDeltaTable) {
  struct Case {
    // With unit -1 the size is kept, but a move that would land on a limit gives 0: from 95, 4
    // passes and 5 does not. Unit 3 rounds to whole units, though to at least one: 7 becomes 6 and
    // 1 becomes 3. Unit 0 gives no movement.
    double d, min, pos, max, unit, want;
  } cases[] = {{5, 0, 95, 100, -1, 0}, {4, 0, 95, 100, -1, 4},  {1, 0, 50, 100, 3, 3},
               {-1, 0, 50, 100, 3, -3}, {7, 0, 50, 100, 3, 6}, {5, 0, 50, 100, 0, 0}, {-5, 0, 5, 100, -1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(LimitScrollDelta(F(c.d), F(c.min), F(c.pos), F(c.max), F(c.unit)), F(c.want)) << c.d << " " << c.unit;
  FixRect r[3];
  const FixRect v{0, 0, F(100), F(50)};
  EXPECT_EQ(ScrollExposedRects(v, 0, 0, r), 0);
  // A positive dy of 10 exposes the lowest 10 units. Moving by -5 and -10 exposes a strip 5 wide
  // at the left and one from 40 to 50 at the top, and fills all three slots of r.
  ASSERT_EQ(ScrollExposedRects(v, 0, F(10), r), 1);
  EXPECT_EQ(r[0].top, F(10));
  ASSERT_EQ(ScrollExposedRects(v, F(-5), F(-10), r), 3);
  EXPECT_EQ(r[1].right, F(5));
  EXPECT_EQ(r[2].bottom, F(40));
  // The anchor point keeps its place.
  const FixPoint o = ZoomAnchorOrigin(FixPoint{0, 0}, FixPoint{F(100), F(100)}, F(1), F(2));
  // The point at 100 lies (100 - 0) * 1 = 100 from the origin on screen before the zoom, and (100
  // - 50) * 2 = 100 after it.
  EXPECT_EQ(o.x, F(50));
  EXPECT_EQ(o.y, F(50));
}

TEST_F(ScrollViewTest, ZoomCentresThePointWithAWholeVerticalOrigin) {
  Obj content = Send<sel::MWinGetContentView_t>(window_);
  Obj apex = NewMViewWith(kClass_ApexView, FixRect{0, 0, F(600), F(402)});
  Send<sel::MWinSetSize_t>(window_, F(600), F(402));
  MViewAddSubview(content, apex);
  ObjectRelease(apex);
  Send<sel::ApexViewZoom_t>(apex, F(2), F(100), F(100));
  // At scale 2 the 600 by 402 frame shows 300 by 201 units. Centring on 100 puts left at 100 - 150
  // = -50 and bottom at 100 - 100.5 = -0.5, which goes down to the whole -1.
  const FixRect b = MViewBounds(apex);
  EXPECT_EQ(b.left, F(-50));
  EXPECT_EQ(b.bottom, F(-1));
  Fixed scale = F(100);
  EXPECT_TRUE(ClampViewScale(apex, &scale));
  EXPECT_LE(scale, EmScaleToUser(F(16)));
}

TEST_F(ScrollViewTest, KeyStatusEnablesOnlyBarsWithARange) {
  Obj doc = MListAt(Send<sel::MViewGetSubviews_t>(clip_), 0);
  Send<sel::MViewSetFrame_t>(doc, FixRect{0, 0, F(2000), F(300)});  // fits vertically
  Send<sel::ScrollViewSetupScrollBars_t>(scroll_);
  // Losing key status disables the horizontal bar although it has a range. Gaining it enables that
  // bar again but not the vertical one, as a height of 300 fits in 400.
  Send<sel::MViewResignKey_t>(scroll_);
  EXPECT_FALSE(ScrollViewBar(scroll_, false)->isEnabled());
  Send<sel::MViewBecomeKey_t>(scroll_);
  EXPECT_TRUE(ScrollViewBar(scroll_, false)->isEnabled());
  EXPECT_FALSE(ScrollViewBar(scroll_, true)->isEnabled());
}

TEST_F(ScrollViewTest, NarrowDocumentsAreCentred) {
  Obj doc = MListAt(Send<sel::MViewGetSubviews_t>(clip_), 0);
  Send<sel::MViewSetFrame_t>(doc, FixRect{0, 0, F(100), F(2000)});
  // The x of 37 is overridden: a document narrower than the clip view is held in the middle, so
  // the centre of the bounds is 100 / 2 = 50.
  Send<sel::MViewSetDrawOrigin_t>(clip_, F(37), MViewBounds(clip_).bottom);
  const FixRect b = MViewBounds(clip_);
  EXPECT_EQ((b.left + b.right) / 2, F(50));
}

// Document views that answer the coordinate and scroll selectors.
struct DocLog {
  std::vector<char> coords;  // 'o' origin, 's' scale, 'z' size
  // Written by both the coordinate and the scroll method, so it must be checked before the next
  // call replaces it.
  FixPoint last{};
  int scrollUpdates = 0, draws = 0;
  // What the scroll method returns: nonzero says the view has updated itself, 0 leaves the
  // shifting and drawing to the caller.
  int32_t answer = 1;
};
// Global because the methods that fill it are lambdas without captures.
DocLog gDoc;

TEST_F(ScrollViewTest, DocumentViewsHearOfNewCoordinatesAndMayTakeScrollsThemselves) {
  gDoc = DocLog{};
  const ClassIndex d = doc_class_->index();
  SetMethod<sel::AVCoordsChanged_t>(d, [](Obj, const FixPoint* o, const FixPoint* s, const FixPoint* z) {
    // Just one of the three pointers is set per call, and the non-null one tells what changed.
    EXPECT_EQ((o != nullptr) + (s != nullptr) + (z != nullptr), 1);
    gDoc.coords.push_back(o ? 'o' : s ? 's' : 'z');
    gDoc.last = o ? *o : s ? *s : *z;
  });
  SetMethod<sel::AVScrollUpdate_t>(d, [](Obj, Fixed dx, Fixed dy) {
    ++gDoc.scrollUpdates;
    gDoc.last = FixPoint{dx, dy};
    return gDoc.answer;
  });
  SetMethod<sel::MViewDraw_t>(d, [](Obj v, const FixRect* r, int16_t n) {
    ++gDoc.draws;
    DrawBands(v, r, n);
  });
  Send<sel::MViewSetDrawScale_t>(clip_, F(2), F(2));
  EXPECT_EQ(gDoc.coords, std::vector<char>{'s'});
  EXPECT_EQ(gDoc.last, (FixPoint{F(2), F(2)}));
  // At scale 2 the clip view shows 400 / 2 = 200 units, so the bottom may go up to 1800 and 1700
  // is kept as asked.
  Send<sel::MViewSetDrawOrigin_t>(clip_, F(10), F(1700));
  EXPECT_EQ(gDoc.coords.back(), 'o');
  EXPECT_EQ(gDoc.last, (FixPoint{F(10), F(1700)}));  // the origin as kept over the document
  Send<sel::MViewSetDrawScale_t>(clip_, F(1), F(1));
  // A view that brought itself up to date: no pixels shifted, no strips
  // displayed through it.
  Send<sel::MWinDisplay_t>(window_, nullptr, 0);
  // Reset after the full display, so the count covers just the draws caused by the scroll.
  gDoc.draws = 0;
  Send<sel::ApexViewScroll_t>(clip_, 0, F(30));
  EXPECT_EQ(gDoc.scrollUpdates, 1);
  EXPECT_EQ(gDoc.last, (FixPoint{0, F(30)}));
  EXPECT_EQ(gDoc.draws, 0);
  // One that did not: the exposed strip is drawn.
  gDoc.answer = 0;
  Send<sel::ApexViewScroll_t>(clip_, 0, F(30));
  EXPECT_EQ(gDoc.scrollUpdates, 2);
  EXPECT_EQ(gDoc.draws, 1);
}

TEST_F(ScrollViewTest, GripControlsAndClones) {
  // The grip fills the corner between the two bars.
  auto* grip = WindowHost(window_)->findChild<QSizeGrip*>();
  ASSERT_NE(grip, nullptr);
  const QRect v = ScrollViewBar(scroll_, true)->geometry(), h = ScrollViewBar(scroll_, false)->geometry();
  EXPECT_EQ(grip->geometry(), QRect(v.left(), h.top(), v.width(), h.height()));
  // Bars stepped as controls: a line forward is 50 units of 400, a page
  // back 350; part 4 does nothing.
  QScrollBar* bar = ScrollViewBar(scroll_, true);
  const int start = bar->value();
  const Fixed bottom = MViewBounds(clip_).bottom;
  // Part numbers differ from the codes ScrollViewHit takes: here 0 is a line forward and 3 a page
  // back, there 0 is a line back and 3 a page forward.
  Send<sel::ScrollAction_t>(scroll_, bar, 0);
  EXPECT_EQ(bar->value(), start + 50);
  EXPECT_EQ(MViewBounds(clip_).bottom, bottom - F(50));  // the view follows the bar down
  Send<sel::ScrollAction_t>(scroll_, bar, 3);
  EXPECT_EQ(bar->value(), std::max(0, start + 50 - 350));
  Send<sel::ScrollAction_t>(scroll_, bar, 4);
  Send<sel::ScrollAction_t>(scroll_, nullptr, 0);
  EXPECT_EQ(bar->value(), std::max(0, start + 50 - 350));
  // A clone shares the clip view and owns no bars.
  Obj copy = Send<sel::Clone_t>(scroll_);
  EXPECT_EQ(ScrollViewClip(copy), clip_);
  EXPECT_EQ(ScrollViewBar(copy, true), nullptr);
  // Freeing the clone must leave the shared clip view and the original's bars in place.
  ObjectFree(copy);
  EXPECT_EQ(ScrollViewClip(scroll_), clip_);
  EXPECT_NE(ScrollViewBar(scroll_, true), nullptr);
}

TEST_F(ScrollViewTest, ZoomAnchorsAtThePointerLastSeen) {
  QWidget* host = WindowHost(window_);
  // Qt's y runs down from the top of the host and the view's runs up, so height - 100 is the same
  // place as the (100, 100) converted below.
  QMouseEvent move(QEvent::MouseMove, QPointF(100, host->height() - 100), host->mapToGlobal(QPointF(100, host->height() - 100)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(host, &move);
  FixPoint p;
  Send<sel::MViewPointFromView_t>(clip_, nullptr, F(100), F(100), &p);
  const FixPoint o = ViewZoomAnchorAtCursor(clip_, FixPoint{0, 0}, F(1), F(2));
  EXPECT_EQ(o, ZoomAnchorOrigin(FixPoint{0, 0}, p, F(1), F(2)));
  // Guards the comparison above: an anchor without effect would give back the old origin.
  EXPECT_NE(o, (FixPoint{0, 0}));
}

}  // namespace
}  // namespace kip
