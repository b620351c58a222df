// Drawing styles through the recording port: what is painted and in which
// order, hit tests by fill rule and stroke, components under their
// matrices, boxes, and the nearest segment.
#include <gtest/gtest.h>

#include <vector>

#include "kip/model/paths.h"
#include "kip/model/style.h"
#include "kip/runtime/list.h"
#include "kip/runtime/port_ops.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

void FillRecording() {
  FillRecordingPortOps(&ProcessPortOps());
  FillRecordingPortExtraOps(&ProcessPortExtraOps());
}

// Each test draws into the recording port. The operation tables and the init routine belong to the
// process, so they are saved in SetUp and put back in TearDown, or later tests would go on
// recording.
class StyleTest : public ModelDocumentTest {
 protected:
  void SetUp() override {
    ModelDocumentTest::SetUp();
    savedOps_ = ProcessPortOps();
    savedExtra_ = ProcessPortExtraOps();
    savedInit_ = SetPortProcsInitRoutine(&FillRecording);
    FillRecording();
    // Tests count and index calls from zero, so nothing recorded earlier may remain.
    RecordingPortReset();
  }
  void TearDown() override {
    RecordingPortReset();
    ProcessPortOps() = savedOps_;
    ProcessPortExtraOps() = savedExtra_;
    SetPortProcsInitRoutine(savedInit_);
    ModelDocumentTest::TearDown();
  }

  // A closed rectangle contour, clockwise (y up) unless asked otherwise.
  static Obj Rect(double l, double b, double r, double t, bool clockwise = true) {
    // Only three lines are added; drawing the closed contour yields a fourth, back to the start,
    // before the close.
    Obj c = NewCubicPath();
    Send<sel::Moveto_t>(c, F(l), F(b));
    if (clockwise) {
      Send<sel::Lineto_t>(c, F(l), F(t));
      Send<sel::Lineto_t>(c, F(r), F(t));
      Send<sel::Lineto_t>(c, F(r), F(b));
    } else {
      Send<sel::Lineto_t>(c, F(r), F(b));
      Send<sel::Lineto_t>(c, F(r), F(t));
      Send<sel::Lineto_t>(c, F(l), F(t));
    }
    Send<sel::Close_t>(c);
    return c;
  }
  Obj Char(int32_t n) { return FontGetChar(font_, n, nullptr, 1); }
  static Obj PathOf(Obj ch) { return TagDictGet(ch, tag::path); }
  static void SetStyle(Obj ch, int32_t fillMode, bool stroke, Fixed width = 0, Fixed fillGray = 0,
                       Fixed lineGray = 0) {
    // 1 is the join and 2 the cap; being different, they let the order test tell the two calls
    // apart.
    TagDictPutObj(ch, tag::style, 0, NewStyleOf(fillMode, fillGray, stroke, lineGray, 1, 2, width));
  }
  static std::vector<PortCall> Calls() {
    std::vector<PortCall> out;
    for (const RecordedCall& c : RecordingPortCalls()) out.push_back(c.call);
    return out;
  }
  static int Count(PortCall call) {
    int n = 0;
    for (const RecordedCall& c : RecordingPortCalls()) n += c.call == call;
    return n;
  }

  PortOps savedOps_;
  PortExtraOps savedExtra_;
  PortProcsInitRoutine savedInit_ = nullptr;
};

// Both contours are laid down before any painting, so the even-odd fill sees them together and
// leaves the hole. The fill grey sits between save and restore and is gone when the line grey is
// set.
TEST_F(StyleTest, ContoursArePaintedOnceInTheStyleOrder) {
  Obj ch = Char(65);
  CompPathAppend(PathOf(ch), Rect(0, 0, 100, 100));
  CompPathAppend(PathOf(ch), Rect(25, 25, 75, 75, false));
  // A lone point after the last real contour: painting does not wait for it.
  Obj dot = NewCubicPath();
  Send<sel::Moveto_t>(dot, F(5), F(5));
  CompPathAppend(PathOf(ch), dot);
  SetStyle(ch, kStyleFillEvenOdd, true, F(2), F(0.25), F(0.5));
  FixRect box;
  DrawChar(ch, &box, false);
  using C = PortCall;
  const std::vector<PortCall> expected{C::kBeginChar, C::kLineWidth,  // the font's "strokeWidth" (0)
                                       C::kMove,      C::kLine,      C::kLine,     C::kLine,     C::kLine,
                                       C::kClose,     C::kMove,      C::kLine,     C::kLine,     C::kLine,
                                       C::kLine,      C::kClose,
                                       C::kSave,      C::kGray,      C::kEOFill,   C::kRestore,  C::kGray,
                                       C::kLineCap,   C::kLineWidth, C::kLineJoin, C::kStroke,   C::kEndChar};
  EXPECT_EQ(Calls(), expected);
  // Two opening calls and two contours of six put the save at 14, so the fill grey is at 15 and
  // the style's stroke settings start at 18. A grey is 16.16 fixed point: 0.25 * 65536 = 0x4000.
  const std::vector<RecordedCall>& calls = RecordingPortCalls();
  EXPECT_EQ(calls[15].value, 0x4000);  // fill grey
  EXPECT_EQ(calls[18].value, 0x8000);  // line grey
  EXPECT_EQ(calls[19].value, 2);       // cap
  EXPECT_EQ(calls[20].value, F(2));
  EXPECT_EQ(calls[21].value, 1);  // join
  EXPECT_EQ(calls[0].object, ch);
  EXPECT_EQ(RecordingPortResult().fills, 1);
  EXPECT_EQ(RecordingPortResult().strokes, 1);
  // The box is that of the contours; the stroke of width 2 does not widen it.
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, F(100));
}

TEST_F(StyleTest, FillRulesStrokesAndHitTests) {
  struct Case {
    int32_t fillMode;
    bool stroke;
    bool innerClockwise;
    bool hitCounter;  // (50, 50), inside the inner contour
    bool hitInk;      // (10, 50), between the contours
    bool hitEdge;     // (0, 50) on the outer edge, (-0.5, 50) just outside
    int fills, strokes;
  };
  // At (50, 50) two clockwise contours give a winding of 2, which is ink; opposite directions give
  // 1 - 1 = 0, a hole. Even-odd counts two crossings whatever the directions, so it leaves a hole
  // as well.
  const Case cases[] = {
      {kStyleFillWinding, false, true, true, true, true, 1, 0},    // same direction: no hole
      {kStyleFillWinding, false, false, false, true, true, 1, 0},  // opposite: a hole
      {kStyleFillEvenOdd, false, true, false, true, true, 1, 0},   // even-odd: always a hole
      {kStyleNoFill, false, true, false, false, false, 0, 0},      // draws nothing, never hit
      {kStyleNoFill, true, true, false, false, true, 0, 1},        // the outline only
      {3, false, true, false, false, false, 0, 0},                 // an unused fill value fills nothing
  };
  for (const Case& c : cases) {
    Obj ch = Char(66);
    Obj path = NewCompPathObject();
    CompPathAppend(path, Rect(0, 0, 100, 100));
    CompPathAppend(path, Rect(25, 25, 75, 75, c.innerClockwise));
    TagDictPutObj(ch, tag::path, 0, path);
    SetStyle(ch, c.fillMode, c.stroke, F(2));
    RecordingPortReset();
    DrawChar(ch, nullptr, false);
    EXPECT_EQ(RecordingPortResult().fills, c.fills) << c.fillMode << c.stroke;
    EXPECT_EQ(RecordingPortResult().strokes, c.strokes) << c.fillMode << c.stroke;
    Obj style = TagDictGet(ch, tag::style);
    EXPECT_EQ(StyleHitTest(style, path, F(50), F(50), false, ch), c.hitCounter) << c.fillMode << c.stroke;
    EXPECT_EQ(StyleHitTest(style, path, F(10), F(50), false, ch), c.hitInk) << c.fillMode << c.stroke;
    EXPECT_EQ(StyleHitTest(style, path, F(0), F(50), false, ch), c.hitEdge) << c.fillMode << c.stroke;
    // Five units out is beyond the stroke of width 2, so each row misses, stroked or not.
    EXPECT_EQ(StyleHitTest(style, path, F(-5), F(50), false, ch), false) << c.fillMode << c.stroke;
  }
  // Vertically the outline moves down by the character's vertical top and
  // turns by 90 degrees: (x, y) lands on (top - y, x).
  Obj ch = Char(66);
  // The character still has the last row's path, both contours clockwise, so winding fills the
  // whole square from 0 to 100.
  SetStyle(ch, kStyleFillWinding, false);
  Obj style = TagDictGet(ch, tag::style);
  const double top = FixedToDouble(CharVertTop(ch));
  // (top - 10, 50) comes from (50, 10), inside the square; with top + 10 the source is (50, -10),
  // below it.
  EXPECT_TRUE(StyleHitTest(style, PathOf(ch), F(top - 10), F(50), true, ch));
  EXPECT_FALSE(StyleHitTest(style, PathOf(ch), F(top + 10), F(50), true, ch));
  // The source is (50, top - 10), which is above the square only if top exceeds 110; with a
  // smaller top this line checks nothing.
  EXPECT_FALSE(StyleHitTest(style, PathOf(ch), F(10), F(50), true, ch) && top > 110);
  // A style that draws nothing never hits.
  Obj none = ObjectRetain(Send<sel::New_t>(kClass_NonStyle));
  EXPECT_FALSE(StyleHitTest(none, PathOf(ch), F(10), F(50), false, ch));
  RecordingPortReset();
  Send<sel::DrawPathWithStyle_t>(none, PathOf(ch));
  EXPECT_TRUE(RecordingPortCalls().empty());
  ObjectRelease(none);
}

TEST_F(StyleTest, ComponentsDrawTheirCharacterUnderTheirMatrix) {
  Obj base = Char(1);
  CompPathAppend(PathOf(base), Rect(0, 0, 10, 10));
  Obj composite = Char(2);
  Matrix m;
  MatrixSetTranslate(&m, F(100), F(5));
  CompPathAppend(PathOf(composite), NewCharCompPath(font_, m, 1));
  CompPathAppend(PathOf(composite), NewCharCompPath(font_, m, 77));  // missing: draws nothing
  DrawChar(composite, nullptr, false);
  // The composite has no contours of its own, so the one fill belongs to the base character. The
  // missing component adds neither a fill nor a begin call.
  EXPECT_EQ(RecordingPortResult().fills, 1);
  EXPECT_EQ(Count(PortCall::kBeginChar), 2);
  EXPECT_EQ(Count(PortCall::kSave), Count(PortCall::kRestore));
  for (const RecordedCall& c : RecordingPortCalls()) {
    if (c.call == PortCall::kMove) {
      EXPECT_EQ(c.p[0], 100);
      EXPECT_EQ(c.p[1], 5);
    }
  }
  EXPECT_EQ(RecordingPortResult().bounds.right, F(110));

  // A cycle of references ends: each character once more at most.
  CompPathAppend(PathOf(base), NewCharCompPath(font_, m, 2));
  RecordingPortReset();
  DrawChar(composite, nullptr, false);
  // Composite, base and the composite once more make three; the bound also allows drawing to stop
  // sooner. Saves must balance even where the cycle is cut.
  EXPECT_LE(Count(PortCall::kBeginChar), 3);
  EXPECT_EQ(Count(PortCall::kSave), Count(PortCall::kRestore));
}

TEST_F(StyleTest, StrokeWidthMinusOneKeepsTheFontWidth) {
  TagDictPutMReal(font_, tag::strokeWidth, 0, F(3));
  Obj ch = Char(3);
  CompPathAppend(PathOf(ch), Rect(0, 0, 10, 10));
  SetStyle(ch, kStyleNoFill, true, kStyleKeepWidth);
  DrawChar(ch, nullptr, false);
  // The single width call is the font's own, made when the character begins; a style with the keep
  // value adds none.
  EXPECT_EQ(Count(PortCall::kLineWidth), 1);
  for (const RecordedCall& c : RecordingPortCalls()) {
    if (c.call == PortCall::kLineWidth) EXPECT_EQ(c.value, F(3));
  }
  // Keyline: the outline stroked in the grey given, whatever the style.
  RecordingPortReset();
  FixRect box;
  Send<sel::DrawCharKeyline_t>(TagDictGet(ch, tag::style), ch, F(0.5), &box);
  EXPECT_EQ(Count(PortCall::kStroke), 1);
  EXPECT_EQ(Count(PortCall::kFill), 0);
  EXPECT_EQ(box.right, F(10));
}

TEST_F(StyleTest, Boxes) {
  Obj ch = Char(4);
  CompPathAppend(PathOf(ch), Rect(0, 0, 10, 20));
  SetStyle(ch, kStyleFillWinding, true, F(3));
  FixRect box;
  CharBBoxWithStroke(nullptr, ch, &box);  // grows by the whole width
  EXPECT_EQ(box.left, F(-3));
  EXPECT_EQ(box.top, F(23));
  // The width is still 3, but without a stroke it must not count.
  SetStyle(ch, kStyleFillWinding, false, F(3));
  CharBBoxWithStroke(nullptr, ch, &box);
  EXPECT_EQ(box.left, 0);

  // A set "bbox" valid bit over a missing or wrong-class box: measured.
  for (bool wrongClass : {false, true}) {
    if (wrongClass) {
      TagDictPutObj(ch, tag::bbox, 0, NewMStringValue("box"));
    } else {
      TagDictRemove(ch, tag::bbox);
    }
    // The bit claims a stored box that is absent or a string, so the top of 20 has to come from
    // the path.
    TagDictPutLong(ch, tag::bboxFlags, 0, 1);
    CharGetBBox(ch, &box);
    EXPECT_EQ(box.top, F(20));
  }

  Obj other = Char(300);
  CompPathAppend(PathOf(other), Rect(-5, -5, 0, 0));
  // Character 300 lies outside the range, so its corner at -5 must not reach the box.
  EXPECT_EQ(CharRangeBBox(font_, &box, 0, 256), 1);
  EXPECT_EQ(box.left, 0);
  int32_t count = 0, highest = 0;
  FontGetBBox(font_, &box, &count, &highest);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(highest, 300);
  EXPECT_EQ(box.left, F(-5));
  FixRect stored;
  // FontGetBBox also stores its result in the font, so the two have to agree.
  ASSERT_TRUE(TagDictGetRect(font_, tag::bbox, &stored));
  EXPECT_TRUE(FixRectEqual(stored, box));

  Obj emptyDoc = ObjectRetain(NewDocumentWithNewFont());
  FontGetBBox(TagDictGet(emptyDoc, tag::font), &box, &count);
  EXPECT_TRUE(FixRectEqual(box, kFixRectEmpty));
  EXPECT_EQ(count, 0);
  ObjectRelease(emptyDoc);

  // The port's bounds of a curve agree with the segment bounds.
  Obj curve = NewCubicPath();
  Send<sel::Moveto_t>(curve, 0, 0);
  Send<sel::Curveto_t>(curve, F(0), F(40), F(40), F(40), F(40), F(0));
  Send<sel::Close_t>(curve);
  HeldRef held(curve);
  FixRect port, segments;
  PathPortBounds(curve, &port);
  PathBBoxCalc(curve, &segments);
  // The peak is at the curve's middle, 3/4 of 40 = 30, below the controls at 40; the two ways of
  // measuring may differ there by 0.3. The right edge is an end point and must match exactly.
  EXPECT_NEAR(FixedToDouble(port.top), FixedToDouble(segments.top), 0.3);
  EXPECT_EQ(port.right, segments.right);
}

TEST_F(StyleTest, PaintsBlackOnly) {
  Obj a = Char(5), b = Char(6);
  CompPathAppend(PathOf(a), Rect(0, 0, 10, 10));
  // This character only refers to character 5, so each answer below depends on the style of a,
  // reached through the component.
  CompPathAppend(PathOf(b), NewCharCompPath(font_, MatrixFixedIdentity(), 5));
  EXPECT_TRUE(CharPaintsBlackOnly(b));
  EXPECT_TRUE(CharPaintsBlackOnly(nullptr));
  SetStyle(a, kStyleFillWinding, false, 0, F(0.5));
  EXPECT_FALSE(CharPaintsBlackOnly(b));
  SetStyle(a, kStyleNoFill, false, 0, F(0.5));  // the grey is never painted
  EXPECT_TRUE(CharPaintsBlackOnly(b));
  SetStyle(a, kStyleNoFill, true, 0, 0, F(0.5));
  EXPECT_FALSE(CharPaintsBlackOnly(b));
}

TEST_F(StyleTest, NearestSegment) {
  Obj comp = NewCompPathObject();
  HeldRef held(comp);
  CompPathAppend(comp, Rect(0, 0, 100, 100));
  const auto selected = [&] {
    // The visitor captures nothing, so the count travels through the data pointer. Returning false
    // lets the visit go on to the next point.
    int n = 0;
    Send<sel::PathTripleForAll_t>(
        comp,
        [](TripleVisit* v, void* d) {
          if (v->triple.anchor.flags & kPointSelected) ++*static_cast<int*>(d);
          return false;
        },
        &n);
    return n;
  };
  FixPoint p{F(-3), F(50)};
  Obj contour = nullptr;
  NearestSegment detail;
  // The point is input and output: a hit moves it onto the segment, here from x = -3 to 0, and the
  // distance of 3 is within the limit of 10. Flags of 0 change no selection.
  const int32_t index = PathNearestSegment(comp, &p, &contour, F(10), 0, &detail);
  EXPECT_EQ(index, 0);  // from (0, 0) up to (0, 100)
  EXPECT_EQ(contour, MListAt(Send<sel::GetPathList_t>(comp), 0));
  EXPECT_NEAR(FixedToDouble(p.x), 0, 0.01);
  EXPECT_NEAR(FixedToDouble(p.y), 50, 0.01);
  EXPECT_NEAR(FixedToDouble(detail.distance), 3, 0.01);
  EXPECT_EQ(selected(), 0);

  // Too far away, or only among selected segments when none is selected.
  FixPoint far{F(-30), F(50)};
  // 30 away with a limit of 10: the result is -1 and the point stays where it was.
  EXPECT_EQ(PathNearestSegment(comp, &far, nullptr, F(10), 0), -1);
  EXPECT_EQ(far.x, F(-30));
  p = FixPoint{F(50), F(103)};
  // 3 above the top edge is near enough, but 0x4 admits selected segments only.
  EXPECT_EQ(PathNearestSegment(comp, &p, nullptr, F(10), 0x4), -1);
  // Selecting, then toggling off.
  EXPECT_EQ(PathNearestSegment(comp, &p, nullptr, F(10), 0x1), 1);
  EXPECT_EQ(selected(), 2);
  // Set again because the hit above moved p onto the edge.
  p = FixPoint{F(50), F(103)};
  EXPECT_EQ(PathNearestSegment(comp, &p, nullptr, F(10), 0x4), 1);
  // 0x3 toggles, so the two selected ends are cleared.
  EXPECT_EQ(PathNearestSegment(comp, &p, nullptr, F(10), 0x3), 1);
  EXPECT_EQ(selected(), 0);
}

}  // namespace
}  // namespace kip::testing
