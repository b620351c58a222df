// Guides: adding, deleting, picking, snapping, dragging, drawing, storing
// and refusing damaged guides in documents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kip/model/char_ops.h"
#include "kip/model/guidelines.h"
#include "kip/model/style.h"
#include "kip/runtime/array.h"
#include "kip/runtime/port_ops.h"
#include "kip/testing/fixed_number.h"
#include "model_fixture.h"

namespace kip::testing {
namespace {

using ::kip::testing::F;

// Each test starts with a fresh guidelines object, held by one reference from SetUp to TearDown,
// changes it through the GL calls and reads it back with GLIndex. One index runs over both
// directions, horizontal guides first and then vertical ones, so adding or deleting a horizontal
// guide renumbers the verticals. A horizontal guide reads back as a point with only y set, a
// vertical one with only x set. Later tests put the object in a character to cover layer
// transforms and document storage.
class GuidelinesTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_ = ObjectRetain(Send<sel::New_t>(static_cast<ClassIndex>(kClass_Guidelines)));
  }
  void TearDown() override {
    ObjectRelease(g_);
    ModelTest::TearDown();
  }
  // The guides as "h:y" and "v:x" in index order.
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < GLHCount(g_) + GLVCount(g_); ++i) {
      const FixPoint p = GLIndex(g_, i);
      out.push_back(i < GLHCount(g_) ? "h:" + std::to_string(FixedToDouble(p.y)).substr(0, 5)
                                     : "v:" + std::to_string(FixedToDouble(p.x)).substr(0, 5));
    }
    return out;
  }
  Obj g_ = nullptr;
};

Matrix Move(double dx, double dy) {
  Matrix m;
  MatrixSetTranslate(&m, F(dx), F(dy));
  return m;
}

TEST_F(GuidelinesTest, AddKeepsHorizontalsBeforeVerticalsAndDeleteShiftsDown) {
  GLAdd(g_, F(10), false);
  GLAdd(g_, F(20), false);
  GLAdd(g_, F(300), true);  // goes before the vertical guides
  EXPECT_EQ(GLHCount(g_), 1);
  EXPECT_EQ(GLVCount(g_), 2);
  EXPECT_EQ(ArrayGetCount(g_), 3);
  EXPECT_EQ(GLIndex(g_, 0), (FixPoint{0, F(300)}));
  EXPECT_EQ(GLIndex(g_, 1), (FixPoint{F(10), 0}));
  EXPECT_EQ(GLIndex(g_, 2), (FixPoint{F(20), 0}));
  // An index past the last guide reads as the zero point, which a guide at 0 also gives, so only
  // the counts tell the two apart.
  for (int32_t past : {3, 254, 255, -1, 100000}) EXPECT_EQ(GLIndex(g_, past), (FixPoint{}));

  for (int32_t past : {3, 254, 255, -1}) GLDelete(g_, past);  // nothing changes
  EXPECT_EQ(ArrayGetCount(g_), 3);
  // Removing the only horizontal guide moves the vertical at 10 from index 1 to 0. Index 1 is then
  // the vertical at 20, so the second delete leaves just the guide at 10.
  GLDelete(g_, 0);
  EXPECT_EQ(GLHCount(g_), 0);
  EXPECT_EQ(GLIndex(g_, 0), (FixPoint{F(10), 0}));
  GLDelete(g_, 1);
  EXPECT_EQ(GLVCount(g_), 1);
  EXPECT_EQ(ArrayGetCount(g_), 1);
}

TEST_F(GuidelinesTest, PickOrderAndNewGuideIndexes) {
  GLAdd(g_, F(100), true);
  GLAdd(g_, F(50), false);
  struct Case {
    FixRect r;  // left, bottom, right, top
    bool hit;
    int32_t index;
  } cases[] = {
      {{F(45), F(95), F(55), F(105)}, true, 0},     // both guides inside: the horizontal one
      {{F(45), F(10), F(55), F(20)}, true, 1},      // the vertical only
      {{F(200), F(-5), F(210), F(5)}, true, 255},   // spans the baseline only
      {{F(-5), F(200), F(5), F(210)}, true, 254},   // spans the origin line only
      {{F(-5), F(-5), F(5), F(5)}, true, 255},      // both lines: the baseline first
      {{F(200), F(200), F(210), F(210)}, false, -1},
      {{F(45), F(100), F(55), F(100)}, true, 0},    // an edge on the guide counts
  };
  for (const Case& c : cases) {
    int32_t index = -1;
    EXPECT_EQ(GLPick(g_, c.r, &index), c.hit);
    // The index is compared only after a hit, so what GLPick leaves there on a miss is not fixed
    // by this test.
    if (c.hit) EXPECT_EQ(index, c.index);
  }
}

// With a tolerance of 6, y 105 is 5 away from both 100 and 110 and goes to index 0, while y 94 is
// exactly 6 away from 100 and stays. Each axis snaps on its own: 53 goes to 50 though no
// horizontal guide is near 300.
TEST_F(GuidelinesTest, SnapIsStrictlyInsideTheToleranceFirstGuideWinsTies) {
  GLAdd(g_, F(100), true);
  GLAdd(g_, F(110), true);
  GLAdd(g_, F(50), false);
  struct Case {
    double x, y;
    bool snapped;
    double outX, outY;
  } cases[] = {
      {0, 105, true, 0, 100},     // equal distances: index order
      {0, 97, true, 0, 100},
      {0, 94, false, 0, 94},      // exactly at the tolerance: no snap
      {53, 300, true, 50, 300},
      {47, 108, true, 50, 110},   // both axes
      {500, 500, false, 500, 500},
  };
  for (const Case& c : cases) {
    // The point starts as the input, so a miss must leave these coordinates as they are.
    FixPoint p{F(c.x), F(c.y)};
    EXPECT_EQ(GLSnap(g_, F(6), F(c.x), F(c.y), &p), c.snapped) << c.x << "," << c.y;
    EXPECT_EQ(p, (FixPoint{F(c.outX), F(c.outY)}));
  }
}

TEST_F(GuidelinesTest, DragMovesDeletesAtZeroAndNewGuidesAlwaysAdd) {
  GLAdd(g_, F(100), true);
  GLAdd(g_, F(50), false);
  GLTransform(g_, 0, Move(30, 20));  // a horizontal guide takes only y
  EXPECT_EQ(GLIndex(g_, 0), (FixPoint{0, F(120)}));
  // 50 - 50 gives 0, which deletes an existing guide; the 7 plays no part because a vertical guide
  // takes only x.
  GLTransform(g_, 1, Move(-50, 7));  // dropped on the origin line: deleted
  EXPECT_EQ(GLVCount(g_), 0);
  // Codes 255 and 254 start from 0 and add the move, so this one lands at y 0 and the next at x
  // 40. The deletion at 0 applies to existing guides only.
  GLTransform(g_, 255, Move(0, 0));  // a new guide at 0 is added
  GLTransform(g_, 254, Move(40, 3));
  EXPECT_EQ(GLHCount(g_), 2);
  EXPECT_EQ(GLVCount(g_), 1);
  EXPECT_EQ(GLIndex(g_, 1), (FixPoint{0, 0}));
  EXPECT_EQ(GLIndex(g_, 2), (FixPoint{F(40), 0}));
  GLTransform(g_, 9, Move(5, 5));  // past the end: nothing
  EXPECT_EQ(ArrayGetCount(g_), 3);
  // The whole set follows the outline.
  Matrix scale;
  MatrixSetScale(&scale, F(2), F(2));
  // Scaling by 2 takes 120 to 240 and 40 to 80. The vertical is still at index 2 afterwards, so
  // the horizontal guide at 0 was kept, unlike in a drag to 0.
  Send<sel::Transform_t>(g_, &scale);
  EXPECT_EQ(GLIndex(g_, 0), (FixPoint{0, F(240)}));
  EXPECT_EQ(GLIndex(g_, 2), (FixPoint{F(80), 0}));
  // Through the character: the guides layer moves one guide, the whole
  // character every guide.
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj ch = FontGetChar(TagDictGet(doc, tag::font), 65, nullptr, 1);
  // Put without kTagPutAdopt, because the fixture keeps its own reference: g_ is used after the
  // document is released, and TearDown releases it.
  TagDictPutObj(ch, tag::guidelines, 0, g_);
  // The 2 is the index of the guide to move, here the vertical one, which goes from 80 to 90.
  CharTransformLayer(ch, LayerGuidelines(), 2, Move(10, 0), nullptr);
  EXPECT_EQ(GLIndex(g_, 2), (FixPoint{F(90), 0}));
  CharTransformLayer(ch, kLayerWhole, 0, Move(0, 5), nullptr);
  EXPECT_EQ(GLIndex(g_, 0), (FixPoint{0, F(245)}));
  EXPECT_EQ(GLIndex(g_, 1), (FixPoint{0, F(5)}));
  EXPECT_EQ(GLIndex(g_, 2), (FixPoint{F(90), 0}));
  ObjectRelease(doc);
  // Extremes stay defined.
  GLAdd(g_, F(32767), true);
  GLAdd(g_, F(-32767), false);
  int32_t index = 0;
  // This box is the single point (-32767, 32767), which touches both extreme guides, so the
  // horizontal one wins.
  EXPECT_TRUE(GLPick(g_, {F(-32767), F(32767), F(-32767), F(32767)}, &index));
  EXPECT_EQ(index, 2);  // the horizontal guide at the top edge
  EXPECT_TRUE(GLPick(g_, {F(-32767), F(-5000), F(-32767), F(-4000)}, &index));
  EXPECT_EQ(index, 4);
}

TEST_F(GuidelinesTest, AddRefusesPastTheSixteenBitCount) {
  // Offset 12 holds the 16-bit horizontal count and offset 14 the vertical one. One more guide
  // would wrap the count to 0, so GLAdd has to fail before it changes the count or the array.
  SetField<uint16_t>(g_->data, 12, 0xFFFF);  // as if 65,535 guides were there
  const CaughtFailure f = CatchFailure([&] { GLAdd(g_, F(1), true); });
  EXPECT_TRUE(f.failed);
  EXPECT_EQ(f.code, kFailGuidesFull);
  EXPECT_EQ(GLHCount(g_), 0xFFFF);
  EXPECT_EQ(ArrayGetCount(g_), 0);
  // Puts the count back in step with the empty array before TearDown releases the object.
  SetField<uint16_t>(g_->data, 12, 0);
}

TEST_F(GuidelinesTest, DrawStrokesOneLinePerGuideOnce) {
  // The port operations are shared by the whole process, so they are saved here and must be put
  // back at the end of the test.
  PortOps saved = ProcessPortOps();
  FillRecordingPortOps(&ProcessPortOps());
  RecordingPortReset();
  FixRect box = kFixRectEmpty;
  GLDraw(g_, &box);
  EXPECT_EQ(RecordingPortResult().strokes, 0);  // nothing without guides
  GLAdd(g_, F(100), true);
  GLAdd(g_, F(700), true);
  GLAdd(g_, F(-20), false);
  RecordingPortReset();
  GLDraw(g_, &box);
  EXPECT_EQ(RecordingPortResult().strokes, 1);
  // All guides go into one path that is stroked once, with one subpath of a move and a line for
  // each guide.
  EXPECT_EQ(RecordingPortResult().subpaths, 3);
  std::vector<std::vector<double>> lines;
  for (const RecordedCall& c : RecordingPortCalls())
    if (c.call == PortCall::kMove || c.call == PortCall::kLine) lines.push_back({c.p[0], c.p[1]});
  const std::vector<std::vector<double>> want = {{-1000, 100}, {1000, 100}, {-1000, 700}, {1000, 700},
                                                 {-20, -1000}, {-20, 1000}};
  EXPECT_EQ(lines, want);
  // The horizontal lines set left and right and the vertical one sets bottom and top, so the box
  // reaches 1000 although the highest guide is at 700.
  EXPECT_EQ(box.left, F(-1000));
  EXPECT_EQ(box.right, F(1000));
  EXPECT_EQ(box.bottom, F(-1000));
  EXPECT_EQ(box.top, F(1000));
  // The model's draw routine is this one.
  const GuidelinesDrawRoutine installed = SetGuidelinesDrawRoutine(nullptr);
  SetGuidelinesDrawRoutine(installed);
  EXPECT_EQ(installed, &GLDraw);
  ProcessPortOps() = saved;
}

TEST_F(GuidelinesTest, DocumentRoundTripIsByteIdenticalAndBadCountsAreRefused) {
  Obj doc = ObjectRetain(NewDocumentWithNewFont());
  Obj font = TagDictGet(doc, tag::font);
  Obj ch = FontGetChar(font, 65, nullptr, 1);
  Obj guides = Send<sel::New_t>(static_cast<ClassIndex>(kClass_Guidelines));
  // The dictionary adopts the new object's reference, so the test never releases it and may use it
  // only while the document lives.
  TagDictPutObj(ch, tag::guidelines, kTagPutAdopt, guides);
  GLAdd(guides, F(100), true);
  GLAdd(guides, F(-12.5), false);
  GLAdd(guides, F(700), true);
  const std::string first = Write(doc);
  ObjectRelease(doc);
  Obj back = Read(first);
  ASSERT_NE(back, nullptr);
  Obj g2 = TagDictGet(FontGetChar(TagDictGet(back, tag::font), 65, nullptr, 0), tag::guidelines);
  ASSERT_NE(g2, nullptr);
  EXPECT_EQ(GLHCount(g2), 2);
  EXPECT_EQ(GLVCount(g2), 1);
  // The vertical guide was added second but has index 2, after both horizontals.
  EXPECT_EQ(GLIndex(g2, 2), (FixPoint{F(-12.5), 0}));
  EXPECT_EQ(Write(back), first);
  ObjectRelease(back);

  // Counts that disagree with the elements (as a damaged file holds them)
  // are refused; so is a truncated file.
  struct Bad {
    uint16_t h, v;
  } bads[] = {{0xFFFF, 1}, {1, 1}, {2, 2}, {0, 0}};
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.h);
    Obj d = ObjectRetain(NewDocumentWithNewFont());
    Obj g = Send<sel::New_t>(static_cast<ClassIndex>(kClass_Guidelines));
    TagDictPutObj(FontGetChar(TagDictGet(d, tag::font), 65, nullptr, 1), tag::guidelines, kTagPutAdopt, g);
    GLAdd(g, F(100), true);
    GLAdd(g, F(700), true);
    GLAdd(g, F(-12.5), false);
    SetField<uint16_t>(g->data, 12, b.h);
    SetField<uint16_t>(g->data, 14, b.v);
    const std::string damaged = Write(d);
    // The true counts return before the release, so the object is torn down with counts that match
    // its elements.
    SetField<uint16_t>(g->data, 12, 2);
    SetField<uint16_t>(g->data, 14, 1);
    ObjectRelease(d);
    int16_t failure = 0;
    Obj r = Read(damaged, &failure);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(failure, kFailBadDocument);
    ObjectRelease(r);
  }
  int16_t failure = 0;
  Obj d = Read(first.substr(0, first.size() / 2), &failure);
  EXPECT_EQ(d, nullptr);
  // Half a document must fail with some code; which one is left open.
  EXPECT_NE(failure, 0);
  ObjectRelease(d);
}

}  // namespace
}  // namespace kip::testing
