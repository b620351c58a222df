// Feedback drawing: marker kinds, controls and labels by display bits,
// segments, component frames, the marquee preview and the selection marks.
#include <gtest/gtest.h>

#include <vector>

#include "kip/model/feedback.h"
#include "kip/model/path_select.h"
#include "kip/model/paths.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"
#include "kip/runtime/services.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// Drawing is captured instead of shown: the feedback hooks append Drawn entries to a shared log,
// and the port operations are replaced by recording ones. The tests set display bits, call a
// feedback function, then check the log, the recorded port calls and the rectangle that collects
// the drawn area. The hooks report small made-up boxes, so the expected edges can be worked out by
// hand. SetUp swaps in hooks, port table and preferences, and TearDown must undo this because they
// are shared by the process.
struct Drawn {
  char what;  // m marker, l label, r ring, h halo line
  int kind;
  Fixed x, y;
  bool flag;
};
// The hook lambdas capture nothing, so they reach the log through this function. The static
// outlives each test, which is why SetUp clears it.
std::vector<Drawn>& Log() {
  static std::vector<Drawn> log;
  return log;
}

// Answers only the display preference; other numbers read as 0. A test sets bits before it draws.
struct DisplayPreference : PreferenceService {
  int32_t bits = 0;
  int32_t PrefGetValue(int number) override { return number == kDisplayPreference ? bits : 0; }
};

class FeedbackTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    SetPreferenceService(&prefs_);
    // The whole table is copied before the recording operations overwrite it, so TearDown can put
    // it back.
    savedOps_ = ProcessPortOps();
    FillRecordingPortOps(&ProcessPortOps());
    RecordingPortReset();
    Log().clear();
    FeedbackHooks h;
    h.pointMarker = [](int kind, Fixed x, Fixed y, bool) { Log().push_back({'m', kind, x, y, false}); };
    h.haloLine = [](Fixed x, Fixed y, Fixed, Fixed, bool halo) { Log().push_back({'h', 0, x, y, halo}); };
    // Claims a box 30 wide and 5 high from the label's point, whatever the text, so a label's
    // share in the collected rectangle is easy to recognise.
    h.pointLabel = [](Fixed x, Fixed y, int which, int32_t, bool withIndex, bool, uint32_t, FixRect* out) {
      Log().push_back({'l', which, x, y, withIndex});
      *out = FixRect{x, y, x + F(30), y + F(5)};
    };
    h.pointRing = [](Fixed x, Fixed y, int kind, FixRect* out) {
      Log().push_back({'r', kind, x, y, false});
      *out = FixRect{x - F(1), y - F(1), x + F(1), y + F(1)};
    };
    // Positive amounts make the rectangle larger here: ComponentFrames expects 100 to 120 to
    // become 98 to 122.
    h.outsetHandle = [](FixRect* r) { FixRectInset(r, F(2), F(2)); };
    saved_ = SetFeedbackHooks(h);
    PickToleranceHooks pick;
    // This value comes back as the line width of the component frame.
    pick.tolerance = [](bool) { return F(0.75); };
    savedPick_ = SetPickToleranceHooks(pick);
  }
  void TearDown() override {
    SetFeedbackHooks(saved_);
    SetPickToleranceHooks(savedPick_);
    RecordingPortReset();
    ProcessPortOps() = savedOps_;
    SetPreferenceService(nullptr);
    ModelTest::TearDown();
  }
  static std::vector<int> Markers() {
    std::vector<int> kinds;
    for (const Drawn& d : Log()) {
      if (d.what == 'm') kinds.push_back(d.kind);
    }
    return kinds;
  }
  // A negative kind counts entries of any kind.
  static int Count(char what, int kind = -1) {
    int n = 0;
    for (const Drawn& d : Log()) n += d.what == what && (kind < 0 || d.kind == kind);
    return n;
  }
  static PathPoint P(double x, double y, uint16_t flags = 0) { return PathPoint{F(x), F(y), flags, kPointAnchor, 0}; }

  DisplayPreference prefs_;
  PortOps savedOps_;
  FeedbackHooks saved_;
  PickToleranceHooks savedPick_;
};

TEST_F(FeedbackTest, AnchorMarkerKinds) {
  struct Case {
    uint16_t flags;
    bool controlShown;
    int32_t bits;
    int kind;
  };
  const uint16_t sel = kPointSelected, curve = kPointCurve, corner = kPointCorner, fourth = 0x10;
  // Corner, plain and curve anchors give 0, 1, 2 when selected, 3, 4, 5 when unselected with bit
  // 1, and 22, 24, 23 without it. Flag 0x10 turns a curve anchor's marker into a corner's, except
  // when it is selected with its control shown; unselected, it gives 3 even without bit 1.
  const Case cases[] = {
      {sel | corner, false, 0, 0},         {sel, false, 0, 1},
      {sel | curve, false, 0, 2},          {sel | curve | fourth, true, 0, 2},
      {sel | curve | fourth, false, 0, 0}, {corner, false, 1, 3},
      {0, false, 1, 4},                    {curve, false, 1, 5},
      {curve | fourth, false, 1, 3},       {corner, false, 0, 22},
      {0, false, 0, 24},                   {curve, false, 0, 23},
      {curve | fourth, false, 0, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FeedbackAnchorMarker(P(0, 0, c.flags), c.controlShown, c.bits), c.kind)
        << std::hex << c.flags << " " << c.controlShown << " " << c.bits;
  }
}

TEST_F(FeedbackTest, TripleShowsControlsOfSelectedAnchors) {
  // The incoming control lies 10 above the anchor, while the outgoing one coincides with it and so
  // draws nothing.
  PathTriple t{P(10, 20, kPointAutoControl), P(10, 10, kPointSelected | kPointCurve), P(10, 10)};
  prefs_.bits = 0x2 | 0x40 | 0x20;
  FixRect out = kFixRectEmpty;
  FeedbackDrawTriple(t, 3, 0, &out);
  // One control differs: its halo line, label, marker 9 (placed
  // automatically); then the anchor marker (2: a curve point) and label.
  EXPECT_EQ(Markers(), (std::vector<int>{9, 2}));
  EXPECT_EQ(Count('h'), 1);
  EXPECT_TRUE(Log()[0].flag);  // with the halo
  EXPECT_EQ(Count('l', 1), 1);
  EXPECT_EQ(Count('l', 0), 1);
  // The control at y 20 plus the label height 5 gives 25; x 10 plus the label width 30 gives 40.
  EXPECT_EQ(out.top, F(25));   // the control's label
  EXPECT_EQ(out.right, F(40));
  // Not selected: no controls, and no label without bits 0x90.
  Log().clear();
  // Assigning the flags drops kPointSelected, so the marker changes from 2 to 23.
  t.anchor.flags = kPointCurve;
  FeedbackDrawTriple(t, 3, 0, nullptr);
  EXPECT_EQ(Markers(), (std::vector<int>{23}));
  EXPECT_EQ(Count('l'), 0);
}

TEST_F(FeedbackTest, Segments) {
  FixRect out = kFixRectEmpty;
  const PathTriple a{P(0, 0), P(0, 0), P(0, 0)};
  const PathTriple b{P(10, 0), P(10, 0), P(10, 0)};
  // The true asks for a move to the start first. The second segment passes false and continues
  // from there, so two segments make three port calls.
  FeedbackDrawSegment(a, b, true, &out);
  PathTriple c = b;
  c.in = P(5, 8);
  FeedbackDrawSegment(b, c, false, &out);
  const std::vector<RecordedCall>& calls = RecordingPortCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].call, PortCall::kMove);
  EXPECT_EQ(calls[1].call, PortCall::kLine);
  EXPECT_EQ(calls[2].call, PortCall::kCurve);
  // The curve itself peaks at about 3.56, so 8 shows that the rectangle takes in the control point
  // and not just the drawn line.
  EXPECT_EQ(out.top, F(8));
}

TEST_F(FeedbackTest, ComponentFrames) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  Obj base = FontGetChar(font, 1, nullptr, 1);
  Obj c = NewCubicPath();
  Send<sel::Moveto_t>(c, F(0), F(0));
  Send<sel::Lineto_t>(c, F(0), F(10));
  Send<sel::Lineto_t>(c, F(20), F(10));
  Send<sel::Close_t>(c);
  CompPathAppend(TagDictGet(base, tag::path), c);
  Obj composite = FontGetChar(font, 2, nullptr, 1);
  Matrix m;
  // The base path spans 0 to 20 by 0 to 10, so the component's box is 100 to 120 by 50 to 60.
  MatrixSetTranslate(&m, F(100), F(50));
  Obj comp = NewCharCompPath(font, m, 1);
  CompPathAppend(TagDictGet(composite, tag::path), comp);

  FixRect out = kFixRectEmpty;
  FeedbackDrawComponentFrame(comp, nullptr, 0, &out);
  // Four box markers come first and the origin's marker last, which the checks on the log's last
  // entry rely on.
  EXPECT_EQ(Markers(), (std::vector<int>{6, 6, 6, 6, 7}));
  EXPECT_EQ(Log().back().x, F(100));  // the origin's image
  EXPECT_EQ(Log().back().y, F(50));
  EXPECT_EQ(RecordingPortResult().strokes, 1);
  bool grey = false, width = false;
  for (const RecordedCall& r : RecordingPortCalls()) {
    grey |= r.call == PortCall::kGray && r.value == 0x8000;
    width |= r.call == PortCall::kLineWidth && r.value == F(0.75);
  }
  EXPECT_TRUE(grey && width);
  EXPECT_EQ(out.left, F(98));  // box and origin, grown for the handles
  EXPECT_EQ(out.right, F(122));
  EXPECT_EQ(out.top, F(62));

  // The marquee preview selects the component whose box it holds, and
  // the selection draws the frames of selected components only.
  Log().clear();
  Obj path = TagDictGet(composite, tag::path);
  // This marquee holds the whole box. The later one ends at x 110 and cuts through it, so nothing
  // is selected.
  FeedbackMarqueePreview(path, FixRect{F(90), F(40), F(130), F(70)}, false, 0, nullptr);
  EXPECT_EQ(Count('m', 7), 1);
  // The preview draws the component as selected without setting its selection bit, so the
  // FeedbackSelection call below finds nothing to draw until that bit is set.
  EXPECT_EQ(Send<sel::GetUserPathFlags_t>(comp) & 1, 0u);
  Log().clear();
  FeedbackMarqueePreview(path, FixRect{F(90), F(40), F(110), F(70)}, false, 0, nullptr);
  EXPECT_EQ(Count('m', 7), 0);
  Log().clear();
  FeedbackSelection(path, 0, nullptr);
  EXPECT_EQ(Count('m', 7), 0);
  Send<sel::SetUserPathFlags_t>(comp, 1);
  FeedbackSelection(path, 0, nullptr);
  EXPECT_EQ(Count('m', 7), 1);
  ObjectRelease(doc);
}

TEST_F(FeedbackTest, MarqueeAndSelectionMarks) {
  Obj comp = NewCompPathObject();
  HeldRef held(comp);
  Obj open = NewCubicPath();
  Send<sel::Moveto_t>(open, F(0), F(0));
  Send<sel::Lineto_t>(open, F(50), F(0));
  Send<sel::Lineto_t>(open, F(50), F(0.01));  // within a tenth of the em ratio of the previous
  Send<sel::Lineto_t>(open, F(100), F(100));
  Send<sel::Lineto_t>(open, F(100), F(100));  // an open contour's records end on a pending anchor
  CompPathAppend(comp, open);
  // One Moveto and four Lineto calls leave 4 triples, as the repeated last point is still pending.
  ASSERT_EQ(Send<sel::PathCountTriples_t>(comp), 4);
  // The marquee holds the first three anchors: they show as selected; the
  // path itself is unchanged.
  FeedbackMarqueePreview(comp, FixRect{F(-1), F(-1), F(60), F(0.5)}, false, 0, nullptr);
  int selected = 0;
  // Kinds 0 to 2 are the markers of selected anchors.
  for (int kind : Markers()) selected += kind <= 2;
  EXPECT_EQ(selected, 3);
  PathTriple first;
  Send<sel::PathGetTriple_t>(comp, 0, &first);
  EXPECT_FALSE(first.anchor.flags & kPointSelected);

  Log().clear();
  prefs_.bits = 0x400 | 0x800 | 0x8;
  FixRect out = kFixRectEmpty;
  FeedbackSelection(comp, 0, &out);
  EXPECT_EQ(Count('r', 0), 1);  // the first anchor of the contour
  EXPECT_EQ(Count('r', 1), 3);  // both ends of the open contour, the close pair
  EXPECT_EQ(Count('m'), 4);
  // The ring around the anchor at x 100 reaches 1 further; a label there would have reached 130.
  EXPECT_EQ(out.right, F(101));
}

}  // namespace
}  // namespace kip::testing
