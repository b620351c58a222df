// The metric tool in a metrics window on DejaVu Sans: sidebearing, body
// and kerning drags, snapping, the click slop, the handles' conditions,
// one undo step per drag, and the drag's feedback against FreeType.
#include <QImage>
#include <cstring>
#include <string>
#include <vector>

#include "kip/app/preferences.h"
#include "kip/model/paths.h"
#include "kip/platform/application.h"
#include "kip/platform/responder.h"
#include "kip/platform/window.h"
#include "kip/runtime/blackboard.h"
#include "kip/tools/metric_tool.h"
#include "kip/tools/tools.h"
#include "kip/views/document_view.h"
#include "kip/views/metrics_table.h"
#include "kip/views/metrics_window.h"
#include "kip/views/tool_protocol.h"
#include "support/freetype_render.h"
#include "support/metrics_fixture.h"

namespace kip::testing {
namespace {

double gSeconds = 0;

class MetricToolTest : public MetricsWindowTest {
 protected:
  void SetUp() override {
    MetricsWindowTest::SetUp();
    gSeconds = 0;
    SetMetricToolClock([] { return gSeconds; });
    MakeMetricTool();
    w_ = Open({"A"});
    if (!w_) return;
    Send<sel::MWinSetSize_t>(w_, FixedFromInt(1400), FixedFromInt(500));
    MetricsTextViewType(MetricsWinGetAView(w_, 2), "AVATAR To");
    line_ = MetricsWinGetAView(w_, 0);
    MetricsOLViewZoom(line_, 8, 0, 40);
    MetricsWinSetSelection(w_, 1 << 16);  // V, no cell: its handles can be taken
  }
  void TearDown() override {
    SetMetricToolClock(nullptr);
    MetricsWindowTest::TearDown();
  }
  double User(Fixed internal) { return FixedToDouble(internal) / d_->unit; }
  Fixed Units(double user) { return DoubleToFixed(user * d_->unit); }
  Fixed Pixels(double px) { return DoubleToFixed(px / MetricsOLViewScale(line_)); }
  Obj V() { return d_->chars.at("V"); }
  FixRect Box() {
    FixRect b = kFixRectEmpty;
    CharGetBBox(V(), &b);
    return b;
  }
  Fixed Origin(int32_t i = 1) { return MetricsOLViewGlyphX(line_, i); }
  // A point inside V's outline, in its left arm near the top (the middle
  // of the advance is the kerning marker's).
  FixPoint InV() {
    const FixRect b = Box();
    return FixPoint{Origin() + b.left + (b.right - b.left) / 16, b.top - (b.top - b.bottom) / 20};
  }
  void Drag(FixPoint from, Fixed dx, Fixed dy, bool release = true) {
    MetricsOLViewDrag(line_, 0, from.x, from.y);
    gSeconds += 2;  // past the slop's second
    MetricsOLViewDrag(line_, 1, from.x + dx, from.y + dy);
    if (release) MetricsOLViewDrag(line_, 2, from.x + dx, from.y + dy);
  }
  Obj UndoCommand() { return MetricsWinUndoCommand(w_, false); }
  int32_t UndoNumber() {
    Obj c = UndoCommand();
    return c ? Send<sel::CmdGetNumber_t>(c) : 0;
  }
  void Undo() { Send<sel::DoUndo_t>(line_, 0, 0); }
  Obj w_ = nullptr, line_ = nullptr;
};

TEST_F(MetricToolTest, SidebearingLinesAndSnap) {
  ASSERT_NE(w_, nullptr);
  const std::string before = DocBytes(d_->doc);
  const Fixed width = TagDictGetMReal(V(), tag::width);
  const FixRect box = Box();
  // The right line with snap on: the advance lands on the grid.
  // Preference 3, the grid: 10 user units (16.16).
  uint8_t* stored = Prefs().data() + 3104;
  uint8_t oldGrid[4];
  std::memcpy(oldGrid, stored, 4);
  const Fixed ten = FixedFromInt(10);
  std::memcpy(stored, &ten, 4);
  const double grid = FixedToDouble(PrefGetValue(3));
  ASSERT_EQ(grid, 10);
  MetricsOLViewSetSnap(line_, true);
  Drag(FixPoint{Origin() + width, 0}, Units(37), 0);
  EXPECT_EQ(UndoNumber(), 575);
  const double advance = User(TagDictGetMReal(V(), tag::width));
  EXPECT_NEAR(advance / grid, std::round(advance / grid), 1e-2) << advance << " on a grid of " << grid;
  EXPECT_EQ(Box().left, box.left);
  std::memcpy(stored, oldGrid, 4);
  Undo();
  EXPECT_EQ(DocBytes(d_->doc), before);
  MetricsOLViewSetSnap(line_, false);
  // The left line without Alt: the outline keeps its place on screen, so
  // the right sidebearing stays; with Alt the left one stays.
  Drag(FixPoint{Origin(), 0}, Units(25), 0);
  EXPECT_EQ(UndoNumber(), 1005);
  EXPECT_NEAR(User(TagDictGetMReal(V(), tag::width) - Box().right), User(width - box.right), 0.05);
  EXPECT_NEAR(User(Box().left - box.left), -25, 0.05);
  Undo();
  TestModifiers() = kModAlt;
  Drag(FixPoint{Origin(), 0}, Units(25), 0);
  TestModifiers() = 0;
  EXPECT_EQ(Box().left, box.left);
  EXPECT_NEAR(User(width - TagDictGetMReal(V(), tag::width)), 25, 0.05);
  Undo();
  EXPECT_EQ(DocBytes(d_->doc), before);
  // A drag far beyond the view is held at the limits.
  Drag(FixPoint{Origin() + width, 0}, Units(20000), 0);
  EXPECT_EQ(TagDictGetMReal(V(), tag::width), kMetricLimit);
  Undo();
}

TEST_F(MetricToolTest, BodyDragsSlopAndKerningMarker) {
  ASSERT_NE(w_, nullptr);
  const std::string before = DocBytes(d_->doc);
  const FixRect box = Box();
  struct Case {
    uint16_t mods;
    bool moveX, moveY;
  } cases[] = {{0, true, false}, {kModShift, false, true}, {kModAlt, true, true}};
  for (const Case& c : cases) {
    MetricsWinSetSelection(w_, 1 << 16);
    TestModifiers() = c.mods;
    Drag(InV(), Units(30), Units(20));
    TestModifiers() = 0;
    EXPECT_EQ(UndoNumber(), 1022) << c.mods;
    EXPECT_NEAR(User(Box().left - box.left), c.moveX ? 30 : 0, 0.05) << c.mods;
    EXPECT_NEAR(User(Box().bottom - box.bottom), c.moveY ? 20 : 0, 0.05) << c.mods;
    Undo();
    EXPECT_EQ(DocBytes(d_->doc), before) << "one undo step restores the document, mods " << c.mods;
  }
  // A 6-pixel shake in the first second changes nothing.
  Obj undo = UndoCommand();
  const FixPoint p = InV();
  MetricsOLViewDrag(line_, 0, p.x, p.y);
  MetricsOLViewDrag(line_, 1, p.x + Pixels(6), p.y);
  MetricsOLViewDrag(line_, 1, p.x - Pixels(6), p.y);
  MetricsOLViewDrag(line_, 2, p.x - Pixels(6), p.y);
  EXPECT_EQ(DocBytes(d_->doc), before);
  EXPECT_EQ(UndoCommand(), undo);
  // The kerning marker: taken on V, never on the first glyph nor with
  // kerning off.
  const Fixed mid = Origin() + TagDictGetMReal(V(), tag::width) / 2;
  MetricsWinSetSelection(w_, 1 << 16);
  MetricsOLViewDrag(line_, 0, mid, 0);
  EXPECT_EQ(MetricToolState().kind, 0x800);
  MetricsOLViewDrag(line_, 2, mid, 0);
  MetricsWinSetSelection(w_, 0);
  const Fixed midA = Origin(0) + TagDictGetMReal(d_->chars.at("A"), tag::width) / 2;
  MetricsOLViewDrag(line_, 0, midA, 0);
  EXPECT_NE(MetricToolState().kind, 0x800);
  MetricsOLViewDrag(line_, 2, midA, 0);
  MetricsWinSetKerning(w_, false);
  MetricsWinSetSelection(w_, 1 << 16);
  MetricsOLViewDrag(line_, 0, Origin() + TagDictGetMReal(V(), tag::width) / 2, 0);
  EXPECT_NE(MetricToolState().kind, 0x800);
  MetricsOLViewDrag(line_, 2, 0, 0);
  MetricsWinSetKerning(w_, true);
  // A kerning drag is one 1021 step.
  MetricsWinSetSelection(w_, 1 << 16);
  const Fixed k = Send<sel::GetPair_t>(TagDictGet(d_->font, tag::kernPairs), Num("A"), Num("V"));
  Drag(FixPoint{Origin() + TagDictGetMReal(V(), tag::width) / 2, 0}, Units(-40), 0);
  EXPECT_EQ(UndoNumber(), 1021);
  EXPECT_NEAR(User(Send<sel::GetPair_t>(TagDictGet(d_->font, tag::kernPairs), Num("A"), Num("V")) - k), -40, 0.05);
  Undo();
  EXPECT_EQ(DocBytes(d_->doc), before);
}

TEST_F(MetricToolTest, FeedbackMatchesFreeTypeAndTableShowsLiveValues) {
  ASSERT_NE(w_, nullptr);
  const ShapedLine hb = ShapeWithHarfBuzz(FindFont("DejaVuSans.ttf"), "AVATAR To", true);
  ASSERT_EQ(hb.pen.size(), 9u);
  FreeTypeFace face(FindFont("DejaVuSans.ttf"));
  ASSERT_TRUE(face.ok());
  const Fixed dx = Units(60);
  const MetricColumn before = [&] {
    MetricColumn c;
    Send<sel::MetricsGetData_t>(MetricsWinGetAView(w_, 1), 1, &c);
    return c;
  }();
  Drag(InV(), dx, 0, false);
  MetricColumn live;
  Send<sel::MetricsGetData_t>(MetricsWinGetAView(w_, 1), 1, &live);
  EXPECT_EQ(live.left, before.left + dx) << "the table shows the drag";
  EXPECT_EQ(live.right, before.right - dx);
  FixRect vis;
  Send<sel::MViewGetVisibleRect_t>(line_, &vis);
  const QImage img = MetricsOLViewRender(line_, false);
  const double s = MetricsOLViewScale(line_);
  std::vector<double> ox;
  for (int32_t i = 0; i < 9; ++i)
    ox.push_back((FixedToDouble(Origin(i) + (i == 1 ? dx : 0)) - FixedToDouble(vis.left)) * s);
  EXPECT_GE(LineInkIoU(img, face, hb.ids, ox, -FixedToDouble(vis.bottom) * s, s * d_->unit), 0.98);
  MetricsOLViewDrag(line_, 2, 0, 0);
}

TEST_F(MetricToolTest, VerticalDragsMoveTheTurnedGlyph) {
  ASSERT_NE(w_, nullptr);
  MetricsWinSetVertical(w_, true);
  MetricsWinSetSelection(w_, 1 << 16);
  const std::string before = DocBytes(d_->doc);
  const FixRect box = Box();
  const Fixed vo = TagDictGetMReal(V(), tag::vertOrigin), vw = TagDictGetMReal(V(), tag::vertWidth);
  const Fixed advance = CharVertAdvance(V()), bottom = CharVertBottom(V());
  // The left line: the top follows it (vertOrigin and vertWidth by minus
  // the move), the bottom stays; one 577 step.
  Drag(FixPoint{Origin(), 0}, Units(25), 0);
  EXPECT_EQ(UndoNumber(), 577);
  EXPECT_NEAR(User(TagDictGetMReal(V(), tag::vertOrigin) - vo), -25, 0.05);
  EXPECT_NEAR(User(TagDictGetMReal(V(), tag::vertWidth) - vw), -25, 0.05);
  EXPECT_EQ(CharVertBottom(V()), bottom);
  EXPECT_EQ(Box().left, box.left) << "the outline stays";
  Undo();
  EXPECT_EQ(DocBytes(d_->doc), before);
  // The right line: the vertical advance follows it.
  Drag(FixPoint{Origin() + advance, 0}, Units(30), 0);
  EXPECT_EQ(UndoNumber(), 577);
  EXPECT_NEAR(User(CharVertAdvance(V()) - advance), 30, 0.05);
  EXPECT_EQ(TagDictGetMReal(V(), tag::vertOrigin), vo);
  Undo();
  EXPECT_EQ(DocBytes(d_->doc), before);
  // The body, hit in its turned outline: a move along the line lowers the
  // outline (translation (dy, -dx)); with Shift only the move across the
  // line counts, which moves it right.
  const FixPoint inside{Origin() + CharVertTop(V()) - (box.top - (box.top - box.bottom) / 20),
                        box.left + (box.right - box.left) / 16};
  MetricsWinSetSelection(w_, 1 << 16);
  Drag(inside, Units(40), 0);
  EXPECT_EQ(UndoNumber(), 1022);
  EXPECT_NEAR(User(Box().bottom - box.bottom), -40, 0.05);
  EXPECT_EQ(Box().left, box.left);
  Undo();
  MetricsWinSetSelection(w_, 1 << 16);
  TestModifiers() = kModShift;
  Drag(inside, Units(40), Units(15));
  TestModifiers() = 0;
  EXPECT_NEAR(User(Box().left - box.left), 15, 0.05);
  EXPECT_EQ(Box().bottom, box.bottom);
  Undo();
  EXPECT_EQ(DocBytes(d_->doc), before);
  MetricsWinSetVertical(w_, false);
}

// The modifier keys choose the line's tool among the application's tool
// singletons, and the tool the application had comes back when the window
// lets the keys go.
TEST_F(MetricToolTest, ModifiersChooseTheAppToolsAndResignRestores) {
  ASSERT_NE(w_, nullptr);
  MakeToolSingletons();
  Obj metric = MakeMetricTool(), hand = ToolOfId(kToolIdHand);
  Obj plus = ToolOfId(kToolIdMagnifyPlus), minus = ToolOfId(kToolIdMagnifyMinus), select = ToolOfId(kToolIdSelect);
  ASSERT_TRUE(hand && plus && minus && select);
  Send<sel::MViewResignKey_t>(line_);
  Send<sel::AAppSetTool_t>(ApplicationObject(), select);
  Send<sel::MViewBecomeKey_t>(line_);
  EXPECT_EQ(PeekFact(CurToolFactName()), metric) << "the window's key line takes the metric tool";
  const struct {
    uint16_t mods;
    Obj tool;
  } cases[] = {{kModSpace, hand}, {kModSpace | kModControl, plus}, {kModSpace | kModControl | kModAlt, minus},
               {kModShift, metric}};
  for (const auto& c : cases) {
    Send<sel::MRespModifiersChanged_t>(line_, c.mods);
    EXPECT_EQ(PeekFact(CurToolFactName()), c.tool) << c.mods;
    EXPECT_EQ(MetricsLineCurrentTool(), c.tool) << c.mods;
  }
  // The hand moves the line with the pointer; the magnifier zooms in by 2
  // at the click; neither changes the font.
  const std::string before = DocBytes(d_->doc);
  MetricsOLViewZoom(line_, 16, 0, 40);
  FixRect vis;
  Send<sel::MViewGetVisibleRect_t>(line_, &vis);
  const Fixed mid = vis.left / 2 + vis.right / 2;
  TestModifiers() = kModSpace;
  MetricsOLViewDrag(line_, 0, mid, 0);
  MetricsOLViewDrag(line_, 1, mid - FixedFromInt(5), 0);
  MetricsOLViewDrag(line_, 2, mid - FixedFromInt(5), 0);
  FixRect now;
  Send<sel::MViewGetVisibleRect_t>(line_, &now);
  EXPECT_EQ(now.left - vis.left, FixedFromInt(5)) << "the hand tool scrolls the line";
  TestModifiers() = kModSpace | kModControl;
  MetricsOLViewDrag(line_, 0, mid, 0);
  MetricsOLViewDrag(line_, 2, mid, 0);
  EXPECT_GT(MetricsOLViewScale(line_), 16) << "the zoom-in magnifier";
  TestModifiers() = 0;
  EXPECT_EQ(DocBytes(d_->doc), before);
  Send<sel::MRespModifiersChanged_t>(line_, 0);
  EXPECT_EQ(PeekFact(CurToolFactName()), metric);
  Send<sel::MViewResignKey_t>(line_);
  EXPECT_EQ(PeekFact(CurToolFactName()), select) << "the tool before the window comes back";
}

}  // namespace
}  // namespace kip::testing
